/*
 * Decides what counts as a popup click and holds that decision for the length of a press.
 */
#include "ui/MoravelLearnable.h"

namespace varo::moravel::ui
{
bool isPopupClick (juce::ModifierKeys const& mods)
{
    return mods.isRightButtonDown() || (mods.isLeftButtonDown() && mods.isCtrlDown());
}

bool isPopupClick (juce::MouseEvent const& event)
{
    return isPopupClick (event.mods);
}

bool PopupPress::down (juce::MouseEvent const& event)
{
    popup = isPopupClick (event);
    return popup;
}

bool PopupPress::up()
{
    // Read before the reset, so the release still learns what its press was.
    auto const was = popup;
    popup = false;
    return was;
}

} // namespace varo::moravel::ui
