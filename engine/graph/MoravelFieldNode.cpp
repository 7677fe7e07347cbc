#include "engine/graph/MoravelFieldNode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#include "engine/perform/MoravelTakeWriter.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel
{
namespace
{
    float largestMagnitude (float const* samples, int n)
    {
        auto const range = juce::FloatVectorOperations::findMinAndMax (samples, n);
        return juce::jmax (-range.getStart(), range.getEnd());
    }

    /** Scales the samples by `gain` and gives back the largest magnitude
        after, in one pass over them (the meter reads what the gain made). */
    float scaleAndMeasure (float* samples, float gain, int n)
    {
        auto peak = 0.0f;
        auto i = 0;
#if defined(__SSE2__)
        auto const g = _mm_set1_ps (gain);
        auto const magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        auto m0 = _mm_setzero_ps();
        auto m1 = _mm_setzero_ps();
        for (; i + 8 <= n; i += 8)
        {
            auto const a = _mm_mul_ps (_mm_loadu_ps (samples + i), g);
            auto const b = _mm_mul_ps (_mm_loadu_ps (samples + i + 4), g);
            _mm_storeu_ps (samples + i, a);
            _mm_storeu_ps (samples + i + 4, b);
            m0 = _mm_max_ps (m0, _mm_and_ps (a, magnitude));
            m1 = _mm_max_ps (m1, _mm_and_ps (b, magnitude));
        }
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, _mm_max_ps (m0, m1));
        peak = juce::jmax (lanes[0], lanes[1], lanes[2], lanes[3]);
#endif
        for (; i < n; ++i)
        {
            samples[i] *= gain;
            peak = juce::jmax (peak, std::abs (samples[i]));
        }
        return peak;
    }

    constexpr int endingsCapacity = 2 * 2048 * 16;   // bytes: every note ended twice over, with room
}

// The node's buses: the product's channels, all of them, in its own order.
juce::AudioProcessor::BusesProperties FieldNode::busesOf (juce::AudioProcessor* product)
{
    BusesProperties buses;
    if (product == nullptr)
        return buses;

    product->enableAllBuses();
    auto const productIns = product->getTotalNumInputChannels();
    auto const productOuts = product->getTotalNumOutputChannels();
    if (productIns > 0)
        buses = buses.withInput ("In", juce::AudioChannelSet::discreteChannels (productIns), true);
    if (productOuts > 0)
        buses = buses.withOutput ("Out", juce::AudioChannelSet::discreteChannels (productOuts), true);
    return buses;
}

FieldNode::FieldNode (std::unique_ptr<juce::AudioProcessor> product)
    : Plumbing (busesOf (product.get())),
      instance (std::move (product))
{
    ins = getTotalNumInputChannels();
    outs = getTotalNumOutputChannels();
    kept.ensureSize (endingsCapacity);
}

FieldNode::~FieldNode() = default;

juce::String const FieldNode::getName() const
{
    return instance != nullptr ? instance->getName() : juce::String();
}

void FieldNode::prepareToPlay (double rate, int block)
{
    sampleRate = rate;
    block = juce::jmax (0, block);

    // A product is only ever prepared at a real rate; one prepared before keeps that preparation.
    if (instance != nullptr && rate > 0.0)
    {
        instance->setRateAndBufferSizeDetails (rate, block);
        instance->prepareToPlay (rate, block);
        productReady = true;
        heardOn = {};
    }

    ins = getTotalNumInputChannels();
    outs = getTotalNumOutputChannels();

    auto const dryChannels = juce::jmax (1, ins);
    if (dry.getNumChannels() != dryChannels || dry.getNumSamples() != block)
        dry.setSize (dryChannels, block);

    auto const step = Ramp::stepFor (rate);
    for (auto* ramp : { &fade, &gain, &leftGain, &rightGain })
        ramp->step = step;

    // The line-up holds back at most half a second; the ring is sized to the
    // line-up in use, so that what it holds stays in the caches.
    halfSecond = rate > 0.0 && std::isfinite (rate) ? (int) (rate * 0.5) : 0;
    preparedBlock = block;
    rings.clear();
    rings.push_back (std::make_unique<juce::AudioBuffer<float>> (2, ringLengthFor (lineUp.load())));
    rings.back()->clear();
    line = rings.back().get();
    newestRing.store (line);
    ringInUse.store (line);
    lineWrite = 0;
    held = 0;
    lineScratch.setSize (1, juce::jmax (1, block));

    auto const isOn = on.load();
    leftGain.snap (1.0f);
    rightGain.snap (1.0f);
    fade.snap (isOn ? 1.0f : 0.0f);
    gain.snap (mute.load() ? 0.0f : juce::jlimit (0.0f, (float) rig::limits::levelMax, level.load()));
    silent = ! isOn;

    kept.ensureSize (endingsCapacity);
}

void FieldNode::releaseResources()
{
    if (instance != nullptr)
        instance->releaseResources();
    productReady = false;
}

double FieldNode::getTailLengthSeconds() const
{
    return instance != nullptr ? instance->getTailLengthSeconds() : 0.0;
}

bool FieldNode::acceptsMidi() const { return instance != nullptr && instance->acceptsMidi(); }
bool FieldNode::producesMidi() const { return instance != nullptr && instance->producesMidi(); }
bool FieldNode::isMidiEffect() const { return instance != nullptr && instance->isMidiEffect(); }

void FieldNode::getStateInformation (juce::MemoryBlock& block)
{
    if (instance != nullptr)
        instance->getStateInformation (block);
}

void FieldNode::setStateInformation (void const* data, int size)
{
    if (instance != nullptr)
        instance->setStateInformation (data, size);
}

//==============================================================================
void FieldNode::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    auto const n = buffer.getNumSamples();
    ins = getTotalNumInputChannels();
    outs = getTotalNumOutputChannels();

    auto levelNow = level.load();
    if (! std::isfinite (levelNow))
        levelNow = 0.0f;
    fade.target = on.load() ? 1.0f : 0.0f;
    gain.target = juce::jlimit (0.0f, (float) rig::limits::levelMax, levelNow);

    auto runProduct = productReady;
    if (silent)
    {
        if (fade.target > 0.0f)
            silent = false;
        else
            runProduct = false;
    }

    if (! runProduct)
    {
        // Off and faded out (or never prepared): the product is not run and its MIDI is dropped.
        midi.clear();
        passOrSilence (buffer);
        if (mayHaveSent)
            endWhatWasSent (midi, 0);
    }
    else
    {
        auto const fading = fade.current != fade.target || fade.current < 1.0f;
        if (fading && ins > 0)
        {
            if (dry.getNumSamples() < n || dry.getNumChannels() < ins)
                dry.setSize (juce::jmax (ins, dry.getNumChannels()), juce::jmax (n, dry.getNumSamples()), false, false, true);
            for (int c = 0; c < juce::jmin (ins, buffer.getNumChannels()); ++c)
                dry.copyFrom (c, 0, buffer, c, 0, n);
        }

        // Does the fade reach 0 in this block? Run a copy of it, exactly as it will run below.
        auto ends = false;
        if (fading && fade.target == 0.0f)
        {
            auto probe = fade;
            for (int i = 0; i < n; ++i)
                probe.advance();
            ends = probe.current == 0.0f;
        }

        for (auto const event : midi)
            followNote (heardOn, event.data, event.numBytes);

        if (ends)
        {
            // All notes off, and explicit note-offs for every note the product was given
            // and not yet ended: products that never see controller 123 end theirs too.
            auto const last = juce::jmax (n, 1) - 1;
            for (int channel = 1; channel <= 16; ++channel)
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), last);
            endNotes (heardOn, midi, last);
        }

        instance->setPlayHead (getPlayHead());
        auto const started = std::chrono::steady_clock::now();
        instance->processBlock (buffer, midi);
        auto const spent = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        if (sampleRate > 0.0)
            cpu.store ((float) (0.9 * cpu.load() + 0.1 * (spent / juce::jmax ((double) n / sampleRate, 0.000001))));

        if (fading)
        {
            mixWithDry (buffer, n);
            if (fade.current == 0.0f)
                silent = true;
        }

        if (fade.target == 0.0f && fade.current == 0.0f)
        {
            // An off field sends no MIDI on: of what the product sent, only the endings of
            // notes it had started pass, and every note still sounding is ended here.
            kept.clear();
            for (auto const event : midi)
            {
                auto const note = NoteEvent::read (event.data, event.numBytes);
                if (note.kind == NoteEvent::off && sentOn[(size_t) note.channel][(size_t) note.key])
                {
                    sentOn[(size_t) note.channel][(size_t) note.key] = false;
                    kept.addEvent (event.data, event.numBytes, event.samplePosition);
                }
            }
            endNotes (sentOn, kept, juce::jmax (n, 1) - 1);
            mayHaveSent = false;
            midi.clear();
            midi.addEvents (kept, 0, -1, 0);
        }
        else
        {
            for (auto const event : midi)
                if (followNote (sentOn, event.data, event.numBytes))
                    mayHaveSent = true;
        }
    }

    // Pan.
    if (outs < 2)
    {
        leftGain.target = 1.0f;
        rightGain.target = 1.0f;
    }
    else
    {
        auto p = pan.load();
        if (! std::isfinite (p))
            p = 0.0f;
        auto const angle = p < -1.0f ? 0.0 : p > 1.0f ? juce::MathConstants<double>::halfPi
                                                       : (p + 1.0) * juce::MathConstants<double>::pi / 4.0;
        leftGain.target = (float) (std::cos (angle) * juce::MathConstants<double>::sqrt2);
        rightGain.target = (float) (std::sin (angle) * juce::MathConstants<double>::sqrt2);
    }

    if (mute.load())
        gain.target = 0.0f;

    auto const blockPeak = applyLevelAndPan (buffer, n);
    if (blockPeak > peak.load())
        peak.exchange (blockPeak);

    delay (buffer, n);
    feedTap (buffer, n);
    feedTake (buffer, n);
}

void FieldNode::passOrSilence (juce::AudioBuffer<float>& buffer) const
{
    // An effect passes its first min(ins, outs) channels through untouched; an instrument is silent.
    auto const from = ins > 0 ? juce::jmin (ins, outs) : 0;
    for (int c = from; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());
}

void FieldNode::endWhatWasSent (juce::MidiBuffer& midi, int time)
{
    endNotes (sentOn, midi, time);
    mayHaveSent = false;
}

void FieldNode::mixWithDry (juce::AudioBuffer<float>& buffer, int n)
{
    auto const channels = juce::jmin (outs, buffer.getNumChannels());
    auto* const* out = buffer.getArrayOfWritePointers();
    for (int i = 0; i < n; ++i)
    {
        auto const f = fade.advance();
        for (int j = 0; j < channels; ++j)
        {
            if (ins > 0)
            {
                auto const d = j < ins ? dry.getSample (j, i) : 0.0f;
                out[j][i] = out[j][i] * f + d * (1.0f - f);
            }
            else
            {
                out[j][i] *= f;
            }
        }
    }
}

float FieldNode::applyLevelAndPan (juce::AudioBuffer<float>& buffer, int n)
{
    auto const channels = juce::jmin (outs, buffer.getNumChannels());
    auto const nearOne = [] (Ramp const& r) { return r.settled() && std::abs (r.current - 1.0f) < 0.000001f; };

    if (gain.current == 1.0f && gain.settled() && nearOne (leftGain) && nearOne (rightGain))
    {
        if (buffer.hasBeenCleared())
            return 0.0f;
        auto blockPeak = 0.0f;
        for (int j = 0; j < channels; ++j)
            blockPeak = juce::jmax (blockPeak, largestMagnitude (buffer.getReadPointer (j), n));
        return blockPeak;
    }

    if (gain.settled() && leftGain.settled() && rightGain.settled())
    {
        // Settled gains: one vector multiply per channel.
        auto blockPeak = 0.0f;
        for (int j = 0; j < channels; ++j)
        {
            auto const g = gain.current * (j == 0 ? leftGain.current : j == 1 ? rightGain.current : 1.0f);
            blockPeak = juce::jmax (blockPeak, scaleAndMeasure (buffer.getWritePointer (j), g, n));
        }
        return blockPeak;
    }

    auto blockPeak = 0.0f;
    auto* const* out = buffer.getArrayOfWritePointers();
    for (int i = 0; i < n; ++i)
    {
        auto const g = gain.advance();
        auto const l = leftGain.advance();
        auto const r = rightGain.advance();
        for (int j = 0; j < channels; ++j)
        {
            auto const y = out[j][i] * (j == 0 ? g * l : j == 1 ? g * r : g);
            out[j][i] = y;
            blockPeak = juce::jmax (blockPeak, std::abs (y));
        }
    }
    return blockPeak;
}

int FieldNode::ringLengthFor (int lineUpSamples) const
{
    return preparedBlock + juce::jlimit (0, halfSecond, lineUpSamples) + 1;
}

void FieldNode::setLineUp (int samples)
{
    if (! rings.empty() && ringLengthFor (samples) > rings.back()->getNumSamples())
    {
        // The bigger ring is offered before the line-up that needs it is.
        rings.push_back (std::make_unique<juce::AudioBuffer<float>> (2, ringLengthFor (samples)));
        rings.back()->clear();
        newestRing.store (rings.back().get());
    }
    lineUp.store (samples);

    // Rings older than the one the audio thread took are no longer read.
    auto* const used = ringInUse.load();
    for (size_t i = 0; i < rings.size(); ++i)
        if (rings[i].get() == used)
        {
            rings.erase (rings.begin(), rings.begin() + (std::ptrdiff_t) i);
            break;
        }
}

void FieldNode::takeNewestRing()
{
    auto* const newest = newestRing.load();
    if (newest == line || newest == nullptr)
        return;

    // The history comes along, oldest first.
    for (int c = 0; c < 2; ++c)
    {
        auto const* from = line->getReadPointer (c);
        auto* to = newest->getWritePointer (c);
        auto const first = held - lineWrite;
        juce::FloatVectorOperations::copy (to, from + lineWrite, first);
        juce::FloatVectorOperations::copy (to + first, from, lineWrite);
    }
    lineWrite = 0;
    line = newest;
    ringInUse.store (newest);
}

void FieldNode::holdExactly (int samples)
{
    // Oldest first from the ring's start; then the oldest dropped, or silence
    // put before the oldest where the delay grew.
    for (int c = 0; c < 2; ++c)
    {
        auto* h = line->getWritePointer (c);
        std::rotate (h, h + lineWrite, h + held);
        if (samples < held)
        {
            std::memmove (h, h + held - samples, (size_t) samples * sizeof (float));
        }
        else
        {
            std::memmove (h + samples - held, h, (size_t) held * sizeof (float));
            juce::FloatVectorOperations::clear (h, samples - held);
        }
    }
    lineWrite = 0;
    held = samples;
}

void FieldNode::delay (juce::AudioBuffer<float>& buffer, int n)
{
    // The line-up first: a ring offered for it was offered before it.
    auto const wanted = lineUp.load();
    takeNewestRing();
    if (line == nullptr)
        return;

    // Held back at most half a second past the block, and no more than the ring holds.
    auto const length = line->getNumSamples();
    auto const d = juce::jmax (0, juce::jmin (wanted, preparedBlock + halfSecond - n, length - n - 1));
    if (d != held)
        holdExactly (d);

    auto const channels = juce::jmin (outs, buffer.getNumChannels(), 2);
    if (d <= 0 || channels < 1)
        return;

    // The ring holds exactly the last d samples, so that a block touches
    // little memory beyond its own.
    if (n >= d && lineScratch.getNumSamples() >= d)
    {
        // The ring's d samples start the block, the block moves on by d, and
        // its last d samples go into the ring.
        for (int c = 0; c < channels; ++c)
        {
            auto* x = buffer.getWritePointer (c);
            auto* h = line->getWritePointer (c);
            auto* end = lineScratch.getWritePointer (0);
            if (lineWrite != 0)
                std::rotate (h, h + lineWrite, h + d);
            juce::FloatVectorOperations::copy (end, x + n - d, d);
            std::memmove (x + d, x, (size_t) (n - d) * sizeof (float));
            juce::FloatVectorOperations::copy (x, h, d);
            juce::FloatVectorOperations::copy (h, end, d);
        }
        lineWrite = 0;
        return;
    }

    // A block shorter than the delay trades places with the ring's oldest samples.
    for (int c = 0; c < channels; ++c)
    {
        auto* x = buffer.getWritePointer (c);
        auto* h = line->getWritePointer (c);
        auto at = lineWrite;
        for (int done = 0; done < n;)
        {
            auto const run = juce::jmin (n - done, d - at);
            std::swap_ranges (x + done, x + done + run, h + at);
            done += run;
            at = (at + run) % d;
        }
    }
    lineWrite = (lineWrite + n) % d;
}

void FieldNode::feedTap (juce::AudioBuffer<float> const& buffer, int n)
{
    auto* const target = tap;
    if (target == nullptr || outs < 1 || buffer.getNumChannels() < 1)
        return;

    auto const at = tapPosition.load();
    auto const m = juce::jmin (target->getNumSamples() - at, n);
    if (m <= 0)
        return;

    if (target->getNumChannels() > 0)
    {
        auto const right = outs >= 2 && buffer.getNumChannels() >= 2 ? 1 : 0;
        auto const tapChannels = juce::jmin (2, target->getNumChannels());
        for (int c = 0; c < tapChannels; ++c)
        {
            if (buffer.hasBeenCleared())
                target->clear (c, at, m);
            else
                target->copyFrom (c, at, buffer, c == 0 ? 0 : right, 0, m);
        }
    }
    tapPosition.store (at + m);
}

void FieldNode::feedTake (juce::AudioBuffer<float> const& buffer, int n)
{
    auto* const slot = takeWriter.load (std::memory_order_acquire);
    if (slot == nullptr || *slot == nullptr)
        return;
    auto const* const window = takeWindow.load (std::memory_order_acquire);
    if (window == nullptr || window->first < 0 || outs < 1 || buffer.getNumChannels() < 1)
        return;

    auto const first = window->first;
    auto const end = juce::jmin (n, window->end);
    if (end <= first)
        return;

    auto const right = outs >= 2 && buffer.getNumChannels() >= 2 ? 1 : 0;
    float const* channels[2] = { buffer.getReadPointer (0) + first, buffer.getReadPointer (right) + first };
    (*slot)->write (channels, end - first);
}

} // namespace varo::moravel
