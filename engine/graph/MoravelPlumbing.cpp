#include "engine/graph/MoravelPlumbing.h"

#include <cmath>

namespace varo::moravel
{
namespace
{
    double finiteOr (double x, double otherwise) { return std::isfinite (x) ? x : otherwise; }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Clock::getPosition() const
{
    // Products get numbers only: a tempo or a position that is not finite (or
    // a bar count past what 64 bits hold) reads as the start at 120.
    auto const tempo = finiteOr (bpm, 120.0) > 0.0 ? finiteOr (bpm, 120.0) : 120.0;
    auto const beat = std::abs (finiteOr (blockBeat, 0.0)) < 1.0e15 ? finiteOr (blockBeat, 0.0) : 0.0;
    auto const seconds = blockRate > 0.0 ? finiteOr ((double) blockSamplePos / blockRate, 0.0) : 0.0;

    PositionInfo info;
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setTimeInSeconds (seconds);
    info.setPpqPositionOfLastBarStart (4.0 * std::floor (beat / 4.0));
    info.setPpqPosition (beat);
    info.setBpm (tempo);
    info.setTimeInSamples (blockSamplePos);
    info.setBarCount ((int64_t) std::floor (beat / 4.0));
    info.setIsPlaying (blockPlaying);
    info.setIsRecording (false);
    info.setIsLooping (false);
    return info;
}

} // namespace varo::moravel
