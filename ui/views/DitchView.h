#pragma once

// THE DITCH, for now: one button per field of the rig, in rig order, each
// opening its product's window. The page keeps itself current from the rig
// tree (a changed field list rebuilds it on its next tick).

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class DitchView : public juce::Component,
                  public juce::SettableTooltipClient,
                  public juce::Timer,
                  public juce::ValueTree::Listener
{
public:
    DitchView (Engine& engine, std::function<void (juce::String const&)> say,
               std::function<void (juce::String const&)> openProduct);
    ~DitchView() override;

    /** Builds the field buttons from the rig anew and lays them out. */
    void rebuild();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    Engine& engine;
    std::function<void (juce::String const&)> say;
    std::function<void (juce::String const&)> openProduct;

    /** The field buttons, one per field in rig order. */
    juce::OwnedArray<juce::TextButton> fieldButtons;

    bool dirty = false;

    /** How many times rebuild ran. */
    int rebuilds = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (DitchView)
};

} // namespace varo::moravel::ui
