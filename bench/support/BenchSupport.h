#pragma once

// What the benchmarks share: the demo products in a temporary home with a
// scanned catalog, medians, the machine's load, and the offline render of the
// factory rigs as the command line's "--render" makes it.

#include <memory>
#include <ostream>
#include <vector>

#include <juce_core/juce_core.h>

namespace varo::moravel
{
class Catalog;
}

namespace varo::moravel::bench
{
/** The built demo products copied into a temporary HOME (set for this process
    and its children) and a catalog that found them; null when there are none,
    the reason written to `errors`. Call it before anything reads HOME. */
std::unique_ptr<Catalog> demoCatalog (std::ostream& errors);

/** The temporary home of demoCatalog (set up on first use). */
juce::File benchHome();

/** The middle value (the mean of the two middle ones for an even count); 0 for none. */
double median (std::vector<double> values);

/** Milliseconds on the high-resolution clock. */
double nowMs();

/** The 1, 5 and 15 minute load averages and the number of cores, as a line. */
juce::String machineLoad();

/** One factory rig rendered by the command line's render. */
struct RenderSpeed
{
    juce::String rig;
    std::vector<double> speeds;  // multiples of real time, one per run
    juce::String peak;           // the render's peak level ("-3.59 dB")
    bool ok = false;
};

/** Renders `seconds` of each factory rig `runs` times to a WAV file in the
    folder, as "--render" does, and times each run. Errors go to `err`. */
std::vector<RenderSpeed> renderFactoryRigs (Catalog& catalog, double seconds, int runs, juce::File const& folder,
                                            std::ostream& err);

} // namespace varo::moravel::bench
