#pragma once

// THE RIVER, for now: the page's frame, its rig listener and its rebuild,
// without the interface, ports, clock and products panels.

#include <functional>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class RiverView : public juce::Component, public juce::Timer, public juce::ValueTree::Listener
{
public:
    /** Listens to the rig, rebuilds and starts its timer. The device manager
        may be null. */
    RiverView (Engine& engine, juce::AudioDeviceManager* deviceManager, std::function<void (juce::String const&)> say,
               std::function<void()> rescan);
    ~RiverView() override;

    void rebuild();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    Engine& engine;
    juce::AudioDeviceManager* deviceManager;
    std::function<void (juce::String const&)> say;
    std::function<void()> rescan;
    bool dirty = false;

    /** How many times rebuild ran. */
    int rebuilds = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (RiverView)
};

} // namespace varo::moravel::ui
