// The field sync: products made once and kept while their signature holds,
// failures recorded and not retried, rivers and outlets following the ports,
// the mix and solo rule, the line-up, one rebuild per pass, and an offline
// render through a whole rig that allocates nothing on the audio path.

#include <gtest/gtest.h>

#include <malloc.h>

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/graph/MoravelMidiNodes.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/AllocationCounter.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using test::addBox;
    using test::addField;
    using test::addGate;
    using test::addPort;

    /** The fake product source, counting how often the engine asks it. */
    class CountingMaker final : public Maker
    {
    public:
        // The three overrides pass straight through to the inner maker. Listing products is not
        // counted; looking one up and making one are.
        std::vector<ProductInfo> products() const override { return inner.products(); }

        std::unique_ptr<juce::AudioPluginInstance> make (ProductInfo const& product, double rate, int block,
                                                         juce::String& error) override
        {
            ++makes;
            return inner.make (product, rate, block, error);
        }

        bool find (juce::String const& name, juce::String const& format, ProductInfo& result) const override
        {
            // The lookup is const in the interface, which is why its counter is mutable.
            ++finds;
            return inner.find (name, format, result);
        }

        // Open to the tests, which use it to make a product fail, let it load again or add one.
        test::FakeMaker inner;
        mutable int finds = 0;
        int makes = 0;
    };

    class Sync : public ::testing::Test
    {
    protected:
        test::FakeProduct* productOf (juce::String const& uid)
        {
            // Null both when the field has no node and when its instance is not one of the fakes,
            // so callers that expect a product assert or dereference at once.
            auto* node = engine.fieldNode (uid);
            return node != nullptr ? dynamic_cast<test::FakeProduct*> (node->instance.get()) : nullptr;
        }

        // The engine is built from these two and must be declared after them, so that it is
        // destroyed first.
        CountingMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
    };

    //==========================================================================
    struct LevelCase
    {
        char const* name;
        char const* destination;
        int outputs;
        double amount;
        double master;
        double level;
        std::vector<float> expected;  // peak of each output channel
    };

    class SyncLevel : public Sync, public ::testing::WithParamInterface<LevelCase> {};

    TEST_P (SyncLevel, AnInstrumentSoundsThroughItsGateAtTheExpectedLevel)
    {
        auto const& c = GetParam();
        // The whole rig is set before prepareFor, which brings the graph up to date itself: no
        // separate sync is needed before the gates and nodes are looked at.
        addField (engine, "tone", "VARO TONE").setProperty (rig::level, c.level, nullptr);
        addGate (engine, "keys", rig::kMidi, rig::kAllMidiIn, "field:tone");
        addGate (engine, "water", rig::kAudio, "field:tone", c.destination, true, c.amount);
        engine.rigTree.setProperty (rig::masterLevel, c.master, nullptr);
        engine.prepareFor (2, c.outputs, 48000.0, 512);
        // The message reads the first entry of the map, which is fine because GoogleTest evaluates
        // it only when the map is not empty.
        ASSERT_TRUE (engine.gateErrors.empty()) << engine.gateErrors.begin()->second;

        auto* river = test::riverOf (engine, "all");
        ASSERT_NE (river, nullptr);
        // What this render and the one after the note return is thrown away, so the peaks come
        // from a later stretch, when the note is already sounding.
        test::render (engine, 2, c.outputs);
        test::feed (*river, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127));
        test::render (engine, 2, c.outputs);

        auto const peaks = test::render (engine, 4, c.outputs);
        for (size_t ch = 0; ch < peaks.size(); ++ch)
            EXPECT_NEAR (peaks[ch], c.expected[ch], 0.002) << "channel " << ch;
    }

    // The tone peaks at 0.5 for velocity 127 and the factors multiply: in all_three 0.5 * 0.5 *
    // 0.8 * 1.2 gives 0.24. The master acts on the first output pair only, so the gate to "out:2"
    // keeps its full 0.5 on the third and fourth channels while the master stands at 0.5.
    INSTANTIATE_TEST_SUITE_P (
        Cases, SyncLevel,
        ::testing::Values (
            LevelCase { "full", "out:1", 2, 1.0, 1.0, 1.0, { 0.5f, 0.5f } },
            LevelCase { "half_gate", "out:1", 2, 0.5, 1.0, 1.0, { 0.25f, 0.25f } },
            LevelCase { "master", "out:1", 2, 1.0, 0.5, 1.0, { 0.25f, 0.25f } },
            LevelCase { "all_three", "out:1", 2, 0.5, 0.8, 1.2, { 0.24f, 0.24f } },
            LevelCase { "pair_two_bypasses_master", "out:2", 4, 1.0, 0.5, 1.0, { 0.0f, 0.0f, 0.5f, 0.5f } }),
        [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    struct SoloCase
    {
        char const* name;
        bool soloA, soloB, muteA, muteR;
        bool expectA, expectB, expectR;  // the node's mute
    };

    class SoloRule : public Sync, public ::testing::WithParamInterface<SoloCase> {};

    TEST_P (SoloRule, SoloMuteAndTheReturnRule)
    {
        auto const& c = GetParam();
        auto a = addField (engine, "a", "VARO TONE");
        auto b = addField (engine, "b", "VARO TONE");
        auto r = addField (engine, "r", "VARO STEREO FX", rig::kEffect);
        // This flag exempts the effect from other fields' solos; its own mute still applies.
        r.setProperty (rig::ret, true, nullptr);
        a.setProperty (rig::solo, c.soloA, nullptr);
        b.setProperty (rig::solo, c.soloB, nullptr);
        a.setProperty (rig::mute, c.muteA, nullptr);
        r.setProperty (rig::mute, c.muteR, nullptr);
        engine.prepareFor (2, 2, 48000.0, 512);

        EXPECT_EQ (engine.fieldNode ("a")->mute.load(), c.expectA);
        EXPECT_EQ (engine.fieldNode ("b")->mute.load(), c.expectB);
        EXPECT_EQ (engine.fieldNode ("r")->mute.load(), c.expectR);
    }

    // A field is muted by its own mute, or when some field is soloed and it is neither soloed
    // itself nor a return. In soloed_and_muted the mute wins over the field's own solo, and its
    // solo still silences the other one: a and b are muted and r is not.
    INSTANTIATE_TEST_SUITE_P (
        Cases, SoloRule,
        ::testing::Values (SoloCase { "nothing", false, false, false, false, false, false, false },
                           SoloCase { "muted", false, false, true, false, true, false, false },
                           SoloCase { "solo_keeps_the_return", true, false, false, false, false, true, false },
                           SoloCase { "soloed_and_muted", true, false, true, false, true, true, false },
                           SoloCase { "muted_return", true, false, false, true, false, true, true },
                           SoloCase { "two_solos", true, true, false, false, false, false, false }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Sync, PanAndMasterLevelReachTheNodes)
    {
        addField (engine, "a", "VARO TONE").setProperty (rig::pan, -0.25, nullptr);
        engine.rigTree.setProperty (rig::masterLevel, 0.75, nullptr);
        // The values are set in the rig alone; the sync is what carries them into the atomics that
        // the nodes read.
        engine.sync();

        EXPECT_FLOAT_EQ (engine.fieldNode ("a")->pan.load(), -0.25f);
        EXPECT_FLOAT_EQ (test::nodeAs<Master> (engine, engine.masterNode)->level.load(), 0.75f);
    }

    TEST_F (Sync, ANewMutedFieldStartsSilentInsteadOfRampingDown)
    {
        addField (engine, "a", "VARO TONE").setProperty (rig::mute, true, nullptr);
        engine.prepareFor (2, 2, 48000.0, 512);
        // Read before a block is rendered. A gain that started at 1 and moved towards 0 would let
        // the beginning of the sound through.
        EXPECT_EQ (engine.fieldNode ("a")->gain.current, 0.0f);
    }

    //==========================================================================
    struct LineUpCase
    {
        char const* name;
        bool box;
        double late;       // the box's "late"
        double lookahead;
        // The lookahead less the field's own lateness, both in milliseconds, at 48 samples each:
        // 12 gives 576, and 12 - 5 = 7 gives 336. A box 20 late would come out at -8 and is held
        // at 0. A product has no lateness of its own.
        int expected;      // samples at 48000
    };

    class LineUp : public Sync, public ::testing::WithParamInterface<LineUpCase> {};

    TEST_P (LineUp, TheLookaheadInSamples)
    {
        auto const& c = GetParam();
        if (c.box)
            addBox (engine, "f", {}, 1, c.late);
        else
            addField (engine, "f", "VARO TONE");
        // Set before preparing, since that pass turns milliseconds into samples at the new rate.
        engine.rigTree.setProperty (rig::lookahead, c.lookahead, nullptr);
        engine.prepareFor (2, 2, 48000.0, 512);

        ASSERT_NE (engine.fieldNode ("f"), nullptr);
        EXPECT_EQ (engine.fieldNode ("f")->lineUp.load(), c.expected);
    }

    INSTANTIATE_TEST_SUITE_P (Cases, LineUp,
                              ::testing::Values (LineUpCase { "product", false, 0.0, 12.0, 576 },
                                                 LineUpCase { "box_5_late", true, 5.0, 12.0, 336 },
                                                 LineUpCase { "box_later_than_lookahead", true, 20.0, 12.0, 0 },
                                                 LineUpCase { "none", false, 0.0, 0.0, 0 }),
                              [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Sync, AnOutletIsLateByTheLookaheadLessItsOwnLateness)
    {
        // The ports have to be present before the engine prepares, or there would be no outlets to
        // look up.
        ports.setOutputs ({ "SYNTH", "DRUMS" });
        addPort (engine, "out", "SYNTH", true).setProperty (rig::late, 5.0, nullptr);
        addPort (engine, "out", "DRUMS", true).setProperty (rig::late, 20.0, nullptr);
        engine.rigTree.setProperty (rig::lookahead, 12.0, nullptr);
        engine.prepareFor (2, 2, 48000.0, 512);

        // The same subtraction as for fields, but an outlet keeps milliseconds: 12 - 5 is 7, and
        // 12 - 20 is held at 0.
        EXPECT_DOUBLE_EQ (test::nodeAs<Outlet> (engine, engine.outletNodes.at ("SYNTH"))->late.load(), 7.0);
        EXPECT_DOUBLE_EQ (test::nodeAs<Outlet> (engine, engine.outletNodes.at ("DRUMS"))->late.load(), 0.0);
    }

    //==========================================================================
    TEST_F (Sync, TempoIsClampedOrDefaulted)
    {
        struct Case
        {
            juce::var tempo;
            double expected;
        };
        // The limits are 30 and 300, and a tempo stored as text is read as a number. The empty var
        // stands for a rig without a tempo.
        for (auto const& c : { Case { 500.0, 300.0 }, Case { 10.0, 30.0 }, Case { "96.5", 96.5 }, Case { {}, 120.0 } })
        {
            // Removing the property tests a rig that lacks it, which gives 120. Storing a void
            // value instead would leave a property in place.
            if (c.tempo.isVoid())
                engine.rigTree.removeProperty (rig::tempo, nullptr);
            else
                engine.rigTree.setProperty (rig::tempo, c.tempo, nullptr);
            engine.sync();
            EXPECT_DOUBLE_EQ (engine.clock.tempoNow.load(), c.expected) << c.tempo.toString();
        }
    }

    //==========================================================================
    struct FailureCase
    {
        char const* name;
        char const* product;
        char const* error;  // the maker's text; null when the product loads
        char const* expected;
    };

    class Failure : public Sync, public ::testing::WithParamInterface<FailureCase> {};

    TEST_P (Failure, IsRecordedOnceAndNotTriedAgain)
    {
        auto const& c = GetParam();
        // A null text leaves the maker alone, so that case has to fail at the lookup. An empty
        // text is different: the product fails to load and gives no reason, and the engine puts
        // its own words there.
        if (c.error != nullptr)
            maker.inner.failToLoad (c.product, c.error);
        addField (engine, "f", c.product);
        engine.prepareFor (2, 2, 48000.0, 512);

        EXPECT_EQ (engine.fieldNode ("f"), nullptr);
        ASSERT_EQ (engine.fieldErrors.count ("f"), 1u);
        EXPECT_EQ (engine.fieldErrors.at ("f"), c.expected);

        // The two counters are added because the cases fail at different points: a product that is
        // not installed is stopped at the lookup, one that will not open gets as far as being
        // made. Neither may be tried again by the two syncs that follow.
        auto const asked = maker.finds + maker.makes;
        engine.sync();
        engine.sync();
        EXPECT_EQ (maker.finds + maker.makes, asked) << "a failed field waits for its error to be cleared";

        // The rescan hook empties the errors; a product that loads now is made.
        maker.inner.addBuiltIn ("VARO TONE");
        maker.inner.letLoad (c.product);
        engine.fieldErrors.clear();
        // Sends the case with the missing product to one that exists. For the other two this is
        // the name they already have, so clearing the error is what lets them try again.
        engine.rigTree.getChildWithName (rig::FIELDS).getChild (0).setProperty (rig::product, "VARO TONE", nullptr);
        engine.sync();
        EXPECT_NE (engine.fieldNode ("f"), nullptr);
        EXPECT_TRUE (engine.fieldErrors.empty());
    }

    // The maker's own text is shown in capitals, and an empty one is replaced by a fixed sentence.
    INSTANTIATE_TEST_SUITE_P (
        Cases, Failure,
        ::testing::Values (FailureCase { "not_installed", "VARO GHOST", nullptr, "NOT ON THIS COMPUTER" },
                           FailureCase { "lower_case_text", "VARO TONE", "the licence ran out", "THE LICENCE RAN OUT" },
                           FailureCase { "no_text", "VARO TONE", "", "IT WOULD NOT OPEN" }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Sync, RemovingAFieldCallsGoneOnceAndDropsItsNodeAndError)
    {
        addField (engine, "a", "VARO TONE");
        addField (engine, "ghost", "VARO GHOST");
        std::vector<juce::String> gone;
        engine.onFieldGone = [&] (juce::String const& uid) { gone.push_back (uid); };
        engine.prepareFor (2, 2, 48000.0, 512);
        // Taken before the removal, because the engine's entry that holds the id is gone
        // afterwards and the graph is asked for it directly.
        auto const id = engine.fieldNodes.at ("a").node;

        auto fields = rig::container (engine.rigTree, rig::FIELDS);
        // Takes the fields out of the tree without removeField, so the sync has to notice by
        // itself that they are missing.
        fields.removeAllChildren (nullptr);
        engine.sync();

        // The ghost had an error but no node, so it is not reported as gone although its error is
        // dropped too.
        EXPECT_EQ (gone, (std::vector<juce::String> { "a" }));
        EXPECT_EQ (engine.graph.getNodeForId (id), nullptr);
        EXPECT_TRUE (engine.fieldNodes.empty());
        EXPECT_TRUE (engine.fieldErrors.empty());
    }

    TEST_F (Sync, ANewProductRebuildsTheNodeButANewFormatDoesNot)
    {
        auto f = addField (engine, "a", "VARO TONE");
        auto gone = 0;
        // Another uid would add 100, so the checks for 0 and 1 catch a wrong field as well as a
        // wrong number of calls.
        engine.onFieldGone = [&] (juce::String const& uid) { gone += uid == "a" ? 1 : 100; };
        engine.prepareFor (2, 2, 48000.0, 512);
        auto* first = engine.fieldNode ("a");

        // The format is not part of the signature, which for a product is its name alone. A rig
        // that only asks for another format therefore keeps the running product and its sound.
        f.setProperty (rig::format, "AudioUnit", nullptr);
        engine.sync();
        EXPECT_EQ (engine.fieldNode ("a"), first);
        EXPECT_EQ (gone, 0);

        f.setProperty (rig::product, "VARO MONO", nullptr);
        engine.sync();
        EXPECT_EQ (gone, 1);
        ASSERT_NE (productOf ("a"), nullptr);
        EXPECT_EQ (productOf ("a")->getName(), "VARO MONO");
        EXPECT_EQ (engine.fieldNodes.at ("a").signature, "VARO MONO");
    }

    TEST_F (Sync, ABoxIsRebuiltForItsPortOrChannelButNotItsNameOrPair)
    {
        ports.setOutputs ({ "DESK", "OTHER" });
        auto box = addBox (engine, "box", "DESK", 1);
        engine.prepareFor (2, 2, 48000.0, 512);
        // A box's signature is built from its port and its channel. Its name and its pair are left
        // out, so changing those is taken up by the node that is already there.
        EXPECT_EQ (engine.fieldNodes.at ("box").signature, "HW|DESK|0");
        EXPECT_EQ (engine.fieldNodes.at ("box").format, rig::kHardware);
        auto* first = engine.fieldNode ("box");

        box.setProperty (rig::product, "RENAMED", nullptr);
        box.setProperty (rig::hwPair, 2, nullptr);
        engine.sync();
        EXPECT_EQ (engine.fieldNode ("box"), first);

        // The channel is part of the signature, so this one does replace the node, and the
        // signature goes from HW|DESK|0 to HW|DESK|3.
        box.setProperty (rig::hwChannel, 3, nullptr);
        engine.sync();
        EXPECT_NE (engine.fieldNode ("box"), first);
        EXPECT_EQ (engine.fieldNodes.at ("box").signature, "HW|DESK|3");
        EXPECT_TRUE (engine.fieldErrors.empty()) << "a box never gets an error";
    }

    TEST_F (Sync, AStoredStateIsRestoredOnlyIntoItsOwnFormat)
    {
        // A product outside the engine supplies the bytes. Both the text and the level are moved
        // away from their defaults, so a restored product can be told from a fresh one.
        auto product = test::makeFakeTone();
        product->stateText = "KEPT";
        product->setParameter ("level", 0.25f);
        juce::MemoryBlock bytes;
        product->getStateInformation (bytes);

        for (auto const* format : { "VST3", "AudioUnit" })
        {
            // The format's name doubles as the field's uid, which is how the checks below find
            // each product.
            auto f = addField (engine, format, "VARO TONE");
            f.setProperty (rig::state, bytes.toBase64Encoding(), nullptr);
            f.setProperty (rig::stateFormat, format, nullptr);
        }
        // Promises 12 bytes, which need 16 characters, and gives 8. The product is made all the
        // same and keeps an empty text.
        addField (engine, "garbled", "VARO TONE").setProperty (rig::state, "12.nonsense", nullptr);
        engine.sync();

        EXPECT_EQ (productOf ("VST3")->stateText, "KEPT");
        EXPECT_FLOAT_EQ (productOf ("VST3")->parameterValue ("level"), 0.25f);
        EXPECT_EQ (productOf ("AudioUnit")->stateText, "") << "found only as VST3";
        EXPECT_EQ (productOf ("garbled")->stateText, "");
    }

    TEST_F (Sync, AMacroMappingEndsOnlyWhenAFieldNodeGoes)
    {
        auto f = addField (engine, "a", "VARO TONE");
        engine.sync();
        engine.mappingMacro = 2;
        // Only the length of the list is looked at, so a null entry is enough.
        engine.paramWatches.push_back (nullptr);

        // A pass that changes nothing must leave a mapping in progress alone, since syncs also run
        // for reasons that have nothing to do with the field being mapped.
        engine.sync();
        EXPECT_EQ (engine.mappingMacro, 2);
        EXPECT_EQ (engine.paramWatches.size(), 1u);

        f.setProperty (rig::product, "VARO MONO", nullptr);
        // Replacing the product takes its node away. The macro number goes back to 0, which means
        // no mapping, and the watches are dropped with it.
        engine.sync();
        EXPECT_EQ (engine.mappingMacro, 0);
        EXPECT_TRUE (engine.paramWatches.empty());
    }

    TEST_F (Sync, NoProductIsMadeWhileTheRateIsNotAboveZero)
    {
        addField (engine, "a", "VARO TONE");
        // At a rate of 0 the pass still builds the MIDI side, as the "all" river shows, but skips
        // products without recording an error. An error would keep the field from being tried at
        // the next usable rate.
        engine.prepareToPlay (0.0, 512);
        EXPECT_EQ (maker.makes, 0);
        EXPECT_EQ (engine.fieldNode ("a"), nullptr);
        EXPECT_TRUE (engine.fieldErrors.empty()) << "the field is tried again at a usable rate";
        ASSERT_NE (test::riverOf (engine, "all"), nullptr);

        engine.prepareToPlay (48000.0, 512);
        EXPECT_EQ (maker.makes, 1);
        EXPECT_NE (engine.fieldNode ("a"), nullptr);
    }

    //==========================================================================
    TEST_F (Sync, EveryPresentInputIsHeardUntilTheRigSaysOtherwise)
    {
        ports.setInputs ({ "KEYS", "PADS", "CLOCK" });
        ports.setOutputs ({ "SYNTH" });
        // The entry turns the input off, yet the rig also follows it for its clock. It must
        // therefore still be listened to, but gets no river that could carry notes to a field.
        addPort (engine, "in", "CLOCK", false);
        engine.rigTree.setProperty (rig::follow, "CLOCK", nullptr);
        engine.sync();

        EXPECT_EQ (ports.lastListen(), (juce::StringArray { "KEYS", "PADS", "CLOCK" }));
        std::vector<juce::String> rivers;
        for (auto const& [name, id] : engine.riverNodes)
            rivers.push_back (name);
        // In the order the container gives them, where capitals sort before small letters, so
        // "all" comes last.
        EXPECT_EQ (rivers, (std::vector<juce::String> { "KEYS", "PADS", "all" })) << "the followed input has no river";
        EXPECT_TRUE (engine.outletNodes.empty()) << "an output the rig never edited is off";
        {
            // followPort and portRivers are read with this lock held, as they belong to what
            // portLock guards.
            const juce::ScopedLock lock (engine.portLock);
            EXPECT_EQ (engine.followPort, "CLOCK");
            EXPECT_EQ (engine.portRivers.size(), 3u);
            // Each entry must point at the river that is in the graph now; one left from an
            // earlier pass would feed a node that is gone.
            for (auto const& [name, river] : engine.portRivers)
                EXPECT_EQ (river, test::riverOf (engine, name));
        }

        // An input that goes away loses its river; "all" stays.
        ports.setInputs ({ "PADS" });
        // The missing input's river goes in this pass, while "all" does not depend on any one
        // port.
        engine.sync();
        EXPECT_EQ (engine.riverNodes.count ("KEYS"), 0u);
        EXPECT_EQ (engine.riverNodes.count ("all"), 1u);
    }

    TEST_F (Sync, AnUnpluggedOutputLosesItsOutletAndGetsANewOneBack)
    {
        ports.setOutputs ({ "SYNTH" });
        addPort (engine, "out", "SYNTH", true).setProperty (rig::clock, true, nullptr);
        engine.sync();
        ASSERT_EQ (engine.outletNodes.count ("SYNTH"), 1u);
        // Kept to show two things: that the graph lets the old node go, and that the port's return
        // makes a new node instead of finding the old one.
        auto const first = engine.outletNodes.at ("SYNTH");

        ports.setOutputs ({});
        engine.sync();
        EXPECT_EQ (engine.outletNodes.count ("SYNTH"), 0u);
        EXPECT_EQ (engine.graph.getNodeForId (first), nullptr);

        ports.setOutputs ({ "SYNTH" });
        engine.sync();
        ASSERT_EQ (engine.outletNodes.count ("SYNTH"), 1u);
        EXPECT_NE (engine.outletNodes.at ("SYNTH"), first);
        // The clock setting is held in the rig's port entry, so the new outlet gets it although
        // the node that had it is gone.
        EXPECT_TRUE (test::nodeAs<Outlet> (engine, engine.outletNodes.at ("SYNTH"))->clock.load());
    }

    TEST_F (Sync, PortReadersAndTheirDefaults)
    {
        EXPECT_TRUE (engine.portOn ("in", "KEYS")) << "an input never edited is used";
        EXPECT_FALSE (engine.portOn ("out", "SYNTH")) << "an output never edited is not";
        EXPECT_FALSE (engine.portClock ("SYNTH"));
        EXPECT_EQ (engine.portLate ("SYNTH"), 0.0);

        auto in = addPort (engine, "in", "KEYS", true);
        // The default for an unedited input applies only while it has no entry. Once an entry
        // exists, a missing "on" counts as off.
        in.removeProperty (rig::on, nullptr);
        EXPECT_FALSE (engine.portOn ("in", "KEYS")) << "an entry without \"on\" reads as off";
        // "keys" matches no entry, so this answer is the default for an unedited input and not the
        // state of "KEYS".
        EXPECT_TRUE (engine.portOn ("in", "keys")) << "names compare exactly";

        auto out = addPort (engine, "out", "SYNTH", true);
        // Stored as text, the way values come back from a saved file, and still read as a flag and
        // a number.
        out.setProperty (rig::clock, "1", nullptr);
        out.setProperty (rig::late, "7.5", nullptr);
        EXPECT_TRUE (engine.portOn ("out", "SYNTH"));
        EXPECT_TRUE (engine.portClock ("SYNTH"));
        EXPECT_DOUBLE_EQ (engine.portLate ("SYNTH"), 7.5);
    }

    //==========================================================================
    TEST_F (Sync, EachPassThatChangesTheGraphRebuildsTheRenderSequenceOnce)
    {
        ports.setInputs ({ "KEYS" });
        addField (engine, "a", "VARO TONE");
        addField (engine, "b", "VARO STEREO FX", rig::kEffect);
        addGate (engine, "g1", rig::kAudio, "field:a", "field:b");
        addGate (engine, "g2", rig::kAudio, "field:b", "out:1");
        addGate (engine, "g3", rig::kMidi, "midiin:KEYS", "field:a");
        engine.prepareFor (2, 2, 48000.0, 512);

        // The first pass finds the graph as preparing left it; each later one has a new gate.
        for (int pass = 0; pass < 3; ++pass)
        {
            // The difference is taken around the sync alone, so the rebuilds done while preparing
            // are not counted.
            auto const before = engine.graphRebuilds;
            engine.sync();
            EXPECT_EQ (engine.graphRebuilds - before, pass == 0 ? 0 : 1) << "pass " << pass;
            // Comes after the check, so the gate is found by the next pass: pass 0 sees no change
            // and rebuilds nothing, passes 1 and 2 each see one gate more and rebuild once. The
            // gate added last is not synced.
            addGate (engine, "more" + juce::String (pass), rig::kAudio, "field:a", "out:1");
        }
    }

    TEST_F (Sync, PreparingTwiceLeavesNoConnectionToARemovedNode)
    {
        addField (engine, "a", "VARO TONE");
        addGate (engine, "g", rig::kAudio, "field:a", "out:1");
        addGate (engine, "k", rig::kMidi, rig::kAllMidiIn, "field:a");
        engine.prepareFor (2, 2, 48000.0, 512);
        auto const first = test::connectionsOf (engine.graph);
        // Fixes the number of connections first, so the comparison below cannot succeed on two
        // empty lists.
        ASSERT_EQ (first.size(), 8u);

        // The second call uses another rate and block size, so the nodes are prepared again for
        // new conditions while the wiring must come out the same.
        engine.prepareFor (2, 2, 44100.0, 256);
        EXPECT_EQ (test::connectionsOf (engine.graph), first);
        for (auto const& c : engine.graph.getConnections())
        {
            EXPECT_NE (engine.graph.getNodeForId (c.source.nodeID), nullptr);
            EXPECT_NE (engine.graph.getNodeForId (c.destination.nodeID), nullptr);
        }
    }

    //==========================================================================
    TEST_F (Sync, ARenderingRigWithGatesLoopsAndMidiAllocatesNothing)
    {
        ports.setOutputs ({ "SYNTH" });
        addPort (engine, "out", "SYNTH", true).setProperty (rig::clock, true, nullptr);
        addField (engine, "tone", "VARO TONE");
        addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
        addField (engine, "notes", "VARO NOTES", rig::kMidiTool);
        addBox (engine, "box", {}, 1);
        addGate (engine, "in", rig::kMidi, rig::kAllMidiIn, "field:notes");
        addGate (engine, "play", rig::kMidi, "field:notes", "field:tone");
        addGate (engine, "out", rig::kMidi, "field:notes", "midiout:SYNTH");
        addGate (engine, "box", rig::kMidi, rig::kAllMidiIn, "field:box");
        addGate (engine, "wet", rig::kAudio, "field:tone", "field:fx");
        addGate (engine, "main", rig::kAudio, "field:fx", "out:1", true, 0.5);
        addGate (engine, "ret", rig::kAudio, "field:box", "out:1");
        // Takes the effect's output back to its own side input at 0.4, which is the loop in this
        // rig. The rendering thus covers feedback as well as plain gates.
        addGate (engine, "back", rig::kAudio, "field:fx", "field:fx:side", true, 0.4, true);
        // 3 ms at 48000 is 144 samples, so the delays that line the fields up are at work during
        // the measured blocks too.
        engine.rigTree.setProperty (rig::lookahead, 3.0, nullptr);
        engine.prepareFor (2, 2, 48000.0, 512);
        ASSERT_TRUE (engine.gateErrors.empty()) << engine.gateErrors.begin()->first << " "
                                                << engine.gateErrors.begin()->second;

        auto* river = test::riverOf (engine, "all");
        ASSERT_NE (river, nullptr);
        engine.clock.transport = 1;

        // Both buffers are made once, outside the counted stretches, so their own storage does not
        // show up in the count.
        juce::AudioBuffer<float> io (2, 512);
        juce::MidiBuffer midi;
        auto const block = [&]
        {
            // The block is rendered in place, so the input has to be written again each time or
            // the last output would be fed back in as input.
            io.clear();
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (io.getWritePointer (c), 0.1f, 512);
            engine.processBlock (io, midi);
        };

        // Warm up: every buffer reaches the size it keeps.
        for (int i = 0; i < 20; ++i)
        {
            // The notes walk through twelve pitches, 60 to 71, and the measured loop uses the same
            // ones, so it asks for nothing that the warm-up has not already played.
            test::feed (*river, juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100));
            block();
            test::feed (*river, juce::MidiMessage::noteOff (1, 60 + i % 12));
            block();
        }

        std::size_t allocations = 0;
        // The bytes in use according to glibc's malloc, as a second measure beside the counter. It
        // compares totals before and after, so it shows growth and not a block that was taken and
        // given back.
        auto const heapBefore = mallinfo2().uordblks;
        auto loudest = 0.0f;
        for (int i = 0; i < 100; ++i)
        {
            test::feed (*river, juce::MidiMessage::noteOn (1, 60 + i % 12, (juce::uint8) 100));
            {
                // Lives only around the render: feeding a note is the test's own work and may
                // allocate. The count is read before the scope ends.
                test::CountAllocations count;
                block();
                allocations += count.count();
            }
            // Follows the highest peak over the run, which guards against a rig that allocates
            // nothing because it renders nothing.
            loudest = std::max (loudest, io.getMagnitude (0, 0, 512));
            test::feed (*river, juce::MidiMessage::noteOff (1, 60 + i % 12));
            {
                test::CountAllocations count;
                block();
                allocations += count.count();
            }
        }

        EXPECT_EQ (allocations, 0u);
        EXPECT_LE (mallinfo2().uordblks, heapBefore + 4096) << "nothing grew through malloc either";
        // 0.1 is the level that goes in, so a peak above it means the rig adds sound of its own to
        // the input.
        EXPECT_GT (loudest, 0.1f) << "the rig sounds";
        EXPECT_GT (ports.sinksOn ("SYNTH").front()->size(), 0) << "MIDI and clock went out";
    }
}
} // namespace varo::moravel
