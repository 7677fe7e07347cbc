/*
 * Applies a gliding gain to blocks of audio, in one processor from an on value and an amount, in
 * the other from a level, with peaks measured afterwards. Each block loads the current setting
 * into the ramp's target, and scaleBlock moves the gain towards it. prepareToPlay has to come
 * first, as it sets the ramp's step for the sample rate and snaps it to the setting.
 */
#include "engine/graph/MoravelAudioNodes.h"

#include <cmath>

namespace varo::moravel
{
namespace
{
    /** Scales every channel by the ramp, advancing it one sample at a time while it moves. */
    void scaleBlock (Ramp& ramp, juce::AudioBuffer<float>& buffer)
    {
        auto const numSamples = buffer.getNumSamples();
        auto const numChannels = buffer.getNumChannels();

        if (ramp.settled())
        {
            if (ramp.current == 1.0f)
                return;

            // Silence stays silent at this gain, and asking for a write pointer would drop the
            // buffer's cleared mark.
            if (numChannels > 0 && ! buffer.hasBeenCleared())
                for (int c = 0; c < numChannels; ++c)
                    juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), ramp.current, numSamples);
            return;
        }

        if (numChannels == 0)
        {
            // The ramp keeps time even with no channel to scale, so a later block continues from
            // the right gain.
            for (int i = 0; i < numSamples; ++i)
                ramp.advance();
            return;
        }

        auto* const* channels = buffer.getArrayOfWritePointers();  // marks the buffer as not clear

        for (int i = 0; i < numSamples; ++i)
        {
            // Advanced once per sample, outside the channel loop, so that all channels get the
            // same gain.
            auto const gain = ramp.advance();
            for (int c = 0; c < numChannels; ++c)
                channels[c][i] *= gain;
        }
    }

    // The lowest and highest samples suffice: a block from -0.8 to 0.5 peaks at 0.8. The channel
    // must exist.
    float peakOf (juce::AudioBuffer<float> const& buffer, int channel)
    {
        auto const range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel),
                                                                       buffer.getNumSamples());
        return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
    }

    // Blocks peaking at 0.3, 0.7 and 0.5 leave 0.7 from a start of 0.
    void raise (std::atomic<float>& peak, float blockPeak)
    {
        if (blockPeak > peak.load())
            peak.exchange (blockPeak);
    }
}

//==============================================================================
void Compuerta::prepareToPlay (double rate, int)
{
    ramp.step = Ramp::stepFor (rate);
    ramp.snap (on.load() ? amount.load() : 0.0f);
}

void Compuerta::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midi.clear();
    // Closing sets the target to 0, so the sound fades out along the ramp.
    ramp.target = on.load() ? amount.load() : 0.0f;
    scaleBlock (ramp, buffer);
}

//==============================================================================
void Master::prepareToPlay (double rate, int)
{
    ramp.step = Ramp::stepFor (rate);
    ramp.snap (level.load());
}

void Master::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midi.clear();
    ramp.target = level.load();
    scaleBlock (ramp, buffer);

    auto left = 0.0f;
    auto right = 0.0f;

    // Runs after scaling, so the peaks include the level; a cleared or empty block counts as 0.
    if (! buffer.hasBeenCleared() && buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0)
    {
        left = peakOf (buffer, 0);
        // A mono block shows the same peak on both sides.
        right = buffer.getNumChannels() >= 2 ? peakOf (buffer, 1) : left;
    }

    raise (peakL, left);
    raise (peakR, right);
}

} // namespace varo::moravel
