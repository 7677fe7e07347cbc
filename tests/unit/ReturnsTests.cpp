// Returns, sends and boxes on the desk: the list of returns, send levels read
// and set (digging by every rule of a dig, with its refusals and loops), marking
// and adding returns, and adding and changing a box, each in one named step.

#include <gtest/gtest.h>

#include <limits>

#include "engine/MoravelEngine.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{

    // The names come in the order the tree holds them, so comparing the list also checks the order
    // in which the properties were set.
    juce::StringArray propertyNames (juce::ValueTree const& tree)
    {
        juce::StringArray names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());
        return names;
    }

    /** A rig of four fields:
          fa  VARO TONE       instrument
          fr  VARO STEREO FX  effect, a return
          fs  VARO STEREO FX  effect, a return
          fh  DESK SYNTH      a box on the desk */
    class Returns : public ::testing::Test
    {
    protected:
        // The return marks are set without an undo manager, and the tests count on the undo list
        // being empty when they start. Messages to the user are collected in statuses, so a test
        // can tell a silent refusal from an explained one.
        Returns()
        {
            engine.onStatus = [this] (juce::String const& text) { statuses.add (text); };
            addFieldElement ("fa", "VARO TONE", rig::kInstrument);
            addFieldElement ("fr", "VARO STEREO FX", rig::kEffect).setProperty (rig::ret, true, nullptr);
            addFieldElement ("fs", "VARO STEREO FX", rig::kEffect).setProperty (rig::ret, true, nullptr);
            addFieldElement ("fh", "DESK SYNTH", rig::kHardware);
        }

        // A ValueTree is a handle to shared data, so changing what this returns changes the
        // engine's rig.
        juce::ValueTree fields() const { return engine.rigTree.getChildWithName (rig::FIELDS); }
        juce::ValueTree gates() const { return engine.rigTree.getChildWithName (rig::GATES); }

        juce::ValueTree addFieldElement (juce::String const& uid, juce::String const& product, juce::String const& kind)
        {
            return test::addField (engine, uid, product, kind);
        }

        juce::ValueTree addGateElement (juce::String const& src, juce::String const& dst, bool on, double amount)
        {
            // The gate's id is the number of gates so far, which stays unique as long as a test
            // adds gates and removes none in between.
            return test::addGate (engine, "g" + juce::String (gates().getNumChildren()), rig::kAudio, src, dst, on, amount);
        }

        juce::ValueTree send (juce::String const& from, juce::String const& to) const
        {
            // Takes bare uids and adds the "field:" prefix itself, whereas addGateElement wants
            // its ends written out in full. The result is an invalid tree when there is no such
            // gate.
            return engine.findGate (rig::kAudio, "field:" + from, "field:" + to);
        }

        /** The titles of the steps, the last one first. */
        juce::StringArray titles() const { return test::undoTitles (engine); }

        // The whole rig as text: comparing it before and after shows a change anywhere, not just
        // in the places a test thinks of.
        juce::String xml() const { return engine.rigTree.toXmlString(); }

        ProductInfo product (juce::String const& name) const
        {
            ProductInfo info;
            maker.find (name, {}, info);
            return info;
        }

        // The engine is built from maker and hub, so both must be declared before it: members are
        // made in this order and destroyed in reverse.
        test::FakeMaker maker;
        NoPorts hub;
        Engine engine { maker, hub };
        juce::StringArray statuses;
    };

    //==========================================================================
    // Returns and send levels

    TEST_F (Returns, ListsTheReturnsInFieldOrder)
    {
        // Child 2 is fs. Its mark is set to false rather than removed, so having the property
        // isn't enough to be a return.
        fields().getChild (2).setProperty (rig::ret, false, nullptr);
        // The mark is the text "1" here, not a bool. A ValueTree read from XML holds its
        // properties as text, so the list has to accept that form too.
        addFieldElement ("ft", "VARO STEREO FX", rig::kEffect).setProperty (rig::ret, "1", nullptr);

        EXPECT_EQ (engine.returns(), (juce::StringArray { "fr", "ft" }));
    }

    TEST_F (Returns, ASendLevelIsItsOpenGatesAmount)
    {
        addGateElement ("field:fa", "field:fr", true, 0.6);
        addGateElement ("field:fa", "field:fs", false, 0.7);

        EXPECT_FLOAT_EQ (engine.sendAmount ("fa", "fr"), 0.6f);
        // The gate keeps its stored 0.7, but what counts is what gets through, and a closed gate
        // lets nothing through.
        EXPECT_EQ (engine.sendAmount ("fa", "fs"), 0.0f) << "a closed send counts as 0";
        EXPECT_EQ (engine.sendAmount ("fr", "fs"), 0.0f) << "no gate";
        EXPECT_EQ (engine.sendAmount ("nobody", "fr"), 0.0f);
    }

    TEST_F (Returns, ANewSendIsDugInOneStepThatUndoRemoves)
    {
        auto const before = xml();
        engine.setSend ("fa", "fr", 0.5f, true);

        auto const g = send ("fa", "fr");
        ASSERT_TRUE (g.isValid());
        EXPECT_TRUE ((bool) g[rig::on]);
        // 0.5 is exact in single and double precision, so it can be compared directly.
        EXPECT_EQ ((double) g[rig::amount], 0.5);
        // The property must be missing altogether, not merely false: an ordinary send carries no
        // trace of a loop.
        EXPECT_FALSE (g.hasProperty (rig::loop));
        EXPECT_EQ (titles(), juce::StringArray { "SEND TONE > STEREO FX" });
        // A depth other than 0 would make the next edit take itself for part of a compound one and
        // open no step.
        EXPECT_EQ (engine.stepDepth, 0);

        engine.undo.undo();
        EXPECT_EQ (xml(), before);
    }

    struct SendCase
    {
        char const* name;
        bool exists;       // a send fa > fr is there before
        bool open;         // ... and open
        float amount;      // given
        bool stored;       // a send is there afterwards
        bool openAfter;
        float amountAfter; // stored in single precision, widened
    };

    // Levels are held to 0..1, so 1.5 is stored as 1 and -1 as 0. Whether a gate opens depends on
    // the level: above 0 it opens a closed send or digs a new one, while 0 or less leaves an open
    // send open and a closed one closed, and digs nothing. So 0.3 on a closed send at 0.8 gives an
    // open one at 0.3.
    SendCase const sendCases[] = {
        { "AboveOneStoresOne", false, false, 1.5f, true, true, 1.0f },
        { "NegativeOnAnOpenSendStoresZeroAndKeepsItOpen", true, true, -1.0f, true, true, 0.0f },
        { "ZeroOnAnOpenSendKeepsItOpen", true, true, 0.0f, true, true, 0.0f },
        { "ZeroOnAClosedSendKeepsItClosed", true, false, 0.0f, true, false, 0.0f },
        { "ALevelOpensAClosedSend", true, false, 0.3f, true, true, 0.3f },
        { "ZeroDigsNothing", false, false, 0.0f, false, false, 0.0f },
        { "NegativeDigsNothing", false, false, -0.5f, false, false, 0.0f },
    };

    class SendLevel : public Returns, public ::testing::WithParamInterface<SendCase>
    {
    };

    TEST_P (SendLevel, IsClampedAndOpensOnlyForALevel)
    {
        auto const c = GetParam();
        // 0.8 is none of the amounts expected afterwards, so an amount that was never written
        // shows.
        if (c.exists)
            addGateElement ("field:fa", "field:fr", c.open, 0.8);
        auto const before = xml();

        engine.setSend ("fa", "fr", c.amount, true);

        auto const g = send ("fa", "fr");
        ASSERT_EQ (g.isValid(), c.stored);
        if (c.stored)
        {
            EXPECT_EQ ((bool) g[rig::on], c.openAfter);
            // Compared exactly: 0.3f widened to double is about 0.300000012, not 0.3, so the
            // expected value has to take the same way through float.
            EXPECT_EQ ((double) g[rig::amount], (double) c.amountAfter);
            EXPECT_EQ (titles(), juce::StringArray { "SEND TONE > STEREO FX" });
            engine.undo.undo();
        }
        else
        {
            EXPECT_FALSE (engine.undo.canUndo());
        }
        // Serves both branches: the rig is as before either because the step was undone or because
        // nothing was written.
        EXPECT_EQ (xml(), before);
    }

    // Each row's name becomes part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    INSTANTIATE_TEST_SUITE_P (Levels, SendLevel, ::testing::ValuesIn (sendCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Returns, ADragOnASendKeepsOneStep)
    {
        // The last argument is true for the start of a drag and false for its later moves, which
        // join the step already open. The three calls thus leave the last amount and one title.
        engine.setSend ("fa", "fr", 0.2f, true);
        engine.setSend ("fa", "fr", 0.4f, false);
        engine.setSend ("fa", "fr", 0.6f, false);

        EXPECT_DOUBLE_EQ ((double) send ("fa", "fr")[rig::amount], (double) 0.6f);
        EXPECT_EQ (titles().size(), 1);
    }

    struct RefusedCase
    {
        char const* name;
        char const* from;
        char const* to;
        bool toldWhy;
    };

    // Just the send into the box is explained to the user. The other three are refused in silence,
    // the one from a field to itself included.
    RefusedCase const refusedCases[] = {
        { "FromAFieldToItself", "fr", "fr", false },
        { "IntoABoxOnTheDesk", "fa", "fh", true },
        { "FromNoField", "nobody", "fr", false },
        { "IntoNoField", "fa", "nobody", false },
    };

    class RefusedSend : public Returns, public ::testing::WithParamInterface<RefusedCase>
    {
    };

    TEST_P (RefusedSend, WritesNothing)
    {
        auto const before = xml();
        engine.setSend (GetParam().from, GetParam().to, 0.5f, true);

        EXPECT_EQ (xml(), before);
        EXPECT_FALSE (engine.undo.canUndo());
        // A refusal must leave the depth as it was, just like an edit that goes through.
        EXPECT_EQ (engine.stepDepth, 0);
        if (GetParam().toldWhy)
        {
            ASSERT_EQ (statuses.size(), 1);
            EXPECT_TRUE (statuses[0].startsWith ("NO  |  DESK SYNTH IS A BOX ON YOUR DESK")) << statuses[0];
        }
        else
        {
            EXPECT_TRUE (statuses.isEmpty());
        }
    }

    INSTANTIATE_TEST_SUITE_P (Refusals, RefusedSend, ::testing::ValuesIn (refusedCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Returns, ASendBackUphillBecomesALoopAtTheLevelGiven)
    {
        // With this gate there, a send from fa to fr closes a circle. It isn't refused but dug as
        // a gate marked as a loop, and the user is told.
        addGateElement ("field:fr", "field:fa", true, 1.0);  // the return already feeds the field

        engine.setSend ("fa", "fr", 0.6f, true);

        auto const g = send ("fa", "fr");
        ASSERT_TRUE (g.isValid());
        EXPECT_TRUE ((bool) g[rig::loop]);
        // The loop takes the level asked for, not one chosen for loops.
        EXPECT_DOUBLE_EQ ((double) g[rig::amount], (double) 0.6f);
        ASSERT_EQ (statuses.size(), 1);
        EXPECT_TRUE (statuses[0].startsWith ("A LOOP  |  TONE > STEREO FX")) << statuses[0];
        EXPECT_EQ (titles(), juce::StringArray { "SEND TONE > STEREO FX" });
    }

    TEST_F (Returns, ASendThatIsNotANumberWritesNothing)
    {
        // An existing send is used so that there is an amount to spoil. Ordered comparisons with a
        // NaN are all false, so limiting the level by comparisons doesn't catch it; it has to be
        // turned away separately.
        addGateElement ("field:fa", "field:fr", true, 0.8);
        auto const before = xml();
        engine.setSend ("fa", "fr", std::numeric_limits<float>::quiet_NaN(), true);
        EXPECT_EQ (xml(), before);
        EXPECT_FALSE (engine.undo.canUndo());
    }

    //==========================================================================
    // Marking and adding returns

    TEST_F (Returns, MarkingAReturnAgainMakesNoStep)
    {
        // fr is a return already and "nobody" is no field. Neither call changes anything, so
        // neither may leave an empty step to undo.
        engine.setReturn ("fr", true);
        engine.setReturn ("nobody", true);
        EXPECT_FALSE (engine.undo.canUndo());
    }

    TEST_F (Returns, AFieldThatStopsBeingAReturnKeepsItsGates)
    {
        addGateElement ("field:fa", "field:fr", true, 0.5);
        engine.setReturn ("fr", false);

        EXPECT_FALSE ((bool) engine.field ("fr")[rig::ret]);
        EXPECT_TRUE (send ("fa", "fr").isValid());
        EXPECT_EQ (titles(), juce::StringArray { "STEREO FX IS NOT A RETURN" });

        // Any field can be marked, an instrument too. It then comes first in the list because it
        // is the first field, although it was marked last.
        engine.setReturn ("fa", true);
        EXPECT_EQ (titles()[0], "TONE IS A RETURN");
        EXPECT_EQ (engine.returns(), (juce::StringArray { "fa", "fs" }));
    }

    TEST_F (Returns, AddingAReturnIsOneStep)
    {
        auto const before = xml();
        // A field, its mark and its gate to the main output are all written by this call, and the
        // single undo below has to take back all three.
        engine.addReturn (product ("VARO STEREO FX"));

        ASSERT_EQ (fields().getNumChildren(), 5);
        auto const f = fields().getChild (4);
        auto const uid = f[rig::uid].toString();
        EXPECT_TRUE ((bool) f[rig::ret]);
        EXPECT_EQ (f[rig::product].toString(), "VARO STEREO FX");
        EXPECT_TRUE (engine.findGate (rig::kAudio, "field:" + uid, rig::kMain).isValid());
        // The new field is the last one, so it follows fr and fs in the list.
        EXPECT_EQ (engine.returns()[2], uid);
        EXPECT_EQ (titles(), juce::StringArray { "ADD STEREO FX (A RETURN)" });
        EXPECT_EQ (engine.stepDepth, 0);

        engine.undo.undo();
        EXPECT_EQ (xml(), before);
    }

    //==========================================================================
    // Boxes on the desk

    TEST_F (Returns, ABoxWithABlankNameIsMySynthAndSwitchesItsOutputOn)
    {
        auto const before = xml();
        // Three values lie outside their ranges: channel 20 is stored as 16, pair 0 as 1 and a
        // lateness of 300 as 250. The blank name is replaced by MY SYNTH.
        auto const uid = engine.addHardware ("   ", "DESK", 20, 0, 300.0);

        auto const f = engine.field (uid);
        ASSERT_TRUE (f.isValid());
        EXPECT_EQ (fields().indexOf (f), 4) << "the last field";
        // Checks the order as well as the names, and that nothing else is written: there is no
        // return mark, for one.
        EXPECT_EQ (propertyNames (f), (juce::StringArray { "uid", "product", "format", "kind", "on", "level", "hwPort",
                                                            "hwChannel", "hwPair", "late" }));
        EXPECT_EQ (f[rig::product].toString(), "MY SYNTH");
        EXPECT_EQ (f[rig::format].toString(), "");
        EXPECT_EQ (f[rig::kind].toString(), rig::kHardware);
        EXPECT_TRUE ((bool) f[rig::on]);
        EXPECT_EQ ((double) f[rig::level], 1.0);
        EXPECT_EQ (f[rig::hwPort].toString(), "DESK");
        EXPECT_EQ ((int) f[rig::hwChannel], 16);
        EXPECT_EQ ((int) f[rig::hwPair], 1);
        EXPECT_EQ ((double) f[rig::late], 250.0);

        EXPECT_TRUE (engine.findGate (rig::kAudio, "field:" + uid, rig::kMain).isValid());
        // Adding the box also switched its port on, in the same step. The comparison after the
        // undo covers the ports too, as they are part of the rig.
        EXPECT_TRUE (engine.portOn ("out", "DESK"));
        EXPECT_EQ (titles(), juce::StringArray { "ADD MY SYNTH (HARDWARE)" });
        EXPECT_EQ (engine.stepDepth, 0);

        engine.undo.undo();
        EXPECT_EQ (xml(), before);
    }

    struct BoxCase
    {
        char const* name;
        char const* given;
        int channel, pair;
        double late;
        char const* product;
        int channelStored, pairStored;
        double lateStored;
    };

    // Channels are held to 0..16 and pairs to 1..16, so -3 becomes channel 0, a value that is kept
    // as it is, and pair 17 becomes 16. A lateness below 0 or not a number becomes 0. Names lose
    // the spaces around them and are put in capitals.
    BoxCase const boxCases[] = {
        { "TrimmedCapitals", "  juno 60 ", 5, 3, 12.5, "JUNO 60", 5, 3, 12.5 },
        { "ChannelBelowOneKeepsEachMessages", "box", -3, 16, 0.0, "BOX", 0, 16, 0.0 },
        { "PairAboveSixteen", "box", 0, 17, -1.0, "BOX", 0, 16, 0.0 },
        { "LateNotANumber", "box", 16, 1, std::numeric_limits<double>::quiet_NaN(), "BOX", 16, 1, 0.0 },
    };

    class BoxValues : public Returns, public ::testing::WithParamInterface<BoxCase>
    {
    };

    TEST_P (BoxValues, AreClampedWhenAddedAndWhenChanged)
    {
        auto const c = GetParam();
        // The same expectations are applied to a box that is added and to fh, which is changed, so
        // both ways in must limit their values alike.
        auto const check = [&c] (juce::ValueTree const& f)
        {
            EXPECT_EQ (f[rig::product].toString(), c.product);
            EXPECT_EQ ((int) f[rig::hwChannel], c.channelStored);
            EXPECT_EQ ((int) f[rig::hwPair], c.pairStored);
            EXPECT_EQ ((double) f[rig::late], c.lateStored);
        };

        auto const uid = engine.addHardware (c.given, {}, c.channel, c.pair, c.late);
        check (engine.field (uid));
        EXPECT_EQ (titles()[0], "ADD " + juce::String (c.product) + " (HARDWARE)");

        engine.setHardware ("fh", c.given, "OTHER", c.channel, c.pair, c.late);
        check (engine.field ("fh"));
        // The newest title comes first. A change is named without the ADD that the title above it
        // has.
        EXPECT_EQ (titles()[0], juce::String (c.product) + " (HARDWARE)");
    }

    INSTANTIATE_TEST_SUITE_P (Values, BoxValues, ::testing::ValuesIn (boxCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Returns, ABoxOnAPortThatIsOnOrOnNoPortLeavesThePortsAlone)
    {
        juce::ValueTree p { rig::PORT };
        p.setProperty (rig::dir, "out", nullptr);
        p.setProperty (rig::name, "DESK", nullptr);
        p.setProperty (rig::on, true, nullptr);
        // Put into the rig directly, so the port is known and on before a box asks for it.
        engine.rigTree.getChildWithName (rig::PORTS).appendChild (p, nullptr);
        auto const portsBefore = engine.rigTree.getChildWithName (rig::PORTS).toXmlString();

        engine.addHardware ("A", "DESK", 1, 1, 0.0);
        // A box with no port has nothing to switch on and must not add an entry with an empty
        // name.
        engine.addHardware ("B", "", 1, 1, 0.0);

        // Compared as text, so a second entry for DESK would be noticed as well as a changed one.
        EXPECT_EQ (engine.rigTree.getChildWithName (rig::PORTS).toXmlString(), portsBefore);
    }

    TEST_F (Returns, ChangingABoxKeepsItsKindAndSwitchesNoPortOn)
    {
        auto f = engine.field ("fh");
        // Level and switch are set to values other than the 1.0 and on that a new box gets, so a
        // change that wrote those again would show.
        f.setProperty (rig::level, 0.5, nullptr);
        f.setProperty (rig::on, false, nullptr);

        engine.setHardware ("fh", "   ", "DESK", 2, 3, 40.0);

        // A blank name stays empty when a box is changed, unlike when one is added. That is why
        // the step's title below starts with a space.
        EXPECT_EQ (f[rig::product].toString(), "");
        EXPECT_EQ (f[rig::hwPort].toString(), "DESK");
        EXPECT_EQ ((int) f[rig::hwChannel], 2);
        EXPECT_EQ ((int) f[rig::hwPair], 3);
        EXPECT_EQ ((double) f[rig::late], 40.0);
        EXPECT_EQ (f[rig::kind].toString(), rig::kHardware);
        EXPECT_EQ (f[rig::format].toString(), "");
        EXPECT_FALSE ((bool) f[rig::on]);
        EXPECT_EQ ((double) f[rig::level], 0.5);
        // Only adding a box switches its port on; changing it to DESK just stores the name.
        EXPECT_FALSE (engine.portOn ("out", "DESK"));
        EXPECT_EQ (titles(), juce::StringArray { " (HARDWARE)" });

        engine.setHardware ("nobody", "X", "DESK", 1, 1, 0.0);
        // Still the one step from before: a change to a field that doesn't exist opens none.
        EXPECT_EQ (titles().size(), 1);
    }

    TEST_F (Returns, InsideACompoundEditNoneOpensAStepOfItsOwn)
    {
        // Plays the part of a compound edit: it opens its step first and then raises the depth,
        // which tells the calls below that a step is open already.
        Engine::step (engine.undo, "OUTER");
        engine.stepDepth = 1;

        engine.setSend ("fa", "fr", 0.5f, true);
        engine.setReturn ("fa", true);
        engine.addReturn (product ("VARO STEREO FX"));
        engine.addHardware ("box", "DESK", 1, 1, 0.0);
        engine.setHardware ("fh", "box", "DESK", 1, 1, 0.0);

        // All five edits land in the outer step, so one undo would take them back together.
        EXPECT_EQ (titles(), juce::StringArray { "OUTER" });
        // Each call must leave the depth as it found it, here 1. Setting it to 0 would end the
        // outer edit early, and later edits would open steps of their own.
        EXPECT_EQ (engine.stepDepth, 1);
    }
} // namespace
} // namespace varo::moravel
