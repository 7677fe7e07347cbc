#include "app/MoravelChildren.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varo::moravel
{
namespace
{
    // The pipe from the handler to the message thread. It stays open for the
    // rest of the process: a signal may still be on its way to the handler
    // when the reaper goes, and must not write into a descriptor used since.
    volatile sig_atomic_t writeEnd = -1;
    int readEnd = -1;
    struct sigaction previous {};

    void onChild (int signal, siginfo_t* info, void* context)
    {
        auto const saved = errno;
        if (writeEnd >= 0)
            [[maybe_unused]] auto const written = ::write (writeEnd, "c", 1);
        errno = saved;

        if ((previous.sa_flags & SA_SIGINFO) != 0)
        {
            if (previous.sa_sigaction != nullptr)
                previous.sa_sigaction (signal, info, context);
        }
        else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
        {
            previous.sa_handler (signal);
        }
    }

    /** A process's state letter and name, from its stat file. */
    bool stateOf (int pid, char& state, juce::String& name)
    {
        juce::String text;
        auto const stat = juce::File ("/proc/" + juce::String (pid) + "/stat");
        juce::FileInputStream in (stat);
        if (! in.openedOk())
            return false;
        text = in.readString();
        auto const open = text.indexOfChar ('('), close = text.lastIndexOfChar (')');
        if (open < 0 || close < open || close + 2 >= text.length())
            return false;
        name = text.substring (open + 1, close);
        state = (char) text[close + 2];
        return true;
    }

    /** The children of this process: each thread's list of those it started. */
    juce::Array<int> children()
    {
        juce::Array<int> pids;
        for (auto const& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            juce::FileInputStream in (task.getChildFile ("children"));
            if (! in.openedOk())
                continue;
            for (auto const& token : juce::StringArray::fromTokens (in.readEntireStreamAsString(), " \n", ""))
                if (auto const pid = token.getIntValue(); pid > 0)
                    pids.addIfNotAlreadyThere (pid);
        }
        return pids;
    }
} // namespace

ChildReaper::ChildReaper (juce::StringArray namesToReap) : names (std::move (namesToReap))
{
   #if JUCE_LINUX || JUCE_BSD
    JUCE_ASSERT_MESSAGE_THREAD
    if (readEnd < 0)
    {
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        readEnd = ends[0];
        writeEnd = ends[1];
    }

    juce::LinuxEventLoop::registerFdCallback (readEnd, [reaped = names] (int fd)
    {
        char drained[64];
        while (::read (fd, drained, sizeof (drained)) > 0) {}
        reapEnded (reaped);
    });

    struct sigaction action {};
    action.sa_sigaction = &onChild;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    installed = ::sigaction (SIGCHLD, &action, &previous) == 0;
    reapEnded (names);
   #endif
}

ChildReaper::~ChildReaper()
{
   #if JUCE_LINUX || JUCE_BSD
    if (installed)
        ::sigaction (SIGCHLD, &previous, nullptr);
    if (readEnd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (readEnd);
   #endif
}

int ChildReaper::reapEnded (juce::StringArray const& names)
{
    int reaped = 0;
    for (auto const pid : children())
    {
        char state = 0;
        juce::String name;
        // Only an ended child of one of those names: its status is nobody's.
        if (! stateOf (pid, state, name) || state != 'Z' || ! names.contains (name))
            continue;
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
            ++reaped;
    }
    return reaped;
}

} // namespace varo::moravel
