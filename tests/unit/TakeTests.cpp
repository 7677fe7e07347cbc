// Takes on an offline engine: the folder and file names, bar-aligned starts and
// ends, file lengths, cancelling, the folder that can't be made, two takes of
// the same name, and the closing of writers that an audio pass may still hold.
// HOME points at a temporary folder, so the user's Music folder is never touched.

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/perform/MoravelTakeFiles.h"
#include "engine/perform/MoravelTakeWriter.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/FileSizeLimit.h"
#include "support/PlayBlocks.h"
#include "support/TemporaryHome.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using test::addField;
    using test::addGate;

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int samplesPerBeat = 24000;  // 120 BPM at 48000 Hz
    // A sample number can be read back only modulo 8192, which is 16 blocks of 512. The scaled
    // marks run from 1/16384 to 0.5, all multiples of 2^-14, so a 24-bit file holds them exactly
    // and the tests can compare without a tolerance.
    constexpr int pattern = 8192;

    /** The value the input carries at sample i since the first block: it tells
        in the file which sample of the run it was. */
    float mark (int64_t i) { return (float) ((i % pattern) + 1) / (2.0f * pattern); }
    // Undoes mark() within one pattern: sample 8197 is carried as 6/16384 and comes back as 5.
    // Because mark() adds one, silence comes back as -1, which no sample number gives, so an empty
    // stretch of a file can't pass for sample 0.
    int64_t unmark (float x) { return (int64_t) std::lround (x * 2.0f * pattern) - 1; }

    // The defaults describe a file that couldn't be read. A test that compares only the length
    // then sees 0 and fails on that comparison.
    struct WavFacts
    {
        bool read = false;
        int64_t length = 0;
        int channels = 0;
        int bits = 0;
        double sampleRate = 0.0;
        juce::AudioBuffer<float> samples;
    };

    WavFacts readWav (juce::File const& file)
    {
        WavFacts facts;
        juce::WavAudioFormat wav;
        // The reader takes over the stream, and the true makes JUCE delete the stream as well when
        // no reader can be made, so neither path leaks it. A missing or broken file ends in the
        // null check below.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr)
            return facts;

        facts.read = true;
        facts.length = reader->lengthInSamples;
        facts.channels = (int) reader->numChannels;
        facts.bits = (int) reader->bitsPerSample;
        facts.sampleRate = reader->sampleRate;
        facts.samples.setSize (facts.channels, (int) facts.length);
        reader->read (&facts.samples, 0, (int) facts.length, 0, true, true);
        return facts;
    }

    // Lists files of every kind in spite of its name, so the open-take mark and a user's note show
    // up too. The sort is case-sensitive; an expected list must be in that same order to compare
    // equal.
    juce::StringArray wavNames (juce::File const& folder)
    {
        juce::StringArray names;
        for (auto const& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    //==========================================================================
    /** A rig of three instruments (one mono), a MIDI tool, a return fed from the
        interface input, and a field whose product is not installed. */
    class Takes : public ::testing::Test
    {
    protected:
        // The order of the fields matters: files are numbered by it, and fields without sound are
        // passed over, so t1, m1, t2 and fx become 01 to 04. The input reaches the main output
        // through fx, which is how the marks get into both the return's file and the mix. The
        // instruments have no MIDI gate here, so they add nothing to the marks.
        void SetUp() override
        {
            engine.rigTree.setProperty (rig::name, "Test Rig", nullptr);
            addField (engine, "t1", "VARO TONE");
            addField (engine, "m1", "VARO MONO");
            addField (engine, "gone", "VARO GONE");
            addField (engine, "n1", "VARO NOTES", rig::kMidiTool);
            addField (engine, "t2", "VARO TONE");
            addField (engine, "fx", "VARO STEREO FX", rig::kEffect).setProperty (rig::ret, true, nullptr);
            addGate (engine, "g1", rig::kAudio, "field:t1", rig::kMain);
            addGate (engine, "g2", rig::kAudio, "field:m1", rig::kMain);
            addGate (engine, "g3", rig::kAudio, "field:t2", rig::kMain);
            addGate (engine, "g4", rig::kAudio, "in:1", "field:fx");
            addGate (engine, "g5", rig::kAudio, "field:fx", rig::kMain);
            engine.prepareFor (2, 2, rate, block);

            engine.onStatus = [this] (juce::String const& text) { statuses.add (text); };
        }

        // The callback writes into statuses, which is declared after the engine and so is
        // destroyed before it. Clearing the callback here keeps a status sent while the engine
        // goes down from reaching a dead array.
        void TearDown() override { engine.onStatus = nullptr; }

        juce::File folderNamed (juce::String const& name) const { return Engine::takesFolder().getChildFile (name); }

        /** Blocks whose input carries mark() of the run's sample count, or another signal. */
        void run (int blocks = 1, std::function<float (int64_t)> const& signal = mark)
        {
            test::playBlocks (engine, blocks, block, ran, signal);
        }

        // Checks the condition before each block, so it can overshoot by up to one block. The
        // limit of 4000 blocks is 2,048,000 samples, about 85 beats: a condition that never comes
        // true ends the loop, and the test's next expectation fails instead of hanging.
        void runUntil (std::function<bool()> done, int most = 4000)
        {
            for (int b = 0; b < most && ! done(); ++b)
                run();
        }

        // Only sets requests on the clock; nothing moves until a block is run. The first block
        // after this call is the one that starts at fromBeat.
        void play (double fromBeat)
        {
            engine.clock.locateTo = fromBeat;
            engine.clock.transport = 1;
        }

        /** After `before` has changed the rig, a take armed into that folder
            and recorded from bar 1 to 128,000 samples in (beat 5.33, bar 2.2). */
        juce::File recordedUntilBarTwo (std::function<void (Engine&)> const& before, juce::String const& name)
        {
            before (engine);
            // Carries out at once the update that the rig change left pending. Without a message
            // loop it would otherwise still be waiting when the take is armed, and the take would
            // be made for the fields as they were before.
            engine.handleUpdateNowIfNeeded();
            auto const folder = folderNamed (name);
            engine.armTake (folder);
            play (0.0);
            run (250);
            return folder;
        }

        // Members are built in this order and destroyed in reverse. The temporary home has to be
        // in place before the engine exists and must outlast it, since the engine may still close
        // or delete take files in its destructor; the two fakes are handed to the engine and must
        // outlast it too.
        test::TemporaryHome home;
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
        juce::StringArray statuses;
        // Counts on over all calls of run(), so the marks in a file can be traced back to the
        // block they were played in, also when a test runs blocks before the take starts.
        int64_t ran = 0;
    };

    //==========================================================================
    TEST_F (Takes, LiveInTheUsersMusicFolder)
    {
        EXPECT_EQ (Engine::takesFolder(),
                   home.folder.getChildFile ("Music/Quillmoor/VARO MORAVEL/Takes"));
    }

    TEST_F (Takes, ArmingMakesAFilePerSoundingFieldAndOneOfTheWholeMix)
    {
        auto const folder = folderNamed ("TEST RIG 2025-03-01 21.04.09");
        engine.armTake (folder);

        // The values of takeState as these tests use them: 0 is idle, 1 armed, 2 recording, and 3
        // recording until the next bar line.
        EXPECT_EQ (engine.takeState.load(), 1);
        EXPECT_EQ (engine.takeFolder, folder);
        EXPECT_EQ (statuses.joinIntoString ("\n"), "REC  |  ARMED  |  PRESS PLAY: THE TAKE STARTS ON BAR 1");

        // The MIDI tool and the product that is not installed get no file and no
        // number; the mark says a take is open in the folder.
        juce::StringArray expected { "01 TONE.wav", "02 MONO.wav", "03 TONE.wav", "04 STEREO FX (RETURN).wav",
                                     "MAIN OUT (THE WHOLE MIX).wav", takefiles::markName };
        // The place of the mark's name among the others depends on its spelling, so the expected
        // list is sorted just as wavNames() sorts the folder.
        expected.sort (false);
        EXPECT_EQ (wavNames (folder), expected);
        EXPECT_EQ (engine.takeWriters.size(), 4u);
        EXPECT_NE (engine.mainWriter, nullptr);

        for (auto const& uid : { "t1", "m1", "t2", "fx" })
        {
            auto* node = engine.fieldNode (uid);
            ASSERT_NE (node, nullptr) << uid;
            // The nodes share the engine's one window by address, while each has a writer of its
            // own. That way a single change of the window reaches all the files of the take alike.
            EXPECT_EQ (node->takeWindow.load(), &engine.takeWindow) << uid;
            EXPECT_NE (node->takeWriter.load(), nullptr) << uid;
        }
        EXPECT_EQ (engine.fieldNode ("n1")->takeWriter.load(), nullptr);
    }

    TEST_F (Takes, ArmingWhilePlayingSaysTheTakeStartsOnTheNextBar)
    {
        play (0.0);
        run();
        engine.armTake (folderNamed ("A"));
        EXPECT_EQ (statuses.joinIntoString ("\n"), "REC  |  ARMED  |  THE TAKE STARTS ON THE NEXT BAR");
    }

    TEST_F (Takes, ArmedAtBeatSixPointThreeRecordsFromBeatEightToSixteen)
    {
        auto const folder = folderNamed ("TEST RIG 2025-03-01 21.04.09");
        // The run's sample 0 is beat 6.3 because the transport starts before any block has been
        // played. The sample numbers expected further down rest on this.
        play (6.3);
        run();
        engine.armTake (folder);

        // Any beat after 12 and before 16 would do: the end asked for at about beat 13 falls on
        // the next bar line, beat 16. With the start on beat 8 that makes 8 beats, or 192,000
        // samples.
        runUntil ([this] { return engine.clock.beatNow.load() >= 13.0; });
        EXPECT_EQ (engine.takeState.load(), 2);
        EXPECT_TRUE (engine.endTakeOnNextBar());
        EXPECT_EQ (engine.takeState.load(), 3);

        runUntil ([this] { return engine.takeState.load() == 0; });
        // The last block only raises this flag. The files are closed later on the message thread's
        // timer, which the test calls by hand because no message loop is running.
        EXPECT_TRUE (engine.takeDone.load());
        engine.timerCallback();  // finishes the take

        auto const length = 8 * samplesPerBeat;
        EXPECT_EQ (engine.takeSamples.load(), length);
        EXPECT_TRUE (engine.takeWriters.empty());
        EXPECT_EQ (engine.mainWriter, nullptr);
        EXPECT_EQ (engine.lastTake, folder);
        EXPECT_EQ (statuses[statuses.size() - 1],
                   "TAKE  |  2.0 BARS  |  TEST RIG 2025-03-01 21.04.09  |  IN MY TAKES (THE RIG MENU)");

        // Beat 8 lies 1.7 beats after the start at beat 6.3.
        auto const first = (int64_t) std::llround (1.7 * samplesPerBeat);
        for (auto const& name : { "01 TONE.wav", "02 MONO.wav", "03 TONE.wav", "04 STEREO FX (RETURN).wav",
                                  "MAIN OUT (THE WHOLE MIX).wav" })
        {
            auto const wav = readWav (folder.getChildFile (name));
            ASSERT_TRUE (wav.read) << name;
            EXPECT_EQ (wav.length, length) << name;
            EXPECT_EQ (wav.channels, 2) << name;
            EXPECT_EQ (wav.bits, 24) << name;
            EXPECT_EQ (wav.sampleRate, rate) << name;
        }

        // Only these two files carry the input, so only here can the samples show where the take
        // began and ended. The instruments' files are checked for format and length alone.
        for (auto const& name : { "04 STEREO FX (RETURN).wav", "MAIN OUT (THE WHOLE MIX).wav" })
        {
            auto const wav = readWav (folder.getChildFile (name));
            for (int c = 0; c < 2; ++c)
            {
                // 1.7 beats are 40,800 samples, so the first mark is 40,800 mod 8192 = 8032. The
                // last sample is number 232,799 of the run, which gives 3423. A start or an end
                // off by even one sample changes these numbers.
                EXPECT_EQ (unmark (wav.samples.getSample (c, 0)), first % pattern) << name;
                EXPECT_EQ (unmark (wav.samples.getSample (c, length - 1)), (first + length - 1) % pattern) << name;
            }
        }
    }

    /** What the header of a WAV file says against what the file holds. */
    struct HeaderFacts
    {
        int64_t length = 0;
        uint32_t riffSize = 0;
        uint32_t dataSize = 0;
    };

    // Reads the raw bytes instead of using a WAV reader, so that the sizes written in the header
    // can be held against the real size of the file. The writer's header takes 104 bytes, with the
    // RIFF size at byte 4 and the size of the sound data in its last four bytes. A missing or
    // shorter file gives sizes of 0.
    HeaderFacts headerOf (juce::File const& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        // WAV sizes are little-endian. Putting them together byte by byte gives the right value on
        // any machine and needs no aligned address.
        auto le32 = [&] (size_t at)
        {
            auto const* p = static_cast<unsigned char const*> (bytes.getData()) + at;
            return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
        };
        if (bytes.getSize() < 104)
            return { (int64_t) bytes.getSize(), 0, 0 };
        return { (int64_t) bytes.getSize(), le32 (4), le32 (100) };
    }

    TEST_F (Takes, AFullDiskIsReportedAndEveryHeaderSaysWhatItsFileHolds)
    {
        auto const folder = folderNamed ("FULL");
        // The take starts on beat 0 and its end, asked for at beat 5, falls on beat 8: 192,000
        // frames, or 1,152,000 bytes of sound in each file, far beyond the limit.
        auto const length = 8 * samplesPerBeat;
        {
            // About 16,600 frames fit in each file; the take holds 96,000.
            test::FileSizeLimit limit (100000);
            engine.armTake (folder);
            play (0.0);
            runUntil ([this] { return engine.clock.beatNow.load() >= 5.0; });
            EXPECT_TRUE (engine.endTakeOnNextBar());
            runUntil ([this] { return engine.takeState.load() == 0; });
            // Closes the take while the limit still holds, so the headers have to be put right
            // under the same conditions that cut the files short. The limit is lifted at the end
            // of this block, before the files are read.
            engine.timerCallback();
        }

        // The take counts the frames it played, not those that reached the disk, so its length in
        // bars stays right although every file is short.
        EXPECT_EQ (engine.takeSamples.load(), length);
        EXPECT_EQ (statuses[statuses.size() - 1],
                   "TAKE  |  2.0 BARS  |  5 OF 5 FILES COULDN'T BE WRITTEN WHOLE: THE FILE SIZE LIMIT WAS REACHED"
                   "  |  IN MY TAKES (THE RIG MENU)");
        EXPECT_EQ (engine.lastTake, folder) << "what the take holds is still the last take";

        for (auto const& name : { "01 TONE.wav", "02 MONO.wav", "03 TONE.wav", "04 STEREO FX (RETURN).wav",
                                  "MAIN OUT (THE WHOLE MIX).wav" })
        {
            auto const file = folder.getChildFile (name);
            auto const header = headerOf (file);
            // Six bytes are one frame: two channels of 24 bits. A file filled up to 100,000 bytes
            // has room for (100000 - 104) / 6 = 16,649 whole frames and 2 bytes more. Cut back to
            // whole frames it is 99,998 bytes long, with a RIFF size of 99,990 and a data size of
            // 99,894.
            auto const frames = (header.length - 104) / 6;
            EXPECT_LE (header.length, 100000) << name;
            // A frame the limit cut in the middle is cut back: the file ends
            // with its last whole frame, and nothing lies outside its chunks.
            EXPECT_EQ (header.length, 8 + (int64_t) header.riffSize) << name;
            EXPECT_EQ (header.riffSize, (uint32_t) (96 + frames * 6)) << name;
            EXPECT_EQ (header.dataSize, (uint32_t) (frames * 6)) << name;

            auto const wav = readWav (file);
            ASSERT_TRUE (wav.read) << name;
            EXPECT_EQ (wav.length, frames) << name;
            EXPECT_GT (wav.length, 10000) << name << ": the sound up to the limit is kept";
            EXPECT_LT (wav.length, length) << name;
        }

        // What the file keeps is the take's beginning, without a gap.
        auto const wav = readWav (folder.getChildFile ("04 STEREO FX (RETURN).wav"));
        // Nothing ran before this take, so frame n of the file is sample n of the run. A block
        // dropped anywhere before the middle or the end would shift the marks found there.
        for (auto const at : { (int64_t) 0, wav.length / 2, wav.length - 1 })
            EXPECT_EQ (unmark (wav.samples.getSample (0, (int) at)), at % pattern) << at;
    }

    TEST_F (Takes, ADiskThatFillsUpSaysSo)
    {
        // A tmpfs of 256 KB over the takes folder, in a mount namespace of
        // this test thread's own (the take thread, started later, shares it).
        if (::geteuid() != 0)
            GTEST_SKIP() << "a small tmpfs over the takes folder needs root";
        auto const takes = Engine::takesFolder();
        // The folder must exist before the mount, since a file system can only be mounted over a
        // directory that is already there.
        ASSERT_TRUE (takes.createDirectory().wasOk());
        auto const path = takes.getFullPathName().toStdString();
        // Making the whole tree private keeps the tmpfs from spreading back to the system's own
        // mounts. It has to come after the unshare, or it would change the mounts of every other
        // process in that namespace.
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no mount namespace of the test's own here (unshare, CAP_SYS_ADMIN)";
        if (::mount ("tmpfs", path.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "no tmpfs could be mounted over the takes folder";
        // Unmounted however the test ends, a failed assertion too.
        struct Unmount
        {
            std::string const path;
            // The engine belongs to the fixture and may still have files open here when an
            // assertion ends the test early. A plain unmount would then be refused as busy; a
            // detached one takes the folder away now and lets go of the rest when the last file is
            // closed.
            ~Unmount() { ::umount2 (path.c_str(), MNT_DETACH); }
        } const unmount { path };

        auto const folder = folderNamed ("FULL");
        engine.armTake (folder);
        play (0.0);
        runUntil ([this] { return engine.clock.beatNow.load() >= 5.0; });
        EXPECT_TRUE (engine.endTakeOnNextBar());
        runUntil ([this] { return engine.takeState.load() == 0; });
        engine.timerCallback();

        EXPECT_EQ (statuses[statuses.size() - 1],
                   "TAKE  |  2.0 BARS  |  5 OF 5 FILES COULDN'T BE WRITTEN WHOLE: THE DISK IS FULL"
                   "  |  IN MY TAKES (THE RIG MENU)");
        // The five files share 256 KB and need not get equal parts, so each is measured against
        // its own length and not against a common number. The pattern leaves out anything in the
        // folder that is not a WAV file.
        for (auto const& file : folder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        {
            auto const header = headerOf (file);
            auto const frames = (header.length - 104) / 6;
            EXPECT_EQ (header.length, 8 + (int64_t) header.riffSize) << file.getFileName() << ": nothing outside the chunks";
            EXPECT_EQ (header.riffSize, (uint32_t) (96 + frames * 6)) << file.getFileName();
            EXPECT_EQ (header.dataSize, (uint32_t) (frames * 6)) << file.getFileName();
            EXPECT_EQ (readWav (file).length, (header.length - 104) / 6) << file.getFileName();
        }
    }

    TEST_F (Takes, ArmedWhileStoppedStartsWithTheFirstBlockAndAStopEndsItAtOnce)
    {
        auto const folder = folderNamed ("FROM ZERO");
        engine.armTake (folder);
        run (3);  // a stopped transport leaves the take armed
        EXPECT_EQ (engine.takeState.load(), 1);

        // Three blocks went by while the transport stood still, so the file has to begin with mark
        // 1536. A take that had started on arming would begin with 0.
        auto const startedAt = ran;
        play (0.0);
        run (10);
        engine.clock.transport = 0;
        run();  // nothing of this block
        EXPECT_EQ (engine.takeState.load(), 0);
        engine.timerCallback();

        auto const wav = readWav (folder.getChildFile ("MAIN OUT (THE WHOLE MIX).wav"));
        EXPECT_EQ (wav.length, 10 * block);
        EXPECT_EQ (unmark (wav.samples.getSample (0, 0)), startedAt % pattern);
        EXPECT_EQ (readWav (folder.getChildFile ("02 MONO.wav")).length, 10 * block);
    }

    TEST_F (Takes, TheWholeMixHoldsWhatLeftTheEngineAfterTheSafety)
    {
        auto const folder = folderNamed ("SAFE");
        engine.armTake (folder);
        play (0.0);
        // Every even sample is not a number and every odd one is 0.25. NaN compares unequal even
        // to itself, so one that got through to the file would fail the comparison below, which
        // expects 0 in its place. The value 0.25 is kept exactly in 24 bits.
        run (2, [] (int64_t i) { return i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.25f; });
        engine.clock.transport = 0;
        run();
        engine.timerCallback();

        auto const wav = readWav (folder.getChildFile ("MAIN OUT (THE WHOLE MIX).wav"));
        ASSERT_EQ (wav.length, 2 * block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2 * block; ++i)
                ASSERT_EQ (wav.samples.getSample (c, i), i % 2 == 0 ? 0.0f : 0.25f) << c << " " << i;
    }

    TEST_F (Takes, AMonoProductRecordsTheSameSignalOnBothSides)
    {
        addGate (engine, "gm", rig::kMidi, rig::kAllMidiIn, "field:m1");
        // The gate was added after the engine had been prepared, so the graph must be brought up
        // to date before the note can reach the field.
        engine.sync();

        auto const folder = folderNamed ("MONO");
        engine.armTake (folder);
        play (0.0);
        run();
        auto* all = test::riverOf (engine, "all");
        ASSERT_NE (all, nullptr);
        test::feed (*all, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100));
        run (20);
        engine.clock.transport = 0;
        run();
        engine.timerCallback();

        auto const wav = readWav (folder.getChildFile ("02 MONO.wav"));
        // One block before the note and twenty after it, the block with the stopped transport not
        // counted.
        ASSERT_EQ (wav.length, 21 * block);
        // Two silent channels would be equal as well, so the comparison below says something only
        // once the note is known to have sounded.
        EXPECT_GT (wav.samples.getMagnitude (0, 0, (int) wav.length), 0.0f);
        for (int i = 0; i < wav.length; ++i)
            ASSERT_EQ (wav.samples.getSample (0, i), wav.samples.getSample (1, i)) << i;
    }

    TEST_F (Takes, CancellingAnArmedTakeRemovesItsFolder)
    {
        auto const folder = folderNamed ("CANCELLED");
        engine.armTake (folder);
        statuses.clear();

        engine.cancelTake();

        EXPECT_EQ (engine.takeState.load(), 0);
        EXPECT_FALSE (folder.exists());
        EXPECT_TRUE (engine.takeWriters.empty());
        EXPECT_EQ (engine.mainWriter, nullptr);
        EXPECT_EQ (statuses.joinIntoString ("\n"), "REC  |  CANCELLED");
        // A cancelled take must not become the last take, which would then name a folder that is
        // gone.
        EXPECT_EQ (engine.lastTake, juce::File());
    }

    TEST_F (Takes, CancelLeavesWhatTheTakeDidNotMake)
    {
        auto const folder = folderNamed ("KEEP");
        engine.armTake (folder);
        auto const note = folder.getChildFile ("a note.txt");
        ASSERT_TRUE (note.replaceWithText ("mine"));

        engine.cancelTake();

        EXPECT_TRUE (note.existsAsFile());
        // Cancelling takes away the take's own files, the mark included, and leaves the folder
        // standing because something else is still in it.
        EXPECT_EQ (wavNames (folder), juce::StringArray { "a note.txt" });
    }

    class NotArmed : public Takes, public ::testing::WithParamInterface<int>
    {
    };

    // The state is set by hand on an armed take, so there are real files and a folder that a wrong
    // cancel would delete. Both calls must return without a word: the state, the folder and
    // takeFolder stay as they were and no second folder appears.
    TEST_P (NotArmed, CancelAndArmDoNothing)
    {
        auto const folder = folderNamed ("ONE");
        engine.armTake (folder);
        engine.takeState = GetParam();
        statuses.clear();

        engine.cancelTake();
        engine.armTake (folderNamed ("TWO"));

        EXPECT_EQ (engine.takeState.load(), GetParam());
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_FALSE (folderNamed ("TWO").exists());
        EXPECT_EQ (engine.takeFolder, folder);
        EXPECT_TRUE (statuses.isEmpty());
        engine.takeState = 0;
    }

    INSTANTIATE_TEST_SUITE_P (Takes, NotArmed, ::testing::Values (2, 3));

    // One row of the state table: the state before the call, what endTakeOnNextBar() returns, and
    // the state after it.
    struct EndCase
    {
        int state;
        bool ends;
        int after;
    };

    class EndOnTheNextBar : public Takes, public ::testing::WithParamInterface<EndCase>
    {
    };

    // Forces the state without any writers, which is enough because only the change of state is
    // looked at. Just 2 moves on, to 3. A second call in state 3 returns false and leaves the end
    // that was already asked for in place.
    TEST_P (EndOnTheNextBar, OnlyARecordingTakeStops)
    {
        auto const c = GetParam();
        engine.takeState = c.state;
        EXPECT_EQ (engine.endTakeOnNextBar(), c.ends);
        EXPECT_EQ (engine.takeState.load(), c.after);
        engine.takeState = 0;
    }

    INSTANTIATE_TEST_SUITE_P (Takes, EndOnTheNextBar,
                              ::testing::Values (EndCase { 0, false, 0 }, EndCase { 1, false, 1 },
                                                 EndCase { 2, true, 3 }, EndCase { 3, false, 3 }));

    TEST_F (Takes, ASecondTakeInTheSameSecondNeverTouchesTheFirst)
    {
        auto const folder = folderNamed ("TEST RIG 2025-03-01 21.04.09");
        engine.armTake (folder);
        play (0.0);
        run (4);
        engine.clock.transport = 0;
        run();
        engine.timerCallback();
        ASSERT_EQ (engine.lastTake, folder);

        engine.armTake (folder);
        auto const second = folderNamed ("TEST RIG 2025-03-01 21.04.09 (2)");
        EXPECT_EQ (engine.takeFolder, second);
        EXPECT_EQ (readWav (folder.getChildFile ("MAIN OUT (THE WHOLE MIX).wav")).length, 4 * block);

        engine.cancelTake();
        EXPECT_FALSE (second.exists());
        // Four fields and the mix: the mark of an open take was removed when the first take was
        // closed. Cancelling the second take took none of these.
        EXPECT_EQ (wavNames (folder).size(), 5);
        EXPECT_EQ (readWav (folder.getChildFile ("MAIN OUT (THE WHOLE MIX).wav")).length, 4 * block);
        EXPECT_EQ (readWav (folder.getChildFile ("01 TONE.wav")).length, 4 * block);
    }

    TEST_F (Takes, AFolderThatCantBeMadeLeavesTheTakeIdle)
    {
        auto const inTheWay = home.folder.getChildFile ("a file");
        ASSERT_TRUE (inTheWay.replaceWithText ("not a folder"));

        // The parent of the wanted folder is an ordinary file, so making the folder fails with the
        // system's "not a directory", which the status passes on in capitals.
        engine.armTake (inTheWay.getChildFile ("TAKE"));

        EXPECT_EQ (engine.takeState.load(), 0);
        EXPECT_TRUE (engine.takeWriters.empty());
        EXPECT_EQ (engine.mainWriter, nullptr);
        EXPECT_EQ (statuses.joinIntoString ("\n"), "REC  |  COULDN'T MAKE THE TAKE FOLDER  |  NOT A DIRECTORY");
    }

    TEST_F (Takes, ATakeFolderThatCantBeMadeSaysWhy)
    {
        struct Row
        {
            char const* what;
            // Brings about the failure and tells whether it could. As root the second row returns
            // false, because root may write into a read-only folder and the arming would then
            // succeed.
            std::function<bool()> spoil;
            juce::String why;
        };
        auto const takes = Engine::takesFolder();
        for (auto const& row : {
                 Row { "Takes is a file",
                       [&] { return takes.getParentDirectory().createDirectory().wasOk() && takes.replaceWithText ("not a folder"); },
                       "NOT A DIRECTORY" },
                 Row { "Takes is read-only",
                       [&] { return ::geteuid() != 0 && takes.createDirectory().wasOk() && takes.setReadOnly (true); },
                       "PERMISSION DENIED" },
             })
        {
            if (! row.spoil())
            {
                std::cout << "skipped: " << row.what << " (could not be set up: a process that ignores modes)\n";
                continue;
            }
            statuses.clear();
            engine.armTake (Engine::takeFolderFor ("my rig", juce::Time::getCurrentTime()));
            EXPECT_EQ (engine.takeState.load(), 0) << row.what;
            EXPECT_EQ (statuses.joinIntoString ("\n"), "REC  |  COULDN'T MAKE THE TAKE FOLDER  |  " + row.why) << row.what;

            // Write permission comes back first, since a read-only folder can't be emptied. Each
            // row needs to find no Takes entry left over: the plain file of the first row would
            // make createDirectory() fail in the second.
            takes.setReadOnly (false);
            takes.deleteRecursively();
        }
    }

    TEST_F (Takes, ARigNamedWithLongLettersRecords)
    {
        // Each of these letters takes two bytes in UTF-8. Linux file systems commonly limit a name
        // to 255 bytes and not 255 letters, so a folder name shortened by its letter count would
        // still be too long here. The name from takeFolderFor() must work as it stands.
        auto const name = juce::String::repeatedString (juce::String::fromUTF8 ("\xce\xa9"), 128);  // 256 bytes
        auto const folder = Engine::takeFolderFor (name, juce::Time::getCurrentTime());
        engine.armTake (folder);

        EXPECT_EQ (engine.takeState.load(), 1) << statuses.joinIntoString ("\n");
        EXPECT_TRUE (folder.getChildFile ("MAIN OUT (THE WHOLE MIX).wav").existsAsFile());
        engine.cancelTake();
    }

    TEST_F (Takes, AFolderThatHoldsNoFileLeavesTheTakeIdle)
    {
        // A folder so deep that no file name fits below it.
        constexpr int deepest = 4090;  // a path may be 4095 bytes long; "/01 TONE.wav" passes it
        auto folder = home.folder;
        // Each turn adds a slash and 200 letters, well within the limit for one name, and the last
        // folder fills the rest. From a home path of 40 characters, 20 turns give 4060, and a
        // slash with 29 letters makes 4090. The folder itself can then be made, but "/01 TONE.wav"
        // adds 12 and brings the path to 4102.
        while (folder.getFullPathName().length() + 201 < deepest)
            folder = folder.getChildFile (juce::String::repeatedString ("d", 200));
        folder = folder.getChildFile (
            juce::String::repeatedString ("t", deepest - folder.getFullPathName().length() - 1));
        ASSERT_EQ (folder.getFullPathName().length(), deepest);

        engine.armTake (folder);

        EXPECT_EQ (engine.takeState.load(), 0);
        EXPECT_TRUE (engine.takeWriters.empty());
        EXPECT_EQ (engine.mainWriter, nullptr);
        // The folder was made before the first file failed, so giving up has to take it away
        // again.
        EXPECT_FALSE (folder.exists());
        EXPECT_EQ (statuses.joinIntoString ("\n"), "REC  |  COULDN'T WRITE INTO THE TAKE FOLDER  |  FILE NAME TOO LONG");
    }

    TEST_F (Takes, AnEndedTakeClosedByArmingIsNotClosedAgainByTheTimer)
    {
        engine.armTake (folderNamed ("FIRST"));
        play (0.0);
        run (2);
        engine.clock.transport = 0;
        run();
        ASSERT_TRUE (engine.takeDone.load());

        // Armed again before the timer came round: the new take keeps its writers.
        engine.armTake (folderNamed ("SECOND"));
        // The first take's end was still waiting for the timer when the second was armed. Arming
        // closes the first take itself, and this tick must not take the leftover end for that of
        // the new take, which is why the writers are counted again below.
        engine.timerCallback();

        EXPECT_EQ (engine.takeState.load(), 1);
        EXPECT_EQ (engine.takeWriters.size(), 4u);
        EXPECT_NE (engine.mainWriter, nullptr);
        EXPECT_EQ (engine.lastTake, folderNamed ("FIRST"));

        play (0.0);
        run (3);
        engine.clock.transport = 0;
        run();
        engine.timerCallback();
        // The second take is also played to its end, to show that its writers were not just
        // present but still wrote.
        EXPECT_EQ (readWav (folderNamed ("SECOND").getChildFile ("01 TONE.wav")).length, 3 * block);
    }

    TEST_F (Takes, FinishWaitsForAPassUnderWay)
    {
        engine.armTake (folderNamed ("WAIT"));
        engine.takeState = 0;  // as the audio thread leaves it when a take ends

        // A pass that began before the close and ends a little later.
        engine.blockStarts.fetch_add (1);
        std::atomic<bool> ended { false };
        std::thread audio ([&]
        {
            juce::Thread::sleep (30);
            // Set before the pass is counted as ended. If finishTake() returned without waiting,
            // the flag would still be false; in the other order, it could return in between and
            // the test would fail now and then.
            ended = true;
            engine.blockCount.fetch_add (1);
        });

        engine.finishTake();
        EXPECT_TRUE (ended.load());
        EXPECT_TRUE (engine.takeWriters.empty());
        EXPECT_EQ (engine.fieldNode ("t1")->takeWriter.load(), nullptr);
        EXPECT_EQ (engine.fieldNode ("t1")->takeWindow.load(), nullptr);
        audio.join();
    }

    TEST_F (Takes, APassThatNeverEndsKeepsTheWritersForALaterClose)
    {
        engine.passWaitMs = 20.0;  // the wait is given up on much sooner than a real second
        engine.armTake (folderNamed ("HUNG"));
        engine.takeState = 0;
        engine.blockStarts.fetch_add (1);

        engine.finishTake();
        // After the wait is given up, the node loses its writer at once, so no later pass finds
        // it, but the writer objects live on because the hanging pass may still hold one. takeDone
        // stays true, which makes the next timer tick try the close again.
        EXPECT_EQ (engine.takeWriters.size(), 4u);
        EXPECT_EQ (engine.fieldNode ("t1")->takeWriter.load(), nullptr);
        EXPECT_TRUE (engine.takeDone.load());

        engine.blockCount.fetch_add (1);  // the pass ends at last
        engine.timerCallback();
        EXPECT_TRUE (engine.takeWriters.empty());
        EXPECT_EQ (engine.mainWriter, nullptr);
    }

    //==========================================================================
    // Another rig replacing the one a take records.

    /** Every file of the take holds exactly what the take counted. */
    void expectWhole (juce::File const& folder, int64_t samples)
    {
        // Five names also means that the mark is gone. A mark left behind would be read as a file
        // of length 0 and fail the loop as well.
        auto const names = wavNames (folder);
        EXPECT_EQ (names.size(), 5) << names.joinIntoString (", ");
        for (auto const& name : names)
            EXPECT_EQ (readWav (folder.getChildFile (name)).length, samples) << name;
    }

    struct Replace
    {
        char const* what;
        std::function<void (Engine&)> before;  // before the take is armed
        std::function<void (Engine&)> act;
    };

    // Googletest finds this by argument-dependent lookup and prints the words in a failure, where
    // it would otherwise print the bytes of the struct.
    void PrintTo (Replace const& replace, std::ostream* out) { *out << replace.what; }

    /** The rig on show loaded again, as a rig file of the same fields. */
    void loadAgain (Engine& e)
    {
        // A copy is passed because the load replaces the very tree it would otherwise be reading
        // from.
        e.loadRigTree (e.rigTree.createCopy(), "RIG AGAIN");
    }

    class RigReplaced : public Takes, public ::testing::WithParamInterface<Replace>
    {
    };

    TEST_P (RigReplaced, TheTakeEndsThereWithEveryFileWhole)
    {
        auto const folder = recordedUntilBarTwo (GetParam().before, "REPLACED");
        ASSERT_EQ (engine.takeState.load(), 2);
        statuses.clear();

        GetParam().act (engine);

        // The take must already be closed when the call returns, with no timer tick in between.
        // Only its report waits for the timer, so that it doesn't get hidden by the new rig's own
        // status.
        EXPECT_EQ (engine.takeState.load(), 0);
        EXPECT_TRUE (engine.takeWriters.empty());
        EXPECT_EQ (engine.mainWriter, nullptr);
        EXPECT_TRUE (statuses.isEmpty()) << "the take speaks after the rig that came";

        run (40);  // the new rig plays on; the take holds none of it
        engine.timerCallback();
        EXPECT_EQ (statuses.joinIntoString ("\n"), "TAKE  |  1.3 BARS  |  REPLACED  |  IN MY TAKES (THE RIG MENU)"
                                                   "  |  THE RIG CHANGED AT BAR 2.2");
        // The take holds 250 blocks, or 128,000 samples. That is 5.33 beats, hence 1.3 bars, and
        // the stop falls in the second beat of bar 2. The 40 blocks played by the new rig are not
        // counted.
        EXPECT_EQ (engine.takeSamples.load(), 250 * block);
        EXPECT_EQ (engine.lastTake, folder);
        expectWhole (folder, 250 * block);
    }

    // The load itself, its undo and its redo each swap the whole rig. For the last two, the load,
    // or the load and its undo, are done before the take is armed, so that the swap during the
    // take is the undo or redo alone. The tests are named by index since the descriptions have
    // spaces, which a test name may not contain.
    INSTANTIATE_TEST_SUITE_P (
        Takes, RigReplaced,
        ::testing::Values (Replace { "another rig", [] (Engine&) {},
                                     [] (Engine& e) { e.loadRigTree (rig::empty ("OTHER"), "RIG OTHER"); } },
                           Replace { "a load undone", loadAgain, [] (Engine& e) { e.undo.undo(); } },
                           Replace { "a load redone", [] (Engine& e) { loadAgain (e), e.undo.undo(); },
                                     [] (Engine& e) { e.undo.redo(); } }),
        [] (auto const& info) { return std::to_string (info.index); });

    TEST_F (Takes, ARigReplacedWhileATakeIsArmedCancelsIt)
    {
        auto const folder = folderNamed ("ARMED");
        engine.armTake (folder);
        statuses.clear();

        engine.loadRigTree (rig::empty ("OTHER"), "RIG OTHER");
        EXPECT_EQ (engine.takeState.load(), 0);
        EXPECT_FALSE (folder.exists());

        engine.timerCallback();
        EXPECT_EQ (statuses.joinIntoString ("\n"), "REC  |  CANCELLED  |  THE RIG CHANGED");

        play (0.0);
        run (4);
        EXPECT_EQ (engine.takeState.load(), 0) << "no take of the new rig starts by itself";
    }

    // Has the signature of pwrite, so it can stand in its place behind takefiles::headerWrite. It
    // sets errno because the report takes its reason from there, here as "INPUT/OUTPUT ERROR".
    ssize_t refuse (int, void const*, size_t, off_t)
    {
        errno = EIO;
        return -1;
    }

    TEST_F (Takes, EveryLineOfTakesEndedByRigChangesComesInOrderAtTheNextTick)
    {
        // Two rig changes before the timer ticks, each ending a take; the
        // first take's headers can't be put right.
        recordedUntilBarTwo ([] (Engine&) {}, "FIRST");
        statuses.clear();
        takefiles::headerWrite = &refuse;
        loadAgain (engine);
        // The function is global to the program, so it is put back as soon as the first take is
        // closed. Otherwise the second take's headers, and those of later tests, would fail too.
        takefiles::headerWrite = &::pwrite;
        engine.handleUpdateNowIfNeeded();

        engine.armTake (folderNamed ("SECOND"));
        // The transport ran on through the rig change, so this take is armed at beat 5.33 and
        // starts on beat 8. 250 blocks more lead to beat 10.67: 2.67 beats recorded, or 0.7 bars,
        // ending in the third beat of bar 3.
        run (250);
        engine.loadRigTree (rig::empty ("OTHER"), "RIG OTHER");
        EXPECT_TRUE (statuses.isEmpty()) << "the takes speak after the rigs that came";

        // One line, each take's in the order said: the status line shows a
        // line until the next replaces it, and all come in the same tick.
        engine.timerCallback();
        EXPECT_EQ (statuses.joinIntoString ("\n"),
                   "TAKE  |  1.3 BARS  |  5 OF 5 FILES COULDN'T BE WRITTEN WHOLE: ITS HEADER COULDN'T BE PUT RIGHT "
                   "(INPUT/OUTPUT ERROR), THE NEXT START MENDS IT  |  IN MY TAKES (THE RIG MENU)  |  THE RIG CHANGED AT BAR 2.2"
                   "  |  REC  |  ARMED  |  THE TAKE STARTS ON THE NEXT BAR"
                   "  |  TAKE  |  0.7 BARS  |  SECOND  |  IN MY TAKES (THE RIG MENU)  |  THE RIG CHANGED AT BAR 3.3");

        statuses.clear();
        engine.timerCallback();
        EXPECT_TRUE (statuses.isEmpty()) << "each line once";
    }

    TEST_F (Takes, ARigReplacedDuringAPassKeepsItsBlockInEveryFile)
    {
        engine.armTake (folderNamed ("PASS"));
        play (0.0);
        run (2);
        ASSERT_EQ (engine.takeState.load(), 2);

        // A pass under way, which read the take as recording: its field nodes
        // still write into their files until it ends. (The node is held, as
        // the pass's render sequence holds it, while the rig goes.)
        juce::AudioProcessorGraph::Node::Ptr const held = engine.graph.getNodeForId (engine.fieldNodes.at ("t1").node);
        auto* const node = dynamic_cast<FieldNode*> (held->getProcessor());
        ASSERT_NE (node, nullptr);
        engine.blockStarts.fetch_add (1);
        std::atomic<bool> attachedToTheEnd { false };
        std::thread audio ([&]
        {
            juce::Thread::sleep (30);
            // Looks at the writer at the last moment of the pass, just before it is counted as
            // ended. Were the writer detached before the wait, this would find null.
            attachedToTheEnd = node->takeWriter.load() != nullptr;
            engine.blockCount.fetch_add (1);
        });

        engine.loadRigTree (rig::empty ("OTHER"), "RIG OTHER");
        audio.join();
        EXPECT_TRUE (attachedToTheEnd.load()) << "no writer is taken from a pass under way";
        EXPECT_TRUE (engine.takeWriters.empty());
        EXPECT_EQ (node->takeWriter.load(), nullptr) << "but it is once the pass is over";
    }

    //==========================================================================
    // One field going while a take records: the take goes on without it.

    ProductInfo productNamed (test::FakeMaker const& maker, juce::String const& name)
    {
        ProductInfo info;
        maker.find (name, {}, info);
        return info;
    }

    /** Ends a recording take with a stop and closes it as the timer does. */
    void stopAndFinish (Engine& e, std::function<void()> const& runOne)
    {
        e.clock.transport = 0;
        runOne();
        // A fatal assertion in a helper leaves only the helper, so the test goes on after it; the
        // timer is then not called and the missing report makes the test's own comparison fail.
        ASSERT_EQ (e.takeState.load(), 0);
        e.timerCallback();
    }

    // One way for a field to leave its place during a take. The file is given without its ending,
    // because the report names it that way and the test adds ".wav" for the folder.
    struct Going
    {
        char const* what;
        char const* file;  // the going field's file
        char const* why;
        std::function<void (Engine&)> before;  // before the take is armed
        std::function<void (Engine&)> act;
    };

    void PrintTo (Going const& going, std::ostream* out) { *out << going.what; }

    class FieldGone : public Takes, public ::testing::WithParamInterface<Going>
    {
    };

    TEST_P (FieldGone, ItsFileEndsThereWholeAndTheReportSaysWhy)
    {
        auto const folder = recordedUntilBarTwo (GetParam().before, "GONE");
        ASSERT_EQ (engine.takeState.load(), 2);
        // Taken while the recording runs, this list less the mark is what must be in the folder at
        // the end: losing a field during a take may not delete or rename any file.
        auto files = wavNames (folder);
        files.removeString (takefiles::markName);
        statuses.clear();

        GetParam().act (engine);
        engine.handleUpdateNowIfNeeded();

        // Closed there and then, whole: its header says what it holds.
        auto const file = folder.getChildFile (juce::String (GetParam().file) + ".wav");
        EXPECT_EQ (readWav (file).length, 250 * block);
        EXPECT_EQ (engine.takeState.load(), 2) << "the take goes on";
        EXPECT_TRUE (statuses.isEmpty());

        run (50);
        stopAndFinish (engine, [this] { run(); });
        EXPECT_EQ (statuses.joinIntoString ("\n"),
                   "TAKE  |  1.6 BARS  |  GONE  |  IN MY TAKES (THE RIG MENU)  |  " + juce::String (GetParam().file)
                       + " ENDS AT BAR 2.2: " + GetParam().why);
        EXPECT_EQ (engine.takeSamples.load(), 300 * block);
        EXPECT_EQ (wavNames (folder), files) << "every file stays, the mark goes";
        // The 50 blocks after the change go to the other files only: 300 blocks are 153,600
        // samples, or 6.4 beats and 1.6 bars, against 250 blocks in the file of the field that
        // left.
        for (auto const& name : files)
            EXPECT_EQ (readWav (folder.getChildFile (name)).length, name == file.getFileName() ? 250 * block : 300 * block)
                    << name;
        EXPECT_FALSE (takefiles::isMarked (folder));
    }

    INSTANTIATE_TEST_SUITE_P (
        Takes, FieldGone,
        ::testing::Values (
            Going { "removed", "01 TONE", "ITS FIELD WAS REMOVED", [] (Engine&) {},
                    [] (Engine& e) { e.removeField ("t1"); } },
            Going { "its adding undone", "05 TONE", "ITS FIELD WAS REMOVED",
                    [] (Engine& e)
                    {
                        // The lambda has no access to the fixture, so it looks the product up in a
                        // maker of its own. The new field is the fifth with sound, and its file is
                        // therefore 05 TONE.
                        test::FakeMaker maker;
                        e.addField (productNamed (maker, "VARO TONE"));
                    },
                    [] (Engine& e) { e.undo.undo(); } },
            Going { "another product in it", "03 TONE", "ITS PRODUCT WAS REPLACED", [] (Engine&) {},
                    [] (Engine& e) { e.field ("t2").setProperty (rig::product, "VARO MONO", &e.undo); } }),
        [] (auto const& info) { return std::to_string (info.index); });

    TEST_F (Takes, AFieldRemovedDuringAPassKeepsWhatThePassWroteIntoItsFile)
    {
        auto const folder = folderNamed ("PASS");
        engine.armTake (folder);
        play (0.0);
        run (2);
        ASSERT_EQ (engine.takeState.load(), 2);

        // A pass under way, which found the writer before the field went: it
        // writes one more block into the file and then ends.
        auto* const slot = engine.fieldNode ("t1")->takeWriter.load();
        ASSERT_NE (slot, nullptr);
        engine.blockStarts.fetch_add (1);
        std::thread audio ([&]
        {
            // The delay lets the removal reach its wait first. The write then goes through the
            // slot found before the field went, which must still hold a living writer, and the
            // pass is counted as ended only after it. The file gets two blocks from run() and this
            // one, three in all.
            juce::Thread::sleep (30);
            juce::AudioBuffer<float> late (2, block);
            late.clear();
            (*slot)->write (late.getArrayOfReadPointers(), block);
            engine.blockCount.fetch_add (1);
        });

        engine.removeField ("t1");
        engine.handleUpdateNowIfNeeded();
        audio.join();
        EXPECT_EQ (engine.fieldNode ("t1"), nullptr);
        EXPECT_EQ (readWav (folder.getChildFile ("01 TONE.wav")).length, 3 * block) << "closed once the pass was over";

        statuses.clear();
        stopAndFinish (engine, [this] { run(); });
        EXPECT_EQ (statuses.joinIntoString ("\n"),
                   "TAKE  |  0.0 BARS  |  PASS  |  IN MY TAKES (THE RIG MENU)  |  01 TONE ENDS AT BAR 1.1: ITS FIELD WAS REMOVED");
    }

    TEST_F (Takes, AFieldRemovedWhileAPassHangsIsClosedWithTheTake)
    {
        engine.passWaitMs = 20.0;
        auto const folder = folderNamed ("HUNG");
        engine.armTake (folder);
        play (0.0);
        run (4);
        // (The node is held, as the hanging pass's render sequence holds it.)
        juce::AudioProcessorGraph::Node::Ptr const held = engine.graph.getNodeForId (engine.fieldNodes.at ("t1").node);
        auto* const node = dynamic_cast<FieldNode*> (held->getProcessor());
        ASSERT_NE (node, nullptr);
        engine.blockStarts.fetch_add (1);  // a pass that doesn't end for now

        engine.removeField ("t1");
        engine.handleUpdateNowIfNeeded();
        EXPECT_EQ (node->takeWriter.load(), nullptr);
        // The first slot belongs to t1. It stays filled after the node has lost its writer, and
        // the writer is closed together with the take.
        ASSERT_NE (engine.takeWriters[0], nullptr) << "a pass that may still write keeps its writer";

        engine.blockCount.fetch_add (1);  // the pass ends at last
        run (4);
        statuses.clear();
        stopAndFinish (engine, [this] { run(); });
        EXPECT_EQ (statuses.joinIntoString ("\n"),
                   "TAKE  |  0.0 BARS  |  HUNG  |  IN MY TAKES (THE RIG MENU)  |  01 TONE ENDS AT BAR 1.1: ITS FIELD WAS REMOVED");
        // The removed field's file stops at the 4 blocks before the removal although it was closed
        // later, while the others hold those and the 4 after it. The 8 blocks are 4096 samples,
        // which the report rounds to 0.0 bars.
        EXPECT_EQ (readWav (folder.getChildFile ("01 TONE.wav")).length, 4 * block);
        EXPECT_EQ (readWav (folder.getChildFile ("02 MONO.wav")).length, 8 * block);
    }

    TEST_F (Takes, AFieldRemovedBeforeTheTakeStartsLeavesNoFile)
    {
        auto const folder = folderNamed ("ARMED");
        engine.armTake (folder);
        engine.removeField ("t1");
        engine.handleUpdateNowIfNeeded();
        // Nothing has been recorded yet, so the empty file is deleted rather than kept, and the
        // report at the end says nothing of it. The other files keep their numbers, which leaves a
        // gap at 01.
        EXPECT_FALSE (folder.getChildFile ("01 TONE.wav").exists());

        play (0.0);
        run (4);
        statuses.clear();
        stopAndFinish (engine, [this] { run(); });
        EXPECT_EQ (statuses.joinIntoString ("\n"), "TAKE  |  0.0 BARS  |  ARMED  |  IN MY TAKES (THE RIG MENU)");
        EXPECT_EQ (wavNames (folder),
                   (juce::StringArray { "02 MONO.wav", "03 TONE.wav", "04 STEREO FX (RETURN).wav", "MAIN OUT (THE WHOLE MIX).wav" }));
    }

    TEST_F (Takes, TheEngineGoingAwayClosesTheTakeWithWhatItHolds)
    {
        auto other = std::make_unique<Engine> (maker, ports);
        addField (*other, "t", "VARO TONE");
        other->prepareFor (2, 2, rate, block);

        auto const recording = folderNamed ("RECORDING");
        other->armTake (recording);
        other->clock.locateTo = 0.0;
        other->clock.transport = 1;
        test::render (*other, 6);
        ASSERT_EQ (other->takeState.load(), 2);
        // Destroying the engine is all that ends this take: no stop, no last block and no timer
        // tick. Both files must still come out with the six blocks played, and with headers that a
        // reader accepts.
        other.reset();

        EXPECT_EQ (readWav (recording.getChildFile ("01 TONE.wav")).length, 6 * block);
        EXPECT_EQ (readWav (recording.getChildFile ("MAIN OUT (THE WHOLE MIX).wav")).length, 6 * block);
    }

    TEST_F (Takes, TheEngineGoingAwayLeavesNothingOfATakeThatNeverStarted)
    {
        auto other = std::make_unique<Engine> (maker, ports);
        addField (*other, "t", "VARO TONE");
        other->prepareFor (2, 2, rate, block);

        auto const armed = folderNamed ("ARMED");
        other->armTake (armed);
        ASSERT_TRUE (armed.getChildFile ("01 TONE.wav").existsAsFile());
        // The take was armed but no block was played, so the destructor has nothing worth keeping.
        // It removes the take's own folder and leaves the Takes folder above it.
        other.reset();

        EXPECT_FALSE (armed.exists()) << "the armed take's files and folder are gone, as a CANCEL leaves them";
        EXPECT_TRUE (Engine::takesFolder().isDirectory());
    }

} // namespace
} // namespace varo::moravel
