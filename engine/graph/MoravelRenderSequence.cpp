// Playing a planned render sequence on the audio thread, and handing new
// sequences to it.

#include "engine/graph/MoravelRenderSequence.h"

#include <algorithm>

namespace varo::moravel
{
namespace
{
    // Room each MIDI buffer has before a block adds to it.
    constexpr size_t midiRoom = 512;

    // Channels a block may bring: the engine takes at most 32 a side. A
    // block with more makes the output buffer grow on the audio thread.
    constexpr int mostChannels = 33;

    // From this many channels on, a juce::AudioBuffer that refers to
    // channels of other memory asks the heap for its list of pointers.
    constexpr int wideChannels = 32;
}

//==============================================================================
void RenderSequence::prepareBuffers (juce::AudioBuffer<float> recycled)
{
    auto const block = settings.blockSize;

    rendering = std::move (recycled);
    // With avoidReallocating set, this keeps the recycled memory when it is large enough. The old
    // samples stay in it, so the clear below is what stops an earlier sequence's audio from
    // sounding.
    rendering.setSize (audioBufferCount + 1, block, false, false, true);
    rendering.clear();
    output.setSize (mostChannels, block);
    output.clear();

    midiBuffers.resize ((size_t) midiBufferCount);
    for (auto& m : midiBuffers)
        m.ensureSize (midiRoom);
    midiOutput.ensureSize (midiRoom);
    midiChunk.ensureSize (midiRoom);

    // The channel pointers are taken only after the resize, which may move the memory. Resizing
    // rendering later would leave every Process::channels entry dangling.
    auto* const* writable = rendering.getArrayOfWritePointers();
    for (auto& p : processes)
    {
        p.channels.resize (p.bufferOf.size());
        for (size_t i = 0; i < p.bufferOf.size(); ++i)
            p.channels[i] = writable[p.bufferOf[i]];
        // Allocated here at full block length, so that the setSize in run only has to shrink it.
        if ((int) p.channels.size() >= wideChannels)
            p.wide.setSize ((int) p.channels.size(), block);
    }
}

void RenderSequence::perform (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                              juce::AudioPlayHead* playHead) noexcept
{
    auto const numSamples = buffer.getNumSamples();
    auto const most = rendering.getNumSamples();

    if (! playable)
    {
        // Both buffers still hold the caller's input, which would otherwise pass straight through
        // as output.
        buffer.clear();
        midi.clear();
        return;
    }

    if (numSamples <= most)
    {
        performChunk (buffer, midi, playHead);
        return;
    }

    // Longer than the buffers: in pieces, each with its own share of the MIDI.
    for (int start = 0; start < numSamples; start += most)
    {
        // With buffers of 512 samples, a block of 1200 is played as pieces of 512, 512 and 176.
        auto const length = std::min (most, numSamples - start);
        // The piece refers to the caller's own channels from start on, so what performChunk writes
        // lands directly in the block.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        midiChunk.clear();
        // The offset makes event times relative to the piece: an event at sample 600 goes to the
        // piece starting at 512 and becomes 88.
        midiChunk.addEvents (midi, start, length, -start);
        performChunk (piece, midiChunk, playHead);
    }
}

void RenderSequence::performChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                   juce::AudioPlayHead* playHead) noexcept
{
    auto const n = buffer.getNumSamples();
    auto* const* ch = rendering.getArrayOfWritePointers();

    // input and midiInput are valid only while the steps below run; serveIO reads the block
    // through them.
    input = &buffer;
    // Output is gathered apart from the caller's buffer, because an input node may still have to
    // read that buffer after an output node has played. The last argument keeps the memory
    // reserved by prepareBuffers.
    output.setSize (std::max (1, buffer.getNumChannels()), n, false, false, true);
    output.clear();
    midiInput = &midi;
    midiOutput.clear();

    for (auto const& step : steps)
    {
        switch (step.op)
        {
            case Op::clear:
                juce::FloatVectorOperations::clear (ch[step.to], n);
                break;

            case Op::copy:
                juce::FloatVectorOperations::copy (ch[step.to], ch[step.from], n);
                break;

            case Op::add:
                juce::FloatVectorOperations::add (ch[step.to], ch[step.from], n);
                break;

            case Op::delay:
            {
                // For this step, from is an index into delays, not a buffer, and the channel is
                // delayed in place.
                auto& line = delays[(size_t) step.from];
                auto* data = ch[line.channel];
                auto const size = (int) line.ring.size();
                for (int i = n; --i >= 0;)
                {
                    // Writing before reading lets equal indices pass a sample through undelayed.
                    // Otherwise the delay is the distance from read to write index: in a ring of 4
                    // with read 0 and write 3, a sample comes out three samples later. The indices
                    // persist between blocks, so the delay runs on across block edges.
                    line.ring[(size_t) line.writeIndex] = *data;
                    *data++ = line.ring[(size_t) line.readIndex];
                    if (++line.readIndex >= size)
                        line.readIndex = 0;
                    if (++line.writeIndex >= size)
                        line.writeIndex = 0;
                }
                break;
            }

            case Op::clearMidi:
                midiBuffers[(size_t) step.to].clear();
                break;

            case Op::copyMidi:
            {
                // Byte for byte; a longer message grows the buffer through its own call.
                auto const& from = midiBuffers[(size_t) step.from];
                auto& to = midiBuffers[(size_t) step.to];
                to.ensureSize ((size_t) from.data.size());
                // clearQuick keeps the storage, where clear would free it and force a heap call on
                // the audio thread.
                to.data.clearQuick();
                to.data.addArray (from.data.begin(), from.data.size());
                break;
            }

            case Op::addMidi:
                midiBuffers[(size_t) step.to].addEvents (midiBuffers[(size_t) step.from], 0, n, 0);
                break;

            case Op::process:
                run (processes[(size_t) step.from], n, playHead);
                break;
        }
    }

    // Only now may the block be overwritten, since all steps have finished reading it. Channels
    // that no output node added to come out silent.
    for (int i = 0; i < buffer.getNumChannels(); ++i)
        buffer.copyFrom (i, 0, output, i, 0, n);

    // midi is the buffer midiInput points at, so it must not be cleared before the steps are done.
    midi.clear();
    midi.addEvents (midiOutput, 0, n, 0);
    input = nullptr;
    midiInput = nullptr;
}

void RenderSequence::run (Process& p, int numSamples, juce::AudioPlayHead* playHead) noexcept
{
    auto& processor = *p.processor;
    processor.setPlayHead (playHead);

    // A processor without any channels gets an empty audio buffer, even if its record lists some.
    auto const silentNode = processor.getTotalNumInputChannels() == 0 && processor.getTotalNumOutputChannels() == 0;
    auto const count = silentNode ? 0 : (int) p.channels.size();
    auto& midi = midiBuffers[(size_t) p.midiBuffer];

    if (count < wideChannels)
    {
        // This is a view onto the rendering channels, so the processor works in place and later
        // steps see its result without a copy.
        juce::AudioBuffer<float> audio (p.channels.data(), count, numSamples);
        call (p, audio, midi);
        return;
    }

    auto& audio = p.wide;
    audio.setSize (count, numSamples, false, false, true);
    for (int c = 0; c < count; ++c)
        juce::FloatVectorOperations::copy (audio.getWritePointer (c), p.channels[(size_t) c], numSamples);
    call (p, audio, midi);
    for (int c = 0; c < count; ++c)
        juce::FloatVectorOperations::copy (p.channels[(size_t) c], audio.getReadPointer (c), numSamples);
}

void RenderSequence::call (Process& p, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) noexcept
{
    auto& processor = *p.processor;
    // The order of these tests matters. Suspension wins over everything and silences the audio but
    // leaves the MIDI as it is. A bypassed processor that has its own bypass parameter still gets
    // processBlock and is expected to act on that parameter itself.
    if (processor.isSuspended())
        audio.clear();
    else if (p.node->isBypassed() && processor.getBypassParameter() == nullptr)
        processor.processBlockBypassed (audio, midi);
    else if (p.io != nullptr)
        serveIO (*p.io, audio, midi);
    else
        processor.processBlock (audio, midi);
}

void RenderSequence::serveIO (Graph::AudioGraphIOProcessor& io, juce::AudioBuffer<float>& audio,
                              juce::MidiBuffer& midi) noexcept
{
    using IO = Graph::AudioGraphIOProcessor;
    auto const n = audio.getNumSamples();

    switch (io.getType())
    {
        case IO::audioOutputNode:
            // Adding rather than copying lets several output nodes sum; channels beyond the
            // smaller count are ignored.
            for (int i = std::min (output.getNumChannels(), audio.getNumChannels()); --i >= 0;)
                output.addFrom (i, 0, audio, i, 0, n);
            break;

        case IO::audioInputNode:
            // The copy replaces the node's channels, and those beyond the block's count keep what
            // earlier steps left there.
            for (int i = std::min (input->getNumChannels(), audio.getNumChannels()); --i >= 0;)
                audio.copyFrom (i, 0, *input, i, 0, n);
            break;

        case IO::midiOutputNode:
            midiOutput.addEvents (midi, 0, n, 0);
            break;

        case IO::midiInputNode:
            midi.addEvents (*midiInput, 0, n, 0);
            break;

        default:
            break;
    }
}

//==============================================================================
SequenceExchange::~SequenceExchange()
{
    clear();
}

void SequenceExchange::offer (std::unique_ptr<RenderSequence> sequence)
{
    auto* const next = sequence.get();
    // Ownership is recorded before the pointer is published, so whatever the audio thread can take
    // is already held here.
    owned.push_back (std::move (sequence));

    // The exchange gives each pointer to one side only. If A comes back when B is offered, take
    // never returned A, so no block can be playing it and it can be freed at once.
    if (auto* const untaken = offered.exchange (next, std::memory_order_acq_rel); untaken != nullptr)
    {
        auto const at = std::find_if (owned.begin(), owned.end(), [untaken] (auto const& s) { return s.get() == untaken; });
        release (*at);
        owned.erase (at);
    }

    collect();
}

void SequenceExchange::release (std::unique_ptr<RenderSequence>& sequence)
{
    // The buffers must be moved out before the sequence is destroyed. The larger set is kept: 40
    // channels of 512 samples (20480) replace 60 of 256 (15360). The caller must then erase the
    // entry, which is left null.
    auto buffers = sequence->releaseBuffers();
    if ((size_t) buffers.getNumChannels() * (size_t) buffers.getNumSamples()
        > (size_t) spare.getNumChannels() * (size_t) spare.getNumSamples())
        spare = std::move (buffers);
    sequence.reset();
}

RenderSequence* SequenceExchange::take() noexcept
{
    if (auto* const next = offered.exchange (nullptr, std::memory_order_acq_rel); next != nullptr)
    {
        current = next;
        // Storing the new sequence says that the previous one is finished with, so take must be
        // called between blocks, never during one. The release order pairs with the acquire in
        // collect, making all use of the old sequence visible before it is freed.
        inUse.store (next, std::memory_order_release);
    }
    return current;
}

void SequenceExchange::collect()
{
    // leave does not reset inUse, so a sequence let go there stays owned until a newer one has
    // been taken.
    auto* const used = inUse.load (std::memory_order_acquire);
    if (used == nullptr)
        return;

    // Everything older than what the audio thread uses now: it never goes back.
    auto const at = std::find_if (owned.begin(), owned.end(), [used] (auto const& s) { return s.get() == used; });
    if (at == owned.end())
        return;
    for (auto it = owned.begin(); it != at; ++it)
        release (*it);
    // With A, B and C owned and B in use, only A goes; C may still be waiting in offered.
    owned.erase (owned.begin(), at);
}

void SequenceExchange::clear()
{
    // The pointers are reset along with the sequences so that a later take returns null instead of
    // a freed one. current belongs to the audio side and is not atomic, which is why no block may
    // be running.
    offered.store (nullptr);
    inUse.store (nullptr);
    current = nullptr;
    owned.clear();
    spare = {};
}

} // namespace varo::moravel
