// An audio device that stops on a thread of its own (JACK's, when its server
// goes away) while the message thread edits: the engine's graph, sequences and
// products are released on the message thread only, by the engine's timer,
// and the audio side of the stop only lets go of its sequence. A start that
// comes first overtakes the release. With no device running, the transport
// shows stopped and a recording take ends. PLAY without a device changes
// nothing, and a device that opens never starts the rig by itself. Notes a
// MIDI output or a box sends end when the device stops.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "RigBuilder.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"

namespace varo::moravel
{
namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;

    /** An engine playing a tone on the main out from every MIDI input. */
    class DeviceStop : public ::testing::Test
    {
    protected:
        DeviceStop()
        {
            test::addField (engine, "tone", "VARO TONE");
            test::addGate (engine, "keys", rig::kMidi, rig::kAllMidiIn, "field:tone");
            test::addGate (engine, "out", rig::kAudio, "field:tone", "out:1");
            engine.prepareFor (2, 2, kRate, kBlock);
        }

        /** Plays blocks with a held note on the calling thread; the loudest sample. */
        float play (int blocks)
        {
            if (auto* river = test::riverOf (engine, "all"))
                test::feed (*river, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127));
            auto const peaks = test::render (engine, blocks);
            return std::max (peaks[0], peaks[1]);
        }

        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
    };

    TEST_F (DeviceStop, AStopOnTheDevicesOwnThreadLeavesTheReleaseToTheMessageThread)
    {
        auto const touched = test::FakeProduct::touchedOffTheMessageThread();

        // The device plays, stops, and a stray block after the stop.
        auto loudest = 0.0f, afterStop = -1.0f;
        std::thread device ([&]
        {
            loudest = play (8);
            engine.releaseResources();
            afterStop = play (1);
        });
        device.join();

        EXPECT_GT (loudest, 0.1f);
        EXPECT_EQ (test::FakeProduct::touchedOffTheMessageThread(), touched)
            << "no product was released or destroyed on the device's thread";
        EXPECT_FALSE (engine.prepared.load()) << "the MIDI input stops queueing at once";
        EXPECT_TRUE (engine.renderSettings.has_value()) << "the release waits for the message thread";
        EXPECT_EQ (afterStop, 0.0f) << "the audio side let go of its sequence";

        engine.timerCallback();
        EXPECT_FALSE (engine.renderSettings.has_value()) << "the timer released the engine";
        EXPECT_EQ (engine.releaseWanted.load(), Engine::noRelease);
        EXPECT_EQ (test::FakeProduct::touchedOffTheMessageThread(), touched);
        EXPECT_EQ (play (2), 0.0f) << "a released engine plays silence";
    }

    TEST_F (DeviceStop, AStartBeforeTheTimerOvertakesTheRelease)
    {
        std::thread device ([&] { engine.releaseResources(); });
        device.join();
        engine.prepareToPlay (kRate, kBlock);  // the device came back first
        engine.timerCallback();

        EXPECT_TRUE (engine.prepared.load());
        EXPECT_TRUE (engine.renderSettings.has_value());
        EXPECT_GT (play (8), 0.1f) << "the engine plays on after the start";
    }

    TEST_F (DeviceStop, AStopHandedOverForAnEarlierPreparationReleasesNothing)
    {
        // The device that stops was prepared at this generation; the next
        // device is prepared before that stop reaches the engine.
        auto const stopping = engine.preparation.load();
        engine.prepareToPlay (kRate, kBlock);
        std::thread device ([&] { engine.deviceStopped (stopping); });
        device.join();
        engine.timerCallback();

        EXPECT_TRUE (engine.prepared.load()) << "the MIDI input still queues";
        EXPECT_TRUE (engine.renderSettings.has_value()) << "the timer released nothing";
        EXPECT_GT (play (8), 0.1f) << "the device prepared last plays on";
    }

    TEST_F (DeviceStop, WithoutADevicePlayChangesNothingAndSaysWhereToChooseOne)
    {
        auto runs = false;
        engine.deviceRuns = [&runs] { return runs; };
        juce::StringArray said;
        engine.onStatus = [&said] (juce::String const& text) { said.add (text); };

        struct Way
        {
            char const* name;
            std::function<void()> press;
        };
        std::vector<Way> const ways {
            { "PLAY or SPACE", [this] { engine.playOrStop (false); } },
            { "SHIFT-PLAY", [this] { engine.playOrStop (true); } },
            { "the controller's PLAY", [this]
              {
                  engine.handleController (13, 54, 0);
                  engine.handleController (13, 54, 127);
              } },
        };

        for (auto const& way : ways)
        {
            for (auto const armed : { false, true })
            {
                said.clear();
                engine.takeState = armed ? TakeState::armed : TakeState::idle;
                engine.clock.locateTo = -1.0;

                way.press();

                EXPECT_EQ (said, juce::StringArray (Engine::noDeviceToPlayText())) << way.name;
                EXPECT_EQ (engine.clock.transport.load(), TransportRequest::none) << way.name << ": nothing waits";
                EXPECT_EQ (engine.clock.locateTo.load(), -1.0) << way.name;
                EXPECT_EQ (engine.takeState.load(), armed ? TakeState::armed : TakeState::idle) << way.name;

                // A device opens later: the rig stays where it was.
                engine.prepareToPlay (kRate, kBlock);
                test::render (engine, 8);
                EXPECT_FALSE (engine.clock.playing.load()) << way.name << ": the rig started by itself";
            }
        }
        engine.takeState = TakeState::idle;

        // With a device PLAY plays.
        runs = true;
        said.clear();
        engine.playOrStop (false);
        test::render (engine, 2);
        EXPECT_TRUE (engine.clock.playing.load());
        EXPECT_TRUE (said.isEmpty());
    }

    TEST_F (DeviceStop, ARequestLeftFromBeforeADeviceOpenedIsNotCarriedOut)
    {
        // A followed clock's start, while no device played.
        engine.clock.locateTo = 0.0;
        engine.clock.transport = TransportRequest::play;
        engine.prepareToPlay (kRate, kBlock);
        test::render (engine, 8);
        EXPECT_FALSE (engine.clock.playing.load());
    }

    TEST_F (DeviceStop, StopsDuringWholeRigUndoAndRedoTouchTheProductsOnlyOnTheMessageThread)
    {
        // Two whole rigs, each loaded as an undo step; the message thread
        // flips between them while the device plays, stops on its own thread
        // and is started again by the message thread, many times over.
        auto rigOf = [] (juce::String const& name, juce::StringArray const& products)
        {
            auto tree = rig::empty (name);
            for (int i = 0; i < products.size(); ++i)
            {
                auto const uid = "f" + juce::String (i);
                test::addField (tree, uid, products[i]);
                test::addGate (tree, "o" + juce::String (i), rig::kAudio, "field:" + uid, "out:1");
            }
            return tree;
        };
        engine.loadRigTree (rigOf ("ONE", { "VARO TONE", "VARO MONO", "VARO TONE" }), "OPENED");
        engine.loadRigTree (rigOf ("TWO", { "VARO MONO", "VARO TONE" }), "OPENED");
        engine.sync();

        auto const touched = test::FakeProduct::touchedOffTheMessageThread();
        constexpr int kStops = 60;
        enum : int { playing, stopping, stopped, done };
        std::atomic<int> state { playing };
        std::atomic<int> stops { 0 };

        std::thread device ([&]
        {
            juce::AudioBuffer<float> block (2, kBlock);
            juce::MidiBuffer midi;
            int blocks = 0;
            while (state.load() != done)
            {
                if (state.load() == playing)
                {
                    engine.processBlock (block, midi);
                    if (++blocks % 7 == 0)
                    {
                        engine.releaseResources();  // the server went
                        stops.fetch_add (1);
                        state.store (stopped);
                    }
                }
                else
                    std::this_thread::yield();
            }
        });

        for (int i = 0; stops.load() < kStops && i < 100000; ++i)
        {
            if (i % 2 == 0)
                engine.undo.undo();
            else
                engine.undo.redo();
            engine.sync();
            engine.timerCallback();
            if (state.load() == stopped)
            {
                engine.prepareToPlay (kRate, kBlock);  // the server is back
                state.store (playing);
            }
        }
        state.store (done);
        device.join();
        engine.timerCallback();

        EXPECT_GE (stops.load(), kStops);
        EXPECT_EQ (test::FakeProduct::touchedOffTheMessageThread(), touched)
            << "products are prepared, released and destroyed on the message thread only";
    }

    TEST_F (DeviceStop, WithoutADeviceTheTransportShowsStoppedAndARecordingTakeEnds)
    {
        struct Case
        {
            int takeBefore;
            int takeAfter;
            bool finishes;
        };
        for (auto const c : { Case { TakeState::idle, TakeState::idle, false },
                              Case { TakeState::armed, TakeState::armed, false },
                              Case { TakeState::recording, TakeState::idle, true },
                              Case { TakeState::ending, TakeState::idle, true } })
        {
            engine.clock.playing = true;
            engine.clock.transport = TransportRequest::play;
            engine.takeState = c.takeBefore;
            engine.takeDone = false;

            engine.stopWithoutDevice();

            EXPECT_FALSE (engine.clock.playing.load());
            EXPECT_EQ (engine.clock.transport.load(), TransportRequest::none) << "no later device starts the rig by itself";
            EXPECT_EQ (engine.takeState.load(), c.takeAfter) << "take state " << c.takeBefore;
            EXPECT_EQ (engine.takeDone.load(), c.finishes) << "take state " << c.takeBefore;
        }
        engine.takeState = TakeState::idle;
    }

    //==========================================================================
    /** A key held on a synth behind a MIDI output, or behind a box on the
        desk, when the device stops. */
    class HeldThroughAStop : public ::testing::TestWithParam<bool>
    {
    protected:
        HeldThroughAStop()
        {
            ports.setInputs ({ "KEYS" });
            ports.setOutputs ({ "SYNTH" });
            test::addPort (engine, "in", "KEYS", true);
            if (GetParam())
            {
                auto const box = engine.addHardware ("BOX", "SYNTH", 1, 0, 0.0);
                test::addGate (engine, "keys", rig::kMidi, rig::kAllMidiIn, "field:" + box);
            }
            else
            {
                test::addPort (engine, "out", "SYNTH", true);
                test::addGate (engine, "keys", rig::kMidi, rig::kAllMidiIn, "midiout:SYNTH");
            }
            engine.prepareFor (2, 2, kRate, kBlock);
        }

        /** A key from the input, stamped as an input stamps it. */
        void key (juce::MidiMessage message)
        {
            message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
            engine.takePortMessage ("KEYS", message);
        }

        int sent (int status) const
        {
            auto count = 0;
            for (auto const& log : ports.sinksOn ("SYNTH"))
                for (auto const& event : log->events())
                    if ((event.bytes[0] & 0xF0) == status && event.bytes[1] == 60)
                        ++count;
            return count;
        }

        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
    };

    TEST_P (HeldThroughAStop, TheStopEndsTheNoteAndNothingSoundsWhenTheDeviceIsBack)
    {
        key (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        test::render (engine, 2);
        ASSERT_EQ (sent (0x90), 1);
        ASSERT_EQ (sent (0x80), 0);

        // The server goes: the stop on its thread, the release on the message thread.
        std::thread device ([&] { engine.releaseResources(); });
        device.join();
        engine.timerCallback();
        EXPECT_EQ (sent (0x80), 1) << "the stop ended the note through the output";

        // The key comes up while nothing plays, then the device is back.
        key (juce::MidiMessage::noteOff (1, 60));
        engine.prepareToPlay (kRate, kBlock);
        test::render (engine, 8);
        EXPECT_GE (sent (0x80), sent (0x90)) << "a note was left sounding";
    }

    INSTANTIATE_TEST_SUITE_P (OutletAndBox, HeldThroughAStop, ::testing::Values (false, true),
                              [] (auto const& info) { return info.param ? "Box" : "Outlet"; });
} // namespace
} // namespace varo::moravel
