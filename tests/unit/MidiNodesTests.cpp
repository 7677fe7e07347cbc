// The MIDI nodes driven alone: the gate's shapes and held notes, the river's
// learned controllers, the outlet's clock and endings, the box's channel.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/graph/MoravelFieldNode.h"
#include "engine/graph/MoravelMidiNodes.h"
#include "engine/rig/MoravelMidiShape.h"
#include "support/AllocationCounter.h"
#include "support/MidiEvents.h"

namespace
{
using namespace varo::moravel;

using test::Ev;
using test::eventsOf;
using test::heapInUse;

// Drives the MIDI nodes without an engine: a test writes events into a buffer, calls processBlock
// by hand and compares what comes out byte for byte and sample for sample. The gate and the river
// leave their result in the same buffer, while the outlet and the hardware box hand theirs to a
// KeepingSink, which copies it into a SinkLog that outlives the node. Where the transport matters,
// the outlet reads a Clock that Transport moves on block by block, so block() must run before
// processBlock and next() after it. The later tests also destroy nodes on purpose, to see the note
// endings they send as they go.
void fill (juce::MidiBuffer& midi, std::vector<Ev> const& events)
{
    // Tests reuse one buffer from block to block, so without this the last block's output would be
    // fed back in as input.
    midi.clear();
    for (auto const& e : events)
    {
        // Ev holds its bytes as ints, so they are narrowed to a contiguous byte array for
        // addEvent. The bytes go in unchecked, which lets the cases pass in malformed data such as
        // 0x85.
        std::vector<juce::uint8> bytes (e.bytes.begin(), e.bytes.end());
        midi.addEvent (bytes.data(), (int) bytes.size(), e.time);
    }
}

// Channels are written 1 to 16 as a player counts them, and the status byte holds them from 0: on
// (10, 60, 100) gives 0x99, 60, 100. Nothing is clamped here, so a channel of 17 would spill into
// the next kind of message, 0xA0.
Ev on (int channel, int key, int velocity, int time = 0) { return { time, { 0x90 + channel - 1, key, velocity } }; }
// The release velocity is 0. Comparisons are exact, so a node has to end its notes with a 0x80
// status and velocity 0; a note-on with velocity 0 would not match.
Ev off (int channel, int key, int time = 0) { return { time, { 0x80 + channel - 1, key, 0 } }; }
Ev cc (int channel, int number, int value, int time = 0) { return { time, { 0xB0 + channel - 1, number, value } }; }
Ev one (int status, int time = 0) { return { time, { status } }; }

//==============================================================================
// A sink that keeps what it is sent, without allocating while there is room.
struct Sent
{
    // The number of the send call that brought this message, counted from 1 because the sink
    // raises its counter before it copies.
    int send = 0;
    int time = 0;
    int size = 0;
    // Room for a short message only. The sink cuts longer ones to their first three bytes, so size
    // never passes 3.
    int bytes[3] {};
    double rate = 0.0;
    double late = 0.0;

    // Builds a vector and therefore allocates, so it is for the checks after a block and must stay
    // out of send().
    Ev event() const { return { time, std::vector<int> (bytes, bytes + size) }; }
};

struct SinkLog
{
    // The room is taken once, up front. Clearing the entries later keeps the capacity, so a test
    // can empty the log between blocks and send() still has no need to allocate.
    SinkLog() { entries.reserve (8192); }

    std::vector<Ev> events() const
    {
        std::vector<Ev> result;
        for (auto const& e : entries)
            result.push_back (e.event());
        return result;
    }

    std::vector<Sent> entries;
    // Counts calls, not messages, and also goes up for an empty buffer. That lets a test tell a
    // node that stayed silent from one that sent nothing in a call.
    int sends = 0;
};

class KeepingSink final : public MidiSink
{
public:
    // Only a reference is kept, and nodes send their last endings while being destroyed. The log
    // must therefore be declared before the node that owns this sink.
    explicit KeepingSink (SinkLog& where) : log (where) {}

    void send (juce::MidiBuffer const& messages, double sampleRate, double lateMs) override
    {
        ++log.sends;
        for (auto const event : messages)
        {
            // A full log drops the rest of the buffer, since one more push_back would reallocate
            // inside a processBlock whose allocations may be being counted.
            if (log.entries.size() == log.entries.capacity())
                return;
            Sent s;
            s.send = log.sends;
            s.rate = sampleRate;
            s.late = lateMs;
            s.time = event.samplePosition;
            s.size = juce::jmin (event.numBytes, 3);
            std::copy (event.data, event.data + s.size, s.bytes);
            log.entries.push_back (s);
        }
    }

private:
    SinkLog& log;
};

//==============================================================================
void shape (MidiGate& gate, MidiShape const& s, bool open = true)
{
    gate.on = open;
    gate.setShape (s);
}

// The octave copies are counted from the transposed key, not from the key played: transposed (12,
// true) turns key 60 into 72 and 60. Fields not set here keep the defaults of MidiShape.
MidiShape transposed (int semitones, bool below = false, bool above = false)
{
    MidiShape s;
    s.transpose = semitones;
    s.octDown = below;
    s.octUp = above;
    return s;
}

// Zero means no restriction on either side: an input channel of 0 lets all channels in, and an
// output channel of 0 leaves a message on the channel it came with.
MidiShape onChannels (int in, int out)
{
    MidiShape s;
    s.channel = in;
    s.channelOut = out;
    return s;
}

// One step of a case. The shape and the open flag take effect before the block runs, and expected
// is the whole output in order. An empty input can still have output, as when closing the gate
// ends held keys.
struct GateBlock
{
    MidiShape shape;
    bool open;
    std::vector<Ev> in;
    std::vector<Ev> expected;
};

// The blocks run in order through the same gate, so a note started in one block can be ended in a
// later one under a different shape.
struct GateCase
{
    char const* name;
    std::vector<GateBlock> blocks;
};

class GateShapes : public ::testing::TestWithParam<GateCase> {};

TEST_P (GateShapes, ReshapeAndEndEveryNoteTheyStarted)
{
    // Made once per case, outside the loop, because the record of held keys must survive from
    // block to block.
    MidiGate gate;
    // There is sound in no channel; the buffer only gives the block its length, and the event
    // times in the cases stay below 64.
    juce::AudioBuffer<float> buffer (0, 64);
    juce::MidiBuffer midi;
    int b = 0;
    for (auto const& block : GetParam().blocks)
    {
        SCOPED_TRACE ("block " + std::to_string (b++));
        shape (gate, block.shape, block.open);
        fill (midi, block.in);
        gate.processBlock (buffer, midi);
        EXPECT_EQ (eventsOf (midi), block.expected);
    }
}

// Both ends of each window belong to it. With range (48, 72, 20, 100), keys 48 and 72 and
// velocities 20 and 100 pass, while 47, 73, 19 and 101 are dropped.
MidiShape range (int lowest, int highest, int velLow = 1, int velHigh = 127)
{
    MidiShape s;
    s.lowest = lowest;
    s.highest = highest;
    s.velLow = velLow;
    s.velHigh = velHigh;
    return s;
}

MidiShape fixedVelocity (int v)
{
    MidiShape s;
    s.velFixed = v;
    return s;
}

// Endings follow what was recorded at the start of a note, not the shape of the moment. With -5
// and both octaves, key 8 gives 3 and 15, and 3 - 12 = -9 is left out; the next block has the
// default shape, yet its ending for 8 still ends 3 and 15. Output channel 9 turns 0xE0 into 0xE8,
// while 0xF8 has no channel and stays as it is. Test names use the index because gtest does not
// accept spaces or punctuation in them.
INSTANTIATE_TEST_SUITE_P (
    Cases, GateShapes,
    ::testing::Values (
        GateCase { "the default shape passes notes and controllers",
                   { { {}, true, { on (1, 60, 100, 3), cc (2, 7, 90, 4), off (1, 60, 9) },
                       { on (1, 60, 100, 3), cc (2, 7, 90, 4), off (1, 60, 9) } } } },
        GateCase { "transpose +12 with the octave below sends the key and the key plus 12; the ending ends both",
                   { { transposed (12, true), true, { on (1, 60, 100, 5) }, { on (1, 72, 100, 5), on (1, 60, 100, 5) } },
                     { transposed (12, true), true, { off (1, 60, 7) }, { off (1, 72, 7), off (1, 60, 7) } } } },
        GateCase { "a key pushed past 127 is not sent; its octave copy is, in the first slot",
                   { { transposed (12, true), true, { on (1, 120, 64) }, { on (1, 120, 64) } },
                     { transposed (12, true), true, { off (1, 120) }, { off (1, 120) } } } },
        GateCase { "the octave above, and below 0 nothing",
                   { { transposed (-5, true, true), true, { on (1, 8, 64) }, { on (1, 3, 64), on (1, 15, 64) } },
                     { {}, true, { off (1, 8) }, { off (1, 3), off (1, 15) } } } },
        GateCase { "a note ends on the channel it started on, whatever the output channel is now",
                   { { onChannels (0, 2), true, { on (1, 60, 100) }, { on (2, 60, 100) } },
                     { onChannels (0, 5), true, { off (1, 60) }, { off (2, 60) } } } },
        GateCase { "a gate on channel 3 drops channel 4 but passes clock and system messages",
                   { { onChannels (3, 0), true,
                       { on (4, 60, 100, 1), on (3, 61, 100, 2), one (0xF8, 3), one (0xFA, 4), cc (4, 1, 1, 5), { 6, { 0xF0, 0x7E, 0xF7 } } },
                       { on (3, 61, 100, 2), one (0xF8, 3), one (0xFA, 4), { 6, { 0xF0, 0x7E, 0xF7 } } } } } },
        GateCase { "closing with three keys down ends them at sample 0 of the next block; their later endings send nothing",
                   { { {}, true, { on (1, 60, 100), on (1, 64, 100), on (2, 67, 100) }, { on (1, 60, 100), on (1, 64, 100), on (2, 67, 100) } },
                     { {}, false, { on (1, 70, 100, 4), cc (1, 7, 1, 5) }, { off (1, 60), off (1, 64), off (2, 67) } },
                     { {}, false, { off (1, 60, 2), off (1, 64, 3), off (2, 67, 4) }, {} } } },
        GateCase { "an ending ends a key even after the channel filter moved away",
                   { { onChannels (0, 0), true, { on (4, 60, 100) }, { on (4, 60, 100) } },
                     { onChannels (3, 0), true, { off (4, 60, 8) }, { off (4, 60, 8) } } } },
        GateCase { "a repeated key never stacks",
                   { { transposed (0, false, true), true, { on (1, 60, 100, 1), on (1, 60, 90, 2) },
                       { on (1, 60, 100, 1), on (1, 72, 100, 1), off (1, 60, 2), off (1, 72, 2), on (1, 60, 90, 2), on (1, 72, 90, 2) } } } },
        GateCase { "keys and velocities outside the window are dropped",
                   { { range (48, 72, 20, 100), true,
                       { on (1, 47, 50), on (1, 48, 50), on (1, 72, 50), on (1, 73, 50), on (1, 60, 19), on (1, 61, 20), on (1, 62, 100), on (1, 63, 101) },
                       { on (1, 48, 50), on (1, 72, 50), on (1, 61, 20), on (1, 62, 100) } } } },
        GateCase { "a fixed velocity replaces every velocity",
                   { { fixedVelocity (33), true, { on (1, 60, 120) }, { on (1, 60, 33) } } } },
        GateCase { "an ending for a key the gate never started sends nothing",
                   { { {}, true, { off (1, 60), { 1, { 0x90, 61, 0 } } }, {} } } },
        GateCase { "the output channel replaces the channel of other channel messages",
                   { { onChannels (0, 9), true, { cc (1, 74, 10), { 2, { 0xE0, 0, 64 } }, { 3, { 0xC0, 5 } }, one (0xF8, 4) },
                       { cc (9, 74, 10), { 2, { 0xE8, 0, 64 } }, { 3, { 0xC8, 5 } }, one (0xF8, 4) } } } },
        GateCase { "a closed gate drops notes and controllers but still ends its keys",
                   { { {}, true, { on (1, 60, 100) }, { on (1, 60, 100) } },
                     { {}, false, {}, { off (1, 60) } },
                     { {}, false, { on (1, 62, 100), cc (1, 1, 1), one (0xF8) }, {} } } },
        // Values from outside, beyond their ranges, never make a wrong status byte.
        GateCase { "an output channel of 200 acts as 16",
                   { { onChannels (0, 200), true, { on (1, 60, 100), cc (1, 1, 1) }, { on (16, 60, 100), cc (16, 1, 1) } },
                     { {}, true, { off (1, 60) }, { off (16, 60) } } } },
        GateCase { "an input channel of 200 acts as 16",
                   { { onChannels (200, 0), true, { on (1, 60, 100), on (16, 61, 100) }, { on (16, 61, 100) } } } },
        GateCase { "a fixed velocity of 300 is sent as 127",
                   { { fixedVelocity (300), true, { on (1, 60, 1) }, { on (1, 60, 127) } } } },
        GateCase { "a transpose of a million is held at 48",
                   { { transposed (1000000), true, { on (1, 60, 100) }, { on (1, 108, 100) } } } },
        GateCase { "note messages with data bytes of 0x80 and above are dropped",
                   { { {}, true, { { 1, { 0x90, 0x85, 100 } }, { 2, { 0x90, 60, 0xC8 } }, { 3, { 0x80, 0xFF, 0 } } }, {} } } }),
    [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

TEST (MidiGate, EndHeldUsesTheRecordsChannel)
{
    struct Case
    {
        int channel;
        int status;
    };
    // Channel 0 falls back to the first channel, so it shares status 0x80 with channel 1, and 200
    // is held at 16, which gives 0x8F.
    for (auto c : { Case { 0, 0x80 }, Case { 1, 0x80 }, Case { 10, 0x89 }, Case { 16, 0x8F }, Case { 200, 0x8F } })
    {
        // Slot 1 stays empty between two used ones, so the check also shows that endHeld skips a
        // gap instead of stopping at it.
        MidiGate::Held held;
        held.channel = c.channel;
        held.notes[0] = 60;
        held.notes[2] = 72;
        juce::MidiBuffer midi;
        MidiGate::endHeld (held, midi, 9);
        EXPECT_EQ (eventsOf (midi), (std::vector<Ev> { { 9, { c.status, 60, 0 } }, { 9, { c.status, 72, 0 } } }));
        // A slot of -1 holds no note. Resetting it is what keeps the same note from being ended
        // again later.
        EXPECT_EQ (held.notes[0], -1);
        EXPECT_EQ (held.notes[2], -1);
    }
}

TEST (MidiGate, ClearsTheAudioBuffer)
{
    MidiGate gate;
    juce::AudioBuffer<float> buffer (2, 16);
    // JUCE's getWritePointer drops the buffer's cleared flag and clear() on the whole buffer sets
    // it again, so hasBeenCleared() below is true only if the gate has cleared it.
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, 16);
    juce::MidiBuffer midi;
    gate.processBlock (buffer, midi);
    EXPECT_TRUE (buffer.hasBeenCleared());
}

//==============================================================================
juce::MidiMessage stamped (juce::MidiMessage m)
{
    // The JUCE collector places messages within a block by their time stamp, in seconds on this
    // same millisecond counter, so an unstamped message would be misplaced.
    m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    return m;
}

TEST (RiverIn, HoldsBackLearnedControllersOnTheirChannelOnly)
{
    LearnTable learned;
    for (auto& flag : learned)
        flag = false;
    // The table is flat, 128 flags per channel: channel 13, controller 20 is at 12 * 128 + 20 =
    // 1556.
    learned[(13 - 1) * 128 + 20] = true;
    // Controller 5 is learned as bait for the malformed message below: 0x85 masked to seven bits
    // is 5, so a river that masked the number would hold it back by mistake.
    learned[(1 - 1) * 128 + 5] = true;

    RiverIn river ("KEYS", &learned, 48000.0);
    // Must come before anything is queued, because preparing at a real rate throws the queue away.
    river.prepareToPlay (48000.0, 256);
    EXPECT_EQ (river.getName(), "MIDI IN KEYS");

    river.collector.addMessageToQueue (stamped (juce::MidiMessage::controllerEvent (13, 20, 64)));
    // The same controller number as the learned one but on channel 1, so it has to pass; the note
    // on channel 13 passes too, as only controllers are held back.
    river.collector.addMessageToQueue (stamped (juce::MidiMessage::controllerEvent (1, 20, 65)));
    river.collector.addMessageToQueue (stamped (juce::MidiMessage::noteOn (13, 20, (juce::uint8) 66)));
    river.collector.addMessageToQueue (stamped (juce::MidiMessage (0xB0, 0x85, 0x10)));   // a malformed controller number

    juce::AudioBuffer<float> buffer (0, 256);
    juce::MidiBuffer midi;
    river.processBlock (buffer, midi);

    // Only the bytes are compared. The sample positions depend on how much real time went by
    // between queueing and the block.
    std::vector<std::vector<int>> got;
    for (auto const& e : eventsOf (midi))
        got.push_back (e.bytes);
    EXPECT_EQ (got, (std::vector<std::vector<int>> { { 0xB0, 20, 65 }, { 0x9C, 20, 66 }, { 0xB0, 0x85, 0x10 } }));
}

TEST (RiverIn, IsReadyForMessagesFromTheMomentItIsMade)
{
    // The engine publishes a river before the rebuild that prepares it, whatever its rate.
    for (auto rate : { 48000.0, 0.0, -1.0 })
    {
        // With no learn table the river has nothing to hold back. The rates of 0 and -1 check that
        // the constructor leaves the collector usable even without a real rate.
        RiverIn river ("all", nullptr, rate);
        river.collector.addMessageToQueue (stamped (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100)));

        river.prepareToPlay (rate, 128);   // a rate that is no rate prepares nothing, and loses nothing

        juce::AudioBuffer<float> buffer (0, 128);
        juce::MidiBuffer midi;
        river.processBlock (buffer, midi);
        EXPECT_EQ (midi.getNumEvents(), rate > 0.0 ? 0 : 1) << "prepareToPlay at a real rate loses what was queued";
    }
}

TEST (RiverIn, ProcessBlockAllocatesNothing)
{
    RiverIn river ("all", nullptr, 48000.0);
    river.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (0, 256);
    juce::MidiBuffer midi;
    // Room is made beforehand, so growth of the caller's own buffer is not charged to the river.
    midi.ensureSize (4096);
    std::size_t allocations = 0;
    for (int b = 0; b < 4; ++b)
    {
        for (int k = 0; k < 8; ++k)
            river.collector.addMessageToQueue (stamped (juce::MidiMessage::noteOn (1, 40 + k, (juce::uint8) 100)));
        // Taken after the messages are queued, since queueing may allocate and is not what is
        // measured here.
        auto const heapBefore = heapInUse();
        varo::moravel::test::CountAllocations count;
        river.processBlock (buffer, midi);
        allocations += count.count();
        EXPECT_EQ (heapInUse(), heapBefore);
        // The test never clears the buffer between blocks, so exactly 8 each time also means the
        // river does not add to what an earlier block left.
        EXPECT_EQ (midi.getNumEvents(), 8);
    }
    EXPECT_EQ (allocations, 0u);
}

//==============================================================================
// The outlet's clock follows the transport block by block.
struct Transport
{
    Clock clock;
    double rate = 48000.0;

    // Sets up the clock for a block of n samples. At 48000 and 120 bpm, 512 samples cover 512 /
    // 48000 * 2 = 0.02133 beats; while stopped the block ends on the beat it began on.
    void block (int n, double bpm, bool playing)
    {
        clock.blockRate = rate;
        clock.bpm = bpm;
        clock.blockSamples = n;
        clock.blockPlaying = playing;
        clock.blockEndBeat = clock.blockBeat + (playing ? n / rate * bpm / 60.0 : 0.0);
    }

    void next()
    {
        // The next block starts on the very same double the last one ended on, so no pulse can be
        // lost or doubled in a rounding gap between them.
        clock.blockBeat = clock.blockEndBeat;
        // Started, stopped and located describe one block only; left set, they would make the
        // outlet announce the same change again.
        clock.started = clock.stopped = clock.located = false;
    }
};

struct PulseCase
{
    double bpm;
    double startBeat;
};

class OutletPulses : public ::testing::TestWithParam<PulseCase> {};

TEST_P (OutletPulses, TwentyFourABeatNoneTwiceAcrossRandomBlocks)
{
    auto const& c = GetParam();
    SinkLog log;
    Transport t;
    // The outlet keeps the clock's address, so the transport has to be declared before it and
    // outlive it.
    Outlet outlet ("SYNTH", &t.clock, std::make_unique<KeepingSink> (log));
    outlet.prepareToPlay (t.rate, 2048);
    outlet.clock = true;

    // A fixed seed gives the same block lengths on each run, so a failure can be repeated.
    juce::Random random (42);
    juce::AudioBuffer<float> buffer (0, 2048);
    juce::MidiBuffer midi;
    std::vector<double> pulses;   // absolute sample positions
    std::int64_t blockStart = 0;
    t.clock.blockBeat = c.startBeat;
    auto const samplesPerBeat = t.rate * 60.0 / c.bpm;
    auto const beats = 16.0;
    while (blockStart < (std::int64_t) (beats * samplesPerBeat))
    {
        // Between 1 and 2048 samples. The buffer stays 2048 long throughout, so the outlet learns
        // the real length of the block from the Clock.
        auto const n = 1 + random.nextInt (2048);
        t.block (n, c.bpm, true);
        auto const before = log.entries.size();
        midi.clear();
        outlet.processBlock (buffer, midi);
        for (auto i = before; i < log.entries.size(); ++i)
        {
            // The clock is switched on with the transport already rolling and no start flagged, so
            // pulses alone may appear, with no start or continue message.
            EXPECT_EQ (log.entries[i].event().bytes, std::vector<int> { 0xF8 });
            EXPECT_EQ (log.entries[i].rate, t.rate);
            pulses.push_back ((double) (blockStart + log.entries[i].time));
        }
        blockStart += n;
        t.next();
    }

    // A pulse falls on the sample that holds its time.
    auto const firstPulse = (int) std::ceil (c.startBeat * 24.0 - 1.0e-7);
    // A pulse exactly on the closing beat belongs to the block after it, hence a plain difference
    // for the count. The small subtraction keeps a product such as 132.00000001 from being rounded
    // up to 133.
    auto const lastPulse = (int) std::ceil (t.clock.blockBeat * 24.0 - 1.0e-7);
    ASSERT_EQ ((int) pulses.size(), lastPulse - firstPulse);
    for (size_t i = 0; i < pulses.size(); ++i)
    {
        // The ideal position in samples, worked out from the pulse number each time, so an error
        // that builds up in the outlet over many blocks would show.
        auto const exact = ((firstPulse + (int) i) / 24.0 - c.startBeat) * samplesPerBeat;
        // The tiny lift keeps a result such as 999.9999999 on sample 1000 instead of 999.
        EXPECT_EQ (pulses[i], std::floor (exact + 1.0e-6)) << "pulse " << i;
        if (i > 0)
        {
            EXPECT_GT (pulses[i], pulses[i - 1]);
        }
    }
}

// The last case starts half a pulse in: at 30 bpm a beat is 96000 samples and a pulse 4000, so the
// first one falls at sample 2000. Beat 5.5 is pulse 132 itself, so that case opens with a pulse at
// sample 0.
INSTANTIATE_TEST_SUITE_P (Tempos, OutletPulses,
                          ::testing::Values (PulseCase { 120.0, 0.0 }, PulseCase { 97.3, 0.0 }, PulseCase { 300.0, 5.5 },
                                             PulseCase { 30.0, 1.0 / 48.0 }));

// 48000 * 60 / 120 = 24000 samples a beat, over 24 pulses, is a whole 1000. Positions are exact
// here, and 1000 is no multiple of the 512-sample block, so pulses land at changing offsets.
TEST (Outlet, PulsesAreAThousandSamplesApartAt120And48k)
{
    SinkLog log;
    Transport t;
    Outlet outlet ("SYNTH", &t.clock, std::make_unique<KeepingSink> (log));
    outlet.prepareToPlay (48000.0, 512);
    outlet.clock = true;
    juce::AudioBuffer<float> buffer (0, 512);
    juce::MidiBuffer midi;
    std::vector<std::int64_t> at;
    for (int b = 0; b < 40; ++b)
    {
        t.block (512, 120.0, true);
        auto const before = log.entries.size();
        outlet.processBlock (buffer, midi);
        for (auto i = before; i < log.entries.size(); ++i)
            at.push_back ((std::int64_t) b * 512 + log.entries[i].time);
        t.next();
    }
    ASSERT_EQ (at.size(), 21u);   // 20480 samples: pulses at 0, 1000, ... 20000
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_EQ (at[i], (std::int64_t) i * 1000);
}

struct TransportCase
{
    char const* name;
    // The clock switch as the block sees it, and as the previous block left it. A stop is owed
    // when it went from on to off while playing.
    bool clockOn, wasOn;
    bool started, stopped, located, playing;
    double beat;
    std::vector<Ev> expectedAtZero;   // what the block opens with, before any pulse after sample 0
};

class OutletTransport : public ::testing::TestWithParam<TransportCase> {};

TEST_P (OutletTransport, SendsTransportMessagesBeforeTheClock)
{
    auto const& c = GetParam();
    SinkLog log;
    Transport t;
    Outlet outlet ("SYNTH", &t.clock, std::make_unique<KeepingSink> (log));
    outlet.prepareToPlay (48000.0, 512);
    outlet.clock = c.wasOn;
    // Set by hand to stand for an earlier block; the outlet notices that the clock was switched by
    // comparing this with its present setting.
    outlet.wasClock = c.wasOn;

    t.clock.blockBeat = c.beat;
    t.block (512, 120.0, c.playing);
    t.clock.started = c.started;
    t.clock.stopped = c.stopped;
    t.clock.located = c.located;
    outlet.clock = c.clockOn;

    juce::AudioBuffer<float> buffer (0, 512);
    juce::MidiBuffer midi;
    // Placed at sample 0 on purpose, where the order counts: transport messages and the pulse have
    // to come ahead of a note on the same sample.
    fill (midi, { on (1, 60, 100, 0) });
    outlet.processBlock (buffer, midi);

    std::vector<Ev> atZero;
    for (auto const& e : log.events())
        if (e.time == 0)
            atZero.push_back (e);
    EXPECT_EQ (atZero, c.expectedAtZero);
    EXPECT_TRUE (midi.isEmpty());
}

// Song position counts sixteenths, four to a beat, sent as two seven-bit bytes with the low one
// first. Beat 5.5 gives 22; beat 100 gives 400, sent as 16 and 3, since 3 * 128 + 16 = 400. A
// start from beat 0 needs no position and uses 0xFA, while any other start sends the position and
// then 0xFB. Beats 3.0, 3.1 and 8.0 occur in cases that expect no pulse, because the transport or
// the clock is off.
INSTANTIATE_TEST_SUITE_P (
    Cases, OutletTransport,
    ::testing::Values (
        TransportCase { "start from beat 0", true, true, true, false, true, true, 0.0, { one (0xFA), one (0xF8), on (1, 60, 100) } },
        TransportCase { "start from beat 5.5: song position 22, then continue", true, true, true, false, false, true, 5.5,
                        { { 0, { 0xF2, 22, 0 } }, one (0xFB), one (0xF8), on (1, 60, 100) } },
        TransportCase { "song position beyond 127 sixteenths", true, true, true, false, false, true, 100.0,
                        { { 0, { 0xF2, 400 & 0x7F, 400 >> 7 } }, one (0xFB), one (0xF8), on (1, 60, 100) } },
        TransportCase { "a jump while playing", true, true, false, false, true, true, 8.25,
                        { { 0, { 0xF2, 33, 0 } }, one (0xF8), on (1, 60, 100) } },
        TransportCase { "a jump while stopped says nothing", true, true, false, false, true, false, 8.0, { on (1, 60, 100) } },
        TransportCase { "stop", true, true, false, true, false, false, 3.0, { one (0xFC), on (1, 60, 100) } },
        TransportCase { "clock switched off while playing: one stop", false, true, false, false, false, true, 3.1,
                        { one (0xFC), on (1, 60, 100) } },
        TransportCase { "clock switched off while stopped: nothing", false, true, false, false, false, false, 3.1, { on (1, 60, 100) } },
        TransportCase { "no clock: only what arrived", false, false, true, false, true, true, 0.0, { on (1, 60, 100) } }),
    [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

TEST (Outlet, SendsLateByTheLineUpAndEndsItsNotesWhenItGoes)
{
    SinkLog log;
    Clock clock;
    {
        Outlet outlet ("SYNTH", &clock, std::make_unique<KeepingSink> (log));
        EXPECT_EQ (outlet.getName(), "MIDI OUT SYNTH");
        outlet.prepareToPlay (44100.0, 256);
        outlet.prepareToPlay (0.0, 256);   // no rate: the last real one stays
        outlet.late = 12.5;
        juce::AudioBuffer<float> buffer (0, 256);
        juce::MidiBuffer midi;
        // Covers the ways a note can leave the record: key 65 starts and ends within the block,
        // 0x85 is no valid key and is dropped, and the note-on with velocity 0 is passed on but
        // counts as an ending.
        fill (midi, { on (2, 60, 100, 1), on (1, 64, 100, 2), on (1, 65, 100, 3), { 4, { 0x90, 0x85, 1 } }, off (1, 65, 5), on (3, 20, 0, 6) });
        outlet.processBlock (buffer, midi);

        ASSERT_EQ (log.sends, 1);
        EXPECT_EQ (log.events(), (std::vector<Ev> { on (2, 60, 100, 1), on (1, 64, 100, 2), on (1, 65, 100, 3), off (1, 65, 5), on (3, 20, 0, 6) }));
        for (auto const& e : log.entries)
        {
            EXPECT_EQ (e.rate, 44100.0);
            EXPECT_EQ (e.late, 12.5);
        }
        // Indexed by channel from 0 and then by key, so channel 2, key 60 is at [1][60].
        EXPECT_TRUE (outlet.sounding[1][60]);
        EXPECT_TRUE (outlet.sounding[0][64]);
        EXPECT_FALSE (outlet.sounding[0][65]);

        // Nothing arrived: nothing is sent.
        outlet.processBlock (buffer, midi);
        EXPECT_EQ (log.sends, 1);
        log.entries.clear();
    }
    // The closing brace above destroyed the outlet, which sent its endings in a single further
    // call.
    ASSERT_EQ (log.sends, 2);
    // The order is by channel and then key, not by arrival: key 60 on channel 2 came first but is
    // ended last. Key 65 is missing because it had already ended.
    EXPECT_EQ (log.events(), (std::vector<Ev> { off (1, 64), off (2, 60) }));
    for (auto const& e : log.entries)
    {
        // The last endings are sent without the line-up delay of 12.5 ms that the block before
        // them carried.
        EXPECT_EQ (e.late, 0.0);
    }
}

TEST (Outlet, WithoutASinkAssemblesAndSendsNothing)
{
    Clock clock;
    clock.blockPlaying = true;
    clock.started = true;
    clock.blockSamples = 64;
    clock.blockEndBeat = 0.1;
    Outlet outlet ("GONE", &clock, nullptr);
    outlet.clock = true;
    juce::AudioBuffer<float> buffer (0, 64);
    juce::MidiBuffer midi;
    fill (midi, { on (1, 60, 100) });
    outlet.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
    // The outlet still gathers its messages in its own buffer; only the sending is left out when
    // there is no sink.
    EXPECT_FALSE (outlet.out.isEmpty());
}

//==============================================================================
struct BoxCase
{
    char const* name;
    // Values outside 0 to 16 are held to that range: 200 acts as 16, and -4 acts as 0, which
    // leaves channels alone.
    int channel;
    std::vector<Ev> in;
    std::vector<Ev> expected;
};

class BoxChannel : public ::testing::TestWithParam<BoxCase> {};

TEST_P (BoxChannel, SendsAtOnceOnTheBoxsChannel)
{
    auto const& c = GetParam();
    SinkLog log;
    HardwareNode box ("MY SYNTH", std::make_unique<KeepingSink> (log), c.channel);
    box.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    fill (midi, c.in);
    box.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (log.events(), c.expected);
    for (auto const& e : log.entries)
    {
        EXPECT_EQ (e.rate, 48000.0);
        // The box sends with no delay at all, unlike the outlet, which passes on its late value.
        EXPECT_EQ (e.late, 0.0);
    }
}

// Forcing channel 10 rewrites only messages that carry a channel. In 0xF8 the low four bits are
// part of the message type, so writing a channel there would turn the clock into something else.
INSTANTIATE_TEST_SUITE_P (
    Cases, BoxChannel,
    ::testing::Values (
        BoxCase { "channel 0 keeps each message's channel", 0, { on (3, 60, 100), cc (5, 1, 2, 1) }, { on (3, 60, 100), cc (5, 1, 2, 1) } },
        BoxCase { "channel 10 is forced, system messages keep theirs", 10, { on (3, 60, 100), cc (5, 1, 2, 1), one (0xF8, 2) },
                  { on (10, 60, 100), cc (10, 1, 2, 1), one (0xF8, 2) } },
        BoxCase { "channel 200 acts as 16", 200, { on (1, 60, 100) }, { on (16, 60, 100) } },
        BoxCase { "a negative channel acts as 0", -4, { on (2, 60, 100) }, { on (2, 60, 100) } },
        BoxCase { "malformed note messages are dropped", 0, { { 0, { 0x90, 0x85, 100 } }, { 1, { 0x80, 60, 0xF0 } } }, {} }),
    [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

TEST (HardwareNode, LeavesTheReturningSoundAloneAndEndsItsNotesWhenItGoes)
{
    SinkLog log;
    {
        HardwareNode box ("MY SYNTH", std::make_unique<KeepingSink> (log), 4);
        EXPECT_EQ (box.getName(), "MY SYNTH");
        EXPECT_EQ (box.getTotalNumInputChannels(), 2);
        EXPECT_EQ (box.getTotalNumOutputChannels(), 2);
        box.prepareToPlay (48000.0, 64);

        juce::AudioBuffer<float> buffer (2, 64);
        // Each sample gets its own value, 0 to 63 on the left and 100 to 163 on the right, so
        // swapped or shifted channels would show. Such whole numbers are exact in a float, so they
        // can be compared for equality.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                buffer.setSample (c, i, (float) (c * 100 + i));
        juce::MidiBuffer midi;
        box.processBlock (buffer, midi);   // no MIDI: nothing sent
        EXPECT_EQ (log.sends, 0);

        // Key 61 starts on channel 2 and ends on channel 3. Both become channel 4, so the box
        // counts it as ended and only 60 and 62 are left to end when it goes.
        fill (midi, { on (1, 60, 100), on (2, 61, 100, 1), off (3, 61, 2), on (5, 62, 90, 3) });
        box.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (buffer.getSample (c, i), (float) (c * 100 + i));
        EXPECT_EQ (log.sends, 1);
        log.entries.clear();
    }
    EXPECT_EQ (log.sends, 2);
    EXPECT_EQ (log.events(), (std::vector<Ev> { off (4, 60), off (4, 62) }));
}

TEST (HardwareNode, InAFieldSwitchedOffTheBoxHearsItsEndingsAndTheSoundStillPasses)
{
    SinkLog log;
    auto box = std::make_unique<HardwareNode> ("MY SYNTH", std::make_unique<KeepingSink> (log), 7);
    // The field takes over the box, and with it the sink, so from here on the box is reached only
    // through the field.
    FieldNode field (std::move (box));
    Clock clock;
    field.setPlayHead (&clock);
    field.prepareToPlay (48000.0, 1024);
    EXPECT_EQ (field.getTotalNumInputChannels(), 2);
    EXPECT_EQ (field.getTotalNumOutputChannels(), 2);

    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    fill (midi, { on (1, 60, 100, 10) });
    field.processBlock (buffer, midi);
    EXPECT_EQ (log.events(), (std::vector<Ev> { on (7, 60, 100, 10) }));
    log.entries.clear();

    field.on = false;
    field.level = 0.5f;
    juce::AudioBuffer<float> returning (2, 1024);
    // Refills the sound and the note before each block, because processBlock works in place and
    // would otherwise be given its own output.
    auto const passes = [&] {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.8f, 1024);
        fill (midi, { on (1, 62, 100, 10) });
        field.processBlock (buffer, midi);
    };

    passes();   // the fade ends in this block
    // What follows the fade, at the last sample of the block, 1023: controller 123, all notes off,
    // then the endings of both held notes. Key 60 has been held since the block before the switch
    // and key 62 arrived during the fade.
    std::vector<Ev> expected;
    // The controller appears sixteen times on channel 7, once for each of the sixteen channels,
    // because the box moves them all to its own.
    for (int ch = 1; ch <= 16; ++ch)
        expected.push_back (cc (7, 123, 0, 1023));
    expected.push_back (off (7, 60, 1023));
    expected.push_back (off (7, 62, 1023));
    auto const sent = log.events();
    // Stops the test if nothing was sent, since the lines below read the first entry and step past
    // it.
    ASSERT_GE (sent.size(), 1u);
    EXPECT_EQ (sent[0], on (7, 62, 100, 10));   // reached the box before the fade ended
    EXPECT_EQ (std::vector<Ev> (sent.begin() + 1, sent.end()), expected);
    EXPECT_TRUE (midi.isEmpty());
    log.entries.clear();

    // Once the fade is over, the note in each block must no longer reach the box, and the endings
    // must not be sent again.
    for (int b = 0; b < 3; ++b)
        passes();
    EXPECT_TRUE (log.entries.empty());
    EXPECT_TRUE (midi.isEmpty());
    // 0.8 * 0.5 = 0.4: the field is off for MIDI only, and the sound coming back still passes at
    // its level.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1023), 0.4f);   // the returning sound, at the field's level
    EXPECT_FLOAT_EQ (buffer.getSample (1, 1023), 0.4f);
}

//==============================================================================
TEST (MidiNodes, ProcessBlockAllocatesNothingAfterPrepareToPlay)
{
    SinkLog outletLog, boxLog;
    Transport t;
    MidiGate gate;
    Outlet outlet ("SYNTH", &t.clock, std::make_unique<KeepingSink> (outletLog));
    HardwareNode box ("BOX", std::make_unique<KeepingSink> (boxLog), 3);
    outlet.prepareToPlay (48000.0, 512);
    box.prepareToPlay (48000.0, 512);
    outlet.clock = true;
    // Three keys for each one played, the most a shape gives here: key 40 becomes 47, 35 and 59.
    MidiShape s = transposed (7, true, true);
    s.channelOut = 2;
    shape (gate, s);

    juce::AudioBuffer<float> silent (0, 512), stereo (2, 512);
    juce::MidiBuffer midi, scratch;
    // Both buffers get their room before counting starts, so the gate's threefold output does not
    // make them grow during the run.
    midi.ensureSize (1 << 14);
    scratch.ensureSize (1 << 14);
    std::vector<juce::MidiBuffer> inputs;
    for (int b = 0; b < 8; ++b)
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOn (1, 40 + b, (juce::uint8) 100), 5);
        m.addEvent (juce::MidiMessage::controllerEvent (1, 1, b), 6);
        // The ending in block b is for the key started in block b - 1, so notes are held across
        // blocks. In block 0 it is for key 39, which was never started.
        m.addEvent (juce::MidiMessage::noteOff (1, 39 + b), 7);
        inputs.push_back (m);
    }

    std::size_t allocations = 0;
    auto const heapBefore = heapInUse();
    {
        varo::moravel::test::CountAllocations count;
        for (int b = 0; b < 8; ++b)
        {
            // Closed for block 5 alone, so the run also covers the path that ends held keys and
            // the one that opens again.
            gate.on = b != 5;
            t.block (512, 120.0, true);
            t.clock.started = b == 0;
            midi.clear();
            midi.addEvents (inputs[(size_t) b], 0, -1, 0);
            gate.processBlock (silent, midi);
            scratch.clear();
            // The outlet empties the buffer it is given, so the box needs its own copy, taken
            // before the outlet runs.
            scratch.addEvents (midi, 0, -1, 0);
            outlet.processBlock (silent, midi);
            box.processBlock (stereo, scratch);
            t.next();
        }
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (heapInUse(), heapBefore);
    // Guards against an empty success: a run in which nothing reached the sinks would allocate
    // nothing either.
    EXPECT_GT (outletLog.entries.size(), 0u);
    EXPECT_GT (boxLog.entries.size(), 0u);
}

} // namespace
