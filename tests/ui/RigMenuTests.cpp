// THE RIG menu by item id: factory rigs and NEW RIG, MY RIGS, opening, saving
// (the proposed name, the extension, the first name, the REPLACE question, a
// full disk), RENAME, the folders shown, and the export to Live; the opener
// that starts xdg-open without a shell.

#include <gtest/gtest.h>

#include <cstdlib>

#include "MenuFixture.h"
#include "MessageLoop.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/rig/MoravelRig.h"
#include "support/FileSizeLimit.h"
#include "support/NamesNotUtf8.h"
#include "support/UndoTitles.h"
#include "unit/RigBuilder.h"
#include "ui/MoravelRigMenu.h"

namespace varo::moravel
{
namespace
{
    using test::menuLines;

    // Drives the menu by item id, with no popup on screen: menu() reads the lines it would show
    // and choose() hands an id to the main component as a click would. The base fixture answers
    // the choosers and questions from the values a case sets, and records what was asked, so a
    // case sets its answer first, then chooses, then looks at the records.
    class RigMenu : public test::MenuFixture
    {
    protected:
        juce::File rigs() const { return MainComponent::rigsFolder(); }

        // Writes an empty rig under a file name that is independent of the rig's own name, since
        // many cases tell the two apart. The parent folder is made first, so a name such as
        // "deeper/c.moravel" works too. A file already there is overwritten, which some cases use
        // to get a clean copy back.
        juce::File writeRigFile (juce::String const& name, juce::String const& rigName = "SAVED ONE")
        {
            auto const file = rigs().getChildFile (name);
            file.getParentDirectory().createDirectory();
            auto tree = rig::empty (rigName);
            file.replaceWithText (tree.toXmlString());
            return file;
        }

        juce::StringArray menu() const
        {
            return menuLines (rigmenu::build (engine.maker, rigmenu::myRigs (rigs()), (bool) main->hooks.exportAbleton));
        }

        // The list of MY RIGS is read again for each choice, so an id such as 1001 means the
        // second file in the folder at that moment, not at the time of an earlier menu().
        void choose (int item) { main->rigMenuChosen (item, rigmenu::myRigs (rigs())); }
    };

    // Gives up to count lines, beginning with the line named first itself. A line that isn't there
    // makes indexOf return -1, and the result is then empty. Near the end it gives fewer lines, so
    // asking for more than are expected also shows that the menu stops there.
    juce::StringArray linesAfter (juce::StringArray const& lines, juce::String const& first, int count)
    {
        juce::StringArray part;
        auto const at = lines.indexOf (first);
        for (int i = at; at >= 0 && i < juce::jmin (lines.size(), at + count); ++i)
            part.add (lines[i]);
        return part;
    }

    //==========================================================================
    TEST_F (RigMenu, ListsTheItemsAndExportsOnlyWithTheHook)
    {
        auto const bare = menu();
        EXPECT_EQ (bare[0], "# THE RIG");
        EXPECT_EQ (bare[1], "> FACTORY RIGS");
        // Twelve lines are asked for and ten expected, so nothing may follow SHOW MY TAKES while
        // there is no export hook.
        EXPECT_EQ (linesAfter (bare, "> MY RIGS", 12),
                   juce::StringArray ({ "> MY RIGS", "  -1 (NONE YET: SAVE ONE) [off]", "---", "1 NEW RIG (EMPTY)",
                                        "2 OPEN...  (ctrl-O)", "3 SAVE  (ctrl-S)", "4 SAVE AS...  (ctrl-shift-S)",
                                        "5 RENAME...", "6 SHOW MY RIGS FOLDER", "8 SHOW MY TAKES (WHAT REC RECORDED)" }));

        MainComponent::Hooks hooks;
        hooks.exportAbleton = [] (juce::File const&, int, juce::File&) { return juce::String(); };
        build (std::move (hooks));
        auto const withExport = menu();
        // The eight new lines are a separator, the EXPORT TO ABLETON heading and six items. An
        // item's id is 700 plus the bars of stems, so 704 plays 4 bars and 700 plays none.
        EXPECT_EQ (withExport.size(), bare.size() + 8);
        EXPECT_EQ (linesAfter (withExport, "8 SHOW MY TAKES (WHAT REC RECORDED)", 9),
                   juce::StringArray ({ "8 SHOW MY TAKES (WHAT REC RECORDED)", "---", "> EXPORT TO ABLETON",
                                        "  704 THE LIVE SET + 4 BARS OF STEMS", "  708 THE LIVE SET + 8 BARS OF STEMS",
                                        "  716 THE LIVE SET + 16 BARS OF STEMS", "  732 THE LIVE SET + 32 BARS OF STEMS",
                                        "  764 THE LIVE SET + 64 BARS OF STEMS", "  700 THE LIVE SET ONLY (NO STEMS)" }));
    }

    TEST_F (RigMenu, MyRigsLooksPastNamesThatArentUtf8)
    {
        auto const saved = writeRigFile ("SAVED ONE.moravel");
        test::NamesNotUtf8 foreign (rigs());
        foreign.add ("\xc1\x81.moravel");  // a rig's ending behind an overlong letter

        // The list has to hold the saved rig alone: the foreign name is skipped and doesn't stop
        // the search or turn up as a file that can't be opened. The line after it checks that the
        // foreign file is still on the disk after the listing.
        EXPECT_EQ (rigmenu::myRigs (rigs()), juce::Array<juce::File> { saved });
        EXPECT_EQ (foreign.there(), foreign.made());
    }

    TEST_F (RigMenu, MarksFactoryRigsWhoseProductsAreNotAllHere)
    {
        auto const& rigList = factory::rigs();
        ASSERT_FALSE (rigList.empty());
        auto const& first = rigList.front();

        auto lines = menu();
        EXPECT_EQ (lines[2], "  100 " + first.name + "   (NOT EVERY PRODUCT IS HERE)");

        for (auto const& name : first.needs)
        {
            ProductInfo info;
            info.name = name;
            info.format = "VST3";
            info.kind = rig::kInstrument;
            // The creator gives back no instance, which is enough here: the mark in the menu
            // depends on the product being listed, and nothing is loaded to build the text.
            maker.addProduct (info, [] { return std::unique_ptr<juce::AudioPluginInstance>(); });
        }
        lines = menu();
        EXPECT_EQ (lines[2], "  100 " + first.name);
        // Just the products of the first rig were added, so later rigs may still have the mark
        // behind their names. That is why startsWith is used here and not a full match.
        for (size_t i = 0; i < rigList.size(); ++i)
            EXPECT_TRUE (lines[2 + (int) i].startsWith ("  " + juce::String (100 + (int) i) + " " + rigList[i].name));

        // A rig that needs none of its products here still says nothing when it needs none.
        factory::Rig none;
        none.name = "BARE";
        EXPECT_EQ (rigmenu::factoryText (none, engine.maker), "BARE");
    }

    TEST_F (RigMenu, FactoryRigsAndNewRigAreOneUndoStepAndForgetTheRigFile)
    {
        auto const& first = factory::rigs().front();
        struct Row
        {
            int item;
            juce::String name, title, status;
        };
        Row const rows[] {
            { 100, first.name, "RIG " + first.name, "RIG  |  " + first.name + "  |  " + first.description },
            { 1, "NEW RIG", "NEW RIG", "NEW RIG  |  AN EMPTY DITCH: + ADD A PRODUCT" },
        };
        for (auto const& row : rows)
        {
            SCOPED_TRACE (row.item);
            // The rig gets a file first, so that finding none afterwards shows that the choice let
            // go of it. If it were kept, the next SAVE would write a factory rig or an empty one
            // over the user's own file.
            engine.rigFile = writeRigFile ("current.moravel");
            // An empty history makes the title check exact: after the choice it must hold one
            // title, the one of this row.
            engine.undo.clearUndoHistory();
            auto const before = rebuilds();

            choose (row.item);

            EXPECT_EQ (rigName(), row.name);
            EXPECT_EQ (test::undoTitles (engine), juce::StringArray (row.title));
            EXPECT_EQ (engine.rigFile, juce::File());
            EXPECT_EQ (status(), row.status);
            EXPECT_TRUE (rebuiltBy (before, rebuilds(), 1));
            EXPECT_EQ (main->rigButton.getButtonText(), "RIG:  " + row.name);
        }
    }

    // Every way a whole rig comes in, undone and redone, then SAVE: it writes
    // the rig on show to the file that rig came from, or asks for one.
    TEST_F (RigMenu, SaveAfterALoadIsUndoneOrRedoneWritesOnlyToTheFileOfTheRigOnShow)
    {
        auto const earlierFile = writeRigFile ("earlier.moravel", "EARLIER");
        auto const opened = writeRigFile ("opened.moravel", "OPENED ONE");
        // The item id is the base for MY RIGS plus the file's place in the sorted list. It is
        // looked up and not written as a number, because earlier.moravel comes before it.
        auto const openedItem = rigmenu::myRig + rigmenu::myRigs (rigs()).indexOf (opened);

        struct Row
        {
            char const* label;
            std::function<void()> load;
            juce::File loaded;
        };
        // The last column is the file a later SAVE must write to once this rig is on show. It is
        // empty for the factory rig and NEW RIG, which come from no file, so SAVE has to ask.
        Row const rows[] {
            { "OPEN...", [&] { chooserAnswer = opened; choose (rigmenu::open); }, opened },
            { "MY RIGS", [&] { choose (openedItem); }, opened },
            { "a second launch", [&] { main->openRigFile (opened); }, opened },
            { "a factory rig", [&] { choose (rigmenu::factoryRig); }, {} },
            { "NEW RIG", [&] { choose (rigmenu::newRig); }, {} },
        };
        for (auto const& row : rows)
        {
            for (auto const earlierHasAFile : { true, false })
            {
                SCOPED_TRACE (juce::String (row.label) + (earlierHasAFile ? ", over a rig with a file" : ", over a rig without"));
                // Each pass begins with the same rig, once with a file and once without. Its own
                // loading is then cleared from the history, so the undo below takes back the row's
                // load and nothing before it.
                engine.loadRigTree (rig::empty ("EARLIER"), "OPENED", earlierHasAFile ? earlierFile : juce::File());
                engine.undo.clearUndoHistory();
                // The passes before have saved into these files, so both are written anew.
                // Otherwise a tempo of 99 or 98 left from an earlier pass would be taken for a
                // write of this one.
                writeRigFile ("earlier.moravel", "EARLIER");
                writeRigFile ("opened.moravel", "OPENED ONE");
                auto const openedText = opened.loadFileAsString();

                row.load();
                main->undoStep();
                ASSERT_EQ (rigName(), "EARLIER");
                // The tempo marks what SAVE writes, and a file that contains 99 was written after
                // the undo. Passing nullptr keeps the change out of the undo history: a new step
                // here would throw away the redo that the second half needs.
                engine.rigTree.setProperty (rig::tempo, 99.0, nullptr);  // what SAVE would write
                choosers.clear();
                chooserAnswer = juce::File();  // a chooser, if one comes, is cancelled
                main->saveRig (false);

                EXPECT_EQ (opened.loadFileAsString(), openedText);
                // Undo has to bring back the earlier rig's file together with its tree. With a
                // file, SAVE writes there and opens no chooser; without one, it asks once, and the
                // cancelled chooser leaves both files alone.
                EXPECT_EQ (choosers.size(), earlierHasAFile ? 0u : 1u);
                EXPECT_EQ (earlierFile.loadFileAsString().contains ("tempo=\"99"), earlierHasAFile);
                if (earlierHasAFile)
                {
                    EXPECT_EQ (status(), "SAVED  |  EARLIER  |  EVERY PRODUCT WITH ITS SOUND");
                }

                main->redoStep();
                // After the redo the loaded rig is on show again and a second mark, 98, tells this
                // save from the last one. It may land in the opened file if the rig came from
                // there, and never in the earlier rig's file.
                engine.rigTree.setProperty (rig::tempo, 98.0, nullptr);
                choosers.clear();
                main->saveRig (false);
                EXPECT_EQ (choosers.size(), row.loaded == juce::File() ? 1u : 0u);
                EXPECT_EQ (opened.loadFileAsString().contains ("tempo=\"98"), row.loaded == opened);
                EXPECT_FALSE (earlierFile.loadFileAsString().contains ("tempo=\"98"));
                EXPECT_EQ (engine.rigFile, row.loaded);
            }
        }
    }

    TEST_F (RigMenu, SaveSaysWhichDamagedSoundsItKeptAsTheyWere)
    {
        // Three fields whose stored sounds are refused: they play their start sounds.
        engine.prepareFor (2, 2, 48000.0, 512);
        for (auto const* uid : { "a", "b", "c" })
        {
            auto f = test::addField (engine, uid, "VARO TONE");
            f.setProperty (rig::state, "2147483648.VMjLg", nullptr);
            f.setProperty (rig::stateFormat, "VST3", nullptr);
        }
        // The fields are built from the tree by sync, so the refused sounds have to be in the tree
        // before it runs.
        engine.sync();
        auto const file = rigs().getChildFile ("damaged.moravel");
        // Saves through the chooser each time and gives back the status line. The answer already
        // ends in .moravel, so writing over the file of the save before asks no REPLACE question.
        // The first save also names the rig DAMAGED, after its file.
        auto const save = [&]
        {
            chooserAnswer = file;
            main->saveRig (true);
            return status();
        };
        auto shape = [&] (char const* uid, float level)
        {
            // The cast is to a reference, so a field with another kind of instance throws
            // std::bad_cast at once and is not changed through a wrong pointer.
            dynamic_cast<test::FakeProduct&> (*engine.fieldNode (uid)->instance).setParameter ("level", level);
        };

        EXPECT_EQ (save(), "SAVED  |  DAMAGED  |  3 DAMAGED SOUNDS KEPT AS THEY WERE");
        // Once a field's sound is changed, its real state is worth more than the damaged text it
        // was loaded with. Two of three are changed, so one is left and the status line turns to
        // the singular.
        shape ("a", 0.5f);
        shape ("b", 0.25f);
        EXPECT_EQ (save(), "SAVED  |  DAMAGED  |  1 DAMAGED SOUND KEPT AS IT WAS");
        // The first and the last place are the same, so the damaged text stands in the file no
        // more than once: the fields a and b no longer carry it.
        EXPECT_EQ (file.loadFileAsString().indexOf ("2147483648.VMjLg"), file.loadFileAsString().lastIndexOf ("2147483648.VMjLg"))
            << "the shaped sounds are saved in place of the damaged texts";
        shape ("c", 0.75f);
        EXPECT_EQ (save(), "SAVED  |  DAMAGED  |  EVERY PRODUCT WITH ITS SOUND");
        EXPECT_FALSE (file.loadFileAsString().contains ("2147483648.VMjLg"));
    }

    TEST_F (RigMenu, MyRigsAreSortedWithoutSubfoldersAndOpenByIndex)
    {
        writeRigFile ("b.moravel", "LITTLE B");
        writeRigFile ("A.moravel", "BIG A");
        writeRigFile ("deeper/c.moravel");
        writeRigFile ("notes.txt");

        // The sorting ignores case, so A comes before b, and the names are shown in capitals
        // without their ending. The rig in the subfolder and the text file get no line.
        EXPECT_EQ (linesAfter (menu(), "> MY RIGS", 3),
                   juce::StringArray ({ "> MY RIGS", "  1000 A", "  1001 B" }));

        choose (1001);
        EXPECT_EQ (rigName(), "LITTLE B");
        EXPECT_EQ (engine.rigFile, rigs().getChildFile ("b.moravel"));
        // The status line names the file, B, while the rig's own name, LITTLE B, comes from inside
        // it.
        EXPECT_EQ (status(), "RIG  |  B  |  OPENED (UNDO TAKES IT BACK)");

        choose (1002);  // past the list: nothing
        EXPECT_EQ (rigName(), "LITTLE B");
    }

    // The rigs a start kept aside (the application lists them) come after MY
    // RIGS, only when there is one, and open as any rig file does.
    TEST_F (RigMenu, KeptAsideListsTheRigsAStartKeptAsideAndOpensThem)
    {
        // The folder stands beside the rigs folder, so its files can't turn up under MY RIGS and
        // have to come through the list handed in.
        auto const settings = rigs().getSiblingFile ("settings-folder");
        ASSERT_TRUE (settings.createDirectory());
        auto const newer = settings.getChildFile ("last TOOK THE PROGRAM DOWN 2026-03-01 10.00.00.moravel");
        auto const older = settings.getChildFile ("last TOOK THE PROGRAM DOWN 2026-01-02 03.04.05.moravel");
        ASSERT_TRUE (newer.replaceWithText (rig::empty ("SLOW ONE").toXmlString()));
        ASSERT_TRUE (older.replaceWithText (rig::empty ("OLDER ONE").toXmlString()));
        juce::Array<juce::File> const aside { newer, older };

        auto const lines = menuLines (rigmenu::build (engine.maker, rigmenu::myRigs (rigs()), false, aside));
        // The files keep the order in which they were handed in, here the newer one first, and the
        // ids count up from 900000. The same list has to go to the menu and to the choice, or
        // 900001 would open another file.
        EXPECT_EQ (linesAfter (lines, "> MY RIGS", 6),
                   juce::StringArray ({ "> MY RIGS", "  -1 (NONE YET: SAVE ONE) [off]", "> KEPT ASIDE",
                                        "  900000 LAST TOOK THE PROGRAM DOWN 2026-03-01 10.00.00",
                                        "  900001 LAST TOOK THE PROGRAM DOWN 2026-01-02 03.04.05", "---" }));
        EXPECT_FALSE (menu().contains ("> KEPT ASIDE")) << "none kept aside";

        main->rigMenuChosen (900001, rigmenu::myRigs (rigs()), aside);
        EXPECT_EQ (rigName(), "OLDER ONE");
        EXPECT_EQ (engine.rigFile, older);
        EXPECT_EQ (status(), "RIG  |  LAST TOOK THE PROGRAM DOWN 2026-01-02 03.04.05  |  OPENED (UNDO TAKES IT BACK)");
        main->rigMenuChosen (900002, rigmenu::myRigs (rigs()), aside);  // past the list: nothing
        EXPECT_EQ (rigName(), "OLDER ONE");
        settings.deleteRecursively();
    }

    TEST_F (RigMenu, OpeningReportsBothWaysAndRebuildsThePagesEitherWay)
    {
        auto const good = writeRigFile ("Good One.moravel", "GOOD");
        auto const bad = rigs().getChildFile ("Not Mine.moravel");
        bad.replaceWithText ("<SOMETHING/>");

        struct Row
        {
            juce::File file;
            juce::String status, name;
        };
        // The refused file comes first, while the rig is still called NEW RIG: it is sound XML
        // with the wrong root, and must leave the rig as it was. The pages are rebuilt in both
        // rows, whether or not the file was taken.
        Row const rows[] {
            { bad, "RIG  |  Not Mine.moravel  |  NOT A RIG FILE", "NEW RIG" },
            { good, "RIG  |  GOOD ONE  |  OPENED (UNDO TAKES IT BACK)", "GOOD" },
        };
        engine.rigTree.setProperty (rig::name, "NEW RIG", nullptr);
        for (auto const& row : rows)
        {
            SCOPED_TRACE (row.status);
            auto const before = rebuilds();
            main->openRigFile (row.file);
            EXPECT_EQ (status(), row.status);
            EXPECT_EQ (rigName(), row.name);
            EXPECT_TRUE (rebuiltBy (before, rebuilds(), 1));
        }
    }

    TEST_F (RigMenu, OpenAsksForAnExistingFileInTheRigsFolder)
    {
        auto const file = writeRigFile ("There.moravel", "THERE");
        // Three answers that open nothing: a cancelled chooser, a folder, and a name with no file
        // behind it. Each leaves the rig's name as it was.
        for (auto const& answer : { juce::File(), rigs(), rigs().getChildFile ("missing.moravel") })
        {
            chooserAnswer = answer;
            choose (rigmenu::open);
            EXPECT_EQ (rigName(), "NEW RIG");
        }
        ASSERT_EQ (choosers.size(), 3u);
        EXPECT_EQ (choosers[0].title, "OPEN A RIG");
        EXPECT_EQ (choosers[0].start, rigs());
        EXPECT_EQ (choosers[0].wildcard, "*.moravel");
        EXPECT_FALSE (choosers[0].save);

        chooserAnswer = file;
        choose (rigmenu::open);
        EXPECT_EQ (rigName(), "THERE");
    }

    TEST_F (RigMenu, FirstSaveAsksProposesTheNameAndNamesTheRigAfterTheFile)
    {
        choose (rigmenu::newRig);
        // The name is typed without an ending, so the save has to add .moravel. The rig still has
        // the name NEW RIG and takes the file's name in capitals, LATE SET.
        chooserAnswer = rigs().getChildFile ("late set");
        choose (rigmenu::save);

        ASSERT_EQ (choosers.size(), 1u);
        EXPECT_EQ (choosers[0].title, "SAVE THE RIG");
        EXPECT_EQ (choosers[0].start, rigs().getChildFile ("NEW RIG.moravel"));
        EXPECT_EQ (choosers[0].wildcard, "*.moravel");
        EXPECT_TRUE (choosers[0].save);

        auto const saved = rigs().getChildFile ("late set.moravel");
        EXPECT_TRUE (saved.existsAsFile());
        EXPECT_EQ (rigName(), "LATE SET");
        EXPECT_EQ (engine.rigFile, saved);
        EXPECT_EQ (status(), "SAVED  |  LATE SET  |  EVERY PRODUCT WITH ITS SOUND");
        EXPECT_EQ (main->rigButton.getButtonText(), "RIG:  LATE SET");
        EXPECT_TRUE (questions.empty());

        // From now on SAVE writes at once; SAVE AS asks again, proposing the rig's name.
        engine.rigTree.setProperty (rig::name, "Late Set 2", nullptr);
        main->saveRig (false);
        EXPECT_EQ (choosers.size(), 1u);
        EXPECT_TRUE (saved.loadFileAsString().contains ("Late Set 2"));

        // A foreign ending is replaced and not added to: other.txt is saved as other.moravel, and
        // no other.txt may appear.
        chooserAnswer = rigs().getChildFile ("other.txt");
        main->saveRig (true);
        ASSERT_EQ (choosers.size(), 2u);
        EXPECT_EQ (choosers[1].start, rigs().getChildFile ("LATE SET 2.moravel"));
        EXPECT_TRUE (rigs().getChildFile ("other.moravel").existsAsFile());
        EXPECT_FALSE (rigs().getChildFile ("other.txt").exists());
        EXPECT_EQ (rigName(), "Late Set 2");  // a name of its own stays

        // A cancelled SAVE AS must not touch the rig's file, so the next plain SAVE still goes to
        // other.moravel.
        chooserAnswer = juce::File();  // cancelled
        main->saveRig (true);
        EXPECT_EQ (engine.rigFile, rigs().getChildFile ("other.moravel"));
    }

    TEST_F (RigMenu, AsksBeforeReplacingARigWhoseNameGotTheExtensionAfterTheChooser)
    {
        auto const existing = writeRigFile ("MY RIG.moravel", "OLDER");
        auto const before = existing.loadFileAsString();
        // The chooser can ask about the exact name typed, and no file is called "MY RIG". The file
        // that would be lost appears once .moravel is added, so the save has to ask its own
        // question then.
        chooserAnswer = rigs().getChildFile ("MY RIG");
        engine.rigTree.setProperty (rig::name, "NEW RIG", nullptr);

        // Zero stands for CANCEL and 1 for the yes key. After CANCEL nothing may have moved: not
        // the text of the old file, not the rig's name, not the file the rig belongs to. A name
        // taken over before the question would show here.
        answer = 0;
        main->saveRig (true);
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_EQ (questions[0].title, "SAVE THE RIG");
        EXPECT_TRUE (questions[0].message.contains ("MY RIG.moravel"));
        EXPECT_EQ (questions[0].yes, "REPLACE");
        EXPECT_EQ (questions[0].no, "CANCEL");
        EXPECT_FALSE (questions[0].withText);
        EXPECT_EQ (existing.loadFileAsString(), before);
        EXPECT_EQ (rigName(), "NEW RIG");
        EXPECT_EQ (engine.rigFile, juce::File());

        answer = 1;
        main->saveRig (true);
        EXPECT_EQ (questions.size(), 2u);
        EXPECT_EQ (rigName(), "MY RIG");
        EXPECT_EQ (engine.rigFile, existing);
        EXPECT_NE (existing.loadFileAsString(), before);

        // With the extension typed, the chooser has asked already.
        chooserAnswer = existing;
        main->saveRig (true);
        EXPECT_EQ (questions.size(), 2u);
    }

    TEST_F (RigMenu, AFullDiskSaysWhereAndKeepsTheRigFile)
    {
        auto const previous = writeRigFile ("kept.moravel");
        engine.rigFile = previous;
        chooserAnswer = rigs().getChildFile ("big.moravel");
        engine.rigTree.setProperty (rig::name, "BIG", nullptr);
        // Forty properties of 100 letters make more than 4000 bytes, far over the 512 allowed
        // below, so the write is sure to be cut short.
        for (int i = 0; i < 40; ++i)
            engine.rigTree.setProperty (juce::Identifier ("pad" + juce::String (i)), juce::String::repeatedString ("x", 100),
                                        nullptr);
        {
            // The limit ends with this block, so it covers the save and nothing that runs after
            // it.
            test::FileSizeLimit limit (512);
            main->saveRig (true);
        }
        EXPECT_EQ (status(), "COULD NOT SAVE  |  " + rigs().getChildFile ("big.moravel").getFullPathName()
                                 + "  |  THE DISK IS FULL (OR A FILE SIZE LIMIT WAS REACHED)");
        // The rig's file may change just when a save has worked. Otherwise the next plain SAVE
        // would go to big.moravel, which was never written whole, and no longer to kept.moravel.
        EXPECT_EQ (engine.rigFile, previous);
    }

    TEST_F (RigMenu, ARigNamedWithLongLettersSavesUnderTheNameProposedAndATooLongNameSaysWhy)
    {
        // The letter takes two bytes in UTF-8, so 128 of them make 256, while common Linux file
        // systems allow 255 bytes for a name. A check that counts letters would let it pass. With
        // .moravel it comes to 264 bytes, so the proposed name has to be shortened.
        auto const name = juce::String::repeatedString (juce::String::fromUTF8 ("\xce\xa9"), 128);  // 256 bytes
        engine.rigTree.setProperty (rig::name, name, nullptr);

        // The user takes the name proposed.
        chooserAnswer = rigmenu::proposedFile (rigs(), name);
        main->saveRig (true);
        ASSERT_EQ (choosers.size(), 1u);
        EXPECT_EQ (choosers[0].start, chooserAnswer);
        EXPECT_TRUE (chooserAnswer.existsAsFile());
        EXPECT_EQ (engine.rigFile, chooserAnswer);
        EXPECT_TRUE (status().startsWith ("SAVED  |  ")) << status();

        // A name typed longer than a file's name may be.
        auto const tooLong = rigs().getChildFile (name + ".moravel");
        chooserAnswer = tooLong;
        main->saveRig (true);
        EXPECT_EQ (status(), "COULD NOT SAVE  |  " + tooLong.getFullPathName() + "  |  THE NAME IS TOO LONG");
    }

    TEST_F (RigMenu, RenameTakesTrimmedCapitalsAsOneStepAndBlankDoesNothing)
    {
        engine.rigTree.setProperty (rig::name, "BEFORE", nullptr);
        struct Row
        {
            int answer;
            char const* text;
            char const* name;
            int steps;
        };
        // CANCEL and a name of nothing but spaces both leave the name and the history alone. The
        // last row is trimmed and put in capitals: "  night shift " becomes NIGHT SHIFT in one
        // undo step.
        Row const rows[] {
            { 0, "cancelled", "BEFORE", 0 },
            { 1, "    ", "BEFORE", 0 },
            { 1, "  night shift ", "NIGHT SHIFT", 1 },
        };
        for (auto const& row : rows)
        {
            SCOPED_TRACE (row.text);
            engine.undo.clearUndoHistory();
            answer = row.answer;
            answerText = row.text;
            choose (rigmenu::rename);
            EXPECT_EQ (rigName(), row.name);
            EXPECT_EQ (test::undoTitles (engine).size(), row.steps);
        }
        // The history is cleared at the start of each row, so what is left here belongs to the
        // last row.
        EXPECT_EQ (test::undoTitles (engine), juce::StringArray ("NAME NIGHT SHIFT"));
        ASSERT_EQ (questions.size(), 3u);
        EXPECT_EQ (questions[0].title, "RENAME THE RIG");
        EXPECT_EQ (questions[0].message, "");
        EXPECT_TRUE (questions[0].withText);
        EXPECT_EQ (questions[0].text, "BEFORE");
        EXPECT_EQ (questions[0].yes, "RENAME");
        EXPECT_EQ (questions[0].no, "CANCEL");
        // Back at zero, no undo step has been left open by the cancelled or blank renames.
        EXPECT_EQ (engine.stepDepth, 0);
    }

    TEST_F (RigMenu, ShowsTheRigsFolderAndTheTakes)
    {
        // Four choices, four folders: the rigs, the takes folder while there is no last take, the
        // last take once it exists, and the takes folder again when the last take points at
        // something that is gone. The folders shown exist afterwards.
        choose (rigmenu::showRigs);
        choose (rigmenu::showTakes);
        auto const take = Engine::takesFolder().getChildFile ("LATE 2026");
        take.createDirectory();
        engine.lastTake = take;
        choose (rigmenu::showTakes);
        engine.lastTake = Engine::takesFolder().getChildFile ("gone");
        choose (rigmenu::showTakes);

        EXPECT_EQ (opened, juce::Array<juce::File> ({ rigs(), Engine::takesFolder(), take, Engine::takesFolder() }));
        EXPECT_TRUE (rigs().isDirectory());
        EXPECT_TRUE (Engine::takesFolder().isDirectory());
    }

    //==========================================================================
    class Export : public RigMenu
    {
    protected:
        // Puts an export hook of the test's own into the main component. It notes the folder and
        // the bars it was called with, and either writes a small set.als and names it through
        // written, or, with succeed off, gives back a failure text and leaves written as it was.
        void SetUp() override
        {
            MainComponent::Hooks hooks;
            hooks.exportAbleton = [this] (juce::File const& folder, int bars, juce::File& written)
            {
                folders.add (folder);
                stems.add (bars);
                if (! succeed)
                    return juce::String ("EXPORT TO ABLETON  |  NO ROOM");
                folder.createDirectory();
                written = folder.getChildFile ("set.als");
                written.replaceWithText ("live");
                return juce::String ("EXPORTED  |  set.als  |  AS IT IS");
            };
            build (std::move (hooks));
        }

        juce::File exports() const { return rigs().getParentDirectory().getChildFile ("Exports"); }

        juce::Array<juce::File> folders;
        juce::Array<int> stems;
        bool succeed = true;
    };

    TEST_F (Export, NumbersTheFolderAndOpensWhatWasWritten)
    {
        // MY SET and MY SET 2 are taken, so the export must go to MY SET 3 and never into a folder
        // that is already there. The rig's name is trimmed and put in capitals before the number
        // is added.
        exports().getChildFile ("MY SET Project").createDirectory();
        exports().getChildFile ("MY SET 2 Project").createDirectory();
        engine.rigTree.setProperty (rig::name, "  my set ", nullptr);

        choose (708);
        EXPECT_EQ (status(), "EXPORT TO ABLETON  |  MY SET  |  PLAYING 8 BARS FOR THE STEMS...");
        EXPECT_TRUE (folders.isEmpty());  // it runs from the message queue

        pump();
        auto const folder = exports().getChildFile ("MY SET 3 Project");
        EXPECT_EQ (folders, juce::Array<juce::File> (folder));
        EXPECT_EQ (stems, juce::Array<int> (8));
        EXPECT_EQ (status(), "EXPORTED  |  set.als  |  AS IT IS");
        // The folder is opened first and the Live set after it.
        EXPECT_EQ (opened, juce::Array<juce::File> ({ folder, folder.getChildFile ("set.als") }));

        // Id 700 asks for no stems, so the hook gets 0 bars and the status line doesn't speak of
        // playing. The first export made its folder, which moves the number on to 4.
        choose (700);
        EXPECT_EQ (status(), "EXPORT TO ABLETON  |  MY SET  |  WRITING THE LIVE SET...");
        pump();
        EXPECT_EQ (folders.getLast(), exports().getChildFile ("MY SET 4 Project"));
        EXPECT_EQ (stems.getLast(), 0);
    }

    TEST_F (Export, AFailureOpensNothingAndAGoneWindowExportsNothing)
    {
        succeed = false;
        choose (716);
        pump();
        EXPECT_EQ (status(), "EXPORT TO ABLETON  |  NO ROOM");
        EXPECT_EQ (folders.size(), 1);
        EXPECT_TRUE (opened.isEmpty());

        succeed = true;
        choose (732);
        // The export is waiting in the message queue when the window goes. The queued call has to
        // notice that and do nothing, so the count stays at the one from the failed export above.
        main.reset();
        pump();
        EXPECT_EQ (folders.size(), 1);
        EXPECT_TRUE (opened.isEmpty());
    }

    // The desktop's own opener, with no xdg-open on PATH, or one that can't
    // open a Live set: what was written stays said, the opener's failure beside it.
    TEST_F (Export, AWrittenExportIsSaidBesideAnOpenerThatFails)
    {
        struct Case
        {
            char const* what;
            char const* script;  // the xdg-open on PATH, or none
            char const* why;
        };
        Case const cases[] {
            { "missing", nullptr, "xdg-open IS MISSING: INSTALL xdg-utils" },
            { "failing on the set", "case \"$1\" in *.als) exit 4;; esac; exit 0", "xdg-open FAILED (EXIT 4)" },
        };

        auto const path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        for (auto const& c : cases)
        {
            // A main component with the desktop's own opener.
            MainComponent::Hooks hooks;
            hooks.exportAbleton = [] (juce::File const& folder, int, juce::File& written)
            {
                folder.createDirectory();
                written = folder.getChildFile ("set.als");
                written.replaceWithText ("live");
                return juce::String ("EXPORTED  |  set.als + STEMS IN " + folder.getFullPathName() + "  |  AS IT IS");
            };
            // The old component goes before the new one is made. Assigning straight away would
            // build the second while the first was still alive on the same engine.
            main.reset();
            main = std::make_unique<MainComponent> (engine, std::move (hooks));

            auto const bin = home.folder.getChildFile (juce::String ("bin-") + c.what);
            bin.createDirectory();
            if (c.script != nullptr)
            {
                auto const script = bin.getChildFile ("xdg-open");
                script.replaceWithText (juce::String ("#!/bin/sh\n") + c.script + "\n", false, false, "\n");
                script.setExecutePermission (true);
            }
            // PATH holds this one folder and nothing else, so a real xdg-open on the machine can't
            // be found in its place. The script still runs, because its shell is named by a full
            // path and it uses just what the shell has built in.
            setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
            engine.rigTree.setProperty (rig::name, c.what, nullptr);
            choose (704);
            auto const folder = exports().getChildFile (rigmenu::exportName (c.what) + " Project");
            auto const exported = "EXPORTED  |  set.als + STEMS IN " + folder.getFullPathName() + "  |  AS IT IS";
            auto const expected = exported + "  |  COULD NOT OPEN set.als: " + c.why;
            // The opener is a separate program, so its failure arrives some time after the export.
            // The loop keeps the messages running until the whole line is there, and the deadline
            // of 30 seconds ends it if the line never comes.
            auto const deadline = juce::Time::getMillisecondCounter() + 30000;
            while (status() != expected && juce::Time::getMillisecondCounter() < deadline)
                pump (50);
            setenv ("PATH", path.toRawUTF8(), 1);
            EXPECT_EQ (status(), expected) << c.what;
        }
    }

    // An opener that fails a while after the export (xdg-open looking for a
    // program for a Live set): its failure goes beside the export's line
    // while the status line shows that, else it comes alone, and the
    // export's line never comes back over what the status line says by then.
    TEST_F (Export, AnOpenerThatFailsLaterNeverBringsTheExportsLineBack)
    {
        // Keeps the failure callbacks and doesn't call them, so each case can let something happen
        // first and then report the failure by hand.
        std::vector<std::function<void (juce::String const&)>> openers;  // the folder's, then the set's
        main->desk.open = [&openers] (juce::File const&, std::function<void (juce::String const&)> failed)
        { openers.push_back (std::move (failed)); };
        juce::uint32 now = 100000;
        // The component's clock is replaced by a number that the cases move, so the status line's
        // time can run out without a real wait.
        main->millis = [&now] { return now; };
        juce::String stands;
        main->standing = [&stands] { return stands; };

        struct Case
        {
            char const* meanwhile;
            std::function<void()> act;
            bool beside;
        };
        // The last column says whether the failure joins the export's line. That holds while the
        // line is still on show; after another message, or when its time is over, the failure has
        // to come alone, also when a standing line has taken its place.
        Case const cases[] {
            { "nothing", [] {}, true },
            { "a rig opened", [this] { main->say ("RIG  |  OTHER  |  OPENED (UNDO TAKES IT BACK)"); }, false },
            { "the line's time over",
              [this, &now]
              {
                  // One millisecond past the time a status line stays, and the timer is called by
                  // hand, as no real time goes by.
                  now += MainComponent::kStatusMs + 1;
                  main->timerCallback();
              },
              false },
            { "the line's time over, a standing line back",
              [this, &now, &stands]
              {
                  stands = "AUDIO  |  THE DEVICE STOPPED";
                  now += MainComponent::kStatusMs + 1;
                  main->timerCallback();
              },
              false },
        };
        juce::String const exported { "EXPORTED  |  set.als  |  AS IT IS" };
        for (auto const& c : cases)
        {
            openers.clear();
            // The last case leaves a standing line set, and the clearing here keeps the start of
            // each pass the same whatever the order of the table.
            stands.clear();
            choose (704);
            pump();
            ASSERT_EQ (openers.size(), 2u) << c.meanwhile;
            ASSERT_EQ (status(), exported) << c.meanwhile;

            c.act();
            auto const before = status();
            openers[1] ("xdg-open FAILED (EXIT 4)");
            // Each pass exports into a new numbered folder, so the path in the expected text comes
            // from the folder the hook saw last.
            auto const set = folders.getLast().getChildFile ("set.als");
            EXPECT_EQ (status(), c.beside ? exported + "  |  COULD NOT OPEN set.als: xdg-open FAILED (EXIT 4)"
                                          : "COULD NOT OPEN  |  " + set.getFullPathName() + "  |  xdg-open FAILED (EXIT 4)")
                << c.meanwhile << ", showing " << before;
        }
    }

    TEST_F (Export, WhatStopsItBeforeItPlaysIsSaidBeforeAndNothingIsExported)
    {
        auto const noLive = "EXPORT TO ABLETON  |  ABLETON LIVE WASN'T FOUND IN /APPLICATIONS";
        juce::String problem = noLive;
        int asked = 0;
        // The hook refers to problem and doesn't copy it, so clearing the text below changes its
        // next answer. It is asked before the export is queued, which is why the reason shows at
        // once and the message loop afterwards finds nothing to do.
        main->hooks.exportProblem = [&problem, &asked]
        {
            ++asked;
            return problem;
        };

        choose (704);
        EXPECT_EQ (status(), noLive) << "said at once, instead of PLAYING 4 BARS FOR THE STEMS...";
        pump();
        EXPECT_EQ (status(), noLive);
        EXPECT_TRUE (folders.isEmpty());
        EXPECT_TRUE (opened.isEmpty());

        // Once Live is found, the export runs.
        problem = {};
        choose (704);
        EXPECT_EQ (status(), "EXPORT TO ABLETON  |  " + rigmenu::exportName (rigName()) + "  |  PLAYING 4 BARS FOR THE STEMS...");
        pump();
        EXPECT_EQ (folders.size(), 1);
        // Two choices, two questions: the answer is asked for anew each time and not remembered,
        // so an export that was stopped can go ahead as soon as the reason is gone.
        EXPECT_EQ (asked, 2);
    }

    TEST_F (Export, TheFolderNameIsTheRigNameMadeLegal)
    {
        struct Row
        {
            char const* rig;
            char const* name;
        };
        // Slashes, colons, quotes, stars and question marks are taken out, then the ends are
        // trimmed and the rest put in capitals. In the fourth row the colon leaves the spaces on
        // both its sides, hence the two before C. A name with nothing left, or just dots, becomes
        // MORAVEL, while $ and brackets stay.
        Row const rows[] { { "  my set ", "MY SET" }, { "A$(X)", "A$(X)" }, { "a/b:c", "ABC" },
                          { "a/b \"Q\" : c* ?", "AB Q  C" }, { ": ? *", "MORAVEL" }, { "..", "MORAVEL" } };
        for (auto const& row : rows)
            EXPECT_EQ (rigmenu::exportName (row.rig), row.name) << row.rig;
    }

    //==========================================================================
    // The real opener, with an xdg-open of the test's own on PATH that writes
    // down the arguments it was given, one per line.
    TEST (Opener, PassesOneAbsolutePathAndNoShellReadsIt)
    {
        test::TemporaryHome home;
        auto const bin = home.folder.getChildFile ("bin");
        bin.createDirectory();
        auto const record = home.folder.getChildFile ("arguments.txt");
        auto const marker = home.folder.getChildFile ("ran");
        auto const script = bin.getChildFile ("xdg-open");
        // Each argument gets a line of its own, so a path split at its spaces would show as
        // several lines. The path of the record is in single quotes for the script's own shell.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.getFullPathName()
                                    + "'\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        // A rig named A$(X), where X would leave a marker if a shell ran it.
        auto const folder = home.folder.getChildFile ("A$(touch '" + marker.getFullPathName() + "') Project");
        // The marker's path puts slashes into the name, so this is a chain of nested folders, and
        // createDirectory makes the parents as well.
        folder.createDirectory();
        // The command is a list with the program and the path as separate entries. Joined into one
        // string, it would need quoting for spaces and for $.
        EXPECT_EQ (desktop::openCommand (folder), juce::StringArray (juce::String ("xdg-open"), folder.getFullPathName()));

        auto const path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        // The test's folder goes in front of the usual PATH, so its xdg-open is found before one
        // installed on the machine.
        setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);
        desktop::Desktop desk;
        desk.open = [] (juce::File const& target, auto const&) { desktop::startOpener (target); };
        desktop::reveal (desk, folder);
        setenv ("PATH", path.toRawUTF8(), 1);

        // Until the stand-in opener has written its whole line (up to 30 s).
        for (int i = 0; i < 1500 && ! record.loadFileAsString().endsWithChar ('\n'); ++i)
            juce::Thread::sleep (20);
        // The whole record must be this path and one line end. A path cut at a space, a second
        // argument or a changed $(...) would all make it differ.
        EXPECT_EQ (record.loadFileAsString(), folder.getFullPathName() + "\n");
        EXPECT_FALSE (marker.exists());
    }

    // An opener that can't do its work says so: xdg-open missing, or ending
    // with an error; one that works says nothing.
    TEST (Opener, SaysWhenXdgOpenIsMissingOrFails)
    {
        test::TemporaryHome home;
        auto const folder = home.folder.getChildFile ("My Takes");
        folder.createDirectory();
        auto const marker = home.folder.getChildFile ("ended");

        struct Case
        {
            char const* what;
            char const* script;  // the xdg-open on PATH, or none
            juce::String said;
        };
        Case const cases[] {
            { "missing", nullptr, "COULD NOT OPEN  |  " + folder.getFullPathName() + "  |  xdg-open IS MISSING: INSTALL xdg-utils" },
            { "failing", "exit 4", "COULD NOT OPEN  |  " + folder.getFullPathName() + "  |  xdg-open FAILED (EXIT 4)" },
            { "working", "exit 0", {} },
        };

        auto const path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        for (auto const& c : cases)
        {
            auto const bin = home.folder.getChildFile (juce::String ("bin-") + c.what);
            bin.createDirectory();
            // The marker is shared by the cases, so one left from the case before would pass for a
            // sign that this opener had run.
            marker.deleteFile();
            if (c.script != nullptr)
            {
                auto const script = bin.getChildFile ("xdg-open");
                script.replaceWithText (juce::String ("#!/bin/sh\n: > '") + marker.getFullPathName() + "'\n" + c.script + "\n",
                                        false, false, "\n");
                script.setExecutePermission (true);
            }

            juce::StringArray said;
            setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
            // The failure callback is handed straight to the opener, with no main component
            // between, so what lands in said is the text exactly as the opener words it.
            desktop::startOpener (folder, [&said] (juce::String const& text) { said.add (text); });
            setenv ("PATH", path.toRawUTF8(), 1);

            if (c.script == nullptr)
            {
                // With no program to start there is nothing to wait for, so the callback has to
                // come before startOpener returns. No messages are run here on purpose: a text
                // that came through the loop would be missing.
                EXPECT_EQ (said, juce::StringArray (c.said)) << c.what << ": said at once";
                continue;
            }

            // The opener ran; its end is told through the message loop.
            auto const deadline = juce::Time::getMillisecondCounter() + 20000;
            // What ends the wait depends on the case. A failing opener is done when its text
            // arrives. A working one says nothing, so its marker is the sign that it ran. Messages
            // are run in short turns because the text comes through the message loop.
            while (said.isEmpty() && juce::Time::getMillisecondCounter() < deadline
                   && (c.said.isNotEmpty() || ! marker.existsAsFile()))
                test::runMessages (50);
            // Silence can't be waited for, so a second is given to a text that shouldn't come,
            // about five looks of the waiting thread.
            if (c.said.isEmpty())
                test::runMessages (1000);  // the waiting thread looks every 200 ms
            ASSERT_TRUE (marker.existsAsFile()) << c.what << ": the xdg-open of the test did not run within 20 s";
            // The whole list is compared, so a failure told twice would be caught as well as one
            // not told.
            EXPECT_EQ (said, c.said.isEmpty() ? juce::StringArray() : juce::StringArray (c.said)) << c.what;
        }
    }

    TEST (Opener, RevealsAFolderAsItIsAndAFileByItsFolder)
    {
        test::TemporaryHome home;
        auto const file = home.folder.getChildFile ("mode.syx");
        file.replaceWithText ("x");
        juce::Array<juce::File> seen;
        desktop::Desktop desk;
        // Takes the place of the desktop's opener and writes down the target, so no program is
        // started.
        desk.open = [&seen] (juce::File const& f, auto const&) { seen.add (f); };
        desktop::reveal (desk, home.folder);
        desktop::reveal (desk, file);
        // Both calls end at the same folder: the first gets it as it is, the second as the parent
        // of mode.syx. Opening the file itself would start whatever program is set for its type.
        EXPECT_EQ (seen, juce::Array<juce::File> ({ home.folder, home.folder }));
    }
} // namespace
} // namespace varo::moravel
