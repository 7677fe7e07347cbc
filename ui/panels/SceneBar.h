#pragma once

// The scene bar, for now: its place in the header and its 50 ms repaint,
// without the eight slots.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class SceneBar : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    SceneBar (Engine& engine, std::function<void (juce::String const&)> say);
    ~SceneBar() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    Engine& engine;
    std::function<void (juce::String const&)> say;
    int hovered = -1;

private:
    JUCE_DECLARE_NON_COPYABLE (SceneBar)
};

} // namespace varo::moravel::ui
