#pragma once

// A product as a device of a Live set: an Audio Unit device whose preset
// carries the product's sound, converted from the state the rig stored.

#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "export/MoravelExport.h"
#include "export/MoravelStrip.h"

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::live
{
/** Makes the device of each strip, noting what cannot go over. */
class DeviceMaker
{
public:
    DeviceMaker (Engine const& engine, exporter::PluginSource& catalog, double sampleRate, juce::StringArray& notes);

    /** The "AuPluginDevice" of the strip's product, or null (with a note). */
    std::unique_ptr<juce::XmlElement> make (Strip const& strip);

    /** Notes the strip's product as left out of the set, for that reason
        (a text behind its short name), where no device could be placed. */
    void noPlaceFor (Strip const& strip, juce::String const& why);

    /** How the products went over. */
    struct Tally
    {
        int products = 0;    // asked for, one per strip that has a place in the set
        int leftOut = 0;     // of those, the ones without a device
        int startSound = 0;  // with a device that opens on the product's start sound instead of the rig's
    };

    Tally const& tally() const { return counts; }

private:
    std::unique_ptr<juce::XmlElement> leaveOut (Strip const& strip, juce::String const& why);

    /** The sound of a product whose stored state is not an Audio Unit's, made
        on a fresh instance of its Audio Unit. */
    juce::MemoryBlock soundFromInstance (juce::PluginDescription const& description, Strip const& strip,
                                         juce::String const& stateFormat, juce::MemoryBlock const& stored);

    Engine const& engine;
    exporter::PluginSource& catalog;
    double const sampleRate;
    juce::StringArray& notes;
    Tally counts;
    bool onStartSound = false;  // the last sound made on an instance is the product's start sound
};

/** A VST3 host's stored state (the framework's binary XML) reduced to the
    product's own component state, without the framework's private trailer;
    empty when it holds none. */
juce::MemoryBlock unwrapVst3State (juce::MemoryBlock const& stored);

/** c0 * 2^24 + c1 * 2^16 + c2 * 2^8 + c3 for a text of four characters, else 0. */
int fourCC (juce::String const& text);

/** The sound as Live keeps it: upper-case hexadecimal in lines of 80 digits,
    a line feed before each line and one after the last. */
juce::String soundText (juce::MemoryBlock const& sound);

/** The device element for a product of that description, on or off, with the sound. */
std::unique_ptr<juce::XmlElement> deviceElement (juce::PluginDescription const& description, bool on,
                                                 juce::MemoryBlock const& sound);

} // namespace varo::moravel::live
