#pragma once

// The window's tooltips, there only while the pointer moves over the window.
//
// JUCE's TooltipWindow polls the pointer eight times a second for as long as
// it lives, and as a global mouse listener it keeps the desktop's own pointer
// poll running ten times a second; each poll asks the X server where the
// pointer is. A window left alone would wake for nothing but that. So the
// tooltip's window is made when the pointer enters or moves over the window,
// and dropped once the pointer has rested restMs with no tip up: a tip that
// stands stays until the pointer moves, as before, and the first tip after a
// rest comes the usual delay after the pointer moved.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace varo::moravel::ui
{
class Tooltips : private juce::MouseListener
{
public:
    /** Watches the pointer over the component and everything in it. */
    Tooltips (juce::Component& window, int delayMs);
    ~Tooltips() override;

    /** How long the pointer rests before the tooltip's window goes. */
    static constexpr juce::uint32 restMs = 3000;

    /** The pointer moved at that time: the tooltip's window is there. */
    void moved (juce::uint32 nowMs);

    /** Drops the tooltip's window once the pointer has rested restMs and no
        tip is up (the owner calls this from a timer it runs anyway). */
    void rest (juce::uint32 nowMs);

    /** The tooltip's window while it is there. */
    juce::TooltipWindow* window() const { return tip.get(); }

private:
    void mouseEnter (juce::MouseEvent const&) override;
    void mouseMove (juce::MouseEvent const&) override;
    void mouseDrag (juce::MouseEvent const&) override;
    void mouseDown (juce::MouseEvent const&) override;
    void mouseWheelMove (juce::MouseEvent const&, juce::MouseWheelDetails const&) override;

    juce::Component& watched;
    int const delay;
    std::unique_ptr<juce::TooltipWindow> tip;
    juce::uint32 lastMoveMs = 0;
};

} // namespace varo::moravel::ui
