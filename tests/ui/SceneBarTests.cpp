// The scene bar: which key a point hits, the ARRIVE words, the fill of a
// waiting recall, clicks on the keys, and the scene and ARRIVE menus and the
// NAME SCENE dialog by item id and result; in the main window, the keys after
// an undo and a redo, by CTRL-Z and by the HISTORY dock, and after another
// rig was opened during a recall, in both skins.

#include "ui/Display.h"
#include "ui/UiFixture.h"

#include "fakes/FakePortHub.h"
#include "support/Snapshot.h"
#include "support/TemporaryHome.h"
#include "ui/MoravelMain.h"
#include "ui/panels/HistoryPanel.h"
#include "ui/panels/SceneBar.h"

namespace varo::moravel::ui
{
namespace
{
    using test::mouseAt;

    // A point in a bar of 450 x 22 and the key it should hit: 1 to 8 for the scenes, 0 for the
    // wide key at the right end, -1 for none.
    struct HitCase
    {
        int x, y, key;
    };

    class KeyAt : public ::testing::TestWithParam<HitCase> {};

    TEST_P (KeyAt, FindsTheKeyUnderAPoint)
    {
        EXPECT_EQ (SceneBar::keyAt ({ GetParam().x, GetParam().y }, 450, 22), GetParam().key);
    }

    // The points sit on both sides of the edges. Scene keys are 32 wide and start 36 apart from
    // 62, so key 1 covers 62 to 93 and key 8 starts at 62 + 7 * 36 = 314 and ends at 345; the gap
    // of 4 between two keys belongs to neither. The wide key covers 358 to 449, and y runs from 0
    // to 21.
    INSTANTIATE_TEST_SUITE_P (Points, KeyAt,
                              ::testing::Values (HitCase { 61, 10, -1 }, HitCase { 62, 10, 1 }, HitCase { 93, 10, 1 },
                                                 HitCase { 94, 10, -1 }, HitCase { 97, 10, -1 },
                                                 HitCase { 98, 10, 2 }, HitCase { 345, 10, 8 },
                                                 HitCase { 346, 10, -1 }, HitCase { 357, 10, -1 },
                                                 HitCase { 358, 10, 0 }, HitCase { 449, 10, 0 },
                                                 HitCase { 450, 10, -1 }, HitCase { 70, 0, 1 },
                                                 HitCase { 70, 21, 1 }, HitCase { 70, 22, -1 },
                                                 HitCase { 70, -1, -1 }, HitCase { 400, 22, -1 }));

    struct WordCase
    {
        double bars;
        char const* word;
    };

    class ArriveWord : public ::testing::TestWithParam<WordCase> {};

    TEST_P (ArriveWord, SaysHowASceneComesIn)
    {
        EXPECT_EQ (SceneBar::arriveWord (GetParam().bars), GetParam().word);
    }

    INSTANTIATE_TEST_SUITE_P (Bars, ArriveWord,
                              ::testing::Values (WordCase { -2.0, "NOW" }, WordCase { -1.0, "NOW" },
                                                 WordCase { 0.0, "NEXT BAR" }, WordCase { 1.0, "CROSS 1 BAR" },
                                                 WordCase { 1.5, "CROSS 1 BARS" }, WordCase { 3.0, "CROSS 3 BARS" },
                                                 WordCase { 8.0, "CROSS 8 BARS" }));

    TEST (SceneFill, IsNeverNarrowerThanTwoPointFourPixels)
    {
        for (auto progress : { 0.0f, 0.01f, 0.08f })
            EXPECT_FLOAT_EQ (SceneBar::fillWidth (progress), 2.4f) << progress;
        // The fill is the progress times the drawn width of 30: 0.08 gives 2.4, the floor itself,
        // and 0.081 gives 2.43, the first case above it.
        EXPECT_FLOAT_EQ (SceneBar::fillWidth (0.081f), 2.43f);
        EXPECT_FLOAT_EQ (SceneBar::fillWidth (0.5f), 15.0f);
        EXPECT_FLOAT_EQ (SceneBar::fillWidth (1.0f), 30.0f);
    }

    TEST (SceneKeys, AreDrawnOnePixelInsideTheirHitAreas)
    {
        EXPECT_EQ (SceneBar::keyBounds (1, 450, 22), juce::Rectangle<float> (63.0f, 1.0f, 30.0f, 20.0f));
        EXPECT_EQ (SceneBar::keyBounds (8, 450, 22), juce::Rectangle<float> (315.0f, 1.0f, 30.0f, 20.0f));
        EXPECT_EQ (SceneBar::keyBounds (0, 450, 22), juce::Rectangle<float> (359.0f, 1.0f, 90.0f, 20.0f));
    }

    //==========================================================================
    class Scenes : public test::UiFixture
    {
    protected:
        Scenes()
        {
            test::addField (engine, "a", "VARO TONE");
            bar = std::make_unique<SceneBar> (engine, sayInto());
            // Must match the 450 x 22 that press() passes to keyBounds, or its presses could miss
            // the keys.
            bar->setSize (450, 22);
        }

        /** A press on the middle of scene key n. */
        void press (int n, juce::ModifierKeys mods)
        {
            // Only mouseDown is sent: the bar acts on the press and doesn't wait for the release.
            auto const at = SceneBar::keyBounds (n, 450, 22).getCentre();
            bar->mouseDown (mouseAt (*bar, at, mods, at));
        }

        std::unique_ptr<SceneBar> bar;
    };

    TEST_F (Scenes, AClickStoresIntoAnEmptyKeyAndCallsAStoredOneTheRigsWay)
    {
        press (3, test::leftButton());
        EXPECT_TRUE (engine.hasScene (3));
        EXPECT_EQ (lastStep(), "STORE SCENE 3");
        auto const before = steps();

        // Written without an undo manager, so the count taken above still holds for the click that
        // follows.
        engine.rigTree.setProperty (rig::sceneBars, 4.0, nullptr);
        press (3, test::leftButton());
        // A recall that is still waiting leaves the history as it was; pendingScene is what shows
        // it. The SHIFT-click below stores even while it waits, and that is one step.
        EXPECT_EQ (steps(), before);
        EXPECT_EQ (engine.pendingScene, 3);
        EXPECT_TRUE (said[said.size() - 1].endsWith ("CROSSING OVER 4 BARS"));

        press (3, test::leftButton (juce::ModifierKeys::shiftModifier));
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (lastStep(), "STORE SCENE 3");
    }

    TEST_F (Scenes, APopupClickOpensTheMenuInsteadOfStoring)
    {
        VARO_SKIP_WITHOUT_DISPLAY();  // the menu goes on the desktop
        for (auto mods : { test::leftButton (juce::ModifierKeys::ctrlModifier), test::rightButton() })
        {
            // Both a CTRL-click and the right button must ask for the menu. Key 2 is empty, so a
            // press taken as a plain click would have stored a scene there.
            press (2, mods);
            EXPECT_FALSE (engine.hasScene (2));
            EXPECT_TRUE (menuWasOpen());  // the menu was open
        }
        bar->mouseDown (mouseAt (*bar, { 96.0f, 10.0f }, test::rightButton(), { 96.0f, 10.0f }));  // in a gap
        bar->mouseDown (mouseAt (*bar, { 96.0f, 10.0f }, test::leftButton(), { 96.0f, 10.0f }));
        EXPECT_FALSE (menuWasOpen());
        EXPECT_EQ (steps(), 0);
    }

    TEST_F (Scenes, AnEmptySceneOffersOnlyToStoreAndToLearn)
    {
        // The whole list is compared, so calling, naming and clearing a scene must be absent until
        // something is stored; separators are left out of it.
        auto const menu = bar->menu (4);
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text);
        EXPECT_EQ (texts, juce::StringArray ({ "SCENE 4", "STORE THE MIX HERE", "MIDI LEARN  -  A BUTTON CALLS SCENE 4",
                                               "(PROGRAM CHANGE 4 FROM ANY MIDI IN CALLS IT TOO)" }));
    }

    // Item ids go straight to the handler, with no menu on screen: 1 stores, 4 leaves a recall
    // waiting, 2 calls at once, 7 starts MIDI learn and 6 clears.
    TEST_F (Scenes, TheSceneMenuByItem)
    {
        SceneBar::menuChosen (bar.get(), 5, 1);
        EXPECT_TRUE (engine.hasScene (5));

        SceneBar::menuChosen (bar.get(), 5, 4);
        EXPECT_EQ (engine.pendingScene, 5);
        SceneBar::menuChosen (bar.get(), 5, 2);
        EXPECT_EQ (engine.pendingScene, 0);  // arrived at once
        EXPECT_EQ (engine.lastScene, 5);

        SceneBar::menuChosen (bar.get(), 5, 7);
        EXPECT_EQ (engine.learnTarget, "scene:5");
        EXPECT_EQ (said[said.size() - 1], "MIDI LEARN  |  SCENE 5  |  PRESS A BUTTON ON YOUR CONTROLLER");

        // The last argument is the dialog's result: 1 accepts, and the text is trimmed and put in
        // capitals.
        SceneBar::nameChosen (bar.get(), 5, "  verse ", 1);
        EXPECT_EQ (engine.sceneName (5), "VERSE");
        auto const before = steps();
        // Three ways to change nothing: a name of blanks, a dialog left with 0, and a menu left
        // with 0. None of them may add a step.
        SceneBar::nameChosen (bar.get(), 5, "  ", 1);
        SceneBar::nameChosen (bar.get(), 5, "chorus", 0);
        SceneBar::menuChosen (bar.get(), 5, 0);
        EXPECT_EQ (steps(), before);
        EXPECT_EQ (engine.sceneName (5), "VERSE");

        SceneBar::menuChosen (bar.get(), 5, 6);
        EXPECT_FALSE (engine.hasScene (5));
        EXPECT_EQ (lastStep(), "CLEAR SCENE 5");
        EXPECT_EQ (engine.lastScene, 5);

        // A SafePointer turns null when its component is deleted, as can happen when the bar goes
        // while its menu is open. The handler must then do nothing.
        juce::Component::SafePointer<SceneBar> gone (bar.get());
        bar.reset();
        SceneBar::menuChosen (gone, 6, 1);
        EXPECT_FALSE (engine.hasScene (6));
    }

    TEST_F (Scenes, ArriveWritesSceneBarsWithoutAStep)
    {
        auto const ticked = [this]
        {
            auto const menu = bar->arriveMenu();
            juce::StringArray on;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (it.getItem().isTicked)
                    on.add (it.getItem().text);
            return on;
        };
        EXPECT_EQ (ticked(), juce::StringArray ({ "NEXT BAR" }));

        // Menu results and the bars they set: 1 is NOW, 6 is 8 bars and 3 is 1 bar. The last pair
        // decides which item is ticked below.
        for (auto [result, bars] : std::vector<std::pair<int, double>> { { 1, -1.0 }, { 6, 8.0 }, { 3, 1.0 } })
        {
            SceneBar::arriveChosen (bar.get(), result);
            EXPECT_EQ (rig::sceneBarsOf (engine.rigTree), bars);
        }
        EXPECT_EQ (ticked(), juce::StringArray ({ "CROSS 1 BAR" }));

        SceneBar::arriveChosen (bar.get(), 0);
        SceneBar::arriveChosen (bar.get(), 7);
        EXPECT_EQ (rig::sceneBarsOf (engine.rigTree), 1.0);
        EXPECT_EQ (steps(), 0);

        // 3 bars is a value the rig can hold but the menu doesn't list, so no item is ticked, not
        // even the nearest.
        engine.rigTree.setProperty (rig::sceneBars, 3.0, nullptr);
        EXPECT_TRUE (ticked().isEmpty());
    }

    TEST_F (Scenes, ATooltipNamesAStoredSceneAndTheWayItArrives)
    {
        engine.storeScene (1);
        engine.nameScene (1, "intro");
        EXPECT_EQ (bar->tooltipFor (1),
                   "SCENE 1: INTRO. Click: call it (NEXT BAR). SHIFT-click: store over it. Right-click: more");
        EXPECT_EQ (bar->tooltipFor (2),
                   "SCENE 2 is empty. Click: store the rig's mix here (levels, pans, ON, gates, master)");

        bar->mouseMove (mouseAt (*bar, { 70.0f, 10.0f }, {}, { 70.0f, 10.0f }));
        EXPECT_EQ (bar->hovered, 1);
        bar->mouseMove (mouseAt (*bar, { 96.0f, 10.0f }, {}, { 96.0f, 10.0f }));
        EXPECT_EQ (bar->hovered, -1);
        EXPECT_EQ (bar->getTooltip(), bar->tooltipFor (1));  // left in place
    }

    //==========================================================================
    // The bar in the main window, on THE MIXER: what it shows after the
    // history moves, and what a click on a key then does.

    class SceneHistory : public ::testing::TestWithParam<Skin>
    {
    protected:
        void SetUp() override
        {
            // currentSkin() hands back a reference, and it is set before the main window is built
            // so that the window is made in the test's skin.
            currentSkin() = GetParam();
            test::addField (engine, "a", "VARO TONE");
            main = std::make_unique<MainComponent> (engine, MainComponent::Hooks {});
            main->showPage (MainComponent::Page::mixer);
        }

        void TearDown() override
        {
            // The window goes first, so it is never painted in the skin that is put back.
            main.reset();
            currentSkin() = skin;
        }

        SceneBar& bar() { return *main->sceneBar; }

        /** A plain click on the middle of scene key n. */
        void press (int n)
        {
            // Measures the keys by the bar's real size, as the main window lays it out, and not as
            // 450 x 22.
            test::click (bar(), SceneBar::keyBounds (n, bar().getWidth(), bar().getHeight()).getCentre(),
                         test::leftButton());
        }

        /** Scenes 1 and 2 stored from two mixes, and 2 recalled from a third. */
        void storeOneAndTwoAndRecallTwo()
        {
            // Three levels tell the mixes apart: scene 1 holds 0.3 and scene 2 holds 0.6. The
            // second press of key 2 finds it filled, so it recalls, which takes 0.9 back to 0.6.
            // In all this makes six steps: three levels, two stores and a recall.
            engine.setFieldLevel ("a", 0.3f, true);
            press (1);
            engine.setFieldLevel ("a", 0.6f, true);
            press (2);
            engine.setFieldLevel ("a", 0.9f, true);
            press (2);
            ASSERT_EQ (HistoryPanel::labelOf (engine.undo.getUndoDescription()), "SCENE 2");
            ASSERT_EQ (engine.lastScene, 2);
            ASSERT_TRUE (lit (2));
        }

        /** Whether key n is painted filled, as the last scene is: its left
            end, beside the number, against key 8, which is never stored. */
        bool lit (int n)
        {
            auto const image = bar().createComponentSnapshot (bar().getLocalBounds());
            auto pixel = [&] (int key)
            {
                // The same spot on either key, 4 pixels in and halfway down. Comparing with an
                // empty key instead of a fixed colour works in both skins, but key 8 must then
                // stay empty in these tests.
                auto const k = SceneBar::keyBounds (key, bar().getWidth(), bar().getHeight());
                return image.getPixelAt ((int) k.getX() + 4, (int) k.getCentreY());
            };
            return pixel (n) != pixel (8);
        }

        /** The undo or redo key pressed with CTRL-Z or CTRL-SHIFT-Z, as the window takes it. */
        void key (bool redo)
        {
            main->timerCallback();  // the keys follow the history
            auto const was = main->statusText;
            auto const mods = juce::ModifierKeys::ctrlModifier | (redo ? juce::ModifierKeys::shiftModifier : 0);
            // Emptied so that the loop below can tell when the undo or redo has reported itself,
            // which may come after keyPressed has returned.
            main->statusText = {};
            ASSERT_TRUE (main->keyPressed (juce::KeyPress ('z', juce::ModifierKeys (mods), 0)));
            // The loop runs messages in slices of 5 ms and gives up after 10 seconds, so a
            // shortcut that does nothing fails the test instead of hanging it.
            auto const deadline = juce::Time::getMillisecondCounter() + 10000;
            while (main->statusText.isEmpty() && juce::Time::getMillisecondCounter() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            ASSERT_TRUE (main->statusText.startsWith (redo ? "REDO" : "UNDO")) << was;
        }

        /** A click on a row of the HISTORY dock: 0 the furthest redo step, the
            last row OPENED. */
        void history (int row)
        {
            if (main->historyPanel == nullptr)
                main->toggleHistory();
            auto& panel = *main->historyPanel;
            juce::MouseEvent const event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0,
                                          &panel, &panel, juce::Time(), {}, juce::Time(), 1, false);
            panel.listBoxItemClicked (row, event);
        }

        // Read while the fixture is constructed, before SetUp changes the skin, so TearDown can
        // put the old one back.
        Skin const skin = currentSkin();
        test::TemporaryHome home;
        test::FakeMaker maker;
        test::FakePortHub ports;
        // Declared after the maker and the ports it is given, and before the window that is given
        // it, since members are destroyed in reverse order.
        Engine engine { maker, ports };
        std::unique_ptr<MainComponent> main;
    };

    TEST_P (SceneHistory, GoingBackInHistoryBeforeTheStoresLightsNoKeyAndForwardCallsTheSceneAgain)
    {
        storeOneAndTwoAndRecallTwo();
        // With nothing to redo the rows are the steps and then OPENED, so the step count is also
        // the index of OPENED: row 6 after six steps.
        auto const steps = engine.undo.getUndoDescriptions().size();

        history (steps);  // OPENED
        EXPECT_FALSE (engine.hasScene (2));
        EXPECT_EQ (engine.lastScene, 0);
        EXPECT_FALSE (lit (1));
        EXPECT_FALSE (lit (2));
        EXPECT_EQ (engine.undo.getRedoDescriptions().size(), steps);

        history (0);  // all the way forward
        EXPECT_EQ (engine.lastScene, 2);
        EXPECT_TRUE (lit (2));
        EXPECT_FALSE (lit (1));

        engine.setFieldLevel ("a", 0.1f, true);
        press (2);  // holds a scene: called, nothing stored
        EXPECT_EQ (main->statusText, "SCENE 2  |  SCENE 2  |  ON THE NEXT BAR");
        // The new level is one step and the recall another. A store would have kept 0.1, so the
        // 0.6 below shows that the press called the scene.
        EXPECT_EQ (engine.undo.getUndoDescriptions().size(), steps + 2);
        EXPECT_EQ (HistoryPanel::labelOf (engine.undo.getUndoDescription()), "SCENE 2");
        EXPECT_FLOAT_EQ ((float) rig::fieldLevel (engine.field ("a")), 0.6f);
    }

    TEST_P (SceneHistory, CtrlZAfterAStoreIntoAnEmptyKeyLeavesItDarkAndAClickStoresAfresh)
    {
        storeOneAndTwoAndRecallTwo();
        engine.setFieldLevel ("a", 0.5f, true);
        press (3);
        ASSERT_TRUE (lit (3));

        key (false);
        EXPECT_FALSE (engine.hasScene (3));
        EXPECT_FALSE (lit (3));
        EXPECT_EQ (engine.lastScene, 0);

        key (true);
        EXPECT_TRUE (lit (3));

        // Back before the first store: the store of 3, the recall of 2, the
        // stores of 2 and 1 and the levels between them.
        for (int i = 0; i < 7; ++i)
            key (false);
        // Eight steps were made, six in the helper and two here; after seven undos only the first
        // level, 0.3, is left, so neither scene exists.
        EXPECT_FALSE (engine.hasScene (1));
        EXPECT_FALSE (lit (2));
        EXPECT_EQ (engine.undo.getRedoDescriptions().size(), 7);

        press (2);  // empty: stored
        EXPECT_TRUE (engine.hasScene (2));
        EXPECT_TRUE (lit (2));
        EXPECT_TRUE (main->statusText.startsWith ("SCENE 2  |  STORED"));
    }

    TEST_P (SceneHistory, ARigOpenedWhileAKeyCrossesOverLightsNoKeyAndTakesNoSceneStep)
    {
        engine.setFieldLevel ("a", 0.6f, true);
        press (1);  // stored: the last scene
        engine.setFieldLevel ("a", 0.3f, true);
        engine.rigTree.setProperty (rig::sceneBars, 4.0, nullptr);
        press (1);  // crossing over 4 bars: 8 s at 120 BPM
        ASSERT_EQ (engine.pendingScene, 1);
        auto const start = engine.sceneStartMs;
        // The test passes the time itself, so nothing waits: 1500 of 8000 ms is 0.1875 of the
        // crossing.
        engine.tickScenes (start + 1500.0);
        ASSERT_TRUE (lit (1));  // a part of the way over

        // OPEN: a rig file without scenes, its "a" at 0.7.
        auto other = rig::empty ("OTHER");
        test::addField (other, "a", "VARO TONE").setProperty (rig::level, 0.7, nullptr);
        auto const file = home.folder.getChildFile ("OTHER.moravel");
        ASSERT_TRUE (other.createXml()->writeTo (file));
        main->openRigFile (file);
        ASSERT_EQ (engine.rigTree.getProperty (rig::name).toString(), "OTHER");

        // Had the recall lived through the opening, it would finish here and set "a" to the
        // scene's 0.6 with a step of its own. The checks below look for the file's 0.7 and for the
        // opening as the last step.
        engine.tickScenes (start + 60000.0);  // long past the crossing's end
        main->timerCallback();

        // Key 8 is left out, as lit() compares with it.
        for (int n = 1; n <= 7; ++n)
            EXPECT_FALSE (lit (n)) << "key " << n;
        EXPECT_EQ (engine.pendingScene, 0);
        EXPECT_FLOAT_EQ ((float) rig::fieldLevel (engine.field ("a")), 0.7f);
        EXPECT_EQ (HistoryPanel::labelOf (engine.undo.getUndoDescription()), "RIG OTHER");
        test::snapshot (bar(), "scene-bar-rig-opened-while-crossing-" + test::skinName (GetParam()), 3.0f);
    }

    INSTANTIATE_TEST_SUITE_P (Skins, SceneHistory, ::testing::Values (Skin::varo, Skin::moravel),
                              [] (auto const& info) { return info.param == Skin::varo ? "Varo" : "Moravel"; });
} // namespace
} // namespace varo::moravel::ui
