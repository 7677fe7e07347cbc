/*
 * Carries stereo audio around a feedback loop one block late. The input side writes the half of
 * the shared buffer that the block's parity picks and the output side reads the other half, so
 * within a block neither needs to run before the other. A count kept beside each half tells the
 * reader how many samples were left there. The output side scales them by a ramped gain and
 * saturates them, and gives silence when there is nothing to read.
 */
#include "engine/graph/MoravelLoopNodes.h"

#include <cmath>

namespace varo::moravel
{
namespace
{
    constexpr int leastWater = 4096;   // samples each buffer holds at the least
}

LoopIn::LoopIn (std::shared_ptr<LoopWater> shared) : Plumbing (stereo()), water (std::move (shared)) {}

void LoopIn::prepareToPlay (double, int block)
{
    if (water == nullptr)
        return;
    auto const length = juce::jmax (block, leastWater);
    for (auto& buffer : water->water)
    {
        // Resizing only on a changed shape lets a repeated preparation keep its memory; old audio
        // is wiped below either way.
        if (buffer.getNumChannels() != 2 || buffer.getNumSamples() != length)
            buffer.setSize (2, length);
        if (! buffer.hasBeenCleared())
            buffer.clear();
    }
}

void LoopIn::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midi.clear();
    if (water != nullptr)
    {
        auto const p = (size_t) water->parity();
        auto& into = water->water[p];
        auto const n = juce::jmin (into.getNumSamples(), buffer.getNumSamples());
        if (n > 0)
        {
            if (buffer.hasBeenCleared() || buffer.getNumChannels() < 1)
            {
                into.clear (0, n);   // does nothing when the water is clear already
            }
            else
            {
                into.copyFrom (0, 0, buffer, 0, 0, n);
                // A mono source fills both sides from its one channel.
                into.copyFrom (1, 0, buffer, buffer.getNumChannels() >= 2 ? 1 : 0, 0, n);
            }
        }
        // Stored even when nothing was copied, so the reader meets 0 rather than an older block's
        // count.
        water->filled[p] = juce::jmax (n, 0);
    }
    buffer.clear();
}

//==============================================================================
LoopOut::LoopOut (std::shared_ptr<LoopWater> shared)
    : Plumbing (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      water (std::move (shared))
{
}

void LoopOut::prepareToPlay (double rate, int)
{
    ramp.step = Ramp::stepFor (rate);
    ramp.snap (0.0f);
}

void LoopOut::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midi.clear();

    auto wanted = amount.load();
    if (! std::isfinite (wanted))
        wanted = 0.0f;
    // Switching off only moves the target to 0, and the ramp fades towards it. An amount of 1.2
    // becomes 0.95.
    ramp.target = on.load() ? juce::jmin (juce::jmax (wanted, 0.0f), ceiling) : 0.0f;

    buffer.clear();
    if (water == nullptr)
        return;

    // Without a counter the writer stays on half 0, so half 1 keeps its count of 0 and the loop is
    // silent.
    auto const from = water->blocks != nullptr ? (size_t) (1 - water->parity()) : (size_t) 1;
    auto const& source = water->water[from];
    auto const n = juce::jmin (water->filled[from], buffer.getNumSamples(), source.getNumSamples());
    auto const channels = juce::jmin (buffer.getNumChannels(), 2);
    if (n <= 0 || channels < 1)
        return;

    auto const* in0 = source.getReadPointer (0);
    auto const* in1 = source.getReadPointer (1);
    auto* out0 = buffer.getWritePointer (0);
    auto* out1 = channels >= 2 ? buffer.getWritePointer (1) : nullptr;

    // The ramp's gains a stretch at a time, then the saturation over each
    // channel in one vectorised run.
    constexpr int stretch = 64;
    float gains[stretch];
    for (int start = 0; start < n; start += stretch)
    {
        auto const m = juce::jmin (stretch, n - start);
        // The gains are worked out once per stretch and used for both channels, so the ramp moves
        // one step per sample, not per channel. 150 samples run as 64, 64 and 22.
        for (int i = 0; i < m; ++i)
            gains[i] = ramp.advance();
        saturate (in0 + start, gains, out0 + start, m);
        if (out1 != nullptr)
            saturate (in1 + start, gains, out1 + start, m);
    }
}

} // namespace varo::moravel
