#pragma once

// The shape of a MIDI gate as one value: the ten GATE properties that the
// MIDI gate node applies to what runs through it. The initialisers are the
// defaults of a GATE that lacks a property.

#include <juce_data_structures/juce_data_structures.h>

namespace varo::moravel
{
struct MidiShape
{
    int channel = 0;      // input channel filter, 1..16, 0 = every channel
    int channelOut = 0;   // output channel, 1..16, 0 = keep each message's channel
    int transpose = 0;    // semitones, -48..48
    int lowest = 0;       // lowest key let through
    int highest = 127;    // highest key let through
    int velLow = 1;       // softest velocity let through
    int velHigh = 127;    // hardest velocity let through
    int velFixed = 0;     // velocity for every note sent, 0 = keep
    bool octDown = false; // add the octave below
    bool octUp = false;   // add the octave above
};

/** A key's name, with sharps and middle C (60) as "C3". */
juce::String keyName (int key);

namespace rig
{
    /** The shape a GATE holds, each missing property at its default; the
        values as written, unclamped (the MIDI gate node copes with any). */
    MidiShape shapeOf (juce::ValueTree const& gate);
}

} // namespace varo::moravel
