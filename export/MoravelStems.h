#pragma once

// Stems of an export: a second engine of the export's own plays a copy of the
// rig from bar 1, offline, and every field's output and the whole mix are
// written as 24-bit WAV files block by block as they are made, so that the
// memory it takes does not grow with the bars.

#include <vector>

#include <juce_core/juce_core.h>

#include "export/MoravelExport.h"
#include "export/MoravelStrip.h"

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::live
{
/** Samples in that many bars of four beats, taken up to the next whole sample. */
juce::int64 stemLength (int bars, double tempo, double rate);

/** "01 TELBAN", "03 FOSK (RETURN)": the stem's number (two digits at least)
    and the strip's short name. */
juce::String stemName (int number, Strip const& strip);

/** Renders bars of the live engine's rig (played on an engine of its own,
    made from the catalog) into the stems folder: one stem per strip that
    plays there and is no MIDI tool, in strip order, then "MAIN OUT (THE WHOLE
    MIX)". A stem that can't be written is skipped. */
void renderStems (Engine const& live, exporter::PluginSource& catalog, std::vector<Strip> const& strips,
                  juce::File const& stemsFolder, int bars, double rate);

} // namespace varo::moravel::live
