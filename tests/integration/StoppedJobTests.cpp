// A render or an export on the command line stopped part way, by Ctrl-C
// (SIGINT), a kill (SIGTERM) or a kill that can't be caught (SIGKILL), at
// moments chosen by what the program is doing: just started, its first file
// begun, that file grown; and, many times over, its first moments (made,
// running, scanning the products), also when whoever started it left the stop
// signals blocked. Whatever stopped it, the folder is left as it was
// found (an older WAV byte for byte, no hidden file, no set without its
// stems) and the exit status names the signal. On a disk without unnamed
// files, what a killed export leaves is cleared by the next export there.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DemoInstall.h"
#include "ProgramProcess.h"
#include "support/FolderTree.h"
#include "support/LiveSetFixture.h"

using namespace varo::moravel::test;

namespace
{
enum class Job
{
    render,          // over an older WAV
    exportInto,      // into a folder of the user's that holds a file of theirs
    exportNew        // into a folder that isn't there
};

enum class Moment
{
    started,  // as soon as the process runs
    begun,    // once it holds a file open in the folder
    grown     // once that file holds some megabytes
};

struct StopCase
{
    Job job;
    int signal;
    Moment moment;
};

juce::String nameOf (StopCase const& c)
{
    juce::String const jobs[] { "Render", "ExportIntoAFolder", "ExportIntoANewFolder" };
    juce::String const moments[] { "Started", "Begun", "Grown" };
    auto const signal = c.signal == SIGINT ? "SIGINT" : c.signal == SIGTERM ? "SIGTERM" : "SIGKILL";
    return jobs[(int) c.job] + "_" + signal + "_" + moments[(int) c.moment];
}

/** A work folder of the test's own beside the demo products, with Live's
    blank set where the export finds it; gone with the test. */
class JobFolder
{
protected:
    explicit JobFolder (char const* name)
        : work (home.getChildFile ("work").getNonexistentChildFile (name, ""))
    {
        work.createDirectory();
        installBlankSet (applications, "Ableton Live 12 Suite.app", *fullBlankSetXml());
    }

    ~JobFolder() { work.deleteRecursively(); }

    juce::File const home = installDemoProducts();
    juce::File const work;
    juce::File const applications = work.getChildFile ("Applications");
};

class StoppedJob : public ::testing::TestWithParam<StopCase>, protected JobFolder
{
protected:
    StoppedJob() : JobFolder ("stopped") {}

    /** Runs the program to its end with the arguments, in the work folder. */
    int runToEnd (juce::StringArray const& args)
    {
        return ProgramProcess::run ({ args, home, work, { "VARO_APPLICATIONS=" + applications.getFullPathName() } }, nullptr,
                                    10 * 60 * 1000);
    }

    juce::File const folder = work.getChildFile ("out");
};

TEST_P (StoppedJob, LeavesTheFolderAsItWasAndEndsByTheSignal)
{
    auto const& c = GetParam();

    // The folder as the user had it.
    juce::StringArray args;
    auto const older = folder.getChildFile ("out.wav");
    juce::MemoryBlock olderBytes;
    if (c.job == Job::render)
    {
        folder.createDirectory();
        ASSERT_EQ (runToEnd ({ "--render", "AGUA PRIMERA", "1", older.getFullPathName() }), 0);
        ASSERT_TRUE (older.loadFileAsData (olderBytes));
        args = { "--render", "TIERRA Y SAL", "3000", older.getFullPathName() };
    }
    else
    {
        if (c.job == Job::exportInto)
        {
            folder.createDirectory();
            folder.getChildFile ("mine.txt").replaceWithText ("the user's");
        }
        args = { "--export", "TIERRA Y SAL", folder.getFullPathName(), "200" };
    }
    auto const before = treeOf (folder);
    auto const existed = folder.exists();

    ProgramProcess program ({ args, home, work, { "VARO_APPLICATIONS=" + applications.getFullPathName() } });
    ASSERT_TRUE (program.isRunning());

    // The moment, taken from what the program does; generous on a busy machine.
    auto const wanted = c.moment == Moment::grown ? juce::int64 (8 << 20) : juce::int64 (0);
    if (c.moment != Moment::started)
    {
        auto const end = juce::Time::getMillisecondCounter() + 120000;
        while (program.writingIn (folder) < wanted && program.wait (0) == -1 && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
        ASSERT_GE (program.writingIn (folder), wanted) << "the job never got that far: " << program.out() << program.err();
    }

    program.signal (c.signal);
    EXPECT_EQ (program.wait (120000), 128 + c.signal) << program.out() << program.err();

    // Nothing of the job is left: no hidden file, no set, no note, no stems.
    if (! existed && c.signal != SIGKILL)
    {
        EXPECT_FALSE (folder.exists()) << treeOf (folder).joinIntoString (" | ");
    }
    else if (! existed)
    {
        // Killed without a chance to tidy up, what it made of the folder may stay, empty.
        EXPECT_TRUE (treeOf (folder).isEmpty()) << treeOf (folder).joinIntoString (" | ");
    }
    else
    {
        EXPECT_EQ (treeOf (folder), before) << treeOf (folder).joinIntoString (" | ");
    }

    if (c.job == Job::render)
    {
        juce::MemoryBlock now;
        ASSERT_TRUE (older.loadFileAsData (now));
        EXPECT_TRUE (now == olderBytes) << "the older WAV is kept byte for byte";
    }
    if (c.job == Job::exportInto)
    {
        EXPECT_EQ (folder.getChildFile ("mine.txt").loadFileAsString(), "the user's");
    }
}

std::vector<StopCase> stopCases()
{
    std::vector<StopCase> cases;
    for (auto job : { Job::render, Job::exportInto, Job::exportNew })
    {
        for (auto signal : { SIGINT, SIGTERM, SIGKILL })
            for (auto moment : { Moment::begun, Moment::grown })
                cases.push_back ({ job, signal, moment });
        cases.push_back ({ job, SIGTERM, Moment::started });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Table, StoppedJob, ::testing::ValuesIn (stopCases()),
                          [] (auto const& info) { return nameOf (info.param).toStdString(); });

//==============================================================================
// The first moments of a job: a Ctrl-C right after Enter, a kill by a script
// that gives up at once. Each moment is taken many times over, since a signal
// that lands in a gap is lost only now and then.

enum class Early
{
    forked,    // the process is made, its program not yet started
    running,   // its program runs, at its very start
    scanning   // it loads a product to learn what it is (its first scan)
};

struct EarlyCase
{
    Job job;
    int signal;
    Early moment;
    bool held = false;  // whoever started the job left the stop signals blocked
};

juce::String nameOf (EarlyCase const& c)
{
    juce::String const moments[] { "Forked", "Running", "Scanning" };
    return nameOf (StopCase { c.job, c.signal, Moment::started }).upToLastOccurrenceOf ("_", true, false)
           + moments[(int) c.moment] + (c.held ? "_Held" : "");
}

/** True once the process runs the program itself, not the test's copy of
    itself that starts it. */
bool runsTheProgram (pid_t pid)
{
    struct stat running {}, program {};
    return ::stat (("/proc/" + juce::String (pid) + "/exe").toRawUTF8(), &running) == 0
           && ::stat (VARO_APP_PATH, &program) == 0 && running.st_dev == program.st_dev && running.st_ino == program.st_ino;
}

/** True once the process has a product's module loaded. */
bool loadsAProduct (pid_t pid)
{
    return juce::File ("/proc/" + juce::String (pid) + "/maps").loadFileAsString().contains ("/.vst3/");
}

class EarlyStop : public ::testing::TestWithParam<EarlyCase>, protected JobFolder
{
protected:
    EarlyStop() : JobFolder ("early") {}
};

TEST_P (EarlyStop, EndsByTheSignalWithNothingLeftEveryTime)
{
    auto const& c = GetParam();
    constexpr int rounds = 12;
    auto const deadline = juce::Time::getMillisecondCounter() + 6 * 60 * 1000;

    juce::StringArray failures;
    int done = 0;
    for (; done < rounds && juce::Time::getMillisecondCounter() < deadline; ++done)
    {
        // A home of the round's own, with the demo products through a link:
        // the job scans them first, and what a scan stopped part way leaves
        // in its settings folder is kept out of the other tests' way.
        auto const round = work.getChildFile ("round " + juce::String (done));
        round.createDirectory();
        ASSERT_TRUE (home.getChildFile (".vst3").createSymbolicLink (round.getChildFile (".vst3"), true));
        auto const folder = round.getChildFile ("out");
        auto const target = folder.getChildFile ("out.wav");
        auto const args = c.job == Job::render
                              ? juce::StringArray { "--render", "TIERRA Y SAL", "60", target.getFullPathName() }
                              : juce::StringArray { "--export", "TIERRA Y SAL", folder.getFullPathName(), "50" };
        if (c.job == Job::render)
            folder.createDirectory();

        ProgramProcess::Options options { args, round, round, { "VARO_APPLICATIONS=" + applications.getFullPathName() } };
        options.stopSignalsHeld = c.held;
        ProgramProcess program (options);
        ASSERT_TRUE (program.isRunning());

        // As soon as the moment comes: the signal is sent straight after it is seen.
        auto const end = juce::Time::getMillisecondCounter() + 120000;
        auto const reached = [&]
        {
            auto const pid = program.id();
            return c.moment == Early::forked || (c.moment == Early::running && runsTheProgram (pid))
                   || (c.moment == Early::scanning && loadsAProduct (pid));
        };
        auto got = false;  // a product is loaded for its scan, then let go
        while (! (got = reached()) && program.wait (0) == -1 && juce::Time::getMillisecondCounter() < end)
            std::this_thread::yield();
        ASSERT_TRUE (got) << "round " << done << ": the job never got that far (exit " << program.wait (0)
                                << "): " << program.out() << program.err();

        program.signal (c.signal);
        auto const code = program.wait (120000);
        // The render's folder was there and stays empty; the export's was not and isn't.
        auto const left = treeOf (folder);
        auto const clean = c.job == Job::render ? left.isEmpty() : ! folder.exists();
        // A scan stopped part way never leaves the file it was looking at
        // listed as one that crashed it: the next scan would shut that product out.
        auto const crashList = round.getChildFile (".config/Quillmoor/VARO MORAVEL/plugins-scan.txt");
        if (code != 128 + c.signal || ! clean || crashList.exists())
            failures.add ("round " + juce::String (done) + ": exit " + juce::String (code) + ", left "
                          + left.joinIntoString (" | ")
                          + (crashList.exists() ? ", crash list: " + crashList.loadFileAsString().trim() : juce::String()));
    }

    EXPECT_GE (done, 3) << "too few rounds within the time";
    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " of " << done << " rounds:\n"
                                     << failures.joinIntoString ("\n");
}

std::vector<EarlyCase> earlyCases()
{
    std::vector<EarlyCase> cases;
    for (auto job : { Job::render, Job::exportNew })
        for (auto signal : { SIGINT, SIGTERM })
        {
            for (auto moment : { Early::forked, Early::running, Early::scanning })
                cases.push_back ({ job, signal, moment });
            // Blocked from the start, a stop still reaches the job: it is let in
            // as the job is ready for it.
            cases.push_back ({ job, signal, Early::running, true });
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Table, EarlyStop, ::testing::ValuesIn (earlyCases()),
                          [] (auto const& info) { return nameOf (info.param).toStdString(); });

TEST (StoppedJobExport, AnExportAfterAStoppedOneGoesIntoTheSameFolderWhole)
{
    // The folder a stopped export leaves is one an export may take again.
    auto const home = installDemoProducts();
    auto const work = home.getChildFile ("work").getNonexistentChildFile ("again", "");
    auto const applications = work.getChildFile ("Applications");
    installBlankSet (applications, "Ableton Live 12 Suite.app", *fullBlankSetXml());
    auto const folder = work.getChildFile ("out");
    folder.createDirectory();
    ProgramProcess::Options options { { "--export", "TIERRA Y SAL", folder.getFullPathName(), "200" }, home, work,
                                      { "VARO_APPLICATIONS=" + applications.getFullPathName() } };
    {
        ProgramProcess program (options);
        auto const end = juce::Time::getMillisecondCounter() + 120000;
        while (program.writingIn (folder) < (1 << 20) && program.wait (0) == -1 && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
        program.signal (SIGINT);
        EXPECT_EQ (program.wait (120000), 128 + SIGINT);
    }

    options.args = { "--export", "TIERRA Y SAL", folder.getFullPathName(), "1" };
    juce::String out;
    EXPECT_EQ (ProgramProcess::run (options, &out, 10 * 60 * 1000), 0) << out;
    EXPECT_TRUE (out.contains ("exported " + folder.getChildFile ("TIERRA Y SAL.als").getFullPathName())) << out;
    EXPECT_EQ (folder.getChildFile ("STEMS").getNumberOfChildFiles (juce::File::findFiles), 4);
    work.deleteRecursively();
}

// On a disk that refuses unnamed files (bindfs, a FUSE file system such as an
// NTFS drive's, mounted in a mount namespace of this test's own), an export
// killed while it plays its stems leaves the hidden files of its writers. The
// next export that would write there, into the project folder the killed one
// had or into the new folder it had made, clears them and takes that folder.
TEST (StoppedJobExport, OnADiskWithoutUnnamedFilesTheNextExportClearsWhatAKilledOneLeft)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a FUSE mount of the test's own needs root";
    if (std::system ("command -v bindfs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "bindfs is not installed (scripts/setup.sh installs it)";

    auto const home = installDemoProducts();
    auto const work = home.getChildFile ("work").getNonexistentChildFile ("fuse", "");
    auto const applications = work.getChildFile ("Applications");
    installBlankSet (applications, "Ableton Live 12 Suite.app", *fullBlankSetXml());
    auto const disk = work.getChildFile ("disk");
    auto const mounted = work.getChildFile ("mounted");
    ASSERT_TRUE (disk.createDirectory() && mounted.createDirectory());

    // This thread's mounts from here on are its own; the programs it starts share them.
    if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of the test's own here (unshare, CAP_SYS_ADMIN)";
    auto const bindfs = "bindfs '" + disk.getFullPathName() + "' '" + mounted.getFullPathName() + "'";
    if (std::system (bindfs.toRawUTF8()) != 0)
        GTEST_SKIP() << "bindfs could not mount here (no /dev/fuse?)";
    struct Unmount
    {
        juce::File folder;
        ~Unmount() { ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } const unmount { mounted };
    if (auto const fd = ::open (mounted.getFullPathName().toRawUTF8(), O_TMPFILE | O_RDWR, 0600); fd >= 0)
    {
        ::close (fd);
        GTEST_SKIP() << "bindfs makes unnamed files here";
    }

    ProgramProcess::Options options { {}, home, work, { "VARO_APPLICATIONS=" + applications.getFullPathName() } };
    auto const exportInto = [&options] (juce::File const& folder, char const* bars)
    {
        options.args = { "--export", "AGUA PRIMERA", folder.getFullPathName(), bars };
        return options;
    };
    auto const hiddenBelow = [] (juce::File const& folder)
    {
        juce::StringArray hidden;
        for (auto const& line : treeOf (folder))
            if (line.startsWithChar ('.') || line.contains ("/."))
                hidden.add (line);
        return hidden;
    };

    struct Case
    {
        char const* what;
        bool holdsAnExport;      // the folder holds a whole export before the one killed
        char const* takenAgain;  // where the killed export went, and the next goes: "." the folder itself
    };
    for (auto const& c : { Case { "a folder with an export", true, "AGUA PRIMERA Project" },
                           Case { "a new folder", false, "." } })
    {
        auto const folder = mounted.getChildFile (c.what);
        if (c.holdsAnExport)
        {
            juce::String out;
            ASSERT_EQ (ProgramProcess::run (exportInto (folder, "2"), &out, 10 * 60 * 1000), 0) << c.what << ": " << out;
        }
        auto const taken = juce::String (c.takenAgain) == "." ? folder : folder.getChildFile (c.takenAgain);

        {
            ProgramProcess killed (exportInto (folder, "200"));
            auto const end = juce::Time::getMillisecondCounter() + 120000;
            while (killed.writingIn (taken) < (4 << 20) && killed.wait (0) == -1 && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (5);
            ASSERT_GE (killed.writingIn (taken), 4 << 20) << c.what << ": the export never got that far: " << killed.err();
            killed.signal (SIGKILL);
            ASSERT_EQ (killed.wait (120000), 128 + SIGKILL);
        }
        ASSERT_FALSE (hiddenBelow (taken).isEmpty()) << c.what << ": a killed writer's files stay until the next export";

        juce::String out;
        EXPECT_EQ (ProgramProcess::run (exportInto (folder, "1"), &out, 10 * 60 * 1000), 0) << c.what << ": " << out;
        EXPECT_TRUE (out.contains ("exported " + taken.getChildFile ("AGUA PRIMERA.als").getFullPathName())) << c.what << ": " << out;
        EXPECT_TRUE (hiddenBelow (folder).isEmpty()) << c.what << ": " << hiddenBelow (folder).joinIntoString (" | ");
        EXPECT_FALSE (folder.getChildFile ("AGUA PRIMERA 2 Project").exists()) << c.what;
        EXPECT_TRUE (taken.getChildFile ("STEMS").getNumberOfChildFiles (juce::File::findFiles) > 0) << c.what;
    }
    ::umount2 (mounted.getFullPathName().toRawUTF8(), MNT_DETACH);
    work.deleteRecursively();
}
} // namespace
