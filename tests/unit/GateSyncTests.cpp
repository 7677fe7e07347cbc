// The gate pass: every gate text for its case, the channels of each place,
// loop gates, circles from outside refused, boxes' returns and the master,
// MIDI gates that end their notes before they go, and the one rebuild.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelLoopNodes.h"
#include "engine/graph/MoravelMidiNodes.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using test::addBox;
    using test::addField;
    using test::addGate;
    using test::addPort;

    /** An effect with one mono input and one mono output. */
    class MonoFx final : public test::FakeProduct
    {
    public:
        // The single channel on each side lets the tests see a gate's two channels fold into one
        // input, with both ending at channel 0.
        MonoFx()
            : FakeProduct ("VARO MONO FX", rig::kEffect,
                           BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::mono(), true)
                               .withOutput ("Output", juce::AudioChannelSet::mono(), true))
        {
        }

        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using AudioProcessor::processBlock;
    };

    /** A MIDI tool that says it sends MIDI only as often as it is told to. */
    class FlakyNotes final : public test::FakeProduct
    {
    public:
        FlakyNotes() : FakeProduct ("VARO FLAKY", rig::kMidiTool, BusesProperties()) {}

        bool acceptsMidi() const override { return true; }
        // Each call uses up one answer, whoever asks. fetch_sub gives back the old value, so with
        // answers at 1 the first call reads 1 and says yes, the next reads 0 and says no, and it
        // stays no as the count runs below zero.
        bool producesMidi() const override { return answers.fetch_sub (1) > 0; }
        bool isMidiEffect() const override { return true; }
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using AudioProcessor::processBlock;

        // Static because the factory makes the instance and the test only needs to steer the count
        // from outside. It is shared by all instances and outlives a test, so whoever lowers it
        // must put it back.
        static inline std::atomic<int> answers { 1000 };
    };

    // The common ground of the gate tests: an engine on fake products and fake ports. A test edits
    // the rig tree, runs a pass with prepareFor or sync, and then reads the engine's node maps,
    // its error texts and the graph's connections.
    class GateSync : public ::testing::Test
    {
    protected:
        // Only the two products defined above are added here, before any test puts a field in the
        // rig that names them.
        GateSync()
        {
            // The factory is taken as auto because each lambda passed in has a type of its own.
            // The name and kind go both into the description and into the call, so the two cannot
            // drift apart.
            auto add = [this] (juce::String const& name, juce::String const& kind, int ins, int outs, auto factory)
            {
                maker.addProduct (test::infoFromDescription (test::describeFake (name, kind, ins, outs), kind), factory);
            };
            add ("VARO MONO FX", rig::kEffect, 1, 1, [] { return std::make_unique<MonoFx>(); });
            add ("VARO FLAKY", rig::kMidiTool, 0, 0, [] { return std::make_unique<FlakyNotes>(); });
        }

        /** Connections that touch a node, as text with the nodes named. */
        std::set<juce::String> around (juce::AudioProcessorGraph::NodeID id,
                                       std::map<juce::uint32, juce::String> const& names)
        {
            // A node without a name shows up as its number, so a connection to an unexpected node
            // still reads as text in the failing comparison.
            auto const nameOf = [&] (juce::AudioProcessorGraph::NodeID n)
            {
                auto const found = names.find (n.uid);
                return found != names.end() ? found->second : juce::String (n.uid);
            };
            // A set, so that the expected lists need not follow the graph's order. An entry reads
            // "TONE:0>G:0": source node and channel, then destination node and channel.
            std::set<juce::String> list;
            for (auto const& c : engine.graph.getConnections())
                if (c.source.nodeID == id || c.destination.nodeID == id)
                    list.insert (nameOf (c.source.nodeID) + ":" + juce::String (c.source.channelIndex) + ">"
                                 + nameOf (c.destination.nodeID) + ":" + juce::String (c.destination.channelIndex));
            return list;
        }

        // Asks for each node whether it feeds itself. The graph follows the connections through
        // other nodes too, so a circle of any length is found, not just a node wired straight to
        // itself.
        bool graphHasACircle() const
        {
            for (auto* node : engine.graph.getNodes())
                if (engine.graph.isAnInputTo (*node, *node))
                    return true;
            return false;
        }

        // The order of these three matters. The engine is built from the maker and the ports, so
        // they must come first; members go in reverse order, so the engine is also gone before
        // them.
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
    };

    //==========================================================================
    struct TextCase
    {
        // Becomes the end of the test's name, so it may hold only letters, digits and underscores,
        // and must differ from the other names in its list.
        char const* name;
        char const* kind;
        char const* src;
        char const* dst;
        int ins;
        int outs;       // 0: the engine is never prepared
        // Empty when the gate is expected to work.
        char const* expected;
    };

    class GateText : public GateSync, public ::testing::WithParamInterface<TextCase> {};

    // The rig is the same for every case and only the gate "g" changes. The fields beside it
    // supply the faults: one product that is not installed, one that will not load, one without
    // audio and one without a side chain.
    TEST_P (GateText, SaysWhyTheGateCarriesNothing)
    {
        auto const& c = GetParam();
        ports.setInputs ({ "KEYS" });
        ports.setOutputs ({ "SYNTH" });
        // KEYS is plugged in but switched off, while PADS is in no list at all. The two cases
        // differ in cause and must give the same text.
        addPort (engine, "in", "KEYS", false);
        addField (engine, "tone", "VARO TONE");
        addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
        addField (engine, "notes", "VARO NOTES", rig::kMidiTool);
        addField (engine, "ghost", "VARO GHOST");
        addField (engine, "broken", "VARO BROKEN");
        addGate (engine, "g", c.kind, c.src, c.dst);

        // prepareFor runs a pass of its own, so no sync follows it. The other branch needs the
        // explicit call, as nothing else would resolve the gate.
        if (c.outs > 0)
            engine.prepareFor (c.ins, c.outs, 48000.0, 512);
        else
            engine.sync();

        auto const error = engine.gateErrors.find ("g");
        // A missing entry counts as an empty text here. The test after this one checks that a gate
        // that works again has no entry left.
        EXPECT_EQ (error != engine.gateErrors.end() ? error->second : juce::String(), juce::String (c.expected));
        EXPECT_EQ (engine.gateWhy ("g"), juce::String (c.expected));
        if (juce::String (c.expected).isNotEmpty())
        {
            // The master has two channels, so it makes two connections at most; an engine that was
            // never prepared may have fewer. Anything above that would mean the failing gate was
            // wired, even if only halfway.
            EXPECT_LE (engine.graph.getConnections().size(), 2u) << "only the master is connected";
        }
    }

    // Interface places count in pairs from one: "out:2" means outputs 3-4, so it fails on an
    // interface with two. A place used on the wrong side gets the same text as a missing one, as
    // "in:1" does when it is a destination. Where both ends are at fault, as with a missing
    // product running into "in:1", the source's reason is the one shown. The two cases with an
    // empty text make sure that a good gate is not refused.
    INSTANTIATE_TEST_SUITE_P (
        Cases, GateText,
        ::testing::Values (
            TextCase { "not_installed", "audio", "field:ghost", "out:1", 2, 2, "GHOST IS NOT ON THIS COMPUTER" },
            TextCase { "would_not_open", "audio", "field:broken", "out:1", 2, 2, "BROKEN IS THE FAKE REFUSES TO LOAD" },
            TextCase { "no_such_field", "audio", "field:nobody", "out:1", 2, 2, "ITS FIELD IS GONE" },
            TextCase { "no_audio_out", "audio", "field:notes", "out:1", 2, 2, "NOTES HAS NO AUDIO OUT" },
            TextCase { "takes_no_audio_in", "audio", "field:fx", "field:tone", 2, 2, "TONE TAKES NO AUDIO IN" },
            TextCase { "no_side_chain", "audio", "field:fx", "field:tone:side", 2, 2, "TONE HAS NO SIDE CHAIN" },
            TextCase { "no_outputs_3_4", "audio", "field:tone", "out:2", 2, 2, "THE INTERFACE HAS NO OUTPUTS 3-4" },
            TextCase { "no_outputs_yet", "audio", "field:tone", "out:1", 0, 0, "THE INTERFACE HAS NO OUTPUTS 1-2" },
            TextCase { "output_as_source", "audio", "out:1", "field:fx", 2, 2, "THE INTERFACE HAS NO OUTPUTS 1-2" },
            TextCase { "input_as_destination", "audio", "field:tone", "in:1", 2, 2, "THE INTERFACE HAS NO INPUTS 1-2" },
            TextCase { "no_inputs_3_4", "audio", "in:2", "field:fx", 2, 2, "THE INTERFACE HAS NO INPUTS 3-4" },
            TextCase { "source_reason_first", "audio", "field:ghost", "in:1", 2, 2, "GHOST IS NOT ON THIS COMPUTER" },
            TextCase { "audio_at_a_midi_place", "audio", "midiin:all", "field:fx", 2, 2, "NOT A PLACE FOR AUDIO" },
            TextCase { "audio_to_a_midi_output", "audio", "field:tone", "midiout:SYNTH", 2, 2, "NOT A PLACE FOR AUDIO" },
            TextCase { "midi_at_an_audio_place", "midi", "in:1", "field:tone", 2, 2, "NOT A PLACE FOR MIDI" },
            TextCase { "midi_into_a_side_chain", "midi", "field:notes", "field:fx:side", 2, 2, "NOT A PLACE FOR MIDI" },
            TextCase { "midi_in_off", "midi", "midiin:KEYS", "field:tone", 2, 2, "MIDI IN KEYS IS OFF OR UNPLUGGED" },
            TextCase { "midi_in_unplugged", "midi", "midiin:PADS", "field:tone", 2, 2, "MIDI IN PADS IS OFF OR UNPLUGGED" },
            TextCase { "midi_in_as_destination", "midi", "field:notes", "midiin:all", 2, 2, "MIDI IN all IS OFF OR UNPLUGGED" },
            TextCase { "midi_out_off", "midi", "field:notes", "midiout:SYNTH", 2, 2, "MIDI OUT SYNTH IS OFF OR UNPLUGGED" },
            TextCase { "sends_no_midi", "midi", "field:tone", "field:notes", 2, 2, "TONE SENDS NO MIDI" },
            TextCase { "takes_no_midi", "midi", "field:notes", "field:fx", 2, 2, "STEREO FX TAKES NO MIDI" },
            TextCase { "a_field_into_itself", "audio", "field:fx", "field:fx:side", 2, 2,
                       "A LOOP: THE WATER WOULD RUN BACK UPHILL" },
            TextCase { "every_midi_input", "midi", "midiin:all", "field:tone", 2, 2, "" },
            TextCase { "works", "audio", "field:tone", "field:fx:side", 2, 2, "" }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (GateSync, AGateThatWasFailingHasNoTextOnceItWorks)
    {
        ports.setInputs ({ "KEYS" });
        // The tree handle shares its data with the rig, so setting a property on it later changes
        // what the engine reads.
        auto port = addPort (engine, "in", "KEYS", false);
        addField (engine, "tone", "VARO TONE");
        addGate (engine, "g", rig::kMidi, "midiin:KEYS", "field:tone");
        engine.prepareFor (2, 2, 48000.0, 512);
        ASSERT_EQ (engine.gateWhy ("g"), "MIDI IN KEYS IS OFF OR UNPLUGGED");
        // The id is kept to show that switching the port on connects the node that is already
        // there instead of making a new one.
        auto const gateNode = engine.gateNodes.at ("g").node;
        EXPECT_NE (engine.graph.getNodeForId (gateNode), nullptr) << "it keeps its node, unconnected";

        port.setProperty (rig::on, true, nullptr);
        engine.sync();
        // Counts the entry itself, so an empty text left behind would fail too.
        EXPECT_EQ (engine.gateErrors.count ("g"), 0u);
        EXPECT_EQ (engine.gateNodes.at ("g").node, gateNode);
        EXPECT_TRUE (engine.graph.isConnected (engine.riverNodes.at ("KEYS"), gateNode));
    }

    //==========================================================================
    struct ChannelCase
    {
        char const* name;
        char const* product;  // the field "f"; none when null
        char const* src;
        char const* dst;
        // Channels of the interface, not pairs, so an odd number leaves the last pair with one
        // channel.
        int ins, outs;
        std::set<juce::String> expected;  // connections of the gate node "G"
    };

    class Channels : public GateSync, public ::testing::WithParamInterface<ChannelCase> {};

    // The gate node has two channels whatever its ends have. One source channel feeds both of
    // them, and a destination with one channel takes both, so the cases differ only in the channel
    // numbers around "G".
    TEST_P (Channels, EachPlaceGivesOrTakesItsChannels)
    {
        auto const& c = GetParam();
        addField (engine, "tone", "VARO TONE");
        addField (engine, "mono", "VARO MONO");
        addField (engine, "monofx", "VARO MONO FX", rig::kEffect);
        addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
        addGate (engine, "g", rig::kAudio, c.src, c.dst);
        engine.prepareFor (c.ins, c.outs, 48000.0, 512);
        // The text after the assertion is evaluated only when it fails, which is when the map has
        // an entry. That is why begin() may be read here.
        ASSERT_TRUE (engine.gateErrors.empty()) << engine.gateErrors.begin()->second;

        // The interface's input, its output and the master sit at the fixed ids 1, 2 and 3. The
        // gate and the fields get their ids as they are made, so those names are looked up after
        // the pass.
        std::map<juce::uint32, juce::String> names { { 1, "IN" }, { 2, "OUT" }, { 3, "MASTER" } };
        names[engine.gateNodes.at ("g").node.uid] = "G";
        // A field is named by its uid in the rig and not by its product, so the field "monofx"
        // reads as MONOFX.
        for (auto const& [uid, entry] : engine.fieldNodes)
            names[entry.node.uid] = uid.toUpperCase();
        EXPECT_EQ (around (engine.gateNodes.at ("g").node, names), c.expected);
    }

    // Pair n starts at channel 2(n - 1), counted from zero. "in:3" therefore starts at channel 4,
    // and with five inputs channel 5 is missing, so channel 4 feeds both sides of the gate. In the
    // same way "out:2" on three outputs sends both sides into channel 2. Pair one goes through the
    // master, later pairs straight to the interface. A side chain follows the main input, so on
    // the stereo effect it is channels 2 and 3.
    INSTANTIATE_TEST_SUITE_P (
        Cases, Channels,
        ::testing::Values (
            ChannelCase { "mono_input_pair", nullptr, "in:3", "out:1", 5, 2,
                          { "IN:4>G:0", "IN:4>G:1", "G:0>MASTER:0", "G:1>MASTER:1" } },
            ChannelCase { "stereo_into_mono", nullptr, "field:tone", "field:monofx", 2, 2,
                          { "TONE:0>G:0", "TONE:1>G:1", "G:0>MONOFX:0", "G:1>MONOFX:0" } },
            ChannelCase { "mono_into_stereo", nullptr, "field:mono", "field:fx", 2, 2,
                          { "MONO:0>G:0", "MONO:0>G:1", "G:0>FX:0", "G:1>FX:1" } },
            ChannelCase { "side_chain", nullptr, "field:tone", "field:fx:side", 2, 2,
                          { "TONE:0>G:0", "TONE:1>G:1", "G:0>FX:2", "G:1>FX:3" } },
            ChannelCase { "output_pair_two", nullptr, "field:tone", "out:2", 2, 4,
                          { "TONE:0>G:0", "TONE:1>G:1", "G:0>OUT:2", "G:1>OUT:3" } },
            ChannelCase { "odd_output_pair", nullptr, "field:tone", "out:2", 2, 3,
                          { "TONE:0>G:0", "TONE:1>G:1", "G:0>OUT:2", "G:1>OUT:2" } }),
        [] (auto const& info) { return std::string (info.param.name); });

    // The second prepareFor works on the same engine, so it must also take away the old connection
    // to output channel 1, which a mono interface does not have.
    TEST_F (GateSync, TheMasterFeedsTheFirstOutputsAndAMonoInterfaceTakesBoth)
    {
        engine.prepareFor (2, 2, 48000.0, 512);
        EXPECT_EQ (test::connectionsOf (engine.graph), (std::vector<juce::String> { "3:0>2:0", "3:1>2:1" }));

        engine.prepareFor (2, 1, 48000.0, 512);
        EXPECT_EQ (test::connectionsOf (engine.graph), (std::vector<juce::String> { "3:0>2:0", "3:1>2:0" }));
    }

    TEST_F (GateSync, ABoxTakesItsInputPairAndRecordsNothingWhenThePairIsMissing)
    {
        struct Case
        {
            int pair, ins;
            // A vector and not a set, because a pair with one channel must show that channel
            // twice.
            std::vector<int> from;  // input channels into the box's two channels; none when empty
        };
        // Pair 1 of two inputs is channels 0 and 1. Pair 3 of five starts at channel 4 and has no
        // partner, so 4 goes to both sides. Pair 2 of two inputs would start at channel 2, which
        // is not there, so nothing is connected.
        for (auto const& c : { Case { 1, 2, { 0, 1 } }, Case { 3, 5, { 4, 4 } }, Case { 2, 2, {} } })
        {
            // The engine is the same for all three cases, so the rig is emptied first; otherwise
            // "box" and "g" would be in it more than once.
            rig::container (engine.rigTree, rig::FIELDS).removeAllChildren (nullptr);
            rig::container (engine.rigTree, rig::GATES).removeAllChildren (nullptr);
            addBox (engine, "box", {}, c.pair);
            addGate (engine, "g", rig::kAudio, "field:box", "out:1");
            engine.prepareFor (c.ins, 2, 48000.0, 512);

            auto const box = engine.fieldNodes.at ("box").node;
            std::vector<int> from;
            for (auto const& connection : engine.graph.getConnections())
                if (connection.destination.nodeID == box)
                {
                    // Whatever reaches the box must come straight from the interface, not from
                    // another node.
                    EXPECT_EQ (connection.source.nodeID, engine.audioInNode);
                    from.push_back (connection.source.channelIndex);
                }
            EXPECT_EQ (from, c.from) << "pair " << c.pair;
            // The gate leaving the box has no fault of its own, so it must stay without a text
            // even when the box gets no input.
            EXPECT_TRUE (engine.gateErrors.empty()) << "the box's own diagnostics report its inputs";
        }
    }

    //==========================================================================
    TEST_F (GateSync, TheLoopFlagSwapsTheGateForTheTwoHalvesAndBack)
    {
        addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
        // The last three values are the on switch, the amount and the loop flag. Source and
        // destination are the same field, which an ordinary gate would be refused for.
        auto gate = addGate (engine, "g", rig::kAudio, "field:fx", "field:fx:side", true, 0.4, true);
        engine.prepareFor (2, 2, 48000.0, 512);

        // A copy, not a reference, so that the old ids can still be looked up after the flag has
        // changed the entry.
        auto const loop = engine.gateNodes.at ("g");
        EXPECT_EQ (loop.signature, "loop");
        auto* out = test::nodeAs<LoopOut> (engine, loop.node);
        ASSERT_NE (out, nullptr);
        ASSERT_NE (test::nodeAs<LoopIn> (engine, loop.loopIn), nullptr);
        EXPECT_TRUE (out->on.load());
        EXPECT_FLOAT_EQ (out->amount.load(), 0.4f);
        EXPECT_TRUE (engine.gateErrors.empty()) << "a loop gate may run into its own source";
        // The source runs into one half and the other half runs into the destination, with no
        // graph connection between the halves. To the graph the path simply ends at loopIn, so
        // there is no circle.
        EXPECT_FALSE (graphHasACircle());
        auto const fx = engine.fieldNodes.at ("fx").node;
        EXPECT_TRUE (engine.graph.isConnected (fx, loop.loopIn));
        EXPECT_TRUE (engine.graph.isConnected (loop.node, fx));

        // Without the flag the same gate is an ordinary one from a field into itself. Both halves
        // must go in this one pass, the single node takes their place, and it gets the loop text.
        gate.setProperty (rig::loop, false, nullptr);
        engine.sync();
        EXPECT_EQ (engine.graph.getNodeForId (loop.node), nullptr);
        EXPECT_EQ (engine.graph.getNodeForId (loop.loopIn), nullptr);
        EXPECT_NE (test::nodeAs<Compuerta> (engine, engine.gateNodes.at ("g").node), nullptr);
        // Zero is the id of no node. A leftover id here would point at a half that is already
        // gone.
        EXPECT_EQ (engine.gateNodes.at ("g").loopIn.uid, 0u);
        EXPECT_EQ (engine.gateWhy ("g"), "A LOOP: THE WATER WOULD RUN BACK UPHILL");

        gate.setProperty (rig::loop, true, nullptr);
        engine.sync();
        EXPECT_NE (test::nodeAs<LoopOut> (engine, engine.gateNodes.at ("g").node), nullptr);
        EXPECT_TRUE (engine.gateErrors.empty());
    }

    TEST_F (GateSync, RemovingGatesRemovesTheirNodes)
    {
        addField (engine, "fx", "VARO STEREO FX", rig::kEffect);
        addGate (engine, "plain", rig::kAudio, "field:fx", "out:1");
        addGate (engine, "loop", rig::kAudio, "field:fx", "field:fx:side", true, 0.4, true);
        engine.prepareFor (2, 2, 48000.0, 512);
        // The entries are copied before the gates go, because the map is empty afterwards and
        // their ids would be lost.
        auto const plain = engine.gateNodes.at ("plain");
        auto const loop = engine.gateNodes.at ("loop");

        rig::container (engine.rigTree, rig::GATES).removeAllChildren (nullptr);
        engine.sync();

        EXPECT_TRUE (engine.gateNodes.empty());
        for (auto const id : { plain.node, loop.node, loop.loopIn })
            EXPECT_EQ (engine.graph.getNodeForId (id), nullptr);
        // The total also catches a node that was left in the graph without an entry in any map.
        EXPECT_EQ (engine.graph.getNumNodes(), 5) << "in, out, master, the field and the all river";
    }

    //==========================================================================
    struct CircleCase
    {
        char const* name;
        char const* kind;
        std::vector<std::pair<char const*, char const*>> gates;  // uids "g0", "g1", ... in this order
        // Sets the loop flag on the last gate only, the one that closes the circle in the cases
        // that use it.
        bool lastIsLoop;
        char const* refused;  // the gate with the loop text, or none
    };

    class Circles : public GateSync, public ::testing::WithParamInterface<CircleCase> {};

    // Gates are added in list order and resolved in a single pass, so in each refused case the
    // last gate is the one that closes the circle. The gates before it must keep their
    // connections.
    TEST_P (Circles, AGateThatWouldCloseACircleIsRefused)
    {
        auto const& c = GetParam();
        // The same product in all three fields, able to pass on the kind under test, so that no
        // gate is refused for a reason other than the circle.
        auto const product = juce::String (c.kind) == rig::kAudio ? "VARO STEREO FX" : "VARO NOTES";
        for (auto const* uid : { "a", "b", "c" })
            addField (engine, uid, product, rig::kEffect);
        for (size_t i = 0; i < c.gates.size(); ++i)
            addGate (engine, "g" + juce::String ((int) i), c.kind, c.gates[i].first, c.gates[i].second, true, 1.0,
                     c.lastIsLoop && i + 1 == c.gates.size());
        engine.prepareFor (2, 2, 48000.0, 512);

        EXPECT_FALSE (graphHasACircle());
        for (size_t i = 0; i < c.gates.size(); ++i)
        {
            auto const uid = "g" + juce::String ((int) i);
            // The null check must come first, since a case without a refused gate has no text to
            // compare with.
            auto const refused = c.refused != nullptr && uid == c.refused;
            EXPECT_EQ (engine.gateWhy (uid), refused ? "A LOOP: THE WATER WOULD RUN BACK UPHILL" : "") << uid;
            auto const node = engine.gateNodes.at (uid).node;
            auto touching = 0;
            for (auto const& connection : engine.graph.getConnections())
                if (connection.source.nodeID == node || connection.destination.nodeID == node)
                    ++touching;
            // Checked both ways: a refused gate has no connection at all, not even the half that
            // would do no harm, and a gate that was accepted has at least one.
            EXPECT_EQ (touching == 0, refused) << uid;
        }

        // A second pass keeps the gate that was there first.
        engine.sync();
        EXPECT_FALSE (graphHasACircle());
        if (c.refused != nullptr)
        {
            EXPECT_EQ (engine.gateWhy (c.refused), "A LOOP: THE WATER WOULD RUN BACK UPHILL");
        }
    }

    // A circle is judged by nodes and not by channels, so running into the side chain of "a"
    // closes it as surely as its main input would. The loop flag frees an audio gate but not a
    // MIDI gate. In the last case two ways lead from "a" to "c" and none leads back, so all three
    // gates stand.
    INSTANTIATE_TEST_SUITE_P (
        Cases, Circles,
        ::testing::Values (
            CircleCase { "audio_two", "audio", { { "field:a", "field:b" }, { "field:b", "field:a" } }, false, "g1" },
            CircleCase { "audio_three", "audio",
                         { { "field:a", "field:b" }, { "field:b", "field:c" }, { "field:c", "field:a:side" } }, false, "g2" },
            CircleCase { "audio_marked_loop", "audio", { { "field:a", "field:b" }, { "field:b", "field:a" } }, true, nullptr },
            CircleCase { "midi_two", "midi", { { "field:a", "field:b" }, { "field:b", "field:a" } }, false, "g1" },
            CircleCase { "midi_into_itself", "midi", { { "field:a", "field:a" } }, false, "g0" },
            CircleCase { "midi_loop_flag_is_ignored", "midi", { { "field:a", "field:b" }, { "field:b", "field:a" } }, true, "g1" },
            CircleCase { "no_circle", "audio", { { "field:a", "field:b" }, { "field:a", "field:c" }, { "field:b", "field:c" } },
                         false, nullptr }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (GateSync, TheGateThatWasThereFirstKeepsItsWater)
    {
        for (auto const* uid : { "a", "b" })
            addField (engine, uid, "VARO STEREO FX", rig::kEffect);
        addGate (engine, "first", rig::kAudio, "field:a", "field:b");
        engine.prepareFor (2, 2, 48000.0, 512);

        // A later gate that comes earlier in the list closes the circle.
        auto gates = rig::container (engine.rigTree, rig::GATES);
        auto back = addGate (engine, "back", rig::kAudio, "field:b", "field:a");
        // addGate puts the new gate at the end, so it is moved to the front. A pass that only went
        // down the list would now take "back" first and refuse "first", cutting off water that was
        // already running.
        gates.moveChild (gates.indexOf (back), 0, nullptr);
        engine.sync();

        EXPECT_EQ (engine.gateWhy ("back"), "A LOOP: THE WATER WOULD RUN BACK UPHILL");
        EXPECT_EQ (engine.gateWhy ("first"), "");
        EXPECT_FALSE (graphHasACircle());
    }

    TEST_F (GateSync, AConnectionTheGraphRefusesGetsAPlainReason)
    {
        addField (engine, "flaky", "VARO FLAKY", rig::kMidiTool);
        addField (engine, "tone", "VARO TONE");
        addGate (engine, "g", rig::kMidi, "field:flaky", "field:tone");
        engine.prepareFor (2, 2, 48000.0, 512);
        // A normal pass first: the products are open and the gate works, so the later failure can
        // only come from the changed answers.
        ASSERT_EQ (engine.gateWhy ("g"), "");

        // The product says yes to the resolution and no to the graph.
        rig::container (engine.rigTree, rig::GATES).removeAllChildren (nullptr);
        // This pass takes the gate away, so that the one added next has to be connected afresh and
        // the graph has to ask the product again.
        engine.sync();
        addGate (engine, "g", rig::kMidi, "field:flaky", "field:tone");
        // Set as late as possible, so that nothing before the pass uses up the one yes. The
        // resolution takes it, and the graph's own check then gets a no.
        FlakyNotes::answers = 1;
        engine.sync();
        // Put back before the check, as the count is shared with tests that may run later in the
        // same process.
        FlakyNotes::answers = 1000;

        EXPECT_EQ (engine.gateWhy ("g"), "FLAKY SENDS NO MIDI");
    }

    //==========================================================================
    class HeldNotes : public GateSync
    {
    protected:
        // Leaves note 60 sounding at SYNTH: a note-on goes through the gate and no note-off is
        // ever fed. Any note-off a test then counts was made by the gate's closing. A failed
        // assertion in here also keeps the test body from running.
        void SetUp() override
        {
            ports.setOutputs ({ "SYNTH" });
            addPort (engine, "out", "SYNTH", true);
            gate = addGate (engine, "g", rig::kMidi, rig::kAllMidiIn, "midiout:SYNTH");
            engine.prepareFor (2, 2, 48000.0, 512);
            ASSERT_EQ (engine.gateWhy ("g"), "");
            gateNode = engine.gateNodes.at ("g").node;

            test::feed (*test::riverOf (engine, "all"), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
            test::render (engine, 2);
            ASSERT_EQ (sent (0x90), 1);
        }

        // Counts from the start of the test, not from the last call, so a result of 1 at the end
        // also says that no second message followed. The whole status byte is compared, so 0x90
        // and 0x80 mean note-on and note-off on channel 1.
        int sent (int status) const
        {
            auto count = 0;
            for (auto const& event : ports.sinksOn ("SYNTH").front()->events())
                if (event.bytes[0] == status && event.bytes[1] == 60)
                    ++count;
            return count;
        }

        juce::ValueTree gate;
        juce::AudioProcessorGraph::NodeID gateNode;
    };

    // The entry leaves gateNodes in the first pass, but the node stays in the graph to send the
    // note-off. The first block ends the note, the second makes it old enough, the timer asks for
    // another pass, and that pass removes the node.
    TEST_F (HeldNotes, ARemovedMidiGateEndsItsNotesBeforeItGoes)
    {
        rig::container (engine.rigTree, rig::GATES).removeChild (gate, nullptr);
        engine.sync();
        EXPECT_TRUE (engine.gateNodes.empty());
        ASSERT_NE (engine.graph.getNodeForId (gateNode), nullptr) << "closed, it stays for a block";

        test::render (engine, 1);
        EXPECT_EQ (sent (0x80), 1) << "the held note ended at its destination";

        // Clears what the edits above have posted, so that isUpdatePending speaks only for the
        // timer, which is called by hand here.
        engine.cancelPendingUpdate();
        engine.timerCallback();
        EXPECT_FALSE (engine.isUpdatePending()) << "one block since it closed is not yet enough";

        test::render (engine, 1);
        engine.timerCallback();
        EXPECT_TRUE (engine.isUpdatePending()) << "the timer asks for the pass that removes it";
        // The update is asynchronous, so the message loop has to run for the pass to happen.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (engine.graph.getNodeForId (gateNode), nullptr);
        EXPECT_TRUE (engine.closingGates.empty());
        // Taking the node out must not end the note a second time.
        EXPECT_EQ (sent (0x80), 1);
    }

    // A change of kind keeps the uid but not the node. The entry "g" already belongs to the new
    // audio gate while the old MIDI node closes on its own, just as after a removal.
    TEST_F (HeldNotes, AMidiGateThatBecomesAudioEndsItsNotesToo)
    {
        gate.setProperty (rig::kind, rig::kAudio, nullptr);
        engine.sync();
        EXPECT_EQ (engine.gateNodes.at ("g").signature, "audio");
        // Two blocks at once: one ends the note, and both together let the next pass take the
        // node. That pass is called directly here, without the timer.
        test::render (engine, 2);
        EXPECT_EQ (sent (0x80), 1);

        engine.sync();
        EXPECT_EQ (engine.graph.getNodeForId (gateNode), nullptr);
    }

    // With the engine released no more blocks are coming, so a closing gate would wait for
    // nothing. It goes in the same pass.
    TEST_F (HeldNotes, AnUnpreparedEngineRemovesTheGateAtOnce)
    {
        engine.releaseResources();
        rig::container (engine.rigTree, rig::GATES).removeChild (gate, nullptr);
        engine.sync();
        EXPECT_EQ (engine.graph.getNodeForId (gateNode), nullptr);
        EXPECT_TRUE (engine.closingGates.empty());
    }

    //==========================================================================
    TEST_F (GateSync, TheFrameworksLateRebuildChangesNothing)
    {
        addField (engine, "tone", "VARO TONE");
        addGate (engine, "keys", rig::kMidi, rig::kAllMidiIn, "field:tone");
        addGate (engine, "water", rig::kAudio, "field:tone", "out:1");
        engine.prepareFor (2, 2, 48000.0, 512);
        // The note is held to the end of the test, so the tone should sound without a break from
        // here on.
        test::feed (*test::riverOf (engine, "all"), juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127));
        test::render (engine, 3);

        auto const connections = test::connectionsOf (engine.graph);
        // Taken after the passes that built the graph, so any growth of the count comes from the
        // empty pass or from the late updates.
        auto const rebuilds = engine.graphRebuilds;
        engine.sync();
        EXPECT_EQ (engine.graphRebuilds, rebuilds) << "a pass that changes nothing builds nothing";

        // The async updates that the earlier passes' edits posted arrive now.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (engine.graphRebuilds, rebuilds);
        EXPECT_EQ (test::connectionsOf (engine.graph), connections);
        // One block at a time, so that a gap in a single block shows. The first sample of each
        // must hold the level of 0.5, which a lost note or a dropped connection would change.
        for (int block = 0; block < 4; ++block)
            EXPECT_NEAR (test::render (engine, 1)[0], 0.5f, 0.002) << "the sound goes on, block " << block;
    }
}
} // namespace varo::moravel
