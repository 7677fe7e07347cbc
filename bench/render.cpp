// The offline render: each factory rig rendered for 60 s to a WAV file, as the
// command line's "--render" does it, with the demo products installed. Prints
// each rig's speed as a multiple of real time, the median of several runs.
//
//   varo_bench_render [runs]        (5 runs when not given)
//
// The demo products are the built ones of this build ("demo-products"),
// copied into a temporary HOME, so the user's own plug-ins and settings stay
// out. varo_bench_engine prints the same figures in its table.

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include <juce_events/juce_events.h>

#include "app/MoravelCatalog.h"
#include "support/BenchSupport.h"

namespace
{
constexpr double kSeconds = 60.0;
}

int main (int argc, char** argv)
{
    using namespace varo::moravel;
    auto const runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;

    auto const home = bench::benchHome();  // before anything reads HOME
    juce::ScopedJuceInitialiser_GUI juce;

    auto catalog = bench::demoCatalog (std::cerr);
    if (catalog == nullptr)
        return 1;

    std::cout << "render benchmark: " << kSeconds << " s of each factory rig at 48000 Hz, blocks of 512, "
              << catalog->products().size() << " demo products, median of " << runs << " runs\n";

    int code = 0;
    for (auto const& rig : bench::renderFactoryRigs (*catalog, kSeconds, runs, home, std::cerr))
    {
        if (! rig.ok || rig.speeds.empty())
        {
            code = 1;
            continue;
        }

        auto const [low, high] = std::minmax_element (rig.speeds.begin(), rig.speeds.end());
        std::cout << "  " << rig.rig.paddedRight (' ', 14) << juce::String (bench::median (rig.speeds), 1).paddedLeft (' ', 8)
                  << " x real time   (runs " << juce::String (*low, 1) << " .. " << juce::String (*high, 1)
                  << ", peak " << rig.peak << ")\n";
    }

    catalog.reset();
    return code;
}
