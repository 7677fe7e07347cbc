// An export with stems and a last take to copy, cut short after its stems are
// whole: by a kill that can't be caught, at each moment from the stems' end to
// the set file, or by a take copy that can't be written whole. Either way the
// folder is left as it was found: no stem, no part of the take, no hidden file.
// Where a kill does leave something (a file system without unnamed files, a
// kill while the files are put in place), the next export that claims the
// folder clears it and goes into that folder, and nothing else is removed.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

#include "ExportWorld.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelText.h"
#include "export/MoravelLeftovers.h"
#include "support/FileSizeLimit.h"
#include "support/FolderTree.h"
#include "support/NamesNotUtf8.h"
#include "unit/RigBuilder.h"

using namespace varo::moravel;
using namespace varo::moravel::test;

namespace
{
/** A steady instrument to the main out, and a last take of two files of
    1.5 MB each: copied in more than one piece apiece. */
juce::File buildRigWithTake (ExportWorld& world)
{
    world.installVst3 ("VARO HUM");
    auto& engine = *world.engine;
    engine.rigTree.setProperty (rig::name, "KILLED", nullptr);
    addField (engine, "hum", "VARO HUM");
    addGate (engine, "g1", rig::kAudio, "field:hum", rig::kMain);

    auto const take = world.dir.getChildFile ("takes/KILLED 2026-12-15 17-07-09");
    take.createDirectory();
    juce::MemoryBlock bytes (3 << 19);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) (i * 7);
    for (auto const* name : { "01 HUM.wav", "MAIN OUT.wav" })
        take.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
    engine.lastTake = take;
    return take;
}

/** Runs the job in a child process that ends by SIGKILL (the job kills it):
    true when it did, within two minutes. */
bool killedWhile (std::function<void()> const& job)
{
    auto const child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        job();
        ::_exit (0);
    }
    int status = 0;
    auto const end = juce::Time::getMillisecondCounter() + 120000;
    while (::waitpid (child, &status, WNOHANG) == 0 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    if (juce::Time::getMillisecondCounter() >= end)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
        return false;
    }
    return WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL;
}

exporter::Options optionsFor (std::function<bool()> stopped)
{
    exporter::Options options;
    options.stemBars = 1;
    options.sampleRate = 48000.0;
    options.stopped = std::move (stopped);
    return options;
}
} // namespace

TEST (StoppedExport, AKillAnywhereAfterTheStemsLeavesNothingNamed)
{
    ExportWorld world;
    buildRigWithTake (world);

    // How often the export looks at `stopped` from the start to its end.
    int looks = 0;
    auto const whole = world.dir.getChildFile ("whole");
    auto const counted = exporter::toAbleton (*world.engine, *world.catalog, whole, optionsFor ([&looks] { ++looks; return false; }));
    ASSERT_TRUE (counted.ok) << counted.message;
    ASSERT_TRUE (whole.getChildFile ("TAKE KILLED 2026-12-15 17-07-09").isDirectory());

    // Killed at each of the last looks: the stems' last blocks, the take's
    // copy piece by piece, the note and the set written, just before their
    // move into place. Before that move nothing of the export has a name.
    constexpr int kLastLooks = 14;
    ASSERT_GT (looks, kLastLooks);
    world.out.createDirectory();
    for (int at = looks - kLastLooks; at < looks; ++at)
    {
        EXPECT_TRUE (killedWhile ([&world, at]
        {
            int seen = 0;
            exporter::toAbleton (*world.engine, *world.catalog, world.out, optionsFor ([&seen, at]
            {
                if (++seen == at)
                    ::raise (SIGKILL);
                return false;
            }));
        })) << "look " << at << " of " << looks << ": not ended by its kill within two minutes";
        EXPECT_TRUE (treeOf (world.out).isEmpty()) << "killed at look " << at << " of " << looks << ": "
                                                   << treeOf (world.out).joinIntoString (" | ");
        for (auto const& f : world.out.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            f.deleteRecursively();
    }
}

TEST (StoppedExport, ATakeCopyThatCantBeWrittenWholeLeavesNothing)
{
    ExportWorld world;
    auto const take = buildRigWithTake (world);
    world.out.createDirectory();
    world.out.getChildFile ("mine.txt").replaceWithText ("the user's");
    auto const before = treeOf (world.out);

    exporter::Result result;
    {
        FileSizeLimit full (1 << 20);  // the stems of 1 bar, the set and the note fit, the take's files don't
        result = world.run (1);
    }
    EXPECT_FALSE (result.ok);
    auto const first = world.out.getChildFile ("TAKE " + take.getFileName()).getChildFile ("01 HUM.wav");
    EXPECT_EQ (result.message, "COULDN'T WRITE " + first.getFullPathName() + ": THE DISK IS FULL (OR A FILE SIZE LIMIT WAS REACHED)");
    EXPECT_EQ (treeOf (world.out), before) << treeOf (world.out).joinIntoString (" | ");
    EXPECT_EQ (result.takeCopy, juce::File());

    // With room, the same export is whole.
    auto const again = world.run (1);
    ASSERT_TRUE (again.ok) << again.message;
    EXPECT_EQ (again.takeCopy.getChildFile ("MAIN OUT.wav").getSize(), 3 << 19);
    EXPECT_EQ (again.stemsWritten, 2);
}

//==============================================================================
// What a kill leaves, and the next export.
namespace
{
/** Replacements made while it exists write named files, as on a file system
    without unnamed ones. */
struct NamedFilesOnly
{
    NamedFilesOnly() { files::Replacement::allowUnnamed (false); }
    ~NamedFilesOnly() { files::Replacement::allowUnnamed (true); }
};

/** The renames of whole files seen so far, and the one to die at (0: none). */
std::atomic<int> renamesSeen { 0 };
int dieAtRename = 0;
bool dieAfterRename = false;

int renameOrDie (char const* from, char const* to)
{
    auto const n = ++renamesSeen;
    if (n == dieAtRename && ! dieAfterRename)
        ::raise (SIGKILL);
    auto const done = ::rename (from, to);
    if (n == dieAtRename && dieAfterRename)
        ::raise (SIGKILL);
    return done;
}

/** Counts the renames from here on, and dies at one of them when asked. */
struct RenamesCounted
{
    RenamesCounted() { renamesSeen = 0; files::renameCall = &renameOrDie; }
    ~RenamesCounted() { files::renameCall = &::rename; }
};

/** An export as the command line makes one: the folder claimed, then written. */
exporter::Result claimedExport (ExportWorld& world, juce::File const& folder, exporter::Options const& options,
                                juce::File* claimed = nullptr)
{
    auto const claim = exporter::claimFolder (folder, exporter::legalNameOf (world.engine->rigTree), false);
    if (claimed != nullptr)
        *claimed = claim.folder;
    if (claim.problem.isNotEmpty())
    {
        exporter::Result failed;
        failed.message = claim.problem;
        return failed;
    }
    auto result = exporter::toAbleton (*world.engine, *world.catalog, claim.folder, options);
    if (! result.ok)
        claim.release();
    return result;
}

/** The names in the tree (sizes left out: a note's time may be longer). */
juce::StringArray namesOf (juce::File const& folder)
{
    juce::StringArray names;
    for (auto const& line : treeOf (folder))
        names.add (line.endsWithChar ('/') ? line : line.upToLastOccurrenceOf (" ", false, false));
    return names;
}

/** The hidden files and folders below the folder: what only a writer or a mark leaves. */
juce::StringArray hiddenIn (juce::File const& folder)
{
    juce::StringArray hidden;
    for (auto const& name : namesOf (folder))
        if (name.startsWithChar ('.') || name.contains ("/."))
            hidden.add (name);
    return hidden;
}
} // namespace

// An export killed while it plays its stems, on a file system without unnamed
// files, into a folder that holds an earlier export: its project folder is
// taken by the next export, which clears what it left.
TEST (KilledExport, WithoutUnnamedFilesTheNextExportClearsItsProjectFolderAndTakesIt)
{
    NamedFilesOnly named;
    ExportWorld world;
    buildRigWithTake (world);
    auto const whole = claimedExport (world, world.out, optionsFor ({}));
    ASSERT_TRUE (whole.ok) << whole.message;
    auto const earlier = namesOf (world.out);
    auto const project = world.out.getChildFile ("KILLED Project");

    // Killed at the first look at the stems' blocks, half way, and at the last.
    int looks = 0;
    auto const counted = exporter::toAbleton (*world.engine, *world.catalog, world.dir.getChildFile ("count"),
                                              optionsFor ([&looks] { ++looks; return false; }));
    ASSERT_TRUE (counted.ok) << counted.message;
    for (auto const at : { 2, looks / 2, looks - 1 })
    {
        ASSERT_TRUE (killedWhile ([&world, at]
        {
            int seen = 0;
            claimedExport (world, world.out, optionsFor ([&seen, at]
            {
                if (++seen == at)
                    ::raise (SIGKILL);
                return false;
            }));
        })) << "look " << at;
        ASSERT_TRUE (project.isDirectory()) << "look " << at << ": the killed export had its project folder";
        ASSERT_FALSE (hiddenIn (project).isEmpty()) << "look " << at << ": " << namesOf (project).joinIntoString (" | ");

        juce::File claimed;
        auto const next = claimedExport (world, world.out, optionsFor ({}), &claimed);
        ASSERT_TRUE (next.ok) << next.message;
        EXPECT_EQ (claimed, project) << "look " << at << ": went into " << claimed.getFullPathName();
        EXPECT_TRUE (hiddenIn (world.out).isEmpty()) << "look " << at << ": " << hiddenIn (world.out).joinIntoString (" | ");
        EXPECT_EQ (namesOf (project), earlier) << "look " << at << ": " << namesOf (project).joinIntoString (" | ");
        project.deleteRecursively();
    }
}

// Killed before or after each rename of the run that puts its files in place,
// with unnamed files (a hidden name left between link and rename) and without
// (the hidden files of the writers still to come): the next export into the
// same folder clears it all and goes there, unless the set was in place.
class KilledPlacing : public ::testing::TestWithParam<bool> {};

TEST_P (KilledPlacing, TheNextExportClearsWhatItPutInPlaceAndTakesTheFolder)
{
    std::optional<NamedFilesOnly> named;
    if (! GetParam())
        named.emplace();
    ExportWorld world;
    buildRigWithTake (world);
    if (GetParam() && ! files::Replacement (world.dir.getChildFile ("probe")).unnamed())
        GTEST_SKIP() << "the temporary folder's file system makes no unnamed files";

    // The renames of a whole export, and what it leaves.
    auto const clean = world.dir.getChildFile ("clean");
    int renames = 0;
    {
        RenamesCounted counted;
        auto const result = claimedExport (world, clean, optionsFor ({}));
        ASSERT_TRUE (result.ok) << result.message;
        renames = renamesSeen.load();
    }
    auto const wholeExport = namesOf (clean);
    // Two stems, the take's two files, the note and the set, and the mark of that run.
    ASSERT_GE (renames, 6) << wholeExport.joinIntoString (" | ");

    for (int at = 1; at <= renames; ++at)
    {
        for (auto const after : { false, true })
        {
            auto const what = juce::String (after ? "after" : "before") + " rename " + juce::String (at);
            auto const folder = world.dir.getChildFile ("killed " + juce::String (at) + (after ? " after" : ""));
            ASSERT_TRUE (killedWhile ([&world, &folder, at, after]
            {
                RenamesCounted counted;
                dieAtRename = at;
                dieAfterRename = after;
                claimedExport (world, folder, optionsFor ({}));
            })) << what;

            // Once the set is in place, the export is whole: the next goes beside it.
            auto const setInPlace = after && at == renames;
            EXPECT_EQ (exporter::isFree (folder), ! setInPlace) << what << ": " << namesOf (folder).joinIntoString (" | ");
            juce::File claimed;
            auto const next = claimedExport (world, folder, optionsFor ({}), &claimed);
            ASSERT_TRUE (next.ok) << what << ": " << next.message;
            EXPECT_EQ (claimed, setInPlace ? folder.getChildFile ("KILLED Project") : folder)
                << what << ": went into " << claimed.getFullPathName();
            EXPECT_TRUE (hiddenIn (folder).isEmpty()) << what << ": " << hiddenIn (folder).joinIntoString (" | ");
            EXPECT_EQ (namesOf (claimed), wholeExport) << what << ": " << namesOf (claimed).joinIntoString (" | ");
        }
    }
}

INSTANTIATE_TEST_SUITE_P (FileSystems, KilledPlacing, ::testing::Values (true, false),
                          [] (auto const& info) { return info.param ? "UnnamedFiles" : "NamedFilesOnly"; });

// What the clearing removes: only what the program can tell as its own.
TEST (KilledExport, TheClearingRemovesNothingThatIsntTheProgramsOwn)
{
    ExportWorld world;
    auto const folder = world.out;
    auto const stems = folder.getChildFile ("STEMS");
    stems.createDirectory();
    auto const write = [&folder] (juce::String const& name) { folder.getChildFile (name).replaceWithText ("x"); };
    auto const mark = [&folder] (juce::String const& heading, juce::StringArray const& names)
    { folder.getChildFile (exporter::placingMarkName).replaceWithText (heading + "\n" + names.joinIntoString ("\n") + "\n"); };
    juce::String const heading { "VARO MORAVEL: an export is putting these in place here" };

    // What the placing run put in place, and what is the user's or outside.
    for (auto const* name : { "STEMS/01 HUM.wav", "ABOUT THIS EXPORT.txt", "STEMS/mine.wav", "STEMS/.01 HUM_temp12345678.wav" })
        write (name);
    world.dir.getChildFile ("outside.txt").replaceWithText ("the user's");
    folder.getChildFile ("sub").createDirectory();
    write ("sub/deep.txt");
    ::symlink (world.dir.getChildFile ("outside.txt").getFullPathName().toRawUTF8(),
               stems.getChildFile ("02 LINK.wav").getFullPathName().toRawUTF8());
    // A writer alive in this process beside them.
    NamedFilesOnly named;
    files::Replacement alive (stems.getChildFile ("03 ALIVE.wav"), true);
    ASSERT_FALSE (alive.unnamed());

    mark (heading, { "STEMS/", "STEMS/01 HUM.wav", "STEMS/02 LINK.wav", "../outside.txt", "/etc/hostname", "sub/",
                     "sub/deep.txt/../deep.txt", "STEMS/sub/deep.wav", "ABOUT THIS EXPORT.txt", "KILLED.als" });
    auto const removed = exporter::clearKilledExport (folder);
    EXPECT_EQ (removed, juce::Array<juce::File> ({ stems.getChildFile ("01 HUM.wav"), folder.getChildFile ("ABOUT THIS EXPORT.txt"),
                                                   folder.getChildFile (exporter::placingMarkName) }))
        << namesOf (folder).joinIntoString (" | ");
    EXPECT_EQ (world.dir.getChildFile ("outside.txt").loadFileAsString(), "the user's");
    EXPECT_TRUE (stems.getChildFile ("02 LINK.wav").isSymbolicLink());
    EXPECT_TRUE (alive.file().existsAsFile()) << "its writer lives";
    EXPECT_TRUE (stems.getChildFile ("mine.wav").existsAsFile());
    EXPECT_TRUE (stems.getChildFile (".01 HUM_temp12345678.wav").existsAsFile()) << "a name of another program's";
    EXPECT_TRUE (folder.getChildFile ("sub/deep.txt").existsAsFile());

    // A mark whose set is in place is a whole export's: only the mark goes.
    write ("STEMS/01 HUM.wav");
    write ("KILLED.als");
    mark (heading, { "STEMS/01 HUM.wav", "KILLED.als" });
    EXPECT_EQ (exporter::clearKilledExport (folder), juce::Array<juce::File> (folder.getChildFile (exporter::placingMarkName)));
    EXPECT_TRUE (stems.getChildFile ("01 HUM.wav").existsAsFile());

    // A file of that name that isn't the program's mark stays, and so does what it names.
    folder.getChildFile ("KILLED.als").deleteFile();
    mark ("something else", { "STEMS/01 HUM.wav", "KILLED.als" });
    EXPECT_TRUE (exporter::clearKilledExport (folder).isEmpty());
    EXPECT_TRUE (stems.getChildFile ("01 HUM.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile (exporter::placingMarkName).existsAsFile());
}

// A kill between the making of STEMS (or a take's copy folder) and of the
// first hidden file in it, on a file system without unnamed files, leaves the
// folder empty: the next export takes that project folder. Beside a set, an
// empty folder is the whole export's and stays.
TEST (KilledExport, AProjectFolderHoldingOnlyEmptyFoldersOfAnExportIsTakenByTheNext)
{
    ExportWorld world;
    buildRigWithTake (world);
    auto const whole = claimedExport (world, world.out, optionsFor ({}));
    ASSERT_TRUE (whole.ok) << whole.message;
    auto const project = world.out.getChildFile ("KILLED Project");

    for (auto const* left : { "STEMS", "TAKE KILLED 2026-12-15 17-07-09" })
    {
        ASSERT_TRUE (project.getChildFile (left).createDirectory()) << left;
        juce::File claimed;
        auto const next = claimedExport (world, world.out, optionsFor ({}), &claimed);
        ASSERT_TRUE (next.ok) << left << ": " << next.message;
        EXPECT_EQ (claimed, project) << left << ": went into " << claimed.getFullPathName();
        EXPECT_TRUE (project.getChildFile ("KILLED.als").existsAsFile()) << left;
        EXPECT_EQ (next.stemsWritten, 2) << left;
        EXPECT_EQ (next.takeCopy.getChildFile ("MAIN OUT.wav").getSize(), 3 << 19) << left << ": the take is copied whole";
        project.deleteRecursively();
    }

    auto const set = world.dir.getChildFile ("set");
    set.getChildFile ("STEMS").createDirectory();
    set.getChildFile ("KILLED.als").replaceWithText ("a set");
    EXPECT_TRUE (exporter::clearKilledExport (set).isEmpty());
    EXPECT_TRUE (set.getChildFile ("STEMS").isDirectory());
}

// A folder of the user's, and a take, holding names that aren't UTF-8 (a disk
// from another system, a download): the next export passes over them, clears
// what a killed export left beside them, copies only the take's sound files
// and goes into the folder.
TEST (KilledExport, NamesThatArentUtf8AreLeftAloneAndTheNextExportStillClearsAndTakesTheFolder)
{
    NamedFilesOnly named;
    ExportWorld world;
    auto const take = buildRigWithTake (world);
    ASSERT_TRUE (killedWhile ([&world]
    {
        int seen = 0;
        claimedExport (world, world.out, optionsFor ([&seen]
        {
            if (++seen == 2)
                ::raise (SIGKILL);
            return false;
        }));
    }));
    auto const stems = world.out.getChildFile ("STEMS");
    ASSERT_TRUE (stems.isDirectory()) << "the killed export's writers had made their folder";

    NamesNotUtf8 inFolder (world.out), inTake (take);
    ASSERT_EQ (inFolder.there() + inTake.there(), inFolder.made() + inTake.made());

    juce::File claimed;
    auto const next = claimedExport (world, world.out, optionsFor ({}), &claimed);
    ASSERT_TRUE (next.ok) << next.message;
    EXPECT_EQ (claimed, world.out) << "went into " << claimed.getFullPathName();
    EXPECT_EQ (inFolder.there() + inTake.there(), inFolder.made() + inTake.made()) << "none of them is the program's";

    juce::StringArray inStems, inCopy;
    for (auto const& f : text::childrenOf (stems))
        inStems.add (f.getFileName());
    for (auto const& f : text::childrenOf (next.takeCopy))
        inCopy.add (f.getFileName());
    inStems.sort (false);
    inCopy.sort (false);
    EXPECT_EQ (inStems, juce::StringArray ({ "01 HUM.wav", "MAIN OUT (THE WHOLE MIX).wav" })) << "no killed writer's file is left";
    EXPECT_EQ (inCopy, juce::StringArray ({ "01 HUM.wav", "MAIN OUT.wav" }));
}

// A mark that a damaged disk changed a byte of, beside a whole export whose
// names aren't plain ASCII: read line by line as UTF-8, it still names the set
// that is there, and the export's files stay.
TEST (KilledExport, AMarkWithABadByteIsStillReadAsTheProgramWroteIt)
{
    ExportWorld world;
    auto const folder = world.out;
    folder.getChildFile ("STEMS").createDirectory();
    auto const set = juce::String::fromUTF8 ("NOCHE \xC3\x91" "AND\xC3\x9A.als");
    for (auto const& name : { juce::String ("STEMS/01 HUM.wav"), set })
        folder.getChildFile (name).replaceWithText ("x");
    juce::MemoryOutputStream mark;
    mark << "VARO MORAVEL: an export is putting these in place here\nSTEMS/01 HUM.wav\n";
    mark.writeByte ((char) 0xFF);
    mark << "\n" << set << "\n";
    folder.getChildFile (exporter::placingMarkName).replaceWithData (mark.getData(), mark.getDataSize());

    EXPECT_EQ (exporter::clearKilledExport (folder), juce::Array<juce::File> (folder.getChildFile (exporter::placingMarkName)));
    EXPECT_TRUE (folder.getChildFile ("STEMS/01 HUM.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile (set).existsAsFile());
}
