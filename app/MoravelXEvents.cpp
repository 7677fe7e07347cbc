// JUCE's X headers and its X window system come only with this switch (on X
// alone), and only on the first inclusion of the module's header: it goes first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelXEvents.h"
#include "app/MoravelXlib.h"

// The watch of Xlib's queue reaches into the framework's Linux internals,
// which are no API of it and change between its versions:
// juce::LinuxEventLoopInternal's invokeEventLoopCallbackForFd, X11Symbols'
// xEventsQueued and xConnectionNumber. It is built only for the versions it
// was checked against (7.0.x); elsewhere the watch does nothing. At an
// upgrade, check that those names are still there, that the message loop
// still takes X events only when the connection's socket is readable (else
// this is not needed), and that the callback for that socket still drains
// Xlib's queue; then widen the range below. The held keys need only the
// window system's connection (XWindowSystem's getInstanceWithoutCreating and
// getDisplay, with its ScopedXLock), on every version.
#if (JUCE_LINUX || JUCE_BSD) && JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0
 #define VARO_LOOKS_AT_XLIBS_QUEUE 1
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#else
 #define VARO_LOOKS_AT_XLIBS_QUEUE 0
#endif

namespace varo::moravel
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    /** The framework's connection to the X server; null before it has one. */
    ::Display* framesDisplay()
    {
        auto* const system = juce::XWindowSystem::getInstanceWithoutCreating();
        return system != nullptr ? system->getDisplay() : nullptr;
    }
} // namespace
#endif

XEventsWaiting::XEventsWaiting()
{
    heldKeysWithoutReleases();
   #if VARO_LOOKS_AT_XLIBS_QUEUE
    startTimer (periodMs);
   #endif
}

XEventsWaiting::~XEventsWaiting()
{
    stopTimer();
}

int XEventsWaiting::handleWaiting()
{
    JUCE_ASSERT_MESSAGE_THREAD
   #if VARO_LOOKS_AT_XLIBS_QUEUE
    auto* const display = framesDisplay();
    if (display == nullptr)
        return 0;

    auto* const x = juce::X11Symbols::getInstance();
    int waiting = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Counts what is queued already: reads nothing from the socket.
        waiting = x->xEventsQueued (display, QueuedAlready);
    }

    // The connection's callback takes events while Xlib has any, reading the
    // socket too: the same as when the loop finds the socket readable.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
    return waiting;
   #else
    return 0;
   #endif
}

bool XEventsWaiting::heldKeysWithoutReleases()
{
    JUCE_ASSERT_MESSAGE_THREAD
   #if JUCE_LINUX || JUCE_BSD
    auto* const display = framesDisplay();
    if (display == nullptr)
        return false;

    // The framework's symbols of Xlib have no call of the keyboard extension.
    using Detectable = Bool (*) (::Display*, Bool, Bool*);
    auto const detectable = xlib::function<Detectable> ("XkbSetDetectableAutoRepeat");
    if (detectable == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    return detectable (display, True, &supported) != False && supported != False;
   #else
    return false;
   #endif
}

void XEventsWaiting::timerCallback()
{
    auto const now = juce::Time::getMillisecondCounterHiRes();
    auto const& mouse = juce::Desktop::getInstance().getMainMouseSource();
    auto const seen = mouse.getScreenPosition().toString() + "|" + juce::String (mouse.getLastMouseDownTime().toMilliseconds())
                      + "|" + juce::String (juce::ModifierKeys::currentModifiers.getRawFlags());
    if (handleWaiting() > 0 || seen != lastSeen)
        lastActivityMs = now;
    lastSeen = seen;

    auto const period = now - lastActivityMs < activeForMs ? periodMs : idlePeriodMs;
    if (getTimerInterval() != period)
        startTimer (period);
}

} // namespace varo::moravel
