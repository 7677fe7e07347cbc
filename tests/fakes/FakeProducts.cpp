#include "fakes/FakeProducts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/rig/MoravelRig.h"

namespace varo::moravel::test
{
namespace
{
    std::atomic<int> productsAlive { 0 };
    std::atomic<int> offTheMessageThread { 0 };

    void noteTheThread()
    {
        auto* const messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages != nullptr && ! messages->isThisTheMessageThread())
            offTheMessageThread.fetch_add (1);
    }

    juce::Identifier const kStateType { "FAKESTATE" };
    juce::Identifier const kStateProduct { "product" };
    juce::Identifier const kStateText { "text" };

    constexpr double kTwoPi = 6.283185307179586;

    // ---------------------------------------------------------------------
    // Sine voices: TONE (stereo) and MONO.
    class ToneProduct final : public FakeProduct
    {
    public:
        ToneProduct (juce::String const& name, int outs)
            : FakeProduct (name, rig::kInstrument,
                           BusesProperties().withOutput ("Output", outs == 1 ? juce::AudioChannelSet::mono()
                                                                             : juce::AudioChannelSet::stereo(), true)),
              outputs (outs == 1 ? 1 : 2)
        {
            addFloat ("level", "Level", 0.0f, 1.0f, 1.0f);
            addInt ("octave", "Octave", -2, 2, 0);
            level = parameter ("level");
            octave = parameter ("octave");
        }

        using AudioProcessor::processBlock;

        void prepareToPlay (double rate, int block) override
        {
            FakeProduct::prepareToPlay (rate, block);
            silence();
        }
        void releaseResources() override
        {
            FakeProduct::releaseResources();
            silence();
        }

        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return false; }

        bool isBusesLayoutSupported (BusesLayout const& layout) const override
        {
            return layout.inputBuses.isEmpty() && layout.outputBuses.size() == 1
                   && layout.outputBuses[0].size() == outputs;
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            countBlock();
            auto const n = buffer.getNumSamples();
            auto const channels = buffer.getNumChannels();
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), n);
            if (channels == 0)
            {
                midi.clear();
                return;
            }

            auto* out = buffer.getWritePointer (0);
            auto const gain = level->convertFrom0to1 (level->getValue());
            int cursor = 0;
            for (auto const event : midi)
            {
                auto const at = juce::jlimit (0, n, event.samplePosition);
                render (out, cursor, at, gain);
                cursor = std::max (cursor, at);
                handle (event.data, event.numBytes);
            }
            render (out, cursor, n, gain);

            for (int ch = 1; ch < channels; ++ch)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (ch), out, n);
            midi.clear(); // an instrument gives no MIDI back
        }

    private:
        struct Voice
        {
            int channel = 0;
            int note = -1;
            float amplitude = 0.0f;
            double phase = 0.0;
            double step = 0.0;
        };

        void silence()
        {
            for (auto& v : voices)
                v = Voice {};
        }

        void handle (juce::uint8 const* data, int size)
        {
            if (size < 3)
                return;
            auto const type = data[0] & 0xf0;
            auto const channel = data[0] & 0x0f;
            auto const note = int (data[1]);
            auto const velocity = int (data[2]);

            if (type == 0x90 && velocity > 0)
            {
                auto* voice = find (channel, note);
                if (voice == nullptr)
                    voice = find (0, -1);
                if (voice == nullptr)
                    return; // every voice busy: the note is dropped
                auto const rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
                auto const shift = octave->convertFrom0to1 (octave->getValue());
                auto const hz = 440.0 * std::pow (2.0, (note - 69) / 12.0 + double (shift));
                if (voice->note < 0)
                    voice->phase = 0.0;
                voice->channel = channel;
                voice->note = note;
                voice->amplitude = float (velocity) / 127.0f * 0.5f;
                voice->step = kTwoPi * hz / rate;
            }
            else if (type == 0x80 || type == 0x90)
            {
                if (auto* voice = find (channel, note))
                    *voice = Voice {};
            }
            else if (type == 0xb0 && (note == 120 || note == 123))
            {
                for (auto& v : voices)
                    if (v.channel == channel)
                        v = Voice {};
            }
        }

        Voice* find (int channel, int note)
        {
            for (auto& v : voices)
                if (v.note == note && (note < 0 || v.channel == channel))
                    return &v;
            return nullptr;
        }

        void render (float* out, int from, int to, float gain)
        {
            for (auto& v : voices)
            {
                if (v.note < 0)
                    continue;
                auto const amplitude = v.amplitude * gain;
                for (int i = from; i < to; ++i)
                {
                    out[i] += amplitude * float (std::sin (v.phase));
                    v.phase += v.step;
                    if (v.phase >= kTwoPi)
                        v.phase -= kTwoPi;
                }
            }
        }

        int const outputs;
        juce::RangedAudioParameter* level = nullptr;
        juce::RangedAudioParameter* octave = nullptr;
        std::array<Voice, 16> voices {};
    };

    // ---------------------------------------------------------------------
    // STEREO FX: out = main * gain + side chain * side.
    class StereoFxProduct final : public FakeProduct
    {
    public:
        StereoFxProduct (juce::String const& name, bool sideChain, bool refusesMain)
            : FakeProduct (name, rig::kEffect, buses (sideChain, refusesMain))
        {
            addFloat ("gain", "Gain", 0.0f, 2.0f, 1.0f);
            addFloat ("side", "Side", 0.0f, 1.0f, 0.0f);
            gain = parameter ("gain");
            side = parameter ("side");
            mainRefused = refusesMain;
        }

        using AudioProcessor::processBlock;

        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }

        bool isBusesLayoutSupported (BusesLayout const& layout) const override
        {
            if (mainRefused && ! layout.getMainInputChannelSet().isDisabled())
                return false;
            if ((! mainRefused && layout.getMainInputChannelSet() != juce::AudioChannelSet::stereo())
                || layout.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
                return false;
            if (layout.inputBuses.size() > 1)
            {
                auto const sideChain = layout.inputBuses[1];
                return sideChain.isDisabled() || sideChain == juce::AudioChannelSet::stereo();
            }
            return true;
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            countBlock();
            auto const n = buffer.getNumSamples();
            auto const g = gain->convertFrom0to1 (gain->getValue());
            auto const s = side->convertFrom0to1 (side->getValue());
            auto const* sideBus = getBus (true, 1);
            auto const sideFirst = sideBus != nullptr && sideBus->isEnabled()
                                       ? sideBus->getChannelIndexInProcessBlockBuffer (0)
                                       : -1;
            for (int ch = 0; ch < 2 && ch < buffer.getNumChannels(); ++ch)
            {
                auto* out = buffer.getWritePointer (ch);
                juce::FloatVectorOperations::multiply (out, g, n);
                auto const sc = sideFirst + ch;
                if (sideFirst >= 0 && s != 0.0f && sc < buffer.getNumChannels())
                    juce::FloatVectorOperations::addWithMultiply (out, buffer.getReadPointer (sc), s, n);
            }
            midi.clear();
        }

    private:
        static BusesProperties buses (bool sideChain, bool refusesMain)
        {
            auto b = BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), ! refusesMain);
            if (sideChain)
                b = b.withInput ("Side Chain", juce::AudioChannelSet::stereo(), true);
            return b.withOutput ("Output", juce::AudioChannelSet::stereo(), true);
        }

        juce::RangedAudioParameter* gain = nullptr;
        juce::RangedAudioParameter* side = nullptr;
        bool mainRefused = false;
    };

    // ---------------------------------------------------------------------
    // NOTES: MIDI passes on, notes transposed and their velocities scaled.
    class NotesProduct final : public FakeProduct
    {
    public:
        explicit NotesProduct (juce::String const& name) : FakeProduct (name, rig::kMidiTool, BusesProperties())
        {
            addInt ("transpose", "Transpose", -24, 24, 0);
            addFloat ("velocity", "Velocity", 0.0f, 2.0f, 1.0f);
            transpose = parameter ("transpose");
            velocity = parameter ("velocity");
            scratch.ensureSize (kScratchBytes);
            forget();
        }

        using AudioProcessor::processBlock;

        void prepareToPlay (double rate, int block) override
        {
            FakeProduct::prepareToPlay (rate, block);
            scratch.ensureSize (kScratchBytes);
            forget();
        }

        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return true; }
        bool isMidiEffect() const override { return true; }

        bool isBusesLayoutSupported (BusesLayout const& layout) const override
        {
            return layout.getMainInputChannels() == 0 && layout.getMainOutputChannels() == 0;
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            countBlock();
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), buffer.getNumSamples());

            auto const shift = juce::roundToInt (transpose->convertFrom0to1 (transpose->getValue()));
            auto const scale = velocity->convertFrom0to1 (velocity->getValue());
            scratch.clear();
            for (auto const event : midi)
            {
                auto const type = event.data[0] & 0xf0;
                auto const channel = event.data[0] & 0x0f;
                if (event.numBytes != 3 || (type != 0x80 && type != 0x90 && type != 0xa0))
                {
                    if (event.numBytes == 3 && type == 0xb0 && (event.data[1] == 120 || event.data[1] == 123))
                        forget (channel);
                    scratch.addEvent (event.data, event.numBytes, event.samplePosition);
                    continue;
                }

                juce::uint8 bytes[3] = { event.data[0], event.data[1], event.data[2] };
                auto const note = int (bytes[1] & 0x7f);
                auto& held = sounding[size_t (channel)][size_t (note)];

                if (type == 0x90 && bytes[2] > 0)
                {
                    auto const out = note + shift;
                    held = out >= 0 && out <= 127 ? out : -1;
                    if (held < 0)
                        continue;
                    bytes[1] = juce::uint8 (out);
                    bytes[2] = juce::uint8 (juce::jlimit (1, 127, juce::roundToInt (bytes[2] * scale)));
                }
                else // note-off or polyphonic pressure: follows the note as it went out
                {
                    auto const out = held >= 0 ? held : note + shift;
                    if (out < 0 || out > 127)
                        continue;
                    bytes[1] = juce::uint8 (out);
                    if (type != 0xa0)
                        held = -1;
                }
                scratch.addEvent (bytes, 3, event.samplePosition);
            }

            // The output never holds more bytes than the input, so the caller's
            // buffer has room for it.
            midi.clear();
            for (auto const event : scratch)
                midi.addEvent (event.data, event.numBytes, event.samplePosition);
        }

    private:
        static constexpr int kScratchBytes = 32768;

        void forget()
        {
            for (auto& channel : sounding)
                channel.fill (-1);
        }

        void forget (int channel) { sounding[size_t (channel)].fill (-1); }

        juce::RangedAudioParameter* transpose = nullptr;
        juce::RangedAudioParameter* velocity = nullptr;
        juce::MidiBuffer scratch;
        std::array<std::array<int, 128>, 16> sounding {};
    };

    // ---------------------------------------------------------------------
    using BuiltInFactory = std::unique_ptr<FakeProduct> (*)();

    struct BuiltIn
    {
        char const* name;
        BuiltInFactory make;
    };

    std::array<BuiltIn, 5> const builtIns { {
        { "VARO TONE", [] { return makeFakeTone ("VARO TONE", 2); } },
        { "VARO STEREO FX", [] { return makeFakeStereoFx ("VARO STEREO FX"); } },
        { "VARO MONO", [] { return makeFakeTone ("VARO MONO", 1); } },
        { "VARO NOTES", [] { return makeFakeNotes ("VARO NOTES"); } },
        { "VARO BROKEN", [] { return makeFakeTone ("VARO BROKEN", 2); } },
    } };

    ProductInfo infoOf (juce::AudioPluginInstance const& instance, juce::String const& kind)
    {
        juce::PluginDescription description;
        instance.fillInPluginDescription (description);
        return infoFromDescription (description, kind);
    }
} // namespace

// -------------------------------------------------------------------------
FakeProduct::FakeProduct (juce::String name, juce::String kindName, BusesProperties const& buses)
    : AudioPluginInstance (buses), productName (std::move (name)), kind (std::move (kindName))
{
    productsAlive.fetch_add (1);
}

FakeProduct::~FakeProduct()
{
    noteTheThread();
    productsAlive.fetch_sub (1);
}

int FakeProduct::alive()
{
    return productsAlive.load();
}

int FakeProduct::touchedOffTheMessageThread()
{
    return offTheMessageThread.load();
}

void FakeProduct::fillInPluginDescription (juce::PluginDescription& description) const
{
    description = describeFake (productName, kind, getTotalNumInputChannels(), getTotalNumOutputChannels(), format);
}

void FakeProduct::prepareToPlay (double, int)
{
    noteTheThread();
}

void FakeProduct::releaseResources()
{
    noteTheThread();
}

juce::AudioProcessorEditor* FakeProduct::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void FakeProduct::addFloat (juce::String const& id, juce::String const& name, float low, float high, float fallback)
{
    auto p = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, low, high, fallback);
    byId[id] = p.get();
    addHostedParameter (std::move (p));
}

void FakeProduct::addInt (juce::String const& id, juce::String const& name, int low, int high, int fallback)
{
    auto p = std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 1 }, name, low, high, fallback);
    byId[id] = p.get();
    addHostedParameter (std::move (p));
}

juce::RangedAudioParameter* FakeProduct::parameter (juce::String const& id) const
{
    auto const found = byId.find (id);
    return found == byId.end() ? nullptr : found->second;
}

void FakeProduct::setParameter (juce::String const& id, float value)
{
    if (auto* p = parameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float FakeProduct::parameterValue (juce::String const& id) const
{
    auto const* p = parameter (id);
    return p == nullptr ? 0.0f : p->convertFrom0to1 (p->getValue());
}

void FakeProduct::getStateInformation (juce::MemoryBlock& destination)
{
    juce::ValueTree state { kStateType };
    state.setProperty (kStateProduct, productName, nullptr);
    state.setProperty (kStateText, stateText, nullptr);
    for (auto const& [id, p] : byId)
        state.setProperty (id, p->convertFrom0to1 (p->getValue()), nullptr);
    destination.reset();
    juce::MemoryOutputStream out (destination, false);
    state.writeToStream (out);
}

void FakeProduct::setStateInformation (void const* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    // Only a state a fake wrote: it starts with the tree's type and its zero.
    // The framework's reader asserts on other bytes (another product's state).
    auto const type = kStateType.toString();
    auto const typeBytes = type.getNumBytesAsUTF8() + 1;
    if ((size_t) sizeInBytes <= typeBytes || std::memcmp (data, type.toRawUTF8(), typeBytes) != 0)
        return;
    auto const state = juce::ValueTree::readFromData (data, size_t (sizeInBytes));
    if (! state.hasType (kStateType) || state[kStateProduct].toString() != productName)
        return;
    stateText = state[kStateText].toString();
    for (auto const& [id, p] : byId)
        if (state.hasProperty (id))
            p->setValueNotifyingHost (p->convertTo0to1 (float (state[id])));
}

// -------------------------------------------------------------------------
juce::PluginDescription describeFake (juce::String const& name, juce::String const& kind,
                                      int ins, int outs, juce::String const& format)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = format;
    d.category = kind == rig::kEffect ? "Fx" : kind == rig::kMidiTool ? "Instrument|Generator" : "Instrument|Synth";
    d.manufacturerName = "Quillmoor";
    d.version = "1.0.0";
    d.fileOrIdentifier = "/fake/" + name + (format == "VST3" ? ".vst3" : ".component");
    d.uniqueId = d.deprecatedUid = name.hashCode();
    d.isInstrument = kind != rig::kEffect;
    d.numInputChannels = ins;
    d.numOutputChannels = outs;
    return d;
}

ProductInfo infoFromDescription (juce::PluginDescription const& description, juce::String const& kind)
{
    ProductInfo info;
    info.name = description.name;
    info.format = description.pluginFormatName;
    info.identifier = description.createIdentifierString();
    info.kind = kind;
    info.takesMidi = kind != rig::kEffect;
    info.isMidiTool = kind == rig::kMidiTool;
    info.ins = description.numInputChannels;
    info.outs = description.numOutputChannels;
    return info;
}

std::unique_ptr<FakeProduct> makeFakeTone (juce::String const& name, int outs)
{
    return std::make_unique<ToneProduct> (name, outs);
}

std::unique_ptr<FakeProduct> makeFakeStereoFx (juce::String const& name, bool sideChain)
{
    return std::make_unique<StereoFxProduct> (name, sideChain, false);
}

std::unique_ptr<FakeProduct> makeFakeSideChainOnly (juce::String const& name)
{
    return std::make_unique<StereoFxProduct> (name, true, true);
}

std::unique_ptr<FakeProduct> makeFakeNotes (juce::String const& name)
{
    return std::make_unique<NotesProduct> (name);
}

// -------------------------------------------------------------------------
FakeMaker::FakeMaker()
{
    for (auto const& b : builtIns)
        addBuiltIn (b.name);
    failToLoad ("VARO BROKEN");
}

FakeMaker::FakeMaker (Empty) {}

juce::String const& FakeMaker::unknownText()
{
    static juce::String const text { "NOT ON THIS COMPUTER" };
    return text;
}

FakeMaker::Entry const* FakeMaker::listed (juce::String const& name) const
{
    Entry const* chosen = nullptr;
    for (auto const& e : entries)
    {
        if (e.info.name != name)
            continue;
        if (chosen == nullptr || (e.info.format == "AudioUnit" && chosen->info.format != "AudioUnit"))
            chosen = &e;
    }
    return chosen;
}

std::vector<ProductInfo> FakeMaker::products() const
{
    std::vector<ProductInfo> list;
    for (auto const& e : entries)
    {
        auto const known = std::any_of (list.begin(), list.end(), [&] (auto const& i) { return i.name == e.info.name; });
        if (! known)
            list.push_back (listed (e.info.name)->info);
    }
    std::sort (list.begin(), list.end(), [] (auto const& a, auto const& b) { return a.name.compare (b.name) < 0; });
    return list;
}

bool FakeMaker::find (juce::String const& name, juce::String const& preferredFormat, ProductInfo& result) const
{
    if (preferredFormat.isNotEmpty())
        for (auto const& e : entries)
            if (e.info.name == name && e.info.format == preferredFormat)
            {
                result = e.info;
                return true;
            }
    if (auto const* e = listed (name))
    {
        result = e->info;
        return true;
    }
    return false;
}

FakeMaker::Entry* FakeMaker::entryFor (ProductInfo const& product)
{
    for (auto& e : entries)
        if (product.identifier.isNotEmpty() && e.info.identifier == product.identifier)
            return &e;
    return const_cast<Entry*> (listed (product.name));
}

std::unique_ptr<juce::AudioPluginInstance> FakeMaker::make (ProductInfo const& product,
                                                            double sampleRate,
                                                            int blockSize,
                                                            juce::String& error)
{
    auto* entry = entryFor (product);
    if (entry == nullptr)
    {
        error = unknownText();
        return {};
    }
    if (entry->fails)
    {
        error = entry->error;
        return {};
    }
    auto instance = entry->factory ? entry->factory() : nullptr;
    if (instance == nullptr)
    {
        error = "the fake could not make " + entry->info.name;
        return {};
    }
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    ++madeCount;
    ++madeByName[entry->info.name];
    return instance;
}

int FakeMaker::made (juce::String const& name) const
{
    auto const found = madeByName.find (name);
    return found == madeByName.end() ? 0 : found->second;
}

void FakeMaker::addProduct (ProductInfo const& info, Factory factory)
{
    for (auto& e : entries)
        if (e.info.name == info.name && e.info.format == info.format)
        {
            e.info = info;
            e.factory = std::move (factory);
            return;
        }
    entries.push_back ({ info, std::move (factory), false, {} });
}

void FakeMaker::addBuiltIn (juce::String const& name, juce::String const& format)
{
    auto const found = std::find_if (builtIns.begin(), builtIns.end(), [&] (auto const& b) { return name == b.name; });
    jassert (found != builtIns.end());
    if (found == builtIns.end())
        return;
    auto const make = found->make;
    auto probe = make();
    probe->describeAs (format);
    addProduct (infoOf (*probe, probe->getKind()), [make, format] {
        auto product = make();
        product->describeAs (format);
        return std::unique_ptr<juce::AudioPluginInstance> (std::move (product));
    });
}

void FakeMaker::remove (juce::String const& name)
{
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (auto const& e) { return e.info.name == name; }),
                   entries.end());
}

void FakeMaker::failToLoad (juce::String const& name, juce::String const& error)
{
    for (auto& e : entries)
        if (e.info.name == name)
        {
            e.fails = true;
            e.error = error;
        }
}

void FakeMaker::letLoad (juce::String const& name)
{
    for (auto& e : entries)
        if (e.info.name == name)
            e.fails = false;
}

} // namespace varo::moravel::test
