#pragma once

// THE GATES, for now: the page's frame, its rig listener and its rebuild,
// without the two matrices.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class GatesView : public juce::Component,
                  public juce::SettableTooltipClient,
                  public juce::ValueTree::Listener,
                  public juce::Timer
{
public:
    /** Listens to the rig and starts its timer; the first layout rebuilds. */
    GatesView (Engine& engine, std::function<void (juce::String const&)> say);
    ~GatesView() override;

    void rebuild();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void timerCallback() override;

    Engine& engine;
    std::function<void (juce::String const&)> say;
    bool dirty = false;

    /** How many times rebuild ran. */
    int rebuilds = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (GatesView)
};

} // namespace varo::moravel::ui
