#pragma once

// The engine plays its graph itself. The juce::AudioProcessorGraph holds the
// nodes and the connections but is never prepared, so it never builds a
// render sequence of its own; the engine prepares the nodes and builds a
// RenderSequence from them after each pass of edits.
//
// A sequence plays as the framework's own would: the nodes in the same order,
// the same channels summed in the same order, the same buffers shared and
// copied, the same latency compensation and the same MIDI routing, with the
// audio and MIDI input and output nodes served from the block itself. One
// thing is left out on purpose: the framework holds each processor's callback
// lock round its processBlock, and a sequence takes no lock on the audio
// thread, so it calls processBlock without it. Nothing in this program takes
// a product's callback lock to change it while it plays.
// Only the planning differs: the node order comes from ancestor bit sets and
// each buffer is freed from a table of its output's last use instead of a walk
// over every later node, so a build costs a few milliseconds where the
// framework's took a tenth of a second at a hundred fields.
//
// A SequenceExchange hands each new sequence to the audio thread without a
// lock; the message thread frees the ones the audio thread has left behind.

#include <atomic>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

namespace varo::moravel
{
/** The rate and block size a sequence and its nodes were prepared for. */
struct RenderSettings
{
    double sampleRate = 0.0;
    int blockSize = 0;

    bool operator== (RenderSettings const& other) const noexcept
    {
        return sampleRate == other.sampleRate && blockSize == other.blockSize;
    }
    bool operator!= (RenderSettings const& other) const noexcept { return ! operator== (other); }
};

class RenderSequence
{
public:
    using Graph = juce::AudioProcessorGraph;
    using Node = Graph::Node;
    using NodeID = Graph::NodeID;
    using Connection = Graph::Connection;
    using NodeAndChannel = Graph::NodeAndChannel;
    using Nodes = juce::ReferenceCountedArray<Node>;

    /** A sequence that plays silence (nothing prepared). */
    RenderSequence();

    /** The steps that play these nodes (in id order, as the graph holds them)
        through these connections, with buffers for blocks of up to
        settings.blockSize samples. The nodes must be prepared already. The
        buffers go into the memory of `recycled` when it holds enough: a
        build then touches no fresh pages. */
    RenderSequence (Nodes const& nodes, std::vector<Connection> const& connections, RenderSettings settings,
                    juce::AudioBuffer<float> recycled = {});

    ~RenderSequence();

    /** Plays one block (audio thread). The buffer's channels are the audio
        input node's source and receive what reaches the audio output node;
        the MIDI buffer likewise for the MIDI input and output nodes. */
    void perform (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead) noexcept;

    /** False for the silent sequence. */
    bool plays() const noexcept { return playable; }

    RenderSettings const& getSettings() const noexcept { return settings; }

    /** The latency of the path into the last node without outputs. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** The nodes in the order they play. */
    std::vector<NodeID> const& getOrder() const noexcept { return order; }

    /** Gives up the memory of the buffers, for a later build (message thread,
        once the audio thread no longer plays this sequence). */
    juce::AudioBuffer<float> releaseBuffers() noexcept { return std::move (rendering); }

    /** Audio and MIDI buffers the plan uses (the shared empty one included). */
    int numAudioBuffers() const noexcept { return audioBufferCount; }
    int numMidiBuffers() const noexcept { return midiBufferCount; }

private:
    class Planner;

    enum class Op : unsigned char
    {
        clear, copy, add, delay,             // audio channels
        clearMidi, copyMidi, addMidi,        // MIDI buffers
        process                              // a node
    };

    struct Step
    {
        Op op;
        int from = 0;   // source buffer, or the delay line or process record
        int to = 0;     // destination buffer
    };

    /** A channel delayed by a node's missing latency. */
    struct DelayLine
    {
        std::vector<float> ring;
        int channel = 0;
        int readIndex = 0;
        int writeIndex = 0;
    };

    /** A node's call: its channels' buffers and its MIDI buffer. */
    struct Process
    {
        Node::Ptr node;
        juce::AudioProcessor* processor = nullptr;
        Graph::AudioGraphIOProcessor* io = nullptr;  // set for the graph's own input and output nodes
        std::vector<int> bufferOf;                   // buffer index per channel
        std::vector<float*> channels;
        int midiBuffer = 0;

        /** For a node of 32 channels or more, whose view onto the channels
            would need a heap call each block: its own buffer, copied in and out. */
        juce::AudioBuffer<float> wide;
    };

    void prepareBuffers (juce::AudioBuffer<float> recycled);
    void performChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead) noexcept;
    void run (Process& p, int numSamples, juce::AudioPlayHead* playHead) noexcept;
    void call (Process& p, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) noexcept;
    void serveIO (Graph::AudioGraphIOProcessor& io, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) noexcept;

    bool playable = false;
    RenderSettings settings;
    int latencySamples = 0;
    std::vector<NodeID> order;
    int audioBufferCount = 1;
    int midiBufferCount = 1;

    std::vector<Step> steps;
    std::vector<DelayLine> delays;
    std::vector<Process> processes;

    juce::AudioBuffer<float> rendering;
    juce::AudioBuffer<float> output;
    juce::AudioBuffer<float>* input = nullptr;
    std::vector<juce::MidiBuffer> midiBuffers;
    juce::MidiBuffer* midiInput = nullptr;
    juce::MidiBuffer midiOutput;
    juce::MidiBuffer midiChunk;

    JUCE_DECLARE_NON_COPYABLE (RenderSequence)
};

/** Hands sequences built on the message thread to the audio thread without a
    lock or a heap call on the audio side. The message thread owns every
    sequence and frees each one once the audio thread has moved past it. */
class SequenceExchange
{
public:
    SequenceExchange() = default;
    ~SequenceExchange();

    /** Message thread: the sequence the audio thread takes at its next block.
        One offered before and never taken is freed at once. */
    void offer (std::unique_ptr<RenderSequence> sequence);

    /** Audio thread: the newest sequence offered, or null before the first. */
    RenderSequence* take() noexcept;

    /** Audio side, when the device stops: the sequence in hand is let go, so
        that a later block plays only a sequence offered after the stop (or
        nothing). Touches nothing the message thread owns. */
    void leave() noexcept { current = nullptr; }

    /** Message thread: frees the sequences the audio thread has left. */
    void collect();

    /** Message thread, with no block running: frees every sequence. */
    void clear();

    /** Message thread: the buffers of the biggest sequence freed since the
        last call, for the next build to reuse. */
    juce::AudioBuffer<float> takeSpareBuffers() noexcept { return std::move (spare); }

    /** Message thread: how many sequences are held (for tests). */
    size_t held() const noexcept { return owned.size(); }

private:
    std::atomic<RenderSequence*> offered { nullptr };
    std::atomic<RenderSequence*> inUse { nullptr };
    RenderSequence* current = nullptr;                     // audio thread only
    std::vector<std::unique_ptr<RenderSequence>> owned;    // message thread; oldest first
    juce::AudioBuffer<float> spare;                         // message thread

    void release (std::unique_ptr<RenderSequence>& sequence);

    JUCE_DECLARE_NON_COPYABLE (SequenceExchange)
};

} // namespace varo::moravel
