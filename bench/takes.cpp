// A take of 32 fields on an offline engine: 32 effects that each pass on the
// interface input, 33 files with the whole mix, recorded for 10 minutes of
// audio in blocks of 512 at 48000 Hz. The effects cost next to nothing, so
// the blocks measure the take's own work.
// The blocks keep to real time (each waits for its due time, as an audio
// device would ask for it), so the take thread has to keep up with a real
// device's pace; with --fast they come as fast as they can be made.
//
// The interface input carries a counter, so every file tells which sample of
// the run each of its samples was (the whole mix takes each effect at 1/32,
// which adds up to the counter again).
//
// It prints the time per block (50th and 99th percentile, worst), how late
// the worst block was, the time finishTake took to write out what was still
// queued, what went to disk, and checks that nothing was lost: every file is
// as long as the take and holds every sample of the run, in order.
//
// Usage: varo_bench_takes [seconds of audio, default 600] [--fast]
// Exit code 0 when nothing was lost, 1 otherwise.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"

using namespace varo::moravel;

namespace
{
    using Steady = std::chrono::steady_clock;

    constexpr int kBlock = 512;
    constexpr double kRate = 48000.0;
    constexpr int kFields = 32;
    constexpr int kPattern = 8192;

    float mark (int64_t i) { return (float) ((i % kPattern) + 1) / (2.0f * kPattern); }
    int64_t unmark (float x) { return (int64_t) std::lround (x * 2.0f * kPattern) - 1; }

    double percentile (std::vector<double> values, double p)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        auto const at = (size_t) std::min ((double) values.size() - 1.0, p * (double) values.size());
        return values[at];
    }

    /** Length of a WAV file in sample frames, -1 when it can't be read. */
    int64_t lengthOf (juce::File const& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    /** The first sample at which the file doesn't hold the counter on both
        channels; -1 when every sample does. */
    int64_t firstGap (juce::File const& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr)
            return 0;

        constexpr int chunk = 65536;
        juce::AudioBuffer<float> buffer (2, chunk);
        for (int64_t at = 0; at < reader->lengthInSamples; at += chunk)
        {
            auto const n = (int) std::min<int64_t> (chunk, reader->lengthInSamples - at);
            reader->read (&buffer, 0, n, at, true, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (unmark (buffer.getSample (c, i)) != (at + i) % kPattern)
                        return at + i;
        }
        return -1;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    double seconds = 600.0;
    bool fast = false;
    for (int i = 1; i < argc; ++i)
    {
        juce::String const arg (argv[i]);
        if (arg == "--fast")
            fast = true;
        else if (arg.getDoubleValue() > 0.0)
            seconds = arg.getDoubleValue();
    }

    test::FakeMaker maker;
    test::FakePortHub ports;
    Engine engine { maker, ports };

    for (int i = 0; i < kFields; ++i)
    {
        auto const uid = "fx" + juce::String (i);
        test::addField (engine, uid, "VARO STEREO FX", rig::kEffect);
        test::addGate (engine, "in" + uid, rig::kAudio, "in:1", "field:" + uid);
        test::addGate (engine, "out" + uid, rig::kAudio, "field:" + uid, rig::kMain, true, 1.0 / kFields);
    }
    engine.prepareFor (2, 2, kRate, kBlock);

    auto const folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("moravel-bench-take", {}, false);

    engine.armTake (folder);
    if (engine.takeState.load() != TakeState::armed)
    {
        std::printf ("the take did not arm in %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    auto const blocks = (int64_t) std::ceil (seconds * kRate / kBlock);
    auto const blockSeconds = kBlock / kRate;

    juce::AudioBuffer<float> io (2, kBlock);
    juce::MidiBuffer midi;
    std::vector<double> micros;
    micros.reserve ((size_t) blocks);
    double worstLateMs = 0.0;

    engine.clock.locateTo = 0.0;
    engine.clock.transport = 1;

    std::printf ("recording %d fields, %.0f s of audio (%lld blocks of %d at %.0f Hz), %s, into %s\n",
                 kFields, seconds, (long long) blocks, kBlock, kRate,
                 fast ? "as fast as it goes" : "at real-time pace", folder.getFullPathName().toRawUTF8());
    std::fflush (stdout);

    auto const start = Steady::now();
    for (int64_t b = 0; b < blocks; ++b)
    {
        if (! fast)
        {
            auto const due = start + std::chrono::duration_cast<Steady::duration> (
                                         std::chrono::duration<double> ((double) b * blockSeconds));
            auto const now = Steady::now();
            if (now < due)
                std::this_thread::sleep_until (due);
            else
                worstLateMs = std::max (worstLateMs, std::chrono::duration<double, std::milli> (now - due).count());
        }

        auto const sample0 = b * kBlock;
        for (int i = 0; i < kBlock; ++i)
        {
            io.setSample (0, i, mark (sample0 + i));
            io.setSample (1, i, mark (sample0 + i));
        }

        auto const t0 = Steady::now();
        engine.processBlock (io, midi);
        micros.push_back (std::chrono::duration<double, std::micro> (Steady::now() - t0).count());
    }

    // A stop ends the take at once, with nothing of the stopping block.
    engine.clock.transport = 0;
    engine.processBlock (io, midi);
    auto const elapsed = std::chrono::duration<double> (Steady::now() - start).count();

    auto const t0 = Steady::now();
    engine.timerCallback();  // takeDone: finishTake writes out what is queued and closes the files
    auto const finishMs = std::chrono::duration<double, std::milli> (Steady::now() - t0).count();

    auto const expected = blocks * kBlock;
    auto const samples = engine.takeSamples.load();

    bool lengthsOk = samples == expected && engine.lastTake == folder;
    bool inOrder = true;
    int64_t bytes = 0;
    auto const files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    for (auto const& file : files)
    {
        auto const length = lengthOf (file);
        bytes += file.getSize();
        if (length != samples)
        {
            lengthsOk = false;
            std::printf ("  %s: %lld frames, the take holds %lld\n", file.getFileName().toRawUTF8(),
                         (long long) length, (long long) samples);
        }
        if (auto const gap = firstGap (file); gap >= 0)
        {
            inOrder = false;
            std::printf ("  %s: sample %lld is not the run's\n", file.getFileName().toRawUTF8(), (long long) gap);
        }
    }
    lengthsOk = lengthsOk && files.size() == kFields + 1;
    auto const ok = lengthsOk && inOrder;

    std::printf ("blocks: %lld in %.1f s; per block %.1f us (50th), %.1f us (99th), %.1f us (worst) "
                 "of %.0f us of audio; worst late start %.2f ms\n",
                 (long long) blocks, elapsed, percentile (micros, 0.5), percentile (micros, 0.99),
                 percentile (micros, 1.0), blockSeconds * 1.0e6, worstLateMs);
    std::printf ("take: %lld samples (%lld expected), %d files, %.1f MB on disk (%.1f MB/s of audio); "
                 "finishTake %.1f ms\n",
                 (long long) samples, (long long) expected, files.size(), (double) bytes / 1.0e6,
                 (double) bytes / 1.0e6 / seconds, finishMs);
    std::printf ("every file as long as the take: %s; every file holds every sample in order: %s\n",
                 lengthsOk ? "yes" : "no", inOrder ? "yes" : "no");
    std::printf ("%s\n", ok ? "NOTHING LOST" : "SAMPLES LOST");

    folder.deleteRecursively();
    return ok ? 0 : 1;
}
