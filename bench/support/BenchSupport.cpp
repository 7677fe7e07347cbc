/*
 * Prepares the demo catalog and times renders of the factory rigs through the command line's own
 * render function. Setting up the home comes first, because the catalog is created on top of it.
 * Failures are written to the caller's stream and show up as a null catalog or as a result whose
 * `ok` is false.
 */
#include "support/BenchSupport.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "app/MoravelCatalog.h"
#include "app/MoravelCommandLine.h"
#include "engine/rig/MoravelFactory.h"
#include "integration/DemoInstall.h"

namespace varo::moravel::bench
{
juce::File benchHome()
{
    return test::installDemoProducts();
}

std::unique_ptr<Catalog> demoCatalog (std::ostream& errors)
{
    auto const home = benchHome();
    auto const plugins = home.getChildFile (".vst3");
    if (plugins.findChildFiles (juce::File::findDirectories, false, "VARO *.vst3").isEmpty())
    {
        errors << "no demo products in " << juce::File (VARO_DEMO_DIR).getFullPathName()
               << ": build the target varo_demo_all first\n";
        return {};
    }

    auto catalog = std::make_unique<Catalog>();
    // Scans only when the new catalog starts out without products.
    if (catalog->products().empty())
        catalog->scan (false);
    if (catalog->products().empty())
    {
        errors << "the catalog found none of the demo products in " << plugins.getFullPathName() << "\n";
        return {};
    }
    return catalog;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    auto const n = values.size();
    // {4, 1, 3, 2} sorts to 1, 2, 3, 4, and the mean of places 1 and 2 is 2.5. The sort works on a
    // copy, so the caller's order stays.
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::String machineLoad()
{
    // Linux only: elsewhere the file reads as empty, and the three averages come out as empty
    // strings.
    auto const averages = juce::StringArray::fromTokens (juce::File ("/proc/loadavg").loadFileAsString(), " ", {});
    return "load " + averages[0] + " " + averages[1] + " " + averages[2] + " on "
           + juce::String ((int) std::thread::hardware_concurrency()) + " cores";
}

std::vector<RenderSpeed> renderFactoryRigs (Catalog& catalog, double seconds, int runs, juce::File const& folder,
                                            std::ostream& err)
{
    std::vector<RenderSpeed> result;
    auto const target = folder.getChildFile ("bench-render.wav");
    auto const secondsText = juce::String (seconds);

    for (auto const& rig : factory::rigs())
    {
        RenderSpeed speed;
        speed.rig = rig.name;
        speed.ok = true;

        for (int i = 0; i < runs; ++i)
        {
            std::ostringstream out, errors;
            auto const start = nowMs();
            auto const code = cli::render (catalog, rig.name, secondsText, target, out, errors);
            auto const ms = nowMs() - start;

            if (code != 0)
            {
                err << rig.name << ": " << errors.str();
                speed.ok = false;
                // Speeds of earlier runs stay in the entry, so `ok` has to be checked before they
                // are used.
                break;
            }
            // 60 s rendered in 1500 ms gives 60000 / 1500 = 40 times real time.
            speed.speeds.push_back (seconds * 1000.0 / ms);
            // Each run overwrites the peak, so the last one's stays. Without "  peak " in the
            // output, JUCE returns the whole text.
            speed.peak = juce::String (out.str()).fromLastOccurrenceOf ("  peak ", false, false).trim();
        }
        result.push_back (speed);
    }

    target.deleteFile();
    return result;
}

} // namespace varo::moravel::bench
