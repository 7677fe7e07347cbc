// The rig listener's routing (straight into the nodes, or one asynchronous
// sync for a whole burst), a removed field keeping its product's state for
// undo, and the 33 ms timer's own steps.

#include <gtest/gtest.h>

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelLoopNodes.h"
#include "engine/graph/MoravelMidiNodes.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using test::addField;
    using test::addGate;
    using test::addPort;

    // Dispatches messages for about 60 ms, so a sync that was posted with an asynchronous trigger
    // gets its callback on this thread. Until a test calls this, a posted sync stays pending and
    // can be seen with isUpdatePending().
    void runMessageLoop()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    }

    // GoogleTest builds a new fixture for each test, so a change to the rig or a pending update
    // cannot leak into the next one. The ValueTree members are shared handles into the engine's
    // tree: writing through them reaches its listener just as an edit of rigTree does.
    class Listener : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The same name is given to the port below, and its outlet node is later looked up
            // under it.
            ports.setOutputs ({ "SYNTH" });
            field = addField (engine, "a", "VARO TONE");
            addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
            // The three gates give the tests one node of each sort to read back: an audio gate
            // from a to fx, a MIDI gate into a, and a loop from fx into its own side input.
            audioGate = addGate (engine, "g", rig::kAudio, "field:a", "field:fx");
            midiGate = addGate (engine, "m", rig::kMidi, rig::kAllMidiIn, "field:a");
            loopGate = addGate (engine, "l", rig::kAudio, "field:fx", "field:fx:side", true, 0.4, true);
            port = addPort (engine, "out", "SYNTH", true);
            // The rate matters to later tests: at 48000 Hz a millisecond is 48 samples.
            engine.prepareFor (2, 2, 48000.0, 512);
            // A clean start is the ground for the tests below: an update found pending later was
            // posted by the test's own change. A failure here is fatal in SetUp, so the test body
            // is then skipped.
            ASSERT_FALSE (engine.isUpdatePending());
        }

        // Gives nullptr both when the uid has no node and when the node holds no FakeProduct,
        // since dynamic_cast passes a null pointer on. Callers that go on to dereference it must
        // know the product is there.
        test::FakeProduct* productOf (juce::String const& uid)
        {
            auto* node = engine.fieldNode (uid);
            return node != nullptr ? dynamic_cast<test::FakeProduct*> (node->instance.get()) : nullptr;
        }

        // The engine is built from maker and ports, so both must be declared before it. They are
        // then also destroyed after it.
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
        juce::ValueTree field, audioGate, midiGate, loopGate, port;
    };

    //==========================================================================
    TEST_F (Listener, DraggingALevelPostsNoSync)
    {
        auto const rebuilds = engine.graphRebuilds;
        for (int i = 1; i <= 20; ++i)
        {
            // The node is read right after the write, with no message loop in between, so the
            // value has to arrive inside setProperty itself. Writing through the undo manager, as
            // a page does, must not change that.
            field.setProperty (rig::level, i * 0.05, &engine.undo);
            EXPECT_FLOAT_EQ (engine.fieldNode ("a")->level.load(), (float) (i * 0.05));
            audioGate.setProperty (rig::amount, i * 0.04, &engine.undo);
            engine.rigTree.setProperty (rig::masterLevel, i * 0.05, &engine.undo);
        }
        // Checked before the loop runs, because dispatching would deliver a pending sync and clear
        // the flag. The rebuild count afterwards catches a rebuild that came by another way.
        EXPECT_FALSE (engine.isUpdatePending());
        runMessageLoop();
        EXPECT_EQ (engine.graphRebuilds, rebuilds);
    }

    TEST_F (Listener, TenChangesBeforeTheMessageThreadRunsMakeOneSync)
    {
        // The counter is taken as a base because preparing the fixture may already have raised it.
        auto const rebuilds = engine.graphRebuilds;
        // It ends on another product than it began with: the one pass has a node to replace.
        for (int i = 0; i < 10; ++i)
            field.setProperty (rig::product, i % 2 == 0 ? "VARO TONE" : "VARO MONO", &engine.undo);
        // However many triggers arrive before the callback, they merge into one pending update.
        // That pass then reads the tree as it stands at the end: the last i is 9, which is odd, so
        // it finds VARO MONO.
        EXPECT_TRUE (engine.isUpdatePending());

        runMessageLoop();
        EXPECT_EQ (engine.graphRebuilds, rebuilds + 1);
        EXPECT_EQ (productOf ("a")->getName(), "VARO MONO");
    }

    //==========================================================================
    struct RowCase
    {
        char const* name;
        // Only the addresses of the shared identifiers are kept in the table. They are
        // dereferenced in the test body.
        juce::Identifier const* type;
        juce::Identifier const* property;
        // It has to differ from what the element holds already, because a ValueTree tells its
        // listeners nothing when a property is set to an equal value. A row expecting a sync would
        // then fail, and a row expecting none would pass without testing anything.
        juce::var value;
        bool postsSync;
    };

    // Each row gets the whole rig of Listener anew, so the rows do not depend on their order.
    class Rows : public Listener, public ::testing::WithParamInterface<RowCase> {};

    TEST_P (Rows, EachPropertyGoesStraightOrPostsOneSync)
    {
        auto const& c = GetParam();
        juce::ValueTree element;
        if (*c.type == rig::RIG)
            element = engine.rigTree;
        else if (*c.type == rig::FIELD)
            element = field;
        else if (*c.type == rig::GATE)
            element = audioGate;
        else if (*c.type == rig::PORT)
            element = port;
        else
        {
            // Elements the engine keeps no node for, made in place.
            element = juce::ValueTree (*c.type);
            juce::ValueTree holder ("HOLDER");
            // The element needs a place under rigTree, or the engine's listener would not hear its
            // changes. Appending the holder is itself a change that posts a sync, hence the cancel
            // below: what is pending afterwards can come only from the property.
            holder.appendChild (element, nullptr);
            engine.rigTree.appendChild (holder, nullptr);
            engine.cancelPendingUpdate();
        }

        // Compared in both directions: a missing sync fails the row, and so does a needless one
        // for a value that should go straight to its node.
        element.setProperty (*c.property, c.value, nullptr);
        EXPECT_EQ (engine.isUpdatePending(), c.postsSync);
    }

    // The same property can take different routes on different elements: on goes straight for a
    // field or a gate but posts a sync for a port, and late goes straight for both a field and a
    // port. A new row needs a unique name of letters, digits and underscores, because the name
    // becomes part of the test's name.
    INSTANTIATE_TEST_SUITE_P (
        Cases, Rows,
        ::testing::Values (
            RowCase { "field_pan", &rig::FIELD, &rig::pan, 0.5, false },
            RowCase { "field_mute", &rig::FIELD, &rig::mute, true, false },
            RowCase { "field_solo", &rig::FIELD, &rig::solo, true, false },
            RowCase { "field_ret", &rig::FIELD, &rig::ret, true, false },
            RowCase { "field_late", &rig::FIELD, &rig::late, 3.0, false },
            RowCase { "field_on", &rig::FIELD, &rig::on, false, false },
            RowCase { "field_level", &rig::FIELD, &rig::level, 0.5, false },
            RowCase { "field_state", &rig::FIELD, &rig::state, "0.", false },
            RowCase { "field_stateFormat", &rig::FIELD, &rig::stateFormat, "VST3", false },
            RowCase { "field_format", &rig::FIELD, &rig::format, "AudioUnit", false },
            RowCase { "field_product", &rig::FIELD, &rig::product, "VARO MONO", true },
            RowCase { "field_kind", &rig::FIELD, &rig::kind, "EFFECT", true },
            RowCase { "field_hwPort", &rig::FIELD, &rig::hwPort, "DESK", true },
            RowCase { "field_hwChannel", &rig::FIELD, &rig::hwChannel, 3, true },
            RowCase { "field_hwPair", &rig::FIELD, &rig::hwPair, 2, true },
            RowCase { "rig_masterLevel", &rig::RIG, &rig::masterLevel, 0.5, false },
            RowCase { "rig_lookahead", &rig::RIG, &rig::lookahead, 5.0, false },
            RowCase { "rig_tempo", &rig::RIG, &rig::tempo, 100.0, false },
            RowCase { "rig_follow", &rig::RIG, &rig::follow, "CLOCK", true },
            RowCase { "rig_name", &rig::RIG, &rig::name, "OTHER", true },
            RowCase { "rig_sceneBars", &rig::RIG, &rig::sceneBars, 2.0, true },
            RowCase { "port_late", &rig::PORT, &rig::late, 4.0, false },
            RowCase { "port_on", &rig::PORT, &rig::on, false, true },
            RowCase { "port_clock", &rig::PORT, &rig::clock, true, true },
            RowCase { "port_name", &rig::PORT, &rig::name, "OTHER", true },
            RowCase { "port_dir", &rig::PORT, &rig::dir, "in", true },
            RowCase { "gate_on", &rig::GATE, &rig::on, false, false },
            RowCase { "gate_amount", &rig::GATE, &rig::amount, 0.3, false },
            RowCase { "gate_channel", &rig::GATE, &rig::channel, 2, false },
            RowCase { "gate_transpose", &rig::GATE, &rig::transpose, 2, false },
            RowCase { "gate_channelOut", &rig::GATE, &rig::channelOut, 2, false },
            RowCase { "gate_lowest", &rig::GATE, &rig::lowest, 2, false },
            RowCase { "gate_highest", &rig::GATE, &rig::highest, 100, false },
            RowCase { "gate_velLow", &rig::GATE, &rig::velLow, 2, false },
            RowCase { "gate_velHigh", &rig::GATE, &rig::velHigh, 100, false },
            RowCase { "gate_velFixed", &rig::GATE, &rig::velFixed, 64, false },
            RowCase { "gate_octDown", &rig::GATE, &rig::octDown, true, false },
            RowCase { "gate_octUp", &rig::GATE, &rig::octUp, true, false },
            RowCase { "gate_src", &rig::GATE, &rig::src, "in:1", true },
            RowCase { "gate_dst", &rig::GATE, &rig::dst, "out:1", true },
            RowCase { "gate_kind", &rig::GATE, &rig::kind, "midi", true },
            RowCase { "gate_loop", &rig::GATE, &rig::loop, true, true },
            RowCase { "link_cc", &rig::LINK, &rig::cc, 7, false },
            RowCase { "scene", &rig::SCENE, &rig::name, "VERSE", true },
            RowCase { "fv", &rig::FV, &rig::level, 0.5, true },
            RowCase { "gv", &rig::GV, &rig::amount, 0.5, true },
            RowCase { "macro", &rig::MACRO, &rig::value, 0.5, true },
            RowCase { "map", &rig::MAP, &rig::lo, 0.1, true }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Listener, ChildrenAddedRemovedOrRedirectedPostASyncButReorderingDoesNot)
    {
        auto gates = rig::container (engine.rigTree, rig::GATES);
        // Reordering fires a callback of its own in ValueTree, apart from those for adding and
        // removing, so it can be left without a sync.
        gates.moveChild (0, 1, nullptr);
        EXPECT_FALSE (engine.isUpdatePending());

        gates.appendChild (juce::ValueTree (rig::GATE), nullptr);
        EXPECT_TRUE (engine.isUpdatePending());
        // Without this cancel the update posted by the append would still be pending, and the
        // check after the removal would prove nothing.
        engine.cancelPendingUpdate();

        // The last child is the empty gate appended above, so the fixture's own gates stay in
        // place.
        gates.removeChild (gates.getNumChildren() - 1, nullptr);
        EXPECT_TRUE (engine.isUpdatePending());
        engine.cancelPendingUpdate();

        // The listener callback is called directly, with the same tree, so the sync can only come
        // from the callback and not from any changed content.
        engine.valueTreeRedirected (engine.rigTree);
        EXPECT_TRUE (engine.isUpdatePending());
    }

    //==========================================================================
    TEST_F (Listener, StraightValuesReachTheNodes)
    {
        // Each value is read back at once and no message loop runs in this test, so what the nodes
        // hold was written by the listener during setProperty.
        field.setProperty (rig::mute, true, nullptr);
        EXPECT_TRUE (engine.fieldNode ("a")->mute.load());
        field.setProperty (rig::pan, 0.5, nullptr);
        EXPECT_FLOAT_EQ (engine.fieldNode ("a")->pan.load(), 0.5f);
        engine.rigTree.setProperty (rig::masterLevel, 0.5, nullptr);
        EXPECT_FLOAT_EQ (test::nodeAs<Master> (engine, engine.masterNode)->level.load(), 0.5f);

        // The lookahead is in milliseconds and the node's lineUp in samples: 12 ms at 48 samples
        // per millisecond is 576.
        engine.rigTree.setProperty (rig::lookahead, 12.0, nullptr);
        EXPECT_EQ (engine.fieldNode ("a")->lineUp.load(), 576);
        // The outlet holds the difference between the lookahead and the port's own lateness: 12 -
        // 5 = 7 ms. The check therefore depends on the lookahead having been set to 12 just
        // before.
        port.setProperty (rig::late, 5.0, nullptr);
        EXPECT_DOUBLE_EQ (test::nodeAs<Outlet> (engine, engine.outletNodes.at ("SYNTH"))->late.load(), 7.0);

        // A tempo out of range is limited on its way to the clock: 500 arrives as 300.
        engine.rigTree.setProperty (rig::tempo, 500.0, nullptr);
        EXPECT_DOUBLE_EQ (engine.clock.tempoNow.load(), 300.0);

        audioGate.setProperty (rig::amount, 0.3, nullptr);
        audioGate.setProperty (rig::on, false, nullptr);
        auto* compuerta = test::nodeAs<Compuerta> (engine, engine.gateNodes.at ("g").node);
        EXPECT_FLOAT_EQ (compuerta->amount.load(), 0.3f);
        EXPECT_FALSE (compuerta->on.load());

        // The node registered for a loop gate is its LoopOut, which is the half that carries the
        // amount.
        loopGate.setProperty (rig::amount, 0.7, nullptr);
        EXPECT_FLOAT_EQ (test::nodeAs<LoopOut> (engine, engine.gateNodes.at ("l").node)->amount.load(), 0.7f);

        // Covers all the writes above together, since a single posted sync would still be pending
        // here.
        EXPECT_FALSE (engine.isUpdatePending());
    }

    TEST_F (Listener, AMidiGateTakesItsWholeShape)
    {
        // The values differ from one another wherever the type allows, so a property stored in the
        // wrong member shows up. The octave switches are written as the number 1 and must read as
        // true.
        for (auto const& [id, value] : std::vector<std::pair<juce::Identifier, int>> {
                 { rig::channel, 2 }, { rig::channelOut, 3 }, { rig::transpose, -12 }, { rig::lowest, 10 },
                 { rig::highest, 90 }, { rig::velLow, 5 }, { rig::velHigh, 99 }, { rig::velFixed, 64 },
                 { rig::octDown, 1 }, { rig::octUp, 1 } })
            midiGate.setProperty (id, value, nullptr);
        // Switching the gate off must leave the other values as they were, so they are all read
        // after this write.
        midiGate.setProperty (rig::on, false, nullptr);

        auto* node = test::nodeAs<MidiGate> (engine, engine.gateNodes.at ("m").node);
        EXPECT_EQ (node->channel.load(), 2);
        EXPECT_EQ (node->channelOut.load(), 3);
        EXPECT_EQ (node->transpose.load(), -12);
        EXPECT_EQ (node->lowest.load(), 10);
        EXPECT_EQ (node->highest.load(), 90);
        EXPECT_EQ (node->velLow.load(), 5);
        EXPECT_EQ (node->velHigh.load(), 99);
        EXPECT_EQ (node->velFixed.load(), 64);
        EXPECT_TRUE (node->octDown.load());
        EXPECT_TRUE (node->octUp.load());
        EXPECT_FALSE (node->on.load());

        // A property taken away reads as the schema's default.
        midiGate.removeProperty (rig::highest, nullptr);
        // The removal goes straight to the node as well: the highest key returns from 90 to 127 in
        // the same node pointer, with no sync run in between.
        EXPECT_EQ (node->highest.load(), 127);
    }

    //==========================================================================
    struct OldFieldCase
    {
        // The expected on and level are both checked in each row, because the risk lies in the
        // property that was not written: a change to one must not carry a wrong value for the
        // absent one into the node.
        char const* name;
        juce::Identifier const* absent;   // the property the file lacks
        juce::Identifier const* changed;  // the one a page moves
        juce::var value;
        bool on;
        float level;
    };

    // Shares the fixture's field a, from which each row takes one property before it moves the
    // other.
    class OldField : public Listener, public ::testing::WithParamInterface<OldFieldCase> {};

    TEST_P (OldField, AFieldWithoutOnOrLevelKeepsTheSchemaDefaults)
    {
        auto const& c = GetParam();
        field.removeProperty (*c.absent, nullptr);
        // Run directly so that the engine has already taken in the field without the property when
        // the other one changes. The change then meets the state a rig loaded in that form would
        // have.
        engine.sync();
        field.setProperty (*c.changed, c.value, nullptr);

        EXPECT_EQ (engine.fieldNode ("a")->on.load(), c.on);
        EXPECT_FLOAT_EQ (engine.fieldNode ("a")->level.load(), c.level);
    }

    // In the first row the field has no on property and its level moves to 0.5: the node must stay
    // on, as reading the gap as false would silence the field at the first touch of its fader. In
    // the other two rows the missing level must read as 1.0, whichever way the switch goes.
    INSTANTIATE_TEST_SUITE_P (
        Cases, OldField,
        ::testing::Values (OldFieldCase { "no_on_fader_moves", &rig::on, &rig::level, 0.5, true, 0.5f },
                           OldFieldCase { "no_level_switched_off", &rig::level, &rig::on, false, false, 1.0f },
                           OldFieldCase { "no_level_switched_on", &rig::level, &rig::on, true, true, 1.0f }),
        [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    TEST_F (Listener, RemovingAFieldKeepsItsProductForUndo)
    {
        // Both values are set on the live product only, so they can come back after the undo only
        // if the removal saved the product's state into the tree.
        productOf ("a")->stateText = "MINE";
        productOf ("a")->setParameter ("level", 0.3f);
        auto fields = rig::container (engine.rigTree, rig::FIELDS);

        // Starts a transaction of its own, so that the single undo() below takes back the removal
        // and nothing before it.
        engine.undo.beginNewTransaction ("REMOVE");
        fields.removeChild (field, &engine.undo);
        // The handle still refers to the detached tree, so its properties can be read after the
        // removal. The state must be there before the message loop runs, because the sync to come
        // drops the node and with it the product that could have supplied it.
        EXPECT_TRUE (rig::getString (field, rig::state).isNotEmpty());
        EXPECT_EQ (rig::getString (field, rig::stateFormat), "VST3");
        EXPECT_TRUE (engine.isUpdatePending());
        runMessageLoop();
        EXPECT_EQ (engine.fieldNode ("a"), nullptr);

        // Undo puts back the same tree, now with the saved state in it, and the next sync makes a
        // product from it. Both lookups after the loop therefore read a product that had to
        // restore its text and its parameter from that state.
        ASSERT_TRUE (engine.undo.undo());
        runMessageLoop();
        ASSERT_NE (productOf ("a"), nullptr);
        EXPECT_EQ (productOf ("a")->stateText, "MINE");
        EXPECT_FLOAT_EQ (productOf ("a")->parameterValue ("level"), 0.3f);
    }

    TEST_F (Listener, RemovingAFieldWithoutAProductStoresNothing)
    {
        auto ghost = addField (engine, "ghost", "VARO GHOST");
        engine.sync();
        // Sets the condition for the rest: the field was synced and ended in an error, so at its
        // removal there is no product to ask for a state. Nothing may then be written in its
        // place.
        ASSERT_EQ (engine.fieldErrors.count ("ghost"), 1u);

        rig::container (engine.rigTree, rig::FIELDS).removeChild (ghost, nullptr);
        EXPECT_FALSE (ghost.hasProperty (rig::state));
        EXPECT_FALSE (ghost.hasProperty (rig::stateFormat));
        EXPECT_TRUE (engine.isUpdatePending());
    }

    //==========================================================================
    TEST_F (Listener, TheTimerWritesAFollowedTempoWithoutAnUndoStep)
    {
        engine.rigTree.setProperty (rig::follow, "CLOCK", nullptr);
        // Changing follow posts a sync, as the table above shows. It is dropped here so that the
        // check further down sees only what the timer did.
        engine.cancelPendingUpdate();

        // 0.05 BPM from the 120 in the tree is below the threshold, so the tree keeps its value
        // and small wavering of the clock causes no writes. The timer's step is called directly,
        // which spares the test from waiting for it.
        engine.clock.tempoNow = 120.05;
        engine.timerCallback();
        EXPECT_DOUBLE_EQ (rig::getDouble (engine.rigTree, rig::tempo, 0.0), 120.0) << "less than 0.1 BPM apart";

        engine.clock.tempoNow = 128.0;
        engine.timerCallback();
        EXPECT_DOUBLE_EQ (rig::getDouble (engine.rigTree, rig::tempo, 0.0), 128.0);
        // Writing the tempo into the tree sends it through the listener and back to the clock, and
        // this round trip must leave the clock's value as it was.
        EXPECT_DOUBLE_EQ (engine.clock.tempoNow.load(), 128.0);
        EXPECT_FALSE (engine.undo.canUndo());
        EXPECT_FALSE (engine.isUpdatePending());

        // No sync runs between this write and the next timer step, so the timer has to respect the
        // new setting without one. The clock's 90 is ignored and the tree stays at 128.
        engine.rigTree.setProperty (rig::follow, "", nullptr);
        engine.clock.tempoNow = 90.0;
        engine.timerCallback();
        EXPECT_DOUBLE_EQ (rig::getDouble (engine.rigTree, rig::tempo, 0.0), 128.0) << "only a followed clock is written";
    }

    TEST_F (Listener, TheTimerAnswersAKeyLearnOnce)
    {
        // The callback captures this vector by reference, and the engine outlives the test body.
        // The callback must therefore be gone by the end, which the last check confirms.
        std::vector<int> heard;
        {
            // The callback is set and later inspected under portLock. The inner scope releases the
            // lock before the timer step is called.
            const juce::ScopedLock lock (engine.portLock);
            engine.onKeyLearned = [&] (int note) { heard.push_back (note); };
        }
        engine.timerCallback();
        EXPECT_TRUE (heard.empty()) << "no key heard yet";

        engine.learnedKey = 64;
        engine.timerCallback();
        // By now the callback has been used up, so 65 reaches nobody. It is still taken, which is
        // why learnedKey reads -1 at the end and not 65.
        engine.learnedKey = 65;
        engine.timerCallback();

        EXPECT_EQ (heard, (std::vector<int> { 64 }));
        EXPECT_EQ (engine.learnedKey.load(), -1);
        const juce::ScopedLock lock (engine.portLock);
        EXPECT_FALSE (engine.onKeyLearned);
    }

    TEST_F (Listener, TheTimerTakesWhatTheOtherThreadsLeft)
    {
        for (int i = 0; i < 3; ++i)
        {
            int start1, size1, start2, size2;
            // The FIFO hands out up to two ranges because free space may wrap around the end of
            // the slots. A single item fits into the first range, so size1 must be 1 and the
            // second can be ignored.
            engine.ccQueue.prepareToWrite (1, start1, size1, start2, size2);
            ASSERT_EQ (size1, 1);
            engine.ccSlots[(size_t) start1] = { 1, 7, i };
            // Comes after the slot is filled: this call is what makes the item visible to the
            // reader.
            engine.ccQueue.finishedWrite (1);
        }
        engine.touchedParam = 3;
        engine.programChange = 2;
        engine.takeDone = true;

        // One step must empty the whole queue, all three items, and not take one per tick. The two
        // numbers go back to -1 and the flag to false, so the next step does not handle them
        // again.
        engine.timerCallback();

        EXPECT_EQ (engine.ccQueue.getNumReady(), 0);
        EXPECT_EQ (engine.touchedParam.load(), -1);
        EXPECT_EQ (engine.programChange.load(), -1);
        EXPECT_FALSE (engine.takeDone.load());
    }
}
} // namespace varo::moravel
