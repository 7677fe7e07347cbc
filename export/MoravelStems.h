#pragma once

// Stems of an export: a second engine of the export's own plays a copy of the
// rig from bar 1, offline, and every field's output and the whole mix are
// written as 24-bit WAV files block by block as they are made, so that the
// memory it takes does not grow with the bars.

#include <functional>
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

/** What became of one stem. */
struct StemOutcome
{
    enum class Trouble
    {
        none,        // whole in its place
        noFolder,    // the stems folder couldn't be made
        cantOpen,    // no file could be opened (or no WAV writer made) for it
        incomplete,  // a write fell short: a full disk or a file size limit
        cantReplace  // whole, but it couldn't take the place of the file there
    };

    juce::String name;            // "01 HUM"
    juce::String fileName;        // "01 HUM.wav"
    Trouble trouble = Trouble::none;
    bool silent = true;           // every sample it holds is 0
    bool earlierKept = false;     // not written, and a file of its name from before stays
    bool made = false;            // written where no file was before
};

/** Renders bars of the live engine's rig (played on an engine of its own,
    made from the catalog) into the stems folder: one stem per strip that
    plays there and is no MIDI tool, in strip order, then "MAIN OUT (THE WHOLE
    MIX)". Each stem is written beside its file and takes its place only when
    whole: a stem that can't be written leaves whatever was there as it was,
    and the others are written. The stems folder is made as the first stem
    takes its place. `stopped` is asked block by block: once it says true
    the render ends, no stem takes a place and the outcomes are empty. */
std::vector<StemOutcome> renderStems (Engine const& live, exporter::PluginSource& catalog, std::vector<Strip> const& strips,
                                      juce::File const& stemsFolder, int bars, double rate,
                                      std::function<bool()> const& stopped = {});

/** The notes on the stems: those that couldn't be written, how many of how
    many and why (one note per reason), the files from before that they
    leave in place, and the stems that are silent from start to end. */
juce::StringArray stemNotes (std::vector<StemOutcome> const& stems);

} // namespace varo::moravel::live
