#pragma once

// Hands the windows the X events that Xlib has already read.
//
// JUCE's message loop on Linux handles X events when the X connection's socket
// is readable, and then every event in Xlib's queue. But Xlib also reads from
// that socket while it waits for the answer to any other call (a paint that
// syncs, a pointer query): what comes in meanwhile goes into its queue and
// leaves the socket empty, and the loop hears nothing of it until the next
// event comes over the wire. A click or a key could wait there until the mouse
// next moved. This looks at Xlib's queue every few milliseconds on the message
// thread and, when events wait there, runs the connection's own callback as
// if the socket had been readable.
//
// It looks every periodMs while the user is at the window (the pointer moved,
// a button or key went down or events waited, within the last second), and
// every idlePeriodMs once nothing has happened for that long: an idle window
// then wakes 4 times a second for this instead of 100. The cost: while idle,
// an event that Xlib read ahead during a call of the window's own (a pointer
// query, a paint that syncs) waits up to idlePeriodMs; the first click or key
// after a rest comes over the socket and is handled at once.
//
// It also has the X server send a key held down to the framework's connection
// as presses alone, and the key's release only when it goes up (see
// heldKeysWithoutReleases).
//
// Elsewhere than on X it does nothing, and the watch of Xlib's queue nothing
// on a framework version it was not checked against (see MoravelXEvents.cpp).

#include <juce_events/juce_events.h>

namespace varo::moravel
{
class XEventsWaiting final : private juce::Timer
{
public:
    /** How often Xlib's queue is looked at: below what a player can feel. */
    static constexpr int periodMs = 10;
    /** How often while the user has done nothing for activeForMs. */
    static constexpr int idlePeriodMs = 250;
    static constexpr double activeForMs = 1000.0;

    /** Starts looking. Message thread. */
    XEventsWaiting();
    ~XEventsWaiting() override;

    /** Handles the events that Xlib holds in its queue now, if any; returns
        how many there were (0 without an X display). Message thread. */
    static int handleWaiting();

    /** Without this X puts a release before each of the keyboard's repeats of
        a key held down, and the framework tells such a release from the key
        going up only when the repeat's press has come in with it: often it
        hasn't yet, and a held key comes to the windows as pressed, let go and
        pressed again 25 to 30 times a second. With it the server sends the
        repeats as presses alone (to this connection only, as X's keyboard
        extension allows). Returns whether the server does. Message thread. */
    static bool heldKeysWithoutReleases();

private:
    void timerCallback() override;

    /** What the user did last, as the framework saw it: where the pointer is,
        when a button went down, the modifier keys. */
    juce::String lastSeen;
    double lastActivityMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (XEventsWaiting)
};

} // namespace varo::moravel
