#pragma once

// How often the window's polling timers run. Each one runs at its own period
// while what it follows moves (the transport plays, a meter falls, a rebuild
// waits), and slower while nothing does or its page is not on the screen: an
// idle window then wakes a few times a second instead of hundreds, and a
// laptop left open between songs can sleep. What the user does (an edit of
// the rig, a key) speeds a timer up again at once.

#include <juce_events/juce_events.h>

namespace varo::moravel::ui
{
/** A timer's period while nothing it follows moves, its page on the screen. */
constexpr int kIdleMs = 250;

/** A timer's period while its page is not on the screen. */
constexpr int kHiddenMs = 500;

/** Runs the timer at that period; restarts it only when the period changes
    (a restart would put its next call off). */
inline void pace (juce::Timer& timer, int periodMs)
{
    if (timer.getTimerInterval() != periodMs)
        timer.startTimer (periodMs);
}

} // namespace varo::moravel::ui
