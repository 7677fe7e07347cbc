// The command line with in-process products: how the tokens are read, which
// numbers are taken, the list, and the render and export with their reports,
// files and exit codes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "app/MoravelCatalog.h"
#include "app/MoravelCommandLine.h"
#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelText.h"
#include "fakes/FakeProducts.h"
#include "support/WavFacts.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    juce::StringArray tokens (std::vector<char const*> const& list)
    {
        juce::StringArray result;
        for (auto const* t : list)
            result.add (t);
        return result;
    }

    //==========================================================================
    // Reading the tokens

    struct WantedCase
    {
        std::vector<char const*> tokens;
        bool wanted;
    };

    class Wanted : public ::testing::TestWithParam<WantedCase> {};

    TEST_P (Wanted, ForEveryOptionButRescanAloneTheWindowNeverOpens)
    {
        EXPECT_EQ (cli::wanted (tokens (GetParam().tokens)), GetParam().wanted);
    }

    // An option that doesn't exist runs the command line too, which refuses it.
    INSTANTIATE_TEST_SUITE_P (CommandLine, Wanted,
                              ::testing::Values (WantedCase { { "--list" }, true },
                                                 WantedCase { { "a", "--render" }, true },
                                                 WantedCase { { "--export" }, true },
                                                 WantedCase { { "--help" }, true },
                                                 WantedCase { { "-h" }, true },
                                                 WantedCase { { "--rescan" }, false },
                                                 WantedCase { { "/home/me/a rig.moravel" }, false },
                                                 WantedCase { { "--LIST" }, true },
                                                 WantedCase { { "--list=1" }, true },
                                                 WantedCase { { "-list" }, true },
                                                 WantedCase { { "--rescan", "-x" }, true },
                                                 WantedCase { {}, false }));

    TEST (CommandLine, TheFirstExportAndTheFirstRenderTakeTheTokensAfterThem)
    {
        auto const r = cli::parse (tokens ({ "--render", "AGUA PRIMERA", "8", "a.wav", "--render", "X", "1", "b.wav",
                                             "--list", "--rescan" }));
        EXPECT_TRUE (r.list);
        EXPECT_TRUE (r.rescan);
        EXPECT_FALSE (r.exportSet);
        ASSERT_TRUE (r.render);
        EXPECT_EQ (r.renderRig, "AGUA PRIMERA");
        EXPECT_EQ (r.renderSeconds, "8");
        EXPECT_EQ (r.renderFile, "a.wav");

        auto const e = cli::parse (tokens ({ "--export", "rig", "out", "--render", "x", "1" }));
        ASSERT_TRUE (e.exportSet);
        EXPECT_EQ (e.exportRig, "rig");
        EXPECT_EQ (e.exportFolder, "out");
        EXPECT_TRUE (e.hasStemBars);
        EXPECT_EQ (e.exportStemBars, "--render");
        EXPECT_FALSE (e.render);  // only two tokens after "--render"
    }

    TEST (CommandLine, AnOptionWithTooFewTokensAfterItAsksForNothing)
    {
        auto const r = cli::parse (tokens ({ "--export", "rig", "--list" }));
        EXPECT_TRUE (r.exportSet);  // "--list" is the folder: tokens are not options there
        EXPECT_FALSE (r.hasStemBars);
        EXPECT_TRUE (r.problem.isEmpty()) << r.problem;

        auto const s = cli::parse (tokens ({ "--render", "rig", "8", "--export", "x" }));
        EXPECT_TRUE (s.render);
        EXPECT_FALSE (s.exportSet);

        auto const t = cli::parse (tokens ({ "--export", "rig" }));
        EXPECT_FALSE (t.exportSet);
        EXPECT_FALSE (t.render);
        EXPECT_FALSE (t.list);
    }

    struct ProblemCase
    {
        std::vector<char const*> tokens;
        char const* problem;  // "" for none
    };

    void PrintTo (ProblemCase const& c, std::ostream* os)
    {
        for (auto const* t : c.tokens)
            *os << '"' << t << "\" ";
    }

    class UsageProblem : public ::testing::TestWithParam<ProblemCase> {};

    TEST_P (UsageProblem, IsAMissingArgumentOrAnOptionThatDoesNotExist)
    {
        EXPECT_EQ (cli::parse (tokens (GetParam().tokens)).problem, juce::String (GetParam().problem));
    }

    INSTANTIATE_TEST_SUITE_P (
        CommandLine, UsageProblem,
        ::testing::Values (
            ProblemCase { { "--render", "rig", "1" }, "--render needs a rig, a number of seconds and a WAV file" },
            ProblemCase { { "--render" }, "--render needs a rig, a number of seconds and a WAV file" },
            ProblemCase { { "--export", "rig" }, "--export needs a rig and a folder" },
            ProblemCase { { "--list", "--export" }, "--export needs a rig and a folder" },
            ProblemCase { { "--render", "rig", "0", "a.wav", "--export", "rig" }, "--export needs a rig and a folder" },
            ProblemCase { { "--lst" }, "there is no option --lst" },
            ProblemCase { { "-x", "--list" }, "there is no option -x" },
            ProblemCase { { "--list", "--render=a" }, "there is no option --render=a" },
            // A command's arguments may start with "-": they are read as what they stand for.
            ProblemCase { { "--render", "-rig", "-1", "-a.wav" }, "" },
            ProblemCase { { "--export", "rig", "-out", "-2" }, "" },
            ProblemCase { { "--list", "--rescan", "-h", "--help" }, "" },
            // A command's name as another's argument is that argument; what follows is no one's.
            ProblemCase { { "--export", "rig", "out", "--render", "x", "1" }, "\"x\" is neither an option nor an argument of one" },
            ProblemCase { { "--render", "rig", "8", "--export", "x" }, "\"x\" is neither an option nor an argument of one" },
            ProblemCase { { "--render", "rig", "8", "--export", "--list" }, "" },
            // Every token is used: a second command would not run, a stray word would do nothing.
            ProblemCase { { "--render", "A", "1", "t1.wav", "--render", "A", "1", "t2.wav" },
                          "only one --render or --export runs at a time" },
            ProblemCase { { "--render", "A", "1", "t.wav", "--export", "A", "out" }, "only one --render or --export runs at a time" },
            ProblemCase { { "--export", "A", "out", "8", "--export", "A", "out" }, "only one --render or --export runs at a time" },
            ProblemCase { { "--list", "extra" }, "\"extra\" is neither an option nor an argument of one" },
            ProblemCase { { "extra", "--list" }, "\"extra\" is neither an option nor an argument of one" },
            ProblemCase { { "--export", "A", "out", "8", "more" }, "\"more\" is neither an option nor an argument of one" },
            ProblemCase { { "--rescan", "--list", "" }, "\"\" is neither an option nor an argument of one" },
            ProblemCase { { "--help", "more" }, "\"more\" is neither an option nor an argument of one" },
            // The unknown option is named first, the missing arguments before a second command.
            ProblemCase { { "--list", "extra", "-x" }, "there is no option -x" },
            ProblemCase { { "--render", "A", "1", "t.wav", "--export", "A" }, "--export needs a rig and a folder" },
            // Options may come again and in any order around a command.
            ProblemCase { { "--rescan", "--render", "A", "1", "t.wav", "--list", "--rescan" }, "" },
            ProblemCase { { "--list", "--list", "--help" }, "" }));

    //==========================================================================
    // Numbers

    struct SecondsCase
    {
        char const* text;
        bool ok;
        double seconds;
        juce::int64 samples;
    };

    void PrintTo (SecondsCase const& c, std::ostream* os) { *os << '"' << c.text << '"'; }

    class Seconds : public ::testing::TestWithParam<SecondsCase> {};

    TEST_P (Seconds, AreAFiniteNumberFromZeroToTheLongestRender)
    {
        auto const& c = GetParam();
        double seconds = -7.0;
        juce::int64 samples = -7;
        juce::String error;
        ASSERT_EQ (cli::readSeconds (c.text, seconds, samples, error), c.ok) << error;
        if (c.ok)
        {
            EXPECT_EQ (seconds, c.seconds);
            EXPECT_FALSE (std::signbit (seconds));
            EXPECT_EQ (samples, c.samples);
            EXPECT_TRUE (error.isEmpty());
        }
        else
        {
            EXPECT_EQ (error, "seconds must be a number from 0 to 44739, not \"" + juce::String (c.text) + "\"");
            EXPECT_EQ (seconds, -7.0);  // untouched
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        CommandLine, Seconds,
        ::testing::Values (SecondsCase { "1", true, 1.0, 48000 }, SecondsCase { "8", true, 8.0, 384000 },
                           SecondsCase { "0", true, 0.0, 0 }, SecondsCase { "-0", true, 0.0, 0 },
                           SecondsCase { "0.5", true, 0.5, 24000 }, SecondsCase { ".25", true, 0.25, 12000 },
                           SecondsCase { "+2", true, 2.0, 96000 }, SecondsCase { "1e1", true, 10.0, 480000 },
                           SecondsCase { "0.00001", true, 0.00001, 0 },  // less than a sample
                           SecondsCase { "44739", true, 44739.0, 2147472000 },
                           // text that is no number renders nothing silently in a plain reading: refused
                           SecondsCase { "abc", false }, SecondsCase { "", false }, SecondsCase { "8s", false },
                           SecondsCase { "1,5", false }, SecondsCase { "0x10", false }, SecondsCase { ".", false },
                           SecondsCase { "inf", false }, SecondsCase { "-inf", false }, SecondsCase { "nan", false },
                           SecondsCase { "1e400", false }, SecondsCase { "-1", false }, SecondsCase { "-0.001", false },
                           SecondsCase { "44739.24", false },  // past 2^31 - 1 samples taken to a whole block
                           SecondsCase { "1e12", false }));

    TEST (CommandLine, TheLongestRenderIsAWholeNumberOfBlocksWithinA32BitCount)
    {
        EXPECT_EQ (cli::kMaxRenderSamples % cli::kBlockSize, 0);
        EXPECT_LE (cli::kMaxRenderSamples, 0x7fffffff);
        EXPECT_GT (cli::kMaxRenderSamples + cli::kBlockSize, 0x7fffffff);

        // The top of the range, taken up to a whole block, still fits.
        double seconds = 0.0;
        juce::int64 samples = 0;
        juce::String error;
        ASSERT_TRUE (cli::readSeconds ("44739.23", seconds, samples, error));
        EXPECT_LE ((samples + cli::kBlockSize - 1) / cli::kBlockSize * cli::kBlockSize, 0x7fffffff);
    }

    struct BarsCase
    {
        char const* text;
        bool ok;
        int bars;
    };

    void PrintTo (BarsCase const& c, std::ostream* os) { *os << '"' << c.text << '"'; }

    class StemBars : public ::testing::TestWithParam<BarsCase> {};

    TEST_P (StemBars, AreAWholeNumberFromZeroToTheMost)
    {
        auto const& c = GetParam();
        int bars = -7;
        juce::String error;
        ASSERT_EQ (cli::readStemBars (c.text, bars, error), c.ok) << error;
        if (c.ok)
            EXPECT_EQ (bars, c.bars);
        else
            EXPECT_EQ (error, "bars of stems must be a whole number from 0 to 5592, not \"" + juce::String (c.text) + "\"");
    }

    INSTANTIATE_TEST_SUITE_P (
        CommandLine, StemBars,
        ::testing::Values (BarsCase { "8", true, 8 }, BarsCase { "0", true, 0 }, BarsCase { "-0", true, 0 },
                           BarsCase { "+3", true, 3 }, BarsCase { "007", true, 7 }, BarsCase { "5592", true, 5592 },
                           BarsCase { "abc", false }, BarsCase { "", false }, BarsCase { "2.5", false },
                           BarsCase { "8bars", false }, BarsCase { "-1", false }, BarsCase { "5593", false },
                           BarsCase { "99999999999999999999", false }, BarsCase { "inf", false }));

    TEST (CommandLine, TheMostStemBarsFitA32BitCountAtTheSlowestTempo)
    {
        auto const samplesABarAt30 = juce::int64 (4 * 60 / 30) * (juce::int64) cli::kSampleRate;
        EXPECT_LE (cli::kMaxStemBars * samplesABarAt30, 0x7fffffff);
        EXPECT_GT ((cli::kMaxStemBars + 1) * samplesABarAt30, 0x7fffffff);
    }

    //==========================================================================
    // The list

    TEST (CommandLine, TheListHasALineForEveryProductThenTheCount)
    {
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        maker.addBuiltIn ("VARO TONE");
        maker.addBuiltIn ("VARO STEREO FX");
        maker.addBuiltIn ("VARO NOTES");

        std::ostringstream out;
        cli::listProducts (maker, out);
        EXPECT_EQ (out.str(),
                   "VARO NOTES  |  MIDI  |  VST3  |  in 0 out 0\n"
                   "VARO STEREO FX  |  EFFECT  |  VST3  |  in 4 out 2\n"
                   "VARO TONE  |  INSTRUMENT  |  VST3  |  in 0 out 2\n"
                   "3 VARO products\n");

        std::ostringstream none;
        cli::listProducts (test::FakeMaker { test::FakeMaker::Empty {} }, none);
        EXPECT_EQ (none.str(), "0 VARO products\n");
    }

    //==========================================================================
    // The render

    /** An instrument that plays a constant half of full scale on both channels. */
    class HalfScale final : public test::FakeProduct
    {
    public:
        HalfScale()
            : FakeProduct ("VARO HALF", rig::kInstrument,
                           BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
        }

        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return false; }
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, buffer.getNumSamples());
        }
        using AudioProcessor::processBlock;
    };

    using test::readWav;

    class Render : public ::testing::Test
    {
    protected:
        Render()
        {
            folder.createDirectory();
            auto const add = [this] (juce::String const& name, juce::String const& kind, int ins, int outs, auto factory)
            {
                maker.addProduct (test::infoFromDescription (test::describeFake (name, kind, ins, outs), kind), factory);
            };
            add ("VARO HALF", rig::kInstrument, 0, 2, [] { return std::make_unique<HalfScale>(); });
        }

        ~Render() override { folder.deleteRecursively(); }

        int render (juce::String const& rigToken, juce::String const& seconds, juce::File const& file)
        {
            out.str ({});
            err.str ({});
            return cli::render (maker, rigToken, seconds, file, out, err);
        }

        /** A rig file with the half-scale instrument straight into the main out. */
        juce::File halfScaleRig()
        {
            auto tree = rig::empty ("HALF");
            test::addField (tree, "h", "VARO HALF");
            test::addGate (tree, "g", rig::kAudio, "field:h", rig::kMain);

            auto const file = folder.getChildFile ("half.moravel");
            file.replaceWithText (tree.createXml()->toString());
            return file;
        }

        /** The folder's files other than the one named: leftovers of a render. */
        juce::StringArray othersThan (juce::String const& name) const
        {
            juce::StringArray names;
            for (auto const& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                        juce::File::FollowSymlinks::no))
                if (f.getFileName() != name && f.getFileName() != "half.moravel")
                    names.add (f.getFileName());
            return names;
        }

        juce::File const folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("varo-cli", "") };
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        std::ostringstream out, err;
    };

    TEST_F (Render, AFactoryRigWithoutItsProductsReportsWhyAndWritesOneSecondOfSilence)
    {
        auto const target = folder.getChildFile ("out.wav");
        ASSERT_EQ (render ("agua primera", "1", target), 0) << err.str();

        juce::StringArray lines;
        lines.addLines (out.str());
        lines.removeEmptyStrings();
        ASSERT_EQ (lines.size(), 6) << out.str();
        EXPECT_EQ (lines[0], "  VARO TELBAN  NOT ON THIS COMPUTER");
        EXPECT_EQ (lines[1], "  VARO FOSK  NOT ON THIS COMPUTER");
        for (int i = 2; i < 5; ++i)
        {
            EXPECT_TRUE (lines[i].startsWith ("  gate ")) << lines[i];
            EXPECT_TRUE (lines[i].endsWith (" IS NOT ON THIS COMPUTER)")) << lines[i];
        }
        EXPECT_EQ (lines[5], "rendered 1 s to " + target.getFullPathName() + "  peak -100 dB");
        EXPECT_TRUE (err.str().empty());

        auto const wav = readWav (target);
        EXPECT_EQ (wav.frames, 48128);  // 94 blocks of 512
        EXPECT_EQ (wav.channels, 2);
        EXPECT_EQ (wav.bits, 24);
        EXPECT_EQ (wav.rate, 48000.0);
        EXPECT_TRUE (othersThan ("out.wav").isEmpty());
    }

    TEST_F (Render, ARigFileIsRenderedWithItsPeakInDecibels)
    {
        auto const target = folder.getChildFile ("half.wav");
        ASSERT_EQ (render (halfScaleRig().getFullPathName(), "0.5", target), 0) << err.str();

        EXPECT_EQ (out.str(), "  VARO HALF  plays\n"
                              "  gate HALF > MAIN OUT\n"
                              "rendered 0.5 s to " + target.getFullPathName().toStdString() + "  peak -6.0206 dB\n");

        auto const wav = readWav (target);
        EXPECT_EQ (wav.frames, 24064);  // 24000 taken up to 47 blocks
        EXPECT_NEAR (wav.peak, 0.5f, 1.0e-6f);
    }

    TEST_F (Render, ZeroSecondsWriteAWavWithoutSamples)
    {
        auto const target = folder.getChildFile ("empty.wav");
        ASSERT_EQ (render (halfScaleRig().getFullPathName(), "0", target), 0);
        EXPECT_TRUE (out.str().find ("rendered 0 s to " + target.getFullPathName().toStdString() + "  peak -100 dB\n")
                     != std::string::npos)
            << out.str();

        auto const wav = readWav (target);
        EXPECT_EQ (wav.frames, 0);
        EXPECT_EQ (wav.channels, 2);
    }

    TEST_F (Render, ANewRenderReplacesAnEarlierWavOrAnEmptyFileWhole)
    {
        for (auto const empty : { false, true })
        {
            auto const target = folder.getChildFile ("again.wav");
            auto const made = empty ? target.replaceWithText ({}) : test::writeWav (target, 100000);
            ASSERT_TRUE (made);

            ASSERT_EQ (render ("AGUA PRIMERA", "0.1", target), 0) << err.str();
            EXPECT_EQ (readWav (target).frames, 5120);
            EXPECT_TRUE (othersThan ("again.wav").isEmpty());
        }
    }

    struct OverCase
    {
        char const* name;
        char const* target;  // in the test's folder; "HALF" is the rig rendered
        char const* link;    // "" or the target is a link to this file of the folder
        char const* why;
    };

    void PrintTo (OverCase const& c, std::ostream* os) { *os << c.name; }

    class RenderOver : public Render, public ::testing::WithParamInterface<OverCase> {};

    TEST_P (RenderOver, NeverReplacesTheRigOrAFileThatIsNoWav)
    {
        auto const& c = GetParam();
        auto const rigFile = halfScaleRig();
        auto const rigText = rigFile.loadFileAsString();
        auto const notes = folder.getChildFile ("notes.txt");
        notes.replaceWithText ("my notes, not a sound");

        auto const target = juce::String (c.target) == "HALF" ? rigFile : folder.getChildFile (c.target);
        if (juce::String (c.link).isNotEmpty())
        {
            ASSERT_TRUE (target.createSymbolicLink (folder.getChildFile (c.link), true));
        }
        auto const named = juce::String (c.link).isNotEmpty() ? folder.getChildFile (c.link) : target;

        EXPECT_EQ (render (rigFile.getFullPathName(), "0.5", named), 1);
        EXPECT_EQ (err.str(), "won't write over " + named.getFullPathName().toStdString() + ": " + c.why + "\n");
        EXPECT_EQ (out.str().find ("rendered"), std::string::npos) << out.str();
        EXPECT_EQ (rigFile.loadFileAsString(), rigText);
        EXPECT_EQ (notes.loadFileAsString(), "my notes, not a sound");
    }

    INSTANTIATE_TEST_SUITE_P (
        CommandLine, RenderOver,
        ::testing::Values (OverCase { "TheRigItself", "HALF", "", "it is the rig being rendered" },
                           OverCase { "ALinkToTheRig", "HALF", "link.wav", "it is the rig being rendered" },
                           OverCase { "ATextFile", "notes.txt", "", "it isn't a WAV file" },
                           OverCase { "ALinkToATextFile", "notes.txt", "notes.wav", "it isn't a WAV file" }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Render, TheRigThroughALinkIsNotReplacedEither)
    {
        // The rig is named through a link; the target is the file itself.
        auto const rigFile = halfScaleRig();
        auto const rigText = rigFile.loadFileAsString();
        auto const link = folder.getChildFile ("rig link.moravel");
        ASSERT_TRUE (rigFile.createSymbolicLink (link, true));

        EXPECT_EQ (render (link.getFullPathName(), "0.5", rigFile), 1);
        EXPECT_EQ (err.str(), "won't write over " + rigFile.getFullPathName().toStdString() + ": it is the rig being rendered\n");
        EXPECT_EQ (rigFile.loadFileAsString(), rigText);
    }

    struct FailureCase
    {
        char const* name;
        char const* rig;      // "HALF" for the half-scale rig file
        char const* seconds;
        char const* target;   // inside the test's folder; "" for the folder itself
        int code;
        char const* error;    // the error line's start; the path follows where it ends in a blank
        char const* reason = "";  // after the path
        bool readOnly = false;  // the earlier file is read-only
    };

    void PrintTo (FailureCase const& c, std::ostream* os) { *os << c.name; }

    class RenderFailure : public Render, public ::testing::WithParamInterface<FailureCase> {};

    TEST_P (RenderFailure, EndsWithOneAndLeavesAnEarlierFileAsItWas)
    {
        auto const& c = GetParam();
        auto const earlier = folder.getChildFile ("earlier.wav");
        ASSERT_TRUE (test::writeWav (earlier, 100));
        juce::MemoryBlock before;
        ASSERT_TRUE (earlier.loadFileAsData (before));
        if (c.readOnly)
            ::chmod (earlier.getFullPathName().toRawUTF8(), 0444);

        juce::String rigToken = c.rig;
        if (rigToken == "HALF")
            rigToken = halfScaleRig().getFullPathName();

        auto const target = juce::String (c.target).isEmpty() ? folder : folder.getChildFile (c.target);
        EXPECT_EQ (render (rigToken, c.seconds, target), c.code);

        juce::String error = c.error;
        if (error.endsWith (" "))
            error << target.getFullPathName() << c.reason;
        EXPECT_EQ (err.str(), error + "\n");
        EXPECT_EQ (out.str().find ("rendered"), std::string::npos) << out.str();

        juce::MemoryBlock after;
        earlier.loadFileAsData (after);
        EXPECT_EQ (after, before);
        EXPECT_TRUE (othersThan ("earlier.wav").isEmpty()) << othersThan ("earlier.wav").joinIntoString (", ");
        if (c.readOnly)
        {
            struct stat info {};
            ::stat (earlier.getFullPathName().toRawUTF8(), &info);
            EXPECT_EQ (info.st_mode & 0777, 0444u);
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        CommandLine, RenderFailure,
        ::testing::Values (
            FailureCase { "NoRig", "NO SUCH RIG", "1", "earlier.wav", 1, "no rig called NO SUCH RIG (NO SUCH FILE)" },
            FailureCase { "NotANumber", "HALF", "abc", "earlier.wav", 1,
                          "seconds must be a number from 0 to 44739, not \"abc\"" },
            FailureCase { "Negative", "HALF", "-2", "earlier.wav", 1,
                          "seconds must be a number from 0 to 44739, not \"-2\"" },
            FailureCase { "TargetIsAFolder", "HALF", "1", "", 1, "couldn't write ", ": it is a folder" },
            FailureCase { "NoSuchFolder", "HALF", "1", "missing/out.wav", 1, "couldn't write ", ": no such folder" },
            FailureCase { "TargetIsReadOnly", "HALF", "1", "earlier.wav", 1, "couldn't write ", ": it is read-only", true }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Render, ARigThatIsNotARigFileIsNamedWithTheLoadsError)
    {
        auto const notARig = folder.getChildFile ("notes.moravel");
        notARig.replaceWithText ("<NOTES/>");
        EXPECT_EQ (render (notARig.getFullPathName(), "1", folder.getChildFile ("x.wav")), 1);
        EXPECT_EQ (err.str(), "no rig called " + notARig.getFullPathName().toStdString() + " (NOT A RIG FILE)\n");
        EXPECT_FALSE (folder.getChildFile ("x.wav").exists());
    }

    //==========================================================================
    // The whole command line on a catalog without plug-in formats

    class Run : public ::testing::Test
    {
    protected:
        ~Run() override { folder.deleteRecursively(); }

        int run (std::vector<char const*> const& list)
        {
            out.str ({});
            err.str ({});
            return cli::run (tokens (list), catalog, out, err);
        }

        juce::File const folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("varo-cli-run", "") };
        Catalog catalog { Catalog::FormatList {}, folder };
        std::ostringstream out, err;
    };

    TEST_F (Run, TheListComesFirstAndTheRenderFollows)
    {
        auto const target = folder.getChildFile ("a.wav").getFullPathName();
        EXPECT_EQ (run ({ "--render", "EL RIO", "0", target.toRawUTF8(), "--list" }), 0);
        auto const text = out.str();
        EXPECT_EQ (text.rfind ("0 VARO products\n", 0), 0u) << text;
        EXPECT_NE (text.find ("rendered 0 s to " + target.toStdString()), std::string::npos) << text;
    }

    TEST_F (Run, WrongArgumentsEndWithTwoAndTheUsageAndDoNothing)
    {
        auto const target = folder.getChildFile ("c.wav").getFullPathName();
        for (auto const& list : { std::vector<char const*> { "--render", "EL RIO", "1" },
                                  std::vector<char const*> { "--export", "EL RIO" },
                                  std::vector<char const*> { "--list", "--export" },
                                  std::vector<char const*> { "--render", "EL RIO", "0", target.toRawUTF8(), "--export", "EL RIO" },
                                  std::vector<char const*> { "--list", "--lsit" },
                                  std::vector<char const*> { "--LIST" },
                                  std::vector<char const*> { "--render", "EL RIO", "0", target.toRawUTF8(),
                                                             "--render", "EL RIO", "0", "d.wav" },
                                  std::vector<char const*> { "--render", "EL RIO", "0", target.toRawUTF8(), "extra" },
                                  std::vector<char const*> { "--list", "extra" } })
        {
            EXPECT_EQ (run (list), 2) << list[0];
            EXPECT_TRUE (out.str().empty()) << out.str();
            EXPECT_NE (err.str().find ("\n" + cli::usage().toStdString()), std::string::npos) << err.str();
            EXPECT_FALSE (juce::File (target).exists());
        }
    }

    TEST_F (Run, HelpPrintsTheUsageWithTheExitCodesAndEndsWithZero)
    {
        for (auto const* help : { "--help", "-h" })
        {
            EXPECT_EQ (run ({ help }), 0);
            EXPECT_EQ (out.str(), cli::usage().toStdString());
            EXPECT_TRUE (err.str().empty());
        }

        auto const text = cli::usage();
        for (auto const* part : { "--list", "--rescan", "--render <rig> <seconds> <file.wav>", "--export <rig> <folder> [<bars>]",
                                  "--help | -h", "exit codes:", "  0  ", "  1  ", "  2  " })
            EXPECT_TRUE (text.contains (part)) << part;
    }

    TEST_F (Run, ARenderAndAnExportTogetherAreAUsageErrorAndNeitherRuns)
    {
        auto const target = folder.getChildFile ("b.wav").getFullPathName();
        EXPECT_EQ (run ({ "--render", "EL RIO", "1", target.toRawUTF8(), "--export", "EL RIO",
                          folder.getFullPathName().toRawUTF8() }),
                   2);
        EXPECT_TRUE (out.str().empty()) << out.str();
        EXPECT_EQ (err.str(), "only one --render or --export runs at a time\n" + cli::usage().toStdString());
        EXPECT_FALSE (juce::File (target).exists());
    }

    TEST_F (Run, AnExportNeedsARigAndSoundStemBars)
    {
        auto const into = folder.getFullPathName();
        EXPECT_EQ (run ({ "--export", "NO SUCH RIG", into.toRawUTF8() }), 1);
        EXPECT_EQ (err.str(), "no rig NO SUCH RIG (NO SUCH FILE)\n");
        EXPECT_TRUE (out.str().empty());

        EXPECT_EQ (run ({ "--export", "EL RIO", into.toRawUTF8(), "abc" }), 1);
        EXPECT_EQ (err.str(), "bars of stems must be a whole number from 0 to 5592, not \"abc\"\n");
        EXPECT_TRUE (out.str().empty());

        EXPECT_EQ (run ({ "--export", "EL RIO", into.toRawUTF8(), "0" }), 1);
        EXPECT_EQ (out.str(), "failed: ABLETON LIVE WASN'T FOUND IN /APPLICATIONS\n");
    }

    //==========================================================================
    // Rig files that can't be read say why, for a render and an export alike

    /** While it exists, this thread reads files as their modes say, even as
        root: the two capabilities that pass over modes leave its effective set
        (capabilities are the thread's own; nothing else of the process changes). */
    class ModesHold
    {
    public:
        ModesHold()
        {
            header.version = _LINUX_CAPABILITY_VERSION_3;
            if (::syscall (SYS_capget, &header, before) != 0)
                return;
            __user_cap_data_struct now[2] { before[0], before[1] };
            for (auto const cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
                now[cap / 32].effective &= ~(1u << (cap % 32));
            dropped = ::syscall (SYS_capset, &header, now) == 0;
        }

        ~ModesHold()
        {
            if (dropped)
                ::syscall (SYS_capset, &header, before);
        }

    private:
        __user_cap_header_struct header {};
        __user_cap_data_struct before[2] {};
        bool dropped = false;
    };

    /** The rig "MINE" as XML text, in UTF-8. */
    juce::String const mineText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<RIG name=\"MINE\" tempo=\"120.0\">\r\n"
                                  "  <FIELDS/>\r\n  <GATES/>\r\n</RIG>\r\n";

    /** Writes the text as UTF-16 or UTF-32 with its byte-order mark, little- or big-endian. */
    bool writeEncoded (juce::File const& file, juce::String const& text, int unitBytes, bool bigEndian)
    {
        juce::MemoryOutputStream bytes;
        auto const put = [&] (juce::uint32 unit)
        {
            for (int b = 0; b < unitBytes; ++b)
                bytes.writeByte ((char) (unit >> (8 * (bigEndian ? unitBytes - 1 - b : b))));
        };
        put (0xFEFF);
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            put ((juce::uint32) p.getAndAdvance());  // the text is ASCII: one unit a character
        return file.replaceWithData (bytes.getData(), bytes.getDataSize());
    }

    /** Writes the text's UTF-8 bytes as they are, after the bytes given. */
    bool writeUtf8 (juce::File const& file, juce::String const& text, char const* before = "")
    {
        auto const bytes = std::string (before) + text.toStdString();
        return file.replaceWithData (bytes.data(), bytes.size());
    }

    struct UnreadCase
    {
        char const* name;
        std::function<bool (juce::File const&)> make;  // makes the rig's path; false when it can't here
        char const* why;                               // "" when the rig loads
    };

    void PrintTo (UnreadCase const& c, std::ostream* os) { *os << c.name; }

    class UnreadRig : public Run, public ::testing::WithParamInterface<UnreadCase> {};

    TEST_P (UnreadRig, SaysWhyForARenderAndAnExport)
    {
        auto const& c = GetParam();
        folder.createDirectory();
        auto const rig = folder.getChildFile ("mine.moravel");
        ASSERT_TRUE (c.make (rig)) << "the rig's path could not be made";
        auto const path = rig.getFullPathName().toStdString();
        auto const wav = folder.getChildFile ("mine.wav");
        auto const set = folder.getChildFile ("set");

        ModesHold modes;
        if (juce::String (c.why).endsWith ("PERMISSION DENIED"))
            if (auto const fd = ::open (rig.getFullPathName().toRawUTF8(), O_RDONLY); fd >= 0)
            {
                ::close (fd);
                GTEST_SKIP() << "a file of mode 000 is read here all the same (a process that ignores modes)";
            }
        auto const rendered = run ({ "--render", path.c_str(), "0", wav.getFullPathName().toRawUTF8() });
        auto const renderErr = err.str();
        auto const exported = run ({ "--export", path.c_str(), set.getFullPathName().toRawUTF8(), "0" });
        auto const exportErr = err.str(), exportOut = out.str();

        if (juce::String (c.why).isEmpty())
        {
            EXPECT_EQ (rendered, 0) << renderErr;
            EXPECT_EQ (readWav (wav).frames, 0);
            EXPECT_EQ (exportOut, "failed: ABLETON LIVE WASN'T FOUND IN /APPLICATIONS\n");  // the rig was found
            return;
        }
        EXPECT_EQ (rendered, 1);
        EXPECT_EQ (renderErr, "no rig called " + path + " (" + c.why + ")\n");
        EXPECT_EQ (exported, 1);
        EXPECT_EQ (exportErr, "no rig " + path + " (" + c.why + ")\n");
        EXPECT_TRUE (exportOut.empty()) << exportOut;
        EXPECT_FALSE (wav.exists());
        EXPECT_FALSE (set.exists());
    }

    INSTANTIATE_TEST_SUITE_P (
        CommandLine, UnreadRig,
        ::testing::Values (
            UnreadCase { "Utf16LittleEndian", [] (auto const& f) { return writeEncoded (f, mineText, 2, false); },
                         "COULD NOT BE READ: ITS TEXT IS UTF-16, NOT UTF-8" },
            UnreadCase { "Utf16BigEndian", [] (auto const& f) { return writeEncoded (f, mineText, 2, true); },
                         "COULD NOT BE READ: ITS TEXT IS UTF-16, NOT UTF-8" },
            UnreadCase { "Utf32LittleEndian", [] (auto const& f) { return writeEncoded (f, mineText, 4, false); },
                         "COULD NOT BE READ: ITS TEXT IS UTF-32, NOT UTF-8" },
            UnreadCase { "Empty", [] (auto const& f) { return f.create().wasOk(); }, "NOT A RIG FILE: IT IS EMPTY" },
            UnreadCase { "AFolder", [] (auto const& f) { return f.createDirectory().wasOk(); }, "COULD NOT BE READ: IT IS A FOLDER" },
            UnreadCase { "NoRightToRead",
                         [] (auto const& f) { return writeUtf8 (f, mineText) && ::chmod (f.getFullPathName().toRawUTF8(), 0) == 0; },
                         "COULD NOT BE READ: PERMISSION DENIED" },
            UnreadCase { "APipe", [] (auto const& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; },
                         "COULD NOT BE READ: IT IS NOT A PLAIN FILE" },
            UnreadCase { "LargerThanAnyTextRead",  // sparse: nothing is written
                         [] (auto const& f)
                         {
                             return f.create().wasOk()
                                    && ::truncate (f.getFullPathName().toRawUTF8(), (off_t) text::kMaxFileBytes + 1) == 0;
                         },
                         "COULD NOT BE READ: IT IS LARGER THAN 256 MB" },
            UnreadCase { "NotARig", [] (auto const& f) { return writeUtf8 (f, "<NOTES/>"); }, "NOT A RIG FILE" },
            UnreadCase { "ALinkToNothing", [] (auto const& f) { return f.getSiblingFile ("gone").createSymbolicLink (f, true); },
                         "NO SUCH FILE" },
            // Read as ever: UTF-8 with or without its byte-order mark.
            UnreadCase { "Utf8WithItsMark", [] (auto const& f) { return writeUtf8 (f, mineText, "\xEF\xBB\xBF"); }, "" },
            UnreadCase { "Utf8", [] (auto const& f) { return writeUtf8 (f, mineText); }, "" }),
        [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    struct ExponentCase
    {
        char const* text;
        bool ok;
        double seconds;
    };

    void PrintTo (ExponentCase const& c, std::ostream* os)
    {
        *os << '"' << c.text << '"';
    }

    class LongExponents : public ::testing::TestWithParam<ExponentCase>
    {
    };

    TEST_P (LongExponents, AreReadAsTheNumberTheyWrite)
    {
        double seconds = -1.0;
        juce::int64 samples = -1;
        juce::String error;
        EXPECT_EQ (cli::readSeconds (GetParam().text, seconds, samples, error), GetParam().ok) << error;
        if (GetParam().ok)
        {
            EXPECT_EQ (seconds, GetParam().seconds);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Seconds, LongExponents,
                              ::testing::Values (ExponentCase { "1e4294967297", false }, ExponentCase { "1e2147483648", false },
                                                 ExponentCase { "1e-4294967297", true, 0.0 },
                                                 ExponentCase { "0.000000000000000000000000000000000000000000000000000000000000000000"
                                                                "00000000000000000000000000000000000000000000000000000000000000000000"
                                                                "00000000000000000000000000000000000000000000000000000000000000000000"
                                                                "00000000000000000000000000000000000000000000000000000000000000000000"
                                                                "00000000000000000000000000000000000000000000000000000000000000000000"
                                                                "0000000001",
                                                                true, 0.0 },
                                                 ExponentCase { "10000e-4", true, 1.0 }, ExponentCase { "0.25e2", true, 25.0 }));

} // namespace
} // namespace varo::moravel
