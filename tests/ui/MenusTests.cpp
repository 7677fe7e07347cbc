// The SKIN and SIZE menu (the screen's limit, the ticks, the skin and scale
// stored), the MIDI menu (learn, LEARNED, FORGET, the custom mode file) and
// the + ADD menu (sections, no products, the status tails, LOOK AGAIN, the
// hardware box), by item id on a real engine over the fakes.

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

#include "MenuFixture.h"
#include "engine/rig/MoravelRig.h"
#include "support/FileSizeLimit.h"
#include "support/UndoTitles.h"
#include "ui/MoravelMainLayout.h"
#include "ui/MoravelMenus.h"

namespace varo::moravel
{
namespace
{
    using test::menuLines;

    // Runs the menu handlers with hooks that write down what they are asked to do, and with a
    // settings file inside the temporary home. Tests that need a hook to be absent call build
    // again with fewer hooks, which replaces the main component.
    class Menus : public test::MenuFixture
    {
    protected:
        void SetUp() override
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "moravel-tests";
            settings = std::make_unique<juce::PropertiesFile> (home.folder.getChildFile ("settings.xml"), options);
            MainComponent::Hooks hooks;
            // A plain pointer: the fixture stays the owner, so the settings have to outlive the
            // main component that was given them.
            hooks.settings = settings.get();
            hooks.setScale = [this] (float scale) { scales.push_back (scale); };
            hooks.rescan = [this] { ++rescans; };
            // Takes the place of the base SetUp, which would build a main component without hooks.
            build (std::move (hooks));
        }

        void TearDown() override
        {
            // The base goes first because it destroys the main component, which was given a
            // pointer to the settings freed on the next line.
            MenuFixture::TearDown();
            settings.reset();
        }

        std::unique_ptr<juce::PropertiesFile> settings;
        std::vector<float> scales;
        int rescans = 0;
    };

    //==========================================================================
    TEST (SkinMenu, TheLargestScaleComesFromTheFreeArea)
    {
        struct Row
        {
            juce::Rectangle<int> area;
            double scale;
        };
        // An empty area, or one without height, sets no limit and gives the top scale of 1.75. For
        // 1440 x 900 the height decides, with 64 units kept free: 836 / 720 is about 1.16. For 500
        // x 300 that sum would give 0.33, which is raised to the lowest scale of 0.5.
        Row const rows[] {
            { {}, 1.75 },
            { { 0, 0, 1440, 900 }, 836.0 / 720.0 },
            { { 0, 0, 4000, 3000 }, 1.75 },
            { { 0, 0, 500, 300 }, 0.5 },
            { { 0, 0, 1920, 0 }, 1.75 },
        };
        for (auto const& row : rows)
            EXPECT_NEAR (skinmenu::largestScale (row.area), row.scale, 1e-9) << row.area.toString();
    }

    TEST (SkinMenu, DisablesSizesBiggerThanTheScreenAndTicksTheCurrentOne)
    {
        // A size's item id is its percentage plus 100, so 215 is 115 %. This screen allows about
        // 1.16, which leaves 115 % enabled and disables 130 % and above; the window of 1180 x 720
        // is at scale 1, so 100 % has the tick.
        auto const lines = menuLines (skinmenu::build (Skin::moravel, { 0, 0, 1440, 900 }, 1180, 720));
        EXPECT_EQ (lines, juce::StringArray ({ "# SKIN", "1 MORAVEL  (night water) [v]", "2 VARO",
                                               "# SIZE  (or drag the bottom-right corner)", "150 50 %", "160 60 %",
                                               "170 70 %", "185 85 %", "200 100 % [v]", "215 115 %",
                                               "230 130 %  (BIGGER THAN THIS SCREEN) [off]",
                                               "250 150 %  (BIGGER THAN THIS SCREEN) [off]",
                                               "275 175 %  (BIGGER THAN THIS SCREEN) [off]" }));

        struct Row
        {
            Skin skin;
            int width, height;
            juce::StringArray ticked;
        };
        // The tick follows the scale that the window's size gives, the smaller of the two ratios.
        // 1357 x 828 is 1.15 both ways; 1400 x 700 is 1.19 by width but 0.97 by height, which
        // matches no size in the menu.
        Row const rows[] {
            { Skin::varo, 1357, 828, { "2 VARO [v]", "215 115 % [v]" } },
            { Skin::moravel, 1180, 720, { "1 MORAVEL  (night water) [v]", "200 100 % [v]" } },
            { Skin::varo, 1400, 700, { "2 VARO [v]" } },  // 97 %: no size is ticked
            { Skin::varo, 590, 360, { "2 VARO [v]", "150 50 % [v]" } },
        };
        for (auto const& row : rows)
        {
            juce::StringArray ticked;
            // The empty area lifts the screen's limit, so these rows depend on the window's size
            // alone.
            for (auto const& line : menuLines (skinmenu::build (row.skin, {}, row.width, row.height)))
                if (line.endsWith ("[v]"))
                    ticked.add (line);
            EXPECT_EQ (ticked, row.ticked) << row.width << " x " << row.height;
        }
    }

    TEST_F (Menus, SkinsAreAppliedStoredAndLaidOut)
    {
        // VARO comes twice so that the change is seen in both directions, whichever skin the test
        // started with.
        for (auto const skin : { Skin::varo, Skin::moravel, Skin::varo })
        {
            main->skinMenuChosen (skin == Skin::varo ? skinmenu::varoSkin : skinmenu::moravelSkin);
            EXPECT_EQ (currentSkin(), skin);
            // The fallback of -1 tells a missing entry from a stored skin.
            EXPECT_EQ (settings->getIntValue ("skin", -1), (int) skin);
            // The expected place is worked out after the change, with the new skin's heading font.
            // The wordmark's width differs between the skins, so the rig button has to move: its
            // left edge is 153 in VARO and 276 in MORAVEL.
            EXPECT_EQ (main->rigButton.getBounds(),
                       layout::header (layout::wordmarkWidth (LookAndFeel::heading (24.0f))).rig);
            EXPECT_EQ (main->findColour (juce::ResizableWindow::backgroundColourId),
                       main->look.findColour (juce::ResizableWindow::backgroundColourId));
        }
        // A change of skin must not touch the window's scale.
        EXPECT_TRUE (scales.empty());
    }

    TEST_F (Menus, ASizeIsStoredAndSetOnlyWithTheHook)
    {
        // Item 215 stands for (215 - 100) / 100 = 1.15.
        main->skinMenuChosen (215);
        ASSERT_EQ (scales.size(), 1u);
        EXPECT_FLOAT_EQ (scales[0], 1.15f);
        // The stored value is the float made wider, which is not the double nearest to 1.15; a
        // plain 1.15 here would fail.
        EXPECT_DOUBLE_EQ (settings->getDoubleValue ("scale", 0.0), (double) 1.15f);

        // JUCE reports 0 when a menu is closed without a choice, so 0 must set nothing.
        main->skinMenuChosen (0);
        EXPECT_EQ (scales.size(), 1u);

        MainComponent::Hooks hooks;
        hooks.settings = settings.get();
        build (std::move (hooks));
        // Takes away the scale stored by the first half, so that the key can be there at the end
        // only if the last choice wrote it.
        settings->removeValue ("scale");
        // Without the setScale hook nothing can carry out the new size, so it must not be stored
        // either.
        main->skinMenuChosen (250);
        EXPECT_FALSE (settings->containsKey ("scale"));
    }

    TEST_F (Menus, SkinsAndSizesChangeWithoutASettingsFile)
    {
        MainComponent::Hooks hooks;
        hooks.setScale = [this] (float scale) { scales.push_back (scale); };
        build (std::move (hooks));
        main->skinMenuChosen (skinmenu::varoSkin);
        main->skinMenuChosen (185);
        EXPECT_EQ (currentSkin(), Skin::varo);
        EXPECT_EQ (scales, std::vector<float> { 0.85f });
        // The fixture's settings object still exists but was not handed to this main component, so
        // it has to stay untouched.
        EXPECT_FALSE (settings->containsKey ("skin"));
    }

    //==========================================================================
    class MidiMenu : public Menus
    {
    protected:
        void learn (juce::String const& target, int channel, int cc)
        {
            // The target has to be waiting before the controller arrives, because the engine links
            // the controller to whatever target is set at that moment.
            engine.learnTarget = target;
            engine.handleController (channel, cc, 64);
        }

        juce::StringArray targetsLearned() const
        {
            // Reads the links from the rig tree in their stored order, so that a test can compare
            // which links remain as well as how many.
            juce::StringArray targets;
            for (auto const& link : engine.rigTree.getChildWithName (rig::LEARN))
                targets.add (link.getProperty (rig::target).toString());
            return targets;
        }
    };

    TEST_F (MidiMenu, TheKeyCancelsAWaitingLearnWithoutAMenu)
    {
        engine.learnTarget = "tempo";
        main->midiKeyClicked();
        EXPECT_TRUE (engine.learnTarget.isEmpty());
        EXPECT_EQ (status(), "MIDI LEARN  |  CANCELLED");
        // The call returns true when it had a menu to close, so false proves that the click opened
        // none.
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    }

    TEST_F (MidiMenu, ListsTheLearnedLinksOnlyWhenThereAreSome)
    {
        // An output of build: the targets behind the FORGET items, in the order of their ids.
        juce::StringArray learned;
        auto const plain = menuLines (midimenu::build (engine, learned));
        juce::StringArray const head { "# MIDI  |  THE RIG", "1 MIDI LEARN  -  TEMPO", "2 MIDI LEARN  -  PLAY / STOP",
                                       "3 (EVERY FIELD'S LEVEL AND ON / OFF, AND EVERY GATE: RIGHT-CLICK IT) [off]" };
        juce::StringArray const tail { "---", "9 LAUNCH CONTROL XL 3: SAVE THE VARO MORAVEL CUSTOM MODE (.syx)" };
        auto expected = head;
        expected.addArray (tail);
        EXPECT_EQ (plain, expected);
        EXPECT_TRUE (learned.isEmpty());

        learn ("tempo", 2, 20);
        learn ("play", 1, 21);
        auto const lines = menuLines (midimenu::build (engine, learned));
        expected = head;
        // The FORGET ids count up from 100 in the order of learning, and the submenu's title
        // carries the number of links. FORGET ALL stands outside the submenu and is there only
        // when something has been learned.
        expected.addArray ({ "> LEARNED (2)", "  100 FORGET  " + engine.describeTarget ("tempo") + "  (CC 20, CH 2)",
                             "  101 FORGET  " + engine.describeTarget ("play") + "  (CC 21, CH 1)", "4 FORGET ALL" });
        expected.addArray (tail);
        EXPECT_EQ (lines, expected);
        // The list and the ids have to agree: item 101 is entry 1, which is "play".
        EXPECT_EQ (learned, juce::StringArray ("tempo", "play"));
    }

    TEST_F (MidiMenu, LearnsAndForgets)
    {
        main->midiMenuChosen (midimenu::learnTempo, {});
        EXPECT_EQ (engine.learnTarget, "tempo");
        EXPECT_EQ (status(), "MIDI LEARN  |  TEMPO  |  MOVE A KNOB ON YOUR CONTROLLER");
        main->midiMenuChosen (midimenu::learnPlay, {});
        EXPECT_EQ (engine.learnTarget, "play");
        EXPECT_EQ (status(), "MIDI LEARN  |  PLAY / STOP  |  PRESS A BUTTON ON YOUR CONTROLLER");
        // Ends the wait for PLAY / STOP, so that the links below start from a clean state.
        engine.cancelLearn();

        learn ("tempo", 1, 20);
        learn ("play", 1, 21);
        learn ("rec", 1, 22);
        // Stands in for the list that build fills when the menu is shown; the handler looks up the
        // chosen target in it.
        juce::StringArray const listed { "tempo", "play", "rec" };

        // Item 103 would be entry 3 of a list that ends at entry 2, so the handler has to check
        // the index before it reads.
        main->midiMenuChosen (midimenu::forgetOne + 3, listed);  // past the list
        EXPECT_EQ (targetsLearned().size(), 3);
        // Item 101 is entry 1, so "play" goes and its two neighbours stay.
        main->midiMenuChosen (midimenu::forgetOne + 1, listed);
        EXPECT_EQ (targetsLearned(), juce::StringArray ("tempo", "rec"));
        EXPECT_EQ (status(), "MIDI  |  FORGOTTEN");

        main->midiMenuChosen (midimenu::forgetAll, listed);
        EXPECT_TRUE (targetsLearned().isEmpty());
        EXPECT_EQ (status(), "MIDI  |  EVERYTHING FORGOTTEN");
    }

    TEST_F (MidiMenu, SavesTheCustomModeFileAndShowsItsFolder)
    {
        // The file goes beside the rigs folder, not into it.
        auto const folder = MainComponent::rigsFolder().getParentDirectory();
        auto const file = folder.getChildFile ("VARO MORAVEL - Launch Control XL 3.syx");

        main->midiMenuChosen (midimenu::customMode, {});
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        EXPECT_EQ (written.getSize(), 996u);
        EXPECT_EQ (written, Engine::launchControlXL3Mode());
        // The opener gets the folder and not the file, so that the user sees where the file lies.
        EXPECT_EQ (opened, juce::Array<juce::File> (folder));
        EXPECT_TRUE (status().startsWith ("SAVED  |  IMPORT IT IN NOVATION COMPONENTS"));
        // One file in the folder means that the write left no temporary file beside the result.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 1);
    }

    TEST_F (MidiMenu, AFailedWriteKeepsTheOlderFileAndSaysCouldNotSave)
    {
        auto const folder = MainComponent::rigsFolder().getParentDirectory();
        // The older file is put in place before the menu has had a chance to make the folder.
        folder.createDirectory();
        auto const file = folder.getChildFile ("VARO MORAVEL - Launch Control XL 3.syx");

        struct Case
        {
            char const* what;
            int sizeLimit;  // bytes, 0 for none
            bool readOnly;
        };
        // The mode takes 996 bytes, so a limit of 500 stops the write partway, while the read-only
        // file has to be refused although there is room. Both must end the same way: the old text
        // kept, the path in the status and no folder opened.
        for (auto const& c : { Case { "a file size limit", 500, false }, Case { "a read-only file", 0, true } })
        {
            // The order matters: the file has to be writable before its text can be set again, and
            // read-only only after that.
            file.setReadOnly (false);
            file.replaceWithText ("older");
            file.setReadOnly (c.readOnly);
            opened.clear();
            // A known text in the status, so that the message checked below must come from this
            // case.
            main->say ("BEFORE");
            {
                // Optional because one case has no limit. The inner block ends the limit's life
                // before the file is read back and the next case writes.
                std::optional<test::FileSizeLimit> limit;
                if (c.sizeLimit > 0)
                    limit.emplace ((rlim_t) c.sizeLimit);
                main->midiMenuChosen (midimenu::customMode, {});
            }
            EXPECT_EQ (file.loadFileAsString(), "older") << c.what;
            EXPECT_EQ (status(), "COULD NOT SAVE  |  " + file.getFullPathName()) << c.what;
            EXPECT_TRUE (opened.isEmpty()) << c.what;
            // Directories are counted too; the older file has to be the folder's one entry.
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << c.what << ": no temporary left";
        }
        file.setReadOnly (false);
    }

    TEST (CustomModeFile, NoBytesDeleteTheFile)
    {
        test::TemporaryHome home;
        auto const file = home.folder.getChildFile ("mode.syx");
        file.replaceWithText ("older");
        // An empty block means that no file is wanted, so deleting the old one counts as success.
        EXPECT_TRUE (midimenu::replaceFile (file, {}));
        EXPECT_FALSE (file.exists());
    }

    TEST (CustomModeFile, AReadOnlyFileIsNeitherReplacedNorDeleted)
    {
        test::TemporaryHome home;
        auto const file = home.folder.getChildFile ("mode.syx");
        file.replaceWithText ("older");
        ::chmod (file.getFullPathName().toRawUTF8(), 0444);
        // On POSIX the right to rename over a file or to delete it comes from its folder, so the
        // mode 0444 alone does not guarantee either refusal.
        EXPECT_FALSE (midimenu::replaceFile (file, juce::MemoryBlock ("newer", 5)));
        // The empty block that deleted the file in the test above must not do so here: read-only
        // comes before the wish to delete.
        EXPECT_FALSE (midimenu::replaceFile (file, {}));
        EXPECT_EQ (file.loadFileAsString(), "older");
        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    }

    //==========================================================================
    TEST_F (Menus, AddListsTheProductsBySectionThenTheHardwareBox)
    {
        // Starts with an entry that belongs to no product, so the size check below fails if build
        // adds to the list instead of replacing it.
        std::vector<ProductInfo> listed { ProductInfo {} };
        auto const lines = menuLines (addmenu::build (engine.maker, listed));
        ASSERT_EQ (listed.size(), maker.products().size());
        EXPECT_EQ (lines[0], "# INSTRUMENTS");
        EXPECT_EQ (lines.indexOf ("# EFFECTS") > 0, true);
        EXPECT_EQ (lines.indexOf ("# MIDI") > 0, true);
        EXPECT_EQ (lines[lines.size() - 2], "---");
        EXPECT_EQ (lines[lines.size() - 1], "9000 + HARDWARE  (A BOX ON YOUR DESK)...");
        // LOOK AGAIN belongs to the menu without products; the hardware box closes both forms of
        // the menu.
        EXPECT_EQ (lines.indexOf ("-2 LOOK AGAIN"), -1);

        test::FakeMaker none { test::FakeMaker::Empty {} };
        EXPECT_EQ (menuLines (addmenu::build (none, listed)),
                   juce::StringArray ({ "-1 NO VARO PRODUCTS FOUND ON THIS COMPUTER [off]", "-2 LOOK AGAIN", "---",
                                        "9000 + HARDWARE  (A BOX ON YOUR DESK)..." }));
        // The list still held the products of the first call, so it has to be emptied even when
        // there is nothing to put in.
        EXPECT_TRUE (listed.empty());
    }

    TEST_F (Menus, AddingAProductIsOneStepWithItsTailAndShowsTheDitch)
    {
        // Called for the list it fills, not for the menu: addMenuChosen turns an item id into a
        // place in this kept list, so the list must be filled first.
        addmenu::build (engine.maker, addmenu::kept());
        auto const& kept = addmenu::kept();
        struct Row
        {
            char const* product;
            char const* status;
        };
        // The tail depends on the kind of product: a MIDI source has to be dragged to an
        // instrument, while a product with sound already runs to the main out.
        Row const rows[] {
            { "VARO NOTES", "ADDED  |  NOTES  |  DRAG FROM ITS GOLD SPOUT TO AN INSTRUMENT" },
            { "VARO TONE", "ADDED  |  TONE  |  IT RUNS TO THE MAIN OUT; DIG FROM ITS SPOUT" },
            { "VARO STEREO FX", "ADDED  |  STEREO FX  |  IT RUNS TO THE MAIN OUT; DIG FROM ITS SPOUT" },
        };
        for (auto const& row : rows)
        {
            SCOPED_TRACE (row.product);
            auto const at = std::find_if (kept.begin(), kept.end(), [&] (ProductInfo const& p) { return p.name == row.product; });
            ASSERT_NE (at, kept.end());
            // Starts away from THE DITCH, so that page 0 at the end shows that adding changed the
            // page.
            main->showPage (MainComponent::Page::mixer);
            // With an empty history, one title afterwards means that adding the field and
            // connecting it make a single undo step.
            engine.undo.clearUndoHistory();
            auto const fields = engine.rigTree.getChildWithName (rig::FIELDS).getNumChildren();

            main->addMenuChosen (addmenu::firstProduct + (int) (at - kept.begin()));

            EXPECT_EQ (status(), row.status);
            EXPECT_EQ (engine.rigTree.getChildWithName (rig::FIELDS).getNumChildren(), fields + 1);
            EXPECT_EQ (test::undoTitles (engine).size(), 1);
            EXPECT_EQ (main->currentPage, 0);
        }

        auto const fields = engine.rigTree.getChildWithName (rig::FIELDS).getNumChildren();
        // Ids that name no product: a closed menu, the first id past the kept list, the disabled
        // line and the last id before the hardware box. None of them may add a field.
        for (int const item : { 0, addmenu::firstProduct + (int) kept.size(), (int) addmenu::noProducts, 8999 })
            main->addMenuChosen (item);
        EXPECT_EQ (engine.rigTree.getChildWithName (rig::FIELDS).getNumChildren(), fields);
    }

    TEST_F (Menus, LookAgainRescansAndRebuildsOnlyWithTheHook)
    {
        // Taken just before the choice, since the pages may have rebuilt while the main component
        // was made.
        auto before = rebuilds();
        main->addMenuChosen (addmenu::lookAgain);
        EXPECT_EQ (rescans, 1);
        EXPECT_TRUE (rebuiltBy (before, rebuilds(), 1));

        build ({});
        // The new main component has new pages with counts of their own, so the earlier numbers
        // are no use for comparing.
        before = rebuilds();
        main->addMenuChosen (addmenu::lookAgain);
        EXPECT_EQ (rescans, 1);
        // Without the rescan hook the products cannot have changed, so a rebuild would be wasted
        // work.
        EXPECT_TRUE (rebuiltBy (before, rebuilds(), 0));
    }

    TEST_F (Menus, TheHardwareBoxOpensThenTheDitchShows)
    {
        // Starts on another page, so that page 0 at the end comes from the choice.
        main->showPage (MainComponent::Page::river);
        main->addMenuChosen (addmenu::hardware);
        // Counted by the fixture's replacement for the dialog, so no window opens here.
        EXPECT_EQ (hardwareBoxes, 1);
        EXPECT_EQ (main->currentPage, 0);
    }
} // namespace
} // namespace varo::moravel
