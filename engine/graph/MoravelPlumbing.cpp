#include "engine/graph/MoravelPlumbing.h"

#include <cmath>

namespace varo::moravel
{
juce::Optional<juce::AudioPlayHead::PositionInfo> Clock::getPosition() const
{
    PositionInfo info;
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setTimeInSeconds (blockRate > 0.0 ? (double) blockSamplePos / blockRate : 0.0);
    info.setPpqPositionOfLastBarStart (4.0 * std::floor (blockBeat / 4.0));
    info.setPpqPosition (blockBeat);
    info.setBpm (bpm);
    info.setTimeInSamples (blockSamplePos);
    info.setBarCount ((int64_t) std::floor (blockBeat / 4.0));
    info.setIsPlaying (blockPlaying);
    info.setIsRecording (false);
    info.setIsLooping (false);
    return info;
}

} // namespace varo::moravel
