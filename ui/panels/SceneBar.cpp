#include "ui/panels/SceneBar.h"

namespace varo::moravel::ui
{
SceneBar::SceneBar (Engine& e, std::function<void (juce::String const&)> s) : engine (e), say (std::move (s))
{
    startTimer (50);
}

SceneBar::~SceneBar() = default;

void SceneBar::paint (juce::Graphics&) {}

void SceneBar::timerCallback()
{
    repaint();
}

} // namespace varo::moravel::ui
