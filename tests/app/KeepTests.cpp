// What the program keeps between runs, as it starts: the settings file
// written through a link and never over a read-only file, a working rig that
// can't be read kept aside, the lines that say at start what won't be kept,
// and the temporary files of writes killed before their rename cleared.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/MoravelApplication.h"
#include "app/MoravelKeep.h"
#include "support/NamesNotUtf8.h"

namespace varo::moravel
{
namespace
{
    // Gives each test a folder of its own under the system's temporary folder, with helpers that
    // make files of a given mode and links to them, and that look at modes and links through the
    // system calls rather than JUCE.
    class Keep : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varo-keep", "", false);
            ASSERT_TRUE (folder.createDirectory());
        }

        // Runs after a failed test too, which may have stopped with a folder at 0555 or a file at
        // 0444. Modes come back from the outside in before the delete, since entries can't be
        // removed from a folder that may not be written.
        void TearDown() override
        {
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
            for (auto const& f : folder.findChildFiles (juce::File::findDirectories, true))
                ::chmod (f.getFullPathName().toRawUTF8(), 0755);
            for (auto const& f : folder.findChildFiles (juce::File::findFiles, true))
                ::chmod (f.getFullPathName().toRawUTF8(), 0644);
            folder.deleteRecursively();
        }

        // Makes the parent folders as needed, so a name may hold a slash as in "synced/a plain
        // file.xml". The mode is set last, because the text has to be written while the file is
        // still writable.
        juce::File file (juce::String const& name, juce::String const& text, mode_t mode = 0644) const
        {
            auto const f = folder.getChildFile (name);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (text);
            ::chmod (f.getFullPathName().toRawUTF8(), mode);
            return f;
        }

        static void link (juce::File const& to, juce::File const& at)
        {
            ASSERT_EQ (::symlink (to.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
        }

        // lstat describes the link itself, where stat would follow it and report the file it leads
        // to. A path that isn't there gives false.
        static bool isLink (juce::File const& f)
        {
            struct stat info {};
            return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
        }

        // stat follows a link, so this is the mode of the file behind it. The mask drops the file
        // type bits and keeps the permissions, so 0100644 becomes 0644; a failed stat leaves the
        // zeroed struct and gives 0.
        static mode_t modeOf (juce::File const& f)
        {
            struct stat info {};
            ::stat (f.getFullPathName().toRawUTF8(), &info);
            return info.st_mode & 07777;
        }

        juce::File folder;
    };

    // The skin is 0 here while the test reads it with a default of 1, so a 0 shows that the value
    // came from the file.
    juce::String const earlierSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                         "  <VALUE name=\"skin\" val=\"0\"/>\n</PROPERTIES>\n";

    //==========================================================================
    TEST_F (Keep, SettingsAreWrittenThroughALinkAndNeverOverAReadOnlyFile)
    {
        struct Case
        {
            char const* what;
            bool linked;
            mode_t mode;
            bool written;
        };
        for (auto const& c : { Case { "a plain file", false, 0644, true }, Case { "a link to a file", true, 0644, true },
                               Case { "a read-only file", false, 0444, false },
                               Case { "a link to a read-only file", true, 0444, false } })
        {
            auto const kept = file (juce::String ("synced/") + c.what + ".xml", earlierSettings, c.mode);
            auto const before = kept.loadFileAsString();
            auto settingsFile = kept;
            if (c.linked)
            {
                // The link lies in the outer folder and its file in "synced", so a write that
                // replaced the link would leave the kept file without the new value.
                settingsFile = folder.getChildFile (juce::String (c.what) + " settings.xml");
                link (kept, settingsFile);
            }

            {
                // The inner block lets the settings go before the file is looked at, so a write
                // made as they are destroyed would show in the checks below.
                auto settings = shell::openSettings (settingsFile);
                EXPECT_EQ (settings->getIntValue ("skin", 1), 0) << c.what << ": read";
                settings->setValue ("scale", 1.5);
                EXPECT_EQ (settings->saveIfNeeded(), c.written) << c.what;
            }

            EXPECT_EQ (kept.loadFileAsString().contains ("scale"), c.written) << c.what;
            if (! c.written)
            {
                EXPECT_EQ (kept.loadFileAsString(), before) << c.what;
            }
            EXPECT_EQ (modeOf (kept), c.mode) << c.what << ": its mode";
            EXPECT_EQ (isLink (settingsFile), c.linked) << c.what << ": the link stays";
        }
        // Nothing left beside the files.
        EXPECT_EQ (folder.getChildFile ("synced").findChildFiles (juce::File::findFiles, false).size(), 4);
    }

    //==========================================================================
    TEST_F (Keep, AnUnreadableWorkingRigIsKeptAsideNeverReplaced)
    {
        auto const last = file ("last.moravel", "<RIG name=\"cut sh");
        juce::Time const when (2026, 11, 17, 14, 5, 9);  // months from 0

        auto const aside = keep::setAside (last, when);
        // Month 11 counted from 0 is December, so the date reads 2026-12-17. Hours, minutes and
        // seconds are padded to two digits and parted by dots: 14, 5 and 9 become 14.05.09. The
        // extension stays at the end.
        EXPECT_EQ (aside, folder.getChildFile ("last UNREADABLE 2026-12-17 14.05.09.moravel"));
        EXPECT_FALSE (last.exists());
        EXPECT_EQ (aside.loadFileAsString(), "<RIG name=\"cut sh");
        EXPECT_EQ (keep::unreadableText (last, aside),
                   "THE WORKING RIG COULD NOT BE READ: KEPT ASIDE AS " + aside.getFullPathName());

        // Another one in the same second takes a name of its own.
        file ("last.moravel", "second");
        auto const again = keep::setAside (last, when);
        EXPECT_NE (again, aside);
        EXPECT_TRUE (again.getFileName().startsWith ("last UNREADABLE 2026-12-17 14.05.09"));
        EXPECT_EQ (again.loadFileAsString(), "second");
        EXPECT_EQ (aside.loadFileAsString(), "<RIG name=\"cut sh");

        // A folder that may not be written: it stays where it is, and says so.
        file ("last.moravel", "third");
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
        // An empty File is the answer for "not moved", and the same empty File given to
        // unreadableText picks the wording that the rig stays.
        EXPECT_EQ (keep::setAside (last, when), juce::File());
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        EXPECT_EQ (last.loadFileAsString(), "third");
        EXPECT_TRUE (keep::unreadableText (last, {}).startsWith ("THE WORKING RIG COULD NOT BE READ: IT STAYS AS IT WAS"));

        // One that is kept aside for another reason is named by it.
        EXPECT_EQ (keep::setAside (last, when, "TOOK THE PROGRAM DOWN"),
                   folder.getChildFile ("last TOOK THE PROGRAM DOWN 2026-12-17 14.05.09.moravel"));
        EXPECT_FALSE (last.exists());
    }

    //==========================================================================
    TEST_F (Keep, WhatWontBeKeptIsSaidAtStart)
    {
        auto const settings = folder.getChildFile ("VARO MORAVEL/settings.xml");
        auto const last = folder.getChildFile ("VARO MORAVEL/last.moravel");
        auto const home = folder.getChildFile ("VARO MORAVEL");

        struct Case
        {
            char const* what;
            mode_t folderMode, settingsMode, lastMode;  // 0: no such file
            juce::StringArray starts;
        };
        // This line speaks for both files, so a folder that can't be written gives it alone, with
        // no further line for each file.
        juce::String const folderLine = "THE SETTINGS FOLDER CAN'T BE WRITTEN: THE SETTINGS AND THE WORKING RIG WON'T BE KEPT";
        juce::String const settingsLine = "settings.xml IS READ-ONLY: THE SETTINGS CAN'T BE KEPT";
        juce::String const lastLine = "last.moravel IS READ-ONLY: THE WORKING RIG CAN'T BE KEPT";
        Case const cases[] {
            { "all writable", 0755, 0644, 0644, {} },
            { "a first start", 0755, 0, 0, {} },
            { "a read-only folder", 0555, 0644, 0644, { folderLine } },
            { "no folder (a read-only home)", 0, 0, 0, { folderLine } },
            { "a read-only settings file", 0755, 0444, 0644, { settingsLine } },
            { "a read-only working rig", 0755, 0644, 0444, { lastLine } },
            { "both read-only", 0755, 0444, 0444, { settingsLine, lastLine } },
        };
        for (auto const& c : cases)
        {
            ::chmod (home.getFullPathName().toRawUTF8(), 0755);
            // The row before may have left the folder at 0555, so its mode is set back first;
            // nothing of that row may reach the next.
            home.deleteRecursively();
            if (c.folderMode != 0)
            {
                // The files come first and the folder's mode last, since nothing can be made in a
                // folder at 0555. With folderMode 0 the folder is missing though its parent can be
                // written, and that alone has to bring the folder line.
                home.createDirectory();
                if (c.settingsMode != 0)
                    file ("VARO MORAVEL/settings.xml", earlierSettings, c.settingsMode);
                if (c.lastMode != 0)
                    file ("VARO MORAVEL/last.moravel", "<RIG/>", c.lastMode);
                ::chmod (home.getFullPathName().toRawUTF8(), c.folderMode);
            }

            auto const lines = keep::startWarnings (home, settings, last);
            // The count is checked first so that the loop can compare line by line and in order,
            // the settings before the working rig. Only the part up to the bar is fixed here, not
            // what follows it.
            ASSERT_EQ (lines.size(), c.starts.size()) << c.what << ": " << lines.joinIntoString (" / ");
            for (int i = 0; i < lines.size(); ++i)
                EXPECT_TRUE (lines[i].startsWith (c.starts[i] + "  |  ")) << c.what << ": " << lines[i];
        }
    }

    //==========================================================================
    TEST_F (Keep, TemporaryFilesOfTheWritersOwnNamingAreCleared)
    {
        struct Row
        {
            char const* name;
            char const* target;
        };
        // A dot may lead, the last "_temp" counts, and hex digits and an extension must follow it.
        // So ".a_temp_temp12.moravel" loses the dot and "_temp12" and gives "a_temp.moravel". No
        // digits, letters that aren't hex, no extension or nothing before "_temp" give an empty
        // name.
        for (auto const& row : { Row { ".last_temp1a2b3c4d.moravel", "last.moravel" },
                                 Row { ".MY RIG_tempffffffff.moravel", "MY RIG.moravel" },
                                 Row { "settings_temp0badf00d.xml", "settings.xml" },
                                 Row { ".a_temp_temp12.moravel", "a_temp.moravel" },
                                 Row { ".last_temp.moravel", "" }, Row { ".last_tempXYZ.moravel", "" },
                                 Row { ".last_temp12", "" }, Row { "_temp12.moravel", "" }, Row { "last.moravel", "" } })
            EXPECT_EQ (keep::temporaryTarget (row.name), juce::String (row.target)) << row.name;

        juce::StringArray const cleared { ".last_temp1a2b3c4d.moravel", ".plugins_tempff.xml", "settings_temp0badf00d.xml",
                                          ".settings_temp12.xml" };
        // The visible "last_temp12.moravel" and "plugins_temp12.xml" stay because only
        // settings.xml is listed as having visible temporaries; ".notes_temp12.xml" and
        // ".other_temp12.moravel" stay because their targets are not listed at all.
        juce::StringArray const kept { "last.moravel", "settings.xml", ".last_tempXYZ.moravel", "last_temp12.moravel",
                                       ".notes_temp12.xml", ".other_temp12.moravel", "plugins_temp12.xml" };
        for (auto const& name : cleared)
            file (name, "cut sh");
        for (auto const& name : kept)
            file (name, "whole");
        link (folder.getChildFile ("last.moravel"), folder.getChildFile (".last_temp99.moravel"));
        test::NamesNotUtf8 foreign (folder);  // never the program's, and never made into text

        // The first list names the targets whose hidden temporaries go, the empty argument is the
        // place of the extension used for the rigs below, and the last list names the targets
        // whose visible temporaries go as well.
        auto const gone = keep::clearInterruptedWrites (folder, { "last.moravel", "plugins.xml", "settings.xml" }, {},
                                                        { "settings.xml" });
        EXPECT_EQ (gone.size(), cleared.size());
        for (auto const& name : cleared)
            EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
        for (auto const& name : kept)
            EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "whole") << name;
        EXPECT_TRUE (isLink (folder.getChildFile (".last_temp99.moravel"))) << "a link is no temporary file";
        EXPECT_EQ (foreign.there(), foreign.made());

        // The rigs folder: any hidden rig temporary, nothing visible.
        auto const rigs = folder.getChildFile ("Rigs");
        file ("Rigs/.MY RIG_temp3e.moravel", "cut sh");
        file ("Rigs/MY RIG_temp3e.moravel", "a rig of that name");
        file ("Rigs/MY RIG.moravel", "whole");
        EXPECT_EQ (keep::clearInterruptedWrites (rigs, {}, ".moravel").size(), 1);
        // JUCE lists hidden files here too, so 2 means that the hidden temporary is gone and both
        // visible files are left.
        EXPECT_EQ (rigs.findChildFiles (juce::File::findFiles, false).size(), 2);
    }
} // namespace
} // namespace varo::moravel
