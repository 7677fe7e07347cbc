/*
 * Copies the events of a MIDI buffer into plain values that compare and print.
 */
#include "support/MidiEvents.h"

namespace varo::moravel::test
{
std::ostream& operator<< (std::ostream& os, Ev const& e)
{
    os << "@" << e.time << " [";
    // Back to decimal after each byte, or the next event's time prints in hex.
    for (auto b : e.bytes)
        os << " " << std::hex << b << std::dec;
    return os << " ]";
}

std::vector<Ev> eventsOf (juce::MidiBuffer const& midi)
{
    std::vector<Ev> result;
    for (auto const event : midi)
        result.push_back ({ event.samplePosition, std::vector<int> (event.data, event.data + event.numBytes) });
    return result;
}

} // namespace varo::moravel::test
