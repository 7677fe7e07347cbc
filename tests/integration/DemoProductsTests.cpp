// The demo products, built and installed into a temporary HOME, found by a
// real scan of the catalog and played through it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "DemoInstall.h"
#include "support/AllocationCounter.h"
#include "app/MoravelCatalog.h"
#include "engine/rig/MoravelRig.h"

using varo::moravel::Catalog;
using varo::moravel::ProductInfo;
namespace rig = varo::moravel::rig;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // 48000 / 512 is 93.75, so 94 blocks cover 48128 samples, just over a second.
    constexpr int blocksInASecond = 94;

    //==========================================================================
    // One catalog for the whole test program: the scan runs once.
    Catalog& catalog() { return varo::moravel::test::demoCatalog(); }

    // Products must be gone before JUCE shuts down.
    class CatalogEnvironment final : public ::testing::Environment
    {
    public:
        // Google Test calls this after the last test, while the program is still inside
        // RUN_ALL_TESTS, and so before static objects are destroyed.
        void TearDown() override { varo::moravel::test::releaseDemoCatalog(); }
    };

    // Registered while statics are initialised, ahead of the test run. Google Test owns the object
    // and deletes it, so nothing here may.
    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new CatalogEnvironment);

    //==========================================================================
    class Transport final : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo p;
            p.setIsPlaying (playing);
            p.setBpm (bpm);
            p.setTimeSignature (TimeSignature {});
            p.setTimeInSamples (sample);
            p.setTimeInSeconds ((double) sample / rate);
            // At 120 BPM two quarter notes pass in a second, so sample 24000 gives 1.0. This does
            // not follow bpm: a test that changes the tempo sets fixedPpq and ppq as well.
            p.setPpqPosition (fixedPpq ? ppq : (double) sample / rate * 2.0);
            return p;
        }

        bool playing = true;
        juce::int64 sample = 0;
        double bpm = 120.0;
        bool fixedPpq = false;  // else the position follows the sample at 120
        double ppq = 0.0;
    };

    // One product, prepared and played block by block with its own transport, so several instances
    // rendered in turn see the same positions.
    struct Instance
    {
        // Leaves plugin null when the catalog does not find the product or cannot make it. A
        // constructor cannot use ASSERT, so the tests check plugin themselves before they render.
        explicit Instance (juce::String const& name)
        {
            ProductInfo info;
            if (! catalog().find (name, "VST3", info))
                return;
            kind = info.kind;
            juce::String error;
            plugin = catalog().make (info, rate, block, error);
            if (plugin == nullptr)
                return;
            plugin->setPlayHead (&transport);
            plugin->prepareToPlay (rate, block);
            // processBlock reads its input from and writes its output to the same channels, so the
            // buffer needs the larger of the two counts: 4 in and 2 out takes 4 channels.
            buffer.setSize (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), block);
        }

        ~Instance()
        {
            if (plugin != nullptr)
                plugin->releaseResources();
        }

        /** One block; an effect gets a 220 Hz sine on its main input and
            the side chain signal given (or silence) on its side chain. */
        void render (juce::MidiBuffer& midi, float sideChain = 0.0f)
        {
            // The buffer still holds the output of the block before, which would otherwise be fed
            // back in as input.
            buffer.clear();
            if (kind == rig::kEffect)
            {
                // Channels below this count belong to the main input and get the tone; those from
                // it upwards get the side chain signal.
                auto const main = plugin->getMainBusNumInputChannels();
                for (int i = 0; i < block; ++i)
                {
                    // Time runs on from the transport's sample, so both sines continue across
                    // block borders without a jump.
                    auto const t = (double) (transport.sample + i) / rate;
                    auto const tone = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
                    auto const key = (float) (sideChain * std::sin (juce::MathConstants<double>::twoPi * 90.0 * t));
                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        buffer.setSample (ch, i, ch < main ? tone : key);
                }
                // Kept because processBlock overwrites the buffer. The true lets the copy reuse
                // its memory, so after the first block it adds nothing to an allocation count.
                input.makeCopyOf (buffer, true);
            }
            // On return midi holds what the product sent out, so callers clear or refill it before
            // the next block.
            plugin->processBlock (buffer, midi);
            // Moved on after the block, so that during processBlock the play head reports the
            // position of the block's first sample.
            transport.sample += block;
        }

        /** Mean square of the output channels. */
        double power() const
        {
            auto sum = 0.0;
            auto const outs = plugin->getTotalNumOutputChannels();
            for (int ch = 0; ch < outs; ++ch)
                for (int i = 0; i < block; ++i)
                    sum += juce::square ((double) buffer.getSample (ch, i));
            // A product without outputs gives 0 here instead of a division by zero.
            return outs > 0 ? sum / (outs * block) : 0.0;
        }

        juce::String kind;
        // Declared before plugin, so it is destroyed after it: the plugin holds a pointer to this
        // play head for as long as it lives.
        Transport transport;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::AudioBuffer<float> buffer;
        // The input of the last block rendered; it stays empty for instruments and MIDI tools.
        juce::AudioBuffer<float> input;
    };

    //==========================================================================
    struct Expected
    {
        const char* name;
        const char* kind;
        // Side chain channels count too: SIVORN's 4 is the total its plugin reports.
        int ins;
        int outs;
    };

    // Keep the rows in ascending name order, because the scan test compares them with the
    // catalog's list index by index. The table's size is also the product count that the other
    // catalog tests expect.
    const Expected expectedProducts[] {
        { "VARO BRINDOSA", "EFFECT", 2, 2 },
        { "VARO FOSK", "EFFECT", 2, 2 },
        { "VARO LORVENTA", "EFFECT", 2, 2 },
        { "VARO PELTRA", "INSTRUMENT", 0, 1 },
        { "VARO SIVORN", "EFFECT", 4, 2 },
        { "VARO TELBAN", "INSTRUMENT", 0, 2 },
        { "VARO TRUVEL", "EFFECT", 2, 2 },
        { "VARO UVRA", "MIDI", 0, 0 },
        { "VARO ZANT", "INSTRUMENT", 0, 2 },
    };

    class EachProduct : public ::testing::TestWithParam<Expected> {};

    // Google Test allows just letters, digits and underscores in these names, so the prefix with
    // its space has to go: "VARO FOSK" becomes "FOSK".
    std::string productTestName (::testing::TestParamInfo<Expected> const& info)
    {
        return juce::String (info.param.name).fromFirstOccurrenceOf ("VARO ", false, false).toStdString();
    }
}

//==============================================================================
TEST (DemoCatalog, ScanListsTheNineProductsInNameOrder)
{
    auto const products = catalog().products();
    // Has to stop the test on a mismatch, since the loop uses the catalog's count to index the
    // table.
    ASSERT_EQ (products.size(), std::size (expectedProducts));
    for (size_t i = 0; i < products.size(); ++i)
    {
        auto const& p = products[i];
        auto const& e = expectedProducts[i];
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.format, "VST3") << e.name;
        EXPECT_EQ (p.kind, e.kind) << e.name;
        EXPECT_EQ (p.ins, e.ins) << e.name;
        EXPECT_EQ (p.outs, e.outs) << e.name;
        EXPECT_EQ (p.takesMidi, p.kind != "EFFECT") << e.name;
        EXPECT_EQ (p.isMidiTool, p.kind == "MIDI") << e.name;
    }
}

TEST (DemoCatalog, ScanWritesTheKnownList)
{
    // Called for its effect: when this test runs alone, nothing has been installed or scanned yet
    // and there is no file to read.
    catalog();
    auto const xml = juce::parseXML (Catalog::settingsFolder().getChildFile ("plugins.xml"));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));

    // A set, so a product listed twice counts once and cannot stand in for one that is absent.
    std::set<juce::String> names;
    for (auto* e : xml->getChildWithTagNameIterator ("PLUGIN"))
    {
        names.insert (e->getStringAttribute ("name"));
        EXPECT_EQ (e->getStringAttribute ("manufacturer"), "Quillmoor");
        EXPECT_EQ (e->getStringAttribute ("format"), "VST3");
    }
    EXPECT_EQ (names.size(), std::size (expectedProducts));
    // Shows that the settings folder followed HOME into the temporary home and is not the user's
    // own.
    EXPECT_TRUE (Catalog::settingsFolder().isAChildOf (varo::moravel::test::installDemoProducts()));
}

TEST (DemoCatalog, ASecondCatalogReadsTheListWithoutScanning)
{
    catalog();
    // No scan is called on this one, so its products can come only from what its constructor
    // loads.
    Catalog again;
    EXPECT_EQ (again.products().size(), std::size (expectedProducts));
}

// Two processes (a window and a command-line job) scanning one settings
// folder at once: each run of this program's child job scans it again and
// again, while the test reads "plugins.xml" as fast as it can.
TEST (DemoCatalogChild, DISABLED_ScanJob)
{
    for (int i = 0; i < 4; ++i)
    {
        // Made directly and not through catalog(), which would install a new home for this
        // process. The job inherits HOME from the test that starts it, and so works on the same
        // settings folder.
        Catalog c;
        c.known.clear();   // every product is scanned, not only new ones
        c.scan (false);
        EXPECT_EQ (c.products().size(), std::size (expectedProducts));
    }
}

TEST (DemoCatalog, TwoProcessesScanningAtOnceLeaveEachOtherAWholeList)
{
    // Sets HOME before the jobs start, so that they inherit it, and leaves a whole list on disk
    // for the first read below.
    catalog();
    auto const list = Catalog::settingsFolder().getChildFile ("plugins.xml");
    // The job is this same executable, filtered down to one test. That test's DISABLED_ prefix
    // keeps it out of ordinary runs, hence the last flag.
    juce::StringArray const job { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                  "--gtest_filter=DemoCatalogChild.DISABLED_ScanJob",
                                  "--gtest_also_run_disabled_tests" };
    juce::ChildProcess first, second;
    ASSERT_TRUE (first.start (job));    // their few lines of output fit in the pipes
    ASSERT_TRUE (second.start (job));

    // Two minutes in milliseconds, after which a job that hangs is killed instead of holding up
    // the run.
    auto const giveUp = juce::Time::getMillisecondCounter() + 120 * 1000;
    int reads = 0;
    while ((first.isRunning() || second.isRunning()) && juce::Time::getMillisecondCounter() < giveUp)
    {
        auto const xml = juce::parseXML (list);
        ASSERT_NE (xml, nullptr) << "read " << reads;
        ASSERT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
        // A file caught half written fails to parse above; a list saved in the middle of a scan
        // would parse, but with fewer than nine entries.
        EXPECT_EQ (xml->getNumChildElements(), (int) std::size (expectedProducts)) << "read " << reads;
        ++reads;
    }
    // Must come before the output is read: reading goes on until the pipe closes, which a job
    // still running would hold open.
    for (auto* job : { &first, &second })
        if (job->isRunning())
            job->kill();
    auto const said = first.readAllProcessOutput() + second.readAllProcessOutput();
    EXPECT_EQ (first.getExitCode(), 0u) << said;
    EXPECT_EQ (second.getExitCode(), 0u) << said;

    // Neither took a file the other was loading for one that crashed it.
    auto const xml = juce::parseXML (list);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("BLACKLISTED"), nullptr);
    EXPECT_EQ (xml->getNumChildElements(), (int) std::size (expectedProducts));
    // Folders are listed as well as files, so a temporary or lock file that a scan leaves beside
    // the list fails the comparison.
    juce::StringArray left;
    for (auto const& f : Catalog::settingsFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        left.add (f.getFileName());
    EXPECT_EQ (left, juce::StringArray ({ "plugins.xml" }));
}

//==============================================================================
TEST_P (EachProduct, SoundsWhereSoundIsDue)
{
    auto const& e = GetParam();
    Instance product (e.name);
    ASSERT_NE (product.plugin, nullptr);
    EXPECT_EQ (product.plugin->getName(), e.name);

    // Both are built from mean squares per block: loudest keeps the highest block, total sums them
    // for the level of the whole second.
    auto loudest = 0.0, total = 0.0;
    // Keeps repeats, so a count of 1 for note 60 shows that it came through once and was not
    // doubled.
    std::multiset<int> notesOut;
    std::vector<juce::int64> bellTimes;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocksInASecond; ++b)
    {
        // render left the product's own output in here, which would go back in as input.
        midi.clear();
        // TELBAN plays from the transport alone.
        if (b == 0 && juce::String (e.kind) != "EFFECT" && juce::String (e.name) != "VARO TELBAN")
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        product.render (midi);

        for (auto const m : midi)
            if (m.getMessage().isNoteOn())
            {
                notesOut.insert (m.getMessage().getNoteNumber());
                // Note 60 is the one sent in, so another pitch was added by the product. Its time
                // is counted from the first block: position 100 in block 2 is sample 1124.
                if (m.getMessage().getNoteNumber() != 60)
                    bellTimes.push_back ((juce::int64) b * block + m.samplePosition);
            }
        for (int ch = 0; ch < product.plugin->getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_TRUE (std::isfinite (product.buffer.getSample (ch, i))) << e.name;
        loudest = juce::jmax (loudest, product.power());
        total += product.power();
    }

    if (e.outs > 0)
    {
        // The root of the mean power over the second, so a short sound followed by silence must
        // still average above 0.01.
        EXPECT_GT (std::sqrt (total / blocksInASecond), 0.01) << e.name;
        // A mean square of 1.0 is the level of a full-scale square wave, and no single block may
        // reach it.
        EXPECT_LT (loudest, 1.0) << e.name;
    }
    else
    {
        // UVRA: the note passes, and bells ring over it in time (four steps a second at 120 BPM).
        EXPECT_EQ (notesOut.count (60), 1u);
        // The added notes must lie above the one played, or at its pitch.
        for (auto const note : notesOut)
            EXPECT_GE (note, 60);
        EXPECT_GE (bellTimes.size(), 3u);
        for (auto const t : bellTimes)
            EXPECT_EQ (t % 6000, 0) << "an eighth at 120 BPM is 6000 samples";
    }
}

TEST_P (EachProduct, StateRestoresTheParameters)
{
    auto const& e = GetParam();
    Instance first (e.name);
    Instance second (e.name);
    ASSERT_NE (first.plugin, nullptr);
    ASSERT_NE (second.plugin, nullptr);

    auto const& params = first.plugin->getParameters();
    auto* bypass = first.plugin->getBypassParameter();
    auto changed = 0;
    for (auto* p : params)
    {
        // Left at its value, but still compared with the others at the end.
        if (p == bypass)
            continue;
        auto const before = p->getValue();
        // Moves the value up by 0.37, or down by 0.63 where that would pass 1, so it stays in
        // range: 0.5 goes to 0.87, and 0.8 to 0.17.
        auto target = std::fmod (before + 0.37f, 1.0f);
        // Rounds to a value the choice can hold: with 4 steps, 0.37 becomes round (1.11) / 3, or
        // 0.333. A two-step switch at 0 rounds back to 0 and does not change, which is why changes
        // are counted below.
        if (auto const steps = p->getNumSteps(); steps > 1 && steps < 1000)   // a choice: one of its values
            target = std::round (target * (float) (steps - 1)) / (float) (steps - 1);
        p->setValue (target);
        changed += std::abs (p->getValue() - before) > 1.0e-3f ? 1 : 0;
    }
    // Both instances start alike, so without some real changes the comparison would pass even if
    // no state were restored.
    ASSERT_GE (changed, 3) << e.name;

    juce::MemoryBlock state;
    first.plugin->getStateInformation (state);
    second.plugin->setStateInformation (state.getData(), (int) state.getSize());

    auto const& restored = second.plugin->getParameters();
    // The loop indexes both lists with one counter, so their sizes must match first.
    ASSERT_EQ (restored.size(), params.size());
    for (int i = 0; i < params.size(); ++i)
        EXPECT_NEAR (restored[i]->getValue(), params[i]->getValue(), 1.0e-4f)
            << e.name << " " << params[i]->getName (64);
}

TEST_P (EachProduct, AStateTakenAndGivenBackPlaysTheSame)
{
    // Through the VST3 host, as an export takes the rig's states and its
    // stems' fresh products get them: what they play is what the product
    // played, sample for sample (a delay time a hair off is heard from the
    // first echo on), also when the state goes round twice.
    auto const& e = GetParam();
    Instance first (e.name), second (e.name), third (e.name);
    ASSERT_NE (first.plugin, nullptr);
    ASSERT_NE (second.plugin, nullptr);
    ASSERT_NE (third.plugin, nullptr);

    juce::MemoryBlock taken, again;
    first.plugin->getStateInformation (taken);
    second.plugin->setStateInformation (taken.getData(), (int) taken.getSize());
    // Read back before second has played a block, so third gets the state as it was restored and
    // not as playing might have altered it.
    second.plugin->getStateInformation (again);
    third.plugin->setStateInformation (again.getData(), (int) again.getSize());
    // The constructor prepared them with their starting values; preparing again lets a product set
    // itself up from the restored ones.
    for (auto* restored : { &second, &third })
        restored->plugin->prepareToPlay (rate, block);

    juce::MidiBuffer midi;
    for (int b = 0; b < blocksInASecond; ++b)
    {
        for (auto* instance : { &first, &second, &third })
        {
            // Refilled for each instance, because render replaces the events with the output of
            // the instance before.
            midi.clear();
            // A note every eighth block, at varying pitches: block 0 plays 60, block 8 plays 68,
            // and block 16 plays 64. Position 17 puts the start inside the block.
            if (b % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 100), 17);
            instance->render (midi);
        }
        // Compared exactly, with no tolerance; a NaN fails too, as it differs even from itself.
        // FAIL leaves the test at the first difference, so one mismatch does not print thousands
        // of lines.
        for (auto* restored : { &second, &third })
            for (int ch = 0; ch < first.buffer.getNumChannels(); ++ch)
                for (int i = 0; i < block; ++i)
                    if (restored->buffer.getSample (ch, i) != first.buffer.getSample (ch, i))
                        FAIL() << e.name << (restored == &second ? " given its state once" : " given its state twice")
                               << " plays " << restored->buffer.getSample (ch, i) << " where it played "
                               << first.buffer.getSample (ch, i) << " (block " << b << ", channel " << ch
                               << ", sample " << i << ")";
    }
}

TEST_P (EachProduct, PlaysWithoutAllocating)
{
    auto const& e = GetParam();
    Instance product (e.name);
    ASSERT_NE (product.plugin, nullptr);

    juce::MidiBuffer midi;
    // Reserved before counting starts, so that adding the few events below needs no memory.
    midi.ensureSize (1024);
    auto played = [&] (int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            midi.clear();
            if (b % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 100), 17);
            // Ends the note begun four blocks earlier by working out its pitch again: block 12
            // gives 60 + 8, the 68 that block 8 started.
            if (b % 8 == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (b - 4) % 12), 40);
            // A signal on the side chain makes a product that listens to it do that work while
            // allocations are counted.
            product.render (midi, 0.3f);
        }
    };
    // One full round of note on and note off, which also gives the instance's input copy its
    // memory. Counting must start after this.
    played (8);   // the host's own buffers settle

    varo::moravel::test::CountAllocations count;
    played (64);
    // JUCE 7.0.5's VST3 wrapper copies one small vector per input bus every
    // block (ClientBufferMapperData::getMappedBuffer); the product itself takes nothing.
    auto const wrapperShare = 64u * (unsigned) product.plugin->getBusCount (true);
    // One allocation per input bus in each of the 64 blocks: two buses allow 128, and a product
    // with no input bus must make none.
    EXPECT_LE (count.count(), wrapperShare) << e.name;
}

// Without this the EachProduct tests would have no parameters to run with. Four tests over nine
// rows make 36 cases, such as Demo/EachProduct.PlaysWithoutAllocating/FOSK.
INSTANTIATE_TEST_SUITE_P (Demo, EachProduct, ::testing::ValuesIn (expectedProducts), productTestName);

//==============================================================================
TEST (DemoProducts, TelbanRestsWhileTheTransportStands)
{
    Instance telban ("VARO TELBAN");
    ASSERT_NE (telban.plugin, nullptr);
    // render still moves the sample position on, so the product has to go by the playing flag and
    // not by a position that stands still.
    telban.transport.playing = false;
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        telban.render (midi);
        // Exactly zero, so even a faint residue fails.
        EXPECT_EQ (telban.power(), 0.0);
    }
}

TEST (DemoProducts, UvraOnlyPassesNotesWhileTheTransportStands)
{
    Instance uvra ("VARO UVRA");
    ASSERT_NE (uvra.plugin, nullptr);
    uvra.transport.playing = false;
    juce::MidiBuffer midi;
    int out = 0;
    // A whole second, long enough for added notes to show if the product ran on regardless of the
    // transport.
    for (int b = 0; b < blocksInASecond; ++b)
    {
        midi.clear();
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 3);
        uvra.render (midi);
        for (auto const m : midi)
        {
            EXPECT_TRUE (m.getMessage().isNoteOn());
            EXPECT_EQ (m.getMessage().getNoteNumber(), 64);
            EXPECT_EQ (m.samplePosition, 3);
            ++out;
        }
    }
    // Counted over all blocks, so a lost note fails as well as a repeated one.
    EXPECT_EQ (out, 1);
}

TEST (DemoProducts, SivornPassesItsInputWithNothingOnTheSideChain)
{
    Instance sivorn ("VARO SIVORN");
    ASSERT_NE (sivorn.plugin, nullptr);
    // Makes sure the side chain is really there; without it the test would pass without saying
    // anything about one.
    ASSERT_EQ (sivorn.plugin->getTotalNumInputChannels(), 4);
    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b)
    {
        sivorn.render (midi);
        // Just the first two channels are output; the other two carried the side chain in.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_NEAR (sivorn.buffer.getSample (ch, i), sivorn.input.getSample (ch, i), 1.0e-6f);
    }
}

TEST (DemoProducts, SivornDucksUnderALoudSideChain)
{
    Instance sivorn ("VARO SIVORN");
    ASSERT_NE (sivorn.plugin, nullptr);
    juce::MidiBuffer midi;
    // 20 blocks are 10240 samples, about 0.2 seconds for the ducking to take hold. The buffers
    // keep the last block, so that alone is measured.
    for (int b = 0; b < 20; ++b)
        sivorn.render (midi, 0.9f);

    auto in = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            in += juce::square ((double) sivorn.input.getSample (ch, i));
    // Compares mean squares, so a quarter of the power means less than half the amplitude, about 6
    // dB down. The 0.5 sine has a mean square near 0.125, which puts the limit near 0.031.
    EXPECT_LT (sivorn.power(), 0.25 * in / (2 * block));
}

namespace
{
    struct EditorCase
    {
        const char* name;
        bool hasEditor;
        // Width and height are not read when hasEditor is false.
        int width;
        int height;
    };

    class ProductEditor : public ::testing::TestWithParam<EditorCase> {};
}

// (Whether the host may resize an editor shows only in a window on a display.)
TEST_P (ProductEditor, OpensAtItsOwnSize)
{
    auto const& c = GetParam();
    Instance product (c.name);
    ASSERT_NE (product.plugin, nullptr);
    EXPECT_EQ (product.plugin->hasEditor(), c.hasEditor);
    if (! c.hasEditor)
        return;

    // The caller owns the editor. Declared after product, it is deleted first, while its plugin
    // still exists.
    std::unique_ptr<juce::AudioProcessorEditor> editor (product.plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), c.width);
    EXPECT_EQ (editor->getHeight(), c.height);
    // The processor keeps a pointer to its open editor and must drop it before the editor is
    // deleted at the end of the scope.
    product.plugin->editorBeingDeleted (editor.get());
}

// No name function is given, so the cases are numbered by their order here: PELTRA is /2.
INSTANTIATE_TEST_SUITE_P (Demo, ProductEditor, ::testing::Values (
    EditorCase { "VARO TELBAN", true, 1500, 1000 },
    EditorCase { "VARO ZANT", true, 1500, 1000 },
    EditorCase { "VARO PELTRA", false, 0, 0 },
    EditorCase { "VARO UVRA", true, 420, 240 },
    EditorCase { "VARO SIVORN", true, 420, 240 }));

//==============================================================================
// A host may hand a product anything: the demo products that follow the
// transport play each block to its end, with finite output, whatever tempo or
// position the play head reports.
TEST (DemoProducts, ThoseOnTheTransportHoldUpWhateverThePlayHeadSays)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Odd
    {
        char const* what;
        double bpm;
        double ppq;
    };
    // Each row spoils one value and keeps the other ordinary (120 BPM or position 4.0), so a
    // failure points to the value that caused it.
    Odd const odds[] = {
        { "tempo not a number", nan, 4.0 },  { "tempo infinite", inf, 4.0 },   { "tempo below zero", -inf, 4.0 },
        { "tempo 1e300", 1.0e300, 4.0 },      { "tempo 1e-300", 1.0e-300, 4.0 }, { "position not a number", 120.0, nan },
        { "position infinite", 120.0, inf },  { "position -infinite", 120.0, -inf }, { "position 1e300", 120.0, 1.0e300 },
    };

    for (auto const* name : { "VARO TELBAN", "VARO UVRA" })
    {
        // One instance goes through all the rows, so damage that an odd value leaves in the
        // product's state can still show in a later row.
        Instance product (name);
        ASSERT_NE (product.plugin, nullptr) << name;
        for (auto const& odd : odds)
        {
            product.transport.bpm = odd.bpm;
            // Needed for the tempo rows too: otherwise the position would be worked out from the
            // sample and ppq ignored. It stays the same for all three blocks.
            product.transport.fixedPpq = true;
            product.transport.ppq = odd.ppq;
            for (int b = 0; b < 3; ++b)
            {
                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                product.render (midi);
                // UVRA has no audio channels, so for it this loop does nothing and the check on
                // event positions is what counts.
                for (int ch = 0; ch < product.buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < block; ++i)
                        ASSERT_TRUE (std::isfinite (product.buffer.getSample (ch, i))) << name << ", " << odd.what;
                // Events must lie inside the block, at 0 to 511, even when the position they are
                // worked out from is not a usable number.
                for (auto const m : midi)
                    EXPECT_TRUE (m.samplePosition >= 0 && m.samplePosition < block) << name << ", " << odd.what;
            }
        }
    }
}
