#pragma once

// Controls that can be learned from MIDI, and the one popup-click test every
// control of the window shares.
//
// A popup click is a press with the right mouse button, or with the left one
// while CTRL is held. JUCE on Linux counts only the right button, so the test
// is written out here once. Whether a press is a popup click is decided when
// the button goes down and kept until it comes up: a left drag during which
// CTRL goes down stays a drag.

#include <functional>
#include <type_traits>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::ui
{
/** Whether modifiers of a mouse press make it a popup click: the right
    button, or the left button with CTRL. */
bool isPopupClick (juce::ModifierKeys const& mods);

/** The same test on a mouse event's modifiers. */
bool isPopupClick (juce::MouseEvent const& event);

/** Remembers, from a mouse-down to its mouse-up, whether that press was a
    popup click. A control calls down() in mouseDown, during() in mouseDrag and
    up() in mouseUp. */
class PopupPress
{
public:
    /** Decides for this press and gives the decision. */
    bool down (juce::MouseEvent const& event);

    /** Whether the press going on is a popup click. */
    bool during() const { return popup; }

    /** Gives the press's decision and ends the press. */
    bool up();

private:
    bool popup = false;
};

/** A toolkit button or slider whose popup click goes to its owner (`onLearn`,
    usually the MIDI learn menu of its target) instead of acting. A plain
    click, drag and release behave exactly as on the plain control. */
template <class Control>
class Learnable : public Control
{
public:
    using Control::Control;

    ~Learnable() override = default;

    /** Called on a popup click; nothing happens while it is empty. */
    std::function<void()> onLearn;

    void mouseDown (juce::MouseEvent const& event) override
    {
        if (press.down (event))
        {
            if (onLearn)
                onLearn();
            return;
        }
        Control::mouseDown (event);
    }

    void mouseDrag (juce::MouseEvent const& event) override
    {
        if (press.during())
            return;
        if constexpr (std::is_base_of_v<juce::Slider, Control>)
            if (! this->isEnabled())
                return;
        Control::mouseDrag (event);
    }

    void mouseUp (juce::MouseEvent const& event) override
    {
        if (press.up())
            return;
        Control::mouseUp (event);
    }

private:
    PopupPress press;
};

} // namespace varo::moravel::ui
