#pragma once

// Reaps the children the framework starts and leaves behind.
//
// JUCE's X window system asks `gsettings` for the desktop's scale and theme
// (a juce::ChildProcess) and waits 200 ms for its answer; when the answer
// comes later (a busy machine, a slow session bus), the ChildProcess goes
// without waiting for the child, and the child stays a zombie for as long as
// the program runs. Products built on JUCE do the same in the same process.
//
// While this lives, every SIGCHLD wakes the message thread (through a pipe,
// from a handler that also calls the one that was there before), which then
// reaps the program's children that have ended and bear one of the given
// names, those alone: the exit status of any other child (xdg-open, a
// ChildProcess of the program's own) stays for whoever waits for it. The
// framework waits for its `gsettings` on the message thread, within the call
// that starts it, so no wait of its own is robbed.

#include <juce_core/juce_core.h>

namespace varo::moravel
{
class ChildReaper final
{
public:
    /** Starts reaping; reaps what has ended already. Message thread, one at a time. */
    explicit ChildReaper (juce::StringArray names = { "gsettings", "dconf" });
    ~ChildReaper();

    /** Reaps the children of this process that have ended (zombies) and whose
        name is one of these; returns how many. */
    static int reapEnded (juce::StringArray const& names);

private:
    juce::StringArray const names;
    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE (ChildReaper)
};

} // namespace varo::moravel
