// What an edit costs in render-sequence builds: one for an edit that changes
// a node or a connection, none for one that changes neither, and nothing more
// when the message loop runs; the graph itself builds no sequence.

#include <gtest/gtest.h>

#include <functional>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using test::addField;
    using test::addGate;

    // Work that JUCE defers to the message thread runs only while this loop turns. The 50 is
    // milliseconds, so every call costs about that much test time.
    void runMessageLoop() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    /** A tone into an effect into the main out, with the keys into the tone. */
    struct ToneRig
    {
        // The nodes come before the gates that name them as "field:tone" and "field:fx", and
        // prepareFor comes last, when the rig is whole. The tests read the rebuild counter only
        // after this constructor, so its own builds are never counted.
        ToneRig()
        {
            tone = addField (engine, "tone", "VARO TONE");
            addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
            addGate (engine, "keys", rig::kMidi, rig::kAllMidiIn, "field:tone");
            // This gate is kept for the tests because it is the tone's sole way to the output:
            // removing it must give silence.
            gate = addGate (engine, "water", rig::kAudio, "field:tone", "field:fx");
            addGate (engine, "out", rig::kAudio, "field:fx", "out:1");
            engine.prepareFor (2, 2, 48000.0, 512);
        }

        /** Plays the tone through the effect, with the message loop settled. */
        void sound()
        {
            // The note has to be fed before rendering starts. Three blocks then go by unchecked,
            // and the fourth must hold a steady 0.5 at index 0.
            test::feed (*test::riverOf (engine, "all"), juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127));
            test::render (engine, 3);
            // A failing ASSERT returns from sound() alone: the calling test carries on, with the
            // message loop not yet run.
            ASSERT_NEAR (test::render (engine, 1)[0], 0.5f, 0.002) << "the tone sounds through the effect";
            runMessageLoop();
        }

        // The maker and the ports are declared before the engine because its constructor takes
        // them. Members are built in this order and destroyed in reverse, so both outlive the
        // engine.
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
        // A ValueTree is a shared handle, so setting a property here edits the engine's own tree,
        // not a copy.
        juce::ValueTree tone, gate;
    };

    struct EditCase
    {
        char const* name;
        // Gets the rig's tone and its tone-to-effect gate; a case ignores what it doesn't need.
        std::function<void (Engine&, juce::ValueTree& tone, juce::ValueTree& gate)> edit;
        // The expected rise of graphRebuilds over the whole case, not a total.
        int builds;
    };

    TEST (GraphBuild, AnEditBuildsOnceWhenItChangesTheGraphAndNeverElse)
    {
        // The first six set values that leave nodes and connections alone. The last four add,
        // redirect or remove a connection, or swap the product behind a node.
        EditCase const cases[] = {
            { "a level", [] (Engine& e, auto& f, auto&) { f.setProperty (rig::level, 0.3, &e.undo); }, 0 },
            { "a pan", [] (Engine& e, auto& f, auto&) { f.setProperty (rig::pan, -0.5, &e.undo); }, 0 },
            { "a mute", [] (Engine& e, auto& f, auto&) { f.setProperty (rig::mute, true, &e.undo); }, 0 },
            { "a gate's amount", [] (Engine& e, auto&, auto& g) { g.setProperty (rig::amount, 0.2, &e.undo); }, 0 },
            { "the lookahead", [] (Engine& e, auto&, auto&) { e.rigTree.setProperty (rig::lookahead, 20.0, &e.undo); }, 0 },
            { "the tempo", [] (Engine& e, auto&, auto&) { e.rigTree.setProperty (rig::tempo, 97.0, &e.undo); }, 0 },
            { "a new gate", [] (Engine& e, auto&, auto&) { addGate (e, "more", rig::kAudio, "field:tone", "out:1"); }, 1 },
            { "a gate's end", [] (Engine& e, auto&, auto& g) { g.setProperty (rig::dst, "out:1", &e.undo); }, 1 },
            { "a gone gate", [] (Engine& e, auto&, auto& g) { g.getParent().removeChild (g, &e.undo); }, 1 },
            { "another product", [] (Engine& e, auto& f, auto&) { f.setProperty (rig::product, "VARO MONO", &e.undo); }, 1 },
        };

        for (auto const& c : cases)
        {
            // A fresh rig for each case keeps one edit from changing the start of the next.
            ToneRig r;
            auto const before = r.engine.graphRebuilds;
            c.edit (r.engine, r.tone, r.gate);
            // The first check comes before the message loop turns, so it shows that the build
            // happens inside sync() and isn't left to the deferred pass.
            r.engine.sync();
            EXPECT_EQ (r.engine.graphRebuilds - before, c.builds) << c.name;
            runMessageLoop();  // the engine's own deferred pass finds nothing more to build
            EXPECT_EQ (r.engine.graphRebuilds - before, c.builds) << c.name << ", after the message loop";
        }
    }

    TEST (GraphBuild, ThePassBuildsTheEditIntoTheSoundAtOnceAndTheMessageLoopBuildsNothingMore)
    {
        ToneRig r;
        auto& engine = r.engine;
        r.sound();

        // Taken after sound(), whose message loop has already delivered pending updates, so the
        // difference belongs to the removal alone.
        auto const before = engine.graphRebuilds;
        r.gate.getParent().removeChild (r.gate, &engine.undo);
        engine.sync();
        EXPECT_EQ (engine.graphRebuilds, before + 1);
        // No block is skipped here: the very first one after sync() must already be silent.
        for (int block = 0; block < 3; ++block)
            EXPECT_FLOAT_EQ (test::render (engine, 1)[0], 0.0f) << "the gate is gone from the sound, block " << block;

        runMessageLoop();
        EXPECT_EQ (engine.graphRebuilds, before + 1) << "the graph's own update builds nothing";
        EXPECT_FALSE (engine.isUpdatePending());
    }

    TEST (GraphBuild, TheGraphItselfIsNeverPreparedAndPlaysNothing)
    {
        ToneRig r;
        auto& engine = r.engine;
        r.sound();

        // Two channels of 512 samples match what the rig was prepared for. The buffer starts
        // cleared, so anything other than zero afterwards would have come from the graph.
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        engine.graph.processBlock (block, midi);
        EXPECT_EQ (block.getMagnitude (0, 512), 0.0f) << "the graph holds the nodes; the engine plays them";
        EXPECT_EQ (engine.graph.getSampleRate(), 48000.0) << "its channel counts and rate are still set for the I/O nodes";
    }

    TEST (GraphBuild, AGraphEditOutsideAPassReachesTheSoundThroughTheMessageLoop)
    {
        ToneRig r;
        auto& engine = r.engine;
        r.sound();

        auto const before = engine.graphRebuilds;
        // The edit bypasses the engine's tree and sync(). The async kind only queues an update, so
        // the build has to wait for the message loop below.
        engine.graph.disconnectNode (engine.masterNode, juce::AudioProcessorGraph::UpdateKind::async);
        runMessageLoop();
        EXPECT_EQ (engine.graphRebuilds, before + 1);
        // One block is rendered and dropped before the measured one, which leaves the change a
        // block to reach the sound.
        test::render (engine, 1);
        EXPECT_FLOAT_EQ (test::render (engine, 1)[0], 0.0f) << "the master is cut off from the output";
    }
}
} // namespace varo::moravel
