// Undo steps and the mix edits: step names and titles, clamps, drags in one
// step, the nesting counter, mute and solo outside the history, endpoint
// texts, and undo and redo of every undoable edit restoring the rig tree.

#include <gtest/gtest.h>

#include <functional>

#include "engine/MoravelEngine.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using test::titleOf;
    // Stands between a step's title and its time stamp; taken from the test support so that it is
    // spelled in one place.
    juce::String const separator = test::stepSeparator;

    /** A rig of three fields and four gates, built without undo:
          fa  VARO TONE      (instrument, on)
          fb  VARO STEREO FX (effect, off)
          fc  MY SYNTH       (a box on the desk, without "on" or "level")
          ga  audio  field:fa > out:1           open, 1.0
          gb  midi   midiin:all > field:fa      open
          gc  audio  field:fa > field:fb:side   closed, 0.7
          gd  audio  field:fb > out:1           open, 1.0 */
    class Edits : public ::testing::Test
    {
    protected:
        // Runs before each test and each table case, so no edit is seen by the next one. The mixed
        // states are needed: fb is off and gc is closed so that there is something to switch on
        // and to open.
        void SetUp() override
        {
            addFieldElement ("fa", "VARO TONE", rig::kInstrument, true);
            addFieldElement ("fb", "VARO STEREO FX", rig::kEffect, false);
            // Taking both properties off leaves a field on which the defaults for absent values
            // can be tested.
            auto box = test::addField (engine, "fc", "MY SYNTH", rig::kHardware);
            box.removeProperty (rig::on, nullptr);
            box.removeProperty (rig::level, nullptr);

            addGateElement ("ga", rig::kAudio, "field:fa", rig::kMain, true, 1.0);
            addGateElement ("gb", rig::kMidi, rig::kAllMidiIn, "field:fa", true, 1.0);
            addGateElement ("gc", rig::kAudio, "field:fa", "field:fb:side", false, 0.7);
            addGateElement ("gd", rig::kAudio, "field:fb", rig::kMain, true, 1.0);
        }

        juce::ValueTree fields() const { return engine.rigTree.getChildWithName (rig::FIELDS); }
        juce::ValueTree gates() const { return engine.rigTree.getChildWithName (rig::GATES); }

        void addFieldElement (juce::String const& uid, juce::String const& product, juce::String const& kind, bool on)
        {
            // The null undo manager keeps the setup out of the history, so tests can expect it to
            // start empty.
            test::addField (engine, uid, product, kind).setProperty (rig::on, on, nullptr);
        }

        void addGateElement (juce::String const& uid, juce::String const& kind, juce::String const& src,
                             juce::String const& dst, bool on, double amount)
        {
            test::addGate (engine, uid, kind, src, dst, on, amount);
        }

        // The whole tree as text. Comparing it catches a property that was added or lost, not only
        // a changed value.
        juce::String xml() const { return engine.rigTree.toXmlString(); }

        // The steps that can be undone, as titles without their time stamps, so that lists can be
        // compared without knowing the clock.
        juce::StringArray titles() const { return test::undoTitles (engine); }

        test::FakeMaker maker;
        NoPorts ports;
        Engine engine { maker, ports };
    };

    // The engine adds a field from a ProductInfo and not from a name, so the cases look the
    // product up in the fake's list first.
    ProductInfo productNamed (test::FakeMaker const& maker, juce::String const& name)
    {
        ProductInfo info;
        maker.find (name, {}, info);
        return info;
    }

    //==========================================================================
    // Every undoable edit: its title, and undo and redo restoring the tree.

    struct UndoCase
    {
        char const* name;
        // The table lives outside the fixture and its lambdas capture nothing, so the engine and
        // the maker are handed in. Edits that need no product ignore the second argument.
        std::function<void (Engine&, test::FakeMaker const&)> edit;
        char const* title;
    };

    // Must differ from the shape gate gb has in the fixture, as an edit that changes nothing would
    // fail the undo test.
    MidiShape splitShape()
    {
        MidiShape s;
        s.channel = 2;
        s.lowest = 36;
        s.highest = 59;
        s.transpose = -12;
        return s;
    }

    // Each edit has to change the fixture's rig and make exactly one step. Titles leave VARO out
    // of a product's name but keep MY SYNTH whole. DigReopens digs where the closed gate gc
    // already lies, so the step is called OPEN and not DIG. A MIDI shape given an empty title is
    // named after the gate's ends, otherwise the given title is used.
    UndoCase const undoCases[] = {
        { "Tempo", [] (Engine& e, auto&) { e.setTempo (140.0, true); }, "TEMPO" },
        { "MasterLevel", [] (Engine& e, auto&) { e.setMasterLevel (0.5f, true); }, "MASTER LEVEL" },
        { "FieldOff", [] (Engine& e, auto&) { e.setFieldOn ("fa", false); }, "TONE OFF" },
        { "FieldOn", [] (Engine& e, auto&) { e.setFieldOn ("fb", true); }, "STEREO FX ON" },
        { "FieldPan", [] (Engine& e, auto&) { e.setFieldPan ("fa", -0.25f, true); }, "TONE PAN" },
        { "FieldLevel", [] (Engine& e, auto&) { e.setFieldLevel ("fa", 0.8f, true); }, "TONE LEVEL" },
        { "GateClose", [] (Engine& e, auto&) { e.setGateOn ("ga", false); }, "CLOSE TONE > MAIN OUT" },
        { "GateOpen", [] (Engine& e, auto&) { e.setGateOn ("gc", true); }, "OPEN TONE > STEREO FX SIDE CHAIN" },
        { "GateAmount", [] (Engine& e, auto&) { e.setGateAmount ("ga", 0.3f, true); }, "GATE TONE > MAIN OUT" },
        { "AddInstrument", [] (Engine& e, auto& m) { e.addField (productNamed (m, "VARO TONE")); }, "ADD TONE" },
        { "AddEffect", [] (Engine& e, auto& m) { e.addField (productNamed (m, "VARO STEREO FX")); }, "ADD STEREO FX" },
        { "Dig", [] (Engine& e, auto&) { e.addGate (rig::kAudio, "in:2", "field:fb"); }, "DIG INPUTS 3-4 > STEREO FX" },
        { "DigLoop", [] (Engine& e, auto&) { e.addGate (rig::kAudio, "field:fb", "field:fa"); }, "DIG STEREO FX > TONE" },
        { "DigReopens", [] (Engine& e, auto&) { e.addGate (rig::kAudio, "field:fa", "field:fb:side"); },
          "OPEN TONE > STEREO FX SIDE CHAIN" },
        { "FillIn", [] (Engine& e, auto&) { e.removeGate ("gb"); }, "FILL IN EVERY MIDI IN > TONE" },
        { "RemoveField", [] (Engine& e, auto&) { e.removeField ("fa"); }, "REMOVE TONE" },
        { "RemoveBox", [] (Engine& e, auto&) { e.removeField ("fc"); }, "REMOVE MY SYNTH" },
        { "Shape", [] (Engine& e, auto&) { e.setMidiShape ("gb", splitShape(), {}); }, "MIDI EVERY MIDI IN > TONE" },
        { "ShapeTitled", [] (Engine& e, auto&) { e.setMidiShape ("gb", splitShape(), "SPLIT AT C3"); }, "SPLIT AT C3" },
        { "GateMidi", [] (Engine& e, auto&) { e.setGateMidi ("gb", 2, -12); }, "MIDI EVERY MIDI IN > TONE" },
    };

    // Edits already derives from the test base class, so the parameter comes in through the
    // interface alone; TestWithParam would bring in that base a second time.
    class UndoableEdit : public Edits, public ::testing::WithParamInterface<UndoCase>
    {
    };

    TEST_P (UndoableEdit, MakesOneStepWithItsTitle)
    {
        GetParam().edit (engine, maker);

        // The whole list is compared, so an edit that opens a second step on its way fails here
        // even if the first title is right.
        EXPECT_EQ (titles(), juce::StringArray { GetParam().title });
    }

    TEST_P (UndoableEdit, UndoAndRedoRestoreTheRigTree)
    {
        auto const before = xml();
        GetParam().edit (engine, maker);
        auto const after = xml();
        // Without this check an edit that did nothing would pass, since undo and redo would have
        // nothing to restore.
        ASSERT_NE (before, after);

        ASSERT_TRUE (engine.undo.undo());
        EXPECT_EQ (xml(), before);
        // One undo must empty the history, which proves that the edit did not spread over two
        // steps.
        EXPECT_FALSE (engine.undo.canUndo());

        ASSERT_TRUE (engine.undo.redo());
        EXPECT_EQ (xml(), after);
    }

    INSTANTIATE_TEST_SUITE_P (EveryEdit, UndoableEdit, ::testing::ValuesIn (undoCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    TEST_F (Edits, StepNameIsTitleSeparatorAndWallClockMilliseconds)
    {
        // The clock is read before and after the edit, so the stamp can be checked against both
        // ends without a fixed time.
        auto const earliest = juce::Time::currentTimeMillis();
        // The value is clamped to 30, which still differs from the rig's 120. Something has to be
        // written, or the step would not show and there would be no name to read.
        engine.setTempo (20.0, true);
        auto const latest = juce::Time::currentTimeMillis();

        auto const name = engine.undo.getUndoDescription();
        ASSERT_TRUE (name.startsWith ("TEMPO" + separator));
        auto const digits = name.fromFirstOccurrenceOf (separator, false, false);

        EXPECT_TRUE (digits.containsOnly ("0123456789")) << digits;
        EXPECT_FALSE (digits.startsWith ("0"));
        // This also catches a missing stamp: an empty text passes the two checks above, but reads
        // as 0 here and is far below the earliest time.
        EXPECT_GE (digits.getLargeIntValue(), earliest);
        EXPECT_LE (digits.getLargeIntValue(), latest);
        EXPECT_EQ (titleOf (name), "TEMPO");
    }

    TEST_F (Edits, AStepShowsOnlyOnceSomethingIsWrittenUnderIt)
    {
        // Begins a named step and writes nothing. The history offers nothing to undo until the
        // level edit below, which asks for no step of its own and so lands under this name.
        Engine::step (engine.undo, "NOTHING YET");
        EXPECT_FALSE (engine.undo.canUndo());

        engine.setFieldLevel ("fa", 0.5f, false);
        EXPECT_EQ (titles(), juce::StringArray { "NOTHING YET" });
    }

    //==========================================================================
    struct ClampCase
    {
        char const* name;
        std::function<void (Engine&)> edit;
        char const* element;  // "rig", or a field or gate uid
        juce::Identifier const* property;
        // Compared exactly, without a tolerance. For values that pass through a float the row must
        // hold the widened float, not the decimal number.
        double stored;
    };

    // The ranges are 30 to 300 for the tempo, 0 to 1.25 for the master and field levels, -1 to 1
    // for the pan and 0 to 1 for a gate's amount. A value outside goes to the nearer end, so a
    // tempo of 400 is stored as 300 and a level of -0.5 as 0. A value inside stays as it is, such
    // as 133.3.
    ClampCase const clampCases[] = {
        { "TempoBelow", [] (Engine& e) { e.setTempo (20.0, true); }, "rig", &rig::tempo, 30.0 },
        { "TempoAbove", [] (Engine& e) { e.setTempo (400.0, true); }, "rig", &rig::tempo, 300.0 },
        { "TempoInside", [] (Engine& e) { e.setTempo (133.3, true); }, "rig", &rig::tempo, 133.3 },
        { "MasterAbove", [] (Engine& e) { e.setMasterLevel (2.0f, true); }, "rig", &rig::masterLevel, 1.25 },
        { "MasterBelow", [] (Engine& e) { e.setMasterLevel (-1.0f, true); }, "rig", &rig::masterLevel, 0.0 },
        { "LevelAbove", [] (Engine& e) { e.setFieldLevel ("fa", 2.0f, true); }, "fa", &rig::level, 1.25 },
        { "LevelBelow", [] (Engine& e) { e.setFieldLevel ("fa", -0.5f, true); }, "fa", &rig::level, 0.0 },
        { "LevelInSinglePrecision", [] (Engine& e) { e.setFieldLevel ("fa", 0.8f, true); }, "fa", &rig::level, (double) 0.8f },
        { "PanLeft", [] (Engine& e) { e.setFieldPan ("fa", -3.0f, true); }, "fa", &rig::pan, -1.0 },
        { "PanRight", [] (Engine& e) { e.setFieldPan ("fa", 3.0f, true); }, "fa", &rig::pan, 1.0 },
        { "AmountAbove", [] (Engine& e) { e.setGateAmount ("ga", 1.5f, true); }, "ga", &rig::amount, 1.0 },
        { "AmountBelow", [] (Engine& e) { e.setGateAmount ("ga", -1.0f, true); }, "ga", &rig::amount, 0.0 },
        { "AmountInSinglePrecision", [] (Engine& e) { e.setGateAmount ("ga", 0.3f, true); }, "ga", &rig::amount, (double) 0.3f },
    };

    class ClampedEdit : public Edits, public ::testing::WithParamInterface<ClampCase>
    {
    };

    TEST_P (ClampedEdit, StoresTheClampedValueAsDouble)
    {
        GetParam().edit (engine);

        juce::String const element = GetParam().element;
        // "rig" means the root. Any other text is tried as a field uid first and as a gate uid
        // when no such field is found, so one table serves all three kinds of element.
        auto const tree = element == "rig" ? engine.rigTree
                        : engine.field (element).isValid() ? engine.field (element)
                                                           : engine.gate (element);
        auto const& value = tree[*GetParam().property];
        // The type matters as well as the number: a value stored as an integer or as text would
        // compare equal below after the conversion.
        EXPECT_TRUE (value.isDouble());
        EXPECT_EQ ((double) value, GetParam().stored);
    }

    INSTANTIATE_TEST_SUITE_P (Ranges, ClampedEdit, ::testing::ValuesIn (clampCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Edits, ALevelIsStoredAsTheWidenedSinglePrecisionValue)
    {
        engine.setFieldLevel ("fa", 0.8f, true);
        // 0.8f is the nearest float to 0.8 and lies slightly above it, at about 0.800000012.
        // Widening keeps that excess, so the stored number is greater than the double 0.8.
        EXPECT_GT ((double) engine.field ("fa")[rig::level], 0.8);
    }

    //==========================================================================
    TEST_F (Edits, ContinuousEditsWithoutNewStepJoinTheStepLastBegun)
    {
        engine.setTempo (20.0, true);
        engine.setTempo (400.0, true);
        // Asks for no new step, so 125 joins the second one, which had already written 300. That
        // leaves two steps, and one undo goes past both 125 and 300 to the 30 of the first.
        engine.setTempo (125.0, false);

        EXPECT_EQ (titles(), (juce::StringArray { "TEMPO", "TEMPO" }));
        EXPECT_EQ ((double) engine.rigTree[rig::tempo], 125.0);

        engine.undo.undo();
        EXPECT_EQ ((double) engine.rigTree[rig::tempo], 30.0);
    }

    TEST_F (Edits, ADragMakesOneStep)
    {
        auto const before = xml();

        // The first move of the drag opens the step and the four after it join, so a single undo
        // goes from 0.9 straight back to the level before the drag.
        engine.setFieldLevel ("fa", 0.2f, true);
        for (auto level : { 0.3f, 0.5f, 0.7f, 0.9f })
            engine.setFieldLevel ("fa", level, false);

        EXPECT_EQ (titles(), juce::StringArray { "TONE LEVEL" });
        engine.undo.undo();
        EXPECT_EQ (xml(), before);
    }

    TEST_F (Edits, APageKeepsADragInOneStepByRaisingTheDepth)
    {
        auto const before = xml();

        Engine::step (engine.undo, "GATE TONE > MAIN OUT");
        // While the depth is above zero an edit opens no step, even when it asks for one as the
        // amounts below do. The step must therefore be begun before the depth is raised, or the
        // writes would join whatever step came last.
        engine.stepDepth = 1;
        for (auto amount : { 0.9f, 0.6f, 0.3f })
            engine.setGateAmount ("ga", amount, true);
        engine.setGateOn ("ga", false);
        // Back to zero, as later edits would otherwise go on joining this step.
        engine.stepDepth = 0;

        EXPECT_EQ (titles(), juce::StringArray { "GATE TONE > MAIN OUT" });
        EXPECT_FALSE ((bool) engine.gate ("ga")[rig::on]);
        // The three amounts and the closing of the gate all go back together.
        engine.undo.undo();
        EXPECT_EQ (xml(), before);
    }

    TEST_F (Edits, InsideACompoundEditAGateClosesWithoutAStepOfItsOwn)
    {
        engine.setTempo (140.0, true);
        // No step is begun for the compound here, so closing the gate joins the tempo's step and
        // is undone along with it.
        engine.stepDepth = 1;
        engine.setGateOn ("ga", false);
        engine.stepDepth = 0;

        EXPECT_FALSE ((bool) engine.gate ("ga")[rig::on]);
        EXPECT_EQ (titles(), juce::StringArray { "TEMPO" });
        engine.undo.undo();
        EXPECT_TRUE ((bool) engine.gate ("ga")[rig::on]);
    }

    TEST_F (Edits, AStepOpenedForAnUnchangedValueTakesLaterWrites)
    {
        // The rig already has this tempo, so nothing is written and no step shows. The step has
        // been begun all the same, and the pan edit below ends up under the title TEMPO.
        engine.setTempo (120.0, true);
        EXPECT_FALSE (engine.undo.canUndo());

        engine.setFieldPan ("fa", 0.5f, false);
        EXPECT_EQ (titles(), juce::StringArray { "TEMPO" });
    }

    TEST_F (Edits, SwitchingToTheStateAlreadyStoredMakesNoStep)
    {
        // Each call asks for the state the fixture has already stored, so no step may appear;
        // otherwise an undo would seem to do nothing.
        engine.setFieldOn ("fa", true);
        engine.setFieldOn ("fb", false);
        engine.setGateOn ("ga", true);
        engine.setGateOn ("gc", false);
        EXPECT_FALSE (engine.undo.canUndo());
    }

    TEST_F (Edits, AFieldWithoutOnReadsAsOnWhenSwitched)
    {
        // Absent means on, as the rig model reads it: switching on changes nothing.
        engine.setFieldOn ("fc", true);
        EXPECT_FALSE (engine.undo.canUndo());
        // The default is not written out either: the property stays absent until the field is
        // really switched off.
        EXPECT_FALSE (engine.field ("fc").hasProperty (rig::on));

        engine.setFieldOn ("fc", false);
        EXPECT_EQ (titles(), juce::StringArray { "MY SYNTH OFF" });
        // The first real switch stores a true boolean, not a number or a text.
        EXPECT_TRUE (engine.field ("fc")[rig::on].isBool());
        EXPECT_FALSE ((bool) engine.field ("fc")[rig::on]);
    }

    TEST_F (Edits, MuteAndSoloStayOutOfTheHistory)
    {
        using Setter = void (Engine::*) (juce::String const&, bool);
        // Each setter is paired with the property it must write, so that one loop checks both for
        // the same rule.
        std::pair<Setter, juce::Identifier const*> const edits[] = { { &Engine::setFieldMute, &rig::mute },
                                                                     { &Engine::setFieldSolo, &rig::solo } };

        for (auto const& [setter, property] : edits)
        {
            (engine.*setter) ("fa", true);
            EXPECT_FALSE (engine.undo.canUndo()) << property->toString();
            EXPECT_TRUE ((bool) engine.field ("fa")[*property]);
        }

        engine.setTempo (140.0, true);
        // Undoes the tempo alone. Mute and solo were written outside the history and must survive
        // it.
        engine.undo.undo();
        EXPECT_TRUE ((bool) engine.field ("fa")[rig::mute]);
        EXPECT_TRUE ((bool) engine.field ("fa")[rig::solo]);

        engine.setFieldMute ("fa", false);
        EXPECT_FALSE ((bool) engine.field ("fa")[rig::mute]);
        // The tempo's undo left nothing to undo, so a step made by the unmuting would show here.
        EXPECT_FALSE (engine.undo.canUndo());
    }

    TEST_F (Edits, AUidThatNamesNothingChangesNothing)
    {
        // Includes the edits that ask for a new step and both directions of each switch, as each
        // could begin a step or write something before noticing that the uid names nothing.
        std::function<void (juce::String const&)> const edits[] = {
            [this] (auto const& uid) { engine.setFieldOn (uid, false); },
            [this] (auto const& uid) { engine.setFieldOn (uid, true); },
            [this] (auto const& uid) { engine.setFieldPan (uid, 0.5f, true); },
            [this] (auto const& uid) { engine.setFieldLevel (uid, 0.5f, true); },
            [this] (auto const& uid) { engine.setFieldMute (uid, true); },
            [this] (auto const& uid) { engine.setFieldSolo (uid, true); },
            [this] (auto const& uid) { engine.setGateOn (uid, true); },
            [this] (auto const& uid) { engine.setGateOn (uid, false); },
            [this] (auto const& uid) { engine.setGateAmount (uid, 0.5f, true); },
            [this] (auto const& uid) { engine.removeGate (uid); },
            [this] (auto const& uid) { engine.removeField (uid); },
            [this] (auto const& uid) { engine.setMidiShape (uid, splitShape(), {}); },
            [this] (auto const& uid) { engine.setGateMidi (uid, 3, 5); },
        };

        auto const before = xml();
        juce::String statuses;
        engine.onStatus = [&] (juce::String const& text) { statuses << text; };

        // An empty uid is tried as well as an unknown one, since it could match an element that
        // has no uid.
        for (auto const& uid : { juce::String ("nobody"), juce::String() })
            for (auto const& edit : edits)
                edit (uid);

        // A following write without a step of its own opens a step of its own.
        engine.setTempo (140.0, false);
        // One step with an empty title. Had one of the edits above begun a step before giving up,
        // the tempo would have landed under that step's title instead.
        EXPECT_EQ (titles(), juce::StringArray { "" });
        engine.undo.undo();
        // The tempo was the only change, so undoing it must give back the rig from before all the
        // calls.
        EXPECT_EQ (xml(), before);
        EXPECT_TRUE (statuses.isEmpty());
    }

    TEST_F (Edits, OpeningAGateNamesItsEnds)
    {
        // A new field and a closed gate, so that the title has to be built from the ends of this
        // gate and not from the fixture's.
        addFieldElement ("fr", "VARO BRINDOSA", rig::kInstrument, true);
        addGateElement ("gr", rig::kAudio, "field:fr", rig::kMain, false, 1.0);

        engine.setGateOn ("gr", true);
        EXPECT_EQ (titles(), juce::StringArray { "OPEN BRINDOSA > MAIN OUT" });
    }

    //==========================================================================
    struct DescribeCase
    {
        char const* key;
        char const* text;
    };

    // Pair n covers channels 2n-1 and 2n, so in:16 reads 31-32; out:1 is the exception and reads
    // MAIN OUT. Pair numbers 0 and 17 are out of range and give a question mark, as do a missing
    // number and a prefix in other letters. An unknown field gives one too, but keeps its SIDE
    // CHAIN ending. A port name is everything after the first colon, so "Desk: Synth" stays whole.
    DescribeCase const describeCases[] = {
        { "in:1", "INPUTS 1-2" },
        { "in:16", "INPUTS 31-32" },
        { "out:1", "MAIN OUT" },
        { "out:2", "OUTPUTS 3-4" },
        { "out:3", "OUTPUTS 5-6" },
        { "out:16", "OUTPUTS 31-32" },
        { "field:fa", "TONE" },
        { "field:fb:side", "STEREO FX SIDE CHAIN" },
        { "field:fc", "MY SYNTH" },
        { "field:nobody", "?" },
        { "field:nobody:side", "? SIDE CHAIN" },
        { "midiin:all", "EVERY MIDI IN" },
        { "midiin:Keys 1", "MIDI IN Keys 1" },
        { "midiout:Desk: Synth", "MIDI OUT Desk: Synth" },
        { "in:0", "?" },
        { "out:17", "?" },
        { "in:", "?" },
        { "MIDIIN:all", "?" },
        { "", "?" },
    };

    // Built on the fixture because the field keys are looked up in its rig: fa, fb and fc must
    // exist for their names to be found.
    class Describe : public Edits, public ::testing::WithParamInterface<DescribeCase>
    {
    };

    TEST_P (Describe, GivesTheDisplayTextOfAKey)
    {
        EXPECT_EQ (engine.describe (GetParam().key), GetParam().text);
    }

    // Without a name function the cases are numbered; the keys could not serve as test names,
    // since they contain colons and one is empty.
    INSTANTIATE_TEST_SUITE_P (Keys, Describe, ::testing::ValuesIn (describeCases));

} // namespace
} // namespace varo::moravel
