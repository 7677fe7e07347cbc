// The take writer and the WAV header mend: a header cut short by a crash is
// brought in line with the sound the file holds, the take thread keeps the
// header up to date while a take records, a full queue is counted as lost
// sound and its place kept as silence, a file past what a RIFF size can say
// becomes RF64, a header that can't be put right leaves the file as it is,
// and a file cut by a full disk ends with its last whole frame.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "engine/perform/MoravelTakeFiles.h"
#include "engine/perform/MoravelTakeWriter.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryHome.h"

namespace varo::moravel
{
namespace
{
    constexpr double rate = 48000.0;
    // The RIFF size at byte 4 leaves out its own first 8 bytes, so it is headerBytes - 8 plus the
    // sound: 96 for an empty take. The data size sits in the header's last four bytes, at
    // headerBytes - 4.
    constexpr int headerBytes = 104;  // RIFF, JUNK (room for a 64-bit header), fmt, data
    constexpr int frameBytes = 6;     // two channels of 24 bits

    // Runs from 0.0005 to 0.5 and repeats after 1000 frames; frame 1499 gives 500 / 2000 = 0.25.
    // It is never zero, so silence can't pass for sound, and the second channel is negated so that
    // swapped channels show.
    float sampleAt (int i, int c) { return (float) ((i % 1000) + 1) / 2000.0f * (c == 0 ? 1.0f : -1.0f); }

    /** A WAV file as a take writes it: 2 channels, 24 bits, `frames` frames. */
    void writeWav (juce::File const& file, int frames)
    {
        // Starts from no file, so the length afterwards comes from this take alone. A failed
        // ASSERT here ends the helper but not the test that called it, which is why the caller
        // checks the file's size.
        file.deleteFile();
        auto error = 0;
        auto writer = takefiles::TakeFile::create (file, rate, error);
        ASSERT_NE (writer, nullptr) << error;
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, sampleAt (i, c));
        // The writer goes out of scope right after this, and the file then has a header that fits
        // its sound. The cases that leave the header as written depend on that.
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    // Reads a little-endian number whatever the byte order of the machine. The whole file is
    // loaded on each call, and it must hold at least four bytes from `at` on.
    std::uint32_t le32At (juce::File const& file, int at)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        auto const* p = static_cast<unsigned char const*> (bytes.getData()) + at;
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

    // Overwrites four bytes in place: the file is opened without O_TRUNC and pwrite takes its own
    // offset, so the length and the sound stay as they were. 288000, the data size of 48000
    // frames, goes out as 00 65 04 00.
    void putLe32At (juce::File const& file, int at, std::uint32_t value)
    {
        auto const fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
        unsigned char p[4] = { (unsigned char) value, (unsigned char) (value >> 8), (unsigned char) (value >> 16),
                               (unsigned char) (value >> 24) };
        EXPECT_EQ (::pwrite (fd, p, 4, at), 4);
        ::close (fd);
    }

    /** The frames a WAV reader finds in the file, and whether they are the ones written. */
    std::int64_t readBack (juce::File const& file, bool& samplesRight)
    {
        // Gives -1 with samplesRight false when no reader can be made. An empty take gives 0 with
        // samplesRight true, as there is no sample to differ.
        juce::WavAudioFormat wav;
        // The reader owns the stream, and the `true` has the stream deleted as well when no reader
        // comes of it.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        samplesRight = false;
        if (reader == nullptr)
            return -1;
        auto const frames = (int) reader->lengthInSamples;
        // At least one frame, so that an empty take still gets a buffer with room in it.
        juce::AudioBuffer<float> buffer (2, juce::jmax (1, frames));
        reader->read (&buffer, 0, frames, 0, true, true);
        samplesRight = true;
        // Neighbouring frames differ by at least 0.0005, fifty times the tolerance, while 24-bit
        // rounding stays far below it. A shift by one frame therefore fails, but a shift by
        // exactly 1000 frames would not be seen.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                samplesRight = samplesRight && std::abs (buffer.getSample (c, i) - sampleAt (i, c)) < 1.0e-5f;
        return frames;
    }

    //==========================================================================
    struct CutCase
    {
        char const* what;
        int frames;           // frames written whole
        int extraBytes;       // bytes of a frame cut in the middle, after them
        int headerSaysFrames; // what the header is made to say (-1: left as written)
        // What mendFile is to report through `changed`; its return value is true in either case.
        bool mended;
        int framesAfter;
    };

    class CutWav : public ::testing::TestWithParam<CutCase>
    {
    protected:
        test::TemporaryHome home;
    };

    // Builds a whole take, spoils its header or its end as the case says, and has mendFile work
    // out the sizes from the file's length. With 5000 frames and 4 more bytes, 30004 bytes follow
    // the header: 5000 whole frames and a rest of 4 that no size counts.
    TEST_P (CutWav, GetsTheHeaderItsLengthGives)
    {
        auto const& c = GetParam();
        auto const file = home.folder.getChildFile ("cut.wav");
        writeWav (file, c.frames);
        ASSERT_EQ (file.getSize(), headerBytes + c.frames * frameBytes) << "the header of a take file is 104 bytes";

        if (c.headerSaysFrames >= 0)
        {
            // Both sizes are set to the same wrong frame count, so they agree with each other and
            // only the file's length shows that they are wrong.
            putLe32At (file, 4, (std::uint32_t) (headerBytes - 8 + c.headerSaysFrames * frameBytes));
            putLe32At (file, headerBytes - 4, (std::uint32_t) (c.headerSaysFrames * frameBytes));
        }
        if (c.extraBytes > 0)
        {
            // A FileOutputStream on an existing file begins at its end, so the bytes land after
            // the sound. The literal holds five, the most a cut frame of six can have. The stream
            // must go out of scope before the length is taken below.
            juce::FileOutputStream more (file);
            more.write ("\x01\x02\x03\x04\x05", (size_t) c.extraBytes);
        }

        auto const lengthBefore = file.getSize();
        auto changed = false;
        EXPECT_TRUE (takefiles::mendFile (file, changed)) << c.what;
        EXPECT_EQ (changed, c.mended) << c.what;

        EXPECT_EQ (file.getSize(), lengthBefore) << c.what << ": no file is ever shortened";
        // For the header a second behind, the data size goes from 288000 to 360000 and the RIFF
        // size to 360096.
        EXPECT_EQ (le32At (file, 4), (std::uint32_t) (headerBytes - 8 + c.framesAfter * frameBytes)) << c.what;
        EXPECT_EQ (le32At (file, headerBytes - 4), (std::uint32_t) (c.framesAfter * frameBytes)) << c.what;
        bool right = false;
        EXPECT_EQ (readBack (file, right), c.framesAfter) << c.what;
        EXPECT_TRUE (right) << c.what << ": the sound is what was written";
    }

    // The tests are named by index, since gtest names can't hold the spaces and brackets of the
    // descriptions.
    INSTANTIATE_TEST_SUITE_P (
        Takes, CutWav,
        ::testing::Values (CutCase { "a header never brought up to date (the crash came in the first second)", 30000, 0, 0, true, 30000 },
                           CutCase { "a header a second behind the sound", 60000, 0, 48000, true, 60000 },
                           CutCase { "a last frame cut in the middle", 5000, 4, 0, true, 5000 },
                           CutCase { "a header that claims more than the file holds", 2000, 0, 9000, true, 2000 },
                           CutCase { "a whole file is left as it is", 7000, 0, -1, false, 7000 },
                           CutCase { "a mended file with a cut frame after its sound is left as it is", 5000, 4, -1, false, 5000 },
                           CutCase { "an armed take's empty file is left as it is", 0, 0, -1, false, 0 }),
        [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

    // CutWav is just the suite's name here. A plain TEST doesn't use the fixture, so this one
    // makes its own home.
    TEST (CutWav, AFileThatIsNoWavIsNotTouched)
    {
        test::TemporaryHome home;
        // The last text gets as far as a fmt chunk, whose size is then read from the letters
        // "note": 0x65746F6E, far past the end of the file. Having nothing to mend counts as
        // success, so mendFile returns true with `changed` false.
        for (auto const& text : { juce::String(), juce::String ("RIFF"), juce::String ("RIFF....WAVEfmt notes that are no sound") })
        {
            auto const file = home.folder.getChildFile ("notes.wav");
            file.replaceWithText (text);
            auto changed = false;
            EXPECT_TRUE (takefiles::mendFile (file, changed)) << text;
            EXPECT_FALSE (changed) << text;
            EXPECT_FALSE (takefiles::readWav (file).isWav) << text;
            EXPECT_EQ (file.loadFileAsString(), text);
        }
    }

    //==========================================================================
    /** A take file written through the take writer on a running take thread. */
    struct WriterOnFile
    {
        explicit WriterOnFile (juce::File const& f, int queueFrames = 65536) : file (f)
        {
            thread.startThread();
            auto error = 0;
            writer = std::make_unique<TakeWriter> (takefiles::TakeFile::create (file, rate, error), thread, queueFrames);
        }

        ~WriterOnFile()
        {
            // The writer has to go while its thread still runs. Members are destroyed after this
            // body, so without the reset the thread would be stopped first.
            writer.reset();
            thread.stopThread (5000);
        }

        // `from` is the place on the take's time line, so that blocks written one after the other
        // carry on the pattern readBack checks. A refused block isn't reported here; tests see it
        // in written() and problem().
        void write (int from, int frames)
        {
            juce::AudioBuffer<float> buffer (2, frames);
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, sampleAt (from + i, c));
            writer->write (buffer.getArrayOfReadPointers(), frames);
        }

        juce::File const file;
        // Declared before the writer, which is given this thread when it is built.
        juce::TimeSliceThread thread { "take test" };
        std::unique_ptr<TakeWriter> writer;
    };

    TEST (TakeWriter, KeepsTheHeaderUpToDateWhileItRecords)
    {
        test::TemporaryHome home;
        WriterOnFile take (home.folder.getChildFile ("01 TONE.wav"));
        // 12000 frames are a quarter of a second and fit the queue of 65536 at once, so none is
        // dropped however late the thread gets to them.
        take.write (0, 12000);

        // Without a close, the header comes to say what the file holds.
        auto const deadline = juce::Time::getMillisecondCounter() + 30000;
        // Polls for a data size of 72000 and stops as soon as it is there; the long deadline
        // matters only on a slow machine or when the update never comes.
        while (le32At (take.file, headerBytes - 4) != 12000u * frameBytes && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
        ASSERT_EQ (le32At (take.file, headerBytes - 4), 12000u * frameBytes)
            << "the take thread did not bring the header up to date within 30 s";
        EXPECT_EQ (take.file.getSize(), headerBytes + 12000 * frameBytes);
        EXPECT_EQ (le32At (take.file, 4), (std::uint32_t) (take.file.getSize() - 8));

        // Sound that comes after a header update must go on at the end of the data. Had the update
        // moved the place of writing, the check of the samples below would fail.
        take.write (12000, 500);
        // close() returns once the queued frames are in the file, so the counts and the file can
        // be read straight away.
        take.writer->close();
        EXPECT_EQ (take.writer->written(), 12500);
        EXPECT_EQ (take.writer->recorded(), 12500);
        EXPECT_TRUE (take.writer->problem().isEmpty());
        bool right = false;
        EXPECT_EQ (readBack (take.file, right), 12500);
        EXPECT_TRUE (right);
    }

    TEST (TakeWriter, AQueueWithoutRoomDropsTheBlockAndSaysSo)
    {
        test::TemporaryHome home;
        auto const file = home.folder.getChildFile ("MAIN OUT (THE WHOLE MIX).wav");
        // With the thread not running, what fits depends on the block sizes alone and not on
        // timing.
        juce::TimeSliceThread idle ("not started");  // nothing empties the queue
        auto error = 0;
        TakeWriter writer (takefiles::TakeFile::create (file, rate, error), idle, 1024);

        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        EXPECT_TRUE (writer.write (block.getArrayOfReadPointers(), 512));
        EXPECT_TRUE (writer.write (block.getArrayOfReadPointers(), 511));
        EXPECT_FALSE (writer.write (block.getArrayOfReadPointers(), 1)) << "a queue of 1024 holds 1023 frames";

        // The thread never ran, so the 1023 queued frames reach the file through the close,
        // followed by one frame of silence for the dropped one.
        writer.close();
        // recorded() counts the frames offered, dropped ones too: 512 + 511 + 1.
        EXPECT_EQ (writer.recorded(), 1024);
        EXPECT_EQ (writer.dropped(), 1);
        EXPECT_EQ (writer.written(), 1024) << "the dropped frame's place is silence, at the end too";
        // The length is right, but a take with a gap filled by silence doesn't count as whole.
        EXPECT_FALSE (writer.whole (1024));
        // One frame is 1/48000 s and shows as 0.0, so even the smallest loss is told.
        EXPECT_EQ (writer.problem(), "THE DISK COULDN'T KEEP UP: 0.0 S FILLED WITH SILENCE");
        EXPECT_EQ (file.getSize(), headerBytes + 1024 * frameBytes);
    }
    //==========================================================================
    /** A writer of 32-bit floats that keeps what it is given. */
    class KeepingWriter final : public juce::AudioFormatWriter
    {
    public:
        // It has no output stream. The vector belongs to the test and must outlive the writer, so
        // tests declare it before the TakeWriter.
        explicit KeepingWriter (std::vector<float>& into) : juce::AudioFormatWriter (nullptr, "KEEP", rate, 2u, 32u), kept (into)
        {
            // Tells JUCE to hand over floats behind the int pointers, which is what makes the cast
            // in write() right. Without it the samples would come as integers.
            usesFloatingPointData = true;
        }

        bool write (int const** samples, int n) override
        {
            // Keeps the first channel only, so kept.size() is the number of frames written.
            auto const* x = reinterpret_cast<float const*> (samples[0]);
            kept.insert (kept.end(), x, x + n);
            return true;
        }

        std::vector<float>& kept;
    };

    /** Offers `frames` frames that say where they lie on the take's time line. */
    bool offer (TakeWriter& writer, std::int64_t at, int frames)
    {
        // The value follows from the place, not from the order of arrival: frame 1100 gives 101 /
        // 2000 = 0.0505. Floats reach KeepingWriter unconverted, so tests can compare them
        // exactly.
        juce::AudioBuffer<float> block (2, frames);
        for (int i = 0; i < frames; ++i)
            block.setSample (0, i, (float) ((at + i) % 1000 + 1) / 2000.0f), block.setSample (1, i, 0.0f);
        return writer.write (block.getArrayOfReadPointers(), frames);
    }

    TEST (TakeWriter, ADroppedBlockKeepsItsPlaceOnTheTimeLineAsSilence)
    {
        std::vector<float> kept;
        juce::TimeSliceThread idle ("not started");  // nothing empties the queue until the close
        TakeWriter writer (new KeepingWriter (kept), idle, 1024);

        EXPECT_TRUE (offer (writer, 0, 1000));
        // A block goes in whole or not at all: the 23 free frames aren't filled from it. The next
        // 20 fit, which makes 1020 of 1023.
        EXPECT_FALSE (offer (writer, 1000, 100)) << "23 frames of room are left";
        EXPECT_TRUE (offer (writer, 1100, 20));
        writer.close();

        // 1000 frames of sound, 100 of silence and 20 of sound.
        ASSERT_EQ (kept.size(), 1120u);
        EXPECT_EQ (writer.written(), 1120);
        EXPECT_EQ (writer.dropped(), 100);
        for (int i = 1000; i < 1100; ++i)
            ASSERT_EQ (kept[(size_t) i], 0.0f) << i;
        for (int i = 1100; i < 1120; ++i)
            EXPECT_EQ (kept[(size_t) i], (float) (i % 1000 + 1) / 2000.0f) << "the last 20 sit at 1100-1119: " << i;
        EXPECT_EQ (writer.problem(), "THE DISK COULDN'T KEEP UP: 0.0 S FILLED WITH SILENCE");
    }

    TEST (TakeWriter, MoreDropsThanItsRingHoldsGrowTheLastGapAndKeepTheTimeLine)
    {
        std::vector<float> kept;
        juce::TimeSliceThread idle ("not started");
        TakeWriter writer (new KeepingWriter (kept), idle, 4096);

        // `at` moves on for refused blocks too, as a take's time does. `given` keeps for each
        // frame whether its block was accepted, and the file is checked against that.
        std::int64_t at = 0;
        std::vector<bool> given;
        auto give = [&] (int frames)
        {
            auto const fit = offer (writer, at, frames);
            given.insert (given.end(), (size_t) frames, fit);
            at += frames;
        };
        give (1000);
        for (int i = 0; i < 100; ++i)
        {
            // A queue of 4096 holds 4095 frames, so each of these leaves a gap. The sound offered
            // is at most 1100 frames, so a single frame that is refused is not refused for want of
            // room in the queue.
            give (5000);  // never fits
            give (1);
        }
        writer.close();

        // 1000 + 100 * 5001 = 501100 frames.
        ASSERT_EQ ((std::int64_t) kept.size(), at) << "the file runs the take's whole length";
        std::int64_t sound = 0;
        for (std::int64_t i = 0; i < at; ++i)
        {
            auto const expected = given[(size_t) i] ? (float) (i % 1000 + 1) / 2000.0f : 0.0f;
            ASSERT_EQ (kept[(size_t) i], expected) << i;
            sound += given[(size_t) i] ? 1 : 0;
        }
        // More than 10 of the 100 single frames must have been accepted. How many exactly is left
        // open, and dropped() has to account for the others along with the large blocks.
        EXPECT_GT (sound, 1000 + 10) << "gaps went out while the ring had room";
        EXPECT_EQ (writer.dropped(), at - sound);
    }

    //==========================================================================
    /** Lowers the size at which a take file turns RF64, for the life of the object. */
    struct LowRiffLimit
    {
        // The limit is shared by the whole program, so the old value is kept and put back by the
        // destructor, also when an ASSERT leaves the test early. Nested objects undo themselves in
        // reverse order.
        explicit LowRiffLimit (std::int64_t bytes) : before (takefiles::mostRiffBytes.exchange (bytes)) {}
        ~LowRiffLimit() { takefiles::mostRiffBytes = before; }
        std::int64_t const before;
    };

    TEST (TakeWriter, AFilePastWhatARiffSizeSaysBecomesRf64AndIsReadAndMendedAsOne)
    {
        test::TemporaryHome home;
        // 96 + 60000 = 60096 bytes. The first block brings the RIFF size to 48096, below the
        // limit; the second brings it to 120096, so the take crosses it while recording.
        LowRiffLimit limit (headerBytes - 8 + 10000 * frameBytes);
        auto const file = home.folder.getChildFile ("01 TONE.wav");
        {
            WriterOnFile take (file);
            take.write (0, 8000);
            take.write (8000, 12000);
            take.writer->close();
            EXPECT_EQ (take.writer->written(), 20000);
            EXPECT_TRUE (take.writer->headerPutRight());
            EXPECT_TRUE (take.writer->problem().isEmpty()) << take.writer->problem();
        }
        ASSERT_TRUE (file.existsAsFile()) << "an RF64 file is a whole file";

        auto facts = takefiles::readWav (file);
        EXPECT_TRUE (facts.isWav);
        EXPECT_TRUE (facts.rf64);
        EXPECT_TRUE (facts.ownLayout);
        // The true sizes are read back as 64-bit values, while the two 32-bit fields below hold
        // just the mark that says to look there.
        EXPECT_EQ (facts.dataBytes, 20000 * frameBytes);
        EXPECT_EQ (facts.riffBytes, headerBytes - 8 + 20000 * frameBytes);
        EXPECT_EQ (le32At (file, 4), 0xFFFFFFFFu);
        EXPECT_EQ (le32At (file, headerBytes - 4), 0xFFFFFFFFu) << "no 32-bit size that wraps";
        bool right = false;
        EXPECT_EQ (readBack (file, right), 20000);
        EXPECT_TRUE (right);

        // Cut as a kill leaves it: the header last said RIFF with 5000 frames,
        // and part of a frame follows the sound.
        {
            unsigned char header[headerBytes];
            // Ends with this block, so mendFile below works under the low limit again and has to
            // turn the RIFF header into RF64.
            LowRiffLimit high (0xFFFFFFFFLL);
            takefiles::makeHeader (header, rate, 5000 * frameBytes);
            auto const fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
            ASSERT_EQ (::pwrite (fd, header, headerBytes, 0), headerBytes);
            ASSERT_EQ (::pwrite (fd, "\x01\x02\x03", 3, (off_t) file.getSize()), 3);
            ::close (fd);
        }
        ASSERT_FALSE (takefiles::readWav (file).rf64);
        auto const length = file.getSize();

        // 120003 bytes follow the header: 20000 whole frames and a rest of 3. The mend must find
        // all 20000, not the 5000 the header claims.
        auto changed = false;
        EXPECT_TRUE (takefiles::mendFile (file, changed));
        EXPECT_TRUE (changed);
        EXPECT_EQ (file.getSize(), length);
        facts = takefiles::readWav (file);
        EXPECT_TRUE (facts.rf64);
        EXPECT_EQ (facts.dataBytes, 20000 * frameBytes);
        EXPECT_EQ (readBack (file, right), 20000);
        EXPECT_TRUE (right);

        // The 3 stray bytes are still there, and a second mend must not take them for a reason to
        // write again.
        EXPECT_TRUE (takefiles::mendFile (file, changed));
        EXPECT_FALSE (changed) << "a mended file is whole";
    }

    // Has the signature of pwrite, so it can stand in its place; it fails as a disk error would,
    // with errno set for the message.
    ssize_t refuse (int, void const*, size_t, off_t)
    {
        errno = EIO;
        return -1;
    }

    /** Header writes are refused for the life of the object. */
    struct RefusedHeaders
    {
        // Replaces the function for header writes in the whole program. The destructor sets
        // ::pwrite rather than the former value, so it must not be nested inside another
        // replacement.
        RefusedHeaders() { takefiles::headerWrite = &refuse; }
        ~RefusedHeaders() { takefiles::headerWrite = &::pwrite; }
    };

    TEST (TakeWriter, AHeaderThatCantBePutRightLeavesTheFileAsItIsAndSaysSo)
    {
        test::TemporaryHome home;
        auto const file = home.folder.getChildFile ("01 TONE.wav");
        {
            WriterOnFile take (file);
            // Made after the take, so the file is created before the refusals begin, and gone
            // before the take is destroyed. Sound isn't written through this pointer, which is why
            // 3000 frames still arrive.
            RefusedHeaders refused;
            take.write (0, 3000);
            take.writer->close();
            EXPECT_FALSE (take.writer->headerPutRight());
            // The sound is complete, but a take whose header is out of date doesn't count as
            // whole.
            EXPECT_FALSE (take.writer->whole (3000));
            EXPECT_EQ (take.writer->written(), 3000);
            EXPECT_EQ (take.writer->problem(), "ITS HEADER COULDN'T BE PUT RIGHT (INPUT/OUTPUT ERROR), THE NEXT START MENDS IT");
        }
        ASSERT_TRUE (file.existsAsFile()) << "a file that holds sound is never deleted";
        EXPECT_EQ (file.getSize(), headerBytes + 3000 * frameBytes);

        auto changed = false;
        EXPECT_TRUE (takefiles::mendFile (file, changed));
        // The header was still behind after the close, and the mend works it out from the length:
        // 18000 bytes are 3000 frames.
        EXPECT_TRUE (changed);
        bool right = false;
        EXPECT_EQ (readBack (file, right), 3000);
        EXPECT_TRUE (right);
    }

    //==========================================================================
    class DiskFullInAFrame : public ::testing::TestWithParam<int>
    {
    protected:
        test::TemporaryHome home;
    };

    /** A disk that fills `into` bytes into the 1,001st frame: what the file
        holds is its header and whole frames, as many as its header says. */
    TEST_P (DiskFullInAFrame, LeavesNoByteOutsideTheChunks)
    {
        auto const into = GetParam();
        auto const file = home.folder.getChildFile ("MAIN OUT (THE WHOLE MIX).wav");
        auto error = 0;
        auto take = takefiles::TakeFile::create (file, rate, error);
        ASSERT_NE (take, nullptr) << error;
        {
            // With `into` at 4 the limit is 104 + 6000 + 4 = 6108 bytes, so the write of 3000
            // frames stops inside a frame. At 0 it stops exactly between two frames.
            test::FileSizeLimit full ((rlim_t) (headerBytes + 1000 * frameBytes + into));
            juce::AudioBuffer<float> buffer (2, 3000);
            for (int i = 0; i < 3000; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, sampleAt (i, c));
            // The write as a whole fails, yet the 1000 frames that fitted are kept and counted.
            EXPECT_FALSE (take->writeFromAudioSampleBuffer (buffer, 0, 3000));
            EXPECT_EQ (take->failure(), EFBIG);
            EXPECT_EQ (take->frames(), 1000);
            // The header lies within the length the file already has, so it can be brought up to
            // date while the limit still holds.
            EXPECT_TRUE (take->flush());
        }
        // Closes the file before its length and header are looked at.
        take.reset();

        auto const length = file.getSize();
        EXPECT_EQ (length, headerBytes + 1000 * frameBytes) << "the part of a frame is cut back";
        EXPECT_EQ ((std::int64_t) le32At (file, 4) + 8, length) << "the RIFF size covers the whole file";
        EXPECT_EQ ((std::int64_t) le32At (file, headerBytes - 4), length - headerBytes);
        auto const facts = takefiles::readWav (file);
        EXPECT_TRUE (facts.ownLayout);
        EXPECT_TRUE (facts.dataIsLast);
        EXPECT_EQ (facts.dataAt + facts.dataBytes, length) << "nothing after the data chunk";
        bool right = false;
        EXPECT_EQ (readBack (file, right), 1000);
        EXPECT_TRUE (right);
    }

    // The range leaves out its end, so `into` runs from 0 to 5; 6 would be one more whole frame.
    INSTANTIATE_TEST_SUITE_P (Takes, DiskFullInAFrame, ::testing::Range (0, frameBytes),
                              [] (auto const& info) { return std::to_string (info.param) + "BytesIn"; });
} // namespace
} // namespace varo::moravel
