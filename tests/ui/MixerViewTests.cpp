// THE MIXER as a component on a real engine with the fake products: which
// strips and sends it builds, what a gesture on a strip does to the rig and to
// the undo history, the strip and "+ RETURN" menus by item id, and the meters.

#include "ui/Display.h"
#include "ui/UiFixture.h"

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/graph/MoravelFieldNode.h"
#include "ui/panels/MacroRow.h"
#include "ui/panels/MasterStrip.h"
#include "ui/panels/MixerStrip.h"
#include "ui/panels/MixerViewLayout.h"
#include "support/Snapshot.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::dragUp;
    using test::mouseAt;

    class MixerPage : public test::UiFixture
    {
    protected:
        // Builds a new page from the rig as it stands, so fields added earlier have their strips
        // at once and later ones wait for a tick. The size is the one the layout tests use, which
        // makes their coordinates valid here.
        MixerView& open()
        {
            page = std::make_unique<MixerView> (engine, sayInto(), openInto());
            page->setSize (1128, 592);
            return *page;
        }

        juce::StringArray stripUids() const
        {
            juce::StringArray uids;
            for (auto const& s : page->strips)
                uids.add (s->uid);
            return uids;
        }

        // Throws for an unknown uid, which GoogleTest reports as a failure of the test. Look a
        // strip up again after a tick or a rebuild rather than keep the reference, as the row may
        // have been built anew.
        MixerView::Strip& strip (juce::String const& uid)
        {
            for (auto& s : page->strips)
                if (s->uid == uid)
                    return *s;
            throw std::runtime_error ("no strip " + uid.toStdString());
        }

        /** A slider of the page by its name: LEVEL and PAN of strip "a", MASTER, or MACRO (slot 2). */
        juce::Slider& slider (juce::String const& which)
        {
            // The strip is looked up before the name is compared, so even MASTER and MACRO need a
            // field "a" in the rig.
            auto& s = strip ("a");
            if (which == "LEVEL")
                return s.levelFader;
            if (which == "PAN")
                return s.panKnob;
            if (which == "MASTER")
                return page->master->fader;
            return *page->macros->cells[1].knob;
        }

        static juce::StringArray sendsOf (MixerView::Strip const& s)
        {
            juce::StringArray to;
            for (auto const& send : s.sends)
                to.add (send.to);
            return to;
        }

        /** A click as the user makes it, delivered through the message loop. */
        static void click (juce::Button& b)
        {
            // triggerClick() only posts the click. Without running the loop for a moment, the
            // checks after it would still see the state from before.
            b.triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        // Being a member of the derived fixture, the page is destroyed before UiFixture and the
        // engine it works on.
        std::unique_ptr<MixerView> page;
    };

    //==========================================================================
    // Strips and sends

    TEST_F (MixerPage, FieldsComeFirstAndTheReturnsStandApartAtTheEnd)
    {
        // The rig order mixes the kinds on purpose: a, r1, n, b, r2. The MIDI tool drops out, and
        // both fields and returns keep their own order among themselves.
        addField (engine, "a", "VARO TONE");
        addReturn ("r1");
        addField (engine, "n", "VARO NOTES", rig::kMidiTool);
        addField (engine, "b", "VARO MONO");
        addReturn ("r2");
        open();

        EXPECT_EQ (stripUids(), juce::StringArray ({ "a", "b", "r1", "r2" }));
        std::vector<int> xs;
        for (auto const& s : page->strips)
            xs.push_back (s->getX());
        EXPECT_EQ (xs, (std::vector<int> { 0, 108, 232, 340 }));
    }

    TEST_F (MixerPage, ARigOfMidiToolsAloneHasNoStrip)
    {
        addField (engine, "n", "VARO NOTES", rig::kMidiTool);
        open();
        EXPECT_TRUE (page->strips.empty());
    }

    TEST_F (MixerPage, FiveReturnsGiveFourKnobsAndNoneForItself)
    {
        addField (engine, "a", "VARO TONE");
        for (auto r : { "r1", "r2", "r3", "r4", "r5" })
            addReturn (r);
        open();

        // A strip offers at most four sends, taken in rig order. A return leaves itself out before
        // the four are counted, so r1 and r3 reach r5 while a and r5 stop at r4.
        EXPECT_EQ (sendsOf (strip ("a")), juce::StringArray ({ "r1", "r2", "r3", "r4" }));
        EXPECT_EQ (sendsOf (strip ("r1")), juce::StringArray ({ "r2", "r3", "r4", "r5" }));
        EXPECT_EQ (sendsOf (strip ("r3")), juce::StringArray ({ "r1", "r2", "r4", "r5" }));
        EXPECT_EQ (sendsOf (strip ("r5")), juce::StringArray ({ "r1", "r2", "r3", "r4" }));
    }

    TEST_F (MixerPage, AReturnThatWouldCloseACircleGetsNoKnobAndTheNextTakesItsPlace)
    {
        addField (engine, "a", "VARO TONE");
        for (auto r : { "r1", "r2", "r3", "r4", "r5" })
            addReturn (r);
        // With this gate in place a send from a to r2 would run a, r2 and back to a. The skipped
        // return does not use up one of the four places, so r5 moves in.
        test::addGate (engine, "back", rig::kAudio, "field:r2", "field:a");  // r2 already runs into a
        open();

        EXPECT_EQ (sendsOf (strip ("a")), juce::StringArray ({ "r1", "r3", "r4", "r5" }));
        // The second send is now r3, and its label is the name of the product, not the uid.
        EXPECT_EQ (strip ("a").sends[1].label, "STEREO FX");
    }

    TEST_F (MixerPage, AReturnFlagOrAGatesEndsRebuildAtTheNextTickAndAnAmountOnlyRefreshes)
    {
        auto a = addField (engine, "a", "VARO TONE");
        addField (engine, "b", "VARO MONO");
        auto g = test::addGate (engine, "g", rig::kAudio, "field:a", rig::kMain);
        open();

        // An amount changes neither the strips nor the sends they offer, so the page must not be
        // marked for a rebuild.
        g.setProperty (rig::amount, 0.3, nullptr);
        EXPECT_FALSE (page->dirty);

        a.setProperty (rig::ret, true, nullptr);
        EXPECT_TRUE (page->dirty);
        // The change only sets the mark; the old order stays until the tick does the work. After
        // it a stands behind b as a return, and b has gained a send to it.
        EXPECT_EQ (stripUids(), juce::StringArray ({ "a", "b" }));
        page->tick (true);
        EXPECT_EQ (stripUids(), juce::StringArray ({ "b", "a" }));
        EXPECT_EQ (sendsOf (strip ("b")), juce::StringArray ({ "a" }));

        g.setProperty (rig::dst, "out:2", nullptr);
        EXPECT_TRUE (page->dirty);
    }

    TEST_F (MixerPage, NineStripsFitWithoutAScrollBarAndTenShowOne)
    {
        for (int i = 0; i < 9; ++i)
            addField (engine, "f" + juce::String (i), "VARO TONE");
        open();
        // Nine strips end at 9 * 108 - 4 = 968, inside the 994 of the viewport; a tenth ends at
        // 1076. The bar then takes 10 pixels, and strips and holder both shrink from 526 to 516.
        EXPECT_FALSE (page->viewport.getHorizontalScrollBar().isVisible());
        EXPECT_EQ (page->strips.front()->getHeight(), 526);

        addField (engine, "f9", "VARO TONE");
        page->tick (true);
        EXPECT_TRUE (page->viewport.getHorizontalScrollBar().isVisible());
        EXPECT_EQ (page->strips.front()->getHeight(), 516);
        EXPECT_EQ (page->holder.getHeight(), 516);
    }

    TEST_F (MixerPage, AReturnAddedWhileTheRowScrollsIsScrolledIntoView)
    {
        for (int i = 0; i < 12; ++i)
            addField (engine, "f" + juce::String (i), "VARO TONE");
        open();
        ASSERT_TRUE (page->viewport.getHorizontalScrollBar().isVisible());
        EXPECT_EQ (page->viewport.getViewPositionX(), 0);

        addReturn ("r");
        page->tick (true);
        // The return lands at 12 * 108 + 16 = 1312 and ends at 1416. With 994 pixels in view, the
        // position has to be at least 422 to show it whole.
        auto const& added = strip ("r");
        auto const x = page->viewport.getViewPositionX();
        EXPECT_GE (added.getX(), x);
        EXPECT_LE (added.getRight(), x + page->viewport.getViewWidth());

        // A field added to the row leaves the view where it is.
        page->viewport.setViewPosition (0, 0);
        // The new field stands before the return, at 12 * 108 = 1296, also out of sight. The view
        // was put back to 0 first, so a jump would show.
        addField (engine, "f12", "VARO TONE");
        page->tick (true);
        EXPECT_EQ (page->viewport.getViewPositionX(), 0);
    }

    TEST_F (MixerPage, EightStripsAndAReturnFitAndDoNotScroll)
    {
        for (int i = 0; i < 8; ++i)
            addField (engine, "f" + juce::String (i), "VARO TONE");
        // Eight strips, the gap and the return end at 8 * 108 + 16 + 104 = 984, the widest row of
        // nine.
        addField (engine, "r", "VARO STEREO FX", rig::kEffect).setProperty (rig::ret, true, nullptr);
        open();
        ASSERT_EQ (page->strips.size(), 9u);
        EXPECT_FALSE (page->viewport.getHorizontalScrollBar().isVisible());
        EXPECT_EQ (page->holder.getWidth(), page->viewport.getWidth());
        EXPECT_LE (page->strips.back()->getRight(), page->viewport.getWidth());
        // The viewport limits a position to what the holder leaves to scroll. With both equally
        // wide that is nothing, so 60 becomes 0.
        page->viewport.setViewPosition (60, 0);
        EXPECT_EQ (page->viewport.getViewPositionX(), 0);
    }

    //==========================================================================
    // Gestures

    TEST_F (MixerPage, ASendDraggedUpFromZeroDigsItsGateInOneStepAndKeepsMoving)
    {
        addField (engine, "a", "VARO TONE");
        addReturn ("r");
        open();
        // Counted after the rig is set up, so that the difference at the end belongs to the
        // gesture alone.
        auto const before = steps();
        auto* knob = strip ("a").sends[0].knob.get();

        auto const start = knob->getLocalBounds().getCentre().toFloat();
        // Pressing the button already opens the step, before any value has changed. The dig and
        // the later moves then fall into the same one.
        knob->mouseDown (mouseAt (*knob, start, test::leftButton(), start));
        EXPECT_EQ (engine.stepDepth, 1);

        // The gate does not exist until the knob leaves zero; this first move creates it.
        knob->mouseDrag (mouseAt (*knob, start.translated (0, -10), test::leftButton(), start));
        EXPECT_TRUE (engine.findGate (rig::kAudio, "field:a", "field:r").isValid());
        EXPECT_TRUE (page->dirty);

        // The dig marks the page dirty, but the knob in hand survives the tick.
        page->tick (true);
        // The same pointer proves that the tick put off the rebuild. It has to be an ASSERT, since
        // the next lines would otherwise use a knob that is gone.
        ASSERT_EQ (page->strips.front()->sends[0].knob.get(), knob);
        // Positions count from where the button went down, so this is 50 pixels in total and not
        // 50 more. At 0.004 for a pixel it gives the 0.2 expected below.
        knob->mouseDrag (mouseAt (*knob, start.translated (0, -50), test::leftButton(), start));
        knob->mouseUp (mouseAt (*knob, start.translated (0, -50), test::leftButton(), start));

        EXPECT_EQ (engine.stepDepth, 0);
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastStep(), "SEND TONE > STEREO FX");
        EXPECT_NEAR (engine.sendAmount ("a", "r"), 0.2f, 1e-6);

        // With the button up, the tick can do the rebuild it put off. The strip is looked up again
        // for the check, and its knob must show the amount from the rig.
        page->tick (true);
        EXPECT_FALSE (page->dirty);
        EXPECT_NEAR (strip ("a").sends[0].knob->getValue(), 0.2, 1e-9);
    }

    TEST_F (MixerPage, ARebuildInTheMiddleOfASendDragLeavesNoStepOpen)
    {
        addField (engine, "a", "VARO TONE");
        addReturn ("r");
        open();
        auto* knob = strip ("a").sends[0].knob.get();

        auto const start = knob->getLocalBounds().getCentre().toFloat();
        knob->mouseDown (mouseAt (*knob, start, test::leftButton(), start));
        knob->mouseDrag (mouseAt (*knob, start.translated (0, -10), test::leftButton(), start));
        // Called directly, rebuild() does not wait for the hand as tick() does. The knob goes
        // without ever getting its mouseUp, so the step it opened has to be closed on the way out.
        // The pointer must not be used after this line.
        page->rebuild();

        EXPECT_EQ (engine.stepDepth, 0);
        // Were the send's step still open, this change would join it and the last title would not
        // be the level's.
        engine.setFieldLevel ("a", 0.5f, true);
        EXPECT_EQ (lastStep(), "TONE LEVEL");  // a step of its own, not part of the send's
    }

    TEST_F (MixerPage, ASendKnobsDoubleClickIsOneSendStepThatLeavesTheGateOpen)
    {
        addField (engine, "a", "VARO TONE");
        addReturn ("r");
        engine.setSend ("a", "r", 0.5f, true);
        open();
        auto const before = steps();
        auto* knob = strip ("a").sends[0].knob.get();

        // The double click is sent by itself, with no press before it, so the step counted below
        // is its own. The point is the middle of the 34 pixel knob, and the last argument is the
        // number of clicks.
        knob->mouseDoubleClick (mouseAt (*knob, { 17, 17 }, test::leftButton(), { 17, 17 }, 2));

        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastStep(), "SEND TONE > STEREO FX");
        EXPECT_EQ (engine.stepDepth, 0);
        // A send at zero is not the same as no send: the gate must still be found, be on, and have
        // the amount 0.
        auto const gate = engine.findGate (rig::kAudio, "field:a", "field:r");
        EXPECT_TRUE (rig::gateOn (gate));
        EXPECT_EQ (rig::gateAmount (gate), 0.0);
    }

    TEST_F (MixerPage, ARightClickOnASendWithoutAGateAsksToTurnItUpFirst)
    {
        addField (engine, "a", "VARO TONE");
        addReturn ("r");
        open();
        auto* knob = strip ("a").sends[0].knob.get();
        knob->mouseDown (mouseAt (*knob, { 17, 17 }, test::rightButton(), { 17, 17 }));
        // All that was said is compared as one text, so an extra message would fail here as well.
        // Learning must not have started, as there is no gate to learn.
        EXPECT_EQ (said.joinIntoString ("\n"), "MIDI LEARN  |  TURN THE SEND UP A LITTLE FIRST, THEN LEARN IT");
        EXPECT_TRUE (engine.learnTarget.isEmpty());
    }

    struct DragCase
    {
        // The name picks the control in slider() and also becomes the end of the test's name, so
        // it has to be unique and made of letters, digits or underscores.
        char const* name;
        char const* title;
    };

    // MixerPage already is a test fixture, so the parameter comes in through WithParamInterface;
    // TestWithParam would add a second Test base.
    class OneDrag : public MixerPage, public ::testing::WithParamInterface<DragCase> {};

    TEST_P (OneDrag, IsOneUndoStep)
    {
        addField (engine, "a", "VARO TONE");
        open();
        auto& control = slider (GetParam().name);
        auto const before = steps();
        auto const value = control.getValue();

        // Four moves in one press, so a control that made a step for each move would be caught.
        // The value must have changed too, or the drag would have tested nothing.
        dragUp (control, { 5.0f, 10.0f, 15.0f, 20.0f });

        EXPECT_NE (control.getValue(), value);
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastStep(), GetParam().title);
        EXPECT_EQ (engine.stepDepth, 0);
    }

    INSTANTIATE_TEST_SUITE_P (Controls, OneDrag,
                              ::testing::Values (DragCase { "LEVEL", "TONE LEVEL" }, DragCase { "PAN", "TONE PAN" },
                                                 DragCase { "MASTER", "MASTER LEVEL" },
                                                 DragCase { "MACRO", "MACRO 2" }),
                              [] (auto const& info) { return std::string (info.param.name); });

    struct DoubleClickCase
    {
        char const* name;
        double value;
        char const* title;
    };

    class DoubleClick : public MixerPage, public ::testing::WithParamInterface<DoubleClickCase> {};

    TEST_P (DoubleClick, GoesBackInAStepOfItsOwnAfterADrag)
    {
        addField (engine, "a", "VARO TONE");
        open();
        auto& control = slider (GetParam().name);
        dragUp (control, { -40.0f, -80.0f });  // down, away from where it goes back to
        // Makes sure there is a way to go back. From its resting value the double click would
        // change nothing and could not show a step.
        ASSERT_GT (std::abs (control.getValue() - GetParam().value), 0.1);
        // Taken after the drag, so the drag's own step is not counted and the double click has to
        // add exactly one.
        auto const before = steps();

        control.mouseDoubleClick (mouseAt (control, { 20, 20 }, test::leftButton(), { 20, 20 }, 2));

        EXPECT_EQ (control.getValue(), GetParam().value);
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastStep(), GetParam().title);
        EXPECT_EQ (engine.stepDepth, 0);
    }

    INSTANTIATE_TEST_SUITE_P (Controls, DoubleClick,
                              ::testing::Values (DoubleClickCase { "LEVEL", 1.0, "TONE LEVEL" },
                                                 DoubleClickCase { "PAN", 0.0, "TONE PAN" },
                                                 DoubleClickCase { "MASTER", 1.0, "MASTER LEVEL" }),
                              [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (MixerPage, ADoubleClickOnLevelWritesZeroDecibelsToTheRig)
    {
        addField (engine, "a", "VARO TONE");
        engine.setFieldLevel ("a", 0.5f, true);
        open();
        auto& fader = strip ("a").levelFader;
        fader.mouseDoubleClick (mouseAt (fader, { 30, 30 }, test::leftButton(), { 30, 30 }, 2));
        // Compared exactly: the rig must hold 1.0 itself and not a value rounded on its way
        // through the fader.
        EXPECT_EQ (rig::fieldLevel (engine.field ("a")), 1.0);
    }

    TEST_F (MixerPage, TheMasterStartsAtZeroDecibelsWithoutAMasterLevel)
    {
        open();
        EXPECT_EQ (page->master->fader.getValue(), 1.0);
        // No tick follows, so the fader has to take over a change made in the engine by itself.
        engine.setMasterLevel (0.5f, true);
        EXPECT_EQ (page->master->fader.getValue(), 0.5);
    }

    TEST_F (MixerPage, MuteAndSoloMakeNoStep)
    {
        addField (engine, "a", "VARO TONE");
        open();
        auto const before = steps();
        click (strip ("a").muteLamp);
        click (strip ("a").soloLamp);

        // Both flags must reach the rig although the undo history does not grow.
        EXPECT_TRUE (rig::fieldMute (engine.field ("a")));
        EXPECT_TRUE (rig::fieldSolo (engine.field ("a")));
        EXPECT_TRUE (strip ("a").muteLamp.getToggleState());
        EXPECT_EQ (steps(), before);
    }

    TEST_F (MixerPage, TheOnLightTurnsAFieldWithoutOnOff)
    {
        // A field that lacks the property counts as on. The light has to show that, and its first
        // click has to turn the field off, not on.
        addField (engine, "a", "VARO TONE").removeProperty (rig::on, nullptr);
        open();
        EXPECT_TRUE (strip ("a").onLight.getToggleState());
        click (strip ("a").onLight);
        EXPECT_FALSE (rig::fieldOn (engine.field ("a")));
        EXPECT_EQ (lastStep(), "TONE OFF");

        engine.undo.undo();
        // Undo must remove the property again. Leaving it set to true would look the same on the
        // light but not restore the rig.
        EXPECT_FALSE (engine.field ("a").hasProperty (rig::on));
    }

    struct TopClick
    {
        // The y where the button came up, in the strip's own coordinates; it is negative above the
        // strip. A pressY below 0 means pressed at that same point.
        int y;
        juce::ModifierKeys mods;
        bool opens;
        bool menu;
        int pressY = -1;  // where the button went down, when not where it came up
    };

    class ClickOnAStrip : public MixerPage, public ::testing::WithParamInterface<TopClick> {};

    TEST_P (ClickOnAStrip, OpensTheProductOnlyOnItsTop)
    {
        if (GetParam().menu)
        {
            VARO_SKIP_WITHOUT_DISPLAY();  // the menu goes on the desktop
        }
        addField (engine, "a", "VARO TONE");
        open();
        auto& s = strip ("a");
        juce::Point<float> const at { 60.0f, (float) GetParam().y };
        auto const pressed = GetParam().pressY < 0 ? at : juce::Point<float> { 60.0f, (float) GetParam().pressY };
        // The strip decides when the button comes up, and the event carries the point of the press
        // along. A plain click opens the product if both points lie on the top, which ends at y
        // 25.
        s.mouseUp (mouseAt (s, at, GetParam().mods, pressed));
        EXPECT_EQ (opened.size(), GetParam().opens ? 1 : 0);
        EXPECT_EQ (menuWasOpen(), GetParam().menu);
    }

    // 25 and 26 stand on both sides of the edge. The menu comes with the right button or ctrl and
    // is not bound to the top, as the case at y 300 shows.
    INSTANTIATE_TEST_SUITE_P (Points, ClickOnAStrip,
                              ::testing::Values (TopClick { 25, test::leftButton(), true, false },
                                                 TopClick { 0, test::leftButton(), true, false },
                                                 TopClick { 26, test::leftButton(), false, false },
                                                 TopClick { 300, test::leftButton(), false, false },
                                                 TopClick { 10, test::leftButton (juce::ModifierKeys::ctrlModifier), false, true },
                                                 TopClick { 300, test::rightButton(), false, true },
                                                 // a drag from the body let go on the top, or above the strip
                                                 TopClick { 10, test::leftButton(), false, false, 300 },
                                                 TopClick { -40, test::leftButton(), false, false, 200 },
                                                 // a drag from the top let go on the body
                                                 TopClick { 300, test::leftButton(), false, false, 10 }));

    //==========================================================================
    // Menus by item id

    TEST_F (MixerPage, TheStripMenuMakesAReturnOrNotAndOpensTheProduct)
    {
        addField (engine, "a", "VARO TONE");
        addReturn ("r");
        open();
        // The flag says whether the field was a return when the menu was built, and the last
        // number is the chosen item: 1 changes the return flag, 2 opens the product.
        MixerView::Strip::menuChosen (page.get(), "a", false, 1);
        EXPECT_TRUE (rig::fieldIsReturn (engine.field ("a")));
        EXPECT_EQ (lastStep(), "TONE IS A RETURN");

        MixerView::Strip::menuChosen (page.get(), "r", true, 1);
        EXPECT_FALSE (rig::fieldIsReturn (engine.field ("r")));
        EXPECT_EQ (lastStep(), "STEREO FX IS NOT A RETURN");

        // None of the next three may make a step: the flag no longer fits the field, the uid is
        // unknown, or the menu was dismissed, which gives 0.
        auto const before = steps();
        MixerView::Strip::menuChosen (page.get(), "a", false, 1);  // stale: it is a return already
        MixerView::Strip::menuChosen (page.get(), "gone", false, 1);
        MixerView::Strip::menuChosen (page.get(), "a", false, 0);
        EXPECT_EQ (steps(), before);
        EXPECT_TRUE (opened.isEmpty());

        MixerView::Strip::menuChosen (page.get(), "a", true, 2);
        EXPECT_EQ (opened, juce::StringArray ({ "a" }));

        // A menu can outlive its page, and the answer then arrives with a null page. Nothing more
        // may be opened, so the count stays at 1.
        MixerView::Strip::menuChosen (nullptr, "a", true, 2);
        EXPECT_EQ (opened.size(), 1);
    }

    TEST_F (MixerPage, TheStripMenuNamesTheProduct)
    {
        auto const menu = MixerView::Strip::menu ("TONE", true);
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        EXPECT_EQ (texts, juce::StringArray ({ "TONE", "NOT A RETURN ANY MORE", "OPEN TONE'S WINDOW" }));
    }

    TEST_F (MixerPage, PlusReturnAddsTheChosenEffectAsAReturnAndSaysSo)
    {
        open();
        auto const menu = page->returnMenu();
        auto const& list = MixerView::returnList();
        ASSERT_FALSE (list.empty());
        for (auto const& p : list)
            EXPECT_EQ (p.kind, rig::kEffect);

        auto const before = steps();
        // Results count from 1 in the list of effects. 0 is a dismissed menu, while -1 and size +
        // 1 lie just outside the list and must be ignored.
        for (auto result : { 0, -1, (int) list.size() + 1 })
            MixerView::returnChosen (page.get(), result);
        EXPECT_EQ (steps(), before);

        MixerView::returnChosen (page.get(), 1);
        auto const returns = engine.returns();
        ASSERT_EQ (returns.size(), 1);
        EXPECT_EQ (lastStep(), "ADD STEREO FX (A RETURN)");
        EXPECT_EQ (said[said.size() - 1], "RETURN  |  STEREO FX  |  TURN ITS KNOB UP ON ANY STRIP");

        // The engine has the return at once, but the strip for it appears with the tick.
        page->tick (true);
        EXPECT_EQ (stripUids(), returns);
    }

    //==========================================================================
    // Meters

    TEST_F (MixerPage, AHiddenPageTakesNoFieldPeaksButKeepsTakingTheMasters)
    {
        addField (engine, "a", "VARO TONE");
        play();
        open();
        auto* node = engine.fieldNode ("a");
        ASSERT_NE (node, nullptr);
        auto* graphNode = engine.graph.getNodeForId (engine.masterNode);
        ASSERT_NE (graphNode, nullptr);
        auto* master = dynamic_cast<Master*> (graphNode->getProcessor());
        ASSERT_NE (master, nullptr);

        // The peaks are written by hand in place of the audio thread. Taking one means showing it
        // and setting it back to 0, so the value left in the node tells whether the page has read
        // it.
        node->peak = 0.5f;
        master->peakL = 0.7f;
        master->peakR = 0.2f;
        // false stands for a hidden page. The field's peak stays in its node and its strip shows
        // 0, while the master's peaks are taken and cleared.
        page->tick (false);
        EXPECT_EQ (node->peak.load(), 0.5f);
        EXPECT_EQ (strip ("a").shownPeak, 0.0f);
        EXPECT_EQ (page->master->shownLeft, 0.7f);
        EXPECT_EQ (page->master->shownRight, 0.2f);
        EXPECT_EQ (master->peakL.load(), 0.0f);

        page->tick (true);
        EXPECT_EQ (node->peak.load(), 0.0f);
        EXPECT_EQ (strip ("a").shownPeak, 0.5f);
        // The master got no new peak since the last tick, so its meter falls to 0.85 of what it
        // showed: 0.7 becomes 0.595. The field's peak is new and appears in full.
        EXPECT_FLOAT_EQ (page->master->shownLeft, 0.7f * 0.85f);

        page->tick (true);
        EXPECT_FLOAT_EQ (strip ("a").shownPeak, 0.5f * 0.85f);
    }

    TEST_F (MixerPage, MetersComeToRestAtZeroOnceTheyLightNothing)
    {
        // A meter that decayed below the floor lights what 0 lights and rests
        // there: the page has nothing to paint again while all is silent.
        addField (engine, "a", "VARO TONE");
        play();
        open();
        auto* node = engine.fieldNode ("a");
        ASSERT_NE (node, nullptr);
        auto* master = dynamic_cast<Master*> (engine.graph.getNodeForId (engine.masterNode)->getProcessor());
        ASSERT_NE (master, nullptr);
        node->peak = 1.0f;
        master->peakL = master->peakR = 1.0f;
        // Decay alone never gets to 0 here: 0.85 to the power of 99 is still about 1e-7. The
        // meters pass the floor of 0.001 after some 44 ticks, and from there they must be set to
        // exactly 0.
        for (int i = 0; i < 100; ++i)
            page->tick (true);
        EXPECT_EQ (strip ("a").shownPeak, 0.0f);
        EXPECT_EQ (page->master->shownLeft, 0.0f);
        EXPECT_EQ (page->master->shownRight, 0.0f);

        juce::Rectangle<float> const area { 0.0f, 0.0f, 8.0f, 200.0f };
        struct Case
        {
            float a, b;
            bool same;
        };
        // What counts is the lit area, not the peak. 0.5 and 0.425 are 1.4 dB apart, over 4 pixels
        // in this height of 200, so they differ. 2.0 and 3.0 both fill the meter to the top and
        // are the same.
        for (auto const c : { Case { 0.0f, mixer::kMeterFloor, true }, Case { 0.0f, 0.0009f, true },
                              Case { 0.0f, 0.01f, false }, Case { 0.5f, 0.5f * 0.85f, false }, Case { 2.0f, 3.0f, true } })
            EXPECT_EQ (mixer::sameFill (area, c.a, c.b), c.same) << c.a << " and " << c.b;
    }

    TEST_F (MixerPage, PicturesOfLitMetersAndAMissingProductInBothSkins)
    {
        addField (engine, "a", "VARO TONE");
        // The product of this field does not exist, yet the field keeps its strip. That makes the
        // return the third one, at x 232.
        addField (engine, "gone", "VARO NOT INSTALLED");
        addReturn ("r");
        engine.setSend ("a", "r", 0.6f, true);
        play();

        for (auto skin : { Skin::varo, Skin::moravel })
        {
            // The scope has to stand before open(), so that the page is built and painted in the
            // skin under test.
            test::SkinScope scope (skin);
            open();
            auto* master = dynamic_cast<Master*> (engine.graph.getNodeForId (engine.masterNode)->getProcessor());
            ASSERT_NE (master, nullptr);
            engine.fieldNode ("a")->peak = 2.0f;  // +6 dB: over the mark
            engine.fieldNode ("r")->peak = 0.1f;  // -20 dB
            master->peakL = 1.5f;
            master->peakR = 0.3f;
            // One tick takes the peaks set above and shows them undiminished; a second would let
            // them fall.
            page->tick (true);

            auto const image = test::snapshot (*page, "mixer-meters-" + test::skinName (skin));
            // The picture has two pixels for each one of the layout, so a layout point x, y is
            // read at 2x + 1, 2y + 1.
            auto const at = [&image] (int x, int y) { return image.getPixelAt (2 * x + 1, 2 * y + 1); };
            auto const& p = getPalette (skin);

            // Strip a's meter: (80, 168, 10, 328) in the strip, the strip at y 66 of the page.
            EXPECT_EQ (at (85, 66 + 180), juce::Colour (p.hot)) << (int) skin;
            // The meter is 328 high for 66 dB, so the part above the mark is about 30 pixels, from
            // 168 to 198 in the strip. y 180 falls inside it and y 400 well below.
            EXPECT_EQ (at (85, 66 + 400), juce::Colour (p.water)) << (int) skin;
            // The return (the third strip, after the gap) is lit at -20 dB: a third of the way up.
            EXPECT_EQ (at (232 + 85, 66 + 180), juce::Colour (p.deep)) << (int) skin;
            // The return has no sends, but the room of one knob is kept, so its meter stands as
            // high as strip a's. This point is 16 pixels above its foot at 496, well inside the
            // lit part, while y 180 is near the unlit top.
            EXPECT_EQ (at (232 + 85, 66 + 480), juce::Colour (p.water)) << (int) skin;
            // The page goes while its skin is still set; the scope ends after this line.
            page.reset();
        }
    }
} // namespace
} // namespace varo::moravel::ui
