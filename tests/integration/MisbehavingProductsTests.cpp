// Real VST3 products that misbehave (demo/misbehaving, built into
// <build>/demo-misbehaving): the program's output stays finite and within
// ±2 whatever a product puts out, a product that crashes the scan is
// blacklisted at the next start, a product that can't be created says so as
// its field's reason, and arming a macro over thousands of parameters still
// watches each of them and maps the one that moves.
//
// Each test scans a folder of its own: the misbehaving products never join
// the demo products that the other tests install.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <juce_audio_formats/juce_audio_formats.h>

#include "ProgramProcess.h"
#include "app/MoravelCatalog.h"
#include "demo/misbehaving/MisbehavingProducts.h"
#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"

namespace varo::moravel
{
namespace
{
    /** A built product bundle: a misbehaving one, or a demo product. */
    juce::File bundle (juce::String const& name)
    {
        auto const misbehaving = juce::File (VARO_MISBEHAVING_DIR).getChildFile (name + ".vst3");
        return misbehaving.isDirectory() ? misbehaving : juce::File (VARO_DEMO_DIR).getChildFile (name + ".vst3");
    }

    /** A folder with a copy of the products named, and a catalog that scanned them. */
    class Products : public ::testing::Test
    {
    protected:
        void TearDown() override { root.deleteRecursively(); }

        void install (juce::StringArray const& names)
        {
            for (auto const& name : names)
            {
                ASSERT_TRUE (bundle (name).isDirectory()) << name << " was not built";
                ASSERT_TRUE (bundle (name).copyDirectoryTo (plugins.getChildFile (name + ".vst3")));
            }

            Catalog::FormatList formats;
            formats.push_back (Catalog::makeVST3Format (juce::FileSearchPath (plugins.getFullPathName())));
            catalog = std::make_unique<Catalog> (std::move (formats), root.getChildFile ("settings"));
            catalog->scan (false);
        }

        ProductInfo product (juce::String const& name) const
        {
            ProductInfo info;
            EXPECT_TRUE (catalog->find (name, "VST3", info)) << name << " is not in the catalog";
            return info;
        }

        /** Blocks with the transport running; false at the first sample that
            is not finite or lies beyond ±2. */
        static bool renderIsSafe (Engine& engine, int blocks, float& peak)
        {
            engine.clock.transport.store (TransportRequest::play);
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                engine.processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                    {
                        auto const x = buffer.getSample (ch, i);
                        if (! std::isfinite (x) || std::abs (x) > 2.0f)
                            return false;
                        peak = std::max (peak, std::abs (x));
                    }
            }
            return true;
        }

        juce::File const root { juce::File (VARO_MISBEHAVING_DIR).getSiblingFile ("misbehaving-tests")
                                    .getNonexistentChildFile ("run", {}, false) };
        juce::File const plugins { root.getChildFile ("plugins") };
        std::unique_ptr<Catalog> catalog;
        NoPorts ports;
    };

    //==========================================================================
    TEST_F (Products, NanAndInfinitiesLeaveTheEngineAsSilenceAndLoudSamplesAtTheLimit)
    {
        install ({ "VARO WILD" });

        Engine engine (*catalog, ports);
        engine.prepareFor (2, 2, 48000.0, 512);
        auto const wild = engine.addField (product ("VARO WILD"));
        engine.setFieldLevel (wild, 1.25f, true);
        engine.handleUpdateNowIfNeeded();
        ASSERT_NE (engine.fieldNode (wild), nullptr);
        EXPECT_EQ (engine.fieldWhy (wild), "");

        // Sample by sample: what is not finite leaves as 0, what is too loud
        // at the limit, the rest as it is.
        float peak = 0.0f;
        EXPECT_TRUE (renderIsSafe (engine, 100, peak));
        EXPECT_EQ (peak, 2.0f);
    }

    TEST_F (Products, NanAndInfinitiesThroughEffectsAndALoopNeverLeaveTheEngine)
    {
        install ({ "VARO WILD", "VARO FOSK", "VARO BRINDOSA" });

        Engine engine (*catalog, ports);
        engine.prepareFor (2, 2, 48000.0, 512);

        // WILD through a reverb and a filter that its samples poison, and
        // round a loop from the filter back into the reverb.
        auto const wild = engine.addField (product ("VARO WILD"));
        auto const fosk = engine.addField (product ("VARO FOSK"));
        auto const brindosa = engine.addField (product ("VARO BRINDOSA"));
        ASSERT_TRUE (engine.addGate ("audio", "field:" + wild, "field:" + fosk).isNotEmpty());
        ASSERT_TRUE (engine.addGate ("audio", "field:" + fosk, "field:" + brindosa).isNotEmpty());
        engine.addGate ("audio", "field:" + brindosa, "field:" + fosk);  // uphill: a loop, one block late
        engine.setMasterLevel (1.25f, true);
        engine.handleUpdateNowIfNeeded();
        ASSERT_NE (engine.fieldNode (fosk), nullptr);
        ASSERT_NE (engine.fieldNode (brindosa), nullptr);

        float peak = 0.0f;
        EXPECT_TRUE (renderIsSafe (engine, 400, peak));
    }

    TEST_F (Products, ARenderOfAWildRigWritesAFileOfFiniteSamples)
    {
        install ({ "VARO WILD" });
        auto const home = root.getChildFile ("home");
        ASSERT_TRUE (bundle ("VARO WILD").copyDirectoryTo (home.getChildFile (".vst3/VARO WILD.vst3")));

        auto const rigFile = home.getChildFile ("wild.moravel");
        {
            Engine engine (*catalog, ports);
            engine.prepareFor (2, 2, 48000.0, 512);
            engine.addField (product ("VARO WILD"));
            ASSERT_TRUE (engine.saveRig (rigFile));
        }

        auto const wav = home.getChildFile ("wild.wav");
        juce::String out;
        ASSERT_EQ (test::ProgramProcess::run ({ { "--render", rigFile.getFullPathName(), "1", wav.getFullPathName() }, home }, &out), 0) << out;
        EXPECT_TRUE (out.contains ("VARO WILD  plays")) << out;

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> samples (2, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&samples, 0, samples.getNumSamples(), 0, true, true));
        auto const range = samples.findMinMax (0, 0, samples.getNumSamples());
        EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd()));
        EXPECT_GT (range.getEnd(), 0.9f);  // loud, and clipped at the file's full scale
    }

    //==========================================================================
    TEST_F (Products, AProductThatCannotBeCreatedGivesItsFieldTheReason)
    {
        install ({ "VARO REFUSE", "VARO FOSK" });

        // The scan found it: only its creation fails.
        auto const refuse = product ("VARO REFUSE");
        EXPECT_EQ (refuse.kind, "INSTRUMENT");

        Engine engine (*catalog, ports);
        engine.prepareFor (2, 2, 48000.0, 512);
        auto const uid = engine.addField (refuse);
        auto const fosk = engine.addField (product ("VARO FOSK"));
        engine.handleUpdateNowIfNeeded();

        EXPECT_EQ (engine.fieldNode (uid), nullptr);
        EXPECT_EQ (engine.fieldWhy (uid), "UNABLE TO LOAD VST-3 PLUG-IN FILE");
        EXPECT_NE (engine.fieldNode (fosk), nullptr);
        EXPECT_EQ (engine.fieldWhy (fosk), "");

        // It stays a field of the rig, and the rig saves with it.
        EXPECT_TRUE (engine.field (uid).isValid());
        EXPECT_TRUE (engine.saveRig (root.getChildFile ("refuse.moravel")));
        float peak = 0.0f;
        EXPECT_TRUE (renderIsSafe (engine, 10, peak));
    }

    //==========================================================================
    TEST_F (Products, ArmingAMacroWatchesThousandsOfParametersAndMapsTheOneThatMoves)
    {
        install ({ "VARO THOUSAND" });

        Engine engine (*catalog, ports);
        engine.prepareFor (2, 2, 48000.0, 512);
        auto const uid = engine.addField (product ("VARO THOUSAND"));
        engine.handleUpdateNowIfNeeded();
        auto* node = engine.fieldNode (uid);
        ASSERT_NE (node, nullptr);
        ASSERT_NE (node->instance, nullptr);
        auto const& parameters = node->instance->getParameters();
        ASSERT_GE (parameters.size(), demo::kThousandParameters);  // the host adds a bypass

        // Armed again and again: one watch per parameter, never more.
        for (int i = 0; i < 20; ++i)
            engine.armMacroMap (1 + i % 8);
        engine.armMacroMap (1);
        EXPECT_EQ ((int) engine.paramWatches.size(), parameters.size());

        // The last one moves, on another thread as a product's own window moves it.
        auto* moved = parameters[demo::kThousandParameters - 1];
        std::thread mover ([moved] { moved->setValueNotifyingHost (0.9f); });
        mover.join();

        engine.timerCallback();
        EXPECT_EQ (engine.macroTargets (1),
                   juce::StringArray ("param:" + uid + ":" + juce::String (demo::kThousandParameters - 1)));
        EXPECT_TRUE (engine.paramWatches.empty());

        // Disarmed, a parameter that moves maps nothing.
        engine.armMacroMap (2);
        engine.armMacroMap (0);
        EXPECT_TRUE (engine.paramWatches.empty());
        parameters[0]->setValueNotifyingHost (0.1f);
        engine.timerCallback();
        EXPECT_TRUE (engine.macroTargets (2).isEmpty());

        // The audio keeps going with the big product in the rig.
        float peak = 0.0f;
        EXPECT_TRUE (renderIsSafe (engine, 10, peak));
    }

    //==========================================================================
    /** The folder the program keeps its settings in, under a home. */
    juce::File settingsIn (juce::File const& home)
    {
        return home.getChildFile (".config/Quillmoor/VARO MORAVEL");
    }

    TEST_F (Products, AProductThatCrashesTheScanIsBlacklistedAtTheNextStart)
    {
        auto const home = root.getChildFile ("home");
        for (auto const* name : { "VARO CRASH", "VARO FOSK" })
            ASSERT_TRUE (bundle (name).copyDirectoryTo (home.getChildFile (".vst3").getChildFile (juce::String (name) + ".vst3")));
        auto const crash = home.getChildFile (".vst3/VARO CRASH.vst3").getFullPathName();

        // The first start scans, and the crashing product takes the program
        // down (by its signal, or by a sanitizer's report of it).
        juce::String out;
        EXPECT_GT (test::ProgramProcess::run ({ { "--list" }, home }, &out), 128) << out;
        EXPECT_FALSE (settingsIn (home).getChildFile ("plugins.xml").exists());

        // The next start scans again, without it, and remembers why.
        ASSERT_EQ (test::ProgramProcess::run ({ { "--list" }, home }, &out), 0) << out;
        EXPECT_TRUE (out.contains ("VARO FOSK")) << out;
        EXPECT_FALSE (out.contains ("VARO CRASH")) << out;
        EXPECT_TRUE (out.contains ("1 VARO products")) << out;

        auto const known = juce::parseXML (settingsIn (home).getChildFile ("plugins.xml"));
        ASSERT_NE (known, nullptr);
        auto const* blacklisted = known->getChildByName ("BLACKLISTED");
        ASSERT_NE (blacklisted, nullptr);
        EXPECT_EQ (blacklisted->getStringAttribute ("id"), crash);
        EXPECT_FALSE (settingsIn (home).getChildFile ("plugins-scan.txt").exists());

        // And so does every start after it.
        ASSERT_EQ (test::ProgramProcess::run ({ { "--list" }, home }, &out), 0) << out;
        EXPECT_TRUE (out.contains ("1 VARO products")) << out;
    }

} // namespace
} // namespace varo::moravel
