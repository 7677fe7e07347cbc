// The offline render: each factory rig rendered for 60 s to a WAV file, as the
// command line's "--render" does it, with the demo products installed. Prints
// each rig's speed as a multiple of real time, the median of several runs.
//
//   varo_bench_render [runs]        (5 runs when not given)
//
// The demo products come from VARO_DEMO_DIR when it is set, else from the
// build's "demo-products" folder beside this program's folder. They are copied
// into a temporary HOME, so the user's own plug-ins and settings stay out.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include <juce_events/juce_events.h>

#include "app/MoravelCatalog.h"
#include "app/MoravelCommandLine.h"
#include "engine/MoravelFactory.h"

namespace
{
constexpr double kSeconds = 60.0;

juce::File demoFolder()
{
    if (auto const* given = std::getenv ("VARO_DEMO_DIR"); given != nullptr && *given != 0)
        return juce::File (given);
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("demo-products");
}

/** A temporary HOME with the demo products in its ".vst3"; deleted at the end. */
struct DemoHome
{
    DemoHome()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varo-bench-home", "");
        auto const plugins = folder.getChildFile (".vst3");
        plugins.createDirectory();
        for (auto const& bundle : demoFolder().findChildFiles (juce::File::findDirectories, false, "VARO *.vst3",
                                                               juce::File::FollowSymlinks::no))
        {
            bundle.copyDirectoryTo (plugins.getChildFile (bundle.getFileName()));
            ++bundles;
        }

        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    ~DemoHome() { folder.deleteRecursively(); }

    juce::File folder;
    int bundles = 0;
};

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    auto const n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
} // namespace

int main (int argc, char** argv)
{
    auto const runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;

    DemoHome home;
    juce::ScopedJuceInitialiser_GUI juce;

    if (home.bundles == 0)
    {
        std::cerr << "no demo products in " << demoFolder().getFullPathName()
                  << ": build the target varo_demo_all first, or set VARO_DEMO_DIR\n";
        return 1;
    }

    int code = 0;
    {
        varo::moravel::Catalog catalog;
        catalog.scan (true);
        std::cout << "render benchmark: " << kSeconds << " s of each factory rig at 48000 Hz, blocks of 512, "
                  << catalog.products().size() << " demo products, median of " << runs << " runs\n";

        auto const target = home.folder.getChildFile ("bench.wav");
        auto const seconds = juce::String (kSeconds);

        for (auto const& rig : varo::moravel::factory::rigs())
        {
            std::vector<double> speeds;
            juce::String peakLine;
            for (int i = 0; i < runs; ++i)
            {
                std::ostringstream out, err;
                auto const start = juce::Time::getMillisecondCounterHiRes();
                auto const result = varo::moravel::cli::render (catalog, rig.name, seconds, target, out, err);
                auto const ms = juce::Time::getMillisecondCounterHiRes() - start;

                if (result != 0)
                {
                    std::cerr << rig.name << ": " << err.str();
                    code = 1;
                    break;
                }
                speeds.push_back (kSeconds * 1000.0 / ms);
                peakLine = juce::String (out.str()).fromLastOccurrenceOf ("  peak ", false, false).trim();
            }

            if (speeds.empty())
                continue;

            auto const [low, high] = std::minmax_element (speeds.begin(), speeds.end());
            std::cout << "  " << rig.name.paddedRight (' ', 14) << juce::String (median (speeds), 1).paddedLeft (' ', 8)
                      << " x real time   (runs " << juce::String (*low, 1) << " .. " << juce::String (*high, 1)
                      << ", peak " << peakLine << ")\n";
        }
    }
    return code;
}
