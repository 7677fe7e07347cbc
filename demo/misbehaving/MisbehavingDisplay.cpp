#include "demo/misbehaving/MisbehavingDisplay.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include <X11/Xlib.h>

namespace varo::moravel::demo::display
{
namespace
{
    using Clock = std::chrono::steady_clock;

    /** What another toolkit's handler does: the display is gone, so is the process. */
    int exitAtOnce (Display*)
    {
        std::exit (1);
    }

    /** Whether the handler in place is still this one: set and, when it was
        another, that one put back at once. */
    bool stillInPlace (XIOErrorHandler handler)
    {
        auto const before = XSetIOErrorHandler (handler);
        if (before == handler)
            return true;
        XSetIOErrorHandler (before);
        return false;
    }

    /** The threads that read connections of their own: they end, waited
        for, before this code leaves the process with the module. */
    class Readers
    {
    public:
        ~Readers()
        {
            stopping = true;
            std::lock_guard<std::mutex> held (lock);
            for (auto& reader : threads)
                reader.join();
        }

        void read (Display* own)
        {
            std::lock_guard<std::mutex> held (lock);
            threads.emplace_back ([this, own]
                                  {
                                      while (! stopping)
                                      {
                                          pollfd wanted { ConnectionNumber (own), POLLIN, 0 };
                                          ::poll (&wanted, 1, 100);
                                          while (! stopping && XPending (own) > 0)
                                          {
                                              XEvent event;
                                              XNextEvent (own, &event);
                                          }
                                      }
                                  });
        }

    private:
        std::atomic<bool> stopping { false };
        std::mutex lock;
        std::vector<std::thread> threads;
    };

    Readers readers;
} // namespace

void breakOwnConnection()
{
    std::thread ([]
                 {
                     auto* const own = XOpenDisplay (nullptr);
                     if (own == nullptr)
                         return;
                     // The socket is cut both ways: what is read next is its end.
                     ::shutdown (ConnectionNumber (own), SHUT_RDWR);
                     XPending (own);
                 })
        .join();
}

void holdOwnIOErrorHandler (int takenBackWithinMs, int thenMs)
{
    auto* const own = XOpenDisplay (nullptr);
    if (own == nullptr)
        return;
    XSetIOErrorHandler (&exitAtOnce);

    // The toolkit's own thread reads its connection: it notices first when
    // the display goes.
    readers.read (own);

    auto const takenBackBy = Clock::now() + std::chrono::milliseconds (takenBackWithinMs);
    for (;;)
    {
        if (! stillInPlace (&exitAtOnce))
        {
            std::fputs ("VARO GRASP: ITS IO ERROR HANDLER WAS TAKEN BACK\n", stderr);
            std::fflush (stderr);
            break;
        }
        if (Clock::now() >= takenBackBy)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (thenMs));
}

} // namespace varo::moravel::demo::display
