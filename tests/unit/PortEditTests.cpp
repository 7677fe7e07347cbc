// Port edits, clock follow and lookahead: titles, clamps, the PORT entries
// they make (an input and an output of one name kept apart), the lateness
// entry made outside the step, and the compound edit rule.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "engine/MoravelEngine.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"

namespace varo::moravel
{
namespace
{

    // GoogleTest makes a new fixture for each test, so each starts with a new engine. Several
    // tests depend on that: they expect no port entries and nothing to undo until they act.
    class PortEdits : public ::testing::Test
    {
    protected:
        // Looked up anew at each call. If the rig has no PORTS child the result is an invalid
        // tree, which ARigWithoutPortsStoresNothing uses as its check.
        juce::ValueTree ports() const { return engine.rigTree.getChildWithName (rig::PORTS); }
        juce::ValueTree entry (juce::String const& dir, juce::String const& name) const
        {
            // Direction and name together are the key, so an input and an output may share a name.
            return rig::findPort (engine.rigTree, dir, name);
        }

        // Writes with no undo manager, so a prepared entry adds no step and the tests can count
        // the titles of the edits alone.
        juce::ValueTree addEntry (juce::String const& dir, juce::String const& name, bool on)
        {
            juce::ValueTree p { rig::PORT };
            p.setProperty (rig::dir, dir, nullptr);
            p.setProperty (rig::name, name, nullptr);
            p.setProperty (rig::on, on, nullptr);
            p.setProperty (rig::clock, false, nullptr);
            ports().appendChild (p, nullptr);
            // A ValueTree is a handle on shared data, so a property the caller sets on the result
            // lands in the rig's own entry.
            return p;
        }

        /** The titles of the steps, the last one first. */
        juce::StringArray titles() const { return test::undoTitles (engine); }

        // The whole tree as text, so a comparison also notices a leftover entry or a changed
        // property that no test names.
        juce::String xml() const { return engine.rigTree.toXmlString(); }

        // The maker and the hub stand before the engine that is given them, so they are built
        // before it and destroyed after it.
        test::FakeMaker maker;
        NoPorts hub;
        Engine engine { maker, hub };
    };

    //==========================================================================
    // Every edit: one step with its title, and undo and redo restoring the tree.

    struct EditCase
    {
        char const* name;
        // Takes the engine as an argument, so the table can be built without one and both tests
        // below can run the same edit on their own.
        std::function<void (Engine&)> edit;
        char const* title;
    };

    // The titles show the value that was asked for, not the one that is stored: 250 appears in the
    // lookahead title although 200 is kept. Whole milliseconds are rounded with halves going to
    // the even number, so 12.5 reads 12 and 13.5 reads 14, and -0.3 reads 0 without a minus sign.
    // The direction is compared exactly: "IN" is not "in" and counts as an output.
    EditCase const editCases[] = {
        { "InputOff", [] (Engine& e) { e.setPortOn ("in", "KEYS", false); }, "MIDI IN KEYS OFF" },
        { "OutputOn", [] (Engine& e) { e.setPortOn ("out", "SYNTH", true); }, "MIDI OUT SYNTH ON" },
        { "OddDirectionReadsOut", [] (Engine& e) { e.setPortOn ("IN", "SYNTH", true); }, "MIDI OUT SYNTH ON" },
        { "Follow", [] (Engine& e) { e.setFollow ("CLOCKBOX"); }, "CLOCK: FOLLOW CLOCKBOX" },
        { "FollowAbsentPort", [] (Engine& e) { e.setFollow ("NOT HERE"); }, "CLOCK: FOLLOW NOT HERE" },
        { "ClockOn", [] (Engine& e) { e.setPortClock ("SYNTH"); }, "CLOCK TO SYNTH ON" },
        { "Lookahead", [] (Engine& e) { e.setLookahead (12.0); }, "LOOKAHEAD 12 ms" },
        { "LookaheadHalfDown", [] (Engine& e) { e.setLookahead (12.5); }, "LOOKAHEAD 12 ms" },
        { "LookaheadHalfUp", [] (Engine& e) { e.setLookahead (13.5); }, "LOOKAHEAD 14 ms" },
        { "LookaheadNearest", [] (Engine& e) { e.setLookahead (11.6); }, "LOOKAHEAD 12 ms" },
        { "LookaheadAboveRange", [] (Engine& e) { e.setLookahead (250.0); }, "LOOKAHEAD 250 ms" },
        { "LookaheadBelowRange", [] (Engine& e) { e.setLookahead (-3.0); }, "LOOKAHEAD -3 ms" },
        { "LookaheadSmallNegative", [] (Engine& e) { e.setLookahead (-0.3); }, "LOOKAHEAD 0 ms" },
        { "Late", [] (Engine& e) { e.setPortLate ("X", 300.0); }, "X LATE 300.0 ms" },
        { "LateOneDecimal", [] (Engine& e) { e.setPortLate ("X", 12.34); }, "X LATE 12.3 ms" },
        { "LateNegative", [] (Engine& e) { e.setPortLate ("X", -5.0); }, "X LATE -5.0 ms" },
    };

    // PortEdits already derives from testing::Test, so only the parameter interface is added;
    // TestWithParam would bring in a second Test base.
    class PortEdit : public PortEdits, public ::testing::WithParamInterface<EditCase>
    {
    };

    TEST_P (PortEdit, MakesOneStepWithItsTitle)
    {
        GetParam().edit (engine);
        // Comparing the whole list also fails if an edit opens a second step or leaves a stray one
        // behind.
        EXPECT_EQ (titles(), juce::StringArray { GetParam().title });
    }

    TEST_P (PortEdit, UndoAndRedoRestoreTheRigTree)
    {
        // A lookahead unlike the results of the cases, so that each lookahead edit really changes
        // the tree: -3 is clamped to 0, and 40 becomes 0.
        engine.rigTree.setProperty (rig::lookahead, 40.0, nullptr);
        // The entry has to exist beforehand. setPortLate makes a missing one outside its step, so
        // undo would leave it in the tree and the text could not match the one taken before the
        // edit.
        addEntry ("out", "X", true).setProperty (rig::late, 10.0, nullptr);

        auto const before = xml();
        GetParam().edit (engine);
        auto const after = xml();
        // Without this, an edit that did nothing would pass the undo and redo checks.
        ASSERT_NE (before, after);

        ASSERT_TRUE (engine.undo.undo());
        EXPECT_EQ (xml(), before);
        ASSERT_TRUE (engine.undo.redo());
        EXPECT_EQ (xml(), after);
    }

    INSTANTIATE_TEST_SUITE_P (EveryEdit, PortEdit, ::testing::ValuesIn (editCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    struct StoreCase
    {
        double given;
        double stored;
    };

    class LookaheadValue : public PortEdits, public ::testing::WithParamInterface<StoreCase>
    {
    };

    TEST_P (LookaheadValue, IsClampedToTwoHundred)
    {
        engine.setLookahead (GetParam().given);
        // What is stored is clamped but not rounded: 12.5 stays 12.5 although its title says 12.
        EXPECT_EQ ((double) engine.rigTree[rig::lookahead], GetParam().stored);
    }

    // Values outside 0 to 200 go to the nearer end, so 250 becomes 200 and -3 becomes 0, while 200
    // itself passes unchanged.
    INSTANTIATE_TEST_SUITE_P (Values, LookaheadValue,
                              ::testing::Values (StoreCase { 250.0, 200.0 }, StoreCase { -3.0, 0.0 },
                                                 StoreCase { 12.5, 12.5 }, StoreCase { 13.5, 13.5 },
                                                 StoreCase { 200.0, 200.0 }));

    class LateValue : public PortEdits, public ::testing::WithParamInterface<StoreCase>
    {
    };

    TEST_P (LateValue, IsClampedToTwoHundredFifty)
    {
        // There is no entry for X yet, so the call has to make the output entry before it can
        // store the value.
        engine.setPortLate ("X", GetParam().given);
        EXPECT_EQ ((double) entry ("out", "X")[rig::late], GetParam().stored);
        // Read back through the engine as well, so the getter and the tree have to agree on the
        // clamped value.
        EXPECT_EQ (engine.portLate ("X"), GetParam().stored);
    }

    // Lateness has a higher ceiling than lookahead, 250 instead of 200, and keeps its full
    // precision: 12.34 is stored where the title shows 12.3.
    INSTANTIATE_TEST_SUITE_P (Values, LateValue,
                              ::testing::Values (StoreCase { 300.0, 250.0 }, StoreCase { -1.0, 0.0 },
                                                 StoreCase { 12.34, 12.34 }, StoreCase { 250.0, 250.0 }));

    //==========================================================================
    TEST_F (PortEdits, SwitchingOnANewInputMakesItsEntryAndUndoRemovesIt)
    {
        engine.setPortOn ("in", "KEYS", true);

        ASSERT_EQ (ports().getNumChildren(), 1);
        auto const p = ports().getChild (0);
        EXPECT_EQ (p[rig::dir].toString(), "in");
        EXPECT_EQ (p[rig::name].toString(), "KEYS");
        EXPECT_TRUE ((bool) p[rig::on]);
        EXPECT_FALSE ((bool) p[rig::clock]);
        EXPECT_EQ (titles(), juce::StringArray { "MIDI IN KEYS ON" });

        // Making the entry belongs to the step, unlike the entry for a lateness, so one undo
        // removes it altogether.
        engine.undo.undo();
        EXPECT_EQ (ports().getNumChildren(), 0);
    }

    TEST_F (PortEdits, SwitchingOffANewOutputHoldsTheEntryAndTheChangeInOneStep)
    {
        // Switching off a port that has no entry still makes one, so the rig records the choice.
        engine.setPortOn ("out", "SYNTH", false);

        auto const p = entry ("out", "SYNTH");
        ASSERT_TRUE (p.isValid());
        EXPECT_FALSE ((bool) p[rig::on]);
        EXPECT_FALSE ((bool) p[rig::clock]);
        // The entry is filled in before it is added to the tree, so the step holds a single added
        // child and no property changes after it.
        EXPECT_EQ (engine.undo.getNumActionsInCurrentTransaction(), 1) << "the new entry carries its values";

        engine.undo.undo();
        EXPECT_EQ (ports().getNumChildren(), 0);
        EXPECT_FALSE (engine.undo.canUndo());
    }

    TEST_F (PortEdits, ClockOnOpensTheOutputAndClockOffLeavesItOpen)
    {
        // Starts switched off, to show that turning the clock on opens the output too.
        addEntry ("out", "SYNTH", false);

        engine.setPortClock ("SYNTH");
        EXPECT_TRUE ((bool) entry ("out", "SYNTH")[rig::clock]);
        EXPECT_TRUE ((bool) entry ("out", "SYNTH")[rig::on]);
        EXPECT_EQ (titles(), juce::StringArray { "CLOCK TO SYNTH ON" });

        // The call carries no on or off: it turns the clock to the opposite of what the entry
        // holds. Turning it off leaves the output open.
        engine.setPortClock ("SYNTH");
        EXPECT_FALSE ((bool) entry ("out", "SYNTH")[rig::clock]);
        EXPECT_TRUE ((bool) entry ("out", "SYNTH")[rig::on]);
        EXPECT_EQ (titles(), (juce::StringArray { "CLOCK TO SYNTH OFF", "CLOCK TO SYNTH ON" }));

        // Opening the output was part of the first clock step, so after both undos it is off
        // again, as it was prepared.
        engine.undo.undo();
        engine.undo.undo();
        EXPECT_FALSE ((bool) entry ("out", "SYNTH")[rig::on]);
    }

    TEST_F (PortEdits, AnInputAndAnOutputOfOneNameKeepApart)
    {
        addEntry ("in", "DUAL", true);

        // Only the input entry exists here. Lateness belongs to outputs, so a new output entry is
        // made and the input of that name is left alone.
        engine.setPortLate ("DUAL", 20.0);
        auto const output = entry ("out", "DUAL");
        ASSERT_TRUE (output.isValid());
        EXPECT_EQ ((double) output[rig::late], 20.0);
        EXPECT_FALSE (entry ("in", "DUAL").hasProperty (rig::late));

        engine.setPortOn ("out", "DUAL", true);
        engine.setPortOn ("in", "DUAL", false);
        EXPECT_FALSE ((bool) entry ("in", "DUAL")[rig::on]);
        EXPECT_TRUE ((bool) entry ("out", "DUAL")[rig::on]);
        // The two switches found the entries that were already there; neither added a third.
        EXPECT_EQ (ports().getNumChildren(), 2);
    }

    TEST_F (PortEdits, TheLatenessEntryIsMadeOutsideTheStep)
    {
        engine.setPortLate ("X", 30.0);
        // The step holds only the lateness value. Undo takes that value away, while the entry,
        // made without the undo manager, stays, switched off and without clock.
        ASSERT_TRUE (engine.undo.undo());

        auto const p = entry ("out", "X");
        ASSERT_TRUE (p.isValid()) << "undoing the step leaves the entry";
        EXPECT_FALSE ((bool) p[rig::on]);
        EXPECT_FALSE ((bool) p[rig::clock]);
        EXPECT_FALSE (p.hasProperty (rig::late));
        EXPECT_FALSE (engine.undo.canUndo());
    }

    TEST_F (PortEdits, NoneOpensAStepInsideACompoundEdit)
    {
        // Sets up by hand what a compound edit does: one step is opened and the depth is above
        // zero, which tells the edits within to join that step instead of opening their own.
        Engine::step (engine.undo, "OUTER");
        engine.stepDepth = 1;

        engine.setPortOn ("in", "KEYS", false);
        engine.setFollow ("KEYS");
        engine.setPortClock ("SYNTH");
        engine.setLookahead (30.0);
        engine.setPortLate ("SYNTH", 10.0);

        EXPECT_EQ (titles(), juce::StringArray { "OUTER" });
        // Each edit leaves the depth as it found it; otherwise later edits would wrongly join a
        // step or split off from one.
        EXPECT_EQ (engine.stepDepth, 1);

        // One undo takes back the changes of all five calls, because they share the outer step.
        // The lookahead property is gone again, not merely set to zero.
        engine.undo.undo();
        EXPECT_EQ (engine.rigTree[rig::follow].toString(), "");
        EXPECT_FALSE (engine.rigTree.hasProperty (rig::lookahead));
    }

    TEST_F (PortEdits, FollowingTheRigsOwnClockEmptiesTheName)
    {
        engine.setFollow ("CLOCKBOX");
        // An empty name means that no port is followed, and it gets a title of its own instead of
        // one that ends in nothing.
        engine.setFollow ({});
        EXPECT_EQ (engine.rigTree[rig::follow].toString(), "");
        EXPECT_EQ (titles()[0], "CLOCK: THE RIG'S OWN");
    }

    TEST_F (PortEdits, ARigWithoutPortsStoresNothing)
    {
        // Taken out without the undo manager, so that anything left to undo at the end would have
        // to come from the three edits.
        engine.rigTree.removeChild (ports(), nullptr);

        engine.setPortOn ("in", "KEYS", false);
        engine.setPortClock ("SYNTH");
        engine.setPortLate ("SYNTH", 10.0);

        // None of the edits makes the missing PORTS child again or opens a step for a change it
        // can't store.
        EXPECT_FALSE (ports().isValid());
        EXPECT_FALSE (engine.undo.canUndo());
    }

    TEST_F (PortEdits, AValueThatIsNotANumberIsRefused)
    {
        auto const before = xml();
        // Comparisons with a NaN are false, so a clamp alone can let one through. Infinity is
        // refused too, not clamped to the upper end.
        for (auto const bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        {
            engine.setLookahead (bad);
            engine.setPortLate ("X", bad);
        }
        // The comparison covers the whole tree because the lateness entry is made outside the
        // step: an entry for X made before the refusal would not show in the undo history.
        EXPECT_EQ (xml(), before);
        EXPECT_FALSE (engine.undo.canUndo());
    }
} // namespace
} // namespace varo::moravel
