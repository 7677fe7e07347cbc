#pragma once

// The graph nodes that carry MIDI: the MIDI gate (filters and reshapes, and
// remembers every note it started), the river (one MIDI input brought into the
// graph), the outlet (one MIDI output, with MIDI clock) and the hardware node
// that stands in for the product of a box on the desk.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/MoravelInterfaces.h"
#include "engine/graph/MoravelPlumbing.h"
#include "engine/rig/MoravelMidiShape.h"

namespace varo::moravel
{
/** One flag per MIDI channel (index 0 to 15) and key. */
using NoteFlags = std::array<std::array<bool, 128>, 16>;

/** The engine's table of controllers that drive the rig, at (channel - 1) * 128 + number. */
using LearnTable = std::array<std::atomic<bool>, 2048>;

/** What a MIDI message is to the note tables. */
struct NoteEvent
{
    enum Kind
    {
        other,      // not a note message
        on,         // note-on with velocity above 0
        off,        // note-off, or note-on with velocity 0
        malformed   // a note message too short or with a data byte of 0x80 or above
    };

    Kind kind = other;
    int channel = 0;   // index 0 to 15
    int key = 0;
    int velocity = 0;

    static NoteEvent read (juce::uint8 const* data, int size) noexcept;
};

/** Marks a note-on and unmarks a note-off; returns false for a malformed note message. */
bool followNote (NoteFlags& flags, juce::uint8 const* data, int size) noexcept;

/** Adds a note-off with velocity 0 at `time` for every marked note, channel then
    key order, and unmarks them all. */
void endNotes (NoteFlags& flags, juce::MidiBuffer& into, int time);

//==============================================================================
/** The node of one MIDI gate. */
class MidiGate final : public Plumbing
{
public:
    /** What one incoming key started: up to three keys and the channel they went out on. */
    struct Held
    {
        int notes[3] { -1, -1, -1 };
        int channel = 0;
    };

    MidiGate();
    ~MidiGate() override = default;

    juce::String const getName() const override { return "MIDI GATE"; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }

    /** Adds a note-off for every key the record holds, on its channel at `time`, and empties it. */
    static void endHeld (Held& record, juce::MidiBuffer& into, int time);

    /** Stores a whole shape into the atomics below (each one on its own). */
    void setShape (MidiShape const& shape) noexcept;

    std::atomic<bool> on { true };
    // The shape, MidiShape's defaults until setShape.
    std::atomic<int> channel, channelOut, transpose, lowest, highest, velLow, velHigh, velFixed;
    std::atomic<bool> octDown, octUp;

    /** By input channel (index 0 to 15) and key. Audio thread only. */
    std::array<std::array<Held, 128>, 16> held;
    bool wasOpen = true;

private:
    juce::MidiBuffer built;

    JUCE_DECLARE_NON_COPYABLE (MidiGate)
};

//==============================================================================
/** One MIDI input (or every input, "all") brought into the graph. */
class RiverIn final : public Plumbing
{
public:
    /** The collector is reset at once to `sampleRate` (44100 when that is not above 0),
        so a message queued before the first prepareToPlay finds it ready. */
    RiverIn (juce::String const& port, LearnTable const* learned, double sampleRate);
    ~RiverIn() override = default;

    juce::String const getName() const override { return "MIDI IN " + port; }
    void prepareToPlay (double rate, int block) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }

    juce::String const port;
    LearnTable const* const learned;
    juce::MidiMessageCollector collector;

private:
    double collectorRate = 44100.0;
    juce::MidiBuffer incoming;

    JUCE_DECLARE_NON_COPYABLE (RiverIn)
};

//==============================================================================
/** One MIDI output: sends what reaches it, late by the line-up, with MIDI clock when asked. */
class Outlet final : public Plumbing
{
public:
    using Sink = MidiSink;

    Outlet (juce::String const& port, Clock const* transport, std::unique_ptr<Sink> sink);

    /** Ends every note that went out and was not ended, through the sink, before the sink goes. */
    ~Outlet() override;

    juce::String const getName() const override { return "MIDI OUT " + port; }
    void prepareToPlay (double rate, int block) override;

    /** The engine lets go of the node (the audio device stopped): ends every
        note that went out and was not ended, through the sink, since no
        block carries the key-ups that come meanwhile. Message thread. */
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return true; }

    std::atomic<bool> clock { false };
    std::atomic<double> late { 0.0 };
    juce::String const port;
    Clock const* const transport;
    std::unique_ptr<Sink> sink;
    juce::MidiBuffer out;
    NoteFlags sounding {};
    double sampleRate = 44100.0;
    bool wasClock = false;

private:
    JUCE_DECLARE_NON_COPYABLE (Outlet)
};

//==============================================================================
/** Stands in for the product of a box on the desk: its sound passes untouched,
    the MIDI that reaches it goes at once to the box's port on the box's channel. */
class HardwareNode final : public Plumbing
{
public:
    /** `channel` is the field's "hwChannel", 1 to 16, or 0 to keep each message's channel. */
    HardwareNode (juce::String const& name, std::unique_ptr<MidiSink> sink, int channel);

    /** Ends every note that went out and was not ended, through the sink, before the sink goes. */
    ~HardwareNode() override;

    juce::String const getName() const override { return name; }
    void prepareToPlay (double rate, int block) override;

    /** As the outlet's: the notes sounding on the box end when the engine lets go. */
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::String const name;
    std::unique_ptr<MidiSink> sink;
    int const channel;
    NoteFlags sounding {};
    double sampleRate = 44100.0;

private:
    juce::MidiBuffer block;

    JUCE_DECLARE_NON_COPYABLE (HardwareNode)
};

} // namespace varo::moravel
