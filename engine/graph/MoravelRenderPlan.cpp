// Planning a render sequence: the order the nodes play in and, node by node,
// the buffer each channel is read from and written to.
//
// The plan is the one the framework's graph makes, step for step, so that the
// engine sounds the same to the last bit: nodes are placed in id order, each
// one in front of the first placed node it feeds (directly or not); a channel
// with one source works in that source's buffer unless a later node still
// needs it; several sources are summed into the first one that no later node
// needs, in the order of their node and channel; a source with less latency
// than the node's deepest one is delayed by the difference; a buffer is free
// again after the step at which its output was last read.
//
// What costs the framework time is answered here from tables made once:
// ancestors are bit sets filled in one topological pass, each output knows the
// position of the last node that reads it, and a buffer is freed by an event
// filed for that position instead of a search over every later node.

#include "engine/graph/MoravelRenderSequence.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <unordered_map>

namespace varo::moravel
{
namespace
{
    constexpr int midiChannel = juce::AudioProcessorGraph::midiChannelIndex;

    using NodeID = juce::AudioProcessorGraph::NodeID;
    using NodeAndChannel = juce::AudioProcessorGraph::NodeAndChannel;

    // A buffer's state, told by a node id no node has.
    NodeID const anonymous { 0x7ffffffd };  // holds a sum that belongs to no output
    NodeID const emptyMark { 0x7ffffffe };  // the shared buffer of zeros
    NodeID const freeMark { 0x7fffffff };

    std::uint64_t keyOf (NodeAndChannel c) noexcept
    {
        return ((std::uint64_t) c.nodeID.uid << 32) | (std::uint32_t) c.channelIndex;
    }

    /** One connection seen from its destination. */
    struct Input
    {
        int dest = 0;        // the destination's index
        int channel = 0;     // the destination's channel
        NodeAndChannel source;

        auto tie() const noexcept { return std::tie (dest, channel, source.nodeID.uid, source.channelIndex); }
        bool operator< (Input const& other) const noexcept { return tie() < other.tie(); }
    };

    /** Audio or MIDI buffers: what each one holds and which are free. */
    struct Buffers
    {
        std::vector<NodeAndChannel> holds;
        std::set<int> free;                              // free buffers other than the first
        std::unordered_map<std::uint64_t, int> holding;  // a real output -> its buffer

        Buffers() { holds.push_back ({ emptyMark, 0 }); }

        static bool isReal (NodeAndChannel c) noexcept { return c.nodeID != anonymous && c.nodeID != emptyMark && c.nodeID != freeMark; }
        bool isFree (int b) const noexcept { return holds[(size_t) b].nodeID == freeMark; }
        bool isAssigned (int b) const noexcept { return holds[(size_t) b].nodeID != freeMark && holds[(size_t) b].nodeID != emptyMark; }

        /** The first free buffer after the shared empty one, made when none is free. */
        int getFree()
        {
            if (! free.empty())
                return *free.begin();
            holds.push_back ({ freeMark, 0 });
            auto const b = (int) holds.size() - 1;
            free.insert (b);
            return b;
        }

        /** The buffer holding that output, or -1. */
        int containing (NodeAndChannel c) const
        {
            auto const found = holding.find (keyOf (c));
            return found != holding.end() && holds[(size_t) found->second] == c ? found->second : -1;
        }

        void set (int b, NodeAndChannel c)
        {
            forget (b);
            if (b > 0)
            {
                if (c.nodeID == freeMark)
                    free.insert (b);
                else
                    free.erase (b);
            }
            holds[(size_t) b] = c;
            if (isReal (c))
            {
                auto const [at, added] = holding.emplace (keyOf (c), b);
                if (! added && (holds[(size_t) at->second] != c || b < at->second))
                    at->second = b;
            }
        }

    private:
        void forget (int b)
        {
            auto const& old = holds[(size_t) b];
            if (! isReal (old))
                return;
            if (auto const found = holding.find (keyOf (old)); found != holding.end() && found->second == b)
                holding.erase (found);
        }
    };
}

//==============================================================================
class RenderSequence::Planner
{
public:
    Planner (RenderSequence& s, Nodes const& nodeList, std::vector<Connection> const& connections)
        : sequence (s)
    {
        index (nodeList, connections);
        placeNodes();
        tableLastUses();

        events.resize (nodes.size() + 1);
        midiEvents.resize (nodes.size() + 1);
        delayOf.assign (nodes.size(), 0);
        sequence.processes.reserve (nodes.size());
        sequence.steps.reserve (nodes.size() * 3 + inputs.size());
        sequence.order.reserve (nodes.size());

        for (int step = 0; step < (int) order.size(); ++step)
        {
            planNode (order[(size_t) step], step);
            freeAfter (audio, events[(size_t) step]);
            freeAfter (midi, midiEvents[(size_t) step]);
        }

        sequence.audioBufferCount = (int) audio.holds.size();
        sequence.midiBufferCount = (int) midi.holds.size();
        sequence.latencySamples = totalLatency;
        for (auto const n : order)
            sequence.order.push_back (nodes[(size_t) n].node->nodeID);
    }

private:
    struct NodeInfo
    {
        Node* node = nullptr;
        juce::AudioProcessor* processor = nullptr;
        int ins = 0, outs = 0;
        size_t firstInput = 0, endInput = 0;  // this node's range of `inputs`
        std::vector<int> sourceNodes;         // distinct nodes feeding it (indices; -1 for one not in the graph)
        std::vector<NodeID> sourceIds;        // the same, by id
    };

    //==========================================================================
    // The graph, indexed

    void index (Nodes const& nodeList, std::vector<Connection> const& connections)
    {
        nodes.reserve ((size_t) nodeList.size());
        lastUse.reserve (connections.size());
        for (auto* node : nodeList)
        {
            NodeInfo info;
            info.node = node;
            info.processor = node->getProcessor();
            info.ins = info.processor->getTotalNumInputChannels();
            info.outs = info.processor->getTotalNumOutputChannels();
            nodes.push_back (std::move (info));
        }

        inputs.reserve (connections.size());
        for (auto const& c : connections)
            if (auto const d = indexOf (c.destination.nodeID); d >= 0)
                inputs.push_back ({ d, c.destination.channelIndex, c.source });
        std::sort (inputs.begin(), inputs.end());

        for (size_t i = 0; i < inputs.size();)
        {
            auto& info = nodes[(size_t) inputs[i].dest];
            info.firstInput = i;
            while (i < inputs.size() && &nodes[(size_t) inputs[i].dest] == &info)
                info.sourceIds.push_back (inputs[i++].source.nodeID);
            info.endInput = i;

            std::sort (info.sourceIds.begin(), info.sourceIds.end());
            info.sourceIds.erase (std::unique (info.sourceIds.begin(), info.sourceIds.end()), info.sourceIds.end());
            for (auto const id : info.sourceIds)
                info.sourceNodes.push_back (indexOf (id));
        }
    }

    int indexOf (NodeID id) const
    {
        auto const at = std::lower_bound (nodes.begin(), nodes.end(), id,
                                          [] (NodeInfo const& n, NodeID x) { return n.node->nodeID < x; });
        return at != nodes.end() && at->node->nodeID == id ? (int) (at - nodes.begin()) : -1;
    }

    /** The sources of one channel of a node, in node and channel order. */
    std::pair<Input const*, Input const*> sourcesOf (int n, int channel) const
    {
        auto const& info = nodes[(size_t) n];
        auto const* first = inputs.data() + info.firstInput;
        auto const* end = inputs.data() + info.endInput;
        auto const lo = std::lower_bound (first, end, channel, [] (Input const& in, int ch) { return in.channel < ch; });
        auto const hi = std::upper_bound (lo, end, channel, [] (int ch, Input const& in) { return ch < in.channel; });
        return { lo, hi };
    }

    //==========================================================================
    // The order: in id order, each node goes in front of the first placed
    // node that it feeds.

    void placeNodes()
    {
        auto const n = nodes.size();
        words = (n + 63) / 64;
        ancestors.assign (n * words, 0);

        // Parents without the node itself, as the order ignores a node feeding itself.
        std::vector<std::vector<int>> parents (n);
        std::vector<std::vector<int>> children (n);
        std::vector<int> waiting (n, 0);
        for (size_t v = 0; v < n; ++v)
            for (auto const p : nodes[v].sourceNodes)
                if (p >= 0 && p != (int) v)
                {
                    parents[v].push_back (p);
                    children[(size_t) p].push_back ((int) v);
                    ++waiting[v];
                }

        std::vector<int> ready, topological;
        topological.reserve (n);
        for (size_t v = 0; v < n; ++v)
            if (waiting[v] == 0)
                ready.push_back ((int) v);
        while (! ready.empty())
        {
            auto const v = ready.back();
            ready.pop_back();
            topological.push_back (v);
            for (auto const c : children[(size_t) v])
                if (--waiting[(size_t) c] == 0)
                    ready.push_back (c);
        }

        if (topological.size() == n)
        {
            for (auto const v : topological)
                for (auto const p : parents[(size_t) v])
                {
                    auto* row = ancestorsOf (v);
                    auto const* from = ancestorsOf (p);
                    for (size_t w = 0; w < words; ++w)
                        row[w] |= from[w];
                    row[(size_t) p / 64] |= std::uint64_t { 1 } << (p % 64);
                }
        }
        else
        {
            // A circle (the engine makes none): every node reached backwards.
            std::vector<int> stack;
            for (size_t v = 0; v < n; ++v)
            {
                auto* row = ancestorsOf ((int) v);
                stack.assign (parents[v].begin(), parents[v].end());
                while (! stack.empty())
                {
                    auto const p = stack.back();
                    stack.pop_back();
                    auto& word = row[(size_t) p / 64];
                    auto const bit = std::uint64_t { 1 } << (p % 64);
                    if ((word & bit) != 0)
                        continue;
                    word |= bit;
                    stack.insert (stack.end(), parents[(size_t) p].begin(), parents[(size_t) p].end());
                }
            }
        }

        order.reserve (n);
        for (size_t v = 0; v < n; ++v)
        {
            auto const word = v / 64;
            auto const bit = std::uint64_t { 1 } << (v % 64);
            auto at = order.begin();
            while (at != order.end() && (ancestorsOf (*at)[word] & bit) == 0)
                ++at;
            order.insert (at, (int) v);
        }

        position.assign (n, 0);
        for (size_t i = 0; i < order.size(); ++i)
            position[(size_t) order[i]] = (int) i;
    }

    std::uint64_t* ancestorsOf (int v) noexcept { return ancestors.data() + (size_t) v * words; }

    //==========================================================================
    // Each output's last reader

    void tableLastUses()
    {
        for (auto const& in : inputs)
        {
            auto const at = position[(size_t) in.dest];
            if (in.channel == midiChannel)
            {
                if (in.source.channelIndex == midiChannel)
                    raise (lastUse, in.source, at);
            }
            else if (in.source.channelIndex != midiChannel && in.channel >= 0 && in.channel < nodes[(size_t) in.dest].ins)
            {
                raise (lastUse, in.source, at);
            }
        }
    }

    static void raise (std::unordered_map<std::uint64_t, int>& table, NodeAndChannel output, int at)
    {
        auto const [entry, added] = table.emplace (keyOf (output), at);
        if (! added)
            entry->second = std::max (entry->second, at);
    }

    int lastUseOf (NodeAndChannel output) const
    {
        auto const found = lastUse.find (keyOf (output));
        return found != lastUse.end() ? found->second : -1;
    }

    /** Whether a node at or after `step` still reads that output, not counting
        the channel `ignoring` of the node at `step` itself. */
    bool neededLater (int step, int ignoring, NodeAndChannel output) const
    {
        auto const last = lastUseOf (output);
        if (last > step)
            return true;
        if (last < step)
            return false;

        if (output.isMIDI())
            return ignoring != midiChannel;

        auto const n = order[(size_t) step];
        for (int ch = 0; ch < nodes[(size_t) n].ins; ++ch)
        {
            if (ch == ignoring)
                continue;
            auto const [first, end] = sourcesOf (n, ch);
            for (auto const* in = first; in != end; ++in)
                if (in->source == output)
                    return true;
        }
        return false;
    }

    //==========================================================================
    // Buffers and the events that free them

    using Events = std::vector<std::vector<std::pair<int, NodeAndChannel>>>;

    void assign (Buffers& buffers, Events& due, int b, NodeAndChannel c, int step)
    {
        buffers.set (b, c);
        auto const last = Buffers::isReal (c) ? lastUseOf (c) : -1;
        due[(size_t) std::max (step, last + 1)].push_back ({ b, c });
    }

    static void freeAfter (Buffers& buffers, std::vector<std::pair<int, NodeAndChannel>> const& due)
    {
        for (auto const& [b, c] : due)
            if (buffers.holds[(size_t) b] == c && buffers.isAssigned (b))
                buffers.set (b, { freeMark, 0 });
    }

    int delayOfSource (NodeID id) const
    {
        auto const n = indexOf (id);
        return n >= 0 ? delayOf[(size_t) n] : 0;
    }

    //==========================================================================
    // One node's steps

    void planNode (int n, int step)
    {
        auto const& info = nodes[(size_t) n];
        auto const totalChannels = std::max (info.ins, info.outs);

        auto deepest = 0;
        for (auto const id : info.sourceIds)
            deepest = std::max (deepest, delayOfSource (id));

        Process p;
        p.bufferOf.reserve ((size_t) std::max (1, totalChannels));
        p.node = info.node;
        p.processor = info.processor;
        p.io = dynamic_cast<Graph::AudioGraphIOProcessor*> (info.processor);

        for (int ch = 0; ch < info.ins; ++ch)
        {
            auto const b = bufferForAudioInput (n, ch, step, deepest);
            p.bufferOf.push_back (b);
            if (ch < info.outs)
                assign (audio, events, b, { info.node->nodeID, ch }, step);
        }

        for (int ch = info.ins; ch < info.outs; ++ch)
        {
            auto const b = audio.getFree();
            p.bufferOf.push_back (b);
            assign (audio, events, b, { info.node->nodeID, ch }, step);
        }

        p.midiBuffer = bufferForMidiInput (n, step);
        if (info.processor->producesMidi())
            assign (midi, midiEvents, p.midiBuffer, { info.node->nodeID, midiChannel }, step);

        delayOf[(size_t) n] = deepest + info.processor->getLatencySamples();
        if (info.outs == 0)
            totalLatency = deepest;

        while ((int) p.bufferOf.size() < std::max (1, totalChannels))
            p.bufferOf.push_back (0);

        sequence.steps.push_back ({ Op::process, (int) sequence.processes.size(), 0 });
        sequence.processes.push_back (std::move (p));
    }

    int bufferForAudioInput (int n, int channel, int step, int deepest)
    {
        auto const& info = nodes[(size_t) n];
        auto const [first, end] = sourcesOf (n, channel);

        if (first == end)
        {
            if (channel >= info.outs)
                return 0;
            auto const b = audio.getFree();
            add (Op::clear, 0, b);
            return b;
        }

        if (end - first == 1)
        {
            auto const src = first->source;
            auto b = audio.containing (src);
            if (b < 0)
                b = 0;  // a source not played yet: a circle

            if (channel < info.outs && neededLater (step, channel, src))
            {
                auto const copy = audio.getFree();
                add (Op::copy, b, copy);
                b = copy;
            }

            delayBy (b, deepest - delayOfSource (src.nodeID));
            return b;
        }

        // Several sources: summed into the first one that no later node needs.
        auto reused = (Input const*) nullptr;
        auto b = -1;
        for (auto const* in = first; in != end; ++in)
        {
            auto const held = audio.containing (in->source);
            if (held >= 0 && ! neededLater (step, channel, in->source))
            {
                reused = in;
                b = held;
                delayBy (b, deepest - delayOfSource (in->source.nodeID));
                break;
            }
        }

        if (reused == nullptr)
        {
            b = audio.getFree();
            assign (audio, events, b, { anonymous, 0 }, step);
            auto const held = audio.containing (first->source);
            if (held < 0)
                add (Op::clear, 0, b);
            else
                add (Op::copy, held, b);
            reused = first;
            delayBy (b, deepest - delayOfSource (first->source.nodeID));
        }

        for (auto const* in = first; in != end; ++in)
        {
            if (in == reused)
                continue;
            auto held = audio.containing (in->source);
            if (held < 0)
                continue;

            if (auto const missing = deepest - delayOfSource (in->source.nodeID); missing > 0)
            {
                if (! neededLater (step, channel, in->source))
                {
                    delayBy (held, missing);
                }
                else
                {
                    auto const delayed = audio.getFree();
                    add (Op::copy, held, delayed);
                    delayBy (delayed, missing);
                    held = delayed;
                }
            }
            add (Op::add, held, b);
        }
        return b;
    }

    int bufferForMidiInput (int n, int step)
    {
        auto const& info = nodes[(size_t) n];
        auto const [first, end] = sourcesOf (n, midiChannel);

        if (first == end)
        {
            auto const m = midi.getFree();
            if (info.processor->acceptsMidi() || info.processor->producesMidi())
                add (Op::clearMidi, 0, m);
            return m;
        }

        if (end - first == 1)
        {
            auto const src = first->source;
            auto m = midi.containing (src);
            if (m < 0)
                return midi.getFree();  // a source not played yet: a circle

            if (neededLater (step, midiChannel, src))
            {
                auto const copy = midi.getFree();
                add (Op::copyMidi, m, copy);
                m = copy;
            }
            return m;
        }

        auto reused = (Input const*) nullptr;
        auto m = -1;
        for (auto const* in = first; in != end; ++in)
        {
            auto const held = midi.containing (in->source);
            if (held >= 0 && ! neededLater (step, midiChannel, in->source))
            {
                reused = in;
                m = held;
                break;
            }
        }

        if (reused == nullptr)
        {
            m = midi.getFree();
            auto const held = midi.containing (first->source);
            if (held >= 0)
                add (Op::copyMidi, held, m);
            else
                add (Op::clearMidi, 0, m);
            reused = first;
        }

        for (auto const* in = first; in != end; ++in)
            if (in != reused)
                if (auto const held = midi.containing (in->source); held >= 0)
                    add (Op::addMidi, held, m);
        return m;
    }

    void add (Op op, int from, int to) { sequence.steps.push_back ({ op, from, to }); }

    void delayBy (int buffer, int samples)
    {
        if (samples <= 0)
            return;
        DelayLine line;
        line.ring.assign ((size_t) samples + 1, 0.0f);
        line.channel = buffer;
        line.writeIndex = samples;
        sequence.steps.push_back ({ Op::delay, (int) sequence.delays.size(), buffer });
        sequence.delays.push_back (std::move (line));
    }

    //==========================================================================
    RenderSequence& sequence;
    std::vector<NodeInfo> nodes;                        // in id order
    std::vector<Input> inputs;                          // by destination, channel, source
    size_t words = 0;
    std::vector<std::uint64_t> ancestors;               // a bit set per node
    std::vector<int> order, position;
    std::unordered_map<std::uint64_t, int> lastUse;     // an output -> the position of its last reader
    Buffers audio, midi;
    Events events, midiEvents;                          // buffers to free after each step
    std::vector<int> delayOf;                           // each planned node's latency from the inputs
    int totalLatency = 0;
};

//==============================================================================
RenderSequence::RenderSequence() = default;
RenderSequence::~RenderSequence() = default;

RenderSequence::RenderSequence (Nodes const& nodes, std::vector<Connection> const& connections, RenderSettings s,
                                juce::AudioBuffer<float> recycled)
    : playable (true), settings (s)
{
    settings.blockSize = std::max (1, settings.blockSize);
    jassert (std::is_sorted (nodes.begin(), nodes.end(), [] (Node* a, Node* b) { return a->nodeID < b->nodeID; }));
    Planner planner (*this, nodes, connections);
    prepareBuffers (std::move (recycled));
}

} // namespace varo::moravel
