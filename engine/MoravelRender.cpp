/*
 * Loops one reused buffer through the engine and the sink until the count is reached.
 */
#include "engine/MoravelRender.h"
#include "engine/MoravelEngine.h"

namespace varo::moravel
{
bool renderOffline (Engine& engine, juce::int64 samples, int blockSize, int channels, RenderSink const& sink)
{
    jassert (blockSize > 0 && channels > 0);
    // At length 0 the loop below would never advance.
    juce::AudioBuffer<float> block (juce::jmax (1, channels), juce::jmax (1, blockSize));
    juce::MidiBuffer midi;

    for (juce::int64 done = 0; done < samples;)
    {
        auto const n = (int) juce::jmin ((juce::int64) block.getNumSamples(), samples - done);
        // Shrinks only for the last block, without reallocating: 1000 samples at 512 run as 512,
        // then 488.
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        midi.clear();
        engine.processBlock (block, midi);
        if (! sink (block, n))
            return false;
        done += n;
    }
    return true;
}

} // namespace varo::moravel
