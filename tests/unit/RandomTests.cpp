// The RANDOM roll (ranges and words, never exact values), the ORIGINAL switch
// and RESET with its fixed order, each one undo step.

#include <gtest/gtest.h>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"
#include "support/UndoTitles.h"

namespace varo::moravel
{
namespace
{
    using test::addField;
    using test::addGate;
    using test::addPort;

    using test::titleOf;

    // A missing property reads as -1, which no test expects, so a lost level fails instead of
    // passing as a default.
    double levelOf (juce::ValueTree const& t) { return rig::getDouble (t, rig::level, -1.0); }
    double amountOf (juce::ValueTree const& t) { return rig::getDouble (t, rig::amount, -1.0); }
    // Unlike the numbers, a missing switch reads as off.
    bool onOf (juce::ValueTree const& t) { return rig::getBool (t, rig::on, false); }

    /** Nothing is made: the rig is all the edits touch. */
    class Random : public ::testing::Test
    {
    protected:
        /** The step last opened, whether or not it changed anything. */
        juce::String lastTitle() const { return titleOf (engine.undo.getCurrentTransactionName()); }
        // Counts the steps that can be undone. A step that was opened but changed nothing doesn't
        // show up here, though its name can be read with lastTitle.
        int steps() const { return engine.undo.getUndoDescriptions().size(); }

        // The maker and the ports come before the engine that is given them, so they are built
        // first and destroyed last.
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        test::FakePortHub ports;
        Engine engine { maker, ports };
    };

    //==========================================================================
    struct Word
    {
        float amount;
        juce::String title;
    };

    class RollTitle : public Random, public ::testing::WithParamInterface<Word>
    {
    };

    TEST_P (RollTitle, NamesThePartsAndTheAmount)
    {
        // The rig is empty, so the roll changes nothing; the title is read from the step that was
        // opened, not from the undo list.
        engine.roll ({ "LEVELS", "ROUTES" }, GetParam().amount);
        EXPECT_EQ (lastTitle(), GetParam().title);
    }

    // The values sit at the edges of the bands. A word begins at its own limit: 0.249 is still
    // SUBTLE and 0.25 is MILD, 0.79 is BOLD and 0.8 is WILD.
    INSTANTIATE_TEST_SUITE_P (Random, RollTitle,
                              ::testing::Values (Word { 0.0f, "RANDOM LEVELS ROUTES (SUBTLE)" },
                                                 Word { 0.249f, "RANDOM LEVELS ROUTES (SUBTLE)" },
                                                 Word { 0.25f, "RANDOM LEVELS ROUTES (MILD)" },
                                                 Word { 0.5f, "RANDOM LEVELS ROUTES (BOLD)" },
                                                 Word { 0.79f, "RANDOM LEVELS ROUTES (BOLD)" },
                                                 Word { 0.8f, "RANDOM LEVELS ROUTES (WILD)" },
                                                 Word { 1.0f, "RANDOM LEVELS ROUTES (WILD)" }));

    struct LevelRange
    {
        // The level each field is put back to before a roll.
        double from;
        float amount;
        double low, high;
    };

    class RollLevels : public Random, public ::testing::WithParamInterface<LevelRange>
    {
    };

    TEST_P (RollLevels, LandWithinTheirRange)
    {
        auto const c = GetParam();
        std::vector<juce::ValueTree> fields;
        // Twelve fields over twenty rounds make 240 draws for each case, so a range that is too
        // wide is likely to show.
        for (int i = 0; i < 12; ++i)
            fields.push_back (addField (engine, "f" + juce::String (i), "VARO TONE"));

        for (int round = 0; round < 20; ++round)
        {
            // Put back before each roll, because a roll starts from the present level; otherwise
            // the second round would begin from the first one's result and the bounds would no
            // longer hold.
            for (auto& f : fields)
                f.setProperty (rig::level, c.from, nullptr);

            engine.roll ({ "LEVELS" }, c.amount);

            for (auto const& f : fields)
            {
                EXPECT_GE (levelOf (f), c.low);
                EXPECT_LE (levelOf (f), c.high);
            }
        }
    }

    // The bounds follow from mixing the old level with a draw between 0.35 and 1.15, weighted by
    // the amount. From 1.25 at 0.5 the old level gives 0.625 and the draw 0.175 to 0.575, so the
    // result lies between 0.8 and 1.2. At 1 the old level no longer matters, and at 0 it stays
    // exactly as it was.
    INSTANTIATE_TEST_SUITE_P (Random, RollLevels,
                              ::testing::Values (LevelRange { 1.0, 1.0f, 0.35, 1.15 },
                                                 LevelRange { 0.0, 1.0f, 0.35, 1.15 },
                                                 LevelRange { 1.25, 0.5f, 0.8, 1.2 },
                                                 LevelRange { 0.6, 0.0f, 0.6, 0.6 }));

    TEST_F (Random, SendsMoveOnlyAudioGatesThatDontEndAtTheMainOut)
    {
        addField (engine, "a", "VARO TONE");
        addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
        // Both this gate and the MIDI gate start at 0.7 like the sends, so any movement in them
        // would come from the roll.
        auto main = addGate (engine, "main", rig::kAudio, "field:a", rig::kMain, true, 0.7);
        auto midi = addGate (engine, "midi", rig::kMidi, rig::kAllMidiIn, "field:a", true, 0.7);
        std::vector<juce::ValueTree> sends;
        // Even numbers go to the effect and odd ones to a second output, so both kinds of
        // destination have to count as sends.
        for (int i = 0; i < 10; ++i)
            sends.push_back (addGate (engine, "s" + juce::String (i), rig::kAudio, "field:a",
                                      i % 2 == 0 ? juce::String ("field:fx") : juce::String ("out:2"), true, 0.7));

        for (int round = 0; round < 20; ++round)
        {
            engine.roll ({ "SENDS" }, 1.0f);

            EXPECT_EQ (amountOf (main), 0.7);
            EXPECT_EQ (amountOf (midi), 0.7);
            for (auto const& s : sends)
            {
                // Even the wildest roll keeps a send at 0.05 or more, so it is turned down but
                // never silenced.
                EXPECT_GE (amountOf (s), 0.05);
                EXPECT_LE (amountOf (s), 1.0);
                EXPECT_TRUE (onOf (s));  // SENDS leaves the routes alone
            }
        }
    }

    TEST_F (Random, RoutesFlipSomeSendsAndNeverTheMainOutOrMidi)
    {
        addField (engine, "a", "VARO TONE");
        auto main = addGate (engine, "main", rig::kAudio, "field:a", rig::kMain);
        auto midi = addGate (engine, "midi", rig::kMidi, rig::kAllMidiIn, "field:a");
        std::vector<juce::ValueTree> sends;
        for (int i = 0; i < 24; ++i)
            sends.push_back (addGate (engine, "s" + juce::String (i), rig::kAudio, "field:a", "out:2", true, 0.3));

        // An amount of 0 gives no chance of a flip, so all the sends stay on.
        engine.roll ({ "ROUTES" }, 0.0f);
        for (auto const& s : sends)
            EXPECT_TRUE (onOf (s));

        // Each send flips with the chance 1/2: some of 24 flip, some don't.
        engine.roll ({ "ROUTES" }, 1.0f);
        auto const flipped = std::count_if (sends.begin(), sends.end(), [] (auto const& s) { return ! onOf (s); });
        // Chance could make these two checks fail, but all 24 falling the same way happens only
        // about once in eight million runs.
        EXPECT_GT (flipped, 0);
        EXPECT_LT (flipped, 24);
        EXPECT_TRUE (onOf (main));
        EXPECT_TRUE (onOf (midi));
        for (auto const& s : sends)
            EXPECT_EQ (amountOf (s), 0.3);  // ROUTES leaves the amounts alone
    }

    TEST_F (Random, ARollIsOneStepAndTouchesNothingElse)
    {
        auto f = addField (engine, "a", "VARO TONE");
        f.setProperty (rig::pan, 0.25, nullptr);
        f.setProperty (rig::mute, true, nullptr);
        engine.rigTree.setProperty (rig::tempo, 97.0, nullptr);
        engine.rigTree.setProperty (rig::masterLevel, 0.8, nullptr);

        engine.roll ({ "LEVELS", "SENDS", "ROUTES" }, 1.0f);

        // Three parts in one call still make one step. It also shows that the preparation above,
        // written without the undo manager, left none.
        EXPECT_EQ (steps(), 1);
        EXPECT_EQ ((double) f[rig::pan], 0.25);
        EXPECT_TRUE ((bool) f[rig::mute]);
        EXPECT_EQ ((double) engine.rigTree[rig::tempo], 97.0);
        EXPECT_EQ ((double) engine.rigTree[rig::masterLevel], 0.8);
    }

    //==========================================================================
    class Original : public Random
    {
    protected:
        // The levels differ from each other and the gate is off at an amount of its own, so a
        // value restored to the wrong place would be noticed. The gate runs between two fields,
        // which makes it a send that all three parts of a roll can reach.
        void SetUp() override
        {
            a = addField (engine, "a", "VARO TONE");
            b = addField (engine, "b", "VARO TONE");
            s = addGate (engine, "s", rig::kAudio, "field:a", "field:b", false, 0.4);
            a.setProperty (rig::level, 0.5, nullptr);
            b.setProperty (rig::level, 0.9, nullptr);
        }

        juce::ValueTree a, b, s;
    };

    TEST_F (Original, BeforeAnyRollTheToggleDoesNothing)
    {
        // No roll has made a copy yet, so there is nothing to switch to and no step may be opened.
        engine.toggleOriginal();
        EXPECT_EQ (steps(), 0);
        EXPECT_FALSE (engine.showingOriginal);
    }

    TEST_F (Original, TwiceGivesTheOriginalThenTheRollBack)
    {
        engine.roll ({ "LEVELS", "SENDS", "ROUTES" }, 1.0f);
        // Kept because the values are random: the second toggle has to bring back these very
        // numbers, not roll again.
        auto const rolledA = levelOf (a), rolledB = levelOf (b), rolledS = amountOf (s);
        auto const rolledOn = onOf (s);
        // Changed after the roll. If the toggle replaced whole fields instead of single values,
        // this pan would be lost.
        b.setProperty (rig::pan, -1.0, nullptr);

        engine.toggleOriginal();
        EXPECT_EQ (lastTitle(), "ORIGINAL");
        EXPECT_TRUE (engine.showingOriginal);
        EXPECT_EQ (levelOf (a), 0.5);
        EXPECT_EQ (levelOf (b), 0.9);
        EXPECT_EQ (amountOf (s), 0.4);
        EXPECT_FALSE (onOf (s));
        EXPECT_EQ ((double) b[rig::pan], -1.0);  // only levels, amounts and on switch

        // The direction comes from showingOriginal: the first call left it true, so this one
        // restores the roll and clears it.
        engine.toggleOriginal();
        EXPECT_EQ (lastTitle(), "BACK TO RANDOM");
        EXPECT_FALSE (engine.showingOriginal);
        EXPECT_EQ (levelOf (a), rolledA);
        EXPECT_EQ (levelOf (b), rolledB);
        EXPECT_EQ (amountOf (s), rolledS);
        EXPECT_EQ (onOf (s), rolledOn);
    }

    TEST_F (Original, ARollWhileShowingTheOriginalTakesANewOriginal)
    {
        engine.roll ({ "LEVELS" }, 1.0f);
        engine.toggleOriginal();
        // An edit made while the original is showing becomes part of what the next roll takes as
        // its original.
        a.setProperty (rig::level, 0.2, nullptr);

        engine.roll ({ "LEVELS" }, 1.0f);
        EXPECT_FALSE (engine.showingOriginal);
        // Field a was added first, so it is child 0 of the copy. The 0.2 shows that the copy was
        // taken again before the new roll, and is not the old one with 0.5.
        EXPECT_EQ (levelOf (engine.randomOriginal.getChildWithName (rig::FIELDS).getChild (0)), 0.2);

        engine.toggleOriginal();
        EXPECT_EQ (levelOf (a), 0.2);
    }

    TEST_F (Original, UndoLeavesTheCopiesAndTheSwitchAsTheyAre)
    {
        engine.roll ({ "LEVELS" }, 1.0f);
        engine.toggleOriginal();
        // These are handles, not deep copies, and comparing ValueTrees asks whether they share the
        // same data. The checks below therefore prove that undo didn't replace the copies.
        auto const original = engine.randomOriginal;
        auto const last = engine.randomLast;

        // The first undo takes back the toggle and the second the roll, which brings level a to
        // its value before any roll.
        engine.undo.undo();
        engine.undo.undo();

        EXPECT_EQ (levelOf (a), 0.5);
        // The switch is a plain member outside the tree, so it still says that the original is
        // showing although the undo history has gone past it.
        EXPECT_TRUE (engine.showingOriginal);
        EXPECT_EQ (engine.randomOriginal, original);
        EXPECT_EQ (engine.randomLast, last);
    }

    TEST_F (Original, LoadingARigForgetsBothCopies)
    {
        engine.roll ({ "LEVELS" }, 1.0f);
        engine.loadRigTree (rig::empty ("OTHER"), "OPENED");

        EXPECT_FALSE (engine.randomOriginal.isValid());
        EXPECT_FALSE (engine.randomLast.isValid());
        // Counted after loading, so the check holds whatever steps the loading itself leaves.
        auto const before = steps();
        engine.toggleOriginal();
        EXPECT_EQ (steps(), before);
    }

    //==========================================================================
    class Reset : public Random
    {
    protected:
        // A chain from the MIDI tool through the instrument and the effect to the main out, with a
        // side branch to a second output. The amounts are all 0.3 and three of the four gates are
        // off, so a reset has something to change in each.
        void SetUp() override
        {
            tool = addField (engine, "tool", "VARO NOTES", rig::kMidiTool);
            synth = addField (engine, "synth", "VARO TONE");
            fx = addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
            addGate (engine, "g1", rig::kMidi, "field:tool", "field:synth", true, 0.3);
            addGate (engine, "g2", rig::kAudio, "field:synth", "field:fx", false, 0.3);
            addGate (engine, "g3", rig::kAudio, "field:fx", rig::kMain, false, 0.3);
            addGate (engine, "g4", rig::kAudio, "field:synth", "out:2", false, 0.3);
        }

        juce::ValueTree gates() const { return engine.rigTree.getChildWithName (rig::GATES); }
        juce::ValueTree fields() const { return engine.rigTree.getChildWithName (rig::FIELDS); }

        juce::ValueTree tool, synth, fx;
    };

    TEST_F (Reset, WiringGivesEachSoundingFieldTheMainOutAndTheFirstInstrumentEveryMidiIn)
    {
        engine.reset ({ "WIRING" });

        EXPECT_EQ (lastTitle(), "RESET WIRING");
        // The four old gates are replaced, not added to: one audio gate for each of the two
        // sounding fields and one MIDI gate. The MIDI tool makes no sound and gets none.
        ASSERT_EQ (gates().getNumChildren(), 3);

        struct Expected
        {
            juce::String kind, src, dst;
        };
        // The audio gates come first, in the order of the fields, and the MIDI gate last; the loop
        // below compares by position.
        Expected const expected[] = { { "audio", "field:synth", "out:1" },
                                      { "audio", "field:fx", "out:1" },
                                      { "midi", "midiin:all", "field:synth" } };
        // A ValueTree keeps its properties in the order in which they were first set, and that
        // order shows in its saved text, so it is checked too.
        juce::Identifier const order[] = { rig::uid, rig::kind, rig::src, rig::dst, rig::on,
                                           rig::amount, rig::channel, rig::transpose };

        for (int i = 0; i < 3; ++i)
        {
            auto const gate = gates().getChild (i);
            EXPECT_EQ (gate[rig::kind].toString(), expected[i].kind);
            EXPECT_EQ (gate[rig::src].toString(), expected[i].src);
            EXPECT_EQ (gate[rig::dst].toString(), expected[i].dst);
            EXPECT_TRUE ((bool) gate[rig::on]);
            EXPECT_EQ ((double) gate[rig::amount], 1.0);
            EXPECT_EQ (gate[rig::uid].toString().length(), 10);
            // Has to be fatal, because the loop below asks for eight properties by index.
            ASSERT_EQ (gate.getNumProperties(), 8);
            for (int p = 0; p < 8; ++p)
                EXPECT_EQ (gate.getPropertyName (p), order[p]);
        }

        // One undo removes the new gates and brings back the old four with their own identities
        // and order.
        engine.undo.undo();
        EXPECT_EQ (gates().getNumChildren(), 4);
        EXPECT_EQ (gates().getChild (0)[rig::uid].toString(), "g1");
    }

    TEST_F (Reset, GatesAreOnAtTheirDefaultAmount)
    {
        engine.reset ({ "GATES" });

        // Only the gate that ends at the main out goes back to full, 1.0. MIDI gates, gates
        // between fields and gates to another output go to 0.5.
        for (auto const& [uid, amount] : { std::pair { "g1", 0.5 }, { "g2", 0.5 }, { "g3", 1.0 }, { "g4", 0.5 } })
        {
            auto const gate = engine.gate (uid);
            EXPECT_TRUE (onOf (gate)) << uid;
            EXPECT_EQ (amountOf (gate), amount) << uid;
        }
    }

    TEST_F (Reset, LevelsComeBackWithUndoWhileMuteAndSoloStayOff)
    {
        synth.setProperty (rig::level, 0.3, nullptr);
        synth.setProperty (rig::on, false, nullptr);
        synth.setProperty (rig::pan, 0.7, nullptr);
        synth.setProperty (rig::mute, true, nullptr);
        fx.setProperty (rig::solo, true, nullptr);
        engine.rigTree.setProperty (rig::masterLevel, 0.4, nullptr);

        engine.reset ({ "LEVELS" });

        EXPECT_EQ (levelOf (synth), 1.0);
        EXPECT_TRUE (onOf (synth));
        EXPECT_EQ ((double) synth[rig::pan], 0.0);
        EXPECT_FALSE ((bool) synth[rig::mute]);
        EXPECT_FALSE ((bool) fx[rig::solo]);
        EXPECT_EQ ((double) engine.rigTree[rig::masterLevel], 1.0);

        // Level, switch, pan and master level were changed through the undo manager and return.
        // Mute and solo were cleared without it, so undo doesn't bring them back.
        engine.undo.undo();
        EXPECT_EQ (levelOf (synth), 0.3);
        EXPECT_FALSE (onOf (synth));
        EXPECT_EQ ((double) synth[rig::pan], 0.7);
        EXPECT_EQ ((double) engine.rigTree[rig::masterLevel], 0.4);
        EXPECT_FALSE ((bool) synth[rig::mute]);
        EXPECT_FALSE ((bool) fx[rig::solo]);
    }

    TEST_F (Reset, ClockGoesBackToTheRigsOwnAtOneHundredTwenty)
    {
        engine.rigTree.setProperty (rig::tempo, 88.0, nullptr);
        engine.rigTree.setProperty (rig::follow, "KEYS", nullptr);
        auto port = addPort (engine, "out", "SYNTH", true);
        port.setProperty (rig::clock, true, nullptr);

        engine.reset ({ "CLOCK" });

        EXPECT_EQ ((double) engine.rigTree[rig::tempo], 120.0);
        EXPECT_EQ (engine.rigTree[rig::follow].toString(), "");
        // The reset reaches into the port entries as well: an output that was sent the clock no
        // longer gets it.
        EXPECT_FALSE ((bool) port[rig::clock]);
    }

    TEST_F (Reset, PartsActInTheirFixedOrderWhateverTheKeysOrder)
    {
        // WIRING after FIELDS finds no field: the rig is empty.
        engine.reset ({ "WIRING", "FIELDS" });

        // The title keeps the order in which the keys were given; only the work follows the fixed
        // order.
        EXPECT_EQ (lastTitle(), "RESET WIRING FIELDS");
        // The fields and gates go, but their two containers have to stay, since later edits look
        // them up to add to them.
        EXPECT_TRUE (fields().isValid());
        EXPECT_TRUE (gates().isValid());
        EXPECT_EQ (fields().getNumChildren(), 0);
        EXPECT_EQ (gates().getNumChildren(), 0);
        EXPECT_EQ (steps(), 1);
    }

    TEST_F (Reset, AnUnknownKeyStillOpensItsStep)
    {
        // A real copy: another handle on the same tree would change along with it, and the
        // comparison below could not fail.
        auto const before = engine.rigTree.createCopy();
        engine.reset ({ "EVERYTHING" });
        EXPECT_EQ (lastTitle(), "RESET EVERYTHING");
        EXPECT_TRUE (engine.rigTree.isEquivalentTo (before));
    }

    TEST_F (Reset, WiringWithoutGatesAddsNone)
    {
        engine.rigTree.removeChild (gates(), nullptr);
        // Both parts have to cope with the missing container: neither makes it again.
        engine.reset ({ "WIRING", "GATES" });
        EXPECT_FALSE (gates().isValid());
    }

    //==========================================================================
    TEST (ResetFields, UndoBringsEveryFieldBackWithItsProductsSound)
    {
        // Made without the Empty tag, so this maker supplies products, and a sound can be lost and
        // brought back.
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
        addField (engine, "a", "VARO TONE");
        addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
        addGate (engine, "g", rig::kAudio, "field:a", "field:fx");
        engine.prepareFor (2, 2, 48000.0, 512);

        // Looks the product up again at each call, since the field's node doesn't survive the
        // reset and an older pointer would dangle. Gives null if the field has no node or the
        // product is of another type.
        auto product = [&engine] (juce::String const& uid)
        {
            auto* node = engine.fieldNode (uid);
            return node != nullptr ? dynamic_cast<test::FakeProduct*> (node->instance.get()) : nullptr;
        };
        ASSERT_NE (product ("a"), nullptr);
        // Set only in the running product, not in the rig, so the reset has to take the product's
        // state before it removes the field.
        product ("a")->stateText = "the tone's own sound";
        product ("fx")->setParameter ("gain", 1.5f);

        engine.reset ({ "FIELDS", "WIRING" });
        // Edits change only the tree; sync brings the running nodes in line with it, so the node
        // can't be expected to be gone before this call.
        engine.sync();
        EXPECT_EQ (engine.rigTree.getChildWithName (rig::FIELDS).getNumChildren(), 0);
        EXPECT_EQ (engine.rigTree.getChildWithName (rig::GATES).getNumChildren(), 0);
        EXPECT_EQ (engine.fieldNode ("a"), nullptr);

        engine.undo.undo();
        // Undo restores the fields in the tree, and this sync makes their products again, which
        // then have to receive the saved state.
        engine.sync();

        ASSERT_NE (product ("a"), nullptr);
        EXPECT_EQ (product ("a")->stateText, "the tone's own sound");
        ASSERT_NE (product ("fx"), nullptr);
        // Checks a parameter as well as the free text on the other field, so both ways in which a
        // product holds its sound come back.
        EXPECT_FLOAT_EQ (product ("fx")->parameterValue ("gain"), 1.5f);
        EXPECT_TRUE (engine.gate ("g").isValid());
    }

} // namespace
} // namespace varo::moravel
