// The engine's sound does not move when its insides are made faster: every
// factory rig and the benchmark's rigs, rendered offline at several block
// sizes, against prints taken from the engine as it played before
// (tests/fixtures/render-prints.txt).
//
// A print is a hash of every sample, bit for bit, and the energy of each tenth
// of a second. A rig without a loop gate must match the hash. A loop gate's
// saturation may differ from std::tanh by a few parts in ten million, and what
// it gives back goes round the loop again, so a rig with a loop is held to
// its energies, each within one part in ten thousand.
//
// VARO_WRITE_RENDER_PRINTS=1 writes the prints afresh instead of comparing:
// only ever from an engine whose sound is known good.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>

#include "DemoInstall.h"
#include "app/MoravelCatalog.h"
#include "engine/MoravelEngine.h"
#include "engine/MoravelRender.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/rig/MoravelRig.h"
#include "support/BenchRig.h"

using namespace varo::moravel;

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kSamples = 48000;  // one second
    constexpr int kChunk = 4800;
    constexpr double kLoopTolerance = 1.0e-4;

    // The block sizes a render is made at: tiny, odd, the usual, large.
    constexpr int kBlockSizes[] = { 16, 441, 512, 2048 };

    juce::File printsFile()
    {
        return juce::File (VARO_FIXTURES_DIR).getChildFile ("render-prints.txt");
    }

    struct Print
    {
        std::uint64_t hash = 1469598103934665603ull;
        std::vector<double> energies;

        juce::String toText() const
        {
            juce::StringArray parts;
            for (auto e : energies)
                parts.add (juce::String (e, 12));
            return juce::String::toHexString ((juce::int64) hash) + "|" + parts.joinIntoString (",");
        }

        static Print fromText (juce::String const& text)
        {
            Print p;
            p.hash = (std::uint64_t) text.upToFirstOccurrenceOf ("|", false, false).getHexValue64();
            for (auto const& e : juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("|", false, false), ",", {}))
                p.energies.push_back (e.getDoubleValue());
            return p;
        }
    };

    struct RigCase
    {
        juce::String name;
        juce::ValueTree tree;
        bool hasLoop = false;
    };

    std::vector<RigCase> rigCases (Catalog& catalog)
    {
        std::vector<RigCase> cases;
        for (auto const& rig : factory::rigs())
            cases.push_back ({ rig.name, rig.build (catalog) });
        cases.push_back ({ "BENCH 8", bench::benchRig (catalog, 8) });
        cases.push_back ({ "BENCH 8 PLAIN", bench::benchRig (catalog, 8, false) });
        cases.push_back ({ "BENCH 32", bench::benchRig (catalog, 32) });

        for (auto& c : cases)
            for (auto const& gate : rig::container (c.tree, rig::GATES))
                c.hasLoop = c.hasLoop || rig::gateLoop (gate);
        return cases;
    }

    Print render (Catalog& catalog, juce::ValueTree const& tree, int block)
    {
        NoPorts none;
        Engine engine (catalog, none);
        engine.prepareFor (2, 2, kRate, block);
        engine.loadRigTree (tree.createCopy(), "RIG");
        engine.prepareFor (2, 2, kRate, block);
        engine.clock.transport.store (1);

        Print print;
        double energy = 0.0;
        int inChunk = 0;
        renderOffline (engine, kSamples, block, 2,
                       [&] (juce::AudioBuffer<float> const& buffer, int n)
                       {
                           for (int i = 0; i < n; ++i)
                           {
                               for (int c = 0; c < 2; ++c)
                               {
                                   auto const x = buffer.getSample (c, i);
                                   std::uint32_t bits;
                                   std::memcpy (&bits, &x, sizeof bits);
                                   print.hash = (print.hash ^ bits) * 1099511628211ull;
                                   energy += (double) x * (double) x;
                               }
                               if (++inChunk == kChunk)
                               {
                                   print.energies.push_back (energy);
                                   energy = 0.0;
                                   inChunk = 0;
                               }
                           }
                           return true;
                       });
        return print;
    }
}

TEST (RenderIdentity, EveryRigSoundsAsItDidAtEveryBlockSize)
{
    auto& catalog = varo::moravel::test::demoCatalog();
    auto const writing = juce::SystemStats::getEnvironmentVariable ("VARO_WRITE_RENDER_PRINTS", {}) == "1";

    std::map<juce::String, Print> expected;
    if (! writing)
    {
        ASSERT_TRUE (printsFile().existsAsFile()) << printsFile().getFullPathName();
        for (auto const& line : juce::StringArray::fromLines (printsFile().loadFileAsString()))
            if (line.isNotEmpty() && ! line.startsWith ("#"))
                expected[line.upToFirstOccurrenceOf ("=", false, false)]
                    = Print::fromText (line.fromFirstOccurrenceOf ("=", false, false));
    }

    juce::String written = "# rig@block=hash|energy of each tenth of a second; see RenderIdentityTests.cpp\n";
    for (auto const& rig : rigCases (catalog))
        for (auto const block : kBlockSizes)
        {
            auto const key = rig.name + "@" + juce::String (block);
            auto const got = render (catalog, rig.tree, block);
            ASSERT_EQ (got.energies.size(), (size_t) (kSamples / kChunk)) << key;

            // The benchmark's rigs play by themselves; a factory rig whose
            // instruments wait for notes renders silence offline, and must go on doing so.
            auto total = 0.0;
            for (auto e : got.energies)
                total += e;
            if (rig.name.startsWith ("BENCH"))
            {
                EXPECT_GT (total, 0.0) << key << " is silent";
            }

            if (writing)
            {
                written << key << "=" << got.toText() << "\n";
                continue;
            }

            auto const found = expected.find (key);
            ASSERT_NE (found, expected.end()) << key << " has no print";
            auto const& want = found->second;
            ASSERT_EQ (want.energies.size(), got.energies.size()) << key;

            if (! rig.hasLoop)
            {
                EXPECT_EQ (want.hash, got.hash) << key << " is not bit-identical";
                continue;
            }
            for (size_t i = 0; i < got.energies.size(); ++i)
            {
                EXPECT_NEAR (got.energies[i], want.energies[i], kLoopTolerance * (want.energies[i] + 1.0e-6))
                    << key << ", tenth " << i;
            }
        }

    if (writing)
    {
        ASSERT_TRUE (printsFile().replaceWithText (written));
    }
}
