// Scenes: storing a mix, recalling it now, on the next bar line or over bars,
// each recall one undo step, clearing and naming, and the program change
// that recalls a stored scene. Time is stepped by hand.

#include <gtest/gtest.h>

#include <tuple>

#include "engine/MoravelEngine.h"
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

    using test::titleOf;

    /** Two fields and two gates; nothing is made (the product source is empty). */
    class Scenes : public ::testing::Test
    {
    protected:
        // The mix is written without an undo manager and the tempo is fixed at 120, so a beat
        // lasts 500 ms and a bar of four beats 2000 ms. The crossfade times in the tests below
        // rest on this.
        void SetUp() override
        {
            a = addField (engine, "a", "VARO TONE");
            b = addField (engine, "b", "VARO STEREO FX", rig::kEffect);
            g = addGate (engine, "g", rig::kAudio, "field:a", "field:b", true, 0.8);
            m = addGate (engine, "m", rig::kMidi, rig::kAllMidiIn, "field:a");
            engine.rigTree.setProperty (rig::masterLevel, 1.0, nullptr);
            engine.clock.tempoNow = 120.0;
            engine.onStatus = [this] (juce::String const& text) { statuses.add (text); };
        }

        // The callback writes to statuses, which is declared after the engine and so destroyed
        // before it. Unhooking it here keeps a late status from reaching a dead array.
        void TearDown() override { engine.onStatus = nullptr; }

        // Changes the mix as if by hand but outside the undo history (nullptr), so the steps that
        // the tests count come from the engine alone. The MIDI gate m is left as it is.
        void setMix (double levelA, bool onA, double levelB, bool onB, double amount, double master)
        {
            a.setProperty (rig::level, levelA, nullptr);
            a.setProperty (rig::on, onA, nullptr);
            b.setProperty (rig::level, levelB, nullptr);
            b.setProperty (rig::on, onB, nullptr);
            g.setProperty (rig::amount, amount, nullptr);
            engine.rigTree.setProperty (rig::masterLevel, master, nullptr);
        }

        // The fallback of -1 lies outside the levels used here, so a missing property fails a
        // comparison instead of passing as a plausible level.
        double level (juce::ValueTree const& f) const { return rig::getDouble (f, rig::level, -1.0); }
        bool on (juce::ValueTree const& t) const { return rig::getBool (t, rig::on, false); }
        double master() const { return rig::getDouble (engine.rigTree, rig::masterLevel, -1.0); }
        juce::String lastTitle() const { return titleOf (engine.undo.getUndoDescription()); }
        // Counts the transactions that can still be undone. Redoable ones are not included, so the
        // count drops after an undo.
        int steps() const { return engine.undo.getUndoDescriptions().size(); }

        // The maker and the ports are declared before the engine because it is constructed from
        // them, and members are built in order of declaration.
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        test::FakePortHub ports;
        Engine engine { maker, ports };
        juce::ValueTree a, b, g, m;
        juce::StringArray statuses;
    };

    //==========================================================================
    TEST_F (Scenes, AStoreSnapshotsEveryFieldAndGate)
    {
        // Only a gets a pan, and the master level and m's amount are taken away, so the store has
        // to fill the gaps: 0 for pan, 1 for the master and 1 for the amount.
        a.setProperty (rig::pan, -0.5, nullptr);
        engine.rigTree.removeProperty (rig::masterLevel, nullptr);
        m.removeProperty (rig::amount, nullptr);

        engine.storeScene (3);

        auto const scenes = engine.rigTree.getChildWithName (rig::SCENES);
        ASSERT_EQ (scenes.getNumChildren(), 1);
        auto const scene = scenes.getChild (0);
        // The order of the properties is checked as well as their values: the master level first,
        // then slot and name.
        EXPECT_EQ (scene.getPropertyName (0), rig::masterLevel);
        EXPECT_EQ (scene.getPropertyName (1), rig::slot);
        EXPECT_EQ (scene.getPropertyName (2), rig::name);
        EXPECT_EQ ((double) scene[rig::masterLevel], 1.0);
        EXPECT_EQ ((int) scene[rig::slot], 3);
        EXPECT_EQ (scene[rig::name].toString(), "SCENE 3");

        // The fields come first and then the gates, both in rig order: a, b, g, m. The index
        // lookups below depend on it.
        ASSERT_EQ (scene.getNumChildren(), 4);
        auto const fv = scene.getChild (0);
        EXPECT_TRUE (fv.hasType (rig::FV));
        EXPECT_EQ (fv[rig::uid].toString(), "a");
        EXPECT_EQ ((double) fv[rig::pan], -0.5);
        EXPECT_EQ ((double) fv[rig::level], 1.0);
        EXPECT_TRUE ((bool) fv[rig::on]);
        EXPECT_TRUE (scene.getChild (1).hasType (rig::FV));
        EXPECT_EQ ((double) scene.getChild (1)[rig::pan], 0.0);  // a field without pan
        EXPECT_TRUE (scene.getChild (2).hasType (rig::GV));
        EXPECT_EQ ((double) scene.getChild (2)[rig::amount], 0.8);
        EXPECT_EQ ((double) scene.getChild (3)[rig::amount], 1.0);  // a gate without amount

        EXPECT_EQ (engine.lastScene, 3);
        EXPECT_EQ (lastTitle(), "STORE SCENE 3");
        // The whole status log is compared, so a second message for one store would fail here too.
        EXPECT_EQ (statuses.joinIntoString ("\n"),
                   "SCENE 3  |  STORED: EVERY LEVEL, PAN, ON, GATE AND THE MASTER");
        EXPECT_TRUE (engine.hasScene (3));
        EXPECT_FALSE (engine.hasScene (2));
        EXPECT_EQ (engine.sceneName (3), "SCENE 3");
        EXPECT_EQ (engine.sceneName (2), "");
    }

    TEST_F (Scenes, UndoingTheFirstStoreLeavesAnEmptyScenes)
    {
        engine.storeScene (3);
        engine.undo.undo();

        // The undo takes back the scene but not its SCENES container. Code that looks for scenes
        // must therefore accept an empty container and not take its presence as a sign that
        // something is stored.
        auto const scenes = engine.rigTree.getChildWithName (rig::SCENES);
        EXPECT_TRUE (scenes.isValid());
        EXPECT_EQ (scenes.getNumChildren(), 0);
        EXPECT_FALSE (engine.hasScene (3));
    }

    // The name that slot 3 has before it is stored again, and the name expected afterwards. An
    // empty oldName stands for a scene with no name property at all.
    struct StoreOver
    {
        juce::String oldName;
        juce::String newName;
    };

    class StoringOver : public Scenes, public ::testing::WithParamInterface<StoreOver>
    {
    };

    TEST_P (StoringOver, KeepsANameAndMovesTheSceneToTheEnd)
    {
        engine.storeScene (3);
        engine.storeScene (5);
        // A ValueTree is a handle on a shared node, so this one still shows the container's
        // current children after the second store below.
        auto scenes = engine.rigTree.getChildWithName (rig::SCENES);
        if (GetParam().oldName.isEmpty())
            scenes.getChild (0).removeProperty (rig::name, nullptr);
        else
            scenes.getChild (0).setProperty (rig::name, GetParam().oldName, nullptr);

        a.setProperty (rig::level, 0.25, nullptr);
        // Storing over a slot puts the new scene at the end instead of in the old one's place:
        // slots 3, 5 become 5, 3. Code must find a scene by its slot property and not by its
        // index.
        engine.storeScene (3);

        ASSERT_EQ (scenes.getNumChildren(), 2);
        EXPECT_EQ ((int) scenes.getChild (0)[rig::slot], 5);
        EXPECT_EQ ((int) scenes.getChild (1)[rig::slot], 3);
        EXPECT_EQ (engine.sceneName (3), GetParam().newName);
        // The first child is a's entry. It holds the new level, so the name is carried over but
        // the old mix is not.
        EXPECT_EQ ((double) scenes.getChild (1).getChild (0)[rig::level], 0.25);
    }

    INSTANTIATE_TEST_SUITE_P (Scenes, StoringOver,
                              ::testing::Values (StoreOver { "VERSE", "VERSE" }, StoreOver { "", "SCENE 3" }));

    TEST_F (Scenes, SlotsOutsideOneToEightAreNotStored)
    {
        // Slots run from 1 to 8. A refused store leaves no trace: no SCENES container, no undo
        // step and no status.
        for (auto const slot : { 0, 9, -1 })
            engine.storeScene (slot);

        EXPECT_FALSE (engine.rigTree.getChildWithName (rig::SCENES).isValid());
        EXPECT_EQ (steps(), 0);
        EXPECT_TRUE (statuses.isEmpty());
    }

    //==========================================================================
    TEST_F (Scenes, ARecallNowEndsWithinTheCallAsOneUndoStep)
    {
        setMix (0.3, true, 0.6, false, 0.2, 0.9);
        engine.storeScene (2);
        setMix (1.0, false, 1.0, true, 1.0, 1.1);
        // The store made a step of its own. Clearing it lets the count below show the recall's
        // step alone.
        engine.undo.clearUndoHistory();
        statuses.clear();

        // A negative number of bars means now: the recall ends inside this call, with no tick
        // needed.
        engine.recallScene (2, -1.0);

        EXPECT_EQ (engine.pendingScene, 0);
        EXPECT_EQ (engine.lastScene, 2);
        EXPECT_EQ (statuses.joinIntoString ("\n"), "SCENE 2  |  SCENE 2  |  NOW");
        // The recalled values are compared with a tolerance, since they come out of the
        // crossfade's arithmetic. After the undo they are compared exactly, because the values
        // from before the recall are put back.
        EXPECT_NEAR (level (a), 0.3, 1e-6);
        EXPECT_TRUE (on (a));
        EXPECT_NEAR (level (b), 0.6, 1e-6);
        EXPECT_FALSE (on (b));
        EXPECT_NEAR (rig::getDouble (g, rig::amount, -1.0), 0.2, 1e-6);
        EXPECT_NEAR (master(), 0.9, 1e-6);
        EXPECT_EQ (steps(), 1);
        EXPECT_EQ (lastTitle(), "SCENE 2");

        engine.undo.undo();
        EXPECT_EQ (level (a), 1.0);
        EXPECT_FALSE (on (a));
        EXPECT_EQ (level (b), 1.0);
        EXPECT_TRUE (on (b));
        EXPECT_EQ (rig::getDouble (g, rig::amount, -1.0), 1.0);
        EXPECT_EQ (master(), 1.1);
    }

    TEST_F (Scenes, AnUnstoredSlotRecallsNothingAndLeavesARecallInProgress)
    {
        engine.storeScene (1);
        engine.recallScene (1, 4.0);
        statuses.clear();

        // The check for a stored scene has to come before anything of the running recall is
        // touched. Otherwise a press on an empty key would break off the crossfade to scene 1.
        engine.recallScene (6, -1.0);

        EXPECT_EQ (engine.pendingScene, 1);
        EXPECT_TRUE (statuses.isEmpty());
    }

    // A position of the transport and the beat at which a recall for the next bar must act from
    // there.
    struct NextBar
    {
        double beat;
        bool playing;
        double waitsFor;  // -1: acts at once
    };

    class OnTheNextBar : public Scenes, public ::testing::WithParamInterface<NextBar>
    {
    };

    TEST_P (OnTheNextBar, WaitsForTheFirstBarLineAfterThePosition)
    {
        auto const c = GetParam();
        setMix (0.5, true, 0.5, true, 0.5, 1.0);
        engine.storeScene (4);
        setMix (1.0, true, 1.0, true, 1.0, 1.0);
        // The clock is set before the recall because the target beat is worked out once, when the
        // recall is made.
        engine.clock.beatNow = c.beat;
        engine.clock.playing = c.playing;

        engine.recallScene (4, 0.0);
        EXPECT_TRUE (statuses[statuses.size() - 1].endsWith ("  |  ON THE NEXT BAR"));

        // With the transport stopped no bar line will come, so the recall is done by the time the
        // call returns, although the status still speaks of the next bar.
        if (c.waitsFor < 0.0)
        {
            EXPECT_EQ (engine.pendingScene, 0);
            EXPECT_NEAR (level (a), 0.5, 1e-6);
            return;
        }

        EXPECT_EQ (engine.sceneAtBeat, c.waitsFor);
        // A hundredth of a beat before the line, but 100 seconds after the recall. Still nothing
        // may move, which shows that the wait goes by the beat and not by elapsed time.
        engine.clock.beatNow = c.waitsFor - 0.01;
        engine.tickScenes (engine.sceneStartMs + 100000.0);
        EXPECT_EQ (engine.pendingScene, 4);
        EXPECT_EQ (level (a), 1.0);

        engine.clock.beatNow = c.waitsFor;
        engine.tickScenes (engine.sceneStartMs + 100000.0);
        EXPECT_EQ (engine.pendingScene, 0);
        EXPECT_NEAR (level (a), 0.5, 1e-6);
    }

    // Bars are four beats long and the line must lie after the position: from beat 8, itself a bar
    // line, the recall waits for 12 and not for 8. Beats 9.5 and 11.999 lead to 12 as well.
    INSTANTIATE_TEST_SUITE_P (Scenes, OnTheNextBar,
                              ::testing::Values (NextBar { 5.0, false, -1.0 }, NextBar { 8.0, true, 12.0 },
                                                 NextBar { 9.5, true, 12.0 }, NextBar { 11.999, true, 12.0 }));

    // From beat 2 the recall waits for beat 4. Once the transport stops that beat is not reached,
    // so the tick has to look at the playing state too, or the scene would stay pending.
    TEST_F (Scenes, StoppingWhileARecallWaitsStartsItAtTheNextTick)
    {
        setMix (0.5, true, 0.5, true, 0.5, 1.0);
        engine.storeScene (4);
        setMix (1.0, true, 1.0, true, 1.0, 1.0);
        engine.clock.beatNow = 2.0;
        engine.clock.playing = true;
        engine.recallScene (4, 0.0);
        ASSERT_EQ (engine.pendingScene, 4);

        engine.clock.playing = false;
        engine.tickScenes (engine.sceneStartMs + 33.0);

        EXPECT_EQ (engine.pendingScene, 0);
        EXPECT_NEAR (level (a), 0.5, 1e-6);
    }

    //==========================================================================
    TEST_F (Scenes, FourBarsAtOneHundredTwentyCrossOverEightSeconds)
    {
        // Four bars are 16 beats of 500 ms, 8000 ms in all. Halfway, a's level has gone from 1.0
        // towards 0.2 as far as 0.6, and the master from 1.0 towards 0.5 as far as 0.75.
        setMix (0.2, true, 0.2, true, 0.2, 0.5);
        engine.storeScene (1);
        setMix (1.0, true, 1.0, true, 1.0, 1.0);
        engine.undo.clearUndoHistory();
        statuses.clear();

        engine.recallScene (1, 4.0);
        auto const start = engine.sceneStartMs;
        EXPECT_EQ (engine.sceneLengthMs, 8000.0);
        EXPECT_EQ (statuses.joinIntoString ("\n"), "SCENE 1  |  SCENE 1  |  CROSSING OVER 4 BARS");

        engine.tickScenes (start + 4000.0);
        EXPECT_FLOAT_EQ (engine.sceneProgress, 0.5f);
        EXPECT_NEAR (level (a), 0.6, 1e-6);
        EXPECT_NEAR (master(), 0.75, 1e-6);
        EXPECT_EQ (steps(), 0);  // nothing in between goes into the history

        // One millisecond short of the end the recall must still be pending. The undo step is
        // written when it ends, not when the values come close.
        engine.tickScenes (start + 7999.0);
        EXPECT_EQ (engine.pendingScene, 1);

        engine.tickScenes (start + 8000.0);
        EXPECT_EQ (engine.pendingScene, 0);
        EXPECT_NEAR (level (a), 0.2, 1e-6);
        EXPECT_NEAR (master(), 0.5, 1e-6);
        EXPECT_EQ (steps(), 1);
        EXPECT_EQ (lastTitle(), "SCENE 1");

        // The step spans the whole crossfade: one undo goes back to the mix from before the
        // recall, not to the last value in between.
        engine.undo.undo();
        EXPECT_EQ (level (a), 1.0);
        EXPECT_EQ (master(), 1.0);
    }

    struct Crossing
    {
        double bars;
        juce::String ending;
    };

    class CrossingOver : public Scenes, public ::testing::WithParamInterface<Crossing>
    {
    };

    // The status drops the fraction of a bar, so 0.5 reads as 0 BARS and 2.5 as 2 BARS. Only a
    // count of exactly 1 takes the singular.
    TEST_P (CrossingOver, SaysTheWholeBars)
    {
        engine.storeScene (1);
        engine.recallScene (1, GetParam().bars);
        EXPECT_TRUE (statuses[statuses.size() - 1].endsWith (GetParam().ending)) << statuses[statuses.size() - 1];
    }

    INSTANTIATE_TEST_SUITE_P (Scenes, CrossingOver,
                              ::testing::Values (Crossing { 0.5, "  |  CROSSING OVER 0 BARS" },
                                                 Crossing { 1.0, "  |  CROSSING OVER 1 BAR" },
                                                 Crossing { 2.5, "  |  CROSSING OVER 2 BARS" }));

    // A tempo below 1 counts as 1 BPM: 4 beats of 60000 ms make 240000 ms. Taken as it stands, 0.5
    // would give 480000, and a tempo of 0 would divide by zero.
    TEST_F (Scenes, ALowOrMissingTempoCountsAMinuteABeat)
    {
        engine.storeScene (1);
        engine.clock.tempoNow = 0.5;
        engine.recallScene (1, 1.0);
        EXPECT_EQ (engine.sceneLengthMs, 240000.0);
    }

    // While the crossfade runs, a field is on if it is on at either end, so that its level can be
    // heard fading in or out. The scene's own on and off apply at the end.
    TEST_F (Scenes, HalfwayWhatComesInIsOnAndWhatGoesOutStaysOn)
    {
        setMix (1.0, false, 1.0, true, 1.0, 1.0);
        engine.storeScene (1);
        setMix (1.0, true, 1.0, false, 1.0, 1.0);

        engine.recallScene (1, 4.0);
        engine.tickScenes (engine.sceneStartMs + 4000.0);

        EXPECT_TRUE (on (a));  // off in the scene, on now: still on
        EXPECT_TRUE (on (b));  // on in the scene, off now: already on

        engine.tickScenes (engine.sceneStartMs + 8000.0);
        EXPECT_FALSE (on (a));
        EXPECT_TRUE (on (b));
    }

    TEST_F (Scenes, ASecondRecallStartsFromTheHalfFadedMix)
    {
        setMix (0.0, true, 0.0, true, 0.0, 1.0);
        engine.storeScene (1);
        setMix (0.5, true, 0.5, true, 0.5, 1.0);
        engine.storeScene (2);
        setMix (1.0, true, 1.0, true, 1.0, 1.0);
        engine.undo.clearUndoHistory();

        // The first recall is broken off halfway, with a at 0.5. It must leave no step behind, as
        // the single step counted below belongs to the second recall.
        engine.recallScene (1, 4.0);
        engine.tickScenes (engine.sceneStartMs + 4000.0);
        ASSERT_NEAR (level (a), 0.5, 1e-6);
        b.setProperty (rig::level, 0.75, nullptr);  // where the first crossfade got to

        engine.recallScene (2, 1.0);
        // The start mix is taken from the rig as it stands at the second recall. Child 1 is b,
        // whose level differs from both the first start (1.0) and the new target (0.5).
        EXPECT_EQ ((double) engine.sceneFrom.getChild (1)[rig::level], 0.75);
        // One bar lasts 2000 ms, counted from the second recall: sceneStartMs was set anew by it.
        engine.tickScenes (engine.sceneStartMs + 2000.0);

        EXPECT_EQ (engine.pendingScene, 0);
        EXPECT_EQ (steps(), 1);
        engine.undo.undo();
        EXPECT_NEAR (level (a), 0.5, 1e-6);
        EXPECT_NEAR (level (b), 0.75, 1e-6);
        EXPECT_NEAR (rig::getDouble (g, rig::amount, -1.0), 0.5, 1e-6);
    }

    TEST_F (Scenes, AFieldAndAGateOfOneUidEachCrossFadeFromTheirOwnStart)
    {
        // A hand-edited file gave a field and a gate the same uid.
        auto x = addField (engine, "x", "VARO TONE");
        // The gate shares the uid "x", so the start values must be looked up by kind as well as by
        // uid.
        auto y = addGate (engine, "x", rig::kAudio, "field:x", rig::kMain, true, 0.2);
        x.setProperty (rig::level, 0.2, nullptr);
        engine.storeScene (1);
        x.setProperty (rig::level, 1.0, nullptr);
        y.setProperty (rig::amount, 1.0, nullptr);

        // Four bars at 120 BPM: 8 s. A quarter, then half of the way.
        engine.recallScene (1, 4.0);
        engine.tickScenes (engine.sceneStartMs + 2000.0);
        // The second tick shows that the start stays fixed. From 1.0 towards 0.2, half the way
        // gives 0.6. If the start were read again from the rig, which the first tick left at 0.8,
        // this would come to 0.5.
        engine.tickScenes (engine.sceneStartMs + 4000.0);
        EXPECT_NEAR (level (x), 0.6, 1e-6);
        EXPECT_NEAR (rig::getDouble (y, rig::amount, -1.0), 0.6, 1e-6);
    }

    TEST_F (Scenes, FieldsGoneSinceAreSkippedAndNewOnesKeepTheirMix)
    {
        setMix (0.4, true, 0.4, true, 0.4, 1.0);
        engine.storeScene (1);
        // The scene still has an entry for b, which now matches no field, and it has none for c.
        // The recall must step over the first and leave the second's level alone.
        engine.rigTree.getChildWithName (rig::FIELDS).removeChild (b, nullptr);
        auto c = addField (engine, "c", "VARO TONE");
        c.setProperty (rig::level, 0.9, nullptr);
        a.setProperty (rig::level, 1.0, nullptr);

        engine.recallScene (1, -1.0);

        EXPECT_NEAR (level (a), 0.4, 1e-6);
        EXPECT_EQ (level (c), 0.9);
        EXPECT_FALSE (engine.field ("b").isValid());
    }

    TEST_F (Scenes, TheRigsSceneBarsChooseHowARecallArrives)
    {
        engine.storeScene (1);
        // Without a bars argument the recall reads the rig's sceneBars: 2 bars of 2000 ms make
        // 4000 ms.
        engine.rigTree.setProperty (rig::sceneBars, 2.0, nullptr);
        engine.recallScene (1);
        EXPECT_EQ (engine.sceneLengthMs, 4000.0);

        engine.rigTree.removeProperty (rig::sceneBars, nullptr);
        // The crossfade begun above is still pending here. This recall takes its place and ends at
        // once, which leaves nothing pending.
        engine.recallScene (1);
        EXPECT_EQ (engine.pendingScene, 0);  // the next bar, with the transport stopped: at once
    }

    //==========================================================================
    struct Program
    {
        // Programs count from 0 and slots from 1, so program 3 recalls slot 4. Program 8 would
        // need slot 9, which doesn't exist, so it recalls nothing.
        int program;
        bool stored;
        int recalled;  // 0: none
    };

    class ProgramChange : public Scenes, public ::testing::WithParamInterface<Program>
    {
    };

    TEST_P (ProgramChange, RecallsTheStoredSceneOneAbove)
    {
        auto const c = GetParam();
        setMix (0.3, true, 0.3, true, 0.3, 1.0);
        // Fills the eight slots, leaving out the one the program points at when the case wants it
        // empty. Its neighbours are stored, so a recall that is off by one would be noticed.
        for (int slot = 1; slot <= 8; ++slot)
            if (c.stored || slot != c.program + 1)
                engine.storeScene (slot);
        setMix (1.0, true, 1.0, true, 1.0, 1.0);
        // The stores left lastScene at a slot. It is reset so that a value found afterwards can
        // only come from the program change.
        engine.lastScene = 0;

        // The program is left in an atomic for the timer callback to pick up. The recall ends
        // inside that callback, since the transport is stopped and the rig has no sceneBars.
        engine.programChange = c.program;
        engine.timerCallback();

        // The value goes back to -1 even when no scene was recalled. Left in place, it would be
        // acted on again at the next callback.
        EXPECT_EQ (engine.programChange.load(), -1);
        EXPECT_EQ (engine.lastScene, c.recalled);
        EXPECT_NEAR (level (a), c.recalled > 0 ? 0.3 : 1.0, 1e-6);
    }

    INSTANTIATE_TEST_SUITE_P (Scenes, ProgramChange,
                              ::testing::Values (Program { 3, true, 4 }, Program { 0, true, 1 },
                                                 Program { 7, true, 8 }, Program { 3, false, 0 },
                                                 Program { 8, true, 0 }));

    //==========================================================================
    TEST_F (Scenes, ClearingRemovesAStoredSlotAsOneStep)
    {
        engine.storeScene (5);
        engine.lastScene = 5;

        engine.clearScene (5);
        EXPECT_FALSE (engine.hasScene (5));
        EXPECT_EQ (lastTitle(), "CLEAR SCENE 5");
        EXPECT_EQ (engine.lastScene, 5);

        // Clearing a slot that is already empty must add no step, or an undo would seem to do
        // nothing.
        auto const before = steps();
        engine.clearScene (5);
        EXPECT_EQ (steps(), before);

        engine.undo.undo();
        EXPECT_TRUE (engine.hasScene (5));
    }

    //==========================================================================
    // The last scene follows the history: a slot an undo or redo empties is
    // neither the last scene nor the one arriving.

    TEST_F (Scenes, GoingBackBeforeTheStoresLeavesNoLastSceneAndComingForwardBringsItBack)
    {
        setMix (0.3, true, 0.6, true, 0.5, 0.9);
        engine.storeScene (1);
        setMix (0.4, false, 0.7, true, 0.2, 0.8);
        engine.storeScene (2);
        // The mix is moved away from scene 2 so that the recall has something to change. A recall
        // of the mix already in place adds no step, and the three undos below would then fail.
        setMix (1.0, true, 1.0, true, 1.0, 1.0);
        engine.recallScene (2, -1.0);
        ASSERT_EQ (lastTitle(), "SCENE 2");
        ASSERT_EQ (engine.lastScene, 2);

        // The three undos take back the recall, the store of scene 2 and the store of scene 1, in
        // that order. The redos bring them back from the other end.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (engine.undo.undo());
        EXPECT_FALSE (engine.hasScene (1));
        EXPECT_FALSE (engine.hasScene (2));
        EXPECT_EQ (engine.lastScene, 0);

        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (engine.undo.redo());
        EXPECT_EQ (engine.lastScene, 2);
        EXPECT_NEAR (level (a), 0.4, 1e-6);
    }

    // A history of slot 4, and the last scene expected as one step is undone and redone. A 0 means
    // none, and the test also takes it to mean that the slot is empty.
    struct Undone
    {
        char const* name;
        bool storeOverFirst;  // slot 4 held a scene before the store
        bool clearAfter;      // the store is followed by a clear of slot 4
        int afterUndo;        // the last scene after one undo
        int afterRedo;        // ... and after the redo that follows
    };

    // GoogleTest finds this by the argument's namespace and prints the name in its messages
    // instead of the raw bytes of the struct.
    void PrintTo (Undone const& c, std::ostream* os) { *os << c.name; }

    class UndoingAScene : public Scenes, public ::testing::WithParamInterface<Undone>
    {
    };

    TEST_P (UndoingAScene, LeavesTheLastSceneOnlyWhereAScenesIs)
    {
        auto const c = GetParam();
        if (c.storeOverFirst)
        {
            // With an earlier scene in the slot, undoing the second store brings that scene back
            // instead of emptying the slot, so 4 may remain the last scene.
            engine.storeScene (4);
            setMix (0.5, true, 0.5, true, 0.5, 0.5);
        }
        engine.storeScene (4);
        if (c.clearAfter)
        {
            engine.clearScene (4);
            EXPECT_EQ (engine.lastScene, 4);  // a clear itself leaves it
        }

        // Takes back the latest step: the clear where there is one, otherwise the store. This is
        // why the clear case expects 4 after the undo and 0 after the redo, the reverse of a first
        // store.
        engine.undo.undo();
        EXPECT_EQ (engine.lastScene, c.afterUndo) << c.name;
        EXPECT_EQ (engine.hasScene (4), c.afterUndo == 4) << c.name;

        engine.undo.redo();
        EXPECT_EQ (engine.lastScene, c.afterRedo) << c.name;
        EXPECT_EQ (engine.hasScene (4), c.afterRedo == 4) << c.name;
    }

    INSTANTIATE_TEST_SUITE_P (Scenes, UndoingAScene,
                              ::testing::Values (Undone { "a store into an empty slot", false, false, 0, 4 },
                                                 Undone { "a store over a stored slot", true, false, 4, 4 },
                                                 Undone { "a clear of the last scene", false, true, 4, 0 }));

    TEST_F (Scenes, AnUndoThatTakesAwayTheSceneArrivingDropsTheRecall)
    {
        engine.storeScene (2);
        setMix (0.2, true, 0.2, true, 0.2, 0.2);
        engine.recallScene (2, 4.0);
        engine.tickScenes (engine.sceneStartMs + 4000.0);
        ASSERT_EQ (engine.pendingScene, 2);

        // The running crossfade has no step in the history yet, so this undo reaches the store of
        // the very scene that is arriving.
        engine.undo.undo();
        EXPECT_FALSE (engine.hasScene (2));
        EXPECT_EQ (engine.pendingScene, 0);
        EXPECT_EQ (engine.lastScene, 0);

        // This is past the 8000 ms at which the recall would have ended. A recall that had not
        // been dropped would now set lastScene and write its step.
        engine.tickScenes (engine.sceneStartMs + 9000.0);
        EXPECT_EQ (engine.lastScene, 0);
        EXPECT_EQ (lastTitle(), "");
    }

    TEST_F (Scenes, ASceneRecalledSinceStaysTheLastOneThroughARedo)
    {
        engine.storeScene (1);
        engine.storeScene (2);
        engine.undo.undo();
        // Slot 1 is still stored, but undoing the second store doesn't fall back to it: the last
        // scene becomes none.
        EXPECT_EQ (engine.lastScene, 0);

        engine.recallScene (1, -1.0);  // the same mix: no step, the redo stays
        ASSERT_EQ (engine.lastScene, 1);
        ASSERT_TRUE (engine.undo.redo());
        EXPECT_TRUE (engine.hasScene (2));
        // Redoing the store brings scene 2 back but does not make it the last scene, because scene
        // 1 was recalled in the meantime and that is the later choice.
        EXPECT_EQ (engine.lastScene, 1);
    }

    //==========================================================================
    // Another rig comes in while a recall of this one is under way: the recall
    // ends with its rig, and nothing of it shows in the rig that comes.

    /** A rig of the field "a" at `level` (and "b" and a gate from a to b):
        with `sceneLevel` above 0 it holds scene 1, "a" at that level. */
    juce::ValueTree rigOf (juce::String const& name, double level, double sceneLevel)
    {
        // The tree is put together by hand because it belongs to no engine yet. The scene holds a
        // level for "a" alone, so a recall must also cope with entries that lack pan and on, and
        // with fields that have no entry.
        auto tree = rig::empty (name);
        addField (tree, "a", "VARO TONE").setProperty (rig::level, level, nullptr);
        addField (tree, "b", "VARO STEREO FX", rig::kEffect);
        addGate (tree, "g", rig::kAudio, "field:a", "field:b");
        if (sceneLevel > 0.0)
        {
            juce::ValueTree fv { rig::FV };
            fv.setProperty (rig::uid, "a", nullptr);
            fv.setProperty (rig::level, sceneLevel, nullptr);
            juce::ValueTree scene { rig::SCENE };
            scene.setProperty (rig::masterLevel, 1.0, nullptr);
            scene.setProperty (rig::slot, 1, nullptr);
            scene.setProperty (rig::name, "SCENE 1", nullptr);
            scene.appendChild (fv, nullptr);
            juce::ValueTree scenes { rig::SCENES };
            scenes.appendChild (scene, nullptr);
            tree.appendChild (scenes, nullptr);
        }
        return tree;
    }

    /** The ways the engine sees another rig come in. */
    enum class Door
    {
        open,  // loadRigTree: OPEN, MY RIGS, a factory rig, NEW RIG, a second launch
        undo,  // UNDO of the opening of the rig that is left
        redo   // REDO of the opening of the rig that comes
    };

    // How the recall is under way when the other rig comes in: in the middle of a crossfade, or
    // still waiting for its bar line.
    struct Arrival
    {
        char const* name;
        double bars;
        bool playing;  // at beat 5: the recall waits for the bar line at beat 8
    };

    // This text also begins the names of the test cases below, so it must keep to letters, digits
    // and underscores.
    void PrintTo (Door door, std::ostream* os)
    {
        *os << (door == Door::open ? "open" : door == Door::undo ? "undoOfAnOpen" : "redoOfAnOpen");
    }

    void PrintTo (Arrival const& arrival, std::ostream* os) { *os << arrival.name; }

    using RigComing = std::tuple<Door, Arrival, bool>;  // ..., the rig that comes holds a scene 1 too

    class AnotherRig : public Scenes, public ::testing::WithParamInterface<RigComing>
    {
    };

    TEST_P (AnotherRig, EndsTheRecallUnderWayAndLightsNoKey)
    {
        auto const [door, arrival, holdsOne] = GetParam();
        // The levels tell the rigs and scenes apart. "a" is at 0.3 in the rig that is left, with
        // 0.6 in its scene, and at 0.7 in the one that comes, with 0.2 in its scene. If either
        // recall reached the new rig, its level would move away from 0.7.
        auto const left = rigOf ("LEFT", 0.3, 0.6);
        auto const coming = rigOf ("COMING", 0.7, holdsOne ? 0.2 : 0.0);

        // The rig left on show, with its recall's start ahead.
        if (door == Door::undo)
            engine.loadRigTree (coming, "RIG COMING");
        // For the undo case the coming rig was opened first, so taking back this opening shows it
        // again. For the redo case it is opened next and undone, which leaves its opening ahead in
        // the history.
        engine.loadRigTree (left, "RIG LEFT");
        if (door == Door::redo)
        {
            engine.loadRigTree (coming, "RIG COMING");
            ASSERT_TRUE (engine.undo.undo());
        }
        ASSERT_EQ (rig::getString (engine.rigTree, rig::name), "LEFT");

        // Key 1 lit (stored or recalled before), and recalled again.
        engine.lastScene = 1;
        engine.clock.playing = arrival.playing;
        engine.clock.beatNow = 5.0;
        engine.recallScene (1, arrival.bars);
        auto const start = engine.sceneStartMs;
        // At 1500 ms the crossfade of 8000 ms is still running, and the other recall is still
        // waiting for beat 8. Neither has written a step, so the redo needed further down is still
        // there.
        engine.tickScenes (start + 1500.0);
        ASSERT_EQ (engine.pendingScene, 1);

        switch (door)
        {
            case Door::open: engine.loadRigTree (coming, "RIG COMING"); break;
            case Door::undo: ASSERT_TRUE (engine.undo.undo()); break;
            case Door::redo: ASSERT_TRUE (engine.undo.redo()); break;
        }
        // Makes sure that the rig really changed. Without this, the checks below could pass or
        // fail on the wrong tree.
        ASSERT_EQ (rig::getString (engine.rigTree, rig::name), "COMING");

        // Past the bar line and the crossfade's time.
        engine.clock.beatNow = 40.0;
        engine.tickScenes (start + 1600.0);
        engine.tickScenes (start + 60000.0);

        EXPECT_EQ (engine.pendingScene, 0);
        // The field is looked up again through the engine, since the fixture's own handle a
        // belongs to the tree built in SetUp.
        EXPECT_NEAR (level (engine.field ("a")), 0.7, 1e-6);
        EXPECT_EQ (engine.lastScene, 0);
        EXPECT_EQ (lastTitle(), "RIG COMING");
        // Both directions are searched: a recall that ended late could leave its step among the
        // undos, and one written just before the change could sit among the redos.
        for (auto const& step : engine.undo.getUndoDescriptions())
            EXPECT_NE (titleOf (step), "SCENE 1");
        for (auto const& step : engine.undo.getRedoDescriptions())
            EXPECT_NE (titleOf (step), "SCENE 1");
    }

    Arrival const crossing { "crossing4Bars", 4.0, false };
    Arrival const nextBar { "waitingForTheBarLine", 0.0, true };

    // Three doors, two arrivals and both kinds of coming rig give twelve cases, with names such as
    // open_crossing4Bars_intoARigWithAScene1. GoogleTest needs these names to be unique and free
    // of spaces.
    INSTANTIATE_TEST_SUITE_P (Scenes, AnotherRig,
                              ::testing::Combine (::testing::Values (Door::open, Door::undo, Door::redo),
                                                  ::testing::Values (crossing, nextBar), ::testing::Bool()),
                              [] (auto const& info)
                              {
                                  return ::testing::PrintToString (std::get<0> (info.param)) + "_"
                                         + std::get<1> (info.param).name
                                         + (std::get<2> (info.param) ? "_intoARigWithAScene1" : "_intoARigWithoutScenes");
                              });

    TEST_F (Scenes, UndoingTheOpenBringsTheOldRigBackWithItsKeyButNotItsRecall)
    {
        engine.loadRigTree (rigOf ("LEFT", 0.3, 0.6), "RIG LEFT");
        engine.lastScene = 1;
        engine.recallScene (1, 4.0);  // at 120 BPM: 8 s
        auto const start = engine.sceneStartMs;
        engine.tickScenes (start + 2000.0);
        // 2000 of 8000 ms is a quarter of the way from 0.3 to 0.6: 0.3 + 0.25 * 0.3 = 0.375.
        ASSERT_NEAR (level (engine.field ("a")), 0.375, 1e-6);

        engine.loadRigTree (rigOf ("COMING", 0.7, 0.0), "RIG COMING");
        ASSERT_TRUE (engine.undo.undo());
        // Long after the crossfade would have ended. A recall that had come back with its rig
        // would now bring the level to 0.6 and clear the redo with a step of its own.
        engine.tickScenes (start + 60000.0);

        // The rig as it was left, a quarter of the way over; its key lit again.
        EXPECT_EQ (rig::getString (engine.rigTree, rig::name), "LEFT");
        EXPECT_EQ (engine.pendingScene, 0);
        EXPECT_NEAR (level (engine.field ("a")), 0.375, 1e-6);
        EXPECT_EQ (engine.lastScene, 1);
        EXPECT_EQ (lastTitle(), "RIG LEFT");
        EXPECT_EQ (engine.undo.getRedoDescriptions().size(), 1);

        // Going over the opening a second time shows that the lit key follows the rig in both
        // directions and is not restored just once.
        ASSERT_TRUE (engine.undo.redo());
        EXPECT_EQ (engine.lastScene, 0);
        ASSERT_TRUE (engine.undo.undo());
        EXPECT_EQ (engine.lastScene, 1);
    }

    // A text given to a slot. The step flag says whether the naming must enter the history, which
    // it does when the name is really set.
    struct Naming
    {
        int slot;
        juce::String text;
        juce::String name;  // what slot 2 is called afterwards
        bool step;
    };

    class NamingAScene : public Scenes, public ::testing::WithParamInterface<Naming>
    {
    };

    TEST_P (NamingAScene, TrimsAndCapitalises)
    {
        auto const c = GetParam();
        engine.storeScene (2);
        auto const before = steps();

        engine.nameScene (c.slot, c.text);

        // Slot 2 is checked even when the text went to slot 6, so a name that lands on the wrong
        // scene is noticed.
        EXPECT_EQ (engine.sceneName (2), c.name);
        EXPECT_EQ (steps(), before + (c.step ? 1 : 0));
        if (c.step)
        {
            EXPECT_EQ (lastTitle(), "NAME SCENE 2");
        }
    }

    // Spaces are cut at the ends but kept inside: "  chorus 2 " becomes "CHORUS 2". A blank text
    // leaves the old name in place, and an empty slot can't be named. Neither of these makes an
    // undo step.
    INSTANTIATE_TEST_SUITE_P (Scenes, NamingAScene,
                              ::testing::Values (Naming { 2, "  chorus 2 ", "CHORUS 2", true },
                                                 Naming { 2, "   ", "SCENE 2", false },
                                                 Naming { 6, "bridge", "SCENE 2", false }));

} // namespace
} // namespace varo::moravel
