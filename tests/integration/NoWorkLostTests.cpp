// No work lost when the program is stopped: a SIGINT or SIGTERM while the
// window is open quits the normal way and saves the working rig; a save at
// quitting that can't be written (a full disk) leaves the earlier working rig
// whole and says so, and why; and without a display the program says why it can't
// open its window instead of crashing on the way. The real program runs under
// a virtual screen (Xvfb; those tests are skipped where it is missing), each
// start in a home of its own.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ProgramProcess.h"

namespace varo::moravel
{
namespace
{
    /** An X server of its own for the tests, started the way every test
        starts one (tests/screen.sh: Xvfb on a free display it names). The
        script's command prints the display and waits on its input: the
        server lives until this closes the pipe, or this process ends. */
    class VirtualScreen
    {
    public:
        VirtualScreen()
        {
            int input[2], output[2];
            if (::pipe2 (input, O_CLOEXEC) != 0)
                return;
            if (::pipe2 (output, O_CLOEXEC) != 0)
            {
                ::close (input[0]);
                ::close (input[1]);
                return;
            }

            pid = ::fork();
            if (pid == 0)
            {
                ::dup2 (input[0], 0);
                ::dup2 (output[1], 1);
                auto const quiet = ::open ("/dev/null", O_WRONLY);
                ::dup2 (quiet, 2);
                // Without Xvfb the script runs the command as it is: no display then.
                ::execlp ("bash", "bash", VARO_SCREEN_SCRIPT, "sh", "-c",
                          "if command -v Xvfb >/dev/null; then echo \"$DISPLAY\"; else echo; fi; read -r _", (char*) nullptr);
                ::_exit (127);
            }
            ::close (input[0]);
            ::close (output[1]);
            holding = input[1];
            if (pid < 0)
            {
                ::close (output[0]);
                return;
            }

            // The display's name once the server listens; nothing when it could not start.
            std::string line;
            char c = 0;
            pollfd wanted { output[0], POLLIN, 0 };
            while (::poll (&wanted, 1, 60000) > 0 && ::read (output[0], &c, 1) == 1 && c != '\n')
                line += c;
            ::close (output[0]);
            if (line.rfind (":", 0) == 0)
                display = juce::String (line);
        }

        ~VirtualScreen()
        {
            if (holding >= 0)
                ::close (holding);
            if (pid > 0)
                ::waitpid (pid, nullptr, 0);
        }

        juce::String display;

    private:
        pid_t pid = -1;
        int holding = -1;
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
        EXPECT_TRUE (program.err().contains ("VARO MORAVEL  |  COULD NOT SAVE  |  " + working.getFullPathName()
                                             + "  |  THE FILE SIZE LIMIT WAS REACHED\n"))
            << "the line says why: " << program.err();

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
