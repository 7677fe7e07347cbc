#pragma once

// The Live set export: writes the engine's current rig into a folder as an
// Ableton Live set, with stems rendered offline and a copy of the last take.

#include <juce_core/juce_core.h>

namespace varo::moravel
{
class Engine;
class Catalog;

namespace exporter
{
    /** What an export is asked for. */
    struct Options
    {
        int stemBars = 0;            // bars of stems from bar 1; 0 or less for the Live set alone
        double sampleRate = 48000.0; // of the stems render and of the product instances made for it
    };

    /** What an export gives back. */
    struct Result
    {
        bool ok = false;           // true only when the whole export succeeded
        juce::String message;      // why it failed
        juce::File setFile;        // the written ".als"
        juce::File stemsFolder;    // where the stems went, when stems were rendered
        juce::StringArray byHand;  // one note per thing Live has no place for
    };

    /** Writes the engine's rig into the folder as a Live set. Message thread. */
    Result toAbleton (Engine& engine, Catalog& catalog, juce::File const& folder, Options const& options);

} // namespace exporter
} // namespace varo::moravel
