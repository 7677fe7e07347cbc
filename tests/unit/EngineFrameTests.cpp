// The engine frame: a new engine, preparation, the fixed graph nodes, bus
// layouts, the host state, and destruction while a MIDI input still sends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"

namespace varo::moravel
{
namespace
{
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;
    using NodeID = juce::AudioProcessorGraph::NodeID;

    // Sorts the ids because the tests compare them as whole lists, which must not depend on the
    // order in which the graph holds its nodes.
    std::vector<juce::uint32> nodeIds (juce::AudioProcessorGraph const& graph)
    {
        std::vector<juce::uint32> ids;
        for (auto* node : graph.getNodes())
            ids.push_back (node->nodeID.uid);
        std::sort (ids.begin(), ids.end());
        return ids;
    }

    // Gives each test a fresh engine on an empty maker and no ports. The engine is handed the
    // maker and the ports, so they are declared first: members are destroyed in reverse order, and
    // both outlive it.
    class EngineFrame : public ::testing::Test
    {
    protected:
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        NoPorts ports;
        Engine engine { maker, ports };
    };

    //==========================================================================
    TEST_F (EngineFrame, NewEngineHoldsTheFixedNodesAndANewRig)
    {
        EXPECT_EQ (engine.getName(), "VARO MORAVEL");
        EXPECT_EQ (engine.rigTree.getType(), rig::RIG);
        EXPECT_EQ (rig::getString (engine.rigTree, rig::name), "NEW RIG");
        EXPECT_EQ (rig::getDouble (engine.rigTree, rig::tempo, 0.0), 120.0);
        for (auto const* type : { &rig::FIELDS, &rig::GATES, &rig::PORTS, &rig::LEARN })
        {
            // An invalid ValueTree also reports zero children, so a missing child would pass the
            // count below. The ASSERT rules that out first.
            auto const child = engine.rigTree.getChildWithName (*type);
            ASSERT_TRUE (child.isValid()) << type->toString();
            EXPECT_EQ (child.getNumChildren(), 0);
        }

        EXPECT_EQ (nodeIds (engine.graph), (std::vector<juce::uint32> { 1, 2, 3 }));
        EXPECT_EQ (engine.audioInNode, NodeID { 1 });
        EXPECT_EQ (engine.audioOutNode, NodeID { 2 });
        EXPECT_NE (dynamic_cast<Master*> (engine.graph.getNodeForId (engine.masterNode)->getProcessor()), nullptr);
        EXPECT_EQ (engine.graph.getPlayHead(), &engine.clock);

        // Construction alone leaves the engine unprepared and the undo history empty, so building
        // the new rig is not a step the user could undo. The timer runs from the start, while the
        // take thread exists but has not been started.
        EXPECT_FALSE (engine.prepared.load());
        EXPECT_FALSE (engine.undo.canUndo());
        EXPECT_TRUE (engine.isTimerRunning());
        EXPECT_FALSE (engine.takeThread.isThreadRunning());
        EXPECT_EQ (engine.takeThread.getThreadName(), "VARO MORAVEL take");

        ASSERT_EQ (engine.getBusCount (true), 1);
        ASSERT_EQ (engine.getBusCount (false), 1);
        EXPECT_EQ (engine.getBus (true, 0)->getName(), "In");
        EXPECT_EQ (engine.getBus (false, 0)->getName(), "Out");
        EXPECT_EQ (engine.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
        EXPECT_EQ (engine.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());

        // ASSERT rather than EXPECT: the first set flag ends the test instead of printing a
        // failure for each entry.
        for (auto const& flag : engine.learnTable)
            ASSERT_FALSE (flag.load());
    }

    TEST_F (EngineFrame, RateOfZeroCountsAt44100AndPreparesNothing)
    {
        engine.prepareToPlay (0.0, 512);

        // The engine keeps the rate exactly as the host gave it, and only the clock falls back to
        // 44100. Code that divides by a rate has to know which of the two it reads.
        EXPECT_EQ (engine.sampleRate, 0.0);
        EXPECT_EQ (engine.clock.rate, 44100.0);
        EXPECT_FALSE (engine.prepared.load()) << "no river may queue MIDI into an unprepared collector";

        juce::AudioBuffer<float> buffer (2, 441);
        juce::MidiBuffer midi;
        // Set before the block so that counting starts at beat 0 with the transport running. The
        // block lasts 441 / 44100 = 0.01 s, and 120 BPM is 2 beats a second, which gives 0.02
        // beats.
        engine.clock.locateTo = 0.0;
        engine.clock.transport = 1;
        engine.processBlock (buffer, midi);

        EXPECT_DOUBLE_EQ (engine.clock.beatNow.load(), 0.02);  // 441 samples at 44100 and 120 BPM
        // JUCE does not clear a new AudioBuffer and the test does not either, so silence here
        // depends on processBlock writing zeros even though the graph is unprepared.
        EXPECT_EQ (buffer.getMagnitude (0, 441), 0.0f);
    }

    TEST_F (EngineFrame, RateOfZeroAfterPlayingReleasesTheGraph)
    {
        engine.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (engine.prepared.load());
        // A negative rate is handled like zero: the engine goes from prepared back to unprepared,
        // and the odd value is still stored as given.
        engine.prepareToPlay (-1.0, 512);
        EXPECT_FALSE (engine.prepared.load());
        EXPECT_EQ (engine.sampleRate, -1.0);
    }

    TEST_F (EngineFrame, PreparingAgainReplacesTheInputAndOutputNodes)
    {
        engine.prepareToPlay (48000.0, 512);
        // Kept only as an address to compare with later. Its node is replaced by the second
        // prepareToPlay, so the pointer must not be dereferenced after that.
        auto* firstIn = engine.graph.getNodeForId (engine.audioInNode)->getProcessor();
        // The ASSERT proves that the connection existed, without which its absence at the end
        // would show nothing. With UpdateKind::async the graph does not rebuild within the call;
        // rebuildGraph follows for that.
        ASSERT_TRUE (engine.graph.addConnection ({ { engine.audioInNode, 0 }, { engine.masterNode, 0 } }, UpdateKind::async));
        engine.rebuildGraph();

        engine.prepareToPlay (44100.0, 256);

        EXPECT_TRUE (engine.prepared.load());
        // Only the three lowest ids are compared, so other nodes may exist beside them. The
        // replaced input and output come back under ids 1 and 2, which is why the processor's
        // address is needed to tell the new input node from the old.
        auto const ids = nodeIds (engine.graph);
        EXPECT_EQ (std::vector<juce::uint32> (ids.begin(), ids.begin() + 3), (std::vector<juce::uint32> { 1, 2, 3 }));
        EXPECT_NE (engine.graph.getNodeForId (engine.audioInNode)->getProcessor(), firstIn);
        EXPECT_FALSE (engine.graph.isConnected ({ { engine.audioInNode, 0 }, { engine.masterNode, 0 } }))
            << "no connection is left to a removed node";
        // Looks up both ends of each remaining connection, whichever nodes it joins, so a link to
        // an id that no longer exists shows up here.
        for (auto const& c : engine.graph.getConnections())
        {
            EXPECT_NE (engine.graph.getNodeForId (c.source.nodeID), nullptr);
            EXPECT_NE (engine.graph.getNodeForId (c.destination.nodeID), nullptr);
        }
        EXPECT_EQ (engine.sampleRate, 44100.0);
        EXPECT_EQ (engine.blockSize, 256);
        EXPECT_EQ (engine.clock.rate, 44100.0);
    }

    // Releasing undoes the preparation only. The fixed nodes and the rig stay in place, so a later
    // prepareToPlay has them to work with.
    TEST_F (EngineFrame, ReleaseKeepsTheGraphAndTheRig)
    {
        engine.prepareToPlay (48000.0, 512);
        engine.releaseResources();
        EXPECT_FALSE (engine.prepared.load());
        auto const ids = nodeIds (engine.graph);
        EXPECT_EQ (std::vector<juce::uint32> (ids.begin(), ids.begin() + 3), (std::vector<juce::uint32> { 1, 2, 3 }));
        EXPECT_EQ (rig::getString (engine.rigTree, rig::name), "NEW RIG");
    }

    TEST_F (EngineFrame, PrepareForSetsDiscreteBusesAndRuns)
    {
        engine.prepareFor (2, 2, 48000.0, 512);

        // A discrete pair is not equal to stereo() although both have two channels, so this shows
        // that prepareFor replaced the default layout of a new engine.
        EXPECT_EQ (engine.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::discreteChannels (2));
        EXPECT_EQ (engine.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::discreteChannels (2));
        EXPECT_EQ (engine.getSampleRate(), 48000.0);
        EXPECT_EQ (engine.getBlockSize(), 512);
        EXPECT_TRUE (engine.prepared.load());

        // The master, fed from the interface input, reaches the first output.
        engine.graph.addConnection ({ { engine.audioInNode, 0 }, { engine.masterNode, 0 } }, UpdateKind::async);
        // Only channel 0 is wired, on both sides of the master. Channel 1 has no path to the
        // output and must therefore come out silent.
        engine.graph.addConnection ({ { engine.masterNode, 0 }, { engine.audioOutNode, 0 } }, UpdateKind::async);
        engine.rebuildGraph();

        juce::AudioBuffer<float> buffer (2, 512);
        // A constant signal makes the gain readable at any sample: 0.25 in and 0.25 out at sample
        // 100 means unity gain through the master, and the left peak must show the same value.
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.25f, 512);
        buffer.clear (1, 0, 512);
        juce::MidiBuffer midi;
        // This note is here to be consumed: the check below expects processBlock to hand the host
        // back an empty MIDI buffer.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        engine.processBlock (buffer, midi);

        EXPECT_EQ (buffer.getSample (0, 100), 0.25f);
        EXPECT_EQ (buffer.getMagnitude (1, 0, 512), 0.0f);
        EXPECT_TRUE (midi.isEmpty());
        EXPECT_FLOAT_EQ (dynamic_cast<Master*> (engine.graph.getNodeForId (engine.masterNode)->getProcessor())->peakL.load(), 0.25f);
    }

    //==========================================================================
    struct LayoutCase
    {
        char const* label;
        int inputBuses;  // 0 or 1
        // Channels on the input bus, read only when inputBuses is 1.
        int ins;
        int outputBuses;
        // Channels on the output bus. Zero here with one bus is a different case from having no
        // bus: the bus exists but carries nothing.
        int outs;
        bool supported;
    };

    // EngineFrame already derives from ::testing::Test, so the parameter comes in through
    // WithParamInterface. TestWithParam would bring in a second Test base.
    class BusLayouts : public EngineFrame, public ::testing::WithParamInterface<LayoutCase> {};

    TEST_P (BusLayouts, AreCheckedOnTheMainBuses)
    {
        auto const& c = GetParam();
        juce::AudioProcessor::BusesLayout layout;
        for (int i = 0; i < c.inputBuses; ++i)
            layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (c.ins));
        for (int i = 0; i < c.outputBuses; ++i)
            layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (c.outs));

        EXPECT_EQ (engine.isBusesLayoutSupported (layout), c.supported);
    }

    // The rows fix the limits from both sides. Output needs one bus with 1 to 32 channels, so 0
    // and 33 fail while 1 and 32 pass. Input may be absent or empty but may not exceed 32.
    INSTANTIATE_TEST_SUITE_P (
        Engine, BusLayouts,
        ::testing::Values (
            LayoutCase { "stereo", 1, 2, 1, 2, true },
            LayoutCase { "no output bus", 1, 2, 0, 0, false },
            LayoutCase { "no output channels", 1, 2, 1, 0, false },
            LayoutCase { "33 outputs", 1, 2, 1, 33, false },
            LayoutCase { "33 inputs", 1, 33, 1, 2, false },
            LayoutCase { "32 each", 1, 32, 1, 32, true },
            LayoutCase { "input bus without channels", 1, 0, 1, 2, true },
            LayoutCase { "no input bus, mono out", 0, 0, 1, 1, true }));

    //==========================================================================
    TEST_F (EngineFrame, StateRoundTripsTheRigAsOneUndoStep)
    {
        // Both edits pass nullptr for the undo manager, so they go straight into the tree and
        // record no step.
        engine.rigTree.setProperty (rig::name, "SAVED", nullptr);
        engine.rigTree.getChildWithName (rig::FIELDS).appendChild (juce::ValueTree (rig::FIELD).setProperty (rig::uid, "a1", nullptr), nullptr);
        juce::MemoryBlock state;
        engine.getStateInformation (state);
        ASSERT_GT (state.getSize(), 0u);

        // A second engine with its own maker and ports takes the state, so what it shows
        // afterwards can only have come through the saved bytes.
        test::FakeMaker otherMaker { test::FakeMaker::Empty {} };
        NoPorts otherPorts;
        Engine other { otherMaker, otherPorts };
        other.setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_EQ (rig::getString (other.rigTree, rig::name), "SAVED");
        EXPECT_TRUE (other.field ("a1").isValid());
        EXPECT_EQ (test::lastTitle (other.undo), "OPENED");

        // One undo must bring back the whole earlier rig and leave nothing more to undo. If
        // loading were split over several transactions, canUndo would still be true here.
        other.undo.undo();
        EXPECT_EQ (rig::getString (other.rigTree, rig::name), "NEW RIG");
        EXPECT_FALSE (other.undo.canUndo());
    }

    TEST_F (EngineFrame, StateWithoutXmlChangesNothing)
    {
        // A ValueTree is a handle to shared data. Without createCopy, before would refer to the
        // live tree and the comparison below could not fail.
        auto const before = engine.rigTree.createCopy();
        char const junk[] = "not a rig at all";

        engine.setStateInformation (nullptr, 0);
        // sizeof counts the closing zero byte too, so 17 bytes are passed for 16 characters.
        engine.setStateInformation (junk, (int) sizeof (junk));

        EXPECT_TRUE (engine.rigTree.isEquivalentTo (before));
        EXPECT_FALSE (engine.undo.canUndo());
    }

    TEST_F (EngineFrame, FieldFindsByUid)
    {
        // This is a handle to the rig's own FIELDS child, so what is appended here is what
        // engine.field searches.
        auto fields = engine.rigTree.getChildWithName (rig::FIELDS);
        fields.appendChild (juce::ValueTree (rig::FIELD).setProperty (rig::uid, "0a1b2c3d4e", nullptr), nullptr);
        fields.appendChild (juce::ValueTree (rig::FIELD).setProperty (rig::uid, "ffffffffff", nullptr), nullptr);

        // Comparing ValueTrees with == asks whether both refer to the same node, so field must
        // return the node in the rig and not an equal copy. A uid that is not found gives an
        // invalid tree.
        EXPECT_EQ (engine.field ("ffffffffff"), fields.getChild (1));
        EXPECT_FALSE (engine.field ("0000000000").isValid());
        EXPECT_FALSE (engine.field ({}).isValid());
    }

    //==========================================================================
    TEST (EngineLifetime, DestroyedWhileAnInputSendsCallsNothingAfterwards)
    {
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        test::FakePortHub hub ({ "KEYS" }, {});
        // Held by pointer so that the engine can be destroyed at a chosen moment while the hub,
        // declared before it, lives on and keeps receiving.
        auto engine = std::make_unique<Engine> (maker, hub);
        ASSERT_TRUE (hub.onMessage != nullptr);

        // The engine's sync opens the enabled inputs; open this one by hand.
        hub.listenTo ({ "KEYS" });

        std::atomic<bool> sending { true };
        std::thread sender ([&]
        {
            auto note = 0;
            while (sending.load())
            {
                // Cycles through notes 36 to 83, which stays inside the MIDI range however long
                // the thread runs.
                hub.deliver ("KEYS", juce::MidiMessage::noteOn (1, 36 + (note++ % 48), 0.8f));
                std::this_thread::yield();
            }
        });

        // Waits for 200 deliveries so that messages are truly flowing when the engine goes, and
        // destruction meets a busy input rather than an idle one.
        while (hub.delivered() < 200)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        engine.reset();
        // Read after reset has returned, so any later rise in this count would mean a message was
        // delivered after the engine was gone.
        auto const deliveredAtDestruction = hub.delivered();

        // Keep sending for a while after the engine is gone.
        auto const droppedAtDestruction = hub.dropped();
        // Another 200 drops prove that the sender was still active after destruction and that the
        // hub turned its messages away.
        while (hub.dropped() < droppedAtDestruction + 200)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // The thread uses sending and hub by reference, so it must be stopped and joined before
        // they leave scope. Destroying a joinable std::thread would end the program, which is also
        // why the checks after its start are EXPECTs, which do not return early.
        sending = false;
        sender.join();
        hub.flush();

        EXPECT_EQ (hub.delivered(), deliveredAtDestruction);
        EXPECT_TRUE (hub.listening().isEmpty());
        EXPECT_FALSE (hub.onMessage);
        EXPECT_FALSE (hub.deliverNow ("KEYS", juce::MidiMessage::noteOn (1, 60, 0.5f)));
    }

    //==========================================================================
    /** Counts JUCE's assertion messages while it is the logger (in place of the
        test main's, which would fail the test on the first one). */
    class AssertionCount final : public juce::Logger
    {
    public:
        // Takes over as the current logger for its own lifetime and puts the previous one back at
        // the end, so nested loggers must end in reverse order.
        AssertionCount() : before (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
        ~AssertionCount() override { juce::Logger::setCurrentLogger (before); }

        // Only messages with JUCE's assertion prefix count. Others are dropped, not passed on to
        // the previous logger.
        void logMessage (juce::String const& message) override
        {
            if (message.startsWith ("JUCE Assertion failure"))
                ++count;
        }

        // Atomic because the assertion is logged on the thread that raised it, which here is not
        // the one reading the count.
        std::atomic<int> count { 0 };

    private:
        juce::Logger* before;
    };

    struct WindowCall
    {
        // Becomes the suffix of the test's name, so it has to be unique and made of letters,
        // digits or underscores.
        char const* name;
        std::function<void (Engine&)> call;
    };

    class MessageThreadOnly : public ::testing::TestWithParam<WindowCall>
    {
    };

    // Makes the same call twice on one engine, first on the test's own thread, which has to be the
    // message thread, then on another. Since the first call must count zero, whatever is counted
    // later comes from the second.
    TEST_P (MessageThreadOnly, AnOperationOfTheWindowCalledFromAnotherThreadIsAnAssertion)
    {
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        NoPorts ports;
        Engine engine { maker, ports };

        // Created after the engine, so assertions during construction still reach the previous
        // logger and are not counted here.
        AssertionCount assertions;
        GetParam().call (engine);
        EXPECT_EQ (assertions.count.load(), 0) << "on the message thread";

        std::thread other ([&] { GetParam().call (engine); });
        // Joining first ensures that the call has finished before the count is read and before the
        // engine is destroyed. At least one is asked for, since an operation may assert more than
        // once on its way.
        other.join();
        EXPECT_GE (assertions.count.load(), 1) << "from another thread";
    }

    INSTANTIATE_TEST_SUITE_P (
        Engine, MessageThreadOnly,
        ::testing::Values (WindowCall { "Edit", [] (Engine& e) { e.setTempo (100.0, true); } },
                           WindowCall { "Sync", [] (Engine& e) { e.sync(); } },
                           WindowCall { "File", [] (Engine& e) { e.loadRigTree (rig::empty ("OTHER"), "OPENED"); } },
                           WindowCall { "Scene", [] (Engine& e) { e.storeScene (1); } },
                           WindowCall { "Macro", [] (Engine& e) { e.setMacro (1, 0.5f, true); } },
                           WindowCall { "Learn", [] (Engine& e) { e.forget ("tempo"); } }),
        [] (auto const& info) { return std::string (info.param.name); });
}
} // namespace varo::moravel
