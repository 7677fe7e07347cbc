// An export with stems and a last take to copy, cut short after its stems are
// whole: by a kill that can't be caught, at each moment from the stems' end to
// the set file, or by a take copy that can't be written whole. Either way the
// folder is left as it was found: no stem, no part of the take, no hidden file.

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include "ExportWorld.h"
#include "support/FileSizeLimit.h"
#include "support/FolderTree.h"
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
        auto const child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            int seen = 0;
            exporter::toAbleton (*world.engine, *world.catalog, world.out, optionsFor ([&seen, at]
            {
                if (++seen == at)
                    ::raise (SIGKILL);
                return false;
            }));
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
            FAIL() << "the export killed at look " << at << " never ended";
        }
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL) << "look " << at << " of " << looks;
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
