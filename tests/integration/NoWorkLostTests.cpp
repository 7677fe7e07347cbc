// No work lost when the program is stopped: a SIGINT or SIGTERM while the
// window is open quits the normal way and saves the working rig; a save at
// quitting that can't be written (a full disk) leaves the earlier working rig
// whole and says so; and without a display the program says why it can't
// open its window instead of crashing on the way. The real program runs under
// a virtual screen (Xvfb; those tests are skipped where it is missing), each
// start in a home of its own.

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProgramProcess.h"

namespace varo::moravel
{
namespace
{
    /** An X server of its own for the tests. Its display number is a high
        one: JUCE, in this very process, reaches for display 0 when DISPLAY is
        not set, and must never find this server there. */
    class VirtualScreen
    {
    public:
        VirtualScreen()
        {
            for (int attempt = 0; attempt < 20 && display.isEmpty(); ++attempt)
                start (100 + (int) ((::getpid() + attempt * 37) % 800));
        }

        ~VirtualScreen()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGTERM);
                ::waitpid (pid, nullptr, 0);
            }
        }

        juce::String display;

    private:
        void start (int number)
        {
            auto const socket = juce::File ("/tmp/.X11-unix").getChildFile ("X" + juce::String (number));
            if (socket.exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                return;

            auto const name = ":" + std::to_string (number);
            pid = ::fork();
            if (pid == 0)
            {
                auto const quiet = ::open ("/dev/null", O_WRONLY);
                ::dup2 (quiet, 1);
                ::dup2 (quiet, 2);
                ::execlp ("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1440x900x24", "-nolisten", "tcp", (char*) nullptr);
                ::_exit (127);
            }
            if (pid < 0)
                return;

            // Ready once its socket is there; gone when it could not start.
            for (int i = 0; i < 200; ++i)
            {
                if (socket.exists())
                {
                    display = juce::String (name);
                    return;
                }
                if (::waitpid (pid, nullptr, WNOHANG) == pid)
                    break;
                juce::Thread::sleep (25);
            }
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }

        pid_t pid = -1;
    };

    /** A home with a working rig written by hand (no declaration, no fields):
        whatever the program saves looks different. */
    class Quitting : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (screen().display.isEmpty())
                GTEST_SKIP() << "no Xvfb: the window can't open here";

            ASSERT_TRUE (settings.createDirectory());
            ASSERT_TRUE (working.replaceWithText (handWritten));
        }

        void TearDown() override { home.deleteRecursively(); }

        test::ProgramProcess::Options options (long fileSizeLimit = -1) const
        {
            test::ProgramProcess::Options o;
            o.home = home;
            o.extraEnvironment = { "DISPLAY=" + screen().display, "VARO_WINDOW_CHECK=1" };
            o.fileSizeLimit = fileSizeLimit;
            return o;
        }

        /** One screen for every test here, started by the first. */
        static VirtualScreen& screen()
        {
            static VirtualScreen s;
            return s;
        }

        juce::File const home { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getNonexistentChildFile ("varo-quitting", {}, false) };
        juce::File const settings { home.getChildFile (".config/Quillmoor/VARO MORAVEL") };
        juce::File const working { settings.getChildFile ("last.moravel") };
        juce::String const handWritten { "<RIG name=\"BEFORE THE SIGNAL\" tempo=\"97\" memo=\""
                                         + juce::String::repeatedString ("long enough for a line on stderr ", 60) + "\"/>" };
    };

    class QuitOnASignal : public Quitting, public ::testing::WithParamInterface<int>
    {
    };

    TEST_P (QuitOnASignal, WithTheWindowOpenSavesTheWorkingRig)
    {
        test::ProgramProcess program (options());
        ASSERT_TRUE (program.waitForOutput ("VARO WINDOW", 60000)) << program.err();

        program.signal (GetParam());
        EXPECT_EQ (program.wait (60000), 0) << program.err();

        // Saved by the program: its own form, the rig it was running.
        auto const saved = working.loadFileAsString();
        EXPECT_TRUE (saved.startsWith ("<?xml")) << saved;
        auto const xml = juce::parseXML (saved);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("name"), "BEFORE THE SIGNAL");
        EXPECT_EQ (xml->getDoubleAttribute ("tempo"), 97.0);
        EXPECT_NE (xml->getChildByName ("FIELDS"), nullptr);
        EXPECT_TRUE (settings.getChildFile ("settings.xml").existsAsFile());
    }

    INSTANTIATE_TEST_SUITE_P (NoWorkLost, QuitOnASignal, ::testing::Values (SIGINT, SIGTERM),
                              [] (auto const& info) { return std::string (info.param == SIGINT ? "SIGINT" : "SIGTERM"); });

    TEST_F (Quitting, ASaveThatCantBeWrittenAtQuittingKeepsTheEarlierRigAndSaysSo)
    {
        // Files may not grow past the hand-written rig: the program's own,
        // longer form of it can't be written, as on a full disk.
        test::ProgramProcess program (options ((long) working.getSize() + 16));
        ASSERT_TRUE (program.waitForOutput ("VARO WINDOW", 60000)) << program.err();

        program.signal (SIGTERM);
        EXPECT_EQ (program.wait (60000), 0) << program.err();

        EXPECT_EQ (working.loadFileAsString(), handWritten);
        EXPECT_TRUE (program.err().contains ("COULD NOT SAVE  |  " + working.getFullPathName())) << program.err();

        // Nothing half-written is left beside it.
        for (auto const& f : settings.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            EXPECT_FALSE (f.getFileName().contains ("last") && f != working) << f.getFullPathName();
    }

    TEST (NoDisplay, TheWindowProgramEndsWithItsReasonAndTouchesNoRig)
    {
        auto const home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varo-no-display", {}, false);
        auto const working = home.getChildFile (".config/Quillmoor/VARO MORAVEL/last.moravel");
        ASSERT_TRUE (working.getParentDirectory().createDirectory());
        ASSERT_TRUE (working.replaceWithText ("<RIG name=\"UNTOUCHED\"/>"));

        // A display number nothing serves.
        int number = 4095;
        while (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists())
            --number;

        test::ProgramProcess::Options options;
        options.home = home;
        options.extraEnvironment = { "DISPLAY=:" + juce::String (number) };
        test::ProgramProcess program (options);
        EXPECT_EQ (program.wait (60000), 1) << program.err();
        EXPECT_TRUE (program.err().contains ("NO DISPLAY TO OPEN THE WINDOW ON")) << program.err();
        EXPECT_EQ (working.loadFileAsString(), "<RIG name=\"UNTOUCHED\"/>");

        home.deleteRecursively();
    }

    TEST (NoDisplay, WithNoDisplayNamedTheWindowProgramSaysSoAndLeavesNothingBehind)
    {
        auto const home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varo-no-display", {}, false);
        ASSERT_TRUE (home.createDirectory());

        for (auto const* display : { "", "DISPLAY=" })
        {
            test::ProgramProcess::Options options;
            options.home = home;
            if (juce::String (display).isNotEmpty())
                options.extraEnvironment = { display };
            test::ProgramProcess program (options);
            EXPECT_EQ (program.wait (60000), 1) << display << ": " << program.err();
            EXPECT_EQ (program.err(), "VARO MORAVEL  |  NO DISPLAY TO OPEN THE WINDOW ON  |  --list, --render AND --export WORK WITHOUT ONE\n")
                << display;

            // Only the test's own captures of the output: no settings folder, no lock, no socket.
            juce::StringArray left;
            for (auto const& f : home.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
                if (f.getFileName() != "captures")
                    left.add (f.getFileName());
            EXPECT_TRUE (left.isEmpty()) << display << ": " << left.joinIntoString (", ");
        }
        home.deleteRecursively();
    }

} // namespace
} // namespace varo::moravel
