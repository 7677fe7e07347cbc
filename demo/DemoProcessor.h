#pragma once

// What every demo product shares: its name and MIDI flags, its parameters and
// their state, its editor, and a reading of the host's transport.

#include <cmath>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

namespace varo::moravel::demo
{
/** How a product's editor looks. */
struct EditorStyle
{
    enum class Kind
    {
        none,       // the product has no editor of its own
        fixed,      // a fixed size
        resizable   // starts at the size given, the user may resize it
    };

    Kind kind = Kind::fixed;
    int width = 420;
    int height = 240;
    juce::Colour background { 0xff20262b };
    juce::Colour accent { 0xffd9a441 };
};

/** What the host's play head says about the block being processed. */
struct Transport
{
    bool playing = false;
    double ppq = 0.0;   // quarter notes since the start, at the block's first sample
    double bpm = 120.0;
};

/** The host's transport at the start of the block; stopped without a play
    head or without a position that is a number, at 120 without a tempo that
    is one. */
Transport readTransport (juce::AudioPlayHead* playHead);

/** Calls hit (step, sample) for every step of the given length (in quarter
    notes, counted from the transport's start) that falls in this block of a
    running transport. A step on the border of two blocks falls in exactly one.
    Steps shorter than a sample, or longer than any block (no rate yet, or an
    absurd tempo), play none. */
template <typename Hit>
void forEachStep (Transport const& t, double sampleRate, int samples, double stepBeats, Hit&& hit)
{
    if (! t.playing)
        return;
    auto const samplesPerBeat = sampleRate * 60.0 / t.bpm;
    auto const stepSamples = stepBeats * samplesPerBeat;
    if (! std::isfinite (stepSamples) || ! (stepSamples >= 1.0) || ! (std::abs (t.ppq / stepBeats) < 1.0e15))
        return;
    for (auto step = (juce::int64) std::floor (t.ppq / stepBeats - 1.0e-6);; ++step)
    {
        auto const at = std::ceil (((double) step * stepBeats - t.ppq) * samplesPerBeat - 1.0e-6);
        if (at >= samples)
            return;
        if (at >= 0.0)
            hit (step, (int) at);
    }
}

/** The step's place in a cycle of the given length, for steps before the start too. */
inline int cycle (juce::int64 step, int length)
{
    return (int) (((step % length) + length) % length);
}

class DemoProcessor : public juce::AudioProcessor
{
public:
    struct Setup
    {
        BusesProperties buses;
        bool takesMidi = false;
        bool givesMidi = false;
        bool midiTool = false;
        double tailSeconds = 0.0;
        EditorStyle editor;
    };

    explicit DemoProcessor (Setup setup);

    /** The name the module was built with (ProductIdentity.h). */
    const juce::String getName() const override;
    bool acceptsMidi() const override { return setup.takesMidi; }
    bool producesMidi() const override { return setup.givesMidi; }
    bool isMidiEffect() const override { return setup.midiTool; }
    double getTailLengthSeconds() const override { return setup.tailSeconds; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, juce::String const&) override {}

    bool hasEditor() const override { return setup.editor.kind != EditorStyle::Kind::none; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The parameters as an XML element of their plain values, keyed by id. */
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (void const* data, int sizeInBytes) override;

    void releaseResources() override {}

    using AudioProcessor::processBlock;

    EditorStyle const& editorStyle() const { return setup.editor; }

    /** The product's own parameters, in the order they were added. */
    std::vector<juce::RangedAudioParameter*> const& controls() const { return params; }

protected:
    juce::AudioParameterFloat& addFloat (juce::String const& id, juce::String const& name,
                                         juce::NormalisableRange<float> range, float defaultValue,
                                         juce::String const& unit = {});
    juce::AudioParameterChoice& addChoice (juce::String const& id, juce::String const& name,
                                           juce::StringArray const& choices, int defaultIndex);

    /** Buses of an effect: stereo in, stereo out. */
    static BusesProperties stereoInOut();

    /** A main in, main out layout of matching mono or stereo buses. */
    static bool isMatchedMonoOrStereo (BusesLayout const& layouts);

private:
    Setup setup;
    std::vector<juce::RangedAudioParameter*> params;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DemoProcessor)
};

/** The per-product processors (one source file each group). */
std::unique_ptr<juce::AudioProcessor> makeTelban();
std::unique_ptr<juce::AudioProcessor> makeZant();
std::unique_ptr<juce::AudioProcessor> makePeltra();
std::unique_ptr<juce::AudioProcessor> makeUvra();
std::unique_ptr<juce::AudioProcessor> makeFosk();
std::unique_ptr<juce::AudioProcessor> makeLorventa();
std::unique_ptr<juce::AudioProcessor> makeTruvel();
std::unique_ptr<juce::AudioProcessor> makeSivorn();
std::unique_ptr<juce::AudioProcessor> makeBrindosa();

} // namespace varo::moravel::demo
