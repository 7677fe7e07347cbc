// Files written whole: which targets may be replaced at all (a read-only file
// never is, even for a process that ignores modes), a replacement that keeps
// the target's permissions, and a target that turns read-only while its
// replacement is being written. What every writer of whole files stands on
// (rig files, the working rig, the product list, WAV renders, Live sets, the
// Launch Control mode).

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelText.h"
#include "support/NamesNotUtf8.h"

namespace varo::moravel
{
namespace
{
    // Each test gets a folder of its own on the real file system, since modes, links, pipes and
    // processes can't be faked here. The helpers set up a target with a given mode, read a mode
    // back and write through files::replaceWhole; tests that need to step in between writing and
    // commit use files::Replacement directly.
    class Replace : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The name is one not taken yet, so runs at the same time or remains of an earlier run
            // don't mix. The last argument leaves out the brackets around a number added to the
            // name.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varo-replace", "", false);
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override
        {
            // Folders come first: removing an entry needs write permission on its folder, so what
            // lies in a folder left at 0555 couldn't be deleted.
            for (auto const& f : folder.findChildFiles (juce::File::findDirectories, true))
                ::chmod (f.getFullPathName().toRawUTF8(), 0755);
            // chmod follows symbolic links, so a link in this list changes the file it points to.
            for (auto const& f : folder.findChildFiles (juce::File::findFiles, true))
                ::chmod (f.getFullPathName().toRawUTF8(), 0644);
            folder.deleteRecursively();
        }

        // The text goes in before the mode is set, so a file can be made read-only and still have
        // content. chmod ignores the umask, so the mode is exactly the one given, 0664 included.
        juce::File file (char const* name, char const* text, mode_t mode)
        {
            auto const f = folder.getChildFile (name);
            f.replaceWithText (text);
            ::chmod (f.getFullPathName().toRawUTF8(), mode);
            return f;
        }

        static mode_t modeOf (juce::File const& f)
        {
            // stat follows links, so the mode is that of the file at the end of a link. If stat
            // fails, the zeroed struct gives 0, which none of the expected modes equals.
            struct stat info {};
            ::stat (f.getFullPathName().toRawUTF8(), &info);
            // Drops the file type bits and keeps the permission bits: a regular file's 0100640
            // becomes 0640.
            return info.st_mode & 07777;
        }

        static bool writeText (juce::File const& target, juce::String const& text)
        {
            // The lambda's result tells replaceWhole whether the write worked. The length is in
            // bytes, not characters, and leaves out the terminating zero, so the file holds just
            // the text.
            return files::replaceWhole (target, files::kWriteBuffer, [&text] (juce::OutputStream& out)
                                        { return out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()); });
        }

        juce::File folder;
    };

    TEST_F (Replace, WhichTargetsMayBeReplaced)
    {
        auto const plain = file ("plain.moravel", "x", 0644);
        auto const readOnly = file ("read only.moravel", "x", 0444);
        // Mode 0200 can't be read by its owner, but a replacement doesn't need the old content, so
        // this one may be replaced.
        auto const writeOnly = file ("write only.moravel", "x", 0200);
        auto const toReadOnly = folder.getChildFile ("link to read only.moravel");
        ::symlink (readOnly.getFullPathName().toRawUTF8(), toReadOnly.getFullPathName().toRawUTF8());
        auto const toPlain = folder.getChildFile ("link to plain.moravel");
        ::symlink (plain.getFullPathName().toRawUTF8(), toPlain.getFullPathName().toRawUTF8());
        // "gone" is never made, so this link leads to no file. It must be refused although a plain
        // path with no file there is allowed.
        auto const dangling = folder.getChildFile ("dangling.moravel");
        ::symlink (folder.getChildFile ("gone").getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8());
        // Something exists under this name but it isn't a regular file. Opening a pipe for writing
        // normally blocks until a reader comes, so an answer got by opening it could hang the
        // test.
        auto const pipe = folder.getChildFile ("pipe.moravel");
        ::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644);
        auto const sub = folder.getChildFile ("a folder.moravel");
        sub.createDirectory();
        auto const closed = folder.getChildFile ("read-only folder");
        closed.createDirectory();
        // The file has to be there before the folder is closed, as a folder at 0555 takes no new
        // entries from an ordinary user. The file itself isn't made read-only, so its row is
        // decided by the folder.
        closed.getChildFile ("inside.moravel").replaceWithText ("x");
        ::chmod (closed.getFullPathName().toRawUTF8(), 0555);

        struct Row
        {
            juce::File target;
            bool may;
        };
        // Missing things are no obstacle: neither the file nor its folder need exist yet. Links
        // are judged by what they lead to, which is why the two links to existing files differ.
        // The last two rows are refused for their folder, whether or not the file exists, and the
        // empty juce::File names no target at all.
        Row const rows[] {
            { folder.getChildFile ("new.moravel"), true },
            { folder.getChildFile ("missing folder/new.moravel"), true },
            { plain, true },
            { writeOnly, true },
            { toPlain, true },
            { readOnly, false },
            { toReadOnly, false },
            { dangling, false },
            { pipe, false },
            { sub, false },
            { juce::File(), false },
            { closed.getChildFile ("inside.moravel"), false },
            { closed.getChildFile ("new.moravel"), false },
        };
        for (auto const& row : rows)
            EXPECT_EQ (files::mayReplace (row.target), row.may) << row.target.getFullPathName();
    }

    TEST_F (Replace, AReadOnlyFileIsNeitherWrittenNorMadeWritable)
    {
        auto const target = file ("mine.moravel", "the earlier rig", 0444);
        // findFiles takes hidden files too, so a temporary file with a leading dot would show up
        // in the second listing.
        auto const before = folder.findChildFiles (juce::File::findFiles, true);

        EXPECT_FALSE (writeText (target, "another rig"));
        EXPECT_EQ (target.loadFileAsString(), "the earlier rig");
        // Guards against a writer that gets its way by changing the mode first.
        EXPECT_EQ (modeOf (target), 0444u);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true), before);  // nothing left beside it
    }

    TEST_F (Replace, TheNewFileKeepsTheTargetsPermissions)
    {
        for (auto const mode : { 0600u, 0640u, 0664u, 0755u })
        {
            // The same name is written again in each pass, with the next mode. 0664 is the telling
            // one: under a umask of 022 a newly made file would come out as 0644, so the group's
            // write bit survives only if the mode is carried over on purpose.
            auto const target = file ("kept.moravel", "earlier", (mode_t) mode);
            EXPECT_TRUE (writeText (target, "later"));
            EXPECT_EQ (target.loadFileAsString(), "later");
            EXPECT_EQ (modeOf (target), mode);
        }

        // A new file takes the usual permissions.
        auto const fresh = folder.getChildFile ("fresh.moravel");
        // umask can be read only by setting it, so the value is put back at once. It belongs to
        // the whole process, and leaving 022 in place would change the files made afterwards. With
        // a mask of 022 the expected mode is 0666 & ~022 = 0644.
        auto const mask = ::umask (022);
        ::umask (mask);
        EXPECT_TRUE (writeText (fresh, "new"));
        EXPECT_EQ (modeOf (fresh), 0666u & ~(unsigned) mask);
    }

    TEST_F (Replace, ATargetMadeReadOnlyWhileItsReplacementIsWrittenStays)
    {
        auto const target = file ("changing.moravel", "the earlier rig", 0644);
        // The three steps of a replacement are taken by hand here: ask allowed(), write to file(),
        // then commit(). That leaves room to change the target before the last one.
        files::Replacement replacement (target);
        ASSERT_TRUE (replacement.allowed());
        {
            // The stream has a scope of its own so that it is flushed and closed before the
            // commit.
            juce::FileOutputStream out (replacement.file());
            ASSERT_TRUE (out.openedOk() && out.writeText ("another rig", false, false, nullptr));
        }

        ::chmod (target.getFullPathName().toRawUTF8(), 0444);
        // The earlier allowed() no longer holds, so commit has to look at the target again. The
        // system wouldn't stop it: renaming over a file needs write permission on the folder, not
        // on the file.
        EXPECT_FALSE (replacement.commit());
        EXPECT_EQ (target.loadFileAsString(), "the earlier rig");
        EXPECT_EQ (modeOf (target), 0444u);
    }

    TEST_F (Replace, ALinkIsWrittenThroughAndStays)
    {
        // Rigs kept elsewhere (a synced folder) and linked in: absolute,
        // relative and a link to a link.
        auto const elsewhere = folder.getChildFile ("synced");
        ASSERT_TRUE (elsewhere.createDirectory());
        auto const kept = elsewhere.getChildFile ("kept.moravel");
        auto const linked = folder.getChildFile ("Rigs");
        ASSERT_TRUE (linked.createDirectory());

        struct Row
        {
            char const* link;
            char const* pointsTo;  // as the link holds it
        };
        // The rows keep bare pointers, so this string must outlive them. Taking toRawUTF8 from a
        // temporary would leave the first row pointing at freed memory.
        juce::String const absolute = kept.getFullPathName();
        // A relative link is resolved from the folder that holds it, so the second row goes from
        // Rigs up and into synced. The third reaches the file in two hops, by way of the first
        // link, which therefore has to stay a link for the last pass.
        Row const rows[] {
            { "absolute.moravel", absolute.toRawUTF8() },
            { "relative.moravel", "../synced/kept.moravel" },
            { "twice.moravel", "absolute.moravel" },
        };
        ::symlink (absolute.toRawUTF8(), linked.getChildFile (rows[0].link).getFullPathName().toRawUTF8());
        ::symlink (rows[1].pointsTo, linked.getChildFile (rows[1].link).getFullPathName().toRawUTF8());
        ::symlink (rows[2].pointsTo, linked.getChildFile (rows[2].link).getFullPathName().toRawUTF8());

        for (auto const& row : rows)
        {
            // Text and mode are reset in each pass, so what the previous row left behind can't
            // make this one pass.
            ASSERT_TRUE (kept.replaceWithText ("the earlier rig"));
            ::chmod (kept.getFullPathName().toRawUTF8(), 0640);
            auto const link = linked.getChildFile (row.link);

            // The end of the whole chain is expected, not the next hop: for "twice.moravel" that
            // is kept.moravel, not absolute.moravel.
            EXPECT_EQ (files::writtenThrough (link), kept) << row.link;
            EXPECT_TRUE (writeText (link, juce::String ("saved through ") + row.link)) << row.link;

            struct stat info {};
            // lstat looks at the link itself. stat would follow it and report the regular file
            // behind it.
            ASSERT_EQ (::lstat (link.getFullPathName().toRawUTF8(), &info), 0) << row.link;
            EXPECT_TRUE (S_ISLNK (info.st_mode)) << row.link << " is a link still";
            // readlink adds no terminating zero and returns -1 on failure. The length is therefore
            // passed on when the string is made, with -1 raised to 0, so a failure gives an empty
            // string that matches no row.
            char held[4096] {};
            auto const length = ::readlink (link.getFullPathName().toRawUTF8(), held, sizeof (held) - 1);
            EXPECT_EQ (juce::String (held, (size_t) juce::jmax ((ssize_t) 0, length)), juce::String (row.pointsTo)) << row.link;
            EXPECT_EQ (kept.loadFileAsString(), juce::String ("saved through ") + row.link);
            EXPECT_EQ (modeOf (kept), 0640u) << row.link;
        }

        // Nothing left beside the links or the file they point to.
        EXPECT_EQ (elsewhere.findChildFiles (juce::File::findFiles, false, "*").size(), 1);
        // The three are the links themselves, so a temporary file left here would make it four.
        // The replacement of a linked file must not litter either folder.
        EXPECT_EQ (linked.findChildFiles (juce::File::findFiles, false, "*").size(), 3);
    }

    TEST_F (Replace, ALinkToAReadOnlyFileLeavesBothAsTheyWere)
    {
        auto const target = file ("read only.moravel", "the earlier rig", 0444);
        auto const link = folder.getChildFile ("link.moravel");
        ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());

        // The link's own mode says nothing; the refusal comes from the 0444 of the file it leads
        // to.
        EXPECT_FALSE (writeText (link, "another rig"));
        EXPECT_EQ (target.loadFileAsString(), "the earlier rig");
        struct stat info {};
        ASSERT_EQ (::lstat (link.getFullPathName().toRawUTF8(), &info), 0);
        // A writer that renamed its file onto the link's path would leave a regular file here,
        // with the target's text still intact, so the text alone doesn't prove enough.
        EXPECT_TRUE (S_ISLNK (info.st_mode));
    }

    TEST_F (Replace, AWriteThatSaysItFailedLeavesTheTarget)
    {
        auto const target = file ("kept.moravel", "earlier", 0644);
        EXPECT_FALSE (files::replaceWhole (target, files::kWriteBuffer, [] (juce::OutputStream& out)
                                           {
                                               // Some bytes do reach the stream before the failure
                                               // is reported, so the target must be kept on the
                                               // returned false alone, not because nothing was
                                               // written.
                                               out.writeString ("half");
                                               return false;
                                           }));
        EXPECT_EQ (target.loadFileAsString(), "earlier");
    }
    //==========================================================================
    // A writer that dies before its commit: a process killed mid-write.

    /** Every name in the folder that is UTF-8, hidden ones too, sorted. */
    juce::StringArray namesIn (juce::File const& folder)
    {
        juce::StringArray names;
        for (auto const& f : text::childrenOf (folder))
            names.add (f.getFileName());
        // Sorted with case taken into account, so listings can be compared whatever order the file
        // system gives the names in.
        names.sort (false);
        return names;
    }

    /** A child process makes a Replacement of the target, writes into it and
        is killed (SIGKILL) before its commit. Returns the file it left beside
        the target, where it left one. */
    juce::File killedWriter (juce::File const& target)
    {
        auto const beside = target.getParentDirectory();
        // The left file's name isn't known beforehand, so it is found as the name that wasn't
        // there before the child ran.
        auto const before = namesIn (beside);
        auto const child = ::fork();
        if (child == 0)
        {
            // SIGKILL can't be caught and runs no destructors, so nothing the Replacement would
            // tidy up when destroyed happens. The stream is closed before that, so the
            // half-written text has left the process.
            files::Replacement replacement (target);
            {
                juce::FileOutputStream out (replacement.file());
                out.writeText ("half a rig", false, false, nullptr);
            }
            ::raise (SIGKILL);
            ::_exit (0);
        }
        int status = 0;
        // Waiting also reaps the child, so the process is entirely gone when a test goes on to ask
        // whether the writer lives.
        EXPECT_EQ (::waitpid (child, &status, 0), child);
        // Rules out a child that got past the signal to _exit, which would not be the death under
        // test.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);

        // Stays an empty juce::File when the child left nothing behind.
        juce::File left;
        for (auto const& name : namesIn (beside))
            if (! before.contains (name))
                left = beside.getChildFile (name);
        return left;
    }

    /** Replacements made while it exists write named files, as on a file system without unnamed ones. */
    struct NamedFilesOnly
    {
        // The setting is static, so it holds for the whole process, and a child forked in the
        // meantime inherits it. That is how killedWriter comes to leave a named file.
        NamedFilesOnly() { files::Replacement::allowUnnamed (false); }
        // Sets true rather than the value found before, so two of these must not be nested: the
        // end of the inner one would switch unnamed files on for the outer one as well.
        ~NamedFilesOnly() { files::Replacement::allowUnnamed (true); }
    };

    TEST_F (Replace, WhileItIsWrittenTheFileHasNoNameAndThenTakesItsPlaceWhole)
    {
        auto const target = file ("rig.moravel", "the earlier rig", 0640);
        files::Replacement replacement (target);
        // Whether unnamed files can be made depends on the file system under the temporary folder,
        // so the test is skipped there rather than failed.
        if (! replacement.unnamed())
            GTEST_SKIP() << "the temporary folder's file system makes no unnamed files";
        {
            juce::FileOutputStream out (replacement.file());
            ASSERT_TRUE (out.openedOk() && out.writeText ("another rig", false, false, nullptr));
        }
        EXPECT_EQ (namesIn (folder), juce::StringArray ("rig.moravel")) << "nothing shows while it is written";
        EXPECT_EQ (target.loadFileAsString(), "the earlier rig");

        ASSERT_TRUE (replacement.commit());
        EXPECT_EQ (namesIn (folder), juce::StringArray ("rig.moravel"));
        EXPECT_EQ (target.loadFileAsString(), "another rig");
        // The replacement started without a name, and the target's mode must still reach it: 0640,
        // not the mode of a new file.
        EXPECT_EQ (modeOf (target), 0640u);
    }

    TEST_F (Replace, AWriterKilledBeforeItsCommitLeavesNothing)
    {
        auto const target = file ("rig.moravel", "the earlier rig", 0644);
        // The Replacement asked here is a temporary, gone at the end of the condition, so it plays
        // no part in what the killed writer does.
        if (! files::Replacement (target).unnamed())
            GTEST_SKIP() << "the temporary folder's file system makes no unnamed files";

        killedWriter (target);
        EXPECT_EQ (namesIn (folder), juce::StringArray ("rig.moravel"));
        EXPECT_EQ (target.loadFileAsString(), "the earlier rig");
    }

    TEST_F (Replace, AStemsFolderIsMadeOnlyAsItsFirstFileTakesItsPlace)
    {
        auto const target = folder.getChildFile ("STEMS").getChildFile ("01 HUM.wav");
        // The test never makes STEMS itself; the second argument is true for a target whose folder
        // is still to be made.
        files::Replacement replacement (target, true);
        if (! replacement.unnamed())
            GTEST_SKIP() << "the temporary folder's file system makes no unnamed files";
        {
            juce::FileOutputStream out (replacement.file());
            ASSERT_TRUE (out.openedOk() && out.writeText ("a stem", false, false, nullptr));
        }
        EXPECT_TRUE (namesIn (folder).isEmpty());
        // Reading the stem back afterwards works only if this commit made the folder as well as
        // the file.
        ASSERT_TRUE (replacement.commit());
        EXPECT_EQ (target.loadFileAsString(), "a stem");
    }

    TEST_F (Replace, WithoutUnnamedFilesAKilledWritersFileGoesWithTheNextWriterAndNothingElseDoes)
    {
        NamedFilesOnly named;
        auto const target = file ("take.wav", "the earlier take", 0644);
        auto const dead = killedWriter (target);
        // The target and the one file the dead writer left. Were unnamed files still in use, there
        // would be only one name and nothing to clear.
        ASSERT_EQ (namesIn (folder).size(), 2) << namesIn (folder).joinIntoString (" ");
        EXPECT_TRUE (files::isTemporaryName (dead.getFileName())) << dead.getFileName();
        // Asked before another Replacement is made in this folder, since making one is what clears
        // a dead writer's file.
        EXPECT_FALSE (files::writerLives (dead));

        // A writer alive now, in this process; files of the user's that look alike.
        files::Replacement alive (folder.getChildFile ("other.wav"));
        ASSERT_FALSE (alive.unnamed());
        {
            juce::FileOutputStream out (alive.file());
            ASSERT_TRUE (out.openedOk() && out.writeText ("being written", false, false, nullptr));
        }
        EXPECT_TRUE (files::writerLives (alive.file()));
        // Near misses: the second is the dead writer's real file name without its first character.
        // They are checked as names first, then made as files that must survive with their text.
        juce::StringArray const users { ".take_temp12345678.wav", dead.getFileName().substring (1), ".take_temp.wav",
                                        ".take_tempzzzzzzzz.wav" };
        for (auto const& name : users)
        {
            EXPECT_FALSE (files::isTemporaryName (name)) << name;
            file (name.toRawUTF8(), "the user's", 0644);
        }
        // The name is a real temporary one, made by the same function, so a fitting name must not
        // be enough: a link is left where it is.
        auto const linked = folder.getChildFile (files::temporaryName ("linked.wav", 7));
        ::symlink (target.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8());

        {
            // Goes out of scope without a commit, which is why the target still holds the earlier
            // take at the end.
            files::Replacement next (target);
            EXPECT_FALSE (dead.exists()) << "its writer is gone";
            EXPECT_TRUE (alive.file().existsAsFile()) << "its writer lives";
            EXPECT_TRUE (linked.isSymbolicLink());
            for (auto const& name : users)
                EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "the user's") << name;
        }
        // Another writer has come and gone in the same folder, and this one can still finish.
        EXPECT_TRUE (alive.commit());
        EXPECT_EQ (folder.getChildFile ("other.wav").loadFileAsString(), "being written");
        EXPECT_EQ (target.loadFileAsString(), "the earlier take");
    }

    // SAVE AS or a render into a folder of the user's that holds names which
    // aren't UTF-8: the names are passed over, never read as text, while the
    // hidden files of killed writers beside them are cleared.
    TEST_F (Replace, NamesThatArentUtf8AreLeftAloneWhileDeadTemporariesBesideThemGo)
    {
        NamedFilesOnly named;
        auto const target = file ("take.wav", "the earlier take", 0644);
        auto const dead = killedWriter (target);
        ASSERT_EQ (namesIn (folder).size(), 2) << namesIn (folder).joinIntoString (" ");

        test::NamesNotUtf8 foreign (folder);
        ASSERT_EQ (foreign.there(), foreign.made());
        // Exactly the dead writer's file is reported, so neither the target nor a foreign name may
        // appear in the list.
        EXPECT_EQ (files::clearDeadTemporaries (folder),
                   juce::Array<juce::File> (dead));
        EXPECT_EQ (foreign.there(), foreign.made());

        // A whole write into the folder, over another killed writer's file.
        killedWriter (target);
        // The same clearing has to happen within an ordinary write, without clearDeadTemporaries
        // being called by the test.
        EXPECT_TRUE (writeText (target, "the next take"));
        EXPECT_EQ (target.loadFileAsString(), "the next take");
        EXPECT_EQ (foreign.there(), foreign.made());
        juce::StringArray listed;
        for (auto const& f : text::childrenOf (folder))
            listed.add (f.getFileName());
        EXPECT_EQ (listed, juce::StringArray ("take.wav")) << "the dead writer's file went";
    }

    TEST (TemporaryNames, AreKnownAgainAndHoldTheirTargetsName)
    {
        // Covers a space, several dots, no extension and a leading dot, the places where splitting
        // a name into stem and extension could go wrong.
        for (auto const* target : { "take.wav", "TIERRA Y SAL.als", "a.b.moravel", "plugins", ".hidden.xml" })
        {
            for (juce::uint32 seed : { 0u, 1u, 0xabcdu, 0xffffffffu })
            {
                auto const name = files::temporaryName (target, seed);
                EXPECT_TRUE (files::isTemporaryName (name)) << name;
                // The added length is the same for each seed, from 0 up to the largest 32-bit
                // value: "take.wav" has 8 bytes, so its temporary name has 8 +
                // kReplacementExtraBytes. It is counted in bytes, not characters.
                EXPECT_EQ (name.getNumBytesAsUTF8(), juce::String (target).getNumBytesAsUTF8() + (size_t) files::kReplacementExtraBytes);
            }
        }
        auto const name = files::temporaryName ("take.wav", 5);
        // The replaced word has the same length, so the shape of the name is unchanged. It is
        // refused because the mark belongs to "take.wav" and not to "tako.wav".
        EXPECT_FALSE (files::isTemporaryName (name.replace ("take", "tako"))) << "another target's mark";
    }
} // namespace
} // namespace varo::moravel
