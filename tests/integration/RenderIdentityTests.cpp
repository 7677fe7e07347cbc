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
//
// A second test plays the same rigs over the table of block set-ups
// (tests/support/BlockSetups.h: 44.1, 48 and 96 kHz, blocks of 512, 64, 37
// and of random sizes), half a second each, driving the engine block by block
// as an offline render does. A keyboard on a fake MIDI input holds a chord
// and changes it, and a quarter second of two saws comes in on inputs 1-2,
// so the rigs whose instruments wait for notes, or whose effect waits for an
// input, sound too. Its prints (tests/fixtures/render-prints-setups.txt) are
// held to the hash for every rig, loops included: they come from the engine
// as it played on JUCE's graph with the loop saturation it has now.
// VARO_WRITE_SETUP_PRINTS=1 writes that file afresh (and only that one).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include "DemoInstall.h"
#include "app/MoravelCatalog.h"
#include "engine/MoravelEngine.h"
#include "engine/MoravelRender.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "support/BenchRig.h"
#include "support/BlockSetups.h"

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

        double total() const
        {
            auto sum = 0.0;
            for (auto e : energies)
                sum += e;
            return sum;
        }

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

    /** Makes a print of two output channels, block by block. */
    class Printer
    {
    public:
        explicit Printer (int samplesInAChunk) : chunk (samplesInAChunk) {}

        void take (juce::AudioBuffer<float> const& buffer, int n)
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
                if (++inChunk == chunk)
                {
                    print.energies.push_back (energy);
                    energy = 0.0;
                    inChunk = 0;
                }
            }
        }

        Print print;

    private:
        int const chunk;
        double energy = 0.0;
        int inChunk = 0;
    };

    /** A file of prints by key: read to compare with, or written afresh when
        its variable is set to 1. */
    struct PrintBook
    {
        PrintBook (juce::File f, char const* variable, juce::String heading)
            : file (std::move (f)),
              writing (juce::SystemStats::getEnvironmentVariable (variable, {}) == "1"),
              written (std::move (heading))
        {
            if (! writing && file.existsAsFile())
                for (auto const& line : juce::StringArray::fromLines (file.loadFileAsString()))
                    if (line.isNotEmpty() && ! line.startsWith ("#"))
                        expected[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
        }

        /** While writing: notes the print and gives back null. Else the print
            taken before under that key, or null with a failure when there is none. */
        juce::String const* look (juce::String const& key, Print const& got)
        {
            if (writing)
            {
                written << key << "=" << got.toText() << "\n";
                return nullptr;
            }
            auto const found = expected.find (key);
            if (found == expected.end())
            {
                ADD_FAILURE() << key << " has no print in " << file.getFullPathName();
                return nullptr;
            }
            return &found->second;
        }

        /** Writes the file when writing. */
        bool finish() { return ! writing || file.replaceWithText (written); }

        juce::File file;
        bool writing;
        juce::String written;
        std::map<juce::String, juce::String> expected;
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

        Printer printer (kChunk);
        renderOffline (engine, kSamples, block, 2,
                       [&] (juce::AudioBuffer<float> const& buffer, int n)
                       {
                           printer.take (buffer, n);
                           return true;
                       });
        return printer.print;
    }
}

TEST (RenderIdentity, EveryRigSoundsAsItDidAtEveryBlockSize)
{
    auto& catalog = varo::moravel::test::demoCatalog();
    PrintBook book (printsFile(), "VARO_WRITE_RENDER_PRINTS",
                    "# rig@block=hash|energy of each tenth of a second; see RenderIdentityTests.cpp\n");
    for (auto const& rig : rigCases (catalog))
        for (auto const block : kBlockSizes)
        {
            auto const key = rig.name + "@" + juce::String (block);
            auto const got = render (catalog, rig.tree, block);
            ASSERT_EQ (got.energies.size(), (size_t) (kSamples / kChunk)) << key;

            // The benchmark's rigs play by themselves; a factory rig whose
            // instruments wait for notes renders silence offline, and must go on doing so.
            auto const total = got.total();
            if (rig.name.startsWith ("BENCH"))
            {
                EXPECT_GT (total, 0.0) << key << " is silent";
            }

            auto const* printed = book.look (key, got);
            if (printed == nullptr)
                continue;
            auto const want = Print::fromText (*printed);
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

    ASSERT_TRUE (book.finish());
}

//==============================================================================
namespace
{
    constexpr double kSetupSeconds = 0.5;
    char const* const kKeys = "KEYS";

    juce::File setupPrintsFile()
    {
        return juce::File (VARO_FIXTURES_DIR).getChildFile ("render-prints-setups.txt");
    }

    /** One key of the keyboard's part, at a time in seconds; velocity 0 lets it go. */
    struct Key
    {
        double at;
        int note;
        int velocity;
    };

    // A chord that UVRA's bells ring over on the first eighth after it (0.31 s
    // at CAMPANARIO's 96 BPM); half of it let go, then a new note still held
    // when the render ends.
    constexpr Key kPart[] = {
        { 0.05, 48, 100 },
        { 0.05, 55, 80 },
        { 0.35, 55, 0 },
        { 0.40, 52, 90 },
        { 0.45, 48, 0 },
    };

    /** The sample a key of the part falls on at a rate. */
    juce::int64 sampleOf (Key const& key, double rate)
    {
        return (juce::int64) std::llround (key.at * rate);
    }

    /** Presses and lets go every key of the part due by the start of the block
        about to be played; gives how many keys of the part are done.

        A river's collector places a message in its next block by the wall
        clock: by the distance of the message's stamp from the river's last
        block. A stamp seconds ahead lies past the end of any block, and the
        collector holds it on that block's last sample; so each key sounds on
        the last sample of the first block that starts at or after its time,
        however fast the machine plays the blocks (short of a stall of seconds
        between two of them). */
    size_t pressKeys (test::FakePortHub& hub, size_t done, juce::int64 blockStart, double rate)
    {
        auto const ahead = juce::Time::getMillisecondCounterHiRes() * 0.001 + 5.0;
        for (; done < std::size (kPart) && sampleOf (kPart[done], rate) <= blockStart; ++done)
        {
            auto const& key = kPart[done];
            auto message = key.velocity > 0 ? juce::MidiMessage::noteOn (1, key.note, (juce::uint8) key.velocity)
                                            : juce::MidiMessage::noteOff (1, key.note);
            message.setTimeStamp (ahead);
            EXPECT_TRUE (hub.deliverNow (kKeys, message)) << "the engine does not listen to " << kKeys;
        }
        return done;
    }

    /** Inputs 1-2: two saws (220 Hz left, 330 Hz right) for the first quarter
        second, then nothing. Integer phases, so every machine feeds the same bits. */
    void feedInputs (juce::AudioBuffer<float>& block, juce::int64 start, int n, double rate)
    {
        auto const r = (juce::int64) rate;
        constexpr juce::int64 hz[] = { 220, 330 };
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                auto const s = start + i;
                block.setSample (c, i, s < r / 4 ? 0.4f * (float) ((s * hz[c]) % r) / (float) r - 0.2f : 0.0f);
            }
    }

    /** Plays the rig for kSetupSeconds in the set-up's blocks, the keyboard and
        the inputs playing along; the print's energies are of tenths of a second. */
    Print renderSetup (Catalog& catalog, juce::ValueTree const& tree, test::BlockSetup const& setup)
    {
        // The engine goes before its hub.
        test::FakePortHub hub ({ kKeys }, {});
        Engine engine (catalog, hub);
        engine.prepareFor (2, 2, setup.rate, setup.prepared());
        engine.loadRigTree (tree.createCopy(), "RIG");
        engine.prepareFor (2, 2, setup.rate, setup.prepared());
        engine.clock.transport.store (1);

        auto const total = (juce::int64) std::llround (setup.rate * kSetupSeconds);
        Printer printer ((int) std::llround (setup.rate / 10.0));
        test::BlockSizes sizes (setup);
        juce::AudioBuffer<float> block (2, setup.prepared());
        juce::MidiBuffer midi;
        size_t keysDone = 0;

        for (juce::int64 done = 0; done < total;)
        {
            auto const n = (int) juce::jmin ((juce::int64) sizes.next(), total - done);
            keysDone = pressKeys (hub, keysDone, done, setup.rate);
            block.setSize (2, n, false, false, true);
            feedInputs (block, done, n, setup.rate);
            midi.clear();
            engine.processBlock (block, midi);
            printer.take (block, n);
            done += n;
        }
        EXPECT_EQ (keysDone, std::size (kPart));
        return printer.print;
    }
}

TEST (RenderIdentity, EveryRigSoundsAsItDidOverEveryBlockSetup)
{
    auto& catalog = varo::moravel::test::demoCatalog();
    PrintBook book (setupPrintsFile(), "VARO_WRITE_SETUP_PRINTS",
                    "# rig@setup=hash|energy of each tenth of a second, the keyboard and inputs 1-2 playing;"
                    " see RenderIdentityTests.cpp\n");
    for (auto const& rig : rigCases (catalog))
        for (auto const& setup : test::blockSetups())
        {
            auto const key = rig.name + "@" + juce::String (setup.name());
            auto const got = renderSetup (catalog, rig.tree, setup);
            ASSERT_EQ (got.energies.size(), (size_t) std::llround (kSetupSeconds * 10.0)) << key;

            // With the keyboard and the inputs playing, every rig sounds.
            auto const total = got.total();
            EXPECT_GT (total, 0.0) << key << " is silent";

            auto const* printed = book.look (key, got);
            if (printed == nullptr)
                continue;
            EXPECT_EQ (Print::fromText (*printed).hash, got.hash) << key << " is not bit-identical: printed " << *printed
                                                                   << ", now " << got.toText();
        }

    ASSERT_TRUE (book.finish());
}
