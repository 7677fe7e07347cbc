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

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class HeaderKeys final : private juce::FocusChangeListener, private juce::KeyListener
{
public:
    /** `shortcut` carries out a header shortcut and says whether the key was one. */
    HeaderKeys (juce::Component& main, std::function<bool (juce::KeyPress const&)> shortcut);
    ~HeaderKeys() override;

    /** Whether a focused component is a control the guard stands before. */
    static bool guarded (juce::Component const* focused);

private:
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (juce::KeyPress const& key, juce::Component* origin) override;
    void listenOn (juce::Component* control);

    juce::Component& main;
    std::function<bool (juce::KeyPress const&)> shortcut;
    juce::Component::SafePointer<juce::Component> control;
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE (HeaderKeys)
};

} // namespace varo::moravel
