#pragma once

// Stand-in until the learnable controls land: a control whose popup click
// calls onLearn.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::ui
{
template <class Control>
class Learnable : public Control
{
public:
    using Control::Control;
    std::function<void()> onLearn;

    void mouseDown (juce::MouseEvent const& event) override
    {
        if (event.mods.isRightButtonDown() || event.mods.isCtrlDown())
        {
            if (onLearn)
                onLearn();
            return;
        }
        Control::mouseDown (event);
    }
};
} // namespace varo::moravel::ui
