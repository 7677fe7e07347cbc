#include "ui/panels/RandomDock.h"

namespace varo::moravel::ui
{
RandomDock::RandomDock (std::vector<Chip> chipList, std::vector<Quick>, juce::StringArray const& ticked, Words w)
    : words (std::move (w))
{
    for (auto const& chip : chipList)
    {
        auto button = std::make_unique<ChipButton> (chip.key);
        button->setToggleState (ticked.contains (chip.key), juce::dontSendNotification);
        addAndMakeVisible (*button);
        chips.push_back (std::move (button));
    }
    setOriginal (false, false);
}

RandomDock::~RandomDock() = default;

void RandomDock::setOriginal (bool visible, bool showingOriginal)
{
    shown = (showingOriginal ? 1 : 0) + (visible ? 2 : 0);
}

} // namespace varo::moravel::ui
