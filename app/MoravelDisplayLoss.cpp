// JUCE's X headers and its X window system come only with this switch (on X
// alone), and only on the first inclusion of the module's header: it goes first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelDisplayLoss.h"
#include "app/MoravelXlib.h"

#include <atomic>
#include <cstring>
#include <memory>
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

    std::atomic<bool> ending { false };
    std::atomic<bool> writingLast { false };
    std::atomic<bool> said { false };
    pthread_t messageThread {};
    std::atomic<bool> messageThreadKnown { false };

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

    [[noreturn]] void connectionLost()
    {
        // The first to notice makes sure the process ends, whatever the
        // message thread is doing.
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

        // The message thread writes the working rig once more, once (a write
        // that meets the lost display again waits below, for the end).
        if (messageThreadKnown.load() && ::pthread_equal (::pthread_self(), messageThread) && ! writingLast.exchange (true))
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

    int onIOError (::Display*)
    {
        connectionLost();
    }

    void onIOErrorExit (::Display*, void*)
    {
        connectionLost();
    }
} // namespace

DisplayLoss::DisplayLoss (std::function<bool()> write)
{
    messageThread = ::pthread_self();
    messageThreadKnown.store (true);
    lastWrite = new std::function<bool()> (std::move (write));

    claim();

    // The program's own connection ends the process through this even when a
    // product's handler, in place for a moment, returns.
    if (auto* const system = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* const display = system->getDisplay())
            if (auto const setExit = xlib::function<SetIOErrorExitHandler> ("XSetIOErrorExitHandler"))
                setExit (display, &onIOErrorExit, nullptr);

    startTimer (claimMs);
}

DisplayLoss::~DisplayLoss()
{
    stopTimer();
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

void DisplayLoss::forgetAsItEnds (juce::File const& file)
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

void DisplayLoss::timerCallback()
{
    claim();
}

#else

DisplayLoss::DisplayLoss (std::function<bool()>) {}
DisplayLoss::~DisplayLoss() = default;
bool DisplayLoss::claim() { return false; }
void DisplayLoss::forgetAsItEnds (juce::File const&) {}
void DisplayLoss::timerCallback() {}

#endif

} // namespace varo::moravel
