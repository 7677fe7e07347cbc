#pragma once

// Small helpers shared by the engine's tests (and a few above it): writing
// FIELD, GATE and PORT elements into a rig tree or an engine's rig without
// undo, feeding a river, and rendering blocks offline on the calling thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/MoravelEngine.h"
#include "engine/MoravelRender.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/graph/MoravelMidiNodes.h"

namespace varo::moravel::test
{
/** A FIELD as the program writes one: on, at level 1, VST3 unless it is a box on the desk. */
inline juce::ValueTree addField (juce::ValueTree const& rigTree, juce::String const& uid, juce::String const& product,
                                 juce::String const& kind = rig::kInstrument)
{
    juce::ValueTree f { rig::FIELD };
    f.setProperty (rig::uid, uid, nullptr);
    f.setProperty (rig::product, product, nullptr);
    f.setProperty (rig::format, kind == rig::kHardware ? "" : "VST3", nullptr);
    f.setProperty (rig::kind, kind, nullptr);
    f.setProperty (rig::on, true, nullptr);
    f.setProperty (rig::level, 1.0, nullptr);
    rig::container (rigTree, rig::FIELDS).appendChild (f, nullptr);
    return f;
}

inline juce::ValueTree addField (Engine& engine, juce::String const& uid, juce::String const& product,
                                 juce::String const& kind = rig::kInstrument)
{
    return addField (engine.rigTree, uid, product, kind);
}

/** A box on the desk reached through `port` (empty for none), coming back on `pair`. */
inline juce::ValueTree addBox (Engine& engine, juce::String const& uid, juce::String const& port, int pair,
                               double late = 0.0)
{
    auto f = addField (engine, uid, "DESK SYNTH", rig::kHardware);
    f.setProperty (rig::hwPort, port, nullptr);
    f.setProperty (rig::hwChannel, 0, nullptr);
    f.setProperty (rig::hwPair, pair, nullptr);
    f.setProperty (rig::late, late, nullptr);
    return f;
}

/** A GATE as the program makes one (every channel, no transpose), with the uid given. */
inline juce::ValueTree addGate (juce::ValueTree const& rigTree, juce::String const& uid, juce::String const& kind,
                                juce::String const& src, juce::String const& dst, bool on = true,
                                double amount = 1.0, bool loop = false)
{
    auto g = rig::makeGate (kind, src, dst, amount);
    g.setProperty (rig::uid, uid, nullptr);
    g.setProperty (rig::on, on, nullptr);
    if (loop)
        g.setProperty (rig::loop, true, nullptr);
    rig::container (rigTree, rig::GATES).appendChild (g, nullptr);
    return g;
}

inline juce::ValueTree addGate (Engine& engine, juce::String const& uid, juce::String const& kind,
                                juce::String const& src, juce::String const& dst, bool on = true,
                                double amount = 1.0, bool loop = false)
{
    return addGate (engine.rigTree, uid, kind, src, dst, on, amount, loop);
}

inline juce::ValueTree addPort (Engine& engine, juce::String const& dir, juce::String const& name, bool on)
{
    juce::ValueTree p { rig::PORT };
    p.setProperty (rig::dir, dir, nullptr);
    p.setProperty (rig::name, name, nullptr);
    p.setProperty (rig::on, on, nullptr);
    p.setProperty (rig::clock, false, nullptr);
    rig::container (engine.rigTree, rig::PORTS).appendChild (p, nullptr);
    return p;
}

template <typename NodeType>
NodeType* nodeAs (Engine& engine, juce::AudioProcessorGraph::NodeID id)
{
    auto* node = engine.graph.getNodeForId (id);
    return node != nullptr ? dynamic_cast<NodeType*> (node->getProcessor()) : nullptr;
}

inline RiverIn* riverOf (Engine& engine, juce::String const& name)
{
    auto const found = engine.riverNodes.find (name);
    return found == engine.riverNodes.end() ? nullptr : nodeAs<RiverIn> (engine, found->second);
}

/** Queues a message into a river as the MIDI input path does, stamped now. */
inline void feed (RiverIn& river, juce::MidiMessage message)
{
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    river.collector.addMessageToQueue (message);
}

/** The peak of each output channel over `blocks` blocks of 512. */
inline std::vector<float> render (Engine& engine, int blocks, int channels = 2)
{
    std::vector<float> peaks ((size_t) channels, 0.0f);
    renderOffline (engine, (juce::int64) blocks * 512, 512, channels,
                   [&] (juce::AudioBuffer<float> const& block, int numSamples)
                   {
                       for (int c = 0; c < channels; ++c)
                           peaks[(size_t) c] = std::max (peaks[(size_t) c], block.getMagnitude (c, 0, numSamples));
                       return true;
                   });
    return peaks;
}

/** Every connection as "source:channel>destination:channel" (MIDI as "m"). */
inline std::vector<juce::String> connectionsOf (juce::AudioProcessorGraph const& graph)
{
    auto const channel = [] (int index)
    {
        return index == juce::AudioProcessorGraph::midiChannelIndex ? juce::String ("m") : juce::String (index);
    };
    std::vector<juce::String> list;
    for (auto const& c : graph.getConnections())
        list.push_back (juce::String (c.source.nodeID.uid) + ":" + channel (c.source.channelIndex) + ">"
                        + juce::String (c.destination.nodeID.uid) + ":" + channel (c.destination.channelIndex));
    return list;
}

} // namespace varo::moravel::test
