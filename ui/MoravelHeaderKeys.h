#pragma once

// The header's keys wherever the keyboard focus is in the main window.
//
// The framework hands a key to the focused component first, and the parents
// see it only when that one leaves it: a button that keeps the focus after a
// click takes RETURN as a press of its own, a combo box RETURN as "open its
// list". The guard listens on the focused control of the main window (a
// button, a slider, a combo box; never a text field, which takes every key it
// types) and on the window itself: the header's shortcuts act from there,
// and RETURN and SPACE never reach such a control as a press.
//
// HeldKeys tells a key's press from the keyboard's repeats of it while it is
// held down, for the header's keys that act on their press alone.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class HeaderKeys final : private juce::FocusChangeListener, private juce::KeyListener
{
public:
    /** `shortcut` carries out a header shortcut and says whether the key was
        one; `keyUp` hears that a key went up in the window. */
    HeaderKeys (juce::Component& main, std::function<bool (juce::KeyPress const&)> shortcut, std::function<void()> keyUp);
    ~HeaderKeys() override;

    /** Whether a focused component is a control the guard stands before. */
    static bool guarded (juce::Component const* focused);

private:
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (juce::KeyPress const& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;
    void listenOn (juce::Component* control);

    juce::Component& main;
    std::function<bool (juce::KeyPress const&)> shortcut;
    std::function<void()> keyUp;
    juce::Component::SafePointer<juce::Component> control;
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE (HeaderKeys)
};

/** The keys held down since a press of them. A key held down comes again and
    again as a press of its own (the keyboard's repeats, 25 to 30 a second
    after half a second or so), and the window system says that it went up
    only once it really has: a press of a key held since an earlier press is
    such a repeat. */
class HeldKeys
{
public:
    /** Whether this press of the key is a new one (false: a repeat of it held
        down); the key is held from here on. A press that the window system
        doesn't have down is always new and not held: it came from elsewhere
        than the program's own windows (a test). */
    bool pressed (int keyCode);

    /** Lets go of the held keys that are up now: called when a key went up,
        and now and then in case it went up over another program's window. */
    void letGo();

    /** Whether a key is down now: the framework's map of the keyboard (tests
        put in their own). */
    std::function<bool (int keyCode)> isDown { [] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); } };

private:
    juce::Array<int> held;
};

} // namespace varo::moravel
