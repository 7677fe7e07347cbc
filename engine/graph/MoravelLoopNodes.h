#pragma once

// A loop gate, cut in two so that the graph stays free of cycles: LoopIn takes
// the source's audio in one block and LoopOut plays it into the destination in
// the next, through a shared double buffer, never above 0.95 and through tanh.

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

    std::atomic<bool> on { true };
    std::atomic<float> amount { 0.5f };
    std::shared_ptr<LoopWater> const water;
    Ramp ramp;

private:
    JUCE_DECLARE_NON_COPYABLE (LoopOut)
};

} // namespace varo::moravel
