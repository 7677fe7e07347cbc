// JUCE's X headers and its X window system come only with this switch (on X
// alone), and only on the first inclusion of the module's header: it goes first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelXEvents.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace varo::moravel
{
XEventsWaiting::XEventsWaiting()
{
   #if JUCE_LINUX || JUCE_BSD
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
   #if JUCE_LINUX || JUCE_BSD
    auto* const system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* const display = system != nullptr ? system->getDisplay() : nullptr;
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

void XEventsWaiting::timerCallback()
{
    handleWaiting();
}

} // namespace varo::moravel
