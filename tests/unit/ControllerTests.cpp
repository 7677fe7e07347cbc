// Controller input and MIDI learn: the learn capture and its status, learned
// links driving their targets (values, presses, the one-second step rule),
// the fixed channel-13 surface (strips, sends, buttons, scene steps, play and
// record), the display texts of learn targets, and the table that keeps the
// rig's control changes from the products.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelMidiNodes.h"
#include "fakes/FakeProducts.h"
#include "support/TemporaryHome.h"
#include "support/UndoTitles.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    // Channels count from 1 and controllers from 0, so channel 2, controller 74 sits at (2 - 1) *
    // 128 + 74 = 202. Sixteen channels of 128 controllers fill indices 0 to 2047. There is no
    // range check here, so callers must pass channel 1 to 16 and cc 0 to 127.
    bool flagOf (Engine const& engine, int channel, int cc)
    {
        return engine.learnTable[(size_t) ((channel - 1) * 128 + cc)].load();
    }

    /** A rig of five fields, built without undo, in this tree order:
          fa  VARO TONE       instrument
          fr  VARO FOSK       effect, a return
          fm  VARO NOTES      MIDI tool (no strip)
          fb  VARO BRINDOSA   effect
          fc  VARO MONO       instrument
        and one gate "ga" from fa to the main out. The surface's strips are
        fa, fb, fc, fr. The clock is the test's own. */
    class Controller : public ::testing::Test
    {
    protected:
        Controller()
        {
            // These two are statics that outlive an engine. Without saving and clearing them, a
            // button left pressed by one test would swallow the first press of the next.
            savedLast = Engine::last;
            savedStepMs = Engine::lastStepMs;
            // -1 stands for "no value seen yet". It lies below the middle, so a first value of 64
            // or more counts as a press.
            Engine::last.fill (-1);
            Engine::lastStepMs = 0.0;

            // The step rule measures its pauses on this clock, so a test moves nowMs by hand
            // instead of sleeping.
            engine.clock.now = [this] { return nowMs; };
            engine.onStatus = [this] (juce::String const& text) { statuses.add (text); };

            // Fields are added in tree order, but the strips put returns last and leave out the
            // MIDI tool: fr is second in the tree and strip 4 on the surface. The strip numbers
            // used below rest on this order.
            addFieldElement ("fa", "VARO TONE", rig::kInstrument, false);
            addFieldElement ("fr", "VARO FOSK", rig::kEffect, true);
            addFieldElement ("fm", "VARO NOTES", rig::kMidiTool, false);
            addFieldElement ("fb", "VARO BRINDOSA", rig::kEffect, false);
            addFieldElement ("fc", "VARO MONO", rig::kInstrument, false);

            test::addGate (engine, "ga", rig::kAudio, "field:fa", rig::kMain);

            // With no links yet, this fills the table with the surface's own flags on channel 13.
            engine.syncLearnTable();
        }

        ~Controller() override
        {
            Engine::last = savedLast;
            Engine::lastStepMs = savedStepMs;
        }

        // The return property is written only when wanted, so an ordinary field goes without it.
        // The null undo manager keeps the set-up out of the undo history, which several tests
        // count or expect to be empty.
        void addFieldElement (juce::String const& uid, juce::String const& product, juce::String const& kind, bool ret)
        {
            auto f = test::addField (engine, uid, product, kind);
            if (ret)
                f.setProperty (rig::ret, true, nullptr);
        }

        // A ValueTree is a handle on shared data, so appending to the result changes the rig
        // itself. The result is invalid once the LEARN child has been removed, so it has to be
        // checked or known to exist.
        juce::ValueTree learn() const { return rig::container (engine.rigTree, rig::LEARN); }

        // Writes the link straight into the tree and bypasses the learn capture, so duplicates and
        // out-of-range numbers go in as given. The table does not follow from the tree change
        // alone here, hence the sync at the end.
        void addLink (int channel, int cc, juce::String const& target)
        {
            juce::ValueTree link { rig::LINK };
            link.setProperty (rig::channel, channel, nullptr);
            link.setProperty (rig::cc, cc, nullptr);
            link.setProperty (rig::target, target, nullptr);
            learn().appendChild (link, nullptr);
            engine.syncLearnTable();
        }

        /** The links as "channel/cc/target", in child order. */
        juce::StringArray links() const
        {
            juce::StringArray result;
            for (auto const& link : learn())
                result.add (link["channel"].toString() + "/" + link["cc"].toString() + "/" + link["target"].toString());
            return result;
        }

        // A property that is not there casts to 0.0.
        double fieldValue (juce::String const& uid, juce::Identifier const& property) const
        {
            return (double) engine.field (uid)[property];
        }

        // A flag that was never written reads as false, the state of a field nobody has muted or
        // soloed.
        bool fieldFlag (juce::String const& uid, juce::Identifier const& property) const
        {
            return rig::getBool (engine.field (uid), property, false);
        }

        /** A stored scene in a slot: the present mix, named after the slot. */
        void storeSceneElement (int slot)
        {
            // The SCENES container is made on first use, so later calls append to the same one.
            // Slots are not checked for duplicates, and the order of the children is the order of
            // the calls.
            auto scenes = rig::container (engine.rigTree, rig::SCENES);
            if (! scenes.isValid())
            {
                scenes = juce::ValueTree { rig::SCENES };
                engine.rigTree.appendChild (scenes, nullptr);
            }
            auto scene = engine.snapshotMix();
            scene.setProperty (rig::slot, slot, nullptr);
            scene.setProperty (rig::name, "SCENE " + juce::String (slot), nullptr);
            scenes.appendChild (scene, nullptr);
        }

        // Counts undoable transactions, not single property changes: thirty knob moves merged into
        // one step count as 1.
        int undoSteps() const { return engine.undo.getUndoDescriptions().size(); }

        test::FakeMaker maker;
        NoPorts ports;
        // The engine is built from maker and ports, so both must stay declared above it: members
        // are built in declaration order and destroyed in reverse.
        Engine engine { maker, ports };
        juce::StringArray statuses;
        // Starts far above the cleared lastStepMs of 0.0, so the first move of a test comes after
        // more than a second and opens a step of its own.
        double nowMs = 1.0e6;

    private:
        // One last value for each of 16 * 128 channel and controller pairs.
        std::array<int, 2048> savedLast {};
        double savedStepMs = 0.0;
    };

    //==========================================================================
    // Learn capture

    TEST_F (Controller, ALearnReplacesTheTargetsLinksAndTheControlsLinks)
    {
        addLink (2, 5, "tempo");      // an older link of the target
        addLink (1, 21, "master");    // an older link of the control
        addLink (3, 3, "play");       // an unrelated link
        addLink (1, 21, "field:fa:level");
        auto const tempo = engine.rigTree[rig::tempo];

        // A non-empty target puts the engine in the learn wait. The next control change is
        // captured as a link, whatever its value, and the wait ends.
        engine.learnTarget = "tempo";
        engine.handleController (1, 21, 99);

        // Of the four older links, 2/5/tempo goes because it shares the target, and the two links
        // on 1/21 go because they share the control. The unrelated link keeps its place and the
        // new one is appended last.
        EXPECT_EQ (links(), (juce::StringArray { "3/3/play", "1/21/tempo" }));
        EXPECT_EQ (statuses, (juce::StringArray { "MIDI  |  TEMPO  |  CC 21, CHANNEL 1" }));
        EXPECT_TRUE (engine.learnTarget.isEmpty());
        EXPECT_EQ (engine.rigTree[rig::tempo], tempo) << "a captured control change drives nothing";
        EXPECT_FALSE (engine.undo.canUndo()) << "learning is never an undo step";

        // The capture must rebuild the table as well: 1/21 stays flagged for its new link, while
        // 2/5 lost its sole link and is let through again.
        EXPECT_TRUE (flagOf (engine, 1, 21));
        EXPECT_TRUE (flagOf (engine, 3, 3));
        EXPECT_FALSE (flagOf (engine, 2, 5));
    }

    // Properties keep the order in which they are set, and that order shows in the saved XML.
    // Channel 16 with controller 127 is the highest pair, index 2047, and the value 0 is enough to
    // learn from.
    TEST_F (Controller, ANewLinkHoldsChannelCcAndTargetInThatOrder)
    {
        engine.learnTarget = "field:fb:pan";
        engine.handleController (16, 127, 0);

        auto const link = learn().getChild (0);
        ASSERT_TRUE (link.hasType (rig::LINK));
        ASSERT_EQ (link.getNumProperties(), 3);
        EXPECT_EQ (link.getPropertyName (0), rig::channel);
        EXPECT_EQ (link.getPropertyName (1), rig::cc);
        EXPECT_EQ (link.getPropertyName (2), rig::target);
        EXPECT_EQ ((int) link[rig::channel], 16);
        EXPECT_EQ ((int) link[rig::cc], 127);
        EXPECT_EQ (statuses[0], "MIDI  |  BRINDOSA PAN  |  CC 127, CHANNEL 16");
    }

    // With no LEARN child there is nowhere to keep the link, and none is created. The status is
    // still shown and the wait still ends, so the next control change is not captured by surprise.
    TEST_F (Controller, ARigWithoutLearnStoresNothingYetEndsTheWait)
    {
        engine.rigTree.removeChild (learn(), nullptr);
        engine.learnTarget = "master";
        engine.handleController (1, 7, 100);

        EXPECT_FALSE (learn().isValid());
        EXPECT_EQ (statuses, (juce::StringArray { "MIDI  |  MASTER LEVEL  |  CC 7, CHANNEL 1" }));
        EXPECT_TRUE (engine.learnTarget.isEmpty());
        // The master level was never set on this rig, so a void value proves that nothing wrote to
        // it.
        EXPECT_EQ (engine.rigTree[rig::masterLevel], juce::var()) << "nothing was driven";
    }

    // The first message is captured and its 10 is dropped; the second goes through the new link
    // and gives 127 / 127 * 1.25 = 1.25. A link is looked up before the fixed surface, where 13/5
    // would be the fader of strip 1, fa.
    TEST_F (Controller, ALinkLearnedOnTheSurfaceTakesOverFromIt)
    {
        engine.learnTarget = "field:fb:level";
        engine.handleController (13, 5, 10);
        engine.handleController (13, 5, 127);

        EXPECT_DOUBLE_EQ (fieldValue ("fb", rig::level), 1.25);
        EXPECT_DOUBLE_EQ (fieldValue ("fa", rig::level), 1.0) << "strip 1's fader no longer moves strip 1";
    }

    // After the cancel, 1/21 is an ordinary control change without a link, so it neither learns
    // nor drives anything.
    TEST_F (Controller, CancelLearnEndsTheWaitSilently)
    {
        engine.learnTarget = "tempo";
        engine.cancelLearn();
        engine.handleController (1, 21, 90);

        EXPECT_TRUE (engine.learnTarget.isEmpty());
        EXPECT_EQ (learn().getNumChildren(), 0);
        EXPECT_TRUE (statuses.isEmpty());
    }

    // Links are matched by target alone, so both tempo links go although their controllers differ.
    TEST_F (Controller, ForgetRemovesEveryLinkOfTheTargetAndRebuildsTheTable)
    {
        addLink (1, 1, "tempo");
        addLink (2, 74, "master");
        addLink (1, 2, "tempo");

        engine.forget ("tempo");

        EXPECT_EQ (links(), (juce::StringArray { "2/74/master" }));
        EXPECT_FALSE (flagOf (engine, 1, 1));
        EXPECT_FALSE (flagOf (engine, 1, 2));
        EXPECT_TRUE (flagOf (engine, 2, 74));
        EXPECT_FALSE (engine.undo.canUndo());
    }

    // Removing LEARN directly leaves the table stale, with 4/4 still flagged. The rebuild clears
    // that flag and sets the surface's flags again, which 13/5 shows.
    TEST_F (Controller, ForgetWithoutLearnOnlyRebuildsTheTable)
    {
        addLink (4, 4, "tempo");
        engine.rigTree.removeChild (learn(), nullptr);

        engine.forget ("tempo");
        EXPECT_FALSE (flagOf (engine, 4, 4));
        EXPECT_TRUE (flagOf (engine, 13, 5));
    }

    //==========================================================================
    // The table the rivers read

    struct FlagCase
    {
        int channel;
        int cc;
        // True when the rivers must keep this control change from the products.
        bool held;
    };

    class ControllerTable : public Controller, public ::testing::WithParamInterface<FlagCase> {};

    TEST_P (ControllerTable, HoldsBackTheRigsControlChangesOnly)
    {
        addLink (2, 74, "master");
        addLink (13, 2, "tempo");
        addLink (1, 200, "tempo");    // index 200 lies in the table: channel 2, controller 72
        // (17 - 1) * 128 + 0 = 2048, one past the last index.
        addLink (17, 0, "tempo");     // outside the table: nothing
        // (0 - 1) * 128 + 5 = -123, below the first index. The sync has to skip both instead of
        // writing outside the array.
        addLink (0, 5, "tempo");      // outside the table: nothing

        auto const c = GetParam();
        EXPECT_EQ (flagOf (engine, c.channel, c.cc), c.held);
    }

    // On channel 13 the surface holds 5 to 56: the rows for 5 and 56 sit on its edges, those for 4
    // and 57 just outside. 13/2 is held by its link alone. The clear rows 1/5 and 16/127 show that
    // the two out-of-range links were not moved to a nearby index.
    INSTANTIATE_TEST_SUITE_P (Flags, ControllerTable,
                              ::testing::Values (FlagCase { 2, 74, true }, FlagCase { 2, 73, false },
                                                 FlagCase { 13, 2, true }, FlagCase { 13, 0, false },
                                                 FlagCase { 13, 4, false }, FlagCase { 13, 5, true },
                                                 FlagCase { 13, 56, true }, FlagCase { 13, 57, false },
                                                 FlagCase { 13, 127, false }, FlagCase { 2, 72, true },
                                                 FlagCase { 1, 5, false }, FlagCase { 16, 127, false }));

    TEST_F (Controller, ARiverHoldsALearnedControlChangeUntilItsLinkIsForgotten)
    {
        // The river is given a pointer to the engine's table, so a learn or a forget takes effect
        // on its next block without rebuilding the river.
        RiverIn river ("KEYS", &engine.learnTable, 48000.0);
        river.prepareToPlay (48000.0, 256);

        // Sends one control change through one block and tells whether it came out on the other
        // side.
        auto passes = [&river] (int channel, int cc)
        {
            auto m = juce::MidiMessage::controllerEvent (channel, cc, 64);
            // The collector places messages by their time stamp, in seconds on the same counter it
            // reads itself. Without a stamp the message could not be placed in the block.
            m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
            river.collector.addMessageToQueue (m);
            // No audio channels are needed, but the 256 samples give the block its length and
            // match prepareToPlay.
            juce::AudioBuffer<float> buffer (0, 256);
            juce::MidiBuffer midi;
            river.processBlock (buffer, midi);
            return midi.getNumEvents() > 0;
        };

        EXPECT_TRUE (passes (2, 74));
        engine.learnTarget = "tempo";
        // Value 0 is as good as another for learning. From here on the flag of 2/74 is set.
        engine.handleController (2, 74, 0);
        EXPECT_FALSE (passes (2, 74));
        engine.forget ("tempo");
        EXPECT_TRUE (passes (2, 74));

        EXPECT_FALSE (passes (13, 30)) << "the surface's controllers, whatever the links";
        EXPECT_TRUE (passes (13, 60));
    }

    //==========================================================================
    // Learned values

    struct ValueCase
    {
        char const* target;
        int value;
        char const* element;  // "rig", a field uid or "ga"
        char const* property;
        double expected;
    };

    class ControllerValue : public Controller, public ::testing::WithParamInterface<ValueCase> {};

    // The case names the tree to look at: the rig itself, the gate, or else a field by its uid.
    // The small tolerance is needed because the scaling runs in float, so 64 / 127 * 2 - 1 is only
    // near 0.007874.
    TEST_P (ControllerValue, ALearnedKnobWritesItsTarget)
    {
        auto const c = GetParam();
        addLink (1, 30, c.target);
        engine.handleController (1, 30, c.value);

        juce::String const element { c.element };
        auto const tree = element == "rig" ? engine.rigTree : element == "ga" ? engine.gate ("ga") : engine.field (element);
        EXPECT_NEAR ((double) tree[juce::Identifier (c.property)], c.expected, 1.0e-6);
    }

    // Tempo is 60 plus the value, so 127 gives 187. Levels scale to 0 to 1.25, pan to -1 to 1 and
    // a gate's amount to 0 to 1. An unknown last part falls back to level for a field and to
    // amount for a gate. The two "on" rows are presses: 127 turns a playing field or an open gate
    // off, hence 0.
    INSTANTIATE_TEST_SUITE_P (
        Targets, ControllerValue,
        ::testing::Values (ValueCase { "tempo", 0, "rig", "tempo", 60.0 },
                           ValueCase { "tempo", 127, "rig", "tempo", 187.0 },
                           ValueCase { "master", 127, "rig", "masterLevel", 1.25 },
                           ValueCase { "master", 0, "rig", "masterLevel", 0.0 },
                           ValueCase { "field:fa:pan", 64, "fa", "pan", 0.007874 },
                           ValueCase { "field:fa:pan", 0, "fa", "pan", -1.0 },
                           ValueCase { "field:fa:level", 127, "fa", "level", 1.25 },
                           ValueCase { "field:fa:anything", 0, "fa", "level", 0.0 },
                           ValueCase { "gate:ga:amount", 127, "ga", "amount", 1.0 },
                           ValueCase { "gate:ga:whatever", 0, "ga", "amount", 0.0 },
                           ValueCase { "field:fa:on", 127, "fa", "on", 0.0 },
                           ValueCase { "gate:ga:on", 127, "ga", "on", 0.0 }),
        [] (auto const& info) { return "case" + std::to_string (info.index); });

    // The true middle of 0 to 127 is 63.5, which no control change can send: 63 gives about
    // -0.00787 and 64 about +0.00787. The expected value is worked out in float and then widened,
    // so that the exact comparison holds.
    TEST_F (Controller, PanAtTheMiddleValueIsNotZero)
    {
        addLink (1, 10, "field:fc:pan");
        engine.handleController (1, 10, 64);
        EXPECT_DOUBLE_EQ (fieldValue ("fc", rig::pan), (double) (64.0f / 127.0f * 2.0f - 1.0f));
        EXPECT_NEAR (fieldValue ("fc", rig::pan), 0.00787, 1.0e-5);
    }

    TEST_F (Controller, ALearnedMacroKnobSetsTheMacro)
    {
        addLink (1, 11, "macro:3");
        engine.handleController (1, 11, 127);
        EXPECT_FLOAT_EQ (engine.macroValue (3), 1.0f);
        // Undo descriptions list the newest step first, so entry 0 is the step this knob opened.
        EXPECT_EQ (test::titleOf (engine.undo.getUndoDescriptions()[0]), "MACRO 3");
    }

    TEST_F (Controller, KeysThatFitNoRowDoNothing)
    {
        // Taken before the links are added, so they have to be removed again before the two texts
        // can be compared.
        auto const before = engine.rigTree.toXmlString();
        // The keys fail in different ways: an unknown kind, too few or too many parts, a field or
        // gate that does not exist, and a scene slot with nothing stored. They share one control
        // change, so a single move tries the whole list.
        for (auto const* key : { "param:fa:0", "field:fa", "field:fa:level:x", "gate:ga", "nonsense", "field:zz:level",
                                 "gate:zz:amount", "scene:4" })
            addLink (1, 40, key);
        engine.handleController (1, 40, 127);

        learn().removeAllChildren (nullptr);
        EXPECT_EQ (engine.rigTree.toXmlString(), before);
        EXPECT_TRUE (statuses.isEmpty());
    }

    // One value is scaled separately for each link: 127 becomes level 1.25 for fa and pan 1.0 for
    // fb. The search must not stop at the first match.
    TEST_F (Controller, EveryLinkOfTheControlChangeActsInChildOrder)
    {
        addLink (5, 1, "field:fa:level");
        addLink (5, 1, "field:fb:pan");
        engine.handleController (5, 1, 127);
        EXPECT_DOUBLE_EQ (fieldValue ("fa", rig::level), 1.25);
        EXPECT_DOUBLE_EQ (fieldValue ("fb", rig::pan), 1.0);
    }

    //==========================================================================
    // Presses

    TEST_F (Controller, AButtonActsOnlyWhenItCrossesTheMiddleUpwards)
    {
        addLink (1, 64, "field:fa:mute");

        // The first value ever seen counts as coming from a released button.
        struct Move
        {
            int value;
            // The mute state expected after this move.
            bool muted;
        };
        // A press is a step from below 64 to 64 or more. The first 127 mutes, its repeat does
        // nothing and 0 merely releases. The next 127 unmutes, 100 is no new crossing, 63 releases
        // and 64 mutes again.
        for (auto const& move : { Move { 127, true }, Move { 127, true }, Move { 0, true }, Move { 127, false },
                                  Move { 100, false }, Move { 63, false }, Move { 64, true } })
        {
            engine.handleController (1, 64, move.value);
            EXPECT_EQ (fieldFlag ("fa", rig::mute), move.muted) << "after " << move.value;
        }
    }

    // A field without the property counts as on, so the toggle has to start from that reading.
    // Starting from a missing value taken as false, the first press would write "on" and change
    // nothing audible.
    TEST_F (Controller, TheFirstPressOfALearnedOnButtonTurnsAFieldWithoutOnOff)
    {
        engine.field ("fc").removeProperty (rig::on, nullptr);
        ASSERT_TRUE (rig::fieldOn (engine.field ("fc")));
        addLink (1, 65, "field:fc:on");

        engine.handleController (1, 65, 127);
        EXPECT_FALSE (rig::fieldOn (engine.field ("fc"))) << "the first press turns the playing field off";
        engine.handleController (1, 65, 0);
        engine.handleController (1, 65, 127);
        EXPECT_TRUE (rig::fieldOn (engine.field ("fc"))) << "the second press turns it on again";
    }

    TEST_F (Controller, ALearnedPlayFaderTogglesTheTransportOncePerCrossing)
    {
        addLink (1, 50, "play");
        // Both are preset to -1, the "no request" value, so that a request written by the button
        // can be told from the starting state. For transport, 1 asks for a start and 0 for a stop.
        engine.clock.locateTo.store (-1.0);
        engine.clock.transport.store (-1);

        engine.handleController (1, 50, 0);
        engine.handleController (1, 50, 127);
        EXPECT_EQ (engine.clock.transport.load(), 1);
        EXPECT_DOUBLE_EQ (engine.clock.locateTo.load(), 0.0);

        // No audio callback runs here to answer the request, so the test sets the playing state
        // itself.
        engine.clock.playing.store (true);
        engine.clock.transport.store (-1);
        engine.handleController (1, 50, 127);
        EXPECT_EQ (engine.clock.transport.load(), -1) << "no crossing, no toggle";

        // 20 falls below the middle and re-arms the button; 90 then crosses it. The transport is
        // now playing, so this crossing asks for a stop.
        engine.handleController (1, 50, 20);
        engine.handleController (1, 50, 90);
        EXPECT_EQ (engine.clock.transport.load(), 0);
    }

    TEST_F (Controller, ALearnedSceneButtonRecallsItsSlot)
    {
        storeSceneElement (4);
        addLink (1, 60, "scene:4");
        engine.handleController (1, 60, 127);
        EXPECT_EQ (engine.lastScene, 4);
    }

    //==========================================================================
    // The one-second rule

    struct StepCase
    {
        char const* name;
        bool surface;
        std::vector<double> gapsMs;  // before each move after the first
        // Undo steps expected after the first move and those that follow the gaps.
        int steps;
    };

    class ControllerSteps : public Controller, public ::testing::WithParamInterface<StepCase> {};

    // Runs the same moves along either path to the level of fa: a learned link on 1/70, or the
    // surface's fader on 13/5. Both must group their moves by the same rule.
    TEST_P (ControllerSteps, APauseOfMoreThanASecondBeginsANewStep)
    {
        auto const c = GetParam();
        if (! c.surface)
            addLink (1, 70, "field:fa:level");

        auto move = [this, &c] (int value) { engine.handleController (c.surface ? 13 : 1, c.surface ? 5 : 70, value); };

        move (10);
        int value = 10;
        for (auto gap : c.gapsMs)
        {
            nowMs += gap;
            // The value rises with each move because setting a property to the value it already
            // has records nothing to undo, which would spoil the count.
            move (++value);
        }
        EXPECT_EQ (undoSteps(), c.steps);
    }

    // The pause is measured from the previous move, not from the start of the step: thirty gaps of
    // 100 ms last three seconds and still make one step. A gap of exactly 1000 ms joins the
    // running step and 1000.5 ms opens a new one. In SurfacePause the 1500 opens the second step
    // and the 1000 joins it.
    INSTANTIATE_TEST_SUITE_P (
        Rule, ControllerSteps,
        ::testing::Values (StepCase { "ThreeSecondsTurning", false, std::vector<double> (30, 100.0), 1 },
                           StepCase { "PauseOfOneAndAHalfSeconds", false, { 100.0, 1500.0, 100.0 }, 2 },
                           StepCase { "PauseOfExactlyOneSecond", false, { 1000.0, 1000.0 }, 1 },
                           StepCase { "PauseJustOverOneSecond", false, { 1000.5 }, 2 },
                           StepCase { "SurfaceTurning", true, std::vector<double> (30, 100.0), 1 },
                           StepCase { "SurfacePause", true, { 1500.0, 1000.0 }, 2 }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Controller, EverySurfaceControlChangeStampsTheTime)
    {
        // A release of a button and a controller outside the surface stamp it too.
        engine.handleController (13, 5, 10);
        // The two fader moves end up 2700 ms apart, yet no gap between neighbouring messages
        // exceeds 900 ms. They share one undo step only because the messages between them stamp
        // the time too.
        nowMs += 900.0;
        engine.handleController (13, 37, 0);
        nowMs += 900.0;
        engine.handleController (13, 100, 5);
        nowMs += 900.0;
        engine.handleController (13, 5, 20);
        EXPECT_EQ (undoSteps(), 1);
        EXPECT_DOUBLE_EQ (engine.surfaceStepMs, nowMs);
    }

    //==========================================================================
    // The fixed surface

    struct SurfaceCase
    {
        char const* name;
        int cc;
        int value;
        std::function<void (Engine const&)> check;  // null: the rig stays as it was
    };

    // A null check means the control must leave the rig untouched, which is tested on the whole
    // tree as XML, so a stray gate or property would show as well.
    class ControllerSurface : public Controller, public ::testing::WithParamInterface<SurfaceCase> {};

    TEST_P (ControllerSurface, ChannelThirteenDrivesTheStrips)
    {
        auto const c = GetParam();
        auto const before = engine.rigTree.toXmlString();

        engine.handleController (13, c.cc, c.value);

        if (c.check)
            c.check (engine);
        else
            EXPECT_EQ (engine.rigTree.toXmlString(), before);
    }

    // Mirrors the fader scaling in float, so that results can be compared exactly after widening:
    // 100 gives about 0.9843 and 64 about 0.6299.
    float levelAt (int v) { return (float) v / 127.0f * 1.25f; }

    // The checks below are plain lambdas that receive only the engine, so they cannot use the
    // fixture's fieldValue.
    double stored (Engine const& e, juce::String const& uid, juce::Identifier const& property)
    {
        return (double) e.field (uid)[property];
    }

    /** Every strip's level, as "fa fb fc fr". */
    juce::String levels (Engine const& e)
    {
        // Listing the four strips together shows that the right one moved and that the others kept
        // their level of 1.
        juce::StringArray list;
        for (auto const* uid : { "fa", "fb", "fc", "fr" })
            list.add (juce::String (stored (e, uid, rig::level), 4));
        return list.joinIntoString (" ");
    }

    // The controllers come in rows of eight, one for each strip: levels from 5, send A from 13,
    // send B from 21, pans from 29, solos from 37 and mutes from 45. Strip 3's mute is therefore
    // 45 + 2 = 47. The rig has four strips and one return, so strips 5 to 8, send B and the
    // return's send into itself must do nothing.
    INSTANTIATE_TEST_SUITE_P (
        Controls, ControllerSurface,
        ::testing::Values (
            SurfaceCase { "Level1", 5, 127, [] (Engine const& e) { EXPECT_EQ (levels (e), "1.2500 1.0000 1.0000 1.0000"); } },
            SurfaceCase { "Level2", 6, 0, [] (Engine const& e) { EXPECT_EQ (levels (e), "1.0000 0.0000 1.0000 1.0000"); } },
            SurfaceCase { "Level3", 7, 100,
                          [] (Engine const& e) { EXPECT_DOUBLE_EQ (stored (e, "fc", rig::level), (double) levelAt (100)); } },
            SurfaceCase { "Level4IsTheReturn", 8, 0, [] (Engine const& e) { EXPECT_EQ (levels (e), "1.0000 1.0000 1.0000 0.0000"); } },
            SurfaceCase { "Level5NoStrip", 9, 127, nullptr },
            SurfaceCase { "SendAOfStrip1", 13, 127, [] (Engine const& e) { EXPECT_FLOAT_EQ (e.sendAmount ("fa", "fr"), 1.0f); } },
            SurfaceCase { "SendAOfStrip3", 15, 64,
                          [] (Engine const& e)
                          {
                              EXPECT_FLOAT_EQ (e.sendAmount ("fc", "fr"), 64.0f / 127.0f);
                              // A send that has no gate reads as amount 0, so this shows that the
                              // neighbouring strip gained none.
                              EXPECT_FLOAT_EQ (e.sendAmount ("fa", "fr"), 0.0f);
                          } },
            SurfaceCase { "SendAOfTheReturnItself", 16, 127, nullptr },
            SurfaceCase { "SendAOfNoStrip", 17, 127, nullptr },
            SurfaceCase { "SendBWithoutReturnB", 21, 127, nullptr },
            SurfaceCase { "SendBOfStrip8", 28, 127, nullptr },
            SurfaceCase { "Pan1", 29, 0, [] (Engine const& e) { EXPECT_DOUBLE_EQ (stored (e, "fa", rig::pan), -1.0); } },
            SurfaceCase { "Pan4IsTheReturn", 32, 127, [] (Engine const& e) { EXPECT_DOUBLE_EQ (stored (e, "fr", rig::pan), 1.0); } },
            SurfaceCase { "Pan5NoStrip", 33, 127, nullptr },
            SurfaceCase { "Solo2", 38, 127, [] (Engine const& e) { EXPECT_TRUE (rig::fieldSolo (e.field ("fb"))); } },
            SurfaceCase { "SoloRelease", 38, 0, nullptr },
            SurfaceCase { "Mute3", 47, 127, [] (Engine const& e) { EXPECT_TRUE (rig::fieldMute (e.field ("fc"))); } },
            SurfaceCase { "Mute8NoStrip", 52, 127, nullptr },
            SurfaceCase { "NotTheSurface", 57, 127, nullptr },
            SurfaceCase { "BelowTheSurface", 4, 127, nullptr }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Controller, ASendThatWouldCloseACircleDoesNothing)
    {
        // The return already feeds strip 1: a send from strip 1 into it closes a circle.
        test::addGate (engine, "gr", rig::kAudio, "field:fr", "field:fa");
        auto const before = engine.rigTree.toXmlString();

        // 13 is send A of strip 1, from fa into fr. The whole tree is compared because a refused
        // send must not leave a new gate behind, not even a closed one.
        engine.handleController (13, 13, 127);
        EXPECT_EQ (engine.rigTree.toXmlString(), before);
    }

    // Sends are matched to returns by their order among the strips: A is fr, the first return, and
    // B is fs, the second. The new field is usable without another table sync, since the table
    // holds controller flags and not strips.
    TEST_F (Controller, SendBGoesToTheSecondReturn)
    {
        addFieldElement ("fs", "VARO LORVENTA", rig::kEffect, true);  // strips: fa fb fc fr fs
        engine.handleController (13, 21, 127);
        EXPECT_FLOAT_EQ (engine.sendAmount ("fa", "fs"), 1.0f);
        EXPECT_FLOAT_EQ (engine.sendAmount ("fa", "fr"), 0.0f);
    }

    // 37 is the solo of strip 1. Surface buttons follow the same crossing rule as learned ones, so
    // the repeated 127 is ignored until a 0 has released the button.
    TEST_F (Controller, SoloTogglesOnEachPress)
    {
        engine.handleController (13, 37, 127);
        EXPECT_TRUE (fieldFlag ("fa", rig::solo));
        engine.handleController (13, 37, 127);
        EXPECT_TRUE (fieldFlag ("fa", rig::solo)) << "no release between";
        engine.handleController (13, 37, 0);
        engine.handleController (13, 37, 127);
        EXPECT_FALSE (fieldFlag ("fa", rig::solo));
    }

    //==========================================================================
    // Scene steps

    struct SceneStepCase
    {
        // The slot recalled last; 0 stands for none yet.
        int lastScene;
        int cc;
        // The slot expected after one press, where 56 steps forward and 53 back.
        int recalled;
    };

    class ControllerSceneStep : public Controller, public ::testing::WithParamInterface<SceneStepCase> {};

    TEST_P (ControllerSceneStep, StepsThroughTheStoredScenesInACircle)
    {
        auto const c = GetParam();
        for (auto slot : { 2, 5, 7 })
            storeSceneElement (slot);
        // Set directly, so that a case can start from a slot that holds no scene, which a real
        // recall could not leave behind here.
        engine.lastScene = c.lastScene;

        engine.handleController (13, c.cc, 127);
        EXPECT_EQ (engine.lastScene, c.recalled);
    }

    // From 5 the neighbours are 7 and 2; stepping forward from 7 wraps to 2, and back from 2 wraps
    // to 7. When the last slot is not stored, as with 0 or 3, forward takes the first scene and
    // back the last one. From 3, forward therefore gives 2 and not the nearer 5.
    INSTANTIATE_TEST_SUITE_P (Cycle, ControllerSceneStep,
                              ::testing::Values (SceneStepCase { 5, 56, 7 }, SceneStepCase { 5, 53, 2 },
                                                 SceneStepCase { 7, 56, 2 }, SceneStepCase { 2, 53, 7 },
                                                 SceneStepCase { 0, 56, 2 }, SceneStepCase { 0, 53, 7 },
                                                 SceneStepCase { 3, 56, 2 }, SceneStepCase { 3, 53, 7 }));

    TEST_F (Controller, SceneStepsWithoutScenesDoNothing)
    {
        engine.lastScene = 3;
        engine.handleController (13, 56, 127);
        engine.handleController (13, 53, 127);
        EXPECT_EQ (engine.lastScene, 3);
        EXPECT_TRUE (statuses.isEmpty());
    }

    // With no scene recalled yet, the first press lands on 2. If the repeated 127 counted as well,
    // lastScene would already be 5 at the first check.
    TEST_F (Controller, ASceneStepActsOnAPressOnly)
    {
        for (auto slot : { 2, 5 })
            storeSceneElement (slot);
        engine.handleController (13, 56, 127);
        engine.handleController (13, 56, 127);
        EXPECT_EQ (engine.lastScene, 2);
        engine.handleController (13, 56, 0);
        engine.handleController (13, 56, 127);
        EXPECT_EQ (engine.lastScene, 5);
    }

    //==========================================================================
    // Play and record

    TEST_F (Controller, PlayStartsFromTheTopWhenStoppedAndStopsWhenPlaying)
    {
        engine.clock.locateTo.store (-1.0);
        engine.handleController (13, 54, 127);
        EXPECT_EQ (engine.clock.transport.load(), 1);
        EXPECT_DOUBLE_EQ (engine.clock.locateTo.load(), 0.0);

        engine.clock.playing.store (true);
        // Reset to -1 so that the last check can show that a stop requests no jump: only a start
        // sends the position back to 0.
        engine.clock.locateTo.store (-1.0);
        engine.handleController (13, 54, 0);
        engine.handleController (13, 54, 127);
        EXPECT_EQ (engine.clock.transport.load(), 0);
        EXPECT_DOUBLE_EQ (engine.clock.locateTo.load(), -1.0);
    }

    TEST_F (Controller, RecordArmsCancelsAndStopsATake)
    {
        // Arming makes a real folder, so this object has to live until the end of the test.
        test::TemporaryHome home;
        engine.rigTree.setProperty (rig::name, "Agua Primera", nullptr);

        // The folder's name carries the second in which the take was armed. The clock is read on
        // both sides of the press because a second may turn in between: with 10.15.07 before and
        // 10.15.08 after, either name is right.
        auto const before = juce::Time::getCurrentTime();
        engine.handleController (13, 55, 127);
        auto const after = juce::Time::getCurrentTime();

        ASSERT_EQ (engine.takeState.load(), 1);
        // A copy, so that the path can still be checked after the take is cancelled.
        auto const folder = engine.takeFolder;
        EXPECT_EQ (folder.getParentDirectory(), Engine::takesFolder());
        auto const name = folder.getFileName();
        // The rig's name goes in upper case. The time uses dots because a colon is not allowed in
        // Windows file names.
        auto const stamp = [] (juce::Time t) { return "AGUA PRIMERA " + t.formatted ("%Y-%m-%d %H.%M.%S"); };
        EXPECT_TRUE (name == stamp (before) || name == stamp (after)) << name;

        engine.handleController (13, 55, 0);
        engine.handleController (13, 55, 127);
        EXPECT_EQ (engine.takeState.load(), 0) << "a second press cancels the armed take";
        EXPECT_FALSE (folder.exists());

        // No audio runs to carry an armed take into recording, so the state is set by hand. The
        // values are 0 idle, 1 armed, 2 recording and 3 stopping.
        engine.takeState.store (2);
        engine.handleController (13, 55, 0);
        engine.handleController (13, 55, 127);
        EXPECT_EQ (engine.takeState.load(), 3) << "a recording take stops on the next bar";

        engine.handleController (13, 55, 0);
        engine.handleController (13, 55, 127);
        EXPECT_EQ (engine.takeState.load(), 3) << "a take already stopping is left alone";
        // Back to idle, so that the engine is not torn down with a take still marked as stopping.
        engine.takeState.store (0);
    }

    TEST_F (Controller, WithoutADeviceRecordArmsNothingAndSaysWhereToChooseOne)
    {
        test::TemporaryHome home;
        auto runs = false;
        // The flag is captured by reference, so changing it in the loop reaches the engine without
        // setting the callback again.
        engine.deviceRuns = [&runs] { return runs; };
        addLink (1, 20, "rec");

        struct Way
        {
            char const* name;
            int channel, number;
        };
        for (auto const way : { Way { "the surface's REC", 13, 55 }, Way { "a learned REC button", 1, 20 } })
        {
            // Without a device comes first, so the refusal is tested before a take has been armed
            // in this way. The round with a device then shows that the refusal leaves nothing
            // behind that blocks the button.
            for (auto const device : { false, true })
            {
                runs = device;
                statuses.clear();
                // Released first, so that the 127 crosses the middle in each round, whatever value
                // the last round ended on.
                engine.handleController (way.channel, way.number, 0);
                engine.handleController (way.channel, way.number, 127);

                if (device)
                {
                    EXPECT_EQ (engine.takeState.load(), TakeState::armed) << way.name;
                    EXPECT_TRUE (engine.takeFolder.isDirectory()) << way.name;
                    // Takes the engine back to idle and removes the take folder. The next way
                    // begins by expecting an empty takes folder.
                    engine.cancelTake();
                    continue;
                }
                EXPECT_EQ (engine.takeState.load(), TakeState::idle) << way.name;
                EXPECT_EQ (statuses, juce::StringArray (Engine::noDeviceToRecordText())) << way.name;
                EXPECT_EQ (Engine::takesFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
                    << way.name << ": no take folder made";
            }
        }
        EXPECT_EQ (Engine::noDeviceToRecordText(),
                   "REC  |  NO AUDIO DEVICE IS OPEN  |  CHOOSE ONE ON THE RIVER, 01 THE INTERFACE");
    }

    //==========================================================================
    // Display texts

    struct DescribeCase
    {
        char const* target;
        char const* text;
    };

    class ControllerDescribe : public Controller, public ::testing::WithParamInterface<DescribeCase> {};

    TEST_P (ControllerDescribe, NamesTheTarget)
    {
        // Only macro 5 gets a name, so one rig covers both texts: macro:5 reads "WASH" and macro:2
        // falls back to its number.
        juce::ValueTree macros { rig::MACROS };
        juce::ValueTree named { rig::MACRO };
        named.setProperty (rig::slot, 5, nullptr);
        named.setProperty (rig::name, "WASH", nullptr);
        macros.appendChild (named, nullptr);
        engine.rigTree.appendChild (macros, nullptr);

        EXPECT_EQ (engine.describeTarget (GetParam().target), GetParam().text);
    }

    // Field texts drop the VARO prefix from the product name, and an unknown last part reads as
    // LEVEL, in line with what the knob would drive. A missing field leaves an empty name, hence
    // the leading space in " LEVEL", and a missing gate shows "?" for both ends. Keys that fit no
    // pattern come back whole in upper case.
    INSTANTIATE_TEST_SUITE_P (
        Texts, ControllerDescribe,
        ::testing::Values (DescribeCase { "tempo", "TEMPO" }, DescribeCase { "master", "MASTER LEVEL" },
                           DescribeCase { "rec", "REC" }, DescribeCase { "play", "PLAY / STOP" },
                           DescribeCase { "scene:3", "SCENE 3" }, DescribeCase { "scene:x y", "SCENE x y" },
                           DescribeCase { "macro:2", "MACRO 2" }, DescribeCase { "macro:5", "WASH" },
                           DescribeCase { "field:fb:pan", "BRINDOSA PAN" },
                           DescribeCase { "field:fa:on", "TONE ON / OFF" },
                           DescribeCase { "field:fa:mute", "TONE MUTE" },
                           DescribeCase { "field:fa:solo", "TONE SOLO" },
                           DescribeCase { "field:fa:level", "TONE LEVEL" },
                           DescribeCase { "field:fa:other", "TONE LEVEL" },
                           DescribeCase { "field:nobody:level", " LEVEL" },
                           DescribeCase { "gate:ga:amount", "GATE TONE > MAIN OUT AMOUNT" },
                           DescribeCase { "gate:ga:on", "GATE TONE > MAIN OUT OPEN / CLOSE" },
                           DescribeCase { "gate:nobody:amount", "GATE ? > ? AMOUNT" },
                           DescribeCase { "param:fa:3", "PARAM:FA:3" },
                           DescribeCase { "field:fa", "FIELD:FA" }),
        [] (auto const& info) { return "case" + std::to_string (info.index); });

    //==========================================================================
    // The timer hands the queued control changes over, oldest first.

    TEST_F (Controller, TheTimerHandsQueuedControlChangesToTheController)
    {
        addLink (3, 9, "field:fa:level");
        // The last value tells the order: handled oldest first, the level ends on 64. Taken in
        // reverse it would end on 127.
        for (auto value : { 127, 0, 64 })
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            // The queue hands out positions in up to two blocks because its storage is a ring. A
            // request for one slot fits in the first block, and size1 would be 0 if the queue were
            // full.
            engine.ccQueue.prepareToWrite (1, start1, size1, start2, size2);
            ASSERT_EQ (size1, 1);
            // The slot must be filled before finishedWrite, which makes it visible to the reader.
            engine.ccSlots[(size_t) start1] = { 3, 9, value };
            engine.ccQueue.finishedWrite (1);
        }

        // Called directly, so the test needs no message loop. One call has to empty the queue, not
        // take a single entry per tick.
        engine.timerCallback();
        EXPECT_DOUBLE_EQ (fieldValue ("fa", rig::level), (double) levelAt (64));
        EXPECT_EQ (engine.ccQueue.getNumReady(), 0);
    }

} // namespace
} // namespace varo::moravel
