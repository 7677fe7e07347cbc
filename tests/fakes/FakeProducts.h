#pragma once

// An in-process product source for engine tests. Its products are small
// juce::AudioPluginInstances that behave like the real VARO plug-ins as far as
// the engine can tell (buses, MIDI flags, parameters, state as bytes), with
// deterministic sound:
//
//   "VARO BROKEN"     listed, but refuses to load ("the fake refuses to load")
//   "VARO MONO"       instrument, 0 in / 1 out, sine voices
//   "VARO NOTES"      MIDI tool, no audio, passes MIDI on transposed by "transpose"
//   "VARO STEREO FX"  effect, stereo in + stereo side chain / stereo out:
//                     out = main * "gain" + side chain * "side"
//   "VARO TONE"       instrument, 0 in / 2 out, sine voices
//
// A voice of TONE and MONO is a sine at 440 * 2^((note - 69) / 12 + "octave") Hz,
// starting at phase 0 on its note-on, with the amplitude
// velocity / 127 * 0.5 * "level"; it sounds from the note-on's sample until the
// note-off's sample (or an all-notes-off / all-sound-off controller).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/MoravelInterfaces.h"

namespace varo::moravel::test
{
/** The common part of every fake product: its description, parameters and state. */
class FakeProduct : public juce::AudioPluginInstance
{
public:
    ~FakeProduct() override;

    /** The description as a plug-in by Quillmoor (VST3 unless describeAs says
        otherwise), with the live channel counts. */
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    const juce::String getName() const override { return productName; }
    juce::String const& getKind() const { return kind; }
    void describeAs (juce::String const& formatName) { format = formatName; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, juce::String const&) override {}

    /** The state: every parameter's value and the free text below. */
    void getStateInformation (juce::MemoryBlock& destination) override;
    /** Takes a state this product wrote; other data leaves it unchanged. */
    void setStateInformation (void const* data, int sizeInBytes) override;

    /** The parameter of that identifier, or null. */
    juce::RangedAudioParameter* parameter (juce::String const& id) const;
    /** Sets a parameter by its real (not normalised) value, notifying listeners. */
    void setParameter (juce::String const& id, float value);
    /** A parameter's real value (0 for an unknown identifier). */
    float parameterValue (juce::String const& id) const;

    /** Free text kept in the state, so that a test can tell two states apart. */
    juce::String stateText;

    /** Blocks processed since the instance was made. */
    int blocksProcessed() const { return blocks.load(); }

    /** Fake products alive in the whole process. */
    static int alive();

    /** Preparations, releases and destructions of fake products made off the
        message thread, in the whole process: a host does those on it. */
    static int touchedOffTheMessageThread();

protected:
    FakeProduct (juce::String name, juce::String kind, BusesProperties const& buses);

    void addFloat (juce::String const& id, juce::String const& name, float low, float high, float fallback);
    void addInt (juce::String const& id, juce::String const& name, int low, int high, int fallback);
    void countBlock() { blocks.fetch_add (1, std::memory_order_relaxed); }

private:
    juce::String const productName;
    juce::String const kind;
    juce::String format { "VST3" };
    std::map<juce::String, juce::RangedAudioParameter*> byId;
    std::atomic<int> blocks { 0 };
};

/** Description, ProductInfo and factories of the built-in fakes. */
juce::PluginDescription describeFake (juce::String const& name, juce::String const& kind,
                                      int ins, int outs, juce::String const& format = "VST3");
ProductInfo infoFromDescription (juce::PluginDescription const& description, juce::String const& kind);

std::unique_ptr<FakeProduct> makeFakeTone (juce::String const& name = "VARO TONE", int outs = 2);
/** Without the side chain it is a plain effect: out = main * gain. */
std::unique_ptr<FakeProduct> makeFakeStereoFx (juce::String const& name = "VARO STEREO FX", bool sideChain = true);
/** STEREO FX whose main input stays disabled: it refuses any layout that
    enables it, so only its side chain takes audio. Not listed by FakeMaker(). */
std::unique_ptr<FakeProduct> makeFakeSideChainOnly (juce::String const& name = "VARO SIDE ONLY");
std::unique_ptr<FakeProduct> makeFakeNotes (juce::String const& name = "VARO NOTES");

/** The fake product source. */
class FakeMaker final : public Maker
{
public:
    using Factory = std::function<std::unique_ptr<juce::AudioPluginInstance>()>;

    /** Lists the five built-in products. */
    FakeMaker();
    /** Lists nothing: a test adds what it needs. */
    struct Empty {};
    explicit FakeMaker (Empty);

    std::vector<ProductInfo> products() const override;
    std::unique_ptr<juce::AudioPluginInstance> make (ProductInfo const& product,
                                                     double sampleRate,
                                                     int blockSize,
                                                     juce::String& error) override;
    bool find (juce::String const& name, juce::String const& preferredFormat, ProductInfo& result) const override;

    /** Adds a product (replacing one of the same name and format). One name may
        be listed in several formats; products() shows the first added, unless an
        "AudioUnit" one replaces it, as the catalog does. */
    void addProduct (ProductInfo const& info, Factory factory);
    /** Adds a built-in product again under its own name and a format of choice. */
    void addBuiltIn (juce::String const& name, juce::String const& format = "VST3");
    /** Removes every format of that product name. */
    void remove (juce::String const& name);

    /** make() fails for that product name with the error text given (may be empty). */
    void failToLoad (juce::String const& name, juce::String const& error = "the fake refuses to load");
    /** make() works again for that product name. */
    void letLoad (juce::String const& name);

    /** Instances made so far, of all products or of one name. */
    int made() const { return madeCount; }
    int made (juce::String const& name) const;

    /** The text make() gives when neither identifier nor name is known. */
    static juce::String const& unknownText();

private:
    struct Entry
    {
        ProductInfo info;
        Factory factory;
        bool fails = false;
        juce::String error;
    };

    Entry const* listed (juce::String const& name) const;
    Entry* entryFor (ProductInfo const& product);

    std::vector<Entry> entries;
    int madeCount = 0;
    std::map<juce::String, int> madeByName;
};

} // namespace varo::moravel::test
