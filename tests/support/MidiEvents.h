#pragma once

// MIDI events as the tests compare them: time and bytes, printable by gtest.

#include <ostream>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace varo::moravel::test
{
struct Ev
{
    int time = 0;
    std::vector<int> bytes;

    bool operator== (Ev const& other) const { return time == other.time && bytes == other.bytes; }
};

std::ostream& operator<< (std::ostream& os, Ev const& e);

/** Every event of the buffer, in order. */
std::vector<Ev> eventsOf (juce::MidiBuffer const& midi);

} // namespace varo::moravel::test
