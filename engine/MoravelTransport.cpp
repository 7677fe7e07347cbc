// The audio callback: the transport, the clock's block snapshot, the take
// window on bar lines, the graph pass, the whole-mix take and the output
// safety. Runs on the audio thread (or an offline caller's thread); it takes
// no lock and allocates nothing of its own: a take's samples go into the take
// writers' lock-free queues, which the take thread empties (the real-time
// probe of the integration tests counts this while a take records).

#include "engine/MoravelEngine.h"

#include <cmath>

#include "engine/perform/MoravelTakeWriter.h"

namespace varo::moravel
{
namespace
{
    constexpr double barBeats = 4.0;
    constexpr double onTheLine = 1e-9;
    constexpr float safeLimit = 2.0f;

    /** The first bar line at or after beat b; a beat within 1e-9 of a line is on it. */
    double nextBarLine (double b)
    {
        return barBeats * std::ceil (b / barBeats - onTheLine);
    }

    /** Where bar line B falls in a block that starts at `blockBeat`: 0 to n. */
    int sampleOf (double barLine, double blockBeat, double samplesPerBeat, int n)
    {
        auto const k = std::llround (samplesPerBeat * (barLine - blockBeat));
        return k < 0 ? 0 : (int) juce::jmin ((long long) n, k);
    }

    /** Non-finite samples become 0, the rest is held within -2 to +2. */
    void makeSafe (juce::AudioBuffer<float>& buffer)
    {
        auto const numSamples = buffer.getNumSamples();
        if (buffer.getNumChannels() < 1 || numSamples < 1)
            return;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* x = buffer.getWritePointer (c);  // marks the buffer as not clear
            for (int i = 0; i < numSamples; ++i)
                x[i] = std::isfinite (x[i]) ? juce::jlimit (-safeLimit, safeLimit, x[i]) : 0.0f;
        }
    }
}

//==============================================================================
void Engine::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    midi.clear();

    // The graph only handles blocks up to its prepared size, and would split a
    // longer one under a single clock snapshot: split it here instead, so that
    // every pass has its own snapshot, block count and take window.
    auto const total = buffer.getNumSamples();
    auto const passLength = juce::jmax (1, blockSize);

    if (total <= passLength)
    {
        processPass (buffer, midi);
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int start = 0; start < total; start += passLength)
    {
        juce::AudioBuffer<float> pass (channels, buffer.getNumChannels(), start,
                                       juce::jmin (passLength, total - start));
        processPass (pass, midi);
    }
}

void Engine::processPass (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    auto const n = buffer.getNumSamples();
    auto& c = clock;

    // A pass is under way from here until blockCount moves: finishTake waits
    // for it before it destroys a writer. The fence makes every take writer and
    // take state read below see a detach that happened before this count did.
    blockStarts.fetch_add (1);
    std::atomic_thread_fence (std::memory_order_seq_cst);

    // The snapshot of this pass.
    c.blockBeat = c.blockEndBeat = 0.0;
    c.blockSamplePos = 0;
    c.blockSamples = 0;
    c.blockPlaying = c.started = c.stopped = c.located = false;
    c.blockRate = c.rate;
    c.blockSamples = n;
    c.bpm = rig::clampTempo (c.tempoNow.load());

    takeTransportRequests();
    c.blockPlaying = c.playing.load();
    followOutsideClock();

    c.blockBeat = c.position;
    c.blockEndBeat = c.blockBeat + (c.blockPlaying ? n / c.rate * c.bpm / 60.0 : 0.0);
    c.blockSamplePos = c.samplePos;

    openOrCloseTakeWindow (n);

    if (auto* sequence = sequences.take(); sequence != nullptr)
        sequence->perform (buffer, midi, &clock);
    else
        buffer.clear();

    if (c.blockPlaying)
    {
        c.position = c.blockEndBeat;
        c.samplePos += n;
    }
    c.beatNow.store (c.position);

    // The take gets what leaves the engine, after the safety.
    makeSafe (buffer);
    writeWholeMix (buffer);

    blockCount.fetch_add (1);
    midi.clear();
}

void Engine::takeTransportRequests()
{
    auto& c = clock;

    // The locate first: a locate and a play written together start at the locate.
    auto const beat = c.locateTo.exchange (-1.0);
    if (std::isfinite (beat) && beat >= 0.0)
    {
        c.position = beat;
        c.samplePos = std::llround (beat * 60.0 / juce::jmax (c.bpm, 1.0) * c.rate);
        c.located = true;
    }

    auto const request = c.transport.exchange (TransportRequest::none);
    if (request == TransportRequest::play && ! c.playing.load())
    {
        c.playing.store (true);
        c.started = true;
    }
    else if (request == TransportRequest::stop && c.playing.load())
    {
        c.playing.store (false);
        c.stopped = true;
    }
}

void Engine::followOutsideClock()
{
    auto& c = clock;
    auto const followBeat = c.followBeat.load();

    if (! (followBeat >= 0.0) || ! c.blockPlaying || c.started || c.located)
        return;

    auto const estimate = (c.now() - c.followMs.load()) / 60000.0 * c.bpm + followBeat;
    auto const gap = estimate - c.position;

    if (std::abs (gap) > 1.0)
        c.position = estimate;
    else
        c.position += 0.1 * gap;
}

void Engine::openOrCloseTakeWindow (int n)
{
    auto const& c = clock;
    takeWindow = {};

    auto const samplesPerBeat = c.blockRate * 60.0 / juce::jmax (c.bpm, 1.0);
    auto const startsAtZero = c.started && c.blockBeat <= onTheLine;
    auto const state = takeState.load();

    auto endTake = [this]
    {
        takeState.exchange (TakeState::idle);
        takeDone.store (true);
    };

    if (state == TakeState::armed)
    {
        if (! c.blockPlaying)
            return;

        auto first = -1;
        if (startsAtZero)
            first = 0;
        else if (auto const line = nextBarLine (c.blockBeat); line < c.blockEndBeat)
            first = sampleOf (line, c.blockBeat, samplesPerBeat, n);

        if (first < 0)
            return;  // no bar line in this block: the take stays armed

        // A take cancelled meanwhile stays cancelled.
        int expected = TakeState::armed;
        if (takeState.compare_exchange_strong (expected, TakeState::recording))
            takeWindow = { first, n };
        return;
    }

    if (state != TakeState::recording && state != TakeState::ending)
        return;

    takeWindow = { 0, n };

    if (! c.blockPlaying || c.stopped)
    {
        takeWindow = {};
        endTake();
        return;
    }

    if (state != TakeState::ending)
        return;

    auto cut = -1;
    if (startsAtZero)
        cut = 0;
    else if (auto const line = nextBarLine (c.blockBeat); line < c.blockEndBeat)
        cut = sampleOf (line, c.blockBeat, samplesPerBeat, n);

    // No line in this block, or a line on the first sample of a take that holds
    // nothing yet: the whole block is recorded and the take ends on a later line.
    if (cut < 0 || takeSamples.load() + cut <= 0)
        return;

    takeWindow = { 0, cut };
    endTake();
}

void Engine::writeWholeMix (juce::AudioBuffer<float> const& buffer)
{
    auto const first = takeWindow.first;
    auto const count = takeWindow.end - first;

    if (first < 0 || count <= 0 || buffer.getNumChannels() < 1)
        return;

    if (mainWriter != nullptr)
    {
        float const* channels[2] = { buffer.getReadPointer (0, first),
                                     buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0, first) };
        mainWriter->write (channels, count);
    }

    takeSamples.fetch_add (count);
}

} // namespace varo::moravel
