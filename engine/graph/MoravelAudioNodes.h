#pragma once

// The two graph nodes that only scale audio: the audio gate (a connection
// with an amount, also used for sends) and the master level in front of the
// main out, which also measures the left and right peaks.

#include <atomic>

#include "engine/graph/MoravelPlumbing.h"

namespace varo::moravel
{
/** The node of one audio gate: passes stereo audio scaled by its amount while on. */
class Compuerta final : public Plumbing
{
public:
    Compuerta() : Plumbing (stereo()) {}

    const juce::String getName() const override { return "COMPUERTA"; }

    /** Snaps the gain to its setting: a new gate starts without a fade. */
    void prepareToPlay (double rate, int block) override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    using Plumbing::processBlock;

    // Written by the engine on the message thread, read once per block.
    std::atomic<bool> on { true };
    std::atomic<float> amount { 1.0f };

    Ramp ramp;  // the gain applied, moving toward on ? amount : 0
};

/** The master level between the rig and the main out, with its peak meters. */
class Master final : public Plumbing
{
public:
    Master() : Plumbing (stereo()) {}

    const juce::String getName() const override { return "MASTER"; }

    /** Snaps the gain to the level. */
    void prepareToPlay (double rate, int block) override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    using Plumbing::processBlock;

    std::atomic<float> level { 1.0f };  // 0 to 1.25, written by the engine

    // Raised by the audio thread; readers take them by exchanging with 0.
    std::atomic<float> peakL { 0.0f };
    std::atomic<float> peakR { 0.0f };  // the left peak again for a mono buffer

    Ramp ramp;  // the gain applied, moving toward level
};

} // namespace varo::moravel
