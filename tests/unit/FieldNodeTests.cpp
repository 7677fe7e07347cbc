// The field node driven alone: fade and its endings, pan law, line-up, ramps,
// meters, tap and take, around small products of the test's own.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <memory>
#include <vector>

#include "engine/graph/MoravelFieldNode.h"
#include "engine/perform/MoravelTakeWriter.h"
#include "support/AllocationCounter.h"
#include "support/BlockSetups.h"
#include "support/MidiEvents.h"

namespace
{
using namespace varo::moravel;

constexpr double rate48 = 48000.0;

using test::Ev;
using test::eventsOf;
using test::heapInUse;

//==============================================================================
// A product: an instrument fills its outputs with `dc`; an effect multiplies its
// input by `effectGain` and fills any further outputs with `dc`. It records the
// MIDI it hears and sends what the test queues, without allocating.
struct Product
{
    // The tests fill this struct by position, so the order of the fields matters: { 2, 2, 0.0f,
    // 2.0f } is a stereo effect that doubles its input, and { 0, 2, 0.5f } an instrument that puts
    // out a constant 0.5.
    int ins = 0;
    int outs = 2;
    float dc = 1.0f;
    float effectGain = 1.0f;
    bool sidechain = false;   // a second, disabled input bus
};

class TestProduct final : public Plumbing
{
public:
    // The buses are needed by the base class before setup exists, which is why busesFor is static
    // and takes the description as its argument.
    explicit TestProduct (Product s) : Plumbing (busesFor (s)), setup (s) {}

    static BusesProperties busesFor (Product s)
    {
        BusesProperties buses;
        if (s.ins > 0)
            buses = buses.withInput ("Main", juce::AudioChannelSet::canonicalChannelSet (s.ins), true);
        // The side bus is declared but starts disabled, so the product alone reports only its main
        // channels. The channel test checks what the node makes of such a bus.
        if (s.sidechain)
            buses = buses.withInput ("Side", juce::AudioChannelSet::stereo(), false);
        if (s.outs > 0)
            buses = buses.withOutput ("Main", juce::AudioChannelSet::canonicalChannelSet (s.outs), true);
        return buses;
    }

    // One MIDI event in a fixed-size form, used both for what the product hears and for what it is
    // about to send. The plain byte array lets the audio path store events without touching the
    // heap.
    struct Heard
    {
        int block = 0;
        int time = 0;
        int size = 0;
        juce::uint8 bytes[3] {};
    };

    // Queues a three-byte message for the next processBlock, which writes the queue out once and
    // empties it. The queue has 64 places, so no more than that may be queued between two blocks.
    void send (int time, int a, int b, int c)
    {
        auto& e = pending[pendingCount++];
        e.time = time;
        e.size = 3;
        e.bytes[0] = (juce::uint8) a;
        e.bytes[1] = (juce::uint8) b;
        e.bytes[2] = (juce::uint8) c;
    }

    // Blocks are numbered from 1, because processBlock raises runs before it records. Passing the
    // current value of runs therefore asks for the most recent block the product was run for.
    std::vector<Ev> heardIn (int block) const
    {
        std::vector<Ev> result;
        for (size_t i = 0; i < heardCount; ++i)
            if (heard[i].block == block)
                result.push_back ({ heard[i].time, std::vector<int> (heard[i].bytes, heard[i].bytes + heard[i].size) });
        return result;
    }

    juce::String const getName() const override { return "VARO TEST"; }
    void prepareToPlay (double r, int) override
    {
        ++prepares;
        preparedRate = r;
    }
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++runs;
        seenPlayHead = getPlayHead();
        for (auto const event : midi)
        {
            // Once the 1024 places are taken, further events go unrecorded, which keeps the
            // recorder from having to grow during a block.
            if (heardCount == heard.size())
                break;
            auto& h = heard[heardCount++];
            h.block = runs;
            h.time = event.samplePosition;
            h.size = juce::jmin (event.numBytes, 3);
            std::copy (event.data, event.data + h.size, h.bytes);
        }
        // What came in must not go out again: after this the buffer holds only the queued events,
        // so a test can tell the product's own output from its input.
        midi.clear();
        for (size_t i = 0; i < pendingCount; ++i)
            midi.addEvent (pending[i].bytes, pending[i].size, pending[i].time);
        pendingCount = 0;

        auto const n = buffer.getNumSamples();
        auto const passed = juce::jmin (setup.ins, setup.outs);
        // A gain of exactly 1 skips the channel altogether, so the samples stay identical to the
        // last bit and a buffer marked as clear keeps that mark. Asking for a write pointer would
        // remove it.
        for (int c = 0; c < passed; ++c)
            if (setup.effectGain != 1.0f)
                juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), setup.effectGain, n);
        // An instrument with a dc of 0 calls clear, which also marks the buffer as clear; filling
        // it with zeros would give the same sound without the mark. The tap test for a silent
        // block depends on this.
        if (setup.dc == 0.0f && passed == 0)
            buffer.clear();
        else
            for (int c = passed; c < setup.outs; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), setup.dc, n);
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    Product const setup;
    int prepares = 0;
    double preparedRate = 0.0;
    int runs = 0;
    juce::AudioPlayHead* seenPlayHead = nullptr;
    std::array<Heard, 1024> heard {};
    size_t heardCount = 0;
    std::array<Heard, 64> pending {};
    size_t pendingCount = 0;
};

//==============================================================================
// One field node around a test product, prepared, with its own clock and buffers.
struct Field
{
    // The raw product pointer stays good because the node owns the product for as long as the
    // field exists. The switch is set before prepareToPlay because the node takes its starting
    // state from it there: prepared while off, it starts silent rather than with a fade.
    explicit Field (Product s, double rate = rate48, int block = 64, bool on = true)
    {
        auto made = std::make_unique<TestProduct> (s);
        product = made.get();
        node = std::make_unique<FieldNode> (std::move (made));
        node->on = on;
        node->setPlayHead (&clock);
        node->prepareToPlay (rate, block);
        // An in-place buffer has to hold the larger of the input and output sides. At least one
        // channel is kept, so that a product without audio still has a buffer with a length.
        buffer.setSize (juce::jmax (1, node->getTotalNumInputChannels(), node->getTotalNumOutputChannels()), block);
        midi.ensureSize (1 << 16);
    }

    /** One block: every channel filled with `input` (the product's inputs read it), no MIDI in. */
    void run (float input = 0.0f)
    {
        // Channels that only carry output are filled too, so an instrument that failed to write
        // its own signal would show up as the input value.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input, buffer.getNumSamples());
        midi.clear();
        node->processBlock (buffer, midi);
    }

    /** Runs blocks until `count` samples of channel 0 have been collected. */
    std::vector<float> collect (int count, float input = 0.0f, int channel = 0)
    {
        // Works in whole blocks and cuts the surplus off, so the node may be further along than
        // the returned samples suggest: 1200 samples in blocks of 64 take 19 blocks, or 1216
        // samples.
        std::vector<float> samples;
        while ((int) samples.size() < count)
        {
            run (input);
            auto const* x = buffer.getReadPointer (channel);
            samples.insert (samples.end(), x, x + buffer.getNumSamples());
        }
        samples.resize ((size_t) count);
        return samples;
    }

    // Declared before the node, so it is destroyed after it; the node keeps a pointer to this
    // clock as its play head.
    Clock clock;
    TestProduct* product = nullptr;
    std::unique_ptr<FieldNode> node;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// Channels count from 1 here and from 0 in the status byte, so channel 3 gives 0x92. The note-off
// below always has velocity 0, which tells the node's own endings from one a product sent with a
// velocity of 64.
Ev noteOn (int channel, int key, int velocity, int time) { return { time, { 0x90 + channel - 1, key, velocity } }; }
Ev noteOff (int channel, int key, int time) { return { time, { 0x80 + channel - 1, key, 0 } }; }

//==============================================================================
TEST (FieldNode, TakesTheProductsChannelsInItsOwnOrder)
{
    struct Case
    {
        char const* name;
        Product setup;
        int ins, outs;
    };
    // In the side chain row the product's second bus is off, yet the node must show 2 + 2 = 4
    // inputs. They appear as a single bus named In, so the bus counts below are either 0 or 1.
    Case const cases[] = {
        { "instrument", { 0, 2 }, 0, 2 },
        { "stereo effect", { 2, 2 }, 2, 2 },
        { "mono effect", { 1, 1 }, 1, 1 },
        { "effect with a side chain the product left off", { 2, 2, 1.0f, 1.0f, true }, 4, 2 },
        { "MIDI tool without audio", { 0, 0 }, 0, 0 },
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE (c.name);
        FieldNode node (std::make_unique<TestProduct> (c.setup));
        EXPECT_EQ (node.getTotalNumInputChannels(), c.ins);
        EXPECT_EQ (node.getTotalNumOutputChannels(), c.outs);
        EXPECT_EQ (node.getBusCount (true), c.ins > 0 ? 1 : 0);
        EXPECT_EQ (node.getBusCount (false), c.outs > 0 ? 1 : 0);
        if (c.ins > 0)
        {
            EXPECT_EQ (node.getBus (true, 0)->getName(), "In");
        }
        if (c.outs > 0)
        {
            EXPECT_EQ (node.getBus (false, 0)->getName(), "Out");
        }
        EXPECT_EQ (node.getName(), "VARO TEST");
    }
}

TEST (FieldNode, TheProductRunsWithTheNodesPlayHead)
{
    Field f ({ 0, 2 });
    f.run();
    // The product must be handed the same clock the node was given, since a product asks its own
    // play head for the position and tempo.
    EXPECT_EQ (f.product->seenPlayHead, &f.clock);
    EXPECT_EQ (f.product->preparedRate, rate48);
}

//==============================================================================
// Switching off fades over 20 ms to the off sound, sends all-notes-off once in the
// block where the fade reaches 0, then stops running the product; switching on
// fades back in from the off sound.
struct FadeCase
{
    char const* name;
    Product setup;
    float input;
    float onValue;   // channel 0 while on
    float offValue;  // channel 0 once off and faded
};

class FieldFade : public ::testing::TestWithParam<FadeCase> {};

TEST_P (FieldFade, FadesOutOverTwentyMillisecondsAndBackIn)
{
    auto const& c = GetParam();
    Field f (c.setup);
    // The fade lasts 0.02 s, which is 960 samples at 48 kHz, so it moves by 1/960 for each sample.
    auto const step = 1.0f / 960.0f;

    // No fade-in after prepareToPlay.
    for (auto x : f.collect (64, c.input))
        ASSERT_EQ (x, c.onValue);

    f.node->on = false;
    auto const runsBefore = f.product->runs;
    auto const blocks = 20;   // 1280 samples
    std::vector<float> out;
    std::vector<int> blocksWithAllOff;
    for (int b = 0; b < blocks; ++b)
    {
        f.run (c.input);
        auto const* x = f.buffer.getReadPointer (0);
        out.insert (out.end(), x, x + 64);
        EXPECT_TRUE (f.midi.isEmpty()) << "block " << b;

        auto const heard = f.product->heardIn (f.product->runs);
        // Once the product rests, runs stands still and heardIn would return the ending block
        // again. The comparison with b makes sure that the product really ran in this block before
        // what it heard is counted.
        if (f.product->runs == runsBefore + b + 1 && ! heard.empty())
        {
            blocksWithAllOff.push_back (b);
            ASSERT_EQ (heard.size(), 16u);
            // Controller 123 is all-notes-off. It is expected once on each of the 16 channels, in
            // channel order, at sample 63, the last of a 64-sample block.
            for (int ch = 1; ch <= 16; ++ch)
                EXPECT_EQ (heard[(size_t) ch - 1], (Ev { 63, { 0xB0 + ch - 1, 123, 0 } }));
        }
    }

    // The fade: out = on * f + off * (1 - f), f falling by 1/960 per sample.
    for (size_t i = 0; i < out.size(); ++i)
    {
        // The first sample after the switch has already moved by one step, hence i + 1. At sample
        // 479 the fade is 0.5, so the effect that doubles 0.25 stands halfway between 0.5 and
        // 0.25, at 0.375.
        auto const fade = juce::jmax (0.0f, 1.0f - (float) (i + 1) * step);
        ASSERT_NEAR (out[i], c.onValue * fade + c.offValue * (1.0f - fade), 1.0e-4f) << "sample " << i;
    }
    // Looks for the first sample that equals the off sound exactly. By the formula this is sample
    // 959, but adding up float steps can shift it by one, so the check allows a difference of 1.
    size_t reached = 0;
    while (reached < out.size() && out[reached] != c.offValue)
        ++reached;
    EXPECT_NEAR ((double) reached + 1, 960.0, 1.0);

    // All-notes-off once, in the block where the fade reached 0; then the product rests.
    ASSERT_EQ (blocksWithAllOff.size(), 1u);
    // Derived from the sample found rather than written as a number, because 960 is a multiple of
    // 64: sample 959 lies in block 14, and one sample later would already be block 15.
    EXPECT_EQ ((size_t) blocksWithAllOff[0], reached / 64);
    EXPECT_EQ (f.product->runs, runsBefore + (int) reached / 64 + 1);
    EXPECT_TRUE (f.node->silent);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (f.buffer.getSample (0, i), c.offValue);

    // Back on: out of the silent state at the next block, fading in from the off sound.
    f.node->on = true;
    // The first block after the switch must already contain the start of the fade. The 1280
    // samples also cover the time after it, where the value has to hold at the on sound.
    auto const back = f.collect (1280, c.input);
    EXPECT_FALSE (f.node->silent);
    for (size_t i = 0; i < back.size(); ++i)
    {
        auto const fade = juce::jmin (1.0f, (float) (i + 1) * step);
        ASSERT_NEAR (back[i], c.onValue * fade + c.offValue * (1.0f - fade), 1.0e-4f) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Kinds, FieldFade,
    ::testing::Values (FadeCase { "instrument is silent when off", { 0, 2, 0.5f }, 0.0f, 0.5f, 0.0f },
                       FadeCase { "effect passes its input through when off", { 2, 2, 0.0f, 2.0f }, 0.25f, 0.5f, 0.25f },
                       FadeCase { "mono effect", { 1, 1, 0.0f, 3.0f }, -0.5f, -1.5f, -0.5f }),
    [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

TEST (FieldNode, ABlockLongerThanPreparedStillFadesAgainstItsWholeInput)
{
    Field f ({ 2, 2, 0.0f, 2.0f }, rate48, 64);
    f.node->on = false;
    // The node was prepared for 64 samples and now gets 1024 in one go. The copy of the input it
    // mixes against must cover the whole block, or the later part of the fade would have no off
    // sound to move towards.
    f.buffer.setSize (2, 1024);
    f.run (0.25f);   // the dry copy grows to the block
    for (int i = 0; i < 1024; ++i)
    {
        auto const fade = juce::jmax (0.0f, 1.0f - (float) (i + 1) / 960.0f);
        ASSERT_NEAR (f.buffer.getSample (1, i), 0.5f * fade + 0.25f * (1.0f - fade), 1.0e-4f) << i;
    }
    EXPECT_TRUE (f.node->silent);
    EXPECT_EQ (f.node->dry.getNumSamples(), 1024);
}

TEST (FieldNode, PreparedWhileOffStartsSilentWithoutAllNotesOff)
{
    Field f ({ 2, 2, 0.0f, 2.0f }, rate48, 64, false);
    // Having been prepared while off, the node has no fade to run and no notes to end. The product
    // is not called even once, and the input of 0.3 comes out unchanged.
    f.run (0.3f);
    EXPECT_EQ (f.product->runs, 0);
    EXPECT_EQ (f.product->heardCount, 0u);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (f.buffer.getSample (c, i), 0.3f);
}

//==============================================================================
// The notes a product sent on while the field played are ended, explicitly, in the
// block where the fade ends; nothing else leaves that block, nothing leaves later.
struct EndingCase
{
    char const* name;
    // The three lists describe one run: the first is sent while the node is on, the second in the
    // block where it is switched off, and the third is what must leave the node in that second
    // block.
    std::vector<Ev> whilePlaying;   // the product's output in the last block on
    std::vector<Ev> inEndingBlock;  // the product's output in the block where the fade ends
    std::vector<Ev> expected;       // what leaves the node in that block
};

class FieldEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P (FieldEndings, NotesStillSoundingAreEndedWhenTheFadeEnds)
{
    auto const& c = GetParam();
    // At 48 kHz the fade takes 960 samples, so a block of 1024 holds all of it and the endings
    // fall on sample 1023.
    Field f ({ 0, 2 }, rate48, 1024);   // a block longer than the fade: it ends in the first block off

    for (auto const& e : c.whilePlaying)
        f.product->send (e.time, e.bytes[0], e.bytes[1], e.bytes[2]);
    f.run();
    // While the node is on, the product's MIDI passes unaltered. These are also the messages from
    // which the node has to learn which notes are sounding.
    EXPECT_EQ (eventsOf (f.midi), c.whilePlaying);

    f.node->on = false;
    // Queued for the same block in which the fade ends. From these only an ending for a note that
    // is still sounding may pass; a new note let through here would have nothing to end it, as the
    // product is not run afterwards.
    for (auto const& e : c.inEndingBlock)
        f.product->send (e.time, e.bytes[0], e.bytes[1], e.bytes[2]);
    f.run();
    EXPECT_TRUE (f.node->silent);
    EXPECT_EQ (eventsOf (f.midi), c.expected);

    // One more block while off: the endings must not be repeated.
    f.run();
    EXPECT_TRUE (f.midi.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (
    Cases, FieldEndings,
    ::testing::Values (
        EndingCase { "held notes end at the last sample, channel then key order",
                     { noteOn (3, 64, 90, 5), noteOn (1, 60, 100, 7), noteOn (1, 48, 100, 9) },
                     {},
                     { noteOff (1, 48, 1023), noteOff (1, 60, 1023), noteOff (3, 64, 1023) } },
        EndingCase { "a note ended while playing is not ended again",
                     { noteOn (1, 60, 100, 0), noteOn (1, 62, 100, 1), noteOff (1, 62, 2) },
                     {},
                     { noteOff (1, 60, 1023) } },
        EndingCase { "a velocity-0 note-on ends a note",
                     { noteOn (2, 40, 100, 0), noteOn (2, 40, 0, 3) },
                     {},
                     {} },
        EndingCase { "the product's own ending passes once",
                     { noteOn (1, 60, 100, 0) },
                     { { 10, { 0x80, 60, 64 } } },
                     { { 10, { 0x80, 60, 64 } } } },
        EndingCase { "a note started in the last block is dropped, not ended",
                     { noteOn (1, 60, 100, 0) },
                     { noteOn (2, 70, 100, 5), { 6, { 0xB0, 7, 100 } } },
                     { noteOff (1, 60, 1023) } },
        EndingCase { "an ending of a note never sent is dropped",
                     {},
                     { noteOff (5, 33, 4) },
                     {} }),
    [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

TEST (FieldNode, NotesGivenToTheProductAreEndedForItToo)
{
    // Covers the other direction from the endings above: the notes came in from outside and went
    // to the product. It may not obey all-notes-off, so the node has to give it separate note-offs
    // as well.
    Field f ({ 0, 2 }, rate48, 1024);
    f.midi.clear();
    f.midi.addEvent (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 100), 3);
    f.midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 4);
    f.midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 5);
    f.midi.addEvent (juce::MidiMessage::noteOff (1, 62), 6);
    f.node->processBlock (f.buffer, f.midi);

    f.node->on = false;
    f.run();
    // The second block is the one in which the fade ends. Sixteen all-notes-off messages and two
    // note-offs make 18; note 62 was released before the switch and gets none.
    auto const heard = f.product->heardIn (2);
    ASSERT_EQ (heard.size(), 18u);
    for (int ch = 1; ch <= 16; ++ch)
        EXPECT_EQ (heard[(size_t) ch - 1], (Ev { 1023, { 0xB0 + ch - 1, 123, 0 } }));
    // The note-offs follow the controllers and are ordered by channel and then key, not by the
    // time the notes began: channel 2 started first but is ended last.
    EXPECT_EQ (heard[16], noteOff (1, 61, 1023));
    EXPECT_EQ (heard[17], noteOff (2, 50, 1023));
}

//==============================================================================
// The line-up and the fade that ends notes, over every set-up of rates and block sizes.
class FieldAcrossBlocks : public ::testing::TestWithParam<test::BlockSetup>
{
protected:
    /** One block of n samples through the field: `input` on every channel (a
        click at stream sample `clickAt`, when given), channel 0 of the output
        appended to `out`. */
    void run (Field& f, int n, std::vector<float>& out, juce::int64 clickAt = -1, float input = 0.0f)
    {
        // The last argument lets JUCE reuse the memory it has when the new length fits, so
        // changing block sizes does not mean a new allocation each time.
        f.buffer.setSize (f.buffer.getNumChannels(), n, false, false, true);
        for (int c = 0; c < f.buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (f.buffer.getWritePointer (c), input, n);
        // Since out holds what has been played so far, its size is the stream position of this
        // block's first sample. With 700 samples played, a click at 700 lands on sample 0; the
        // default of -1 stays negative and gives no click.
        auto const at = clickAt - (juce::int64) out.size();
        if (at >= 0 && at < n)
            f.buffer.setSample (0, (int) at, 1.0f);
        f.node->processBlock (f.buffer, f.midi);
        out.insert (out.end(), f.buffer.getReadPointer (0), f.buffer.getReadPointer (0) + n);
    }
};

TEST_P (FieldAcrossBlocks, TheLineUpHoldsAClickBackByExactlyItsLength)
{
    auto const setup = GetParam();
    // With a dc of 0 and a gain of 1 the product leaves its input alone, so the only change to the
    // click is the node's delay.
    Field f ({ 2, 2, 0.0f }, setup.rate, setup.prepared());
    int const lineUp = 1000;
    f.node->setLineUp (lineUp);
    juce::int64 const clickAt = 700;

    test::BlockSizes sizes (setup);
    std::vector<float> out;
    // Runs at least 600 samples past the point where the click should appear, so that a second or
    // late copy would be caught. The click at 700 must come out at exactly 1700, whatever sizes
    // the blocks have.
    while ((juce::int64) out.size() < clickAt + lineUp + 600)
    {
        f.midi.clear();
        run (f, sizes.next(), out, clickAt);
    }

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], (juce::int64) i == clickAt + lineUp ? 1.0f : 0.0f) << "sample " << i;
}

TEST_P (FieldAcrossBlocks, TheFadeEndsEveryNoteAtTheLastSampleOfTheBlockWhereItReachesZero)
{
    auto const setup = GetParam();
    Field f ({ 0, 2, 0.5f }, setup.rate, setup.prepared());

    // A note the product was given and one it started.
    f.product->send (0, 0x90, 60, 100);
    f.midi.clear();
    f.midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100), 0);
    std::vector<float> before;
    // One block while on, so that both notes are sounding before the switch: key 60 on channel 1
    // went out of the node, and key 64 on channel 2 went into the product.
    run (f, setup.prepared(), before);

    f.node->on = false;
    test::BlockSizes sizes (setup);
    std::vector<float> out;
    juce::int64 endedAt = -1, endingStart = -1;
    auto runsAtTheEnd = 0;
    // Goes on for four prepared block lengths beyond the 20 ms, which leaves time for the ending
    // and for the resting blocks checked after it.
    while ((juce::int64) out.size() < (juce::int64) (0.02 * setup.rate) + 4 * setup.prepared())
    {
        auto const n = sizes.next();
        auto const start = (juce::int64) out.size();
        f.midi.clear();
        run (f, n, out);

        auto const sent = eventsOf (f.midi);
        if (sent.empty())
            continue;
        ASSERT_EQ (endedAt, -1) << "the notes are ended once";
        // Only key 60 is ended at the output, because the product sent it. Key 64 was given to the
        // product, so its note-off shows up in what the product heard, as the seventeenth event
        // after the 16 controllers.
        EXPECT_EQ (sent, (std::vector<Ev> { noteOff (1, 60, n - 1) }));
        auto const heard = f.product->heardIn (f.product->runs);
        ASSERT_EQ (heard.size(), 17u);
        EXPECT_EQ (heard[0], (Ev { n - 1, { 0xB0, 123, 0 } }));
        EXPECT_EQ (heard[16], noteOff (2, 64, n - 1));
        endedAt = start + n - 1;
        endingStart = start;
        runsAtTheEnd = f.product->runs;
    }

    // The fade reaches 0 in the ending block (on its first sample at the latest).
    ASSERT_GT (endingStart, 0);
    // A value above 0 just before the ending block proves that the notes were not ended late. The
    // check above also guards this index, which would be -1 if the ending fell in the first block.
    EXPECT_GT (out[(size_t) endingStart - 1], 0.0f) << "the fade still sounded before the ending block";
    for (auto i = (size_t) endedAt; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << "sample " << i;
    EXPECT_EQ (f.product->runs, runsAtTheEnd) << "the product rests once the fade has ended";
    // The endings wait for the last sample of their block, so they may come up to a block after
    // the 20 ms; the extra sample allows for rounding in the fade.
    EXPECT_NEAR ((double) endedAt, 0.02 * setup.rate, setup.prepared() + 1.0);
}

INSTANTIATE_TEST_SUITE_P (Setups, FieldAcrossBlocks, ::testing::ValuesIn (test::blockSetups()),
                          [] (auto const& info) { return info.param.name(); });

//==============================================================================
struct PanCase
{
    char const* name;
    // The pan runs from -1 to 1 and is held within that range. The expected gains are the square
    // root of 2 times the cosine and sine of (pan + 1) x 45 degrees: 0 gives 1 on both sides, and
    // 0.5 gives 67.5 degrees, or about 0.541 left and 1.307 right.
    float pan;
    int outs;
    float left, right;
};

class FieldPan : public ::testing::TestWithParam<PanCase> {};

TEST_P (FieldPan, FollowsTheSineCosineLawWithTheCentreAtUnity)
{
    auto const& c = GetParam();
    Field f ({ 0, c.outs, 1.0f });
    f.node->pan = c.pan;
    // The gains ramp to their new places instead of jumping. The longest way here is from 1 to 0,
    // which takes 960 samples at 48 kHz, so the block checked afterwards has a steady gain.
    f.collect (2048);   // let the pan ramps arrive
    f.run();
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_NEAR (f.buffer.getSample (0, i), c.left, 1.0e-6f);
        if (c.outs > 1)
        {
            EXPECT_NEAR (f.buffer.getSample (1, i), c.right, 1.0e-6f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, FieldPan,
    ::testing::Values (PanCase { "centre", 0.0f, 2, 1.0f, 1.0f },
                       PanCase { "hard left", -1.0f, 2, std::sqrt (2.0f), 0.0f },
                       PanCase { "hard right", 1.0f, 2, 0.0f, std::sqrt (2.0f) },
                       PanCase { "beyond left", -3.0f, 2, std::sqrt (2.0f), 0.0f },
                       PanCase { "beyond right", 7.0f, 2, 0.0f, std::sqrt (2.0f) },
                       PanCase { "half right", 0.5f, 2,
                                 (float) (std::cos (3.0 * juce::MathConstants<double>::pi / 8.0) * std::sqrt (2.0)),
                                 (float) (std::sin (3.0 * juce::MathConstants<double>::pi / 8.0) * std::sqrt (2.0)) },
                       PanCase { "not a number acts as the centre", std::nanf (""), 2, 1.0f, 1.0f },
                       PanCase { "a mono product gets no pan", -1.0f, 1, 1.0f, 1.0f }),
    [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

//==============================================================================
struct LineUpCase
{
    // The delay asked for and the delay expected differ where the node limits the value: a
    // negative line-up acts as 0, and 100000 is cut to 24000, half a second at 48 kHz.
    int lineUp;
    int expectedDelay;
};

class FieldLineUp : public ::testing::TestWithParam<LineUpCase> {};

TEST_P (FieldLineUp, HoldsTheOutputBackByExactlyTheLineUp)
{
    auto const& c = GetParam();
    Field f ({ 2, 2, 0.0f }, rate48, 512);
    f.node->setLineUp (c.lineUp);

    std::vector<float> out[2];
    int const clickAt = 10;
    // Sixty blocks of 512 make 30720 samples, enough for the longest case, where the click comes
    // out at 10 + 24000 = 24010.
    for (int b = 0; b < 60; ++b)
    {
        f.buffer.clear();
        if (b == 0)
        {
            f.buffer.setSample (0, clickAt, 1.0f);
            // The opposite sign on the second channel reveals channels that are swapped or mixed
            // in the delay line.
            f.buffer.setSample (1, clickAt, -1.0f);
        }
        f.midi.clear();
        f.node->processBlock (f.buffer, f.midi);
        for (int ch = 0; ch < 2; ++ch)
            out[ch].insert (out[ch].end(), f.buffer.getReadPointer (ch), f.buffer.getReadPointer (ch) + 512);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < out[ch].size(); ++i)
            ASSERT_EQ (out[ch][i], i == (size_t) (clickAt + c.expectedDelay) ? (ch == 0 ? 1.0f : -1.0f) : 0.0f)
                << "channel " << ch << " sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Cases, FieldLineUp,
                          ::testing::Values (LineUpCase { 576, 576 },
                                             LineUpCase { 1, 1 },
                                             LineUpCase { 0, 0 },
                                             LineUpCase { -40, 0 },
                                             // cut to what the line holds: 512 + 24000 + 1 - 512 - 1
                                             LineUpCase { 100000, 24000 }));

//==============================================================================
// Gains move at 1 / (0.02 x rate) per sample: a change of 1.0 takes 20 ms.
struct RampCase
{
    char const* name;
    double rate;
    // The starting and target levels as they are set, which may lie outside what the node accepts.
    // The range is 0 to 1.25, so a target of 9 settles at 1.25 after 1.25 x 960 = 1200 samples.
    float from, to;
    float settles;   // where the output comes to rest
    int samples;     // until it stands there
};

class FieldRamp : public ::testing::TestWithParam<RampCase> {};

TEST_P (FieldRamp, LevelRampsLinearlyAtTwentyMillisecondsPerUnit)
{
    auto const& c = GetParam();
    // A mono product gets no pan, so its output is the level gain alone and can be compared
    // directly with the expected value.
    Field f ({ 0, 1, 1.0f }, c.rate, 64);   // mono: level only
    f.node->level = c.from;
    // Preparing again makes the gain start at the level just set. Without it the node would still
    // be ramping from its former level, and the ramp measured below would begin at the wrong
    // place.
    f.node->prepareToPlay (c.rate, 64);
    f.run();
    ASSERT_FLOAT_EQ (f.buffer.getSample (0, 0), c.from);

    f.node->level = c.to;
    auto const out = f.collect (c.samples + 200);
    int reached = 0;
    while (reached < (int) out.size() && out[(size_t) reached] != c.settles)
        ++reached;
    // The first changed sample has index 0 and has already moved one step, so the number of steps
    // is the index plus one. The tolerance covers rounding when the steps are added up.
    EXPECT_NEAR (reached + 1, c.samples, 1);
    // From there on the value must equal the target exactly, with no overshoot and no small
    // remainder from the float steps.
    for (int i = reached; i < (int) out.size(); ++i)
        ASSERT_EQ (out[(size_t) i], c.settles);
}

INSTANTIATE_TEST_SUITE_P (Cases, FieldRamp,
                          ::testing::Values (RampCase { "1 to 0 at 48 kHz", 48000.0, 1.0f, 0.0f, 0.0f, 960 },
                                             RampCase { "1 to 0.5 at 48 kHz", 48000.0, 1.0f, 0.5f, 0.5f, 480 },
                                             RampCase { "0 to 1 at 44.1 kHz", 44100.0, 0.0f, 1.0f, 1.0f, 882 },
                                             RampCase { "1.25 to 0 at 48 kHz", 48000.0, 1.25f, 0.0f, 0.0f, 1200 },
                                             RampCase { "a level beyond 1.25 is held at 1.25", 48000.0, 0.0f, 9.0f, 1.25f, 1200 },
                                             RampCase { "a negative level is held at 0", 48000.0, 1.0f, -2.0f, 0.0f, 960 }),
                          [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

TEST (FieldNode, MuteRampsToSilence)
{
    Field f ({ 0, 2, 1.0f });
    f.node->mute = true;
    auto const out = f.collect (1200);
    // After 480 of the 960 steps the gain has come down to one half. Mute thus takes the same ramp
    // as a change of level from 1 to 0.
    EXPECT_NEAR (out[479], 0.5f, 1.0e-4f);
    EXPECT_EQ (out[960], 0.0f);
}

//==============================================================================
TEST (FieldNode, AnUntouchedBlockPassesUnscaledAndStillMeters)
{
    Field f ({ 2, 2, 0.0f });
    juce::Random random (7);
    juce::AudioBuffer<float> in (2, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            in.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);
    // The random samples lie between -0.8 and 0.8, so this one is the peak. As it is negative and
    // on the second channel, the meter must take absolute values and look at both channels.
    in.setSample (1, 17, -0.93f);

    f.buffer.makeCopyOf (in);
    f.midi.clear();
    f.node->processBlock (f.buffer, f.midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (f.buffer.getSample (c, i), in.getSample (c, i));
    // Reading the peak with exchange also sets it back to 0. The next block can then show a lower
    // value, as the 0.25 below does.
    EXPECT_EQ (f.node->peak.exchange (0.0f), 0.93f);

    // The pages take the peak; a quieter block raises it again only to its own.
    f.run (0.25f);
    EXPECT_EQ (f.node->peak.exchange (0.0f), 0.25f);

    // A block marked clear meters 0.
    f.buffer.clear();
    f.node->processBlock (f.buffer, f.midi);
    EXPECT_EQ (f.node->peak.load(), 0.0f);
}

TEST (FieldNode, MetersAfterLevelAndPanButBeforeTheLineUp)
{
    Field f ({ 0, 2, 0.5f });
    // Longer than the block, so the first block out is silent while the meter already shows 0.5.
    // This proves that the peak is taken before the delay.
    f.node->setLineUp (2000);
    f.run();
    EXPECT_EQ (f.buffer.getMagnitude (0, 64), 0.0f);   // still held back
    EXPECT_EQ (f.node->peak.exchange (0.0f), 0.5f);

    f.node->level = 0.5f;
    f.node->pan = -1.0f;
    f.collect (2048);
    // Discards the peaks gathered while the gains were still moving, so that the next block shows
    // only the settled value: 0.5 x 0.5 x 1.414, about 0.354 on the left.
    f.node->peak = 0.0f;
    f.run();
    EXPECT_NEAR (f.node->peak.load(), 0.5f * 0.5f * std::sqrt (2.0f), 1.0e-6f);
}

//==============================================================================
struct TapCase
{
    // The tap may be wider, narrower or shorter than what the node puts out. Writing moves
    // tapPosition forward and stops at the end of the tap: a length of 100 ends at 100 after 128
    // samples have been played.
    char const* name;
    int outs;
    int tapChannels;
    int tapLength;
    int startAt;
    int expectedEnd;   // tapPosition after two blocks of 64
};

class FieldTap : public ::testing::TestWithParam<TapCase> {};

TEST_P (FieldTap, ReceivesTheDelayedOutput)
{
    auto const& c = GetParam();
    Field f ({ 0, c.outs, 0.75f });
    // A delay of 3 samples shows where the tap is taken: after the line-up, so its first three
    // samples are silence and the rest are 0.75.
    f.node->setLineUp (3);
    juce::AudioBuffer<float> tap (c.tapChannels, c.tapLength);
    tap.clear();
    f.node->tap = &tap;
    f.node->tapPosition = c.startAt;

    f.run();
    f.run();
    EXPECT_EQ (f.node->tapPosition.load(), c.expectedEnd);
    for (int ch = 0; ch < c.tapChannels; ++ch)
        for (int i = c.startAt; i < c.expectedEnd; ++i)
            ASSERT_EQ (tap.getSample (ch, i), i - c.startAt < 3 ? 0.0f : 0.75f) << "channel " << ch << " sample " << i;
    // The tap is a local declared after the field and so goes first; the node must not be left
    // holding a pointer to it.
    f.node->tap = nullptr;
}

INSTANTIATE_TEST_SUITE_P (Cases, FieldTap,
                          ::testing::Values (TapCase { "stereo", 2, 2, 1000, 0, 128 },
                                             TapCase { "mono product fills both tap channels", 1, 2, 1000, 0, 128 },
                                             TapCase { "mono tap", 2, 1, 1000, 0, 128 },
                                             TapCase { "stops at the tap's end", 2, 2, 100, 0, 100 },
                                             TapCase { "from a later position", 2, 2, 1000, 500, 628 }),
                          [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

TEST (FieldNode, ASilentBlockClearsTheTap)
{
    Field f ({ 0, 2, 0.0f });   // the product clears its buffer: the block stays marked clear
    juce::AudioBuffer<float> tap (2, 64);
    // Filled with a value the product never puts out, so a node that skipped a silent block
    // instead of writing zeros would leave the 9s behind.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (tap.getWritePointer (c), 9.0f, 64);
    f.node->tap = &tap;
    f.run();
    EXPECT_EQ (f.node->tapPosition.load(), 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (tap.getSample (c, i), 0.0f);
}

//==============================================================================
// A writer that keeps what it is given, as floats.
class KeepingWriter final : public juce::AudioFormatWriter
{
public:
    // Works without an output stream and puts the samples into the caller's two vectors, which are
    // held by reference and must outlive the writer. The format is stereo at 32 bits.
    explicit KeepingWriter (std::vector<float> (&into)[2]) : juce::AudioFormatWriter (nullptr, "KEEP", rate48, 2u, 32u), kept (into)
    {
        // Tells JUCE that the samples are floats. The int pointers given to write then really
        // point at float data, which the cast there relies on.
        usesFloatingPointData = true;
    }

    bool write (int const** samples, int n) override
    {
        for (int c = 0; c < 2; ++c)
        {
            auto const* x = reinterpret_cast<float const*> (samples[c]);
            kept[c].insert (kept[c].end(), x, x + n);
        }
        return true;
    }

    std::vector<float> (&kept)[2];
};

struct TakeCase
{
    char const* name;
    int outs;
    bool windowSet;
    // The window is a start and an end within the block, the end not included: { 100, 256 } gives
    // 156 samples. An end past the block is cut, so { 250, 999 } gives the 6 samples from 250 to
    // 255.
    TakeWindow window;
    int first, count;   // expected: samples written from the block's sample `first`
};

class FieldTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P (FieldTake, WritesTheWindowAsTwoChannels)
{
    auto const& c = GetParam();
    Field f ({ c.outs, c.outs, 0.0f }, rate48, 256);   // passes its input untouched
    TakeWindow window = c.window;
    std::vector<float> kept[2];

    juce::TimeSliceThread thread ("take test");
    thread.startThread();
    {
        std::unique_ptr<FieldNode::Writer> writer = std::make_unique<FieldNode::Writer> (new KeepingWriter (kept), thread, 4096);
        if (c.windowSet)
            f.node->takeWindow = &window;
        // The node is given the address of the unique_ptr, not of the writer itself, so this local
        // has to stay in place until the pointer is taken back.
        f.node->takeWriter.exchange (&writer);

        // A ramp on channel 0, its negative on channel 1.
        for (int i = 0; i < 256; ++i)
        {
            // Each sample's value is its own index, so the kept values show which part of the
            // block was written as well as how much.
            f.buffer.setSample (0, i, (float) i);
            if (c.outs > 1)
                f.buffer.setSample (1, i, (float) -i);
        }
        f.midi.clear();
        f.node->processBlock (f.buffer, f.midi);

        // Taken back before the scope ends and destroys the writer. The thread is stopped after
        // that, so nothing is adding to the kept vectors any more when they are checked.
        f.node->takeWriter.exchange (nullptr);
        f.node->takeWindow = nullptr;
    }
    thread.stopThread (1000);

    ASSERT_EQ (kept[0].size(), (size_t) c.count);
    ASSERT_EQ (kept[1].size(), (size_t) c.count);
    for (int i = 0; i < c.count; ++i)
    {
        auto const x = (float) (c.first + i);
        EXPECT_EQ (kept[0][(size_t) i], x);
        // For a mono product both sides of the take carry the same channel, so the second side
        // repeats the first instead of negating it.
        EXPECT_EQ (kept[1][(size_t) i], c.outs > 1 ? -x : x);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, FieldTake,
                          ::testing::Values (TakeCase { "whole block", 2, true, { 0, 256 }, 0, 256 },
                                             TakeCase { "from a bar line inside the block", 2, true, { 100, 256 }, 100, 156 },
                                             TakeCase { "up to a bar line", 2, true, { 0, 40 }, 0, 40 },
                                             TakeCase { "an end past the block is the block's end", 2, true, { 250, 999 }, 250, 6 },
                                             TakeCase { "mono product writes the same on both sides", 1, true, { 0, 256 }, 0, 256 },
                                             TakeCase { "no window in this block", 2, true, { -1, -1 }, 0, 0 },
                                             TakeCase { "an empty window", 2, true, { 80, 80 }, 0, 0 },
                                             TakeCase { "a writer without a window", 2, false, { 0, 256 }, 0, 0 }),
                          [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

//==============================================================================
TEST (FieldNode, NoProductIsPreparedOrRunAtARateThatIsNoRate)
{
    // A rate of 0 and a negative one must behave alike: the node stays usable and silent, and the
    // product is neither prepared nor run until a real rate comes.
    for (auto rate : { 0.0, -44100.0 })
    {
        Field f ({ 0, 2, 1.0f }, rate, 64);
        EXPECT_EQ (f.product->prepares, 0);
        // The usual step is 1 / (0.02 x rate). A value of 50 is what a rate of 1 gives, so the
        // division never meets 0 or a negative rate.
        EXPECT_EQ (f.node->fade.step, 50.0f);
        f.run();
        EXPECT_EQ (f.product->runs, 0);
        EXPECT_EQ (f.buffer.getMagnitude (0, 64), 0.0f);

        f.node->prepareToPlay (rate48, 64);
        f.run();
        // A later prepareToPlay with a real rate is enough to bring the product to life; the
        // earlier refusal leaves nothing behind that would block it.
        EXPECT_EQ (f.product->runs, 1);

        // Prepared once at a real rate, a later rate of 0 leaves the product as it was.
        f.node->prepareToPlay (0.0, 64);
        EXPECT_EQ (f.product->prepares, 1);
        f.run();
        EXPECT_EQ (f.product->runs, 2);
    }
}

//==============================================================================
TEST (FieldNode, ProcessBlockAllocatesNothingAfterPrepareToPlay)
{
    Field f ({ 0, 2, 0.5f }, rate48, 256);
    juce::AudioBuffer<float> tap (2, 48000);
    f.node->tap = &tap;
    f.node->setLineUp (1000);
    TakeWindow window { 0, 256 };
    std::vector<float> kept[2];
    // The writer adds to these vectors from its own thread, and a growing vector there would
    // disturb the heap figure compared below. The twenty blocks of 256 samples need 5120 places on
    // each side.
    kept[0].reserve (1 << 16);
    kept[1].reserve (1 << 16);
    juce::TimeSliceThread thread ("take test");
    {
        // A starting thread allocates: let it reach its loop before the heap is measured.
        struct Started final : juce::TimeSliceClient
        {
            // Signals on the first call, which proves that the thread has reached its loop, and
            // asks not to be called again for 1000 ms. The client is removed before it goes out of
            // scope.
            int useTimeSlice() override
            {
                event.signal();
                return 1000;
            }
            juce::WaitableEvent event;
        } started;
        thread.addTimeSliceClient (&started);
        thread.startThread();
        ASSERT_TRUE (started.event.wait (5000));
        thread.removeTimeSliceClient (&started);
    }
    auto writer = std::make_unique<FieldNode::Writer> (new KeepingWriter (kept), thread, 1 << 15);
    f.node->takeWindow = &window;
    f.node->takeWriter = &writer;

    std::size_t allocations = 0;
    // Taken after the tap, delay, writer and thread are set up, so that only what the blocks
    // themselves use can change the figure.
    auto const heapBefore = heapInUse();
    {
        varo::moravel::test::CountAllocations count;
        f.node->pan = 0.4f;
        f.node->level = 0.8f;
        for (int b = 0; b < 4; ++b)
        {
            // Keys 60 to 63 are started and never released, so the fade below has four notes to
            // end and that path is measured as well.
            f.product->send (3, 0x90, 60 + b, 100);
            f.run();
        }
        f.node->on = false;   // fade out, end the notes, rest
        // Eight blocks are 2048 samples, more than twice the 960 of the fade, so the measurement
        // covers the fade, the block that ends the notes and the blocks in which the product
        // rests.
        for (int b = 0; b < 8; ++b)
            f.run();
        f.node->on = true;    // fade back in
        f.node->mute = true;
        for (int b = 0; b < 8; ++b)
            f.run();
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (heapInUse(), heapBefore);

    // The node lets go of the writer before it is destroyed, and the thread is stopped last
    // because the writer was built to run on it.
    f.node->takeWriter = nullptr;
    f.node->takeWindow = nullptr;
    writer.reset();
    thread.stopThread (1000);
}

//==============================================================================
TEST (FieldNode, AGrownLineUpTakesItsRingWithoutAllocatingAndStartsWithSilence)
{
    Field f ({ 2, 2, 0.0f }, rate48, 512);
    f.node->setLineUp (100);

    std::vector<float> out;
    // The lambda adds to this vector while allocations are being counted, so its room is reserved
    // beforehand. The twelve blocks played need 6144 of the 16384 places.
    out.reserve (1 << 14);
    auto const play = [&f, &out] (int clickAt)
    {
        f.buffer.clear();
        if (clickAt >= 0)
            f.buffer.setSample (0, clickAt, 1.0f);
        f.midi.clear();
        f.node->processBlock (f.buffer, f.midi);
        out.insert (out.end(), f.buffer.getReadPointer (0), f.buffer.getReadPointer (0) + 512);
    };
    play (-1);
    play (10);  // a click at 522, out at 622

    // The bigger ring is made here, on this thread; the blocks only take it.
    f.node->setLineUp (3000);
    std::size_t allocations = 0;
    auto const heapBefore = heapInUse();
    {
        varo::moravel::test::CountAllocations count;
        for (int b = 0; b < 10; ++b)
            play (b == 0 ? 20 : -1);  // a click at 1044, out at 4044
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (heapInUse(), heapBefore);

    // The ring holds only the delay in use: the click at 522, long out of it,
    // does not come again; the 2900 samples the delay grew by are silence.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i == 622 || i == 4044 ? 1.0f : 0.0f) << "sample " << i;

    // Back to a shorter line-up: the same ring serves, at once.
    f.node->setLineUp (7);
    // Emptying the vector starts the sample count again at 0, so the click at 30 is expected at 30
    // + 7 = 37 in the very next block.
    out.clear();
    play (30);
    EXPECT_EQ (out[37], 1.0f);
}

TEST (FieldNode, ALineUpThatMovesBetweenBlocksOfAnySizeDelaysAsAQueueOfItsLength)
{
    // The rule: the node holds the last `d` samples it was given; a shorter
    // line-up forgets the oldest, a longer one puts silence before them.
    Field f ({ 2, 2, 0.0f }, rate48, 512);
    // A plain queue for each channel serves as the model: it always holds as many samples as the
    // delay is long, which makes the expected output easy to work out at any block size. The fixed
    // seed repeats the same sequence on each run.
    std::deque<float> queue[2];
    std::mt19937 random (7);
    // The values lie below, at and above the block size of 512, where a ring buffer is likely to
    // wrap wrongly, and 40000 goes beyond the half second the node can hold.
    int const lineUps[] = { 0, 1, 37, 300, 511, 512, 513, 1000, 3000, 24000, 40000 };
    auto const halfSecond = 24000;

    float next = 1.0f;
    for (int block = 0; block < 400; ++block)
    {
        if (block % 5 == 0)
            f.node->setLineUp (lineUps[std::uniform_int_distribution<size_t> (0, std::size (lineUps) - 1) (random)]);
        // The node's lineUp may be more than its delay line can hold, so the model applies the
        // same limit of 24000 samples itself.
        auto const d = std::min (f.node->lineUp.load(), halfSecond);
        auto const n = std::uniform_int_distribution<int> (1, 512) (random);

        f.buffer.setSize (2, n, false, false, true);
        std::vector<float> want[2];
        for (int c = 0; c < 2; ++c)
        {
            auto& q = queue[c];
            // Adjusts the queue to the new length before the block: going from 300 to 37 drops the
            // 263 oldest samples, and going back puts 263 zeros in front, to be heard first.
            while ((int) q.size() > d)
                q.pop_front();
            while ((int) q.size() < d)
                q.push_front (0.0f);
            for (int i = 0; i < n; ++i)
            {
                // Each sample gets a value not used before, so a mismatch shows which sample came
                // out instead. At most 400 x 512 x 2 = 409600 values are used, well within the
                // whole numbers a float holds exactly.
                auto const x = (next += 1.0f) * (c == 0 ? 1.0f : -1.0f);
                f.buffer.setSample (c, i, x);
                // Adding before reading makes a delay of 0 work without a special case: the queue
                // is empty, so the sample just added is also the one at the front.
                q.push_back (x);
                want[c].push_back (q.front());
                q.pop_front();
            }
        }
        f.midi.clear();
        f.node->processBlock (f.buffer, f.midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (f.buffer.getSample (c, i), want[c][(size_t) i])
                    << "block " << block << " of " << n << " samples, line-up " << d << ", channel " << c << ", sample " << i;
    }
}

} // namespace
