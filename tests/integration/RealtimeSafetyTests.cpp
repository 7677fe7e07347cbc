// Real-time safety of whole rigs: every factory rig plays 10,000 blocks on the
// demo products, with a fake port hub and without one, and the audio thread's
// heap calls and locks are counted and put down to whoever made them. The
// program's own code makes none; the exceptions it is allowed are counted
// apart and are not failures.

#include <gtest/gtest.h>

#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>

#include "DemoInstall.h"
#include "RealtimeProbe.h"
#include "RealtimeRun.h"
#include "support/BenchRig.h"
#include "app/MoravelCatalog.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/graph/MoravelPlumbing.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel::test
{
namespace
{
    /** A node that allocates and locks on the audio thread; in the program's
        namespace, so that the probe takes it for the program's own code. */
    class Careless final : public Plumbing
    {
    public:
        Careless() : Plumbing (stereo()) {}
        juce::String const getName() const override { return "CARELESS"; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }

        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            const juce::ScopedLock hold (lock);
            text = juce::String (++blocks) + " blocks";
        }

        using Plumbing::processBlock;

        juce::CriticalSection lock;
        juce::String text;
        int blocks = 0;
    };
}
} // namespace varo::moravel::test

using namespace varo::moravel;
using test::Origin;

namespace
{
    constexpr int kBlocks = 10000;

    // One catalog for the whole test program: the scan runs once.
    Catalog& catalog() { return varo::moravel::test::demoCatalog(); }

    /** A graph of the audio output and one Careless node. */
    struct OwnNodeGraph
    {
        OwnNodeGraph()
        {
            using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
            auto const out = graph.addNode (std::make_unique<IO> (IO::audioOutputNode))->nodeID;
            auto const node = graph.addNode (std::make_unique<test::Careless>())->nodeID;
            for (int c = 0; c < 2; ++c)
                graph.addConnection ({ { node, c }, { out, c } });
            graph.setPlayConfigDetails (0, 2, 48000.0, 512);
            graph.prepareToPlay (48000.0, 512);
        }

        juce::AudioProcessorGraph graph;
        juce::AudioBuffer<float> buffer { 2, 512 };
        juce::MidiBuffer midi;
    };

    std::unique_ptr<OwnNodeGraph>& sharedGraph()
    {
        static std::unique_ptr<OwnNodeGraph> graph;
        return graph;
    }

    void graphWithOwnNode()
    {
        auto& shared = sharedGraph();
        if (shared == nullptr)
            shared = std::make_unique<OwnNodeGraph>();
        shared->graph.processBlock (shared->buffer, shared->midi);
    }

    // The products and the probe's graph must be gone before JUCE shuts down.
    class CatalogEnvironment final : public ::testing::Environment
    {
    public:
        void TearDown() override
        {
            sharedGraph().reset();
            varo::moravel::test::releaseDemoCatalog();
        }
    };

    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new CatalogEnvironment);

    juce::String table (test::RealtimeCounts const& counts)
    {
        juce::String text;
        for (int i = 0; i < test::kOrigins; ++i)
            if (counts.heap[(size_t) i] + counts.locks[(size_t) i] > 0)
                text << "  " << test::nameOf ((Origin) i) << ": heap " << (juce::int64) counts.heap[(size_t) i]
                     << ", locks " << (juce::int64) counts.locks[(size_t) i] << "\n";
        return text;
    }

    //==========================================================================
    struct RigCase
    {
        int rig;       // index into factory::rigs()
        bool fakeHub;
    };

    std::vector<RigCase> rigCases()
    {
        std::vector<RigCase> cases;
        for (int i = 0; i < (int) factory::rigs().size(); ++i)
            for (auto hub : { false, true })
                cases.push_back ({ i, hub });
        return cases;
    }

    class RealtimeSafety : public ::testing::TestWithParam<RigCase>
    {
    };

    TEST_P (RealtimeSafety, OwnCodeNeitherAllocatesNorLocksOnTheAudioThread)
    {
        if (! test::RealtimeProbe::available())
            GTEST_SKIP() << "the sanitizers of this build own malloc and the locks";

        auto const& rig = factory::rigs()[(size_t) GetParam().rig];
        test::RealtimeProbe probe;
        auto const result = test::runUnderProbe (catalog(), rig.build (catalog()), probe,
                                                 { 200, kBlocks, GetParam().fakeHub });

        ASSERT_TRUE (result.problem.isEmpty()) << result.problem;
        ASSERT_EQ (result.fieldsPlaying, result.fields);
        auto const& counts = result.counts;
        auto const context = "\n" + table (counts) + counts.ownStacks.joinIntoString ("\n  --\n");

        EXPECT_EQ (counts.heapOf (Origin::ownCode), 0u) << context;
        EXPECT_EQ (counts.locksOf (Origin::ownCode), 0u) << context;

        // Nothing in this run asks for the two growths: no long system
        // exclusive message comes in, and every block has the prepared size.
        EXPECT_EQ (counts.heapOf (Origin::midiBufferGrowth), 0u) << context;
        EXPECT_EQ (counts.heapOf (Origin::dryGrowth), 0u) << context;

        // The probe sees what it should: the lock of JUCE's MIDI collector in
        // every river (one for every input, one for all) on every block, and
        // the lock that JUCE's plug-in wrapper takes inside each product.
        auto const rivers = GetParam().fakeHub ? 2u : 1u;
        EXPECT_EQ (counts.locksOf (Origin::riverCollector), rivers * kBlocks) << context;
        EXPECT_GE (counts.locksOf (Origin::products), (std::uint64_t) result.fields * kBlocks) << context;
    }

    INSTANTIATE_TEST_SUITE_P (FactoryRigs, RealtimeSafety, ::testing::ValuesIn (rigCases()),
                              [] (::testing::TestParamInfo<RigCase> const& info)
                              {
                                  auto name = factory::rigs()[(size_t) info.param.rig].name.removeCharacters (" ");
                                  return (name + (info.param.fakeHub ? "_FakeHub" : "_NoPorts")).toStdString();
                              });

    TEST (RealtimeSafety, AnEngineOfThirtyTwoChannelsASideMakesNoHeapCallOfItsOwn)
    {
        if (! test::RealtimeProbe::available())
            GTEST_SKIP() << "the sanitizers of this build own malloc and the locks";

        // The audio input and output nodes then have 32 channels: more than
        // a juce::AudioBuffer keeps pointers for without the heap.
        test::RealtimeProbe probe;
        auto const result = test::runUnderProbe (catalog(), factory::rigs().front().build (catalog()), probe,
                                                 { 50, 500, false, false, 32 });
        ASSERT_TRUE (result.problem.isEmpty()) << result.problem;
        auto const& counts = result.counts;
        auto const context = "\n" + table (counts) + counts.ownStacks.joinIntoString ("\n  --\n");
        EXPECT_EQ (counts.heapOf (Origin::ownCode), 0u) << context;
        EXPECT_EQ (counts.locksOf (Origin::ownCode), 0u) << context;
        EXPECT_GT (result.peak, 0.0f) << "the rig sounds on 32 channels";
    }

    //==========================================================================
    // A take records while the probe counts: the field nodes and the engine
    // hand every block to the take writers, whose queues the take thread
    // empties; nothing of it locks or allocates on the audio thread.
    struct TakeCase
    {
        char const* what;
        int fields;  // 1: one instrument into the main out; else the bench rig of that many fields
        int files;   // files of the take
    };

    juce::ValueTree oneFieldRig()
    {
        auto tree = rig::empty ("ONE");
        juce::ValueTree field { rig::FIELD };
        field.setProperty (rig::uid, "t", nullptr);
        field.setProperty (rig::product, "VARO TELBAN", nullptr);
        field.setProperty (rig::format, "VST3", nullptr);
        field.setProperty (rig::kind, rig::kInstrument, nullptr);
        field.setProperty (rig::on, true, nullptr);
        rig::container (tree, rig::FIELDS).appendChild (field, nullptr);
        rig::container (tree, rig::GATES).appendChild (rig::makeGate (rig::kAudio, "field:t", rig::kMain), nullptr);
        return tree;
    }

    class TakeSafety : public ::testing::TestWithParam<TakeCase>
    {
    };

    TEST_P (TakeSafety, RecordingATakeNeitherAllocatesNorLocksOnTheAudioThread)
    {
        if (! test::RealtimeProbe::available())
            GTEST_SKIP() << "the sanitizers of this build own malloc and the locks";

        auto const folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("moravel-probe-take", {}, false);
        auto const tree = GetParam().fields == 1 ? oneFieldRig() : bench::benchRig (catalog(), GetParam().fields);

        test::RealtimeProbe probe;
        test::RealtimeRunOptions options;
        options.warmUpBlocks = 50;
        options.blocks = 1000;
        options.takeFolder = folder;
        auto const result = test::runUnderProbe (catalog(), tree, probe, options);
        folder.deleteRecursively();

        ASSERT_TRUE (result.problem.isEmpty()) << result.problem;
        EXPECT_EQ (result.takeFiles, GetParam().files) << GetParam().what;
        EXPECT_TRUE (result.takeRecorded) << GetParam().what << ": the take recorded every block";
        auto const& counts = result.counts;
        auto const context = "\n" + table (counts) + counts.ownStacks.joinIntoString ("\n  --\n");
        EXPECT_EQ (counts.heapOf (Origin::ownCode), 0u) << GetParam().what << context;
        EXPECT_EQ (counts.locksOf (Origin::ownCode), 0u) << GetParam().what << context;
    }

    INSTANTIATE_TEST_SUITE_P (Takes, TakeSafety,
                              ::testing::Values (TakeCase { "one field and the whole mix", 1, 2 },
                                                 TakeCase { "32 fields and the whole mix", 32, 33 }),
                              [] (auto const& info) { return std::string (info.param.fields == 1 ? "OneField" : "ThirtyTwoFields"); });

    //==========================================================================
    // The probe itself: a call is put down to the right owner, also deep in a
    // graph that runs a node of the program's own.
    struct ProbeCase
    {
        char const* what;
        void (*call)();
        Origin origin;
        bool lock;
    };

    void ownAllocation()
    {
        [[maybe_unused]] auto const uid = rig::newUid();  // the program's own code makes a string
    }

    void collectorLock()
    {
        static juce::MidiMessageCollector collector;
        static juce::MidiBuffer into;
        static auto const ready = [] { collector.reset (48000.0); into.ensureSize (1024); return true; }();
        juce::ignoreUnused (ready);
        collector.removeNextBlockOfMessages (into, 512);
    }

    class ProbeOwners : public ::testing::TestWithParam<ProbeCase>
    {
    };

    TEST_P (ProbeOwners, PutsACallDownToItsOwner)
    {
        if (! test::RealtimeProbe::available())
            GTEST_SKIP() << "the sanitizers of this build own malloc and the locks";

        GetParam().call();  // once outside, so that only the call itself is counted

        test::RealtimeProbe probe;
        {
            test::ProbeScope counting (probe);
            GetParam().call();
        }
        auto const counts = probe.counts();
        auto const seen = GetParam().lock ? counts.locksOf (GetParam().origin) : counts.heapOf (GetParam().origin);
        EXPECT_GE (seen, 1u) << GetParam().what << "\n" << table (counts);
        if (GetParam().origin == Origin::ownCode)
        {
            EXPECT_FALSE (counts.ownStacks.isEmpty());
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Probe, ProbeOwners,
        ::testing::Values (ProbeCase { "a uid made by the rig code", ownAllocation, Origin::ownCode, false },
                           ProbeCase { "JUCE's MIDI collector", collectorLock, Origin::riverCollector, true },
                           ProbeCase { "an own node in a graph allocates", graphWithOwnNode, Origin::ownCode, false },
                           ProbeCase { "an own node in a graph locks", graphWithOwnNode, Origin::ownCode, true },
                           ProbeCase { "the graph's lock around a node", graphWithOwnNode, Origin::juceGraph, true }));
} // namespace
