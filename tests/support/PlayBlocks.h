#pragma once

// Blocks played through an offline engine with an input that tells, in what
// was recorded, which sample of the run it was.

#include <cstdint>
#include <functional>

#include "engine/MoravelEngine.h"

namespace varo::moravel::test
{
/** Plays `blocks` blocks of `blockSize` frames; both input channels carry
    signal(n) at the n-th sample since the first block, counted in `ran`,
    which moves on. */
inline void playBlocks (Engine& engine, int blocks, int blockSize, std::int64_t& ran,
                        std::function<float (std::int64_t)> const& signal)
{
    juce::AudioBuffer<float> io (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            io.setSample (0, i, signal (ran + i)), io.setSample (1, i, signal (ran + i));
        engine.processBlock (io, midi);
        ran += blockSize;
    }
}
} // namespace varo::moravel::test
