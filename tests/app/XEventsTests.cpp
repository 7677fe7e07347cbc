// An X event that Xlib read ahead, while the program waited on X for
// something else, is handled without another event coming after it. Needs a
// display (ctest runs the app tests on a screen of their own, tests/screen.sh).

#include <gtest/gtest.h>

// The X headers and JUCE's X window system: before the module's header is
// included by anything else (and after the test framework, whose names X's
// macros would take).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelXEvents.h"
#include "app/MoravelXlib.h"
#include "ui/Display.h"

namespace varo::moravel
{
namespace
{
    /** A window that counts the clicks on it. */
    struct Clickable final : juce::Component
    {
        int clicks = 0;
        void mouseUp (juce::MouseEvent const&) override { ++clicks; }
    };

    bool waitFor (std::function<bool()> const& condition, int milliseconds = 20000)
    {
        auto const deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }
} // namespace

TEST (XEventsWaiting, AnEventXlibReadAheadIsHandledWithoutAnotherComing)
{
    VARO_SKIP_WITHOUT_DISPLAY();

    XEventsWaiting const watch;
    Clickable window;
    window.setBounds (40, 40, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (waitFor ([&] { return window.getPeer() != nullptr && window.isShowing(); }));
    // Whatever the window's making brought in has been handled.
    ASSERT_TRUE (waitFor ([] { return XEventsWaiting::handleWaiting() == 0; }));

    auto* const x = juce::X11Symbols::getInstance();
    auto* const display = juce::XWindowSystem::getInstance()->getDisplay();
    auto const handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();

    // A click, as the X server sends one; then a call that waits on X, as a
    // paint's sync does. Xlib reads the click while it waits, and the
    // connection's socket is left with nothing to read.
    auto const button = [&] (int type, unsigned int state)
    {
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.window = handle;
        event.xbutton.root = x->xRootWindow (display, x->xDefaultScreen (display));
        event.xbutton.time = CurrentTime;
        event.xbutton.x = 20;
        event.xbutton.y = 20;
        event.xbutton.state = state;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        x->xSendEvent (display, handle, False, NoEventMask, &event);
    };
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        button (ButtonPress, 0);
        button (ButtonRelease, Button1Mask);
        x->xSync (display, False);
        ASSERT_GE (x->xEventsQueued (display, QueuedAlready), 2) << "the click is not in Xlib's queue";
    }

    EXPECT_TRUE (waitFor ([&] { return window.clicks == 1; }))
        << "the click that Xlib held was not handled";
    window.removeFromDesktop();
}

// The watch has the X server send a key held down to the framework's
// connection as presses alone, whatever the framework's version.
TEST (XEventsWaiting, AKeyHeldDownComesToTheFrameworksConnectionWithoutReleases)
{
    VARO_SKIP_WITHOUT_DISPLAY();

    auto* const display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr);
    using Detectable = Bool (*) (::Display*, Bool*);
    auto const detectable = xlib::function<Detectable> ("XkbGetDetectableAutoRepeat");
    ASSERT_NE (detectable, nullptr) << "the X library the window system loaded is not found";
    EXPECT_EQ (xlib::symbol ("XNoSuchCallOfXlib"), nullptr);

    XEventsWaiting const watch;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    EXPECT_NE (detectable (display, &supported), False) << "the server sends a release before each repeat";
    EXPECT_NE (supported, False);
}

} // namespace varo::moravel
