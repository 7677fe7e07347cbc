// The take writer and the WAV header mend: a header cut short by a crash is
// brought in line with the sound the file holds, the take thread keeps the
// header up to date while a take records, and a full queue is counted as lost
// sound rather than passed over.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "engine/perform/MoravelTakeWriter.h"
#include "support/TemporaryHome.h"

namespace varo::moravel
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int headerBytes = 104;  // RIFF, JUNK (room for a 64-bit header), fmt, data
    constexpr int frameBytes = 6;     // two channels of 24 bits

    float sampleAt (int i, int c) { return (float) ((i % 1000) + 1) / 2000.0f * (c == 0 ? 1.0f : -1.0f); }

    /** A WAV file as a take writes it: 2 channels, 24 bits, `frames` frames. */
    void writeWav (juce::File const& file, int frames)
    {
        file.deleteFile();
        auto* stream = new juce::FileOutputStream (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 2, 24, {}, 0));
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, sampleAt (i, c));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    std::uint32_t le32At (juce::File const& file, int at)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        auto const* p = static_cast<unsigned char const*> (bytes.getData()) + at;
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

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
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        samplesRight = false;
        if (reader == nullptr)
            return -1;
        auto const frames = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> buffer (2, juce::jmax (1, frames));
        reader->read (&buffer, 0, frames, 0, true, true);
        samplesRight = true;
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
        bool mended;
        int framesAfter;
    };

    class CutWav : public ::testing::TestWithParam<CutCase>
    {
    protected:
        test::TemporaryHome home;
    };

    TEST_P (CutWav, GetsTheHeaderItsLengthGives)
    {
        auto const& c = GetParam();
        auto const file = home.folder.getChildFile ("cut.wav");
        writeWav (file, c.frames);
        ASSERT_EQ (file.getSize(), headerBytes + c.frames * frameBytes) << "the header of a take file is 104 bytes";

        if (c.headerSaysFrames >= 0)
        {
            putLe32At (file, 4, (std::uint32_t) (headerBytes - 8 + c.headerSaysFrames * frameBytes));
            putLe32At (file, headerBytes - 4, (std::uint32_t) (c.headerSaysFrames * frameBytes));
        }
        if (c.extraBytes > 0)
        {
            juce::FileOutputStream more (file);
            more.write ("\x01\x02\x03\x04\x05", (size_t) c.extraBytes);
        }

        auto const mend = mendWavHeader (file);
        EXPECT_TRUE (mend.isWav) << c.what;
        EXPECT_EQ (mend.mended, c.mended) << c.what;
        EXPECT_EQ (mend.frames, c.framesAfter) << c.what;

        EXPECT_EQ (file.getSize(), headerBytes + c.framesAfter * frameBytes) << c.what;
        EXPECT_EQ (le32At (file, 4), (std::uint32_t) (file.getSize() - 8)) << c.what;
        EXPECT_EQ (le32At (file, headerBytes - 4), (std::uint32_t) (c.framesAfter * frameBytes)) << c.what;
        bool right = false;
        EXPECT_EQ (readBack (file, right), c.framesAfter) << c.what;
        EXPECT_TRUE (right) << c.what << ": the sound is what was written";
    }

    INSTANTIATE_TEST_SUITE_P (
        Takes, CutWav,
        ::testing::Values (CutCase { "a header never brought up to date (the crash came in the first second)", 30000, 0, 0, true, 30000 },
                           CutCase { "a header a second behind the sound", 60000, 0, 48000, true, 60000 },
                           CutCase { "a last frame cut in the middle", 5000, 4, 0, true, 5000 },
                           CutCase { "a header that claims more than the file holds", 2000, 0, 9000, true, 2000 },
                           CutCase { "a whole file is left as it is", 7000, 0, -1, false, 7000 },
                           CutCase { "an armed take's empty file is left as it is", 0, 0, -1, false, 0 }),
        [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

    TEST (CutWav, AFileThatIsNoWavIsNotTouched)
    {
        test::TemporaryHome home;
        for (auto const& text : { juce::String(), juce::String ("RIFF"), juce::String ("RIFF....WAVEfmt notes that are no sound") })
        {
            auto const file = home.folder.getChildFile ("notes.wav");
            file.replaceWithText (text);
            auto const mend = mendWavHeader (file);
            EXPECT_FALSE (mend.isWav) << text;
            EXPECT_FALSE (mend.mended) << text;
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
            auto* stream = new TakeFileStream (file);
            juce::WavAudioFormat wav;
            writer = std::make_unique<TakeWriter> (wav.createWriterFor (stream, rate, 2, 24, {}, 0), thread,
                                                   queueFrames, stream, file);
        }

        ~WriterOnFile()
        {
            writer.reset();
            thread.stopThread (5000);
        }

        void write (int from, int frames)
        {
            juce::AudioBuffer<float> buffer (2, frames);
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, sampleAt (from + i, c));
            writer->write (buffer.getArrayOfReadPointers(), frames);
        }

        juce::File const file;
        juce::TimeSliceThread thread { "take test" };
        std::unique_ptr<TakeWriter> writer;
    };

    TEST (TakeWriter, KeepsTheHeaderUpToDateWhileItRecords)
    {
        test::TemporaryHome home;
        WriterOnFile take (home.folder.getChildFile ("01 TONE.wav"));
        take.write (0, 12000);

        // Without a close, the header comes to say what the file holds.
        auto const deadline = juce::Time::getMillisecondCounter() + 30000;
        while (le32At (take.file, headerBytes - 4) != 12000u * frameBytes && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
        ASSERT_EQ (le32At (take.file, headerBytes - 4), 12000u * frameBytes)
            << "the take thread did not bring the header up to date within 30 s";
        EXPECT_EQ (take.file.getSize(), headerBytes + 12000 * frameBytes);
        EXPECT_EQ (le32At (take.file, 4), (std::uint32_t) (take.file.getSize() - 8));

        take.write (12000, 500);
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
        juce::TimeSliceThread idle ("not started");  // nothing empties the queue
        auto* stream = new TakeFileStream (file);
        juce::WavAudioFormat wav;
        TakeWriter writer (wav.createWriterFor (stream, rate, 2, 24, {}, 0), idle, 1024, stream, file);

        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        EXPECT_TRUE (writer.write (block.getArrayOfReadPointers(), 512));
        EXPECT_TRUE (writer.write (block.getArrayOfReadPointers(), 511));
        EXPECT_FALSE (writer.write (block.getArrayOfReadPointers(), 1)) << "a queue of 1024 holds 1023 frames";

        writer.close();
        EXPECT_EQ (writer.recorded(), 1024);
        EXPECT_EQ (writer.dropped(), 1);
        EXPECT_EQ (writer.written(), 1023);
        EXPECT_EQ (writer.problem(), "THE DISK COULDN'T KEEP UP");
        EXPECT_EQ (file.getSize(), headerBytes + 1023 * frameBytes);
    }
} // namespace
} // namespace varo::moravel
