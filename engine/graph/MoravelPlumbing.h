#pragma once

// What every node of the engine's graph shares: the gain ramp, the neutral
// processor base, the play head that carries the block's position, and the
// take window that field nodes and the whole-mix writer read.

#include <atomic>
#include <cstdint>
#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>

namespace varo::moravel
{
/** A gain that moves linearly toward its target, one sample at a time. */
struct Ramp
{
    float current = 1.0f;
    float target = 1.0f;
    float step = 0.0f;

    /** The per-sample step for a 20 ms move of 1.0 at this rate (50 when the rate is not above 1). */
    static float stepFor (double sampleRate) noexcept
    {
        return sampleRate > 1.0 ? (float) (1.0 / (0.02 * sampleRate)) : 50.0f;
    }

    void snap (float value) noexcept { current = target = value; }
    bool settled() const noexcept { return current == target; }

    /** Moves one sample toward the target without passing it; returns the new gain. */
    float advance() noexcept
    {
        if (current < target)
            current = juce::jmin (target, current + step);
        else if (current > target)
            current = juce::jmax (target, current - step);
        return current;
    }
};

/** The samples of the current block that belong to a take: first inclusive,
    end exclusive, -1 for none. Written and read on the audio thread only. */
struct TakeWindow
{
    int first = -1;
    int end = -1;
};

/** Base of the engine's own graph nodes: neutral answers for everything a node doesn't use. */
class Plumbing : public juce::AudioProcessor
{
public:
    explicit Plumbing (BusesProperties const& buses) : juce::AudioProcessor (buses) {}

    /** One stereo input bus "In" and one stereo output bus "Out", both enabled. */
    static BusesProperties stereo()
    {
        return BusesProperties()
            .withInput ("In", juce::AudioChannelSet::stereo(), true)
            .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, juce::String const&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (void const*, int) override {}
    bool isBusesLayoutSupported (BusesLayout const&) const override { return true; }

    using juce::AudioProcessor::processBlock;
};

/** What a page, the MIDI input or the controller asks of the transport
    (Clock::transport); the next audio block takes the request. */
struct TransportRequest
{
    enum : int
    {
        none = -1,   // nothing pending
        stop = 0,
        play = 1
    };
};

/** The engine's play head. Pages write the requests (locateTo, transport) and
    read the published values (tempoNow, beatNow, playing); the audio callback
    owns everything from `rate` on, and every graph node reads the block's
    snapshot through getPosition. The bar is always 4/4, counted from 0. */
class Clock final : public juce::AudioPlayHead
{
public:
    ~Clock() override = default;

    juce::Optional<PositionInfo> getPosition() const override;

    std::function<double()> now { [] { return juce::Time::getMillisecondCounterHiRes(); } };
    std::atomic<double> tempoNow { 120.0 };
    std::atomic<double> beatNow { 0.0 };
    std::atomic<double> locateTo { -1.0 };
    std::atomic<double> followBeat { -1.0 };
    std::atomic<double> followMs { 0.0 };
    std::atomic<int> transport { TransportRequest::none };
    std::atomic<bool> playing { false };

    double rate = 44100.0;
    double position = 0.0;
    int64_t samplePos = 0;

    // The block being processed.
    double blockBeat = 0.0;
    double blockEndBeat = 0.0;
    double bpm = 120.0;
    double blockRate = 44100.0;
    int64_t blockSamplePos = 0;
    int blockSamples = 0;
    bool blockPlaying = false;
    bool started = false;
    bool stopped = false;
    bool located = false;
};

} // namespace varo::moravel
