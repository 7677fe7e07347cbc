#pragma once

// The rig of N fields that the engine benchmarks play, and a bare
// juce::AudioProcessorGraph that holds the same products with the same
// connections and nothing else.
//
// The rig: the first field is a return (LORVENTA, a delay); then instruments (TELBAN,
// which plays on the transport by itself) and effects (BRINDOSA, SIVORN,
// TRUVEL in turn) alternate, each instrument into the effect after it and
// that effect to the main out (an instrument without one goes to the main out
// itself). Every instrument sends a quarter of its sound to the return, the
// first effect sends a little too, and a loop gate takes the return back into
// that first effect. A MIDI gate brings every MIDI input to the first
// instrument. The lookahead is 5 ms. So the rig has about 1.5 gates a field.

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/graph/MoravelPlumbing.h"

namespace varo::moravel
{
class Maker;
}

namespace varo::moravel::bench
{
/** A new "RIG" tree of that many fields (at least 3) on the demo products;
    without the loop gate and the lookahead when asked. */
juce::ValueTree benchRig (Maker const& maker, int fields, bool withLoopAndLookahead = true);

/** The uid of the field at that place (0 for the return). */
juce::String benchField (juce::ValueTree const& rig, int index);

/** The same products and connections as a rig, in a plain graph: a gate
    becomes the connections of its two ends, the main out and the inputs the
    graph's own audio nodes, a MIDI input its MIDI input node. Loop gates,
    levels, amounts, pans and the lookahead have no counterpart. */
class BareGraph
{
public:
    BareGraph (Maker& maker, juce::ValueTree const& rig, int ins, int outs, double rate, int block);

    /** One block, with the transport running. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    int nodes() const { return graph.getNumNodes(); }
    int connections() const { return (int) graph.getConnections().size(); }

    juce::String problem;  // empty when every product was made and every gate connected

private:
    juce::AudioProcessorGraph graph;
    Clock clock;
};

} // namespace varo::moravel::bench
