#pragma once

// What the page and panel tests stand on: an engine on the fake products and
// a fake port hub with one MIDI input ("KEYS") and one output ("SYNTH OUT"),
// a status line that records what it is told, and keys played through the hub.

#include <gtest/gtest.h>

#include <memory>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"
#include "unit/RigBuilder.h"

namespace varo::moravel::test
{
struct UiRig
{
    FakeMaker maker;
    FakePortHub ports { { "KEYS" }, { "SYNTH OUT" } };
    Engine engine { maker, ports };
    juce::StringArray said;

    std::function<void (juce::String const&)> say()
    {
        return [this] (juce::String const& text) { said.add (text); };
    }

    /** Prepares the engine with that many interface inputs and builds the rig's nodes. */
    void start (int ins = 2)
    {
        engine.prepareFor (ins, 2, 48000.0, 512);
        engine.sync();
    }

    /** A note-on played on "KEYS", handed on by the engine's timer. */
    void playKey (int key)
    {
        ASSERT_TRUE (ports.deliverNow ("KEYS", juce::MidiMessage::noteOn (1, key, (juce::uint8) 100)));
        engine.timerCallback();
    }

    int steps() const { return undoTitles (engine).size(); }
    juce::String lastStep() const { return undoTitles (engine)[0]; }  // newest first
};

} // namespace varo::moravel::test
