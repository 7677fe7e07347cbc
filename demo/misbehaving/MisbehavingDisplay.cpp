#include "demo/misbehaving/MisbehavingDisplay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
    std::thread ([own]
                 {
                     for (;;)
                     {
                         pollfd wanted { ConnectionNumber (own), POLLIN, 0 };
                         ::poll (&wanted, 1, 100);
                         while (XPending (own) > 0)
                         {
                             XEvent event;
                             XNextEvent (own, &event);
                         }
                     }
                 })
        .detach();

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
