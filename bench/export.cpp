// The Live set export's peak memory against the bars of stems: each export of
// "AGUA PRIMERA" (with the demo products and a blank set of the tests' own)
// runs in a process of its own, whose peak resident size is read when it
// ends. Stems go to the disk block by block as they render, so the peak
// should not grow with the bars.
//
//   varo_bench_export [bars ...]        (8 64 256 when not given)

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include <juce_events/juce_events.h>

#include "app/MoravelCatalog.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelFactory.h"
#include "export/MoravelExport.h"
#include "support/BenchSupport.h"
#include "support/LiveSetFixture.h"

extern char** environ;

namespace
{
using namespace varo::moravel;

constexpr auto kRig = "AGUA PRIMERA";

/** One export in this process; its exit code says whether it worked. */
int exportOnce (int bars, juce::File const& folder)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto catalog = bench::demoCatalog (std::cerr);
    if (catalog == nullptr)
        return 1;

    int code = 1;
    {
        NoPorts hub;
        Engine engine (*catalog, hub);
        engine.prepareFor (2, 2, 48000.0, 512);
        for (auto const& rig : factory::rigs())
            if (rig.name == kRig)
                engine.loadRigTree (rig.build (*catalog), rig.name);
        engine.prepareFor (2, 2, 48000.0, 512);

        exporter::Options options;
        options.stemBars = bars;
        options.sampleRate = 48000.0;
        auto const result = exporter::toAbleton (engine, *catalog, folder, options);
        if (result.ok)
            code = 0;
        else
            std::cerr << result.message << "\n";
    }
    catalog.reset();
    return code;
}

struct Run
{
    bool ok = false;
    long peakKb = 0;
    double seconds = 0.0;
};

/** This program again with "--one", its peak resident size and its time. */
Run runChild (int bars, juce::File const& folder)
{
    auto const self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::vector<std::string> args { self.toStdString(), "--one", std::to_string (bars), folder.getFullPathName().toStdString() };
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    Run run;
    auto const start = bench::nowMs();
    pid_t pid = 0;
    if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage {};
    if (wait4 (pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = (bench::nowMs() - start) / 1000.0;
    run.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    run.peakKb = usage.ru_maxrss;
    return run;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 4 && juce::String (argv[1]) == "--one")
        return exportOnce (std::atoi (argv[2]), juce::File (juce::String::fromUTF8 (argv[3])));

    std::vector<int> bars;
    for (int i = 1; i < argc; ++i)
        bars.push_back (std::max (1, std::atoi (argv[i])));
    if (bars.empty())
        bars = { 8, 64, 256 };

    // The children find the demo products and the blank set through the
    // environment set up here.
    auto const home = bench::benchHome();
    auto const applications = home.getChildFile ("Applications");
    test::installBlankSet (applications, "Ableton Live 12 Suite.app", *test::blankSetXml());
    ::setenv ("VARO_APPLICATIONS", applications.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("DISPLAY");  // an export needs no window

    std::cout << "export benchmark: \"" << kRig << "\" with stems at 48000 Hz, each export in a process of its own\n";
    int code = 0;
    for (auto b : bars)
    {
        auto const folder = home.getChildFile ("export-" + juce::String (b));
        auto const run = runChild (b, folder);
        if (! run.ok)
            code = 1;
        std::cout << "  " << juce::String (b).paddedLeft (' ', 5) << " bars   peak " << juce::String (run.peakKb / 1024.0, 1).paddedLeft (' ', 7)
                  << " MiB   " << juce::String (run.seconds, 2).paddedLeft (' ', 7) << " s" << (run.ok ? "" : "   FAILED") << "\n";
        folder.deleteRecursively();
    }
    return code;
}
