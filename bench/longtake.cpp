// One take file written past 4 GiB through the real writer: the take
// thread, the take file's own header (RIFF, then RF64 once the sound passes
// what a 32-bit size can say), then the file read back as RF64, cut as a
// kill would leave it (its header a RIFF one of an hour before) and mended.
// About 4.1 GB go to the temporary folder and are removed at the end.
//
// It prints the time the write took and what the reader finds; it checks the
// length and the samples at the start, across the 4 GiB line and at the end.
//
// Usage: varo_bench_longtake [GiB, default 4.05]
// Exit code 0 when the file reads back whole, 1 otherwise.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/perform/MoravelTakeFiles.h"
#include "engine/perform/MoravelTakeWriter.h"
#include "engine/rig/MoravelReplace.h"

using namespace varo::moravel;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kQueue = 1 << 20;

    float mark (std::int64_t i) { return (float) ((i % 8192) + 1) / 16384.0f; }

    bool samplesRight (juce::AudioFormatReader& reader, std::int64_t at, int count)
    {
        juce::AudioBuffer<float> buffer (2, count);
        reader.read (&buffer, 0, count, at, true, true);
        for (int i = 0; i < count; ++i)
            if (std::abs (buffer.getSample (0, i) - mark (at + i)) > 1.0e-5f)
                return false;
        return true;
    }

    bool readsBack (juce::File const& file, std::int64_t frames, char const* when)
    {
        auto const facts = takefiles::readWav (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        auto const length = reader != nullptr ? reader->lengthInSamples : -1;
        auto const line = (std::int64_t) (0xFFFFFFFFLL / takefiles::TakeFile::frameBytes) - kBlock;
        auto const right = reader != nullptr && samplesRight (*reader, 0, kBlock)
                        && samplesRight (*reader, line, 2 * kBlock) && samplesRight (*reader, frames - kBlock, kBlock);
        std::printf ("%s: %s, header %lld data bytes, the reader finds %lld frames (%lld written), samples %s\n", when,
                     facts.rf64 ? "RF64" : "RIFF", (long long) facts.dataBytes, (long long) length, (long long) frames,
                     right ? "right" : "WRONG");
        return facts.rf64 && length == frames && right;
    }
} // namespace

int main (int argc, char** argv)
{
    auto const gib = argc > 1 ? std::atof (argv[1]) : 4.05;
    auto const frames = (std::int64_t) (gib * 1024.0 * 1024.0 * 1024.0 / takefiles::TakeFile::frameBytes) / kBlock * kBlock;

    auto const file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("moravel-long-take", ".wav", false);
    juce::TimeSliceThread thread ("VARO MORAVEL take");
    thread.startThread();

    auto error = 0;
    auto take = takefiles::TakeFile::create (file, kRate, error);
    if (take == nullptr)
    {
        std::printf ("the take file couldn't be made: %s\n", files::causeOf (error).toRawUTF8());
        return 1;
    }

    auto const started = std::chrono::steady_clock::now();
    juce::AudioBuffer<float> block (2, kBlock);
    auto ok = true;
    {
        TakeWriter writer (std::move (take), thread, kQueue);
        for (std::int64_t at = 0; at < frames; at += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
                block.setSample (0, i, mark (at + i)), block.setSample (1, i, -mark (at + i));
            while (writer.recorded() - writer.written() > kQueue / 2)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            writer.write (block.getArrayOfReadPointers(), kBlock);
        }
        writer.close();
        auto const seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        std::printf ("%lld frames (%.2f GiB, %.1f h at 48 kHz) written in %.1f s; dropped %lld; %s\n", (long long) frames,
                     (double) frames * 6.0 / 1073741824.0, (double) frames / kRate / 3600.0, seconds,
                     (long long) writer.dropped(), writer.problem().isEmpty() ? "no problem" : writer.problem().toRawUTF8());
        ok = writer.whole (frames);
    }
    ok = readsBack (file, frames, "written") && ok;

    // Cut as a kill leaves it: the header a RIFF one of an hour into the take.
    unsigned char header[takefiles::headerBytes];
    takefiles::makeHeader (header, kRate, (std::int64_t) kRate * 3600 * 6);
    auto const fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
    ok = fd >= 0 && ::pwrite (fd, header, sizeof (header), 0) == (ssize_t) sizeof (header) && ok;
    ::close (fd);
    auto changed = false;
    ok = takefiles::mendFile (file, changed) && changed && ok;
    ok = readsBack (file, frames, "cut and mended") && ok;

    file.deleteFile();
    thread.stopThread (5000);
    std::printf ("%s\n", ok ? "whole" : "NOT WHOLE");
    return ok ? 0 : 1;
}
