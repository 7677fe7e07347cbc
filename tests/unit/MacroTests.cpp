// Macros: capture by example (through the rig tree and through a product
// parameter moved on another thread), the ends a capture gives, setting a
// macro and what it writes, AT 0 / AT 100, naming, clearing and unmapping, the
// texts of targets, and their normalised values.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{

    /** A rig of two fields and a gate, built without undo:
          fa  VARO TONE       level 1.0, pan 0
          fb  VARO STEREO FX  level 1.0, pan 0
          ga  audio  field:fa > out:1, open, 1.0 */
    class Macros : public ::testing::Test
    {
    protected:
        Macros()
        {
            // Texts are kept in the order they came, so a test reads the first one at index 0.
            // Arming a macro adds one text and a finished capture adds another.
            engine.onStatus = [this] (juce::String const& text) { statuses.add (text); };
            addFieldElement ("fa", "VARO TONE", rig::kInstrument);
            addFieldElement ("fb", "VARO STEREO FX", rig::kEffect);

            // The gate runs from fa to the main out, which is why its text further down reads GATE
            // TONE > MAIN OUT.
            test::addGate (engine, "ga", rig::kAudio, "field:fa", rig::kMain);
        }

        void addFieldElement (juce::String const& uid, juce::String const& product, juce::String const& kind)
        {
            // Pan gets a stored 0.0 to start from. The null undo manager keeps the fixture out of
            // the history, since many tests compare the whole list of titles.
            test::addField (engine, uid, product, kind).setProperty (rig::pan, 0.0, nullptr);
        }

        /** A mapping written straight into the rig, without undo. */
        void addMap (int slot, juce::String const& target, double lo, double hi)
        {
            // The properties are set in the order in which a capture writes them: target, lo, hi.
            juce::ValueTree map { rig::MAP };
            map.setProperty (rig::target, target, nullptr);
            map.setProperty (rig::lo, lo, nullptr);
            map.setProperty (rig::hi, hi, nullptr);
            // The slot's macro is made here if it does not exist yet. As nothing enters the
            // history, a test can still expect canUndo() to be false after mapping.
            engine.macroTree (slot, true).appendChild (map, nullptr);
        }

        // This also makes a missing macro, so it cannot be used to show that one is absent. An
        // index past the last mapping gives an invalid tree, whose properties read as 0.0.
        juce::ValueTree mapOf (int slot, int index) { return engine.macroTree (slot, true).getChild (index); }

        // The newest step comes first, so titles()[0] is what the last call left behind.
        juce::StringArray titles() const { return test::undoTitles (engine); }

        test::FakeProduct* productOf (juce::String const& uid)
        {
            // A field has no node until engine.sync() has run, so tests that need the product call
            // that first and then check for null. The pointer belongs to the node and is good only
            // as long as the node lives.
            auto* node = engine.fieldNode (uid);
            return node != nullptr ? dynamic_cast<test::FakeProduct*> (node->instance.get()) : nullptr;
        }

        // The maker and the ports stand before the engine because it is built from them; members
        // are destroyed in reverse order, so the engine goes first.
        test::FakeMaker maker;
        NoPorts ports;
        Engine engine { maker, ports };
        juce::StringArray statuses;
    };

    //==========================================================================
    // Capture through the rig tree

    struct CaptureCase
    {
        char const* name;
        // Run once macro 2 is armed. It may go through an engine setter or write the rig tree
        // directly, and both ways have to be captured.
        std::function<void (Engine&)> move;
        char const* target;
        // Both ends are normalised from 0 to 1, not in the control's own range.
        double lo;
        double hi;
    };

    class MacroCapture : public Macros, public ::testing::WithParamInterface<CaptureCase> {};

    // The lower end becomes the control's value after the move, and the upper end is the far side
    // of the range: 1.0 as a rule, but 0.0 when the control already stands at its top. Otherwise
    // both ends would be equal and turning the macro would move nothing.
    TEST_P (MacroCapture, TheFirstControlMovedBecomesAMappingWithItsPresentValue)
    {
        auto const& c = GetParam();
        engine.armMacroMap (2);
        c.move (engine);

        EXPECT_EQ (engine.mappingMacro, 0) << "one capture per arming";
        EXPECT_EQ (engine.macroTargets (2), juce::StringArray (c.target));
        auto const map = mapOf (2, 0);
        // The present value has passed through float, so it is compared with a tolerance. The far
        // end is a plain 0 or 1 and has to match exactly.
        EXPECT_NEAR ((double) map[rig::lo], c.lo, 1.0e-6);
        EXPECT_EQ ((double) map[rig::hi], c.hi);

        // Its properties in their order.
        ASSERT_EQ (map.getNumProperties(), 3);
        // A value tree keeps its properties in the order they were first set, and that order shows
        // when the tree is written as XML.
        EXPECT_EQ (map.getPropertyName (0), rig::target);
        EXPECT_EQ (map.getPropertyName (1), rig::lo);
        EXPECT_EQ (map.getPropertyName (2), rig::hi);
    }

    // Levels and the master run from 0 to 1.25, so 1.1 becomes 1.1 / 1.25 = 0.88 and 0.5 becomes
    // 0.4. Pan runs from -1 to 1, so fully left is 0.0 and fully right is 1.0. A gate amount is
    // already normalised and stays 0.3.
    INSTANTIATE_TEST_SUITE_P (
        Moves, MacroCapture,
        ::testing::Values (
            CaptureCase { "LevelTo1_1", [] (Engine& e) { e.setFieldLevel ("fa", 1.1f, true); }, "field:fa:level", 0.88, 1.0 },
            CaptureCase { "LevelToTheTop", [] (Engine& e) { e.setFieldLevel ("fb", 1.25f, true); }, "field:fb:level", 1.0, 0.0 },
            CaptureCase { "PanFullyLeft", [] (Engine& e) { e.setFieldPan ("fa", -1.0f, true); }, "field:fa:pan", 0.0, 1.0 },
            CaptureCase { "PanFullyRight", [] (Engine& e) { e.setFieldPan ("fa", 1.0f, true); }, "field:fa:pan", 1.0, 0.0 },
            CaptureCase { "GateAmount", [] (Engine& e) { e.setGateAmount ("ga", 0.3f, true); }, "gate:ga:amount", 0.3, 1.0 },
            CaptureCase { "Master", [] (Engine& e) { e.setMasterLevel (0.5f, true); }, "master", 0.4, 1.0 },
            CaptureCase { "LevelWithoutUndo",
                          [] (Engine& e) { e.field ("fa").setProperty (rig::level, 0.25, nullptr); }, "field:fa:level", 0.2, 1.0 }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Macros, ACaptureSaysWhatItMappedAndOpensItsStep)
    {
        engine.armMacroMap (2);
        EXPECT_EQ (statuses[0], "MAP  |  MACRO 2  |  MOVE ANY CONTROL: A LEVEL, A PAN, A SEND, THE MASTER, OR A KNOB IN A "
                                "PRODUCT'S WINDOW");

        // The move itself is written without undo, so the one title found below can only come from
        // the capture.
        engine.field ("fb").setProperty (rig::pan, -0.5, nullptr);
        EXPECT_EQ (statuses[1], "MAP  |  STEREO FX PAN > MACRO 2  |  AT 0 / AT 100 SET ITS ENDS (RIGHT-CLICK THE MACRO)");
        EXPECT_EQ (titles(), juce::StringArray ("MAP STEREO FX PAN TO MACRO 2"));
    }

    // The setter asks for a step of its own, yet only the mapping's title appears. Both changes
    // share that step, so a single undo removes the mapping and also puts the level back to 1.0.
    TEST_F (Macros, AMoveMadeWithUndoJoinsTheMappingsStep)
    {
        engine.armMacroMap (1);
        engine.setFieldLevel ("fa", 0.5f, true);
        EXPECT_EQ (titles(), juce::StringArray ("MAP TONE LEVEL TO MACRO 1"));

        engine.undo.undo();
        EXPECT_TRUE (engine.macroTargets (1).isEmpty());
        EXPECT_DOUBLE_EQ ((double) engine.field ("fa")[rig::level], 1.0);
    }

    // The first pass maps at 0.5 / 1.25 = 0.4. The second pass, at 0.75, would give 0.6, but an
    // existing mapping is left as it is and no second step is opened.
    TEST_F (Macros, CapturingTheSameControlTwiceMapsItOnce)
    {
        for (auto level : { 0.5, 0.75 })
        {
            engine.armMacroMap (4);
            engine.field ("fa").setProperty (rig::level, level, nullptr);
        }

        EXPECT_EQ (engine.macroTargets (4), juce::StringArray ("field:fa:level"));
        EXPECT_NEAR ((double) mapOf (4, 0)[rig::lo], 0.4, 1.0e-6) << "the first capture's end stays";
        EXPECT_EQ (engine.undo.getUndoDescriptions().size(), 1);
        // Each pass adds two texts, one for arming and one for the mapping, so indices 1 and 3
        // hold the two mapping texts.
        EXPECT_EQ (statuses[3], statuses[1]) << "the second capture only says its status";
    }

    // Macro 1 moves the level to 0.5 * 1.25 = 0.625 while macro 3 waits for a control. That write
    // comes from a macro and not from the user, so macro 3 must stay armed and empty.
    TEST_F (Macros, TurningAnotherMacroDoesNotMapItsTargets)
    {
        addMap (1, "field:fa:level", 0.0, 1.0);
        engine.armMacroMap (3);

        engine.setMacro (1, 0.5f, true);

        EXPECT_EQ (engine.mappingMacro, 3);
        EXPECT_TRUE (engine.macroTargets (3).isEmpty());
        EXPECT_DOUBLE_EQ ((double) engine.field ("fa")[rig::level], 0.625);
    }

    // The level is moved before arming, so the only write seen while macro 2 is armed is the undo
    // that takes it from 0.5 back to 1.0. Macro 2 keeps waiting for a real move.
    TEST_F (Macros, AValueThatUndoPutsBackIsNoCapture)
    {
        engine.setFieldLevel ("fa", 0.5f, true);
        engine.armMacroMap (2);
        engine.undo.undo();

        EXPECT_EQ (engine.mappingMacro, 2);
        EXPECT_TRUE (engine.macroTargets (2).isEmpty());
    }

    // Slot 0 means that no macro is armed. The single status comes from the first call, and the
    // later capture must not even make the MACROS container.
    TEST_F (Macros, DisarmingSaysNothingAndACaptureWhileDisarmedDoesNothing)
    {
        engine.armMacroMap (2);
        engine.armMacroMap (0);
        engine.macroCapture ("master");

        EXPECT_EQ (statuses.size(), 1);
        EXPECT_FALSE (rig::container (engine.rigTree, rig::MACROS).isValid());
    }

    //==========================================================================
    // Capture through a product parameter

    TEST_F (Macros, ArmingWatchesEveryParameterOfEveryLiveProduct)
    {
        // Products come to life in sync(), and only live ones have parameters to watch.
        engine.sync();
        ASSERT_NE (productOf ("fa"), nullptr);
        // The sum over both fields shows that no product and no parameter is left out, whatever
        // number of parameters the fakes have.
        auto const expected = productOf ("fa")->getParameters().size() + productOf ("fb")->getParameters().size();

        engine.armMacroMap (1);
        EXPECT_EQ ((int) engine.paramWatches.size(), expected);

        engine.armMacroMap (0);
        EXPECT_TRUE (engine.paramWatches.empty());
        EXPECT_EQ (engine.mappingMacro, 0);
    }

    // The work is split in two: the thread that moves the parameter only leaves its index in
    // touchedParam, and timerCallback() then makes the mapping on this thread, where the rig tree
    // may be changed.
    TEST_F (Macros, AParameterMovedOnAnotherThreadIsCapturedByTheTimer)
    {
        engine.sync();
        auto* product = productOf ("fb");
        ASSERT_NE (product, nullptr);
        auto* side = product->parameter ("side");
        ASSERT_NE (side, nullptr);
        auto const index = side->getParameterIndex();

        engine.armMacroMap (5);
        std::thread mover ([product] { product->setParameter ("side", 0.25f); });
        // Joining first makes the outcome certain: the index is already stored when it is checked,
        // and the mapping does not exist until the timer runs.
        mover.join();

        EXPECT_EQ (engine.touchedParam.load(), index);
        engine.timerCallback();

        auto const key = "param:fb:" + juce::String (index);
        EXPECT_EQ (engine.macroTargets (5), juce::StringArray (key));
        EXPECT_EQ (engine.mappingMacro, 0);
        EXPECT_TRUE (engine.paramWatches.empty());
        // -1 means that nothing was touched. A leftover index could be taken for a new move at the
        // next arming.
        EXPECT_EQ (engine.touchedParam.load(), -1);
        EXPECT_NEAR ((double) mapOf (5, 0)[rig::lo], 0.25, 1.0e-6);
        EXPECT_EQ ((double) mapOf (5, 0)[rig::hi], 1.0);
        EXPECT_EQ (statuses[statuses.size() - 1], "MAP  |  STEREO FX SIDE > MACRO 5  |  AT 0 / AT 100 SET ITS ENDS (RIGHT-CLICK THE MACRO)");

        // The macro drives the parameter, and its own writes capture nothing.
        engine.armMacroMap (6);
        // The mapping runs from 0.25 to 1.0, so a macro value of 1.0 writes 1.0 to the parameter.
        // Macro 6 is armed and watching meanwhile, and must not see this write as a touch.
        engine.setMacro (5, 1.0f, true);
        EXPECT_FLOAT_EQ (product->parameterValue ("side"), 1.0f);
        EXPECT_EQ (engine.touchedParam.load(), -1);
        EXPECT_EQ (engine.mappingMacro, 6);
    }

    // A stress test for adding and removing watches while a product is calling them. It has no
    // exact result to compare beyond the empty list at the end; its use is in not crashing or
    // hanging, and in runs under a thread checker.
    TEST_F (Macros, WatchesComeAndGoWhileAProductReportsFromAnotherThread)
    {
        engine.sync();
        auto* product = productOf ("fa");
        ASSERT_NE (product, nullptr);

        std::atomic<bool> stop { false };
        std::thread reporter ([product, &stop]
        {
            for (int i = 0; ! stop.load(); ++i)
                product->setParameter ("level", (float) (i % 100) / 100.0f);
        });

        for (int i = 0; i < 200; ++i)
        {
            // Goes through slots 1 to 8 in turn; slot 0 would disarm instead.
            engine.armMacroMap (1 + i % 8);
            engine.armMacroMap (0);
        }

        // The reporter uses the product and the local flag, so it has to end before either goes
        // away.
        stop.store (true);
        reporter.join();
        EXPECT_TRUE (engine.paramWatches.empty());
    }

    //==========================================================================
    // Setting a macro

    struct SetCase
    {
        char const* name;
        char const* target;
        double lo;
        double hi;
        float value;
        char const* element;  // "rig", a field uid or "ga"
        char const* property;
        double expected;
    };

    class MacroSet : public Macros, public ::testing::WithParamInterface<SetCase> {};

    // The value written is lo + (hi - lo) * value, turned into the target's own range. Cases name
    // the property that really changes, which need not be the last part of the target.
    TEST_P (MacroSet, WritesEachTargetBetweenItsEnds)
    {
        auto const& c = GetParam();
        addMap (1, c.target, c.lo, c.hi);
        engine.setMacro (1, c.value, true);

        juce::String const element { c.element };
        // The rig's root holds the master level, so it is chosen by a word of its own; a name
        // other than "rig" and "ga" is taken as a field's uid.
        auto const tree = element == "rig" ? engine.rigTree : element == "ga" ? engine.gate ("ga") : engine.field (element);
        EXPECT_NEAR ((double) tree[juce::Identifier (c.property)], c.expected, 1.0e-6);
    }

    // With lo above hi the target runs backwards: 0.8 + (0.2 - 0.8) * 0.25 = 0.65. The macro value
    // is clamped first, so 1.7 counts as 1.0, and the result is clamped again: -1 + 4 * 0.9 = 2.6
    // becomes 1.0. An unknown last part falls back to the gate's amount or the field's level.
    INSTANTIATE_TEST_SUITE_P (
        Targets, MacroSet,
        ::testing::Values (SetCase { "LoAboveHi", "gate:ga:amount", 0.8, 0.2, 0.25f, "ga", "amount", 0.65 },
                           SetCase { "AnyGatePart", "gate:ga:on", 0.0, 1.0, 0.5f, "ga", "amount", 0.5 },
                           SetCase { "Level", "field:fa:level", 0.0, 1.0, 0.5f, "fa", "level", 0.625 },
                           SetCase { "AnyFieldPart", "field:fa:mute", 0.0, 1.0, 1.0f, "fa", "level", 1.25 },
                           SetCase { "PanAtTheMiddle", "field:fa:pan", 0.0, 1.0, 0.5f, "fa", "pan", 0.0 },
                           SetCase { "PanLeft", "field:fb:pan", 0.0, 1.0, 0.0f, "fb", "pan", -1.0 },
                           SetCase { "Master", "master", 0.0, 0.8, 1.0f, "rig", "masterLevel", 1.0 },
                           SetCase { "ValueClamped", "field:fa:level", 0.0, 1.0, 1.7f, "fa", "level", 1.25 },
                           SetCase { "ResultClamped", "gate:ga:amount", -1.0, 3.0, 0.9f, "ga", "amount", 1.0 },
                           SetCase { "MissingEndsCountAsZero", "gate:ga:amount", 0.0, 0.0, 1.0f, "ga", "amount", 0.0 }),
        [] (auto const& info) { return std::string (info.param.name); });

    // Making the macro is not part of the step, only its value is. Undo therefore leaves the macro
    // in place with value 0.0 and its default name instead of removing it. The value of 1.7 is
    // stored as 1.0.
    TEST_F (Macros, AFreshSlotIsMadeOutsideTheHistory)
    {
        engine.setMacro (7, 1.7f, true);
        auto const macro = engine.macroTree (7, false);
        ASSERT_TRUE (macro.isValid());
        EXPECT_EQ ((double) macro[rig::value], 1.0);
        EXPECT_EQ (titles(), juce::StringArray ("MACRO 7"));

        engine.undo.undo();
        EXPECT_TRUE (engine.macroTree (7, false).isValid());
        EXPECT_EQ ((double) engine.macroTree (7, false)[rig::value], 0.0);
        EXPECT_EQ (engine.macroName (7), "MACRO 7");
    }

    // The last argument opens a new step when true; false adds to the open one. One undo then goes
    // back past all three values, for the macro and its target alike.
    TEST_F (Macros, ADragIsOneStep)
    {
        addMap (2, "field:fa:level", 0.0, 1.0);
        engine.setMacro (2, 0.1f, true);
        engine.setMacro (2, 0.2f, false);
        engine.setMacro (2, 0.3f, false);
        EXPECT_EQ (titles(), juce::StringArray ("MACRO 2"));

        engine.undo.undo();
        EXPECT_DOUBLE_EQ ((double) engine.field ("fa")[rig::level], 1.0);
        EXPECT_EQ ((double) engine.macroTree (2, false)[rig::value], 0.0);
    }

    // The three dead targets come before the good one, so the level below also shows that a
    // missing target does not end the loop.
    TEST_F (Macros, ATargetThatIsGoneIsSkipped)
    {
        addMap (1, "field:gone:level", 0.0, 1.0);
        addMap (1, "gate:gone:amount", 0.0, 1.0);
        addMap (1, "param:fa:99", 0.0, 1.0);
        addMap (1, "field:fa:level", 0.0, 1.0);
        auto const fields = rig::container (engine.rigTree, rig::FIELDS).getNumChildren();

        engine.setMacro (1, 0.4f, true);

        // The expected value is multiplied in float and widened afterwards, as a product in double
        // would differ in its last digits.
        EXPECT_DOUBLE_EQ ((double) engine.field ("fa")[rig::level], (double) (0.4f * 1.25f));
        // Looking up a missing uid must not add an empty field to the rig.
        EXPECT_EQ (rig::container (engine.rigTree, rig::FIELDS).getNumChildren(), fields);
        EXPECT_FALSE (engine.field ("gone").isValid());
    }

    // The flag goes back to what it was before the call, not simply to false, so a call made while
    // the flag is already set does not clear it too early.
    TEST_F (Macros, SettingRestoresTheSettingFlag)
    {
        engine.settingMacro.store (true);
        engine.setMacro (1, 0.5f, true);
        EXPECT_TRUE (engine.settingMacro.load());
        engine.settingMacro.store (false);
        engine.setMacro (1, 0.6f, true);
        EXPECT_FALSE (engine.settingMacro.load());
    }

    //==========================================================================
    // Ends, names, clear, unmap

    TEST_F (Macros, AtOneHundredTakesThePresentValuesWithoutMovingAnything)
    {
        addMap (3, "field:fa:level", 0.1, 0.2);
        addMap (3, "gate:ga:amount", 0.1, 0.2);
        engine.field ("fa").setProperty (rig::level, 0.5, nullptr);
        engine.gate ("ga").setProperty (rig::amount, 0.7, nullptr);

        // Each target's present value becomes its upper end: 0.5 / 1.25 = 0.4 for the level, 0.7
        // for the amount. The lower ends stay, and the macro itself goes to 1.0 so that its
        // position agrees with where the controls stand.
        engine.macroEndsHere (3, true);

        EXPECT_NEAR ((double) mapOf (3, 0)[rig::hi], 0.4, 1.0e-6);
        EXPECT_NEAR ((double) mapOf (3, 1)[rig::hi], 0.7, 1.0e-6);
        EXPECT_EQ ((double) mapOf (3, 0)[rig::lo], 0.1);
        EXPECT_EQ ((double) engine.macroTree (3, false)[rig::value], 1.0);
        EXPECT_EQ ((double) engine.field ("fa")[rig::level], 0.5);
        EXPECT_EQ ((double) engine.gate ("ga")[rig::amount], 0.7);
        EXPECT_EQ (titles(), juce::StringArray ("MACRO 3 AT 100 = AS NOW"));

        // The same for the lower end, with the macro going to 0.0. The level's mapping now has 0.4
        // at both ends.
        engine.macroEndsHere (3, false);
        EXPECT_NEAR ((double) mapOf (3, 0)[rig::lo], 0.4, 1.0e-6);
        EXPECT_EQ ((double) engine.macroTree (3, false)[rig::value], 0.0);
        EXPECT_EQ (titles()[0], "MACRO 3 AT 0 = AS NOW");
    }

    // A name of nothing but blanks is refused before the macro is made, so it leaves neither a
    // tree nor an undo step.
    TEST_F (Macros, NamingTrimsAndCapitalises)
    {
        engine.nameMacro (4, "   ");
        EXPECT_FALSE (engine.macroTree (4, false).isValid());
        EXPECT_FALSE (engine.undo.canUndo());

        engine.nameMacro (4, "  big wash ");
        EXPECT_EQ (engine.macroName (4), "BIG WASH");
        EXPECT_EQ (titles(), juce::StringArray ("NAME MACRO 4"));
        EXPECT_EQ (engine.describeTarget ("macro:4"), "BIG WASH");

        engine.undo.undo();
        EXPECT_EQ (engine.macroName (4), "MACRO 4");
    }

    // Clearing a macro that does not exist opens no step. For a real one, the title uses its given
    // name, and undo brings the mappings back in their old order.
    TEST_F (Macros, ClearRemovesEveryMappingAndKeepsNameAndValue)
    {
        engine.clearMacro (1);
        EXPECT_FALSE (engine.undo.canUndo());

        addMap (1, "master", 0.0, 1.0);
        addMap (1, "field:fa:pan", 0.0, 1.0);
        engine.nameMacro (1, "sweep");
        engine.setMacro (1, 0.3f, true);

        engine.clearMacro (1);
        EXPECT_TRUE (engine.macroTargets (1).isEmpty());
        EXPECT_EQ (engine.macroName (1), "SWEEP");
        EXPECT_FLOAT_EQ (engine.macroValue (1), 0.3f);
        EXPECT_EQ (titles()[0], "CLEAR SWEEP");

        engine.undo.undo();
        EXPECT_EQ (engine.macroTargets (1), (juce::StringArray { "master", "field:fa:pan" }));
    }

    // Neither a target that is not mapped nor a slot without a macro may open a step, since that
    // would leave an undo that changes nothing.
    TEST_F (Macros, UnmapRemovesOneMapping)
    {
        addMap (2, "master", 0.0, 1.0);
        addMap (2, "gate:ga:amount", 0.0, 1.0);

        engine.unmapMacro (2, "field:fa:level");
        engine.unmapMacro (8, "master");
        EXPECT_FALSE (engine.undo.canUndo());

        engine.unmapMacro (2, "gate:ga:amount");
        EXPECT_EQ (engine.macroTargets (2), juce::StringArray ("master"));
        EXPECT_EQ (titles(), juce::StringArray ("UNMAP GATE TONE > MAIN OUT AMOUNT"));
    }

    // The reading calls must not make anything: after all of them there is still no macro and no
    // MACROS container. Only macroTree() with true makes one, with its attributes in the order
    // shown.
    TEST_F (Macros, AMissingMacroReadsItsDefaults)
    {
        EXPECT_FLOAT_EQ (engine.macroValue (6), 0.0f);
        EXPECT_EQ (engine.macroName (6), "MACRO 6");
        EXPECT_TRUE (engine.macroTargets (6).isEmpty());
        EXPECT_FALSE (engine.macroTree (6, false).isValid());
        EXPECT_FALSE (rig::container (engine.rigTree, rig::MACROS).isValid());

        auto const made = engine.macroTree (6, true);
        EXPECT_EQ (made.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
                   "<MACRO slot=\"6\" name=\"MACRO 6\" value=\"0.0\"/>");

        // The default name stands in only for a missing macro. One that exists with an empty name
        // keeps it.
        engine.macroTree (6, true).setProperty (rig::name, "", nullptr);
        EXPECT_EQ (engine.macroName (6), "") << "an empty name is the macro's name";
    }

    //==========================================================================
    // Target values and texts

    struct ValueCase
    {
        char const* target;
        float value;
    };

    class MacroTargetValue : public Macros, public ::testing::WithParamInterface<ValueCase> {};

    // One set of values serves every case: the level gives 0.5 / 1.25 = 0.4 and the pan gives
    // (-0.5 + 1) / 2 = 0.25.
    TEST_P (MacroTargetValue, IsNormalised)
    {
        engine.field ("fb").setProperty (rig::level, 0.5, nullptr);
        engine.field ("fb").setProperty (rig::pan, -0.5, nullptr);
        engine.gate ("ga").setProperty (rig::amount, 0.3, nullptr);
        EXPECT_NEAR (engine.targetValue (GetParam().target), GetParam().value, 1.0e-6) << GetParam().target;
    }

    // A missing field or gate reads as its default would: level 1.0 / 1.25 = 0.8, pan in the
    // middle, amount 1.0. Targets with the wrong number of parts or an unknown kind read as 0, and
    // so does a parameter whose product has no node yet.
    INSTANTIATE_TEST_SUITE_P (
        Values, MacroTargetValue,
        ::testing::Values (ValueCase { "master", 0.8f }, ValueCase { "field:fb:level", 0.4f },
                           ValueCase { "field:fb:pan", 0.25f }, ValueCase { "field:fb:on", 0.4f },
                           ValueCase { "gate:ga:amount", 0.3f }, ValueCase { "field:gone:level", 0.8f },
                           ValueCase { "field:gone:pan", 0.5f }, ValueCase { "gate:gone:amount", 1.0f },
                           ValueCase { "param:fa:0", 0.0f }, ValueCase { "field:fb", 0.0f },
                           ValueCase { "master:x", 0.0f }, ValueCase { "tempo", 0.0f }));

    TEST_F (Macros, AParameterValueIsTheProductsOwn)
    {
        engine.sync();
        auto* product = productOf ("fa");
        ASSERT_NE (product, nullptr);
        product->setParameter ("level", 0.75f);
        auto const index = product->parameter ("level")->getParameterIndex();

        EXPECT_FLOAT_EQ (engine.targetValue ("param:fa:" + juce::String (index)), 0.75f);
        // An index past the last parameter and a negative one both read as 0 instead of reaching
        // outside the product's list.
        EXPECT_FLOAT_EQ (engine.targetValue ("param:fa:99"), 0.0f);
        EXPECT_FLOAT_EQ (engine.targetValue ("param:fa:-1"), 0.0f);
    }

    TEST_F (Macros, DescribesParametersByTheirProductAndName)
    {
        engine.sync();
        auto const index = productOf ("fa")->parameter ("octave")->getParameterIndex();

        EXPECT_EQ (engine.describeMacroTarget ("param:fa:" + juce::String (index)), "TONE OCTAVE");
        // Without a parameter to ask, the text falls back to the knob number. With the field gone
        // as well, the product's part is empty, which leaves the leading space in the next text. A
        // target too short to be a parameter is shown in capitals as it stands.
        EXPECT_EQ (engine.describeMacroTarget ("param:fa:99"), "TONE KNOB 99");
        EXPECT_EQ (engine.describeMacroTarget ("param:gone:1"), " KNOB 1");
        EXPECT_EQ (engine.describeMacroTarget ("field:fb:pan"), "STEREO FX PAN");
        EXPECT_EQ (engine.describeMacroTarget ("master"), "MASTER LEVEL");
        EXPECT_EQ (engine.describeMacroTarget ("param:fa"), "PARAM:FA");
    }

    // There is no sync() here, so the field is in the rig but has no live product. Its name still
    // comes from the rig, while the parameter's name cannot be asked for.
    TEST_F (Macros, AProductWithoutItsNodeIsDescribedByItsKnobNumber)
    {
        EXPECT_EQ (engine.describeMacroTarget ("param:fb:0"), "STEREO FX KNOB 0");
    }

} // namespace
} // namespace varo::moravel
