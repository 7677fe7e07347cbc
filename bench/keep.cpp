// What keeping the working rig as the rig changes costs, on a rig of 64
// fields of the demo products (support/BenchRig.h) with their real states:
//
//  1. the look into the products while a product window is open (every 10 s):
//     each product's state captured into the rig;
//  2. one write of the working rig, as the running program makes it: the
//     states captured, the rig written whole beside the file and put in its
//     place, the settings with it; and the file's size;
//     both in message-thread time (processor time of the thread and time on
//     the clock), median and worst of the runs, against a frame of 60 Hz
//     (16.7 ms), which is what a drag on the window would notice;
//  3. playing: the engine's blocks on a thread of their own at the pace of an
//     audio device (512 frames at 48000 Hz, 10.7 ms each), for a while with
//     no write and for as long with a write every 250 ms on the message
//     thread (far more often than the program writes): the time each block
//     took, 99th percentile and worst, and how many missed their deadline.
//     A block that waited on a write would show here.
//
//   varo_bench_keep [--quick] [--fields n]
//
// The table goes to stdout, progress to stderr. Exit code 1 when the rig
// could not be built or a write failed.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "app/MoravelApplication.h"
#include "app/MoravelCatalog.h"
#include "app/MoravelKeepWorking.h"
#include "engine/MoravelEngine.h"
#include "support/BenchRig.h"
#include "support/BenchSupport.h"

using namespace varo::moravel;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr double kFrameMs = 1000.0 / 60.0;

    double threadMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    double percentile (std::vector<double> values, double p)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        return values[std::min (values.size() - 1, (size_t) (p * (double) values.size()))];
    }

    double worst (std::vector<double> const& values)
    {
        return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
    }

    juce::String ms (double value) { return juce::String (value, 2) + " ms"; }

    void row (juce::String const& what, juce::String const& figure, juce::String const& note)
    {
        std::cout << "| " << what << " | " << figure << " | " << note << " |\n";
    }

    /** The engine's blocks at the pace of a device, on a thread of their own,
        for that long; the time each took. */
    struct Player
    {
        Engine& engine;
        std::atomic<bool> stop { false };
        std::vector<double> blockMs;
        int late = 0;

        void run (double seconds)
        {
            juce::AudioBuffer<float> buffer (2, kBlock);
            juce::MidiBuffer midi;
            auto const periodMs = 1000.0 * kBlock / kRate;
            auto due = bench::nowMs();
            auto const end = due + seconds * 1000.0;
            while (! stop.load() && due < end)
            {
                buffer.clear();
                midi.clear();
                auto const start = bench::nowMs();
                engine.processBlock (buffer, midi);
                auto const took = bench::nowMs() - start;
                blockMs.push_back (took);
                due += periodMs;
                if (bench::nowMs() > due)
                    ++late;
                while (bench::nowMs() < due)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }
    };
}

int main (int argc, char** argv)
{
    auto quick = false;
    auto fields = 64;
    for (int i = 1; i < argc; ++i)
    {
        juce::String const arg (argv[i]);
        if (arg == "--quick")
            quick = true;
        else if (arg == "--fields" && i + 1 < argc)
            fields = juce::String (argv[++i]).getIntValue();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    auto catalog = bench::demoCatalog (std::cerr);
    if (catalog == nullptr)
        return 1;

    NoPorts none;
    Engine engine (*catalog, none);
    engine.prepareFor (2, 2, kRate, kBlock);
    engine.loadRigTree (bench::benchRig (*catalog, fields), "RIG");
    engine.prepareFor (2, 2, kRate, kBlock);
    engine.clock.transport.store (TransportRequest::play);
    if (! engine.fieldErrors.empty() || ! engine.gateErrors.empty())
    {
        std::cerr << "the rig could not be built\n";
        return 1;
    }

    auto const folder = bench::benchHome().getChildFile ("keep");
    folder.createDirectory();
    auto const working = folder.getChildFile ("last.moravel");
    juce::PropertiesFile settings (folder.getChildFile ("settings.xml"), shell::settingsOptions());

    auto const runs = quick ? 5 : 30;
    std::cout << "keeping the working rig: " << fields << " fields of the demo products, " << runs << " runs, "
              << bench::machineLoad() << "\n\n| what | median / worst | note |\n|---|---|---|\n";

    // 1. The look.
    std::vector<double> lookCpu, lookWall;
    for (int i = 0; i < runs; ++i)
    {
        auto const cpu = threadMs();
        auto const wall = bench::nowMs();
        engine.captureStates();
        lookWall.push_back (bench::nowMs() - wall);
        lookCpu.push_back (threadMs() - cpu);
    }
    row ("look into the products (message thread)", ms (bench::median (lookWall)) + " / " + ms (worst (lookWall)),
         "processor " + ms (bench::median (lookCpu)) + "; every 10 s while a product window is open");

    // 2. The write, each after a change.
    std::vector<double> writeCpu, writeWall;
    auto failed = false;
    auto const write = [&]
    {
        engine.rigTree.setProperty (rig::tempo, 100.0 + (double) (writeWall.size() % 20), nullptr);
        auto const cpu = threadMs();
        auto const wall = bench::nowMs();
        failed = ! keep::writeWorkingRig (engine, settings, working) || failed;
        writeWall.push_back (bench::nowMs() - wall);
        writeCpu.push_back (threadMs() - cpu);
    };
    for (int i = 0; i < runs; ++i)
        write();
    auto const medianWrite = bench::median (writeWall);
    row ("write of the working rig (message thread)", ms (medianWrite) + " / " + ms (worst (writeWall)),
         "processor " + ms (bench::median (writeCpu)) + "; " + juce::String (working.getSize() / 1024) + " KB; "
             + (worst (writeWall) < kFrameMs ? "within a 60 Hz frame: a drag does not notice"
                                             : "longer than a 60 Hz frame: a drag may skip a frame at a write"));

    // 3. Playing, alone and with writes.
    auto const seconds = quick ? 2.0 : 10.0;
    auto const play = [&] (bool writing)
    {
        Player player { engine };
        std::thread audio ([&] { player.run (seconds); });
        auto const end = bench::nowMs() + seconds * 1000.0;
        auto writes = 0;
        while (bench::nowMs() < end)
        {
            if (writing)
            {
                write();
                ++writes;
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
        }
        player.stop = true;
        audio.join();
        row (writing ? "blocks while writing every 250 ms" : "blocks, no write",
             ms (percentile (player.blockMs, 0.99)) + " (99th) / " + ms (worst (player.blockMs)),
             juce::String ((int) player.blockMs.size()) + " blocks of " + ms (1000.0 * kBlock / kRate) + ", "
                 + juce::String (player.late) + " late" + (writing ? ", " + juce::String (writes) + " writes" : juce::String()));
    };
    writeWall.clear();
    play (false);
    play (true);

    folder.deleteRecursively();
    if (failed)
        std::cerr << "a write of the working rig failed\n";
    return failed ? 1 : 0;
}
