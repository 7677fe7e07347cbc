// The audio callback: transport requests, the block snapshot, the pull toward a
// followed clock, the take window on bar lines, oversize blocks, the output
// safety and the whole-mix take, and a callback that allocates nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/MoravelEngine.h"
#include "engine/perform/MoravelTakeWriter.h"
#include "fakes/FakeProducts.h"
#include "support/AllocationCounter.h"
#include "support/BlockSetups.h"

namespace varo::moravel
{
namespace
{
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr double samplesPerBeat = 24000.0;  // at 120 BPM and 48000 Hz
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    /** A graph node that plays a fixed pattern on both channels and notes what
        the play head said at each call. */
    class Source final : public Plumbing
    {
    public:
        // One call as the play head described it. The beat and the sample are where the block
        // starts, not where it ends.
        struct Seen
        {
            int samples = 0;
            double beat = 0.0;
            int64_t sample = 0;
            bool playing = false;
        };

        Source() : Plumbing (stereo()) {}

        const juce::String getName() const override { return "SOURCE"; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        using Plumbing::processBlock;

        // Fills the block from the pattern, starting at pattern[0] again in each call, so sample i
        // holds pattern[i % patternLength] whatever the block sizes were before.
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            // Only the first 16 calls are noted, because the array is fixed so that the callback
            // needs no memory. The count below goes on past that.
            if (calls < (int) seen.size())
            {
                // The play head, the position and both of its values are used unchecked, so the
                // graph must have a play head that reports beats and samples before this node
                // runs.
                auto const position = getPlayHead()->getPosition();
                seen[(size_t) calls] = { buffer.getNumSamples(), *position->getPpqPosition(),
                                         *position->getTimeInSamples(), position->getIsPlaying() };
            }
            ++calls;

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, pattern[(size_t) (i % patternLength)] * (c == 0 ? 1.0f : right));
        }

        std::array<float, 8> pattern {};
        // Must lie between 1 and 8: 0 would divide by zero and more would read past the array. At
        // the default of 1, setting pattern[0] alone gives a constant signal.
        int patternLength = 1;
        float right = 1.0f;  // channel 1 carries the pattern times this
        std::array<Seen, 16> seen {};
        int calls = 0;
    };

    /** Captures what a take writer receives, as floats. */
    class CaptureWriter final : public juce::AudioFormatWriter
    {
    public:
        // Keeps references to both vectors, so they must outlive the writer. There is no output
        // stream, since write() appends to the vectors instead.
        explicit CaptureWriter (std::vector<float>& l, std::vector<float>& r)
            : juce::AudioFormatWriter (nullptr, "capture", rate, 2, 32), left (l), right (r)
        {
            // With this flag set JUCE passes float data through the int pointers of write()
            // without converting it, which is what makes the cast there valid.
            usesFloatingPointData = true;
        }

        bool write (int const** samples, int count) override
        {
            auto const* const* channels = reinterpret_cast<float const* const*> (samples);
            // Both channels are read without a check, which relies on the channel count of 2 given
            // to the base class.
            left.insert (left.end(), channels[0], channels[0] + count);
            right.insert (right.end(), channels[1], channels[1] + count);
            return true;
        }

        std::vector<float>& left;
        std::vector<float>& right;
    };

    //==========================================================================
    class Transport : public ::testing::Test
    {
    protected:
        // Most expected values below rest on this rate and block size. A fixture that needs
        // another rate overrides this method.
        void SetUp() override { engine.prepareToPlay (rate, block); }

        /** One callback of n samples. */
        void run (int n = block)
        {
            // The channel count is read from the engine each time, since a test may prepare it as
            // mono. The last argument keeps the memory already held when the new size fits in it.
            buffer.setSize (engine.getTotalNumOutputChannels(), n, false, false, true);
            // Besides zeroing the samples this sets JUCE's cleared flag, which the safety tests
            // expect to find unset after the callback.
            buffer.clear();
            engine.processBlock (buffer, midi);
        }

        /** Puts the transport at a beat, playing or not, as earlier blocks would have left it. */
        void placeAt (double beat, bool playing)
        {
            clock().position = beat;
            // Beat and sample position must agree, or the sample checks fail. Beat 9.5 gives 9.5 x
            // 24000 = 228000, which holds at 120 BPM and 48000 Hz and at no other pairing that
            // changes samplesPerBeat.
            clock().samplePos = std::llround (beat * samplesPerBeat);
            clock().playing = playing;
        }

        /** Adds a source node feeding the interface's first output pair. */
        Source& addSource()
        {
            // The graph owns the node, so the returned reference is good for as long as the node
            // stays in the graph.
            auto node = engine.graph.addNode (std::make_unique<Source>(), {}, UpdateKind::async);
            // One connection for each output the engine has now. A mono engine gets channel 0
            // alone, so any change of layout has to come before this call.
            for (int c = 0; c < engine.getTotalNumOutputChannels(); ++c)
                engine.graph.addConnection ({ { node->nodeID, c }, { engine.audioOutNode, c } }, UpdateKind::async);
            // The edits above are queued as async. This call comes after all of them, so that the
            // next run() already plays the source.
            engine.rebuildGraph();
            return *static_cast<Source*> (node->getProcessor());
        }

        Clock& clock() { return engine.clock; }

        // The engine's constructor receives the maker and the ports, so both are declared before
        // it. They are then built first and destroyed last.
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        NoPorts ports;
        Engine engine { maker, ports };
        juce::AudioBuffer<float> buffer { 2, block };
        juce::MidiBuffer midi;
    };

    //==========================================================================
    struct LocateCase
    {
        char const* label;
        double beat;
        double bpm;
        double sampleRate;
        // Whether the block accepts the request. A refused one must leave the beat and the sample
        // position as they were.
        bool taken;
        int64_t samplePos;
    };

    class Locate : public Transport, public ::testing::WithParamInterface<LocateCase>
    {
    protected:
        // Replaces the base set-up instead of adding to it, so the engine is prepared once, at the
        // rate of the case.
        void SetUp() override { engine.prepareToPlay (GetParam().sampleRate, block); }
    };

    // The transport is stopped throughout, so the block does not advance and its start and end
    // positions can be compared with the same number.
    TEST_P (Locate, SetsTheSamplePositionByTheTempoInForce)
    {
        auto const& c = GetParam();
        placeAt (2.0, false);
        // A marker that no accepted beat in the table converts to. If it is still there after the
        // block, the request was dropped.
        clock().samplePos = 7;
        clock().tempoNow = c.bpm;
        clock().locateTo = c.beat;
        run();

        EXPECT_EQ (clock().located, c.taken);
        EXPECT_EQ (clock().samplePos, c.samplePos);
        EXPECT_EQ (clock().blockSamplePos, c.samplePos);
        EXPECT_EQ (clock().beatNow.load(), c.taken ? c.beat : 2.0);
        // -1 is the resting value that stands for no request. The case with beat -1 therefore
        // looks the same as having asked for nothing.
        EXPECT_EQ (clock().locateTo.load(), -1.0) << "the request is taken either way";
    }

    // The expected position is beat x 60 / bpm x rate. Beat 2.5 at 150 BPM is 1 second, so 48000
    // samples; beat 4 at 120 BPM is 2 seconds, so 96000.
    INSTANTIATE_TEST_SUITE_P (
        Engine, Locate,
        ::testing::Values (
            LocateCase { "beat 4 at 120 and 48000", 4.0, 120.0, 48000.0, true, 96000 },
            LocateCase { "beat 1 at 60 and 44100", 1.0, 60.0, 44100.0, true, 44100 },
            LocateCase { "beat 2.5 at 150", 2.5, 150.0, 48000.0, true, 48000 },
            LocateCase { "beat 0", 0.0, 120.0, 48000.0, true, 0 },
            LocateCase { "negative dropped", -1.0, 120.0, 48000.0, false, 7 },
            LocateCase { "NaN dropped", (double) nan, 120.0, 48000.0, false, 7 }));

    //==========================================================================
    struct RequestCase
    {
        char const* label;
        bool playingBefore;
        double beatBefore;
        // The beat to go to, or -1 for no locate in this block.
        double locate;
        // 1 asks for play, 0 for stop and -1 for nothing. The table also sends 7, which must be
        // used up without any effect.
        int request;
        bool started, stopped, located, playing;
        // The beat where the block starts, once both requests have been applied.
        double blockBeat;
    };

    class Requests : public Transport, public ::testing::WithParamInterface<RequestCase> {};

    // Sets a locate and a transport request together and checks the snapshot of that one block.
    // With play and a locate to 0 from beat 6, the block must start at 0, not at 6.
    TEST_P (Requests, AreTakenAtTheNextBlockLocateFirst)
    {
        auto const& c = GetParam();
        placeAt (c.beatBefore, c.playingBefore);
        clock().locateTo = c.locate;
        clock().transport = c.request;
        run();

        EXPECT_EQ (clock().started, c.started);
        EXPECT_EQ (clock().stopped, c.stopped);
        EXPECT_EQ (clock().located, c.located);
        EXPECT_EQ (clock().playing.load(), c.playing);
        EXPECT_EQ (clock().blockPlaying, c.playing);
        EXPECT_EQ (clock().blockBeat, c.blockBeat);
        EXPECT_EQ (clock().blockSamplePos, std::llround (c.blockBeat * samplesPerBeat));

        // A playing block covers 512 / 24000 beats, about 0.0213. A stopped block has no length,
        // so its end beat equals its start.
        auto const length = c.playing ? block / samplesPerBeat : 0.0;
        EXPECT_DOUBLE_EQ (clock().blockEndBeat, c.blockBeat + length);
        EXPECT_DOUBLE_EQ (clock().beatNow.load(), c.blockBeat + length);
        EXPECT_EQ (clock().transport.load(), -1);

        // The flags describe one block only.
        run();
        // No request is pending in this second block, so a flag still set here would have been
        // left over from the first.
        EXPECT_FALSE (clock().started || clock().stopped || clock().located);
    }

    // The started and stopped flags mark a change, not the request: play while playing and stop
    // while stopped leave both false.
    INSTANTIATE_TEST_SUITE_P (
        Engine, Requests,
        ::testing::Values (
            RequestCase { "play from 0 while stopped", false, 6.0, 0.0, 1, true, false, true, true, 0.0 },
            RequestCase { "play without locate", false, 5.5, -1.0, 1, true, false, false, true, 5.5 },
            RequestCase { "stop keeps the position", true, 9.0, -1.0, 0, false, true, false, false, 9.0 },
            RequestCase { "locate while playing", true, 9.0, 4.0, -1, false, false, true, true, 4.0 },
            RequestCase { "locate while stopped", false, 9.0, 12.0, -1, false, false, true, false, 12.0 },
            RequestCase { "play while playing", true, 3.0, -1.0, 1, false, false, false, true, 3.0 },
            RequestCase { "stop while stopped", false, 3.0, -1.0, 0, false, false, false, false, 3.0 },
            RequestCase { "unknown request", false, 3.0, -1.0, 7, false, false, false, false, 3.0 }));

    TEST_F (Transport, WhileStoppedTheBeatStays)
    {
        placeAt (7.25, false);
        for (int i = 0; i < 50; ++i)
            run();
        // Compared exactly, because a stopped block must leave the beat untouched. Even a tiny
        // drift would add up over the 50 blocks.
        EXPECT_EQ (clock().beatNow.load(), 7.25);
        EXPECT_EQ (clock().samplePos, std::llround (7.25 * samplesPerBeat));
    }

    TEST_F (Transport, PlayingCountsBeatsAndSamples)
    {
        clock().locateTo = 0.0;
        clock().transport = 1;
        for (int i = 0; i < 375; ++i)  // 375 x 512 = 192000 samples = 8 beats
            run();
        // The beat needs a tolerance, as 512 / 24000 has no exact binary form and is added up over
        // 375 blocks. The sample count is an integer and must match exactly.
        EXPECT_NEAR (clock().beatNow.load(), 8.0, 1e-9);
        EXPECT_EQ (clock().samplePos, 192000);
    }

    TEST_F (Transport, PositionReportsTheBlockInFourFour)
    {
        placeAt (9.5, true);
        run();
        auto const info = clock().getPosition();
        ASSERT_TRUE (info.hasValue());
        // In four-four the bar lines lie on multiples of 4, so beat 9.5 is in the bar that starts
        // at 8. Bars count from zero, which makes that bar 2.
        EXPECT_EQ (*info->getPpqPositionOfLastBarStart(), 8.0);
        EXPECT_EQ (*info->getBarCount(), 2);
        EXPECT_EQ (info->getTimeSignature()->numerator, 4);
        EXPECT_EQ (info->getTimeSignature()->denominator, 4);
        // The position is the start of the block just processed, although the clock has moved on
        // to the block's end by now.
        EXPECT_EQ (*info->getPpqPosition(), 9.5);
        EXPECT_EQ (*info->getBpm(), 120.0);
        EXPECT_EQ (*info->getTimeInSamples(), 228000);
        // 228000 samples / 48000 Hz = 4.75 seconds.
        EXPECT_DOUBLE_EQ (*info->getTimeInSeconds(), 4.75);
        EXPECT_TRUE (info->getIsPlaying());
        EXPECT_FALSE (info->getIsRecording());
        EXPECT_FALSE (info->getIsLooping());
        EXPECT_FALSE (info->getLoopPoints().hasValue());
        EXPECT_FALSE (info->getHostTimeNs().hasValue());
    }

    //==========================================================================
    struct FollowCase
    {
        char const* label;
        double ahead;       // the followed clock's lead over the position, in beats
        bool startRequest;  // a play request in the same block
        double blockBeat;
    };

    class Follow : public Transport, public ::testing::WithParamInterface<FollowCase> {};

    // The followed clock is given as a beat and the time it was read, so the engine has to carry
    // it forward to now. For 0.5 ahead it reads 10.25 at 4875 ms, which is 10.5 at 5000 ms; a
    // tenth of the 0.5 gap moves the block to 10.05.
    TEST_P (Follow, PullsThePositionTowardTheClock)
    {
        auto const& c = GetParam();
        double nowMs = 5000.0;
        // Holds a reference to a local variable, so no block may run once this test body has
        // returned.
        clock().now = [&nowMs] { return nowMs; };
        // The case with a play request has to begin stopped, or the block would not count as the
        // one that starts.
        placeAt (10.0, ! c.startRequest);
        clock().transport = c.startRequest ? 1 : -1;
        clock().followBeat = 10.0 + c.ahead - 0.25;  // a quarter beat ago at 120 BPM is 125 ms
        clock().followMs = nowMs - 125.0;
        run();

        EXPECT_NEAR (clock().blockBeat, c.blockBeat, 1e-12);
    }

    // The gap decides the kind of pull: half a beat is closed by a tenth per block, while 1.5 or 2
    // beats are closed at once, in either direction.
    INSTANTIATE_TEST_SUITE_P (
        Engine, Follow,
        ::testing::Values (
            FollowCase { "1.5 ahead jumps", 1.5, false, 11.5 },
            FollowCase { "0.5 ahead moves a tenth", 0.5, false, 10.05 },
            FollowCase { "0.5 behind moves a tenth", -0.5, false, 9.95 },
            FollowCase { "2 behind jumps", -2.0, false, 8.0 },
            FollowCase { "no pull in the block that starts", 1.5, true, 10.0 }));

    TEST_F (Transport, NoPullWithoutAFollowedBeatOrWhileStopped)
    {
        placeAt (10.0, true);
        // -1 means that no clock is followed.
        clock().followBeat = -1.0;
        run();
        EXPECT_EQ (clock().blockBeat, 10.0);

        placeAt (10.0, false);
        clock().followBeat = 12.0;
        // Read at this very moment, the clock is a full 2 beats ahead, enough for a jump while
        // playing. Being stopped is what holds the position here.
        clock().followMs = clock().now();
        run();
        EXPECT_EQ (clock().blockBeat, 10.0);
    }

    //==========================================================================
    struct WindowCase
    {
        char const* label;
        // The takeState value before the block: 0 idle, 1 armed, 2 recording, 3 ending on the next
        // bar line.
        int state;
        bool playing;
        double beat;
        int request;     // transport request for this block
        double locate;   // locate request for this block
        // The length of the take before this block. It matters when a take is ending on a bar
        // line, where 0 means that nothing has been recorded yet.
        int64_t samplesBefore;
        int first, end;  // the block's take window
        int stateAfter;
        // Whether the take finished in this block.
        bool done;
    };

    class TakeWindowByState : public Transport, public ::testing::WithParamInterface<WindowCase> {};

    // Runs one block from a given state and checks the window, the next state and the sample count
    // together, since the three have to agree.
    TEST_P (TakeWindowByState, OpensAndClosesOnBarLines)
    {
        auto const& c = GetParam();
        placeAt (c.beat, c.playing);
        clock().transport = c.request;
        clock().locateTo = c.locate;
        engine.takeState = c.state;
        engine.takeSamples = c.samplesBefore;
        run();

        EXPECT_EQ (engine.takeWindow.first, c.first);
        EXPECT_EQ (engine.takeWindow.end, c.end);
        EXPECT_EQ (engine.takeState.load(), c.stateAfter);
        EXPECT_EQ (engine.takeDone.load(), c.done);

        // The window runs from first up to but not including end. Both -1..-1 and 0..0 add
        // nothing, while 0..200 takes a count of 1000 to 1200.
        auto const written = c.first >= 0 && c.end > c.first ? c.end - c.first : 0;
        EXPECT_EQ (engine.takeSamples.load(), c.samplesBefore + written);
    }

    // The beat that lies a number of samples ahead of a bar line, at 120 BPM and 48000 Hz. before
    // (8.0, 100) is 8 - 100 / 24000, so the line falls on sample 100 of the block.
    constexpr double before (double bar, int samples) { return bar - samples / samplesPerBeat; }

    // A line exactly one block away belongs to the next block, so the take stays armed. An ending
    // take closes with 0..0 when the line is on the first sample, but an empty take keeps going,
    // as that line is its own start. A stop closes the take without any samples from the stopped
    // block.
    INSTANTIATE_TEST_SUITE_P (
        Engine, TakeWindowByState,
        ::testing::Values (
            WindowCase { "armed, play from 0", 1, false, 6.0, 1, 0.0, 0, 0, block, 2, false },
            WindowCase { "armed, bar line inside", 1, true, before (8.0, 100), -1, -1.0, 0, 100, block, 2, false },
            WindowCase { "armed, bar line on the first sample", 1, true, 8.0, -1, -1.0, 0, 0, block, 2, false },
            WindowCase { "armed, no bar line", 1, true, 5.5, -1, -1.0, 0, -1, -1, 1, false },
            WindowCase { "armed, bar line just after the block", 1, true, before (8.0, block), -1, -1.0, 0, -1, -1, 1, false },
            WindowCase { "armed, stopped", 1, false, 8.0, -1, -1.0, 0, -1, -1, 1, false },
            WindowCase { "armed, play at 5.5", 1, false, 5.5, 1, -1.0, 0, -1, -1, 1, false },
            WindowCase { "recording", 2, true, 5.5, -1, -1.0, 1000, 0, block, 2, false },
            WindowCase { "recording, stop request", 2, true, 5.5, 0, -1.0, 1000, -1, -1, 0, true },
            WindowCase { "recording, stopped", 2, false, 5.5, -1, -1.0, 1000, -1, -1, 0, true },
            WindowCase { "ending, bar line inside", 3, true, before (16.0, 200), -1, -1.0, 1000, 0, 200, 0, true },
            WindowCase { "ending, no bar line", 3, true, 13.0, -1, -1.0, 1000, 0, block, 3, false },
            WindowCase { "ending, line on the first sample", 3, true, 16.0, -1, -1.0, 1000, 0, 0, 0, true },
            WindowCase { "ending, line on the first sample of an empty take", 3, true, 16.0, -1, -1.0, 0, 0, block, 3, false },
            WindowCase { "ending, stop request", 3, true, 13.0, 0, -1.0, 1000, -1, -1, 0, true },
            WindowCase { "idle", 0, true, before (8.0, 100), -1, -1.0, 0, -1, -1, 0, false }));

    TEST_F (Transport, ArmedAtBeatFivePointFiveStartsAtBeatEight)
    {
        engine.takeState = 1;
        clock().locateTo = 5.5;
        clock().transport = 1;

        int64_t startSample = -1;
        // Beat 8 is 2.5 beats or 60000 samples away. That is 117 full blocks and 96 samples, so
        // the limit of 200 is there just to end a failing run.
        for (int i = 0; i < 200 && startSample < 0; ++i)
        {
            run();
            if (engine.takeWindow.first >= 0)
            {
                EXPECT_LE (clock().blockBeat, 8.0);
                EXPECT_GT (clock().blockEndBeat, 8.0);
                // The window counts from the start of the block, so adding the block's sample
                // position gives the place on the timeline.
                startSample = clock().blockSamplePos + engine.takeWindow.first;
            }
        }
        EXPECT_EQ (startSample, 8 * 24000);
        EXPECT_EQ (engine.takeState.load(), 2);
    }

    TEST_F (Transport, EndingAtBeatThirteenEndsExactlyOnBeatSixteen)
    {
        clock().locateTo = 13.0;
        clock().transport = 1;
        // Set directly to recording, so the take starts at beat 13 without waiting for a bar line.
        // That is why 3 beats are expected in the end.
        engine.takeState = 2;
        run();
        // The end is asked for after one block has been recorded, so the take is not empty when
        // beat 16 comes.
        engine.takeState = 3;

        int64_t endSample = -1;
        for (int i = 0; i < 300 && endSample < 0; ++i)
        {
            run();
            // From 13 to 16 there are 72000 samples: 140 full blocks, then 320 samples of the
            // next. The window's end is the first sample no longer in the take.
            if (engine.takeDone.load())
                endSample = clock().blockSamplePos + engine.takeWindow.end;
        }
        EXPECT_EQ (endSample, 16 * 24000);
        EXPECT_EQ (engine.takeSamples.load(), 3 * 24000);
        EXPECT_EQ (engine.takeState.load(), 0);
    }

    //==========================================================================
    TEST_F (Transport, OversizeBlocksAreSplitIntoPassesOfTheirOwn)
    {
        auto& source = addSource();
        clock().locateTo = 0.0;
        clock().transport = 1;
        // The counter may have moved before the test, so the difference is what counts.
        auto const countBefore = engine.blockCount.load();
        run (1300);

        EXPECT_EQ (engine.blockCount.load() - countBefore, 3);
        ASSERT_EQ (source.calls, 3);

        int const sizes[] = { 512, 512, 276 };
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (source.seen[(size_t) i].samples, sizes[i]);
            // Each pass must show its own start: 0, 512 and 1024. Handing the callback's start to
            // all three would make nodes repeat the same stretch of time.
            EXPECT_EQ (source.seen[(size_t) i].sample, 512 * i);
            EXPECT_DOUBLE_EQ (source.seen[(size_t) i].beat, 512 * i / samplesPerBeat);
            EXPECT_TRUE (source.seen[(size_t) i].playing);
        }
        EXPECT_DOUBLE_EQ (clock().beatNow.load(), 1300 / samplesPerBeat);
        EXPECT_EQ (clock().samplePos, 1300);
        // After a split callback the block fields describe the last pass, here 1300 - 1024 = 276
        // samples.
        EXPECT_EQ (clock().blockSamples, 276);
    }

    TEST_F (Transport, EachPassHasItsOwnTakeWindow)
    {
        // The bar line at beat 8 falls 100 samples into the second pass.
        placeAt (before (8.0, 612), true);
        engine.takeState = 1;
        run (1300);

        EXPECT_EQ (engine.takeState.load(), 2);
        // 412 samples of the second pass and the 276 of the third make 688.
        EXPECT_EQ (engine.takeSamples.load(), 1300 - 612);
        // What can be read after the callback is the third pass's window, and that pass is
        // recorded from its first sample.
        EXPECT_EQ (engine.takeWindow.first, 0);
        EXPECT_EQ (engine.takeWindow.end, 276);
    }

    //==========================================================================
    /** A take armed at beat 5.5 and ended after beat 13, over every set-up of
        rates and block sizes; the random blocks run up to 1.6 times the
        prepared size, so that some are split into passes. */
    class TakeAcrossBlocks : public ::testing::TestWithParam<test::BlockSetup>
    {
    protected:
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        NoPorts ports;
        Engine engine { maker, ports };
    };

    TEST_P (TakeAcrossBlocks, StartsAndEndsOnTheSampleOfItsBarLines)
    {
        auto const setup = GetParam();
        engine.prepareToPlay (setup.rate, setup.prepared());
        auto& c = engine.clock;
        auto const beatSamples = setup.rate / 2.0;   // at 120 BPM
        auto const startSample = (juce::int64) std::llround (5.5 * beatSamples);

        c.locateTo = 5.5;
        c.transport = TransportRequest::play;
        engine.takeState = TakeState::armed;

        test::BlockSizes sizes (setup, setup.prepared() * 8 / 5);
        // Twice the prepared size is more than the largest block of 8/5, so the setSize calls
        // below can reuse this memory.
        juce::AudioBuffer<float> io (2, setup.prepared() * 2);
        juce::MidiBuffer events;
        juce::int64 played = 0;
        juce::int64 takeFirst = -1;
        auto passes = 0;
        auto const countBefore = engine.blockCount.load();

        for (int i = 0; i < 100000 && (takeFirst < 0 || engine.takeState.load() != TakeState::idle); ++i)
        {
            auto const n = sizes.next();
            io.setSize (2, n, false, false, true);
            io.clear();
            engine.processBlock (io, events);
            played += n;
            // Rounds up, as a remainder needs a pass of its own: 800 samples with 512 prepared
            // make 2 passes.
            passes += (n + setup.prepared() - 1) / setup.prepared();

            // Checked after every callback, so a miscounted split fails where it happens and not
            // at the end of the run.
            ASSERT_EQ (c.samplePos, startSample + played);
            ASSERT_NEAR (c.beatNow.load(), 5.5 + (double) played / beatSamples, 1.0e-9);

            // In the callback where the take starts it runs on to the callback's end, so the end
            // position less the samples taken so far is its first sample.
            if (takeFirst < 0 && engine.takeState.load() != TakeState::armed)
                takeFirst = c.samplePos - engine.takeSamples.load();
            // Called between callbacks, once the beat has passed 13. The next bar line is then 16,
            // where the take has to end.
            if (engine.takeState.load() == TakeState::recording && c.beatNow.load() > 13.0)
            {
                ASSERT_TRUE (engine.endTakeOnNextBar());
            }
        }

        EXPECT_EQ (engine.blockCount.load() - countBefore, passes) << "one count for each pass";
        EXPECT_EQ (takeFirst, (juce::int64) 8 * (juce::int64) beatSamples);
        EXPECT_EQ (engine.takeSamples.load(), (juce::int64) 8 * (juce::int64) beatSamples) << "beat 8 to beat 16";
        EXPECT_TRUE (engine.takeDone.load());
    }

    INSTANTIATE_TEST_SUITE_P (Setups, TakeAcrossBlocks, ::testing::ValuesIn (test::blockSetups()),
                              [] (auto const& info) { return info.param.name(); });

    //==========================================================================
    struct SafetyCase
    {
        char const* label;
        float in;
        float out;
    };

    class OutputSafety : public Transport, public ::testing::WithParamInterface<SafetyCase> {};

    // The source's pattern has length 1, so every sample of both channels carries the case's
    // value.
    TEST_P (OutputSafety, ClampsToTwoAndSilencesWhatIsNotFinite)
    {
        auto& source = addSource();
        source.pattern[0] = GetParam().in;
        run();

        // JUCE may skip work on a buffer marked as cleared, so the mark has to be gone once the
        // engine has written to it.
        EXPECT_FALSE (buffer.hasBeenCleared());
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (buffer.getSample (c, i), GetParam().out) << "channel " << c << " sample " << i;
    }

    // Infinity becomes silence, not the limit of 2, and the limit itself passes unchanged.
    INSTANTIATE_TEST_SUITE_P (
        Engine, OutputSafety,
        ::testing::Values (
            SafetyCase { "above two", 3.0f, 2.0f },
            SafetyCase { "below minus two", -2.5f, -2.0f },
            SafetyCase { "NaN", nan, 0.0f },
            SafetyCase { "plus infinity", inf, 0.0f },
            SafetyCase { "minus infinity", -inf, 0.0f },
            SafetyCase { "inside", 1.5f, 1.5f },
            SafetyCase { "on the limit", -2.0f, -2.0f }));

    // No source is connected here and run() hands in a cleared buffer, so the flag has to be unset
    // even though each sample is zero.
    TEST_F (Transport, SafetyMarksASilentBlockAsNotClear)
    {
        run();
        EXPECT_FALSE (buffer.hasBeenCleared());
        EXPECT_EQ (buffer.getMagnitude (0, block), 0.0f);
    }

    //==========================================================================
    /** The whole-mix take, written by the engine into a capturing writer. */
    class WholeMix : public Transport
    {
    protected:
        // Records exactly one block of the source. The thread is started before the writer that is
        // given to it, and recording is set by hand so that the take covers the block from its
        // first sample.
        void record (Source& source)
        {
            engine.takeThread.startThread();
            engine.mainWriter = std::make_unique<TakeWriter> (
                new CaptureWriter (left, right), engine.takeThread, 65536);
            placeAt (4.0, true);
            engine.takeState = 2;
            source.pattern = { inf, 3.0f, nan, 0.5f, -3.0f, -inf, 0.25f, 0.0f };
            source.patternLength = 8;
            // The inverted right channel makes the two sides differ, so that swapped or doubled
            // channels would show.
            source.right = -1.0f;
            run();
            // Back to idle before the writer goes, so the engine is not left in a recording state
            // without one.
            engine.takeState = 0;
            engine.mainWriter.reset();  // flushes
        }

        // These are destroyed before the engine in the base class. A writer still held by the
        // engine would then refer to dead vectors, which is why record() releases it.
        std::vector<float> left, right;
    };

    TEST_F (WholeMix, HoldsWhatLeftTheEngineAfterTheSafety)
    {
        auto& source = addSource();
        record (source);

        ASSERT_EQ ((int) left.size(), block);
        ASSERT_EQ ((int) right.size(), block);
        for (int i = 0; i < block; ++i)
        {
            // The callback's buffer still holds what the engine put out, so an exact match shows
            // that the take was written after the safety. A NaN would fail here, as it is not
            // equal to itself.
            ASSERT_EQ (left[(size_t) i], buffer.getSample (0, i)) << i;
            ASSERT_EQ (right[(size_t) i], buffer.getSample (1, i)) << i;
        }
        EXPECT_EQ (left[0], 0.0f) << "infinity is silenced in the file too";
        EXPECT_EQ (left[1], 2.0f);
        // The right channel is 3 x -1 = -3, which is clamped to -2.
        EXPECT_EQ (right[1], -2.0f);
    }

    TEST_F (WholeMix, MonoRecordsTheSameChannelOnBothSides)
    {
        // Has to come before addSource(), which connects as many channels as the engine has at
        // that time.
        engine.prepareFor (1, 1, rate, block);
        auto& source = addSource();
        record (source);

        ASSERT_EQ ((int) left.size(), block);
        // The source's inverted channel is not connected in mono, so both sides must come from
        // channel 0.
        EXPECT_EQ (left, right);
        // 0.5 is finite and within the limits, so it shows that real signal was recorded and not
        // just two equal silences.
        EXPECT_EQ (left[3], 0.5f);
    }

    //==========================================================================
    TEST_F (Transport, CallbackAllocatesNothingAfterTheFirstBlock)
    {
        addSource().pattern[0] = 0.5f;
        auto gate = engine.graph.addNode (std::make_unique<Compuerta>(), {}, UpdateKind::async);
        // A second path beside the source: input 0 through this node and the master to output 1,
        // where the graph adds it to the source's signal.
        engine.graph.addConnection ({ { engine.audioInNode, 0 }, { gate->nodeID, 0 } }, UpdateKind::async);
        engine.graph.addConnection ({ { gate->nodeID, 0 }, { engine.masterNode, 0 } }, UpdateKind::async);
        engine.graph.addConnection ({ { engine.masterNode, 0 }, { engine.audioOutNode, 1 } }, UpdateKind::async);
        engine.rebuildGraph();

        std::vector<float> left, right;
        engine.takeThread.startThread();
        engine.mainWriter = std::make_unique<TakeWriter> (
            new CaptureWriter (left, right), engine.takeThread, 65536);

        juce::AudioBuffer<float> io (2, block);
        juce::MidiBuffer events;
        // Reserved ahead of the count, so that adding the note in the loop does not have to grow
        // the buffer.
        events.ensureSize (256);
        // The first block runs before the count begins, so what it may allocate is not held
        // against the later ones.
        engine.processBlock (io, events);

        auto* gateNode = static_cast<Compuerta*> (gate->getProcessor());
        // Assigned before the count, since storing a callable in a function object may itself
        // allocate. The time stands still during the test.
        clock().now = [] { return 1000.0; };
        // 4 beats at 300 BPM last 0.8 seconds, which is 38400 samples or 75 x 512.
        clock().tempoNow = 300.0;  // a bar is 75 blocks
        auto takesEnded = 0;
        auto takesStarted = 0;

        // From here on the test's own code must not allocate either, so the loop uses nothing but
        // what was made above.
        test::CountAllocations allocations;

        // Beat 8 is 0.1 beats or 960 samples away, so the first take starts in the second block.
        clock().locateTo = 7.9;
        clock().transport = 1;
        engine.takeState = 1;
        for (int i = 0; i < 200; ++i)
        {
            // The first take is under way by now and ends at beat 12, near block 76, well before
            // the second is armed.
            if (i == 10)
                engine.takeState = 3;
            if (i == 90)
            {
                engine.takeState = 1;
                clock().followMs = 1000.0;
                // Half a beat ahead, so the position is pulled in small steps while the take is
                // armed, not in a jump.
                clock().followBeat = clock().beatNow.load() + 0.5;
            }
            if (i == 100)
            {
                gateNode->on = false;
                clock().followBeat = -1.0;
            }
            // The second take has started at beat 16 by this block, so the stop is what ends it.
            // Both ways of ending a take are covered.
            if (i == 170)
                clock().transport = 0;
            if (i == 180)
                clock().locateTo = 0.0;

            io.clear();
            events.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
            auto const stateBefore = engine.takeState.load();
            engine.processBlock (io, events);
            // The state before and after the callback is compared, so each change from armed to
            // recording is counted once.
            if (stateBefore == 1 && engine.takeState.load() == 2)
                ++takesStarted;
            // Reading and clearing in one step keeps a finished take from being counted again in
            // the next block.
            if (engine.takeDone.exchange (false))
                ++takesEnded;
        }

        EXPECT_EQ (allocations.count(), 0u);
        // Without these two counts the test could pass with no take ever recorded, and so say
        // nothing about the recording path.
        EXPECT_EQ (takesStarted, 2) << "the scenario runs two takes";
        EXPECT_EQ (takesEnded, 2);

        engine.takeState = 0;
        // The writer refers to the local vectors above, so it has to be released before they go
        // out of scope.
        engine.mainWriter.reset();
    }
}
} // namespace varo::moravel
