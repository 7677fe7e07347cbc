#pragma once

// The pop-up menu of one gate, shared by THE DITCH and THE GATES: open or
// close it, an audio gate's amount presets, a MIDI gate's channel, transpose
// and key zone (a split at the next key played included), the MIDI gate
// editor, removal, and MIDI learn of its amount or its switch.
//
// One function builds the menu, another carries out a chosen item id; the
// handler looks the gate up again when the choice arrives.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;

/** Shows the gate menu at the mouse; returns at once. */
void showGateMenu (Engine& engine, juce::String const& gateUid, std::function<void (juce::String const&)> say);

namespace ui
{
    using Say = std::function<void (juce::String const&)>;

    /** Item ids of the menu. */
    namespace gateItems
    {
        constexpr int openClose = 1, remove = 2, learnAmount = 3, learnOn = 4, shape = 5;
        constexpr int amount = 100;     // + percent
        constexpr int channel = 300;    // + channel, 0 for every channel
        constexpr int transpose = 448;  // + semitones
        constexpr int allKeys = 500, below = 501, above = 502, splitBelow = 503, splitAbove = 504;
    }

    /** Builds the gate menu and shows it asynchronously at the mouse. */
    void showGateMenuImpl (Engine& engine, juce::String const& gateUid, Say say);

    /** The menu of the gate as it stands now. */
    juce::PopupMenu buildGateMenu (Engine& engine, juce::String const& gateUid);

    /** Carries out a chosen item (0: dismissed); nothing when the gate is gone. */
    void handleGateMenu (Engine& engine, juce::String const& gateUid, Say const& say, int item);

    /** A split chosen with item 503 (below the key) or 504 (the key and up),
        once key arrives; nothing when the gate is gone by then. */
    void splitAtKey (Engine& engine, juce::String const& gateUid, int item, Say const& say, int key);
} // namespace ui
} // namespace varo::moravel
