#pragma once

// A loop gate, cut in two so that the graph stays free of cycles: LoopIn takes
// the source's audio in one block and LoopOut plays it into the destination in
// the next, through a shared double buffer, never above 0.95 and through tanh.

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/graph/MoravelPlumbing.h"

namespace varo::moravel
{
/** The double buffer shared by one LoopIn and one LoopOut. */
struct LoopWater
{
    /** `blockCounter` is the engine's count of audio blocks; its lowest bit is the block's parity. */
    explicit LoopWater (std::atomic<int> const* blockCounter) : blocks (blockCounter) {}

    /** Parity of the current block: 0 without a counter. */
    int parity() const noexcept { return blocks != nullptr ? (blocks->load (std::memory_order_relaxed) & 1) : 0; }

    std::array<juce::AudioBuffer<float>, 2> water;
    std::atomic<int> const* const blocks;
    std::array<int, 2> filled { 0, 0 };

    JUCE_DECLARE_NON_COPYABLE (LoopWater)
};

/** Takes the source's audio into the water; nothing passes through it. */
class LoopIn final : public Plumbing
{
public:
    explicit LoopIn (std::shared_ptr<LoopWater> shared);
    ~LoopIn() override = default;

    juce::String const getName() const override { return "LOOP IN"; }
    void prepareToPlay (double rate, int block) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    std::shared_ptr<LoopWater> const water;

private:
    JUCE_DECLARE_NON_COPYABLE (LoopIn)
};

/** Plays the water of the previous block into the destination. */
class LoopOut final : public Plumbing
{
public:
    explicit LoopOut (std::shared_ptr<LoopWater> shared);
    ~LoopOut() override = default;

    juce::String const getName() const override { return "LOOP OUT"; }
    void prepareToPlay (double rate, int block) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    /** The most a loop ever gives back. */
    static constexpr float ceiling = 0.95f;

    /** tanh by a rational function, within 4e-7 of it: NaN stays NaN, an
        infinity gives +-1. Branch-free, so that a block of it vectorises
        (its source file is compiled without trapping compares). */
    static float saturate (float x) noexcept
    {
        // Past this tanh is 1 to within a float step.
        constexpr float edge = 7.90531110763549805f;
        auto const c = std::min (std::max (x, -edge), edge);  // NaN passes
        auto const x2 = c * c;
        auto p = -2.76076847742355e-16f;
        p = p * x2 + 2.00018790482477e-13f;
        p = p * x2 - 8.60467152213735e-11f;
        p = p * x2 + 5.12229709037114e-08f;
        p = p * x2 + 1.48572235717979e-05f;
        p = p * x2 + 6.37261928875436e-04f;
        p = p * x2 + 4.89352455891786e-03f;
        auto q = 1.19825839466702e-06f;
        q = q * x2 + 1.18534705686654e-04f;
        q = q * x2 + 2.26843463243900e-03f;
        q = q * x2 + 4.89352518554385e-03f;
        return c * p / q;
    }

    /** out[i] = saturate (in[i] * gains[i]) for n samples. */
    static void saturate (float const* in, float const* gains, float* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = saturate (in[i] * gains[i]);
    }

    std::atomic<bool> on { true };
    std::atomic<float> amount { 0.5f };
    std::shared_ptr<LoopWater> const water;
    Ramp ramp;

private:
    JUCE_DECLARE_NON_COPYABLE (LoopOut)
};

} // namespace varo::moravel
