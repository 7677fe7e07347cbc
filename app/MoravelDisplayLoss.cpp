// JUCE's X headers and its X window system come only with this switch (on X
// alone), and only on the first inclusion of the module's header: it goes first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelDisplayLoss.h"
#include "app/MoravelXlib.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 #include <pthread.h>
 #include <unistd.h>
#endif

namespace varo::moravel
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    using IOErrorHandler = int (*) (::Display*);
    using IOErrorExitHandler = void (*) (::Display*, void*);
    using SetIOErrorHandler = IOErrorHandler (*) (IOErrorHandler);
    using SetIOErrorExitHandler = void (*) (::Display*, IOErrorExitHandler, void*);
    using OpenDisplay = ::Display* (*) (char const*);
    using CloseDisplay = int (*) (::Display*);
    using DisplayString = char* (*) (::Display*);

    std::atomic<bool> ending { false };
    std::atomic<bool> writingLast { false };
    std::atomic<bool> said { false };
    pthread_t messageThread {};
    std::atomic<bool> messageThreadKnown { false };

    /** The program's own connection (the window system's), the name of its
        display, and the calls that open another connection to it: set once,
        before the handler is. */
    std::atomic<::Display*> ownDisplay { nullptr };
    std::atomic<char const*> ownDisplayName { nullptr };
    std::atomic<OpenDisplay> openDisplay { nullptr };
    std::atomic<CloseDisplay> closeDisplay { nullptr };

    /** The file that goes as the process ends (none: null), read on any
        thread: a path once given is never changed nor freed, so that a
        thread that read the pointer reads it whole. A path is written once
        for each file (the opening mark's, one in a run). */
    std::atomic<char const*> forgotten { nullptr };

    /** Set and cleared on the message thread, read there only. */
    std::function<bool()>* lastWrite = nullptr;

    void writeLine (char const* text)
    {
        auto const length = std::strlen (text);
        for (size_t done = 0; done < length;)
        {
            auto const n = ::write (STDERR_FILENO, text + done, length - done);
            if (n <= 0)
                return;
            done += (size_t) n;
        }
    }

    /** Says it once and ends the process without exit handlers: they would
        destroy what other threads still use. */
    [[noreturn]] void end (bool kept)
    {
        if (auto const* const path = forgotten.load())
            ::unlink (path);
        if (! said.exchange (true))
        {
            writeLine (kDisplayGoneText);
            writeLine (kept ? "  |  THE WORKING RIG IS KEPT\n" : "\n");
        }
        ::_exit (DisplayLoss::kExitCode);
    }

    bool onMessageThread()
    {
        return messageThreadKnown.load() && ::pthread_equal (::pthread_self(), messageThread);
    }

    /** Whether the display itself has gone, told by a connection that broke.
        The program's own, broken on the message thread, says so. Any other
        (a product's, broken on a thread of the product's or in its code on
        the message thread) may have been broken by its product alone: the X
        server is asked, with a new connection to the program's display, which
        opens only while the display is there. */
    bool displayGone (::Display* broken)
    {
        if (broken != nullptr && broken == ownDisplay.load() && onMessageThread())
            return true;

        auto const open = openDisplay.load();
        auto const close = closeDisplay.load();
        auto const* const name = ownDisplayName.load();
        if (open == nullptr || close == nullptr || name == nullptr)
            return true;  // nothing to ask with: as before there was a product
        auto* const fresh = open (name);
        if (fresh == nullptr)
            return true;
        close (fresh);
        return false;
    }

    /** A product's own connection broke while the display stays: that
        product's doing. The process ends as when a product takes it down
        (nothing written, the opening mark left to name the product), with a
        line of its own, without exit handlers. */
    [[noreturn]] void brokenByProduct()
    {
        if (! said.exchange (true))
        {
            writeLine (kProductConnectionText);
            writeLine ("\n");
        }
        ::_exit (DisplayLoss::kExitCode);
    }

    [[noreturn]] void connectionLost (::Display* broken)
    {
        // The first to notice makes sure the process ends, whatever the
        // message thread is doing (and a display that doesn't answer the
        // question below within that time counts as gone).
        if (! ending.exchange (true))
        {
            try
            {
                std::thread ([]
                             {
                                 std::this_thread::sleep_for (std::chrono::milliseconds (DisplayLoss::graceMs));
                                 end (false);
                             })
                    .detach();
            }
            catch (...)
            {
                end (false);
            }
        }

        if (! displayGone (broken))
            brokenByProduct();

        // The message thread writes the working rig once more, once (a write
        // that meets the lost display again waits below, for the end).
        if (onMessageThread() && ! writingLast.exchange (true))
        {
            auto kept = false;
            try
            {
                if (lastWrite != nullptr && *lastWrite)
                    kept = (*lastWrite)();
            }
            catch (...)
            {
            }
            end (kept);
        }

        for (;;)
            ::pause();
    }

    /** A file that goes as the process ends (no file: none). Message thread. */
    void forgetAsItEnds (juce::File const& file)
    {
        // The paths given so far, kept for the rest of the run, exit handlers
        // included (message thread).
        static auto* const paths = new std::vector<std::unique_ptr<char[]>>();

        auto const path = file.getFullPathName().toStdString();
        if (path.empty())
        {
            forgotten.store (nullptr);
            return;
        }
        for (auto const& known : *paths)
            if (path == known.get())
            {
                forgotten.store (known.get());
                return;
            }
        auto copy = std::make_unique<char[]> (path.size() + 1);
        std::memcpy (copy.get(), path.c_str(), path.size() + 1);
        forgotten.store (copy.get());
        paths->push_back (std::move (copy));
    }

    int onIOError (::Display* broken)
    {
        connectionLost (broken);
    }

    void onIOErrorExit (::Display* broken, void*)
    {
        connectionLost (broken);
    }
} // namespace

/** Takes the handler back every claimMs until it goes. XSetIOErrorHandler
    swaps the handler under Xlib's global lock (the window system turns
    Xlib's threads on first), and the library's lookup is safe on any thread:
    claim() may run here. */
class DisplayLoss::Claiming
{
public:
    Claiming() : thread ([this] { run(); }) {}

    ~Claiming()
    {
        {
            std::lock_guard<std::mutex> const hold (lock);
            stopping = true;
        }
        woken.notify_one();
        thread.join();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold (lock);
        while (! stopping)
        {
            claim();
            woken.wait_for (hold, std::chrono::milliseconds (claimMs));
        }
    }

    std::mutex lock;
    std::condition_variable woken;
    bool stopping = false;
    std::thread thread;  // last: it runs at once

    JUCE_DECLARE_NON_COPYABLE (Claiming)
};

DisplayLoss::DisplayLoss (std::function<bool()> write)
{
    messageThread = ::pthread_self();
    messageThreadKnown.store (true);
    lastWrite = new std::function<bool()> (std::move (write));

    auto* const system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* const display = system != nullptr ? system->getDisplay() : nullptr;
    if (display != nullptr && ownDisplay.load() == nullptr)
    {
        ownDisplay.store (display);
        openDisplay.store (xlib::function<OpenDisplay> ("XOpenDisplay"));
        closeDisplay.store (xlib::function<CloseDisplay> ("XCloseDisplay"));
        if (auto const nameOf = xlib::function<DisplayString> ("XDisplayString"))
            if (auto const* const name = nameOf (display))
                ownDisplayName.store (::strdup (name));  // for the rest of the process
    }

    claim();

    // The program's own connection ends the process through this even when a
    // product's handler, in place for a moment, returns.
    if (display != nullptr)
        if (auto const setExit = xlib::function<SetIOErrorExitHandler> ("XSetIOErrorExitHandler"))
            setExit (display, &onIOErrorExit, nullptr);

    startTimer (claimMs);
}

DisplayLoss::~DisplayLoss()
{
    stopTimer();
    claiming = nullptr;
    delete lastWrite;  // (the handler reads it on this thread alone)
    lastWrite = nullptr;
}

bool DisplayLoss::claim()
{
    auto const set = xlib::function<SetIOErrorHandler> ("XSetIOErrorHandler");
    if (set == nullptr)
        return false;
    auto const previous = set (&onIOError);
    return previous != &onIOError;
}

void DisplayLoss::opening (juce::File const& mark)
{
    forgetAsItEnds (mark);
    if (mark == juce::File())
        claiming = nullptr;
    else if (claiming == nullptr)
    {
        try
        {
            claiming = std::make_unique<Claiming>();
        }
        catch (...)
        {
            // (No thread to be had: the handler is taken back after each product.)
        }
    }
}

void DisplayLoss::timerCallback()
{
    claim();
}

#else

class DisplayLoss::Claiming
{
};

DisplayLoss::DisplayLoss (std::function<bool()>) {}
DisplayLoss::~DisplayLoss() = default;

bool DisplayLoss::claim() { return false; }
void DisplayLoss::opening (juce::File const&) {}
void DisplayLoss::timerCallback() {}

#endif

} // namespace varo::moravel
