// An audio device that stops on a thread of its own (JACK's, when its server
// goes away) while the message thread edits: the engine's graph, sequences and
// products are released on the message thread only, by the engine's timer,
// and the audio side of the stop only lets go of its sequence. A start that
// comes first overtakes the release. With no device running, the transport
// shows stopped and a recording take ends.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
        EXPECT_FALSE (engine.releaseWanted.load());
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
} // namespace
} // namespace varo::moravel
