#pragma once

// A plug-in instance that is nothing but what a catalog or an export looks at:
// its description, and a block of bytes as its state (an Audio Unit's class
// info, say). It plays nothing. The fake plug-in formats of the tests hand
// these out.

#include <juce_audio_processors/juce_audio_processors.h>

namespace varo::moravel::test
{
class DescribedInstance final : public juce::AudioPluginInstance
{
public:
    explicit DescribedInstance (juce::PluginDescription d, juce::MemoryBlock stateToGive = {})
        : description (std::move (d)), state (std::move (stateToGive))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
    const juce::String getName() const override { return description.name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, juce::String const&) override {}
    void getStateInformation (juce::MemoryBlock& d) override { d = state; }
    void setStateInformation (void const*, int) override {}

    juce::PluginDescription const description;

private:
    juce::MemoryBlock state;
};

} // namespace varo::moravel::test
