// The engine's cost and real-time safety, in one table:
//
//  1. Overhead: a rig of N fields (8, 32, 128; support/BenchRig.h) played by
//     the engine and the same products with the same connections in a bare
//     juce::AudioProcessorGraph, timed in one run, alternating, block for block
//     the same work; the median of the rounds' ratios engine/bare. The goal is
//     at most 1.03. Each rig runs twice: whole, and without its loop and its
//     lookahead, which tells what those two cost.
//  2. Render speed: 60 s of each factory rig as "--render" makes it.
//  3. Sync: the sync pass after one added gate, for rigs of 8, 32, 128 and 512
//     fields, and how much of it is the build of the render sequence; and
//     the whole edit as the running program pays it: the edit, then the
//     message loop run until it settles (message-thread processor time).
//  4. Real-time safety: every factory rig and the N-field rigs, 10,000 blocks
//     after a warm-up, with a fake port hub (and one long system-exclusive
//     message) and without one: the heap calls and locks of the audio thread,
//     put down to whoever made them (see tests/integration/RealtimeProbe.h).
//     The program's own code must make none; its accepted exceptions are named.
//  5. Memory: the peak resident size (VmHWM) of a process that renders as
//     "varo-moravel --render" does, for a 128-field rig and for a 10-minute
//     render, with a 1-second render beside them.
//
//   varo_bench_engine [--quick] [--rounds n] [--only overhead,render,sync,safety,memory]
//                     [--sizes 8,32]
//
// --quick runs fewer rounds, shorter renders and 1,000 counted blocks: for a
// check that everything works, not for figures. The table goes to stdout,
// progress to stderr. Exit code 1 when the program's own code allocated or
// locked on the audio thread or a part could not run, else 0 (a missed
// speed goal is reported, not failed).

#include <fcntl.h>
#include <sys/wait.h>
#include <spawn.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <juce_events/juce_events.h>

#include "app/MoravelCatalog.h"
#include "app/MoravelCommandLine.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelFactory.h"
#include "integration/RealtimeProbe.h"
#include "integration/RealtimeRun.h"
#include "support/BenchRig.h"
#include "support/BenchSupport.h"

extern char** environ;

using namespace varo::moravel;
using varo::moravel::test::Origin;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr double kOverheadGoal = 1.03;

    struct Settings
    {
        bool quick = false;
        int rounds = 21;
        double renderSeconds = 60.0;
        int renderRuns = 3;
        int safetyBlocks = 10000;
        int syncRepeats = 15;
        double longRenderSeconds = 600.0;
        juce::StringArray only;  // the items to run; all when empty
        std::vector<int> overheadSizes { 8, 32, 128 };
        std::vector<int> syncSizes { 8, 32, 128, 512 };

        bool runs (char const* item) const { return only.isEmpty() || only.contains (item); }
    };

    //==========================================================================
    // The table: one row per figure.
    struct Row
    {
        juce::String item, part, figure, note;
    };

    std::vector<Row> rows;
    bool failed = false;

    void add (juce::String item, juce::String part, juce::String figure, juce::String note = {})
    {
        rows.push_back ({ std::move (item), std::move (part), std::move (figure), std::move (note) });
        std::cerr << "  " << rows.back().item << " | " << rows.back().part << " | " << rows.back().figure << "\n";
    }

    void printTable()
    {
        std::cout << "| item | case | figure | goal / note |\n|---|---|---|---|\n";
        for (auto const& r : rows)
            std::cout << "| " << r.item << " | " << r.part << " | " << r.figure << " | " << r.note << " |\n";
    }

    juce::String fixed (double value, int places) { return juce::String (value, places); }

    void prepare (Engine& engine, juce::ValueTree const& tree)
    {
        engine.prepareFor (2, 2, kRate, kBlock);
        engine.loadRigTree (tree, "RIG");
        engine.prepareFor (2, 2, kRate, kBlock);
        engine.clock.transport.store (TransportRequest::play);
    }

    juce::String whyNot (Engine& engine)
    {
        juce::String text;
        for (auto const& [uid, why] : engine.fieldErrors)
            text << uid << " " << why << "; ";
        for (auto const& [uid, why] : engine.gateErrors)
            text << "gate " << uid << " " << why << "; ";
        return text;
    }

    //==========================================================================
    // 1. Overhead against a bare graph.
    void overhead (Catalog& catalog, Settings const& settings)
    {
        for (auto const n : settings.overheadSizes)
            for (auto const whole : { true, false })
            {
                auto const name = juce::String (n) + " fields" + (whole ? "" : ", no loop, no lookahead");
                std::cerr << "overhead, " << name << "\n";
                auto const tree = bench::benchRig (catalog, n, whole);

                NoPorts none;
                Engine engine (catalog, none);
                prepare (engine, tree);
                bench::BareGraph bare (catalog, tree, 2, 2, kRate, kBlock);

                if (auto const why = whyNot (engine) + bare.problem; why.isNotEmpty())
                {
                    add ("1 overhead", name, "could not run", why);
                    failed = true;
                    continue;
                }

                juce::AudioBuffer<float> buffer (2, kBlock);
                juce::MidiBuffer midi;
                auto const blocks = juce::jmax (50, 25600 / n);

                // Runs the blocks on one of the two and gives the microseconds a block took.
                auto const time = [&] (bool onEngine, int count)
                {
                    auto const start = bench::nowMs();
                    for (int b = 0; b < count; ++b)
                    {
                        buffer.clear();
                        midi.clear();
                        if (onEngine)
                            engine.processBlock (buffer, midi);
                        else
                            bare.process (buffer, midi);
                    }
                    return (bench::nowMs() - start) * 1000.0 / count;
                };

                time (true, 200);
                time (false, 200);

                std::vector<double> engineUs, bareUs, ratios;
                for (int round = 0; round < settings.rounds; ++round)
                {
                    // The order alternates, so that neither always runs on a warmer cache.
                    auto const engineFirst = round % 2 == 0;
                    auto const first = time (engineFirst, blocks);
                    auto const second = time (! engineFirst, blocks);
                    auto const e = engineFirst ? first : second;
                    auto const b = engineFirst ? second : first;
                    engineUs.push_back (e);
                    bareUs.push_back (b);
                    ratios.push_back (e / b);
                }

                auto const ratio = bench::median (ratios);
                auto const [low, high] = std::minmax_element (ratios.begin(), ratios.end());
                add ("1 overhead engine/bare",
                     name + "; " + juce::String (engine.graph.getNumNodes()) + " nodes, bare "
                         + juce::String (bare.nodes()),
                     fixed (ratio, 3) + "  (engine " + fixed (bench::median (engineUs), 1) + " µs, bare "
                         + fixed (bench::median (bareUs), 1) + " µs a block)",
                     "<= " + fixed (kOverheadGoal, 2) + ": " + (ratio <= kOverheadGoal ? "met" : "MISSED") + "; "
                         + juce::String (settings.rounds) + " rounds of " + juce::String (blocks) + " blocks, "
                         + fixed (*low, 3) + " .. " + fixed (*high, 3));
            }
    }

    //==========================================================================
    // 2. Render speed of the factory rigs.
    void renderSpeed (Catalog& catalog, Settings const& settings)
    {
        std::cerr << "render speed\n";
        for (auto const& rig : bench::renderFactoryRigs (catalog, settings.renderSeconds, settings.renderRuns,
                                                          bench::benchHome(), std::cerr))
        {
            if (! rig.ok || rig.speeds.empty())
            {
                add ("2 render speed", rig.rig, "failed");
                failed = true;
                continue;
            }
            auto const [low, high] = std::minmax_element (rig.speeds.begin(), rig.speeds.end());
            add ("2 render speed", rig.rig, fixed (bench::median (rig.speeds), 1) + " x real time",
                 fixed (settings.renderSeconds, 0) + " s, runs " + fixed (*low, 1) + " .. " + fixed (*high, 1)
                     + ", peak " + rig.peak);
        }
    }

    //==========================================================================
    // 3. Sync after one added gate.

    /** The calling thread's processor time, in milliseconds. */
    double threadMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    /** Delivers every message waiting (and whatever they post) on this thread. */
    void runMessageLoop()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    void syncCost (Catalog& catalog, Settings const& settings)
    {
        double previous = 0.0;
        int previousFields = 0;
        for (auto const n : settings.syncSizes)
        {
            std::cerr << "sync, " << n << " fields\n";
            auto const tree = bench::benchRig (catalog, n);
            NoPorts none;
            Engine engine (catalog, none);
            prepare (engine, tree);
            if (auto const why = whyNot (engine); why.isNotEmpty())
            {
                add ("3 sync after one added gate", juce::String (n) + " fields", "could not run", why);
                failed = true;
                continue;
            }

            // An instrument into an effect of the next pair: a plain new gate.
            auto const src = "field:" + bench::benchField (engine.rigTree, 1);
            auto const dst = "field:" + bench::benchField (engine.rigTree, 4);

            std::vector<double> ms, rebuildMs, wholeMs;
            int mostBuilds = 0;
            auto const gatesBefore = engine.gateNodes.size();

            // The whole edit as the running program pays it: the edit, the
            // engine's own deferred sync and whatever the graph left for the
            // message loop, in message-thread time (idle waiting not counted).
            auto const wholeEdit = [&] (auto&& edit)
            {
                runMessageLoop();
                auto const builds = engine.graphRebuilds;
                auto const start = threadMs();
                edit();
                runMessageLoop();
                wholeMs.push_back (threadMs() - start);
                mostBuilds = std::max (mostBuilds, engine.graphRebuilds - builds);
            };
            auto const began = bench::nowMs();
            for (int i = 0; i < settings.syncRepeats; ++i)
            {
                // A big rig takes seconds a pass: three passes do, after 20 s.
                if (i >= 3 && bench::nowMs() - began > 20000.0)
                    break;

                auto const uid = engine.addGate (rig::kAudio, src, dst);
                auto const start = bench::nowMs();
                engine.sync();
                ms.push_back (bench::nowMs() - start);

                if (uid.isEmpty() || engine.gateNodes.size() != gatesBefore + 1 || ! engine.gateErrors.empty())
                {
                    failed = true;
                    std::cerr << "the added gate did not come into the graph\n";
                }
                // The build's part: the same render sequence built once more.
                auto const again = bench::nowMs();
                engine.rebuildGraph();
                rebuildMs.push_back (bench::nowMs() - again);

                engine.removeGate (uid);
                engine.sync();

                // The same edit once more, made and settled as the program does it.
                juce::String settled;
                wholeEdit ([&] { settled = engine.addGate (rig::kAudio, src, dst); });
                engine.removeGate (settled);
                engine.sync();
                runMessageLoop();
            }

            auto const m = bench::median (ms);
            auto const juceMs = bench::median (rebuildMs);
            juce::String growth;
            if (previous > 0.0)
                growth = "x" + fixed (m / previous, 1) + " for x" + juce::String (n / previousFields) + " fields (exponent "
                         + fixed (std::log (m / previous) / std::log ((double) n / previousFields), 2) + ")";
            auto const goal = n == 128 ? juce::String (m < 2.0 ? "< 2 ms: met; " : "< 2 ms: MISSED; ") : juce::String();
            add ("3 sync after one added gate",
                 juce::String (n) + " fields, " + juce::String ((int) engine.gateNodes.size()) + " gates, "
                     + juce::String (engine.graph.getNumNodes()) + " nodes",
                 fixed (m, 2) + " ms", goal + "median of " + juce::String ((int) ms.size()) + "; the render-sequence build "
                                           + fixed (juceMs, 2) + " ms of it"
                                           + (growth.isEmpty() ? juce::String() : "; " + growth
                                                                     + " (N log N would be about 1.1 to 1.2)"));
            add ("3 whole edit (one added gate, message loop run)", juce::String (n) + " fields",
                 fixed (bench::median (wholeMs), 2) + " ms",
                 "message-thread time, median of " + juce::String ((int) wholeMs.size())
                     + "; render-sequence builds an edit: at most " + juce::String (mostBuilds)
                     + (mostBuilds == 1 ? " (goal 1: met)" : " (goal 1: MISSED)"));
            previous = m;
            previousFields = n;
        }
    }

    //==========================================================================
    // 4. Real-time safety.
    juce::String pair (test::RealtimeCounts const& c, Origin o)
    {
        return juce::String ((juce::int64) c.heapOf (o)) + "/" + juce::String ((juce::int64) c.locksOf (o));
    }

    void safetyRow (Catalog& catalog, test::RealtimeProbe& probe, juce::String const& name, juce::ValueTree const& tree,
                    bool hub, Settings const& settings, bool take = false)
    {
        test::RealtimeRunOptions options { 200, settings.safetyBlocks, hub, hub };
        if (take)
        {
            // At most about 21 s of sound a file: 33 files of it are 140 MB on the disk.
            options.blocks = juce::jmin (options.blocks, 2000);
            options.takeFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getNonexistentChildFile ("moravel-bench-take", {}, false);
        }
        auto const result = test::runUnderProbe (catalog, tree, probe, options);
        if (take)
            options.takeFolder.deleteRecursively();
        auto const& c = result.counts;
        auto const own = c.heapOf (Origin::ownCode) + c.locksOf (Origin::ownCode);
        if (own > 0 || result.problem.isNotEmpty())
            failed = true;

        juce::String figure;
        figure << "own " << pair (c, Origin::ownCode);
        // The accepted exceptions are always named; whatever is not ours only when it was seen.
        juce::StringArray accepted, others;
        for (auto const o : { Origin::midiOutQueue, Origin::riverCollector, Origin::midiBufferGrowth, Origin::dryGrowth,
                              Origin::paramLock })
            accepted.add (juce::String (test::nameOf (o)) + " " + pair (c, o));
        for (auto const o : { Origin::juceGraph, Origin::juceHost, Origin::products, Origin::other })
            if (c.heapOf (o) + c.locksOf (o) > 0)
                others.add (juce::String (test::nameOf (o)) + " " + pair (c, o));

        add ("4 real-time safety (heap/locks)",
             name + (hub ? ", fake port hub, one long sysex" : ", no ports")
                 + (take ? ", recording a take (" + juce::String (result.takeFiles) + " files)" : juce::String()),
             figure + (own == 0 ? " ok" : " FAIL"),
             "accepted: " + accepted.joinIntoString (", ") + "; not ours: " + others.joinIntoString (", ")
                 + (result.problem.isNotEmpty() ? "; PROBLEM " + result.problem : juce::String()));

        for (auto const& stack : c.ownStacks)
            std::cerr << "own call on the audio thread:\n" << stack << "\n";
    }

    void safety (Catalog& catalog, Settings const& settings)
    {
        if (! test::RealtimeProbe::available())
        {
            add ("4 real-time safety", "all", "not measured", "a sanitizer build owns malloc and the locks");
            return;
        }

        test::RealtimeProbe probe;
        for (auto const& rig : factory::rigs())
            for (auto const hub : { false, true })
            {
                std::cerr << "real-time safety, " << rig.name << "\n";
                safetyRow (catalog, probe, rig.name, rig.build (catalog), hub, settings);
            }

        for (auto const n : { 8, 32, 128 })
            for (auto const hub : { false, true })
            {
                std::cerr << "real-time safety, " << n << " fields\n";
                safetyRow (catalog, probe, juce::String (n) + " fields", bench::benchRig (catalog, n), hub, settings);
            }

        // A take records every counted block: the field nodes and the engine
        // hand each block to the take writers' queues.
        std::cerr << "real-time safety, takes\n";
        safetyRow (catalog, probe, factory::rigs().front().name, factory::rigs().front().build (catalog), false, settings, true);
        safetyRow (catalog, probe, "32 fields", bench::benchRig (catalog, 32), false, settings, true);
    }

    //==========================================================================
    // 5. Peak memory: a child process renders as "varo-moravel --render" does
    // (the same start and the same command line code) and reads its own VmHWM.
    long peakOfThisProcessKb()
    {
        for (auto const& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith ("VmHWM:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        return 0;
    }

    int peakRender (juce::StringArray const& args)
    {
        juce::ScopedJuceInitialiser_GUI juceRunning;
        auto const code = runCommandLine (args, std::cout, std::cerr);
        std::cout << "VmHWM " << peakOfThisProcessKb() << " kB\n";
        return code;
    }

    struct Child
    {
        bool ran = false;
        int exitCode = -1;
        double ms = 0.0;
        long peakKb = 0;
    };

    Child runChild (juce::StringArray const& args, juce::File const& log)
    {
        Child child;
        std::vector<std::string> storage {
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString()
        };
        for (auto const& a : args)
            storage.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        pid_t pid = 0;
        auto const start = bench::nowMs();
        auto const spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        int status = 0;
        if (! spawned || waitpid (pid, &status, 0) != pid)
            return child;

        child.ms = bench::nowMs() - start;
        child.ran = WIFEXITED (status);
        child.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        child.peakKb = log.loadFileAsString().fromLastOccurrenceOf ("VmHWM ", false, false).getLargeIntValue();
        return child;
    }

    void memory (Catalog& catalog, Settings const& settings)
    {
        std::cerr << "memory\n";
        auto const scratch = bench::benchHome().getChildFile ("memory");
        scratch.createDirectory();
        auto const rigFile = scratch.getChildFile ("bench-128.moravel");
        {
            NoPorts none;
            Engine engine (catalog, none);
            prepare (engine, bench::benchRig (catalog, 128));
            if (! engine.saveRig (rigFile))
            {
                add ("5 peak memory", "128 fields", "not measured", "the rig file could not be written");
                failed = true;
                return;
            }
        }

        struct Case
        {
            juce::String name, rig;
            double seconds;
        };
        Case const cases[] = { { "AGUA PRIMERA, 1 s render (for comparison)", "AGUA PRIMERA", 1.0 },
                               { "128-field rig, 10 s render", rigFile.getFullPathName(), 10.0 },
                               { "AGUA PRIMERA, " + fixed (settings.longRenderSeconds / 60.0, 0) + "-minute render",
                                 "AGUA PRIMERA", settings.longRenderSeconds } };

        for (auto const& c : cases)
        {
            std::cerr << "memory, " << c.name << "\n";
            auto const wav = scratch.getChildFile ("memory.wav");
            auto const log = scratch.getChildFile ("memory.log");
            auto const child = runChild ({ "--peak-render", c.rig, juce::String (c.seconds), wav.getFullPathName() }, log);
            if (! child.ran || child.exitCode != 0 || child.peakKb <= 0)
            {
                add ("5 peak memory", c.name, "failed", log.loadFileAsString().trim().replace ("\n", " / "));
                failed = true;
                continue;
            }
            add ("5 peak memory (VmHWM)", c.name, fixed (child.peakKb / 1024.0, 1) + " MB",
                 "a process that renders as varo-moravel --render does; "
                     + fixed (c.seconds * 1000.0 / child.ms, 1) + " x real time with its start");
            wav.deleteFile();
        }
        scratch.deleteRecursively();
    }

    Settings read (int argc, char** argv)
    {
        Settings s;
        for (int i = 1; i < argc; ++i)
        {
            juce::String const a (argv[i]);
            if (a == "--quick")
            {
                s.quick = true;
                s.rounds = 5;
                s.renderSeconds = 10.0;
                s.renderRuns = 1;
                s.safetyBlocks = 1000;
                s.syncRepeats = 3;
                s.longRenderSeconds = 60.0;
            }
            else if (a == "--rounds" && i + 1 < argc)
                s.rounds = juce::jmax (1, juce::String (argv[++i]).getIntValue());
            else if (a == "--sizes" && i + 1 < argc)
            {
                s.overheadSizes.clear();
                for (auto const& n : juce::StringArray::fromTokens (argv[++i], ",", {}))
                    s.overheadSizes.push_back (juce::jmax (3, n.getIntValue()));
                s.syncSizes = s.overheadSizes;
            }
            else if (a == "--only" && i + 1 < argc)
                s.only.addTokens (argv[++i], ",", {});
        }
        return s;
    }
} // namespace

int main (int argc, char** argv)
{
    // The child of the memory figures: HOME is its parent's.
    if (argc == 5 && juce::String (argv[1]) == "--peak-render")
        return peakRender ({ "--render", argv[2], argv[3], argv[4] });

    auto const settings = read (argc, argv);
    bench::benchHome();  // before anything reads HOME
    juce::ScopedJuceInitialiser_GUI juceRunning;

    auto catalog = bench::demoCatalog (std::cerr);
    if (catalog == nullptr)
        return 1;

    auto const loadAtStart = bench::machineLoad();
    auto const started = bench::nowMs();

    if (settings.runs ("overhead"))
        overhead (*catalog, settings);
    if (settings.runs ("render"))
        renderSpeed (*catalog, settings);
    if (settings.runs ("sync"))
        syncCost (*catalog, settings);
    if (settings.runs ("safety"))
        safety (*catalog, settings);
    if (settings.runs ("memory"))
        memory (*catalog, settings);

    std::cout << "\nVARO MORAVEL engine benchmark: " << (int) kRate << " Hz, blocks of " << kBlock
              << (settings.quick ? ", QUICK (not for figures)" : "") << "; " << loadAtStart << " at the start, "
              << bench::machineLoad() << " at the end; " << fixed ((bench::nowMs() - started) / 1000.0, 0) << " s\n"
              << "Real-time safety counts heap/locks on the audio thread in " << settings.safetyBlocks
              << " blocks after 200 of warm-up: heap = malloc, calloc, realloc, the aligned allocators and free;"
                 " locks = mutex, read-write and spin locks (tries too) and condition waits.\n\n";
    printTable();

    catalog.reset();
    return failed ? 1 : 0;
}
