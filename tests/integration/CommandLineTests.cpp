// The real program on its command line: started as its own process without a
// display, with HOME at a temporary folder that holds the demo products (or,
// for the bare cases, a folder of its own that holds none).

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "DemoInstall.h"
#include "ProgramProcess.h"
#include "support/WavFacts.h"

namespace
{
struct Outcome
{
    int code = -1;
    juce::String out;
    juce::String err;
    long maxResidentKb = 0;

    juce::StringArray outLines() const
    {
        juce::StringArray lines;
        lines.addLines (out);
        lines.removeEmptyStrings (false);
        return lines;
    }
};

struct Launch
{
    juce::StringArray args;
    juce::File home;
    juce::File workingDirectory;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

/** Runs the built program to its end (see ProgramProcess: no display, HOME at
    the launch's home). */
Outcome runProgram (Launch const& launch)
{
    varo::moravel::test::ProgramProcess::Options options;
    options.args = launch.args;
    options.home = launch.home;
    options.workingDirectory = launch.workingDirectory;
    options.fileSizeLimit = launch.fileSizeLimit == RLIM_INFINITY ? -1L : (long) launch.fileSizeLimit;

    varo::moravel::test::ProgramProcess program (options);
    Outcome outcome;
    outcome.code = program.wait (30 * 60 * 1000);
    outcome.maxResidentKb = program.maxResidentKb();
    outcome.out = program.out();
    outcome.err = program.err();
    return outcome;
}

using varo::moravel::test::readWav;

/** An X server of the test's own: Xvfb on a display number it picks itself
    (it writes the number once it listens), stopped when the test says so. */
class OwnXServer
{
public:
    OwnXServer()
    {
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return;

        pid = ::fork();
        if (pid == 0)
        {
            // The write end as descriptor 3 (dup2 leaves it open across exec).
            ::setpgid (0, 0);
            auto const null = ::open ("/dev/null", O_RDWR);
            if (null < 0 || ::dup2 (null, 0) < 0 || ::dup2 (null, 1) < 0 || ::dup2 (null, 2) < 0
                || ::dup2 (ends[1], 3) < 0)
                ::_exit (127);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24", (char*) nullptr);
            ::_exit (127);
        }
        ::close (ends[1]);

        // The number comes as a line when the server is ready; generous for a busy machine.
        std::string number;
        auto const end = juce::Time::getMillisecondCounter() + 60000;
        while (pid > 0 && juce::Time::getMillisecondCounter() < end && number.find ('\n') == std::string::npos)
        {
            pollfd wanted { ends[0], POLLIN, 0 };
            if (::poll (&wanted, 1, 200) <= 0)
                continue;
            char buffer[32];
            auto const got = ::read (ends[0], buffer, sizeof (buffer));
            if (got <= 0)
                break;
            number.append (buffer, (size_t) got);
        }
        ::close (ends[0]);
        if (number.find ('\n') != std::string::npos)
            display = ":" + juce::String (number).trim();
    }

    ~OwnXServer() { stop (SIGKILL); }

    /** ":N" once the server listens; empty when it never said so. */
    juce::String display;

    /** Ends the server and waits for it to be gone. */
    void stop (int signal = SIGTERM)
    {
        if (pid <= 0)
            return;
        ::kill (pid, signal);
        int status = 0;
        ::waitpid (pid, &status, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
};

/** The peak in dB from a "rendered ... peak <dB> dB" line; NaN without one. */
double reportedPeak (juce::String const& line)
{
    if (! line.startsWith ("rendered ") || ! line.endsWith (" dB"))
        return std::nan ("");
    return line.fromLastOccurrenceOf ("  peak ", false, false).upToLastOccurrenceOf (" dB", false, false).getDoubleValue();
}

class CommandLine : public ::testing::Test
{
protected:
    CommandLine()
    {
        withProducts = varo::moravel::test::installDemoProducts();
        bare = withProducts.getSiblingFile (withProducts.getFileName() + "-bare");
        bare.createDirectory();
        work = withProducts.getChildFile ("work").getNonexistentChildFile ("case", "");
        work.createDirectory();
    }

    ~CommandLine() override
    {
        work.deleteRecursively();
        bare.deleteRecursively();
    }

    Outcome run (juce::StringArray const& args, bool products = true, rlim_t fileSizeLimit = RLIM_INFINITY)
    {
        return runProgram ({ args, products ? withProducts : bare, work, fileSizeLimit });
    }

    /** The files of the working folder. */
    juce::StringArray workFiles() const
    {
        juce::StringArray names;
        for (auto const& f : work.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                  juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File withProducts, bare, work;
};

//==============================================================================
TEST_F (CommandLine, WithoutProductsARenderSaysWhyAndWritesOneSecondOfSilence)
{
    auto const result = run ({ "--render", "agua primera", "1", "out.wav" }, false);
    ASSERT_EQ (result.code, 0) << result.err;
    EXPECT_TRUE (result.err.isEmpty()) << result.err;

    auto const lines = result.outLines();
    ASSERT_EQ (lines.size(), 6) << result.out;
    EXPECT_EQ (lines[0], "  VARO TELBAN  NOT ON THIS COMPUTER");
    EXPECT_EQ (lines[1], "  VARO FOSK  NOT ON THIS COMPUTER");
    EXPECT_EQ (lines[2], "  gate TELBAN > MAIN OUT  (TELBAN IS NOT ON THIS COMPUTER)");
    EXPECT_EQ (lines[3], "  gate TELBAN > FOSK  (TELBAN IS NOT ON THIS COMPUTER)");
    EXPECT_EQ (lines[4], "  gate FOSK > MAIN OUT  (FOSK IS NOT ON THIS COMPUTER)");

    auto const target = work.getChildFile ("out.wav");
    EXPECT_EQ (lines[5], "rendered 1 s to " + target.getFullPathName() + "  peak -100 dB");

    auto const wav = readWav (target);
    EXPECT_EQ (wav.frames, 48128);
    EXPECT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.bits, 24);
    EXPECT_EQ (wav.rate, 48000.0);
    EXPECT_EQ (wav.peak, 0.0f);
    EXPECT_EQ (workFiles(), juce::StringArray { "out.wav" });
}

TEST_F (CommandLine, WithTheDemoProductsAguaPrimeraPlaysEveryField)
{
    auto const result = run ({ "--render", "AGUA PRIMERA", "8", "agua.wav" });
    ASSERT_EQ (result.code, 0) << result.err;

    auto const lines = result.outLines();
    ASSERT_EQ (lines.size(), 6) << result.out;
    EXPECT_EQ (lines[0], "  VARO TELBAN  plays");
    EXPECT_EQ (lines[1], "  VARO FOSK  plays");
    EXPECT_EQ (lines[2], "  gate TELBAN > MAIN OUT");
    EXPECT_EQ (lines[3], "  gate TELBAN > FOSK");
    EXPECT_EQ (lines[4], "  gate FOSK > MAIN OUT");

    auto const target = work.getChildFile ("agua.wav");
    EXPECT_TRUE (lines[5].startsWith ("rendered 8 s to " + target.getFullPathName() + "  peak ")) << lines[5];
    auto const peak = reportedPeak (lines[5]);
    EXPECT_GT (peak, -40.0) << lines[5];

    // The file holds what was reported (24-bit rounding apart).
    auto const wav = readWav (target);
    EXPECT_EQ (wav.frames, 384000);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (wav.peak, -100.0f), peak, 0.01);
}

TEST_F (CommandLine, TheListShowsTheNineDemoProductsThenTheCount)
{
    // Listed first, whatever the order of the tokens, then the render.
    auto const result = run ({ "--render", "el rio", "0", "rio.wav", "--list" });
    ASSERT_EQ (result.code, 0) << result.err;

    auto const lines = result.outLines();
    ASSERT_GE (lines.size(), 10) << result.out;
    auto const names = varo::moravel::test::demoProductNames();
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_TRUE (lines[i].startsWith (names[i] + "  |  ")) << lines[i];
        EXPECT_TRUE (lines[i].contains ("  |  VST3  |  in ")) << lines[i];
    }
    EXPECT_EQ (lines[9], "9 VARO products");
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("rendered 0 s to ")) << result.out;
    EXPECT_EQ (readWav (work.getChildFile ("rio.wav")).frames, 0);
}

TEST_F (CommandLine, ARescanFindsTheProductsAgain)
{
    auto const result = run ({ "--rescan", "--list" });
    ASSERT_EQ (result.code, 0) << result.err;
    auto const lines = result.outLines();
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (lines[lines.size() - 1], "9 VARO products");
}

TEST_F (CommandLine, AFailedWriteIsReportedAndKeepsTheEarlierFile)
{
    auto const target = work.getChildFile ("keep.wav");
    ASSERT_TRUE (varo::moravel::test::writeWav (target, 1000));
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    // Writes stop at 200 kB; ten seconds need 2.9 MB.
    auto const result = run ({ "--render", "AGUA PRIMERA", "10", "keep.wav" }, true, 200 * 1024);
    EXPECT_EQ (result.code, 1);
    EXPECT_EQ (result.err, "couldn't write " + target.getFullPathName()
                               + ": the disk is full (or a file size limit was reached)\n");
    EXPECT_FALSE (result.out.contains ("rendered")) << result.out;

    juce::MemoryBlock after;
    target.loadFileAsData (after);
    EXPECT_EQ (after, before);
    EXPECT_EQ (workFiles(), juce::StringArray { "keep.wav" });
}

TEST_F (CommandLine, ARigFileIsFoundFromTheWorkingFolder)
{
    // The first render writes nothing but the rig file we need: a rig saved
    // elsewhere, copied in by hand as a user would.
    auto const rigFile = work.getChildFile ("my rig.moravel");
    rigFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<RIG name=\"MINE\" tempo=\"120.0\">\r\n  <FIELDS/>\r\n  <GATES/>\r\n</RIG>\r\n");

    auto const result = run ({ "--render", "my rig.moravel", "0.5", "mine.wav" });
    ASSERT_EQ (result.code, 0) << result.err;
    EXPECT_EQ (result.out, "rendered 0.5 s to " + work.getChildFile ("mine.wav").getFullPathName() + "  peak -100 dB\n");
    EXPECT_EQ (readWav (work.getChildFile ("mine.wav")).frames, 24064);
}

TEST_F (CommandLine, ARigFileInUtf16IsRefusedWithWhy)
{
    // A rig saved as "Unicode" by a Windows editor: its byte-order mark, then two bytes a character.
    auto const text = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                                    "<RIG name=\"WIDE\" tempo=\"120.0\">\r\n  <FIELDS/>\r\n  <GATES/>\r\n</RIG>\r\n");
    juce::MemoryOutputStream bytes;
    bytes.writeShort ((short) 0xFEFF);
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        bytes.writeShort ((short) p.getAndAdvance());
    ASSERT_TRUE (work.getChildFile ("wide.moravel").replaceWithData (bytes.getData(), bytes.getDataSize()));

    auto const why = juce::String (" (COULD NOT BE READ: ITS TEXT IS UTF-16, NOT UTF-8)\n");
    auto const rendered = run ({ "--render", "wide.moravel", "1", "wide.wav" }, false);
    EXPECT_EQ (rendered.code, 1);
    EXPECT_EQ (rendered.err, "no rig called wide.moravel" + why);
    auto const exported = run ({ "--export", "wide.moravel", "set", "0" }, false);
    EXPECT_EQ (exported.code, 1);
    EXPECT_EQ (exported.err, "no rig wide.moravel" + why);
    EXPECT_EQ (workFiles(), juce::StringArray { "wide.moravel" });
}

TEST_F (CommandLine, ATempoThatIsNoNumberRendersAt120WithTheDrumsOnTheBeat)
{
    // JUCE reads these as numbers; TELBAN follows the play head. A render that
    // hangs is a failure after two minutes rather than a test run that never ends.
    for (auto const* tempo : { "nan", "-inf", "1e999" })
    {
        auto const rigFile = work.getChildFile ("odd.moravel");
        rigFile.replaceWithText (juce::String (R"(<RIG name="ODD" tempo="TEMPO"><FIELDS>)"
                                               R"(<FIELD uid="t" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="1"/>)"
                                               R"(</FIELDS><GATES><GATE uid="g" kind="audio" src="field:t" dst="out:1" on="1" amount="1"/>)"
                                               R"(</GATES></RIG>)")
                                     .replace ("TEMPO", tempo));

        varo::moravel::test::ProgramProcess program ({ { "--render", "odd.moravel", "2", "odd.wav" }, withProducts, work });
        ASSERT_EQ (program.wait (120 * 1000), 0) << tempo << ": " << program.err();

        // Two seconds at 120 are four beats, each with its kick: the last one
        // at 1.5 s (at 30, or on a play head that stopped, there is none).
        auto const file = work.getChildFile ("odd.wav");
        EXPECT_GE (readWav (file, false).frames, 96000) << tempo;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << tempo;
        juce::Range<float> levels[2];
        reader->readMaxLevels (70000, 20000, levels, 2);
        EXPECT_GT (levels[0].getEnd(), 0.1f) << tempo << ": no kick on the fourth beat";
        EXPECT_TRUE (std::isfinite (levels[0].getStart()) && std::isfinite (levels[0].getEnd())) << tempo;
    }
}

struct Refusal
{
    char const* name;
    std::vector<char const*> args;
    char const* error;
};

void PrintTo (Refusal const& r, std::ostream* os) { *os << r.name; }

class CommandLineRefusal : public CommandLine, public ::testing::WithParamInterface<Refusal> {};

TEST_P (CommandLineRefusal, EndsWithOneAndWritesNothing)
{
    juce::StringArray args;
    for (auto const* a : GetParam().args)
        args.add (a);

    auto const result = run (args, false);
    EXPECT_EQ (result.code, 1);
    EXPECT_EQ (result.err, juce::String (GetParam().error) + "\n");
    EXPECT_TRUE (workFiles().isEmpty()) << workFiles().joinIntoString (", ");
}

INSTANTIATE_TEST_SUITE_P (
    Numbers, CommandLineRefusal,
    ::testing::Values (
        Refusal { "NoRig", { "--render", "NOWHERE", "1", "a.wav" }, "no rig called NOWHERE (NO SUCH FILE)" },
        Refusal { "SecondsNotANumber", { "--render", "EL RIO", "abc", "a.wav" },
                  "seconds must be a number from 0 to 44739, not \"abc\"" },
        Refusal { "SecondsNegative", { "--render", "EL RIO", "-1", "a.wav" },
                  "seconds must be a number from 0 to 44739, not \"-1\"" },
        Refusal { "SecondsInfinite", { "--render", "EL RIO", "inf", "a.wav" },
                  "seconds must be a number from 0 to 44739, not \"inf\"" },
        Refusal { "SecondsTooMany", { "--render", "EL RIO", "1e9", "a.wav" },
                  "seconds must be a number from 0 to 44739, not \"1e9\"" },
        Refusal { "ExportNoRig", { "--export", "NOWHERE", "set" }, "no rig NOWHERE (NO SUCH FILE)" },
        Refusal { "BarsNotANumber", { "--export", "EL RIO", "set", "abc" },
                  "bars of stems must be a whole number from 0 to 5592, not \"abc\"" },
        Refusal { "BarsNegative", { "--export", "EL RIO", "set", "-4" },
                  "bars of stems must be a whole number from 0 to 5592, not \"-4\"" },
        Refusal { "BarsTooMany", { "--export", "EL RIO", "set", "4294967304" },
                  "bars of stems must be a whole number from 0 to 5592, not \"4294967304\"" }),
    [] (auto const& info) { return std::string (info.param.name); });

TEST_F (CommandLine, WrongArgumentsEndWithTwoAndTheUsageOnTheErrorStream)
{
    for (auto const& args : { juce::StringArray { "--render", "AGUA PRIMERA", "8" }, juce::StringArray { "--export", "AGUA PRIMERA" },
                              juce::StringArray { "--lits" }, juce::StringArray { "-v" },
                              // Words nothing uses: a second render, a stray word.
                              juce::StringArray { "--render", "AGUA PRIMERA", "1", "t1.wav", "--render", "AGUA PRIMERA", "1", "t2.wav" },
                              juce::StringArray { "--list", "extra" } })
    {
        auto const result = run (args, false);
        EXPECT_EQ (result.code, 2) << args[0];
        EXPECT_TRUE (result.out.isEmpty()) << result.out;
        EXPECT_TRUE (result.err.contains ("\nusage: varo-moravel ")) << result.err;
        EXPECT_TRUE (result.err.contains ("exit codes:")) << result.err;
        EXPECT_TRUE (workFiles().isEmpty()) << workFiles().joinIntoString (", ");
    }
}

TEST_F (CommandLine, HelpPrintsTheUsageAndNeverOpensTheWindow)
{
    for (auto const* help : { "--help", "-h" })
    {
        auto const result = run ({ help }, false);
        EXPECT_EQ (result.code, 0) << result.err;
        EXPECT_TRUE (result.out.startsWith ("usage: varo-moravel ")) << result.out;
        EXPECT_TRUE (result.out.contains ("--render <rig> <seconds> <file.wav>")) << result.out;
        EXPECT_TRUE (result.out.contains ("exit codes:")) << result.out;
        EXPECT_TRUE (result.err.isEmpty()) << result.err;
    }
}

TEST_F (CommandLine, ARenderTalksToNoXServerAndOutlivesOneThatGoes)
{
    // The products of a render, told of a display, would connect to it as
    // they are made; when that server goes the render must go on.
    OwnXServer x;
    ASSERT_TRUE (x.display.isNotEmpty()) << "Xvfb did not say which display it listens on within 60 s";

    varo::moravel::test::ProgramProcess::Options options;
    options.args = { "--render", "AGUA PRIMERA", "400", "long.wav" };
    options.home = withProducts;
    options.workingDirectory = work;
    options.extraEnvironment = { "DISPLAY=" + x.display };
    varo::moravel::test::ProgramProcess program (options);

    // The render is under way (its products made) once its file is begun.
    auto const end = juce::Time::getMillisecondCounter() + 120000;
    while (program.writingIn (work) < 0 && program.wait (0) == -1 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (20);
    ASSERT_GE (program.writingIn (work), 0) << "the render began no file within 120 s: " << program.err();
    ASSERT_EQ (program.wait (0), -1) << "the render ended before its X server could be stopped: " << program.err();

    x.stop();
    ASSERT_EQ (program.wait (10 * 60 * 1000), 0) << program.err();
    EXPECT_FALSE (program.err().contains ("X connection")) << program.err();
    EXPECT_TRUE (program.out().contains ("rendered 400 s to ")) << program.out();
    EXPECT_EQ (readWav (work.getChildFile ("long.wav"), false).frames, 400 * 48000);
}

TEST_F (CommandLine, ARenderNeverWritesOverItsOwnRig)
{
    auto const rigFile = work.getChildFile ("my.moravel");
    auto const rigText = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                       "<RIG name=\"MINE\" tempo=\"120.0\">\r\n  <FIELDS/>\r\n  <GATES/>\r\n</RIG>\r\n");
    ASSERT_TRUE (rigFile.replaceWithText (rigText));

    auto const result = run ({ "--render", "my.moravel", "1", "my.moravel" }, false);
    EXPECT_EQ (result.code, 1);
    EXPECT_EQ (result.err, "won't write over " + rigFile.getFullPathName() + ": it is the rig being rendered\n");
    EXPECT_EQ (rigFile.loadFileAsString(), rigText);
    EXPECT_EQ (workFiles(), juce::StringArray { "my.moravel" });
}

TEST_F (CommandLine, AnExportThatFailsSaysWhyOnTheOutput)
{
    auto const result = run ({ "--export", "AGUA PRIMERA", "set" }, false);
    EXPECT_EQ (result.code, 1);
    EXPECT_TRUE (result.out.startsWith ("failed: ")) << result.out;
    EXPECT_TRUE (result.err.isEmpty()) << result.err;
}

TEST_F (CommandLine, ALongRenderStreamsInsteadOfGrowingInMemory)
{
    // Held in memory, five minutes would take 115 MB more than a second does.
    // (A child's peak also counts what it shared with this process when it was
    // forked, a few tens of MB at most, so only a large rise says anything.)
    auto const shortRun = run ({ "--render", "AGUA PRIMERA", "1", "short.wav" });
    auto const longRun = run ({ "--render", "AGUA PRIMERA", "300", "long.wav" });
    ASSERT_EQ (shortRun.code, 0) << shortRun.err;
    ASSERT_EQ (longRun.code, 0) << longRun.err;
    EXPECT_EQ (readWav (work.getChildFile ("long.wav"), false).frames, 14400000);
    EXPECT_LT (longRun.maxResidentKb - shortRun.maxResidentKb, 64 * 1024)
        << shortRun.maxResidentKb << " kB against " << longRun.maxResidentKb << " kB";
}

} // namespace
