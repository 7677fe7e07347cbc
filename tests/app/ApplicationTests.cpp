// What the application decides without a window: the start rig, the stored
// audio setup, the export hook's status line, the command line's tokens and
// the settings file's options; and what it relies on of the main component:
// the skin from the settings, the palettes, the status line and opening a rig
// file.

#include <gtest/gtest.h>

#include "app/MoravelApplication.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "ui/MoravelMain.h"

namespace varo::moravel
{
namespace
{
    //==========================================================================
    struct StartRow
    {
        // Names the row in the test output; the check itself never reads it.
        char const* what;
        juce::StringArray installed;
        char const* expected;
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // StartRow. Without it a failing row would be printed as raw bytes instead of its description.
    void PrintTo (StartRow const& row, std::ostream* os) { *os << row.what; }

    class StartRig : public testing::TestWithParam<StartRow> {};

    // Each row builds its own maker, so the products of one row can't satisfy the rig of another.
    TEST_P (StartRig, IsTheFirstFactoryRigWhoseProductsAreInstalled)
    {
        // The Empty tag starts the maker without products. The first row depends on it: with
        // nothing added, the result has to be the fallback.
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        for (auto const& name : GetParam().installed)
            maker.addProduct (test::infoFromDescription (test::describeFake (name, rig::kEffect, 2, 2), rig::kEffect),
                              [] { return test::makeFakeStereoFx(); });

        auto const tree = shell::startRig (maker);
        EXPECT_TRUE (tree.hasType (rig::RIG));
        EXPECT_EQ (tree.getProperty (rig::name).toString(), GetParam().expected);
    }

    // The expected names pin both the order of the factory rigs and what each needs. With
    // everything installed the first one wins; with only VARO FOSK the choice moves on to EL RIO.
    // OTHER FOSK shows that the maker's part of the name counts too, so that row falls back to NEW
    // RIG.
    INSTANTIATE_TEST_SUITE_P (
        Rows, StartRig,
        testing::Values (StartRow { "nothing installed", {}, "NEW RIG" },
                         StartRow { "everything installed", { "VARO TELBAN", "VARO FOSK", "VARO UVRA", "VARO ZANT", "VARO LORVENTA" }, "AGUA PRIMERA" },
                         StartRow { "only FOSK", { "VARO FOSK" }, "EL RIO" },
                         StartRow { "TELBAN and ZANT", { "VARO TELBAN", "VARO ZANT" }, "DOS BUEYES" },
                         StartRow { "products of another maker only", { "OTHER FOSK" }, "NEW RIG" }));

    //==========================================================================
    TEST (StoredDeviceSetup, TakesOnlyADeviceSetupElement)
    {
        // Empty text, text that doesn't parse and well-formed XML with another tag all give null,
        // so a caller has one case to handle for an unusable setting.
        EXPECT_EQ (shell::storedDeviceSetup (""), nullptr);
        EXPECT_EQ (shell::storedDeviceSetup ("not xml at all"), nullptr);
        EXPECT_EQ (shell::storedDeviceSetup ("<OTHER deviceType=\"ALSA\"/>"), nullptr);

        auto const exact = shell::storedDeviceSetup ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"x\"/>");
        ASSERT_NE (exact, nullptr);
        EXPECT_EQ (exact->getStringAttribute ("audioOutputDeviceName"), "x");

        // A lower-case tag is accepted but handed back in capitals, because JUCE's device manager
        // compares the tag name with case when it reads a stored setup.
        auto const lower = shell::storedDeviceSetup ("<devicesetup deviceType=\"ALSA\"/>");
        ASSERT_NE (lower, nullptr);
        EXPECT_EQ (lower->getTagName(), "DEVICESETUP");
    }

    //==========================================================================
    TEST (ExportStatus, SaysWhatWasWrittenOrWhyNot)
    {
        // A marker for the last written file: a failed export has to leave it as it was, a
        // successful one replaces it with the set file.
        juce::File const before ("/tmp/before.als");
        juce::File const set ("/tmp/out/MY RIG.als");

        struct Row
        {
            bool ok;
            // Above 0 the line speaks of stems, even where the stem counts below are both 0, as in
            // the second row.
            int bars;
            int notes;
            char const* expected;
            juce::File written;
            // That note isn't counted as a thing to set by hand: 3 notes with a take read "2
            // THINGS", and a single one reads "AS IT IS".
            bool take = false;     // the last note is the take's
            int stems = 0;         // rendered
            // Fewer than were rendered drops "+ STEMS" and gives the shortfall instead: 3 rendered
            // and 2 written read "1 OF 3 STEMS COULDN'T BE WRITTEN".
            int stemsWritten = 0;  // of those, written
            // Its note is left out of the count as well: 2 notes read "1 THING", and with 1 note
            // only the pointer to the text file remains.
            bool takeLeft = false; // the last note says the take isn't whole
        };
        std::vector<Row> const rows {
            { true, 0, 0, "EXPORTED  |  MY RIG.als IN /tmp/out  |  AS IT IS", set },
            { true, 8, 0, "EXPORTED  |  MY RIG.als + STEMS IN /tmp/out  |  AS IT IS", set },
            { true, 1, 3, "EXPORTED  |  MY RIG.als + STEMS IN /tmp/out  |  3 THINGS TO SET BY HAND: SEE ABOUT THIS EXPORT.txt", set },
            { true, 0, 1, "EXPORTED  |  MY RIG.als IN /tmp/out  |  1 THING TO SET BY HAND: SEE ABOUT THIS EXPORT.txt", set },
            { true, 0, 3, "EXPORTED  |  MY RIG.als + THE LAST TAKE IN /tmp/out  |  2 THINGS TO SET BY HAND: SEE ABOUT THIS EXPORT.txt",
              set, true },
            { true, 0, 1, "EXPORTED  |  MY RIG.als + THE LAST TAKE IN /tmp/out  |  AS IT IS", set, true },
            { true, 8, 0, "EXPORTED  |  MY RIG.als + STEMS IN /tmp/out  |  AS IT IS", set, false, 4, 4 },
            { true, 8, 0, "EXPORTED  |  MY RIG.als IN /tmp/out  |  4 OF 4 STEMS COULDN'T BE WRITTEN  |  SEE ABOUT THIS EXPORT.txt", set,
              false, 4, 0 },
            { true, 8, 2, "EXPORTED  |  MY RIG.als IN /tmp/out  |  1 OF 3 STEMS COULDN'T BE WRITTEN  |  2 THINGS TO SET BY HAND: SEE ABOUT THIS EXPORT.txt",
              set, false, 3, 2 },
            { true, 8, 1, "EXPORTED  |  MY RIG.als + STEMS IN /tmp/out  |  THE LAST TAKE ISN'T WHOLE: NOT COPIED  |  SEE ABOUT THIS EXPORT.txt",
              set, false, 2, 2, true },
            { true, 0, 2, "EXPORTED  |  MY RIG.als IN /tmp/out  |  THE LAST TAKE ISN'T WHOLE: NOT COPIED  |  1 THING TO SET BY HAND: SEE ABOUT THIS EXPORT.txt",
              set, false, 0, 0, true },
            { false, 8, 0, "EXPORT TO ABLETON  |  ABLETON LIVE WASN'T FOUND IN /APPLICATIONS", before },
        };
        for (auto const& row : rows)
        {
            exporter::Result result;
            result.ok = row.ok;
            // Set for the failing row too, which shows that the written file is not taken from a
            // result that isn't ok.
            result.setFile = set;
            result.message = row.ok ? "" : "ABLETON LIVE WASN'T FOUND IN /APPLICATIONS";
            // Only the number of notes reaches the status line, so they can all have the same
            // text.
            for (int i = 0; i < row.notes; ++i)
                result.byHand.add ("note");
            if (row.take)
                result.takeCopy = juce::File ("/tmp/out/TAKE 1");
            if (row.takeLeft)
                result.takeLeft = juce::File ("/tmp/takes/TAKE 1");
            result.stems = row.stems;
            result.stemsWritten = row.stemsWritten;

            // An in and out argument, reset for each row so that the file of an earlier success
            // can't show up in the failing row.
            auto written = before;
            EXPECT_EQ (shell::exportStatus (result, row.bars, written), row.expected);
            EXPECT_EQ (written, row.written);
        }

        // In the home folder, the folder reads from "~".
        exporter::Result inHome;
        inHome.ok = true;
        // Built from the real home folder, so the expected "~" holds for whichever user runs the
        // test.
        inHome.setFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Music/EXPORTS/MY RIG.als");
        auto written = before;
        EXPECT_EQ (shell::exportStatus (inHome, 0, written), "EXPORTED  |  MY RIG.als IN ~/Music/EXPORTS  |  AS IT IS");
    }

    TEST (Tokens, SplitAtBlanksWithQuotesGrouping)
    {
        // A tab separates like a space, and the quotes keep EL RIO together but are not part of
        // the token.
        EXPECT_EQ (shell::tokens ("--render \"EL RIO\" 4\tout.wav"), juce::StringArray ({ "--render", "EL RIO", "4", "out.wav" }));
        EXPECT_EQ (shell::tokens ("\"/tmp/a b.moravel\""), juce::StringArray ("/tmp/a b.moravel"));
    }

    TEST (Settings, AreAnXmlPropertiesFileBesideTheCatalog)
    {
        auto const options = shell::settingsOptions();
        // JUCE joins this name and the suffix into the file name, which is why settings.xml is
        // expected further down.
        EXPECT_EQ (options.applicationName, "settings");
        EXPECT_EQ (options.filenameSuffix, ".xml");
        EXPECT_EQ (options.folderName, "Quillmoor/VARO MORAVEL");
        EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
        EXPECT_FALSE (options.ignoreCaseOfKeyNames);
        EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
        EXPECT_EQ (options.processLock, nullptr);
        EXPECT_EQ (shell::settingsFile().getFileName(), "settings.xml");
        EXPECT_EQ (shell::lastRigFile().getFileName(), "last.moravel");
        EXPECT_EQ (shell::settingsFile().getParentDirectory(), shell::lastRigFile().getParentDirectory());
    }

    //==========================================================================
    TEST (Palette, ColourZeroIsEachSkinsBackground)
    {
        // Colours are ARGB with the alpha first, so ff means opaque.
        EXPECT_EQ (getPalette (Skin::varo).background, 0xff1a1917u);
        EXPECT_EQ (getPalette (Skin::moravel).background, 0xff0b100fu);
        EXPECT_FALSE (getPalette (Skin::varo).wideHeadings);
        EXPECT_TRUE (getPalette (Skin::moravel).wideHeadings);
    }

    // The skin is state shared by the whole process, so the fixture sets it before and after each
    // test; otherwise the outcome would depend on the order of the tests.
    class Main : public testing::Test
    {
    protected:
        void SetUp() override { currentSkin() = Skin::moravel; }
        void TearDown() override
        {
            currentSkin() = Skin::moravel;
            // The locals of a test body are gone by now, so a properties file that saves as it is
            // destroyed has done so before the folder is deleted.
            folder.deleteRecursively();
        }

        // The settings pointer is not owned: the caller declares the settings before the
        // component, so that they outlive it. The hooks not set here keep their defaults.
        std::unique_ptr<MainComponent> make (juce::PropertiesFile* settings)
        {
            MainComponent::Hooks hooks;
            hooks.settings = settings;
            return std::make_unique<MainComponent> (engine, std::move (hooks));
        }

        std::unique_ptr<juce::PropertiesFile> settingsWith (juce::String const& skin)
        {
            auto settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("settings.xml"), shell::settingsOptions());
            // An empty skin leaves the key out altogether, which is how the row with "" tests
            // settings that hold no skin.
            if (skin.isNotEmpty())
                settings->setValue ("skin", skin);
            return settings;
        }

        // Only picks an unused name; nothing is created on disk yet.
        juce::File folder = juce::File::createTempFile ("");
        test::FakeMaker maker;
        test::FakePortHub ports;
        // Declared after the maker and the ports it is given, so it is built last and destroyed
        // first.
        Engine engine { maker, ports };
    };

    TEST_F (Main, TakesTheSkinFromTheSettings)
    {
        struct Row
        {
            char const* stored;
            Skin expected;
        };
        for (auto const& row : { Row { "0", Skin::varo }, Row { "1", Skin::moravel }, Row { "7", Skin::moravel }, Row { "", Skin::moravel } })
        {
            // Starts from the other skin, so a row that expects moravel passes only if the
            // constructor changed it. An unknown number such as 7 and a missing value both end
            // there.
            currentSkin() = Skin::varo;
            auto settings = settingsWith (row.stored);
            auto main = make (settings.get());
            EXPECT_EQ (currentSkin(), row.expected) << row.stored;
        }

        currentSkin() = Skin::varo;
        auto without = make (nullptr);
        EXPECT_EQ (currentSkin(), Skin::varo);  // without settings the skin stays
    }

    TEST_F (Main, KeepsTheStatusLineAndLetsGoOfTheEngine)
    {
        auto main = make (nullptr);
        EXPECT_EQ (main->getWidth(), MainComponent::kWidth);
        EXPECT_EQ (main->getHeight(), MainComponent::kHeight);

        // The constructor of the component hooks itself up to the engine; the test then calls the
        // hook as the engine would.
        ASSERT_TRUE (engine.onStatus != nullptr);
        engine.onStatus ("REC  |  CANCELLED");
        EXPECT_EQ (main->statusText, "REC  |  CANCELLED");
        EXPECT_NE (main->statusTime, 0u);

        // The engine outlives the component here, so a hook left behind would call into a
        // destroyed object.
        main = nullptr;
        EXPECT_TRUE (engine.onStatus == nullptr);
    }

    TEST_F (Main, OpensARigFileAndSaysSo)
    {
        // The fixture has only chosen a name, and the files below need a real folder.
        folder.createDirectory();
        auto const good = folder.getChildFile ("My Rig.moravel");
        auto tree = rig::empty ("OPENED ONE");
        good.replaceWithText (tree.toXmlString());
        auto const bad = folder.getChildFile ("broken.moravel");
        // Well-formed XML with the wrong root, so the refusal comes from the content and not from
        // a parse error.
        bad.replaceWithText ("<NOT/>");

        auto main = make (nullptr);
        main->openRigFile (good);
        // The line shows the file's name in capitals without its extension, not the name stored in
        // the rig, which is OPENED ONE.
        EXPECT_EQ (main->statusText, "RIG  |  MY RIG  |  OPENED (UNDO TAKES IT BACK)");
        EXPECT_EQ (engine.rigTree.getProperty (rig::name).toString(), "OPENED ONE");

        main->openRigFile (bad);
        // A refused file is named exactly as on disk, extension included, and the rig opened
        // before stays in place.
        EXPECT_EQ (main->statusText, "RIG  |  broken.moravel  |  NOT A RIG FILE");
        EXPECT_EQ (engine.rigTree.getProperty (rig::name).toString(), "OPENED ONE");
    }
} // namespace
} // namespace varo::moravel
