/*
 * Turns a field count into a rig tree, and a rig tree into a plain JUCE graph. Field uids tie the
 * two together: the builder writes them into gate ends after "field:", and the BareGraph
 * constructor parses those ends and looks the uids up in a map of the nodes it made, so nodes have
 * to exist before gates are wired. A product or gate that fails is skipped and noted in `problem`,
 * and the rest of the graph still runs. Each process call sets the clock, plays one block and then
 * moves the clock on.
 */
#include "support/BenchRig.h"

#include <map>

#include "engine/MoravelInterfaces.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel::bench
{
namespace
{
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    using NodeID = juce::AudioProcessorGraph::NodeID;

    constexpr int midiChannel = juce::AudioProcessorGraph::midiChannelIndex;
    constexpr double kLookaheadMs = 5.0;

    char const* const effects[] = { "VARO BRINDOSA", "VARO SIVORN", "VARO TRUVEL" };

    juce::String key (juce::String const& uid) { return "field:" + uid; }

    juce::String addField (juce::ValueTree& tree, Maker const& maker, juce::String const& product,
                           juce::String const& kind, double level)
    {
        return factory::addField (tree, maker, product, kind, level);
    }

    void addGate (juce::ValueTree& tree, juce::String const& kind, juce::String const& src, juce::String const& dst,
                  double amount, bool loop = false)
    {
        auto g = rig::makeGate (kind, src, dst, amount);
        if (loop)
            g.setProperty (rig::loop, true, nullptr);
        tree.getChildWithName (rig::GATES).appendChild (g, nullptr);
    }

    /** An audio place of the bare graph: its node, first channel and channel count. */
    struct Place
    {
        NodeID node;
        int first = 0;
        int count = 0;
    };
}

//==============================================================================
juce::ValueTree benchRig (Maker const& maker, int fields, bool withLoopAndLookahead)
{
    // The gates below use uids[1] and uids[2] unchecked. StringArray gives an empty string past
    // its end, so a smaller rig would get gates that name no field.
    fields = juce::jmax (3, fields);
    auto tree = rig::empty ("BENCH " + juce::String (fields));
    if (withLoopAndLookahead)
        tree.setProperty (rig::lookahead, kLookaheadMs, nullptr);

    auto const back = addField (tree, maker, "VARO LORVENTA", rig::kEffect, 1.0);
    tree.getChildWithName (rig::FIELDS).getChild (0).setProperty (rig::ret, true, nullptr);

    juce::StringArray uids { back };
    for (int i = 1; i < fields; ++i)
    {
        // Odd places are instruments, even ones effects. The index starts at 0 for i = 2 and
        // wraps: i = 2, 4, 6, 8 gives effects 0, 1, 2, 0.
        if (i % 2 == 1)
            uids.add (addField (tree, maker, "VARO TELBAN", rig::kInstrument, 0.6));
        else
            uids.add (addField (tree, maker, effects[(i / 2 - 1) % 3], rig::kEffect, 1.0));
    }

    addGate (tree, rig::kAudio, key (back), rig::kMain, 1.0);
    addGate (tree, rig::kMidi, rig::kAllMidiIn, key (uids[1]), 1.0);

    // Steps over the instruments only. With 4 fields, field 1 plays into field 2, while field 3
    // has no effect after it and goes straight to the main out; both also send to the return.
    for (int i = 1; i < fields; i += 2)
    {
        if (i + 1 < fields)
        {
            addGate (tree, rig::kAudio, key (uids[i]), key (uids[i + 1]), 1.0);
            addGate (tree, rig::kAudio, key (uids[i + 1]), rig::kMain, 1.0);
        }
        else
        {
            addGate (tree, rig::kAudio, key (uids[i]), rig::kMain, 1.0);
        }
        addGate (tree, rig::kAudio, key (uids[i]), key (back), 0.25);
    }

    // The first effect sends into the return, which loops back into it.
    addGate (tree, rig::kAudio, key (uids[2]), key (back), 0.2);
    // Closes a circle, since uids[2] already feeds the return. The loop mark is what lets
    // BareGraph recognise this gate and leave it out.
    if (withLoopAndLookahead)
        addGate (tree, rig::kAudio, key (back), key (uids[2]), 0.3, true);
    return tree;
}

juce::String benchField (juce::ValueTree const& tree, int index)
{
    return rig::getString (tree.getChildWithName (rig::FIELDS).getChild (index), rig::uid);
}

//==============================================================================
BareGraph::BareGraph (Maker& maker, juce::ValueTree const& tree, int ins, int outs, double rate, int block)
{
    // Has to come before the I/O nodes are added: they take their channel counts from the graph
    // when they join it.
    graph.setPlayConfigDetails (ins, outs, rate, block);
    graph.setPlayHead (&clock);
    clock.rate = clock.blockRate = rate;
    // The tempo is read once, so a later change to the tree doesn't reach this graph.
    clock.bpm = rig::tempoOf (tree);

    auto const audioIn = graph.addNode (std::make_unique<IO> (IO::audioInputNode), {}, UpdateKind::async)->nodeID;
    auto const audioOut = graph.addNode (std::make_unique<IO> (IO::audioOutputNode), {}, UpdateKind::async)->nodeID;
    auto const midiIn = graph.addNode (std::make_unique<IO> (IO::midiInputNode), {}, UpdateKind::async)->nodeID;

    std::map<juce::String, NodeID> products;
    for (auto const& f : rig::container (tree, rig::FIELDS))
    {
        ProductInfo info;
        juce::String error;
        auto const name = rig::getString (f, rig::product);
        auto instance = maker.find (name, rig::getString (f, rig::format), info) ? maker.make (info, rate, block, error)
                                                                                  : nullptr;
        // The uid stays out of `products`, so each audio or MIDI gate to or from this field is
        // reported below as well.
        if (instance == nullptr)
        {
            problem << name << " could not be made; ";
            continue;
        }
        // A side input on a disabled bus would count no channels, and `place` would then refuse
        // gates that end there.
        instance->enableAllBuses();
        if (auto node = graph.addNode (std::move (instance), {}, UpdateKind::async))
            products[rig::getString (f, rig::uid)] = node->nodeID;
    }

    // Resolves the text of an audio gate's end to a node and at most two channels. False means
    // there is no such node or it has no channels there; `at` may be half filled by then, so
    // callers must drop it.
    auto const place = [&] (juce::String const& text, bool asSource, Place& at)
    {
        auto const end = rig::parse (text);
        if (end.kind == rig::End::field || end.kind == rig::End::side)
        {
            auto const found = products.find (end.name);
            if (found == products.end())
                return false;
            auto* processor = graph.getNodeForId (found->second)->getProcessor();
            at.node = found->second;
            if (asSource)
            {
                at.count = juce::jmin (2, processor->getTotalNumOutputChannels());
                return at.count > 0;
            }
            auto const* bus = processor->getBus (true, 0);
            auto const mainIns = bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
            // Side channels follow the main input's. With a stereo main and a stereo side input, a
            // field end gets first 0, count 2, and a side end first 2, count 4 - 2 = 2.
            at.first = end.kind == rig::End::field ? 0 : mainIns;
            at.count = juce::jmin (2, end.kind == rig::End::field ? mainIns
                                                                  : processor->getTotalNumInputChannels() - mainIns);
            return at.count > 0;
        }
        if (end.kind == rig::End::audioOut || end.kind == rig::End::audioIn)
        {
            at.node = end.kind == rig::End::audioOut ? audioOut : audioIn;
            // Ends are numbered from 1 in stereo pairs: number 1 starts at channel 0, number 2 at
            // channel 2. With 3 channels, number 2 gets the single one left; with 2 channels it
            // gets none and fails.
            at.first = 2 * end.number - 2;
            at.count = juce::jmin (2, (end.kind == rig::End::audioOut ? outs : ins) - at.first);
            return at.count > 0;
        }
        return false;
    };

    for (auto const& g : rig::container (tree, rig::GATES))
    {
        // A loop has no place in a graph without circles.
        if (rig::gateLoop (g))
            continue;

        auto const src = rig::getString (g, rig::src);
        auto const dst = rig::getString (g, rig::dst);
        if (rig::getString (g, rig::kind) != rig::kAudio)
        {
            auto const from = rig::parse (src);
            auto const to = rig::parse (dst);
            auto const found = products.find (to.name);
            // The count test keeps operator[] from inserting an entry for an unknown name. A uid
            // of 0 stands for "no source".
            auto const source = from.kind == rig::End::midiIn ? midiIn
                              : products.count (from.name) != 0 ? products[from.name] : NodeID {};
            // The order matters: `found` must be checked before it is dereferenced for the
            // connection.
            if (to.kind != rig::End::field || found == products.end() || source.uid == 0
                || ! graph.addConnection ({ { source, midiChannel }, { found->second, midiChannel } }, UpdateKind::async))
                problem << "the MIDI gate " << src << " > " << dst << " has no counterpart; ";
            continue;
        }

        Place from, to;
        if (! place (src, true, from) || ! place (dst, false, to))
        {
            problem << "the gate " << src << " > " << dst << " has no counterpart; ";
            continue;
        }
        for (int channel = 0; channel < 2; ++channel)
        {
            // The clamp fits mono to stereo: a mono source feeds both channels of a stereo target,
            // and a stereo source sums into a mono one.
            juce::AudioProcessorGraph::Connection const c { { from.node, from.first + juce::jmin (channel, from.count - 1) },
                                                            { to.node, to.first + juce::jmin (channel, to.count - 1) } };
            // Mono to mono yields the same connection for both channels, and two gates may share
            // their ends; the repeat is skipped.
            if (! graph.isConnected (c))
                graph.addConnection (c, UpdateKind::async);
        }
    }

    graph.prepareToPlay (rate, block);
    graph.removeIllegalConnections (UpdateKind::sync);  // the one synchronous rebuild
}

// The buffer must not be longer than the block size given to the constructor, which is what the
// products were prepared for.
void BareGraph::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    auto const n = buffer.getNumSamples();
    clock.blockPlaying = true;
    clock.blockBeat = clock.position;
    // At 48000 Hz and 120 bpm, 512 samples last 512 / 48000 * 120 / 60 = 0.0213 beats.
    clock.blockEndBeat = clock.position + n / clock.rate * clock.bpm / 60.0;
    clock.blockSamplePos = clock.samplePos;
    clock.blockSamples = n;

    graph.processBlock (buffer, midi);

    // Moved only after the graph has played, so that the products see the block's start; the next
    // block begins exactly where this one ended.
    clock.position = clock.blockEndBeat;
    clock.samplePos += n;
}

} // namespace varo::moravel::bench
