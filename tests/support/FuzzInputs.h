#pragma once

// One input of each fuzz target: outside bytes handed to the part of the
// program that reads them, with fake products and ports. The libFuzzer
// programs in fuzz/ call these for every input they try; the unit tests call
// them for the inputs kept under tests/fixtures/fuzz/, so that every input
// that once broke the program stays tried by the ordinary test run.
//
// Each function gives an empty text when the program held up, else what went
// wrong (a broken promise, not a crash: a crash ends the process by itself).
// They must run on the message thread, inside a juce::ScopedJuceInitialiser_GUI.

#include <cstddef>
#include <cstdint>

#include <juce_core/juce_core.h>

namespace varo::moravel::fuzz
{
/** A rig file: loaded into an engine on fake products (the demo products'
    names included), synchronised, rendered for a few blocks, asked why each
    field and gate is silent, saved and loaded again. */
juce::String rigFile (std::uint8_t const* data, std::size_t size);

/** "plugins.xml", then after the first zero byte the dead-man's pedal file:
    read by a catalog on a fake plug-in format, listed, made, scanned, written
    and read again by a second catalog. */
juce::String pluginsFile (std::uint8_t const* data, std::size_t size);

/** Command-line tokens, separated by zero bytes: parsed, their numbers read,
    and a short render on fake products when they ask for one. */
juce::String commandLine (std::uint8_t const* data, std::size_t size);

/** A stream of MIDI bytes from two inputs into Engine::takePortMessage, with
    audio blocks and engine timer ticks between the messages. */
juce::String midiBytes (std::uint8_t const* data, std::size_t size);

/** "settings.xml": read by the settings file the application makes, and every
    setting taken from it as the application takes it. */
juce::String settingsFile (std::uint8_t const* data, std::size_t size);

/** What a second launch sends to the running instance: the bytes arrive on
    the instance's socket, and what it delivers is taken as a rig file. */
juce::String secondLaunch (std::uint8_t const* data, std::size_t size);

/** A VST3 product's component state (what the framework's VST3 wrapper in
    a demo product is given: the product's own state, then the wrapper's
    tail): put into the VST3 host's state as a rig file keeps it, checked as
    the program checks a stored state, and when the check lets it through,
    read as the wrapper and the demo products read it. The promise: what is
    let through is read within its bytes, without an assertion. */
juce::String productState (std::uint8_t const* data, std::size_t size);

/** A folder of this process's own for the files the inputs need; HOME and
    XDG_CONFIG_HOME point into it from the first call. Emptied at exit. */
juce::File scratch();

} // namespace varo::moravel::fuzz
