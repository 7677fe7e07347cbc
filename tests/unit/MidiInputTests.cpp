// The MIDI input path: following the clock of the followed input (tempo from
// the pulse ring, song position, start, continue, stop), the filter, key
// learn, program changes, the control change queue and its limit, the river
// routing, and messages that came broken from a port.
//
// Clock tests call the path directly with the time injected through the
// clock's `now`; river tests deliver through the fake hub's own thread.

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <vector>

#include "RigBuilder.h"
#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelMidiNodes.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/AllocationCounter.h"

namespace varo::moravel
{
namespace
{
    using Bytes = std::vector<int>;

    // Seconds on JUCE's high resolution counter, the time base on which a MidiMessageCollector
    // expects its messages to be stamped.
    double stampNow() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    juce::MidiMessage messageOf (Bytes const& bytes)
    {
        // Bytes holds ints so that tests can write computed values in braces without narrowing
        // errors; they are cut down to eight bits here.
        std::vector<juce::uint8> raw (bytes.begin(), bytes.end());
        return juce::MidiMessage (raw.data(), (int) raw.size(), stampNow());
    }

    /** A message of exactly these bytes, as a broken port may send it. JUCE
        asserts on a channel message of the wrong length; that assertion is
        kept out of the test log while the message is made (on this thread, with
        no other thread running that could log). */
    juce::MidiMessage brokenMessageOf (Bytes const& bytes)
    {
        struct Quiet final : juce::Logger
        {
            void logMessage (juce::String const&) override {}
        } quiet;

        // The quiet logger lives on this function's stack, so the earlier one has to be put back
        // before returning. Otherwise JUCE would keep a pointer to a logger that is gone.
        auto* const previous = juce::Logger::getCurrentLogger();
        juce::Logger::setCurrentLogger (&quiet);
        auto message = messageOf (bytes);
        juce::Logger::setCurrentLogger (previous);
        return message;
    }

    Bytes bytesOf (juce::uint8 const* data, int size) { return Bytes (data, data + size); }

    /** Everything waiting in a river's collector, as bytes. */
    std::vector<Bytes> drain (RiverIn* river)
    {
        std::vector<Bytes> taken;
        // A port without a river gives an empty list, the same as a river with nothing in it.
        // Tests that depend on the river being there check for it separately.
        if (river == nullptr)
            return taken;
        juce::MidiBuffer block;
        // This empties the collector, so a second drain shows only what has arrived since.
        river->collector.removeNextBlockOfMessages (block, 512);
        for (auto const event : block)
            taken.push_back (bytesOf (event.data, event.numBytes));
        return taken;
    }

    /** The control changes waiting for the timer, oldest first, left in the queue. */
    std::vector<Engine::CCEntry> waiting (Engine& engine)
    {
        std::vector<Engine::CCEntry> entries;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        // The queue is a ring, so the waiting entries can lie in two stretches: one up to the end
        // of the slots and one from their start. Reading the first and then the second keeps them
        // in order. As finishedRead() is not called, the entries stay.
        engine.ccQueue.prepareToRead (engine.ccQueue.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
            entries.push_back (engine.ccSlots[(size_t) (start1 + i)]);
        for (int i = 0; i < size2; ++i)
            entries.push_back (engine.ccSlots[(size_t) (start2 + i)]);
        return entries;
    }

    // Frees whatever is ready at this moment, which can include entries that arrived after an
    // earlier waiting().
    void takeAll (Engine& engine) { engine.ccQueue.finishedRead (engine.ccQueue.getNumReady()); }

    /** A rig with four inputs present:
          KEYS      on (no entry)
          PADS      on
          CLOCKBOX  off, and followed: listened to, but without a river
          all       an input literally named "all", on */
    class MidiInput : public ::testing::Test
    {
    protected:
        MidiInput()
        {
            // KEYS gets no entry on purpose, to show that an input the rig does not mention counts
            // as on.
            test::addPort (engine, "in", "PADS", true);
            test::addPort (engine, "in", "CLOCKBOX", false);
            engine.rigTree.setProperty (rig::follow, "CLOCKBOX", nullptr);
            // The path reads the time through this function, so tests set pulse times to the
            // fraction of a millisecond and need no sleeping.
            engine.clock.now = [this] { return nowMs; };
        }

        // Rivers take messages only while the engine is prepared, so tests that drain them start
        // here. Clock tests get by with sync() or less.
        void prepare()
        {
            engine.prepareToPlay (48000.0, 512);
            ASSERT_TRUE (engine.prepared.load());
        }

        /** The path, called as the input thread calls it, at the injected time. */
        void send (juce::String const& port, Bytes const& bytes) { engine.takePortMessage (port, messageOf (bytes)); }

        void pulseAt (double ms, juce::String const& port = "CLOCKBOX")
        {
            // The time has to be set before the message goes in, because the path reads it while
            // taking the pulse.
            nowMs = ms;
            send (port, { 0xF8 });
        }

        /** A start, then `pulses` pulses `gapMs` apart from t = 1000. Gives the last pulse's time. */
        double runClock (double gapMs, int pulses)
        {
            // The start clears gaps left from an earlier run, so counting begins from nothing. It
            // also asks for a locate to 0 and for play, which tests looking at those requests have
            // to reset.
            send ("CLOCKBOX", { 0xFA });
            auto t = 1000.0;
            for (int i = 0; i < pulses; ++i, t += gapMs)
                pulseAt (t);
            // The loop has already stepped past the last pulse, hence one gap back. For runClock
            // (20, 3) the pulses fall at 1000, 1020 and 1040, and 1040 is returned.
            return t - gapMs;
        }

        RiverIn* river (juce::String const& name) { return test::riverOf (engine, name); }

        // Stands before the engine because the engine's clock reads it through the function set in
        // the constructor.
        double nowMs = 1000.0;
        test::FakeMaker maker;
        test::FakePortHub hub { { "KEYS", "PADS", "CLOCKBOX", "all" }, {} };
        Engine engine { maker, hub };
    };

    //==========================================================================
    // Clock following

    struct TempoCase
    {
        char const* name;
        // The length of a whole beat; the tests divide it by 24 to get the gap between two pulses.
        double beatMs;     // 24 pulses
        double measured;   // followedBpm
        double tempo;      // tempoNow, clamped
    };

    // The measured tempo is 60000 / beat, rounded to a tenth: 97.34 gives 97.3 and 97.36 gives
    // 97.4. The limits of 30 and 300 apply only to tempoNow, while followedBpm keeps the measured
    // figure.
    TempoCase const tempoCases[] = {
        { "Bpm120", 500.0, 120.0, 120.0 },
        { "Bpm128", 468.75, 128.0, 128.0 },
        { "Bpm97_3", 60000.0 / 97.34, 97.3, 97.3 },   // rounded to a tenth
        { "Bpm97_4", 60000.0 / 97.36, 97.4, 97.4 },
        { "Bpm400ClampsTo300", 150.0, 400.0, 300.0 },
        { "Bpm20ClampsTo30", 3000.0, 20.0, 30.0 },    // gaps of 125 ms still count
    };

    class SteadyClock : public MidiInput, public ::testing::WithParamInterface<TempoCase>
    {
    };

    TEST_P (SteadyClock, SetsTheTempoOnceTheTwentyFourthGapIsMeasured)
    {
        engine.sync();
        // A value that no case produces, so an early write to the tempo would show.
        engine.clock.tempoNow.store (55.0);
        auto const gap = GetParam().beatMs / 24.0;

        runClock (gap, 24);  // 23 gaps
        EXPECT_EQ (engine.pulseGapCount, 23);
        EXPECT_EQ (engine.clock.tempoNow.load(), 55.0);

        // The first pulse has nothing before it to measure from, so 24 gaps take 25 pulses. This
        // is the 25th, and the tempo appears with it.
        pulseAt (1000.0 + 24 * gap);
        EXPECT_EQ (engine.pulseGapCount, 24);
        EXPECT_NEAR (engine.followedBpm, GetParam().measured, 1e-9);
        EXPECT_NEAR (engine.clock.tempoNow.load(), GetParam().tempo, 1e-9);
    }

    INSTANTIATE_TEST_SUITE_P (Tempos, SteadyClock, ::testing::ValuesIn (tempoCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    // The tempo is written only when its rounded value changes. Storing 77 behind the engine's
    // back makes this visible, as a needless write would bring 120 back.
    TEST_F (MidiInput, JitterThatKeepsTheRoundedTempoChangesNothing)
    {
        engine.sync();
        auto const gap = 500.0 / 24.0;
        auto t = runClock (gap, 25);
        ASSERT_EQ (engine.clock.tempoNow.load(), 120.0);

        // Pulses alternately 0.2 ms late and early: every window of 24 still sums to 500.
        engine.clock.tempoNow.store (77.0);
        // While jittered gaps replace steady ones, the sum of 24 is at most 500.2 ms, which gives
        // 119.95 and still rounds to 120.0.
        for (int i = 0; i < 48; ++i)
            pulseAt (t += gap + (i % 2 == 0 ? 0.2 : -0.2));

        EXPECT_EQ (engine.clock.tempoNow.load(), 77.0);
        EXPECT_EQ (engine.followedBpm, 120.0);
    }

    // The smallest step left after rounding has to get through. After 24 slower pulses the window
    // holds nothing but new gaps, and they sum to 60000 / 120.1 ms.
    TEST_F (MidiInput, ATenthOfABpmIsAChange)
    {
        engine.sync();
        auto t = runClock (500.0 / 24.0, 25);
        ASSERT_EQ (engine.followedBpm, 120.0);

        auto const slower = 60000.0 / 120.1 / 24.0;
        for (int i = 0; i < 24; ++i)
            pulseAt (t += slower);

        EXPECT_NEAR (engine.clock.tempoNow.load(), 120.1, 1e-9);
    }

    struct GapCase
    {
        char const* name;
        double gapMs;
        // True when the gap enters the ring. The limits themselves are outside: 0.5 and 250 are
        // both refused.
        bool measured;
    };

    GapCase const gapCases[] = {
        { "Doubled", 0.3, false },     { "HalfAMillisecond", 0.5, false }, { "JustAbove", 0.6, true },
        { "JustBelow250", 249.0, true }, { "Exactly250", 250.0, false },     { "Late", 300.0, false },
    };

    class PulseGap : public MidiInput, public ::testing::WithParamInterface<GapCase>
    {
    };

    // A refused gap is left out of the tempo only. The pulse still counts for the song position
    // and becomes the point from which the next gap is measured, so one bad pulse does not upset
    // those after it.
    TEST_P (PulseGap, IsMeasuredOnlyBetweenHalfAMillisecondAnd250)
    {
        engine.sync();
        runClock (20.0, 3);  // two gaps measured, the last pulse at 1040
        pulseAt (1040.0 + GetParam().gapMs);

        EXPECT_EQ (engine.pulseGapCount, GetParam().measured ? 3 : 2);
        EXPECT_EQ (engine.lastPulseMs, 1040.0 + GetParam().gapMs);
        EXPECT_EQ (engine.clockPulses, 4);
    }

    INSTANTIATE_TEST_SUITE_P (Gaps, PulseGap, ::testing::ValuesIn (gapCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    // After 2400 gaps the count must still be at least 24, so that the tempo goes on being
    // measured, and below 48, so that it neither grows without end nor falls back to a ring that
    // counts as unfilled.
    TEST_F (MidiInput, TheRingKeepsMeasuringLongAfterItFilled)
    {
        engine.sync();
        auto t = runClock (500.0 / 24.0, 1);
        for (int i = 0; i < 24 * 100; ++i)
            pulseAt (t += 500.0 / 24.0);

        EXPECT_GE (engine.pulseGapCount, 24);
        EXPECT_LT (engine.pulseGapCount, 48);
        EXPECT_EQ (engine.followedBpm, 120.0);

        // A new tempo still comes through the ring.
        for (int i = 0; i < 24; ++i)
            pulseAt (t += 60000.0 / 90.0 / 24.0);
        EXPECT_NEAR (engine.clock.tempoNow.load(), 90.0, 1e-9);
    }

    // Song position counts sixteenths: 32 of them are 32 / 4 = 8 beats and 32 * 6 = 192 pulses.
    // The next pulse marks beat 192 / 24 = 8 at its own time, and only then is the count raised to
    // 193.
    TEST_F (MidiInput, SongPositionLocatesAndTheNextPulseMarksItsBeat)
    {
        engine.sync();
        send ("CLOCKBOX", { 0xF2, 32, 0 });

        EXPECT_EQ (engine.clock.locateTo.load(), 8.0);
        EXPECT_EQ (engine.clockPulses, 192);

        pulseAt (2500.0);
        EXPECT_EQ (engine.clock.followBeat.load(), 8.0);
        EXPECT_EQ (engine.clock.followMs.load(), 2500.0);
        EXPECT_EQ (engine.clockPulses, 193);

        // The high byte counts 128 sixteenths.
        send ("CLOCKBOX", { 0xF2, 4, 1 });
        // The low byte comes first, so 4 and 1 make 4 + 128 = 132 sixteenths, which is 33 beats.
        EXPECT_EQ (engine.clock.locateTo.load(), 33.0);
        EXPECT_EQ (engine.clockPulses, 6 * 132);
    }

    TEST_F (MidiInput, StartClearsTheFollowStateAndRequestsPlayFromZero)
    {
        engine.sync();
        auto const t = runClock (500.0 / 24.0, 30);
        ASSERT_EQ (engine.followedBpm, 120.0);
        // runClock() sent a start of its own, so both requests are set back to -1, meaning none.
        // What is found afterwards then comes from the second start.
        engine.clock.locateTo.store (-1.0);
        engine.clock.transport.store (-1);

        nowMs = t + 10.0;
        send ("CLOCKBOX", { 0xFA });

        EXPECT_EQ (engine.pulseGapCount, 0);
        EXPECT_EQ (engine.lastPulseMs, -1.0);
        EXPECT_EQ (engine.followedBpm, 0.0);
        EXPECT_EQ (engine.clockPulses, 0);
        EXPECT_EQ (engine.clock.locateTo.load(), 0.0);
        EXPECT_EQ (engine.clock.transport.load(), 1);
        EXPECT_EQ (engine.clock.followBeat.load(), -1.0);
        EXPECT_EQ (engine.clock.tempoNow.load(), 120.0) << "the tempo stays until 24 new gaps are measured";
    }

    // Without the last pulse's time, the pause cannot be measured as one long gap. The gaps
    // already in the ring stay, so the tempo does not have to be learned anew.
    TEST_F (MidiInput, StopForgetsOnlyTheLastPulseAndContinuePlaysOn)
    {
        engine.sync();
        auto const t = runClock (500.0 / 24.0, 10);
        auto const gaps = engine.pulseGapCount;

        send ("CLOCKBOX", { 0xFC });
        EXPECT_EQ (engine.clock.transport.load(), 0);
        EXPECT_EQ (engine.clock.followBeat.load(), -1.0);
        EXPECT_EQ (engine.lastPulseMs, -1.0);
        EXPECT_EQ (engine.pulseGapCount, gaps);

        send ("CLOCKBOX", { 0xFB });
        EXPECT_EQ (engine.clock.transport.load(), 1);

        pulseAt (t + 500.0 / 24.0);
        EXPECT_EQ (engine.pulseGapCount, gaps) << "the first pulse after a continue measures no gap";
        // Ten pulses were counted before the stop, numbered from 0, so the next one is number 10
        // and marks beat 10 / 24. Continue does not reset the count as start does.
        EXPECT_EQ (engine.clock.followBeat.load(), 10.0 / 24.0);
    }

    TEST_F (MidiInput, StartAndStopDriveTheNextBlocks)
    {
        prepare();
        // Playing from beat 16 first makes the jump visible: only a locate to zero can make the
        // next block begin at 0.0.
        engine.clock.locateTo.store (16.0);
        engine.clock.transport.store (1);
        test::render (engine, 2);
        ASSERT_TRUE (engine.clock.playing.load());
        ASSERT_GT (engine.clock.beatNow.load(), 16.0);

        send ("CLOCKBOX", { 0xFA });
        // The messages only leave requests in the clock, and it is the next rendered block that
        // carries them out.
        test::render (engine, 1);
        EXPECT_TRUE (engine.clock.playing.load());
        EXPECT_EQ (engine.clock.blockBeat, 0.0);

        send ("CLOCKBOX", { 0xFC });
        test::render (engine, 1);
        EXPECT_FALSE (engine.clock.playing.load());
    }

    struct OtherPortCase
    {
        char const* name;
        juce::String follow;
        juce::String port;
    };

    // In the last case both names are empty and so equal. An empty name means that nothing is
    // followed and must not match a port that has no name.
    OtherPortCase const otherPortCases[] = {
        { "AnotherInput", "CLOCKBOX", "KEYS" },
        { "NothingFollowed", "", "KEYS" },
        { "NamelessPortWhileNothingIsFollowed", "", "" },
    };

    class UnfollowedClock : public MidiInput, public ::testing::WithParamInterface<OtherPortCase>
    {
    };

    // Sends each kind of clock message, with enough pulses to set a tempo if they were taken.
    // Afterwards each value must still be what it was before, where -1 means no request or no
    // time.
    TEST_P (UnfollowedClock, ChangesNothing)
    {
        engine.rigTree.setProperty (rig::follow, GetParam().follow, nullptr);
        engine.sync();
        engine.clock.tempoNow.store (55.0);

        auto const port = GetParam().port;
        send (port, { 0xFA });
        send (port, { 0xF2, 32, 0 });
        for (int i = 0; i < 30; ++i)
            pulseAt (1000.0 + i * 20.0, port);
        send (port, { 0xFC });
        send (port, { 0xFB });

        EXPECT_EQ (engine.clock.tempoNow.load(), 55.0);
        EXPECT_EQ (engine.clock.locateTo.load(), -1.0);
        EXPECT_EQ (engine.clock.transport.load(), -1);
        EXPECT_EQ (engine.clock.followBeat.load(), -1.0);
        EXPECT_EQ (engine.clockPulses, 0);
        EXPECT_EQ (engine.pulseGapCount, 0);
        EXPECT_EQ (engine.lastPulseMs, -1.0);
    }

    INSTANTIATE_TEST_SUITE_P (Ports, UnfollowedClock, ::testing::ValuesIn (otherPortCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    // The filter, key learn, program changes and control changes

    TEST_F (MidiInput, TimingMessagesReachNoRiverFromAnyInput)
    {
        prepare();
        // Covers both the followed input and one that is not, since the followed one acts on these
        // messages and the other does not. In neither case may they be passed on as notes are.
        for (auto const* port : { "KEYS", "CLOCKBOX" })
            for (auto const status : { 0xF8, 0xFA, 0xFB, 0xFC, 0xFE })
                send (port, { status });
        send ("KEYS", { 0xF2, 8, 0 });

        EXPECT_TRUE (drain (river ("KEYS")).empty());
        EXPECT_TRUE (drain (river ("all")).empty());
    }

    // Without a request waiting, even a proper note leaves learnedKey at -1. A note on with
    // velocity 0 means a note off in MIDI, so it must not count. The last note shows that the
    // channel does not matter and that velocity 1 is enough.
    TEST_F (MidiInput, AKeyLearnTakesOnlyANoteOnWithAVelocity)
    {
        send ("KEYS", { 0x90, 60, 100 });
        EXPECT_EQ (engine.learnedKey.load(), -1) << "no key learn waits";

        {
            // The request is shared with the input thread, so it is set and read under portLock.
            const juce::ScopedLock lock (engine.portLock);
            engine.onKeyLearned = [] (int) {};
        }
        send ("KEYS", { 0x90, 61, 0 });
        send ("KEYS", { 0x80, 62, 64 });
        EXPECT_EQ (engine.learnedKey.load(), -1);

        send ("KEYS", { 0x9A, 63, 1 });
        EXPECT_EQ (engine.learnedKey.load(), 63);
    }

    // The input path only stores the key, and timerCallback() then calls the waiting function. The
    // second request has replaced the first, so it alone hears 64, and by the time 65 arrives no
    // one is asking.
    TEST_F (MidiInput, ARequestedKeyIsAnsweredOnceAndALaterRequestReplacesTheOneWaiting)
    {
        std::vector<std::pair<int, int>> heard;  // which request, which key
        engine.requestKey ([&] (int key) { heard.push_back ({ 1, key }); });
        engine.requestKey ([&] (int key) { heard.push_back ({ 2, key }); });

        send ("KEYS", { 0x90, 64, 100 });
        engine.timerCallback();
        send ("KEYS", { 0x90, 65, 100 });
        engine.timerCallback();

        EXPECT_EQ (heard, (std::vector<std::pair<int, int>> { { 2, 64 } }));
        const juce::ScopedLock lock (engine.portLock);
        EXPECT_FALSE (engine.onKeyLearned) << "the request is used up";
    }

    // A single value and not a queue: when two changes arrive before the timer runs, the later one
    // wins.
    TEST_F (MidiInput, AProgramChangeIsLeftForTheTimer)
    {
        send ("KEYS", { 0xC3, 5 });
        EXPECT_EQ (engine.programChange.load(), 5);
        send ("PADS", { 0xC0, 127 });
        EXPECT_EQ (engine.programChange.load(), 127);
    }

    // The low half of the status byte counts channels from 0, so 0xB5 is channel 6 and 0xBF is
    // channel 16.
    TEST_F (MidiInput, AControlChangeIsQueuedWithItsChannelFromOne)
    {
        send ("KEYS", { 0xB5, 7, 100 });
        send ("KEYS", { 0xBF, 127, 0 });

        auto const entries = waiting (engine);
        ASSERT_EQ (entries.size(), 2u);
        EXPECT_EQ (entries[0].channel, 6);
        EXPECT_EQ (entries[0].number, 7);
        EXPECT_EQ (entries[0].value, 100);
        EXPECT_EQ (entries[1].channel, 16);
        EXPECT_EQ (entries[1].number, 127);
        EXPECT_EQ (entries[1].value, 0);
    }

    // The ring keeps one slot free to tell full from empty, so 512 slots hold 511 entries. When it
    // is full, the new entry is dropped and the oldest ones stay.
    TEST_F (MidiInput, TheFiveHundredTwelfthWaitingControlChangeIsDropped)
    {
        prepare();
        for (int i = 0; i < 600; ++i)
            send ("KEYS", { 0xB0 | (i % 16), (i / 16) % 128, i % 128 });

        auto const entries = waiting (engine);
        ASSERT_EQ (entries.size(), 511u);
        for (int i = 0; i < 511; ++i)
        {
            EXPECT_EQ (entries[(size_t) i].channel, i % 16 + 1) << i;
            EXPECT_EQ (entries[(size_t) i].number, (i / 16) % 128) << i;
            EXPECT_EQ (entries[(size_t) i].value, i % 128) << i;
        }

        // Nothing else breaks: every one reached the rivers, and other messages still work.
        EXPECT_EQ (drain (river ("KEYS")).size(), 600u);
        send ("KEYS", { 0xC0, 3 });
        EXPECT_EQ (engine.programChange.load(), 3);

        // Once the timer has taken them, the queue takes new ones.
        takeAll (engine);
        send ("KEYS", { 0xB2, 1, 2 });
        ASSERT_EQ (waiting (engine).size(), 1u);
        EXPECT_EQ (waiting (engine)[0].channel, 3);
    }

    //==========================================================================
    // Broken messages

    struct BrokenCase
    {
        char const* name;
        Bytes bytes;
    };

    // Two kinds of damage: a data byte of 0x80 or more, which MIDI keeps for status bytes, and a
    // message with fewer bytes than its status calls for. The stray data byte has no status at
    // all.
    BrokenCase const brokenCases[] = {
        { "StrayDataByte", { 0x45 } },
        { "ControllerNumberOf0x80", { 0xB0, 0x80, 0x10 } },
        { "ControllerValueOf0xFF", { 0xBF, 0x07, 0xFF } },
        { "ControlChangeCutShort", { 0xB0, 0x07 } },
        { "ControlChangeStatusOnly", { 0xB0 } },
        { "ProgramOf0x85", { 0xC0, 0x85 } },
        { "ProgramChangeStatusOnly", { 0xC0 } },
        { "NoteKeyOf0xFF", { 0x90, 0xFF, 0x40 } },
        { "NoteVelocityOf0x90", { 0x90, 0x40, 0x90 } },
        { "NoteCutShort", { 0x90, 0x40 } },
        { "SongPositionOf0x90", { 0xF2, 0x90, 0x7F } },
        { "SongPositionCutShort", { 0xF2, 0x10 } },
        { "PitchBendCutShort", { 0xE0, 0x00 } },
    };

    class BrokenMessage : public MidiInput, public ::testing::WithParamInterface<BrokenCase>
    {
    };

    TEST_P (BrokenMessage, IsDroppedWhole)
    {
        prepare();
        {
            const juce::ScopedLock lock (engine.portLock);
            // A key learn has to be waiting, or the broken notes would leave learnedKey at -1 even
            // if they were accepted.
            engine.onKeyLearned = [] (int) {};
        }

        auto const broken = brokenMessageOf (GetParam().bytes);
        // KEYS has a river and CLOCKBOX is followed, so between them the two ports reach each
        // place where a broken message could leave a trace.
        for (auto const* port : { "KEYS", "CLOCKBOX" })
            engine.takePortMessage (port, broken);

        EXPECT_EQ (engine.learnedKey.load(), -1);
        EXPECT_EQ (engine.programChange.load(), -1);
        EXPECT_EQ (engine.ccQueue.getNumReady(), 0);
        EXPECT_EQ (engine.clock.locateTo.load(), -1.0);
        EXPECT_EQ (engine.clockPulses, 0);
        EXPECT_TRUE (drain (river ("KEYS")).empty());
        EXPECT_TRUE (drain (river ("all")).empty());
    }

    INSTANTIATE_TEST_SUITE_P (FromAPort, BrokenMessage, ::testing::ValuesIn (brokenCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    // Rivers, through the hub's own delivery thread

    TEST_F (MidiInput, AMessageReachesItsOwnRiverAndTheAllRiver)
    {
        prepare();
        hub.deliver ("KEYS", messageOf ({ 0x91, 60, 100 }));
        // Delivery runs on the hub's own thread, so the test waits for it before looking into the
        // rivers.
        hub.flush();

        Bytes const note { 0x91, 60, 100 };
        EXPECT_EQ (drain (river ("KEYS")), std::vector<Bytes> { note });
        EXPECT_EQ (drain (river ("all")), std::vector<Bytes> { note });
        EXPECT_TRUE (drain (river ("PADS")).empty());
    }

    // Learning a key, queueing a control change or noting a program change does not use the
    // message up. The rivers get all of them, unchanged and in the order sent.
    TEST_F (MidiInput, EveryKindOfMessageReachesTheRiversToo)
    {
        prepare();
        {
            const juce::ScopedLock lock (engine.portLock);
            engine.onKeyLearned = [] (int) {};
        }

        std::vector<Bytes> const sent {
            { 0x90, 64, 90 },           // learned as a key as well
            { 0xB0, 1, 64 },            // queued for the timer as well
            { 0xC2, 4 },                // a program change as well
            { 0xE0, 0, 64 },            // pitch bend
            { 0xD0, 33 },               // channel pressure
            { 0xF0, 0x7E, 0x01, 0xF7 }, // system exclusive
            { 0xFF },                   // reset
        };
        for (auto const& bytes : sent)
            hub.deliver ("PADS", messageOf (bytes));
        hub.flush();

        EXPECT_EQ (drain (river ("PADS")), sent);
        EXPECT_EQ (drain (river ("all")), sent);
        EXPECT_EQ (engine.learnedKey.load(), 64);
        EXPECT_EQ (engine.ccQueue.getNumReady(), 1);
        EXPECT_EQ (engine.programChange.load(), 4);
    }

    // CLOCKBOX is off and heard only because it is followed. The other is an input whose name is
    // the same as that of the shared river, so looking its name up among the rivers would find one
    // that is not its own.
    class PortWithoutRiver : public MidiInput, public ::testing::WithParamInterface<char const*>
    {
    };

    TEST_P (PortWithoutRiver, FeedsNone)
    {
        prepare();
        juce::String const port (GetParam());
        // Empty rivers prove nothing if the port was never opened, so this is checked first.
        ASSERT_TRUE (hub.listening().contains (port));

        hub.deliver (port, messageOf ({ 0x90, 60, 100 }));
        hub.deliver (port, messageOf ({ 0xB0, 7, 1 }));
        hub.flush();

        for (auto const& [name, id] : engine.riverNodes)
            EXPECT_TRUE (drain (river (name)).empty()) << name;
        EXPECT_EQ (engine.ccQueue.getNumReady(), 1) << "its control changes still reach the timer";
    }

    INSTANTIATE_TEST_SUITE_P (Ports, PortWithoutRiver, ::testing::Values ("CLOCKBOX", "all"),
                              [] (auto const& info) { return std::string (info.param) == "all" ? "NamedAll" : "OnlyFollowed"; });

    TEST_F (MidiInput, NothingReachesARiverWhileUnprepared)
    {
        // sync() makes the rivers without preparing the engine, so what keeps them empty here is
        // the prepared flag and not a missing river.
        engine.sync();
        ASSERT_NE (river ("KEYS"), nullptr);
        ASSERT_FALSE (engine.prepared.load());

        hub.deliver ("KEYS", messageOf ({ 0x90, 60, 100 }));
        hub.deliver ("KEYS", messageOf ({ 0xB0, 7, 1 }));
        hub.flush();
        EXPECT_TRUE (drain (river ("KEYS")).empty());
        EXPECT_TRUE (drain (river ("all")).empty());
        EXPECT_EQ (engine.ccQueue.getNumReady(), 1);

        prepare();
        engine.releaseResources();
        hub.deliver ("KEYS", messageOf ({ 0x90, 61, 100 }));
        hub.deliver ("KEYS", messageOf ({ 0xB0, 7, 2 }));
        hub.flush();
        EXPECT_TRUE (drain (river ("KEYS")).empty());
        // Nothing takes entries from the queue in this test, so the second control change adds to
        // the first.
        EXPECT_EQ (engine.ccQueue.getNumReady(), 2);
    }

    TEST_F (MidiInput, ThePathAllocatesNothingOnceTheRiversHaveRoom)
    {
        prepare();
        {
            const juce::ScopedLock lock (engine.portLock);
            engine.onKeyLearned = [] (int) {};
        }
        // Strings and messages are made ahead of the count, since making a juce::String from text
        // allocates and would be blamed on the path.
        juce::String const keys ("KEYS"), clockbox ("CLOCKBOX");
        std::vector<std::pair<juce::String, juce::MidiMessage>> const messages {
            { keys, messageOf ({ 0x90, 60, 100 }) },  { keys, messageOf ({ 0xB0, 7, 100 }) },
            { keys, messageOf ({ 0xC0, 2 }) },         { keys, messageOf ({ 0xF0, 0x7E, 0x01, 0xF7 }) },
            { clockbox, messageOf ({ 0xFA }) },        { clockbox, messageOf ({ 0xF8 }) },
            { clockbox, messageOf ({ 0xF2, 8, 0 }) }, { clockbox, messageOf ({ 0xFC }) },
        };

        // The rivers' collectors grow once to hold a block's worth.
        for (int round = 0; round < 8; ++round)
            for (auto const& [port, message] : messages)
                engine.takePortMessage (port, message);
        // Both rivers and the queue are emptied, so the counted rounds start with the same room
        // and add exactly as much as the warm-up did.
        drain (river ("KEYS"));
        drain (river ("all"));
        takeAll (engine);

        // Counting starts here, so whatever is not part of the path has to be done above this
        // line.
        test::CountAllocations allocations;
        for (int round = 0; round < 8; ++round)
            for (auto const& [port, message] : messages)
                engine.takePortMessage (port, message);
        EXPECT_EQ (allocations.count(), 0u);
    }

    //==========================================================================
    // Threads: the input thread runs while the message thread swaps rivers,
    // renders and takes control changes.

    TEST_F (MidiInput, RiversComeAndGoWhileMessagesArrive)
    {
        prepare();
        auto const messages = 3000;
        for (int i = 0; i < messages; ++i)
        {
            // 3 ports and 4 kinds of message share no factor, so over 12 messages each port sends
            // each kind once.
            auto const port = i % 3 == 0 ? "KEYS" : i % 3 == 1 ? "PADS" : "CLOCKBOX";
            switch (i % 4)
            {
                case 0:  hub.deliver (port, messageOf ({ 0x90, i % 128, 100 })); break;
                case 1:  hub.deliver (port, messageOf ({ 0xB0, 1, i % 128 })); break;
                case 2:  hub.deliver (port, messageOf ({ 0xF8 })); break;
                // Three messages back is the note on for the same key, and from the same port,
                // because the ports repeat every three.
                default: hub.deliver (port, messageOf ({ 0x80, (i - 3) % 128, 0 })); break;
            }
        }

        auto taken = 0;
        // At least 40 rounds, and as many more as the hub needs to deliver every message.
        for (int round = 0; round < 40 || hub.delivered() + hub.dropped() < messages; ++round)
        {
            // The two settings change in opposite directions on each round: CLOCKBOX is followed
            // while PADS is off, and PADS is on while nothing is followed. Each sync() therefore
            // has inputs to open and close and a river to add or remove.
            engine.rigTree.setProperty (rig::follow, round % 2 == 0 ? "" : "CLOCKBOX", nullptr);
            rig::findPort (engine.rigTree, "in", "PADS").setProperty (rig::on, round % 2 == 0, nullptr);
            engine.sync();
            test::render (engine, 2);
            taken += (int) waiting (engine).size();
            takeAll (engine);
        }
        hub.flush();
        taken += (int) waiting (engine).size();
        takeAll (engine);

        EXPECT_EQ (hub.delivered() + hub.dropped(), messages);
        // An upper bound only. A quarter of the messages are control changes, 750 in all, but some
        // may be dropped by the hub, and one that arrives between waiting() and takeAll() is freed
        // without being counted.
        EXPECT_LE (taken, messages / 4);

        // The rivers of the last pass take what comes now.
        drain (river ("KEYS"));
        hub.deliver ("KEYS", messageOf ({ 0x90, 1, 1 }));
        hub.flush();
        EXPECT_EQ (drain (river ("KEYS")), (std::vector<Bytes> { Bytes { 0x90, 1, 1 } }));
    }
} // namespace
} // namespace varo::moravel
