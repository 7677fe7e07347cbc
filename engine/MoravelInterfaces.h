#pragma once

// What the engine needs of the world outside: a source of products and a
// source of MIDI ports. The engine is written against these alone; the
// application implements them with the plug-in catalog and the system's MIDI
// devices, offline renders and tests with their own.

#include <functional>
#include <memory>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace varo::moravel
{
/** One installed product. */
struct ProductInfo
{
    juce::String name;        // as the plug-in reports it, "VARO " included
    juce::String format;      // "AudioUnit" or "VST3"
    juce::String identifier;  // juce::PluginDescription::createIdentifierString
    juce::String kind;        // rig::kInstrument, rig::kEffect or rig::kMidiTool
    bool takesMidi = false;
    bool isMidiTool = false;
    int ins = 0;
    int outs = 0;
};

/** The engine's source of products. */
class Maker
{
public:
    virtual ~Maker() = default;

    /** One entry per product name, in ascending byte order of the names. */
    virtual std::vector<ProductInfo> products() const = 0;

    /** A new instance, or null with the error text set (it may stay empty). */
    virtual std::unique_ptr<juce::AudioPluginInstance> make (ProductInfo const& product,
                                                             double sampleRate,
                                                             int blockSize,
                                                             juce::String& error) = 0;

    /** The product of that name, from the preferred format's description when it
        has one (an empty format means any); false, result untouched, when unknown. */
    virtual bool find (juce::String const& name, juce::String const& preferredFormat, ProductInfo& result) const = 0;
};

/** One opened MIDI output. The outlet node holds it as Outlet::Sink. */
class MidiSink
{
public:
    virtual ~MidiSink() = default;

    /** Schedules every message for now plus the lateness plus its sample
        position at the given rate, and returns at once. Called on the audio thread. */
    virtual void send (juce::MidiBuffer const& messages, double sampleRate, double lateMs) = 0;
};

/** The engine's source of MIDI ports. */
class PortHub
{
public:
    virtual ~PortHub() = default;

    virtual juce::StringArray inputs() const = 0;
    virtual juce::StringArray outputs() const = 0;

    /** Afterwards exactly the present inputs named are open; an empty list closes all. */
    virtual void listenTo (juce::StringArray const& names) = 0;

    /** A sink of its own on the named output, or null when it can't be opened. */
    virtual std::unique_ptr<MidiSink> openOutput (juce::String const& name) = 0;

    /** Called on the MIDI input thread for every message of every open input.
        Set it before the first input opens; close every input before clearing it. */
    std::function<void (juce::String const& port, juce::MidiMessage const& message)> onMessage;
};

/** A hub with no ports, for offline renders. */
class NoPorts final : public PortHub
{
public:
    juce::StringArray inputs() const override { return {}; }
    juce::StringArray outputs() const override { return {}; }
    void listenTo (juce::StringArray const&) override {}
    std::unique_ptr<MidiSink> openOutput (juce::String const&) override { return {}; }
};

} // namespace varo::moravel
