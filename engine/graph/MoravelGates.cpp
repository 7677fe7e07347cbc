// The gate pass: every GATE becomes a node (an audio gate, a MIDI gate, or a
// loop's two halves), every endpoint key is resolved against the live graph,
// the graph's connections are made equal to the wanted set by difference, and
// the render sequence is rebuilt once at the end. Also the straight push of a
// gate's values into its node.

#include "engine/MoravelEngine.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/graph/MoravelLoopNodes.h"
#include "engine/graph/MoravelMidiNodes.h"

namespace varo::moravel
{
namespace
{
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;
    using Connection = juce::AudioProcessorGraph::Connection;
    using NodeID = juce::AudioProcessorGraph::NodeID;
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;

    constexpr int midiChannel = juce::AudioProcessorGraph::midiChannelIndex;

    juce::String const kLoopSignature { "loop" };
    juce::String const kLoopText { "A LOOP: THE WATER WOULD RUN BACK UPHILL" };

    /** Copies one GATE's shape into a MIDI gate node; clamps nothing. */
    /** A GATE's live values into whichever gate node it has. */
    void pushValues (juce::AudioProcessor* processor, juce::ValueTree const& gate)
    {
        if (auto* audio = dynamic_cast<Compuerta*> (processor))
        {
            audio->on.store (rig::gateOn (gate));
            audio->amount.store ((float) rig::gateAmount (gate));
        }
        else if (auto* loop = dynamic_cast<LoopOut*> (processor))
        {
            loop->on.store (rig::gateOn (gate));
            loop->amount.store ((float) rig::gateAmount (gate));
        }
        else if (auto* midi = dynamic_cast<MidiGate*> (processor))
        {
            midi->on.store (rig::gateOn (gate));
            midi->setShape (rig::shapeOf (gate));
        }
    }

    /** Every GATE of the rig as Engine::gate finds them, in the rig's order. */
    std::vector<juce::ValueTree> gatesOf (juce::ValueTree const& rigTree)
    {
        return rig::firstOfEachUid (rig::container (rigTree, rig::GATES));
    }

    /** The endpoint channel that gate channel g uses at a place. */
    int channelAt (Engine::Pin const& pin, int g)
    {
        return pin.first + juce::jmin (g, pin.count - 1);
    }

    juce::String pair (int n)
    {
        return juce::String (2 * n - 1) + "-" + juce::String (2 * n);
    }

    /** The connections of one gate (or of a box's return, or of the master),
        and, for a gate that can close a circle, the node its water comes from
        and the one it runs to. */
    struct Planned
    {
        juce::String uid;
        std::vector<Connection> connections;
        bool isGate = false;
        bool mayCircle = false;
        NodeID from, to;
    };

    /** How the graph would name a node in a reason. */
    juce::String placeName (juce::AudioProcessorGraph::Node const& node)
    {
        auto* processor = node.getProcessor();
        if (dynamic_cast<IO*> (processor) != nullptr)
            return "THE INTERFACE";
        if (dynamic_cast<Master*> (processor) != nullptr)
            return "THE MAIN OUT";
        if (dynamic_cast<Compuerta*> (processor) != nullptr || dynamic_cast<MidiGate*> (processor) != nullptr
            || dynamic_cast<LoopIn*> (processor) != nullptr || dynamic_cast<LoopOut*> (processor) != nullptr)
            return "THE GATE";
        return rig::shortName (processor->getName()).toUpperCase();
    }

    /** Why the graph refuses a connection, in the words of the gate texts. */
    juce::String refusal (juce::AudioProcessorGraph const& graph, Connection const& c)
    {
        auto* source = graph.getNodeForId (c.source.nodeID);
        auto* destination = graph.getNodeForId (c.destination.nodeID);
        if (source == nullptr || destination == nullptr)
            return "ONE OF ITS ENDS IS NOT IN THE GRAPH";
        if (source == destination)
            return kLoopText;
        if (c.source.isMIDI() != c.destination.isMIDI())
            return "IT WOULD JOIN MIDI TO AUDIO";

        if (c.source.isMIDI())
        {
            if (! source->getProcessor()->producesMidi())
                return placeName (*source) + " SENDS NO MIDI";
            if (! destination->getProcessor()->acceptsMidi())
                return placeName (*destination) + " TAKES NO MIDI";
        }
        else
        {
            auto const outs = source->getProcessor()->getTotalNumOutputChannels();
            if (c.source.channelIndex >= outs)
                return placeName (*source) + (outs == 0 ? juce::String (" HAS NO AUDIO OUT")
                                                        : " HAS NO OUTPUT " + juce::String (c.source.channelIndex + 1));
            auto const ins = destination->getProcessor()->getTotalNumInputChannels();
            if (c.destination.channelIndex >= ins)
                return placeName (*destination) + (ins == 0 ? juce::String (" TAKES NO AUDIO IN")
                                                            : " HAS NO INPUT " + juce::String (c.destination.channelIndex + 1));
        }
        return "THE GRAPH REFUSED ONE OF ITS CONNECTIONS";
    }

    /** True when the connections, taken node to node, run round a circle
        somewhere (a node into itself included). One pass: Kahn's order. */
    bool holdsCircle (std::vector<Connection> const& connections)
    {
        std::unordered_map<juce::uint32, int> index;
        auto const place = [&index] (NodeID id) { return index.emplace (id.uid, (int) index.size()).first->second; };

        std::vector<std::pair<int, int>> arcs;
        arcs.reserve (connections.size());
        for (auto const& c : connections)
        {
            auto const from = place (c.source.nodeID);
            arcs.emplace_back (from, place (c.destination.nodeID));
        }

        auto const n = index.size();
        std::vector<int> into (n, 0), first (n + 1, 0), next (arcs.size());
        for (auto const& [from, to] : arcs)
        {
            ++into[(size_t) to];
            ++first[(size_t) from + 1];
        }
        for (size_t i = 0; i < n; ++i)
            first[i + 1] += first[i];
        auto fill = first;
        for (auto const& [from, to] : arcs)
            next[(size_t) fill[(size_t) from]++] = to;

        std::vector<int> ready;
        for (size_t i = 0; i < n; ++i)
            if (into[i] == 0)
                ready.push_back ((int) i);

        size_t ordered = 0;
        while (! ready.empty())
        {
            auto const node = (size_t) ready.back();
            ready.pop_back();
            ++ordered;
            for (auto a = first[node]; a < first[node + 1]; ++a)
                if (--into[(size_t) next[(size_t) a]] == 0)
                    ready.push_back (next[(size_t) a]);
        }
        return ordered < n;
    }

    /** Every FIELD of the rig by uid, the first one of a uid only. */
    std::map<juce::String, juce::ValueTree> fieldsByUid (juce::ValueTree const& rigTree)
    {
        std::map<juce::String, juce::ValueTree> index;
        for (auto const& child : rig::container (rigTree, rig::FIELDS))
            if (child.hasType (rig::FIELD))
                index.emplace (rig::getString (child, rig::uid), child);
        return index;
    }
}

//==============================================================================
bool Engine::mayRemove (ClosingGate const& gate) const
{
    // The block running when the gate closed may have read it open; the one
    // after it has ended its notes.
    auto const blocksSince = (unsigned int) blockCount.load() - (unsigned int) gate.closedAt;
    return ! prepared.load() || blocksSince >= 2u;
}

void Engine::applyGateValues (juce::ValueTree const& gate)
{
    auto const uid = rig::getString (gate, rig::uid);
    auto const entry = gateNodes.find (uid);
    if (entry == gateNodes.end())
        return;

    // A second GATE of the same uid has no node of its own.
    if (rig::findByUid (rig::container (rigTree, rig::GATES), uid) != gate)
        return;

    if (auto* node = graph.getNodeForId (entry->second.node))
        pushValues (node->getProcessor(), gate);
}

//==============================================================================
bool Engine::resolveAudio (rig::End const& end, bool asSource, Pin& pin, juce::String& reason) const
{
    auto const interfaceIns = graph.getTotalNumInputChannels();
    auto const interfaceOuts = graph.getTotalNumOutputChannels();

    switch (end.kind)
    {
        case rig::End::field:
        case rig::End::side:
        {
            auto* node = fieldNode (end.name);
            auto const name = rig::shortName (rig::getString (field (end.name), rig::product));
            if (node == nullptr)
            {
                auto why = fieldWhy (end.name);
                if (why.isEmpty())
                    why = field (end.name).isValid() ? "NOT LOADED" : "GONE";
                reason = name.isEmpty() ? "ITS FIELD IS " + why : name + " IS " + why;
                return false;
            }

            pin.node = fieldNodes.at (end.name).node;

            if (asSource)
            {
                auto const outs = node->getTotalNumOutputChannels();
                pin.first = 0;
                pin.count = juce::jmin (outs, 2);
                if (outs > 0)
                    return true;
                reason = name + " HAS NO AUDIO OUT";
                return false;
            }

            auto mainIns = 0;
            if (node->instance != nullptr)
                if (auto const* bus = node->instance->getBus (true, 0); bus != nullptr && bus->isEnabled())
                    mainIns = bus->getNumberOfChannels();
            auto const ins = node->getTotalNumInputChannels();

            if (end.kind == rig::End::field)
            {
                pin.first = 0;
                pin.count = juce::jmin (mainIns, 2);
                if (mainIns > 0)
                    return true;
                reason = name + " TAKES NO AUDIO IN";
                return false;
            }

            pin.first = mainIns;
            pin.count = juce::jmin (ins - mainIns, 2);
            if (ins - mainIns >= 1)
                return true;
            reason = name + " HAS NO SIDE CHAIN";
            return false;
        }

        case rig::End::audioOut:
        {
            auto const n = end.number;
            if (! asSource && n == 1 && interfaceOuts >= 1)
            {
                pin = { masterNode, 0, 2 };
                return true;
            }

            pin.node = audioOutNode;
            pin.first = 2 * n - 2;
            pin.count = juce::jmin (interfaceOuts - pin.first, 2);
            if (! asSource && pin.count > 0)
                return true;
            reason = "THE INTERFACE HAS NO OUTPUTS " + pair (n);
            return false;
        }

        case rig::End::audioIn:
        {
            auto const n = end.number;
            pin.node = audioInNode;
            pin.first = 2 * n - 2;
            pin.count = juce::jmin (interfaceIns - pin.first, 2);
            if (asSource && pin.count > 0)
                return true;
            reason = "THE INTERFACE HAS NO INPUTS " + pair (n);
            return false;
        }

        default:
            reason = "NOT A PLACE FOR AUDIO";
            return false;
    }
}

bool Engine::resolveMidi (rig::End const& end, bool asSource, NodeID& node, juce::String& reason) const
{
    switch (end.kind)
    {
        case rig::End::field:
        {
            auto* fieldProcessor = fieldNode (end.name);
            auto const name = rig::shortName (rig::getString (field (end.name), rig::product));
            if (fieldProcessor == nullptr)
            {
                auto why = fieldWhy (end.name);
                if (why.isEmpty())
                    why = field (end.name).isValid() ? "NOT LOADED" : "GONE";
                reason = name.isEmpty() ? "ITS FIELD IS " + why : name + " IS " + why;
                return false;
            }

            node = fieldNodes.at (end.name).node;
            if (asSource ? fieldProcessor->producesMidi() : fieldProcessor->acceptsMidi())
                return true;
            reason = name + (asSource ? " SENDS NO MIDI" : " TAKES NO MIDI");
            return false;
        }

        case rig::End::midiIn:
        {
            auto const river = riverNodes.find (end.name);
            if (river != riverNodes.end() && asSource)
            {
                node = river->second;
                return true;
            }
            reason = "MIDI IN " + end.name + " IS OFF OR UNPLUGGED";
            return false;
        }

        case rig::End::midiOut:
        {
            auto const outlet = outletNodes.find (end.name);
            if (outlet != outletNodes.end() && ! asSource)
            {
                node = outlet->second;
                return true;
            }
            reason = "MIDI OUT " + end.name + " IS OFF OR UNPLUGGED";
            return false;
        }

        default:
            reason = "NOT A PLACE FOR MIDI";
            return false;
    }
}

//==============================================================================
void Engine::syncGates()
{
    JUCE_ASSERT_MESSAGE_THREAD
    gateErrors.clear();

    // The pass asks for fields by uid many times: by look-up, for this pass only.
    auto const fieldIndex = fieldsByUid (rigTree);
    struct PassIndex
    {
        PassIndex (Engine& e, std::map<juce::String, juce::ValueTree> const& index) : engine (e) { engine.passFields = &index; }
        ~PassIndex() { engine.passFields = nullptr; }
        Engine& engine;
    } const passIndex { *this, fieldIndex };

    // MIDI gates that closed in an earlier pass leave once they ended their notes.
    closingGates.erase (std::remove_if (closingGates.begin(), closingGates.end(),
                                        [this] (ClosingGate const& closing)
                                        {
                                            if (! mayRemove (closing))
                                                return false;
                                            graph.removeNode (closing.node, UpdateKind::async);
                                            return true;
                                        }),
                        closingGates.end());

    // A gate's node goes; a MIDI gate that may hold notes is closed first and
    // stays, with its connections, until a later pass.
    auto const retire = [this] (GateEntry const& entry)
    {
        auto* node = graph.getNodeForId (entry.node);
        auto* midiGate = node != nullptr ? dynamic_cast<MidiGate*> (node->getProcessor()) : nullptr;
        if (midiGate != nullptr && prepared.load())
        {
            midiGate->on.store (false);
            closingGates.push_back ({ entry.node, blockCount.load() });
        }
        else
        {
            graph.removeNode (entry.node, UpdateKind::async);
        }

        if (entry.loopIn.uid != 0)
            graph.removeNode (entry.loopIn, UpdateKind::async);
    };

    // Every gate of the rig: its node, made or kept, and the connections it
    // wants; a gate that cannot be placed gets its reason.
    std::vector<Planned> plans;
    std::set<juce::String> present;

    for (auto const& g : gatesOf (rigTree))
    {
        auto const uid = rig::getString (g, rig::uid);
        auto const kind = rig::getString (g, rig::kind);
        auto const sig = kind == rig::kAudio && rig::gateLoop (g) ? kLoopSignature : kind;
        present.insert (uid);

        auto entry = gateNodes.find (uid);
        if (entry != gateNodes.end() && entry->second.signature != sig)
        {
            retire (entry->second);
            gateNodes.erase (entry);
            entry = gateNodes.end();
        }

        auto const src = rig::parse (rig::getString (g, rig::src));
        auto const dst = rig::parse (rig::getString (g, rig::dst));
        juce::String reason;

        if (sig == kLoopSignature)
        {
            if (entry == gateNodes.end())
            {
                auto water = std::make_shared<LoopWater> (&blockCount);
                auto out = graph.addNode (std::make_unique<LoopOut> (water), {}, UpdateKind::async);
                auto in = out != nullptr ? graph.addNode (std::make_unique<LoopIn> (water), {}, UpdateKind::async)
                                         : nullptr;
                if (out == nullptr || in == nullptr)
                {
                    if (out != nullptr)
                        graph.removeNode (out->nodeID, UpdateKind::async);
                    continue;
                }
                entry = gateNodes.emplace (uid, GateEntry { out->nodeID, kLoopSignature, in->nodeID }).first;
            }

            auto const loopOut = entry->second.node;
            auto const loopIn = entry->second.loopIn;
            if (auto* node = graph.getNodeForId (loopOut))
                pushValues (node->getProcessor(), g);

            Pin from, to;
            if (resolveAudio (src, true, from, reason) && resolveAudio (dst, false, to, reason))
            {
                // The two halves are never joined: a loop cannot close a circle.
                Planned plan { uid, {}, true };
                for (int channel = 0; channel < 2; ++channel)
                {
                    plan.connections.push_back ({ { from.node, channelAt (from, channel) }, { loopIn, channel } });
                    plan.connections.push_back ({ { loopOut, channel }, { to.node, channelAt (to, channel) } });
                }
                plans.push_back (std::move (plan));
            }
            else
            {
                gateErrors[uid] = reason;
            }
            continue;
        }

        if (entry == gateNodes.end())
        {
            std::unique_ptr<juce::AudioProcessor> gateNode;
            if (kind == rig::kAudio)
                gateNode = std::make_unique<Compuerta>();
            else
                gateNode = std::make_unique<MidiGate>();

            auto node = graph.addNode (std::move (gateNode), {}, UpdateKind::async);
            if (node == nullptr)
                continue;
            entry = gateNodes.emplace (uid, GateEntry { node->nodeID, kind, {} }).first;
        }

        auto const id = entry->second.node;
        if (auto* node = graph.getNodeForId (id))
            pushValues (node->getProcessor(), g);

        if (kind != rig::kAudio)
        {
            NodeID from, to;
            if (resolveMidi (src, true, from, reason) && resolveMidi (dst, false, to, reason))
                plans.push_back ({ uid,
                                   { { { from, midiChannel }, { id, midiChannel } },
                                     { { id, midiChannel }, { to, midiChannel } } },
                                   true, true, from, to });
            else
                gateErrors[uid] = reason;
            continue;
        }

        Pin from, to;
        if (resolveAudio (src, true, from, reason) && resolveAudio (dst, false, to, reason))
        {
            Planned plan { uid, {}, true, true, from.node, to.node };
            for (int channel = 0; channel < 2; ++channel)
            {
                plan.connections.push_back ({ { from.node, channelAt (from, channel) }, { id, channel } });
                plan.connections.push_back ({ { id, channel }, { to.node, channelAt (to, channel) } });
            }
            plans.push_back (std::move (plan));
        }
        else
        {
            gateErrors[uid] = reason;
        }
    }

    // Gates no longer in the rig.
    for (auto entry = gateNodes.begin(); entry != gateNodes.end();)
    {
        if (present.count (entry->first) == 0)
        {
            retire (entry->second);
            entry = gateNodes.erase (entry);
        }
        else
        {
            ++entry;
        }
    }

    // The boxes' returns: the input pair into the box's node.
    for (auto const& f : rig::container (rigTree, rig::FIELDS))
    {
        if (! f.hasType (rig::FIELD) || rig::getString (f, rig::kind) != rig::kHardware)
            continue;
        auto const entry = fieldNodes.find (rig::getString (f, rig::uid));
        if (entry == fieldNodes.end() || field (entry->first) != f)
            continue;

        Pin in;
        juce::String ignored;
        if (! resolveAudio (rig::parse ("in:" + juce::String (rig::fieldHwPair (f))), true, in, ignored))
            continue;

        auto const box = entry->second.node;
        plans.push_back ({ {},
                           { { { in.node, in.first + juce::jmin (in.count, 1) - 1 }, { box, 0 } },
                             { { in.node, in.first + juce::jmin (in.count, 2) - 1 }, { box, 1 } } } });
    }

    // The master into the interface's first outputs.
    if (auto const outs = graph.getTotalNumOutputChannels(); outs >= 1)
        plans.push_back ({ {},
                           { { { masterNode, 0 }, { audioOutNode, 0 } },
                             { { masterNode, 1 }, { audioOutNode, juce::jmin (1, outs - 1) } } } });

    // Reconcile by difference. A closing MIDI gate keeps its connections: it
    // ends its notes at its destination through them.
    std::set<Connection> wanted;
    for (auto const& plan : plans)
        wanted.insert (plan.connections.begin(), plan.connections.end());

    std::set<NodeID> closing;
    for (auto const& gate : closingGates)
        closing.insert (gate.node);

    for (auto const& c : graph.getConnections())
        if (wanted.count (c) == 0 && closing.count (c.source.nodeID) == 0 && closing.count (c.destination.nodeID) == 0)
            graph.removeConnection (c, UpdateKind::async);

    // Whatever this pass connects, and what the closing gates keep, holds
    // every connection a gate is checked against below: when it runs round no
    // circle, no gate closes one and the walk per gate is spared.
    auto mayCircle = false;
    {
        std::vector<Connection> all (wanted.begin(), wanted.end());
        for (auto const& c : graph.getConnections())
            if (closing.count (c.source.nodeID) != 0 || closing.count (c.destination.nodeID) != 0)
                all.push_back (c);
        mayCircle = holdsCircle (all);
    }

    for (auto const& plan : plans)
    {
        // The framework does not look for circles and would feed one an empty
        // buffer: a gate (read from a file, say) that runs back uphill without
        // being a loop gate is refused here.
        if (mayCircle && plan.mayCircle && (plan.from == plan.to || graph.isAnInputTo (plan.to, plan.from)))
        {
            for (auto const& c : plan.connections)
                graph.removeConnection (c, UpdateKind::async);
            gateErrors[plan.uid] = kLoopText;
            continue;
        }

        for (auto const& c : plan.connections)
        {
            if (graph.isConnected (c))
                continue;
            if (graph.canConnect (c))
                graph.addConnection (c, UpdateKind::async);
            else if (plan.isGate && gateErrors.find (plan.uid) == gateErrors.end())
                gateErrors[plan.uid] = refusal (graph, c);
        }
    }

    // The one rebuild of the pass, when it changed anything.
    finishGraphPass();
}

} // namespace varo::moravel
