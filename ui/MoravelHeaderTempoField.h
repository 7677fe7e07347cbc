#pragma once

// The header's tempo field: shows the rig's tempo and sets it by a vertical
// drag (SHIFT: fine), the wheel and a double-click (120). A popup click goes
// to its learn callback and starts no drag.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/MoravelLearnable.h"

namespace varo::moravel
{
class TempoField : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr double kLowest = 30.0;
    static constexpr double kHighest = 300.0;
    static constexpr double kStart = 120.0;

    TempoField();
    ~TempoField() override;

    void mouseEnter (juce::MouseEvent const& event) override;
    void mouseExit (juce::MouseEvent const& event) override;
    void mouseDown (juce::MouseEvent const& event) override;
    void mouseDrag (juce::MouseEvent const& event) override;
    void mouseUp (juce::MouseEvent const& event) override;
    void mouseDoubleClick (juce::MouseEvent const& event) override;
    void mouseWheelMove (juce::MouseEvent const& event, juce::MouseWheelDetails const& wheel) override;
    void paint (juce::Graphics& g) override;

    /** The tempo a drag of dy pixels (downwards positive) from start gives:
        0.25 BPM a pixel, 0.02 with SHIFT, one decimal, 30 to 300. */
    static double dragged (double start, int dy, bool fine);

    /** A new tempo and whether it begins a new undo step. */
    std::function<void (double bpm, bool newStep)> onChange;

    /** The MIDI learn click. */
    std::function<void()> onLearn;

    double value = kStart;
    double dragStart = kStart;
    bool dragging = false;
    bool moved = false;

private:
    ui::PopupPress press;

    JUCE_DECLARE_NON_COPYABLE (TempoField)
};

} // namespace varo::moravel
