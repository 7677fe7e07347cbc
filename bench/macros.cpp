// Arming a macro mapping on a rig of the nine demo products: every parameter
// of every product gets a watch, on the message thread, and the user expects
// the MAP button to answer within one frame (33 ms).
//
// The demo products are the built VST3 bundles, found by a real scan of the
// catalog in a temporary home (HOME is pointed at it before anything reads
// it). The bundles are taken from the folder given as the first argument, or
// from "demo-products" in the build folder above this program's own.
//
// VARO THOUSAND, the test-only product that reports 5,000 parameters, joins
// the rig when it was built ("demo-misbehaving" beside the products' folder).
//
// It prints how many watches one arming makes, the first arming's time and
// the median and worst of 50 armings (each followed by a disarm, timed apart),
// and the time of one capture through a parameter moved on another thread.
//
// Exit code 0 when the median arming is under 33 ms, 1 otherwise (2 when the
// rig could not be built).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "app/MoravelCatalog.h"
#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"

using namespace varo::moravel;

namespace
{
    using Steady = std::chrono::steady_clock;

    constexpr int kArmings = 50;
    constexpr double kFrameMs = 33.0;

    double msSince (Steady::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Steady::now() - start).count();
    }

    juce::StringArray const productNames { "VARO BRINDOSA", "VARO FOSK", "VARO LORVENTA", "VARO PELTRA", "VARO SIVORN",
                                           "VARO TELBAN",   "VARO TRUVEL", "VARO UVRA",   "VARO ZANT" };

    juce::String const thousand { "VARO THOUSAND" };

    /** A home of its own whose .vst3 folder holds the nine bundles (and VARO
        THOUSAND when it was built); removed at the end. */
    struct TemporaryHome
    {
        explicit TemporaryHome (juce::File const& products)
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("varo-bench-macros-home", {}, false);
            auto const plugins = folder.getChildFile (".vst3");
            plugins.createDirectory();

            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
            ::unsetenv ("XDG_CONFIG_HOME");

            for (auto const& name : productNames)
            {
                auto const bundle = products.getChildFile (name + ".vst3");
                if (bundle.isDirectory())
                    bundle.copyDirectoryTo (plugins.getChildFile (bundle.getFileName()));
            }

            auto const big = products.getSiblingFile ("demo-misbehaving").getChildFile (thousand + ".vst3");
            withThousand = big.isDirectory() && big.copyDirectoryTo (plugins.getChildFile (big.getFileName()));
        }

        ~TemporaryHome() { folder.deleteRecursively(); }

        juce::File folder;
        bool withThousand = false;
    };

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }
} // namespace

int main (int argc, char** argv)
{
    auto const products = argc > 1 ? juce::File (juce::String (argv[1]))
                                    : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                          .getParentDirectory()
                                          .getParentDirectory()
                                          .getChildFile ("demo-products");

    TemporaryHome home (products);
    juce::ScopedJuceInitialiser_GUI juceRunning;

    auto catalog = std::make_unique<Catalog>();
    if (catalog->products().empty())
        catalog->scan (false);

    NoPorts ports;
    auto engine = std::make_unique<Engine> (*catalog, ports);

    auto names = productNames;
    if (home.withThousand)
        names.add (thousand);

    for (auto const& name : names)
    {
        ProductInfo info;
        if (! catalog->find (name, "VST3", info))
        {
            std::printf ("%s was not found in %s\n", name.toRawUTF8(), products.getFullPathName().toRawUTF8());
            return 2;
        }
        engine->addField (info);
    }

    engine->prepareToPlay (48000.0, 512);

    int live = 0;
    int parameters = 0;
    for (auto const& [uid, entry] : engine->fieldNodes)
        if (auto* node = engine->fieldNode (uid); node != nullptr && node->instance != nullptr)
        {
            ++live;
            parameters += node->instance->getParameters().size();
        }

    if (live != names.size())
    {
        std::printf ("only %d of %d products were made\n", live, names.size());
        return 2;
    }

    // The first arming, then 50 more, each disarmed (timed apart).
    auto start = Steady::now();
    engine->armMacroMap (1);
    auto const firstMs = msSince (start);
    auto const watches = engine->paramWatches.size();

    std::vector<double> armMs, disarmMs;
    for (int i = 0; i < kArmings; ++i)
    {
        start = Steady::now();
        engine->armMacroMap (1 + i % 8);
        armMs.push_back (msSince (start));

        start = Steady::now();
        engine->armMacroMap (0);
        disarmMs.push_back (msSince (start));
    }

    // One capture: a parameter moved on another thread, taken by the timer's tick.
    engine->armMacroMap (2);
    auto const& [firstUid, firstEntry] = *engine->fieldNodes.begin();
    auto* parameter = engine->fieldNode (firstUid)->instance->getParameters().getFirst();
    std::thread mover ([parameter] { parameter->setValueNotifyingHost (1.0f - parameter->getValue()); });
    mover.join();
    start = Steady::now();
    engine->timerCallback();
    auto const captureMs = msSince (start);
    auto const captured = engine->macroTargets (2).size() == 1;

    auto const armMedian = median (armMs);
    auto const armWorst = *std::max_element (armMs.begin(), armMs.end());

    std::printf ("rig: %d demo products%s, %d parameters; one arming makes %d watches\n", live,
                 home.withThousand ? " (VARO THOUSAND among them)" : "", parameters, (int) watches);
    std::printf ("first arming:  %8.3f ms\n", firstMs);
    std::printf ("arming (%d):   median %8.3f ms, worst %8.3f ms\n", kArmings, armMedian, armWorst);
    std::printf ("disarming:     median %8.3f ms\n", median (disarmMs));
    std::printf ("capture of a parameter moved on another thread: %8.3f ms (%s)\n", captureMs,
                 captured ? "mapped" : "NOT MAPPED");
    std::printf ("frame: %.0f ms: %s\n", kFrameMs, armMedian < kFrameMs && captured ? "within" : "OVER");

    engine.reset();
    catalog.reset();
    return armMedian < kFrameMs && captured ? 0 : 1;
}
