#pragma once

// Stems of an export: a second engine of the export's own plays a copy of the
// rig from bar 1, offline, and every field's output and the whole mix are
// written as 24-bit WAV files block by block as they are made, so that the
// memory it takes does not grow with the bars.

#include <functional>
#include <memory>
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

class StemFile;

/** Stems rendered whole beside their files, which they take the place of
    only on commit(): until then every file there stays as it was, and a
    process that dies leaves none of them. */
struct RenderedStems
{
    RenderedStems();
    ~RenderedStems();
    RenderedStems (RenderedStems&&) noexcept;
    RenderedStems& operator= (RenderedStems&&) noexcept;

    /** One per stem, in order; Trouble::none for those whole and waiting
        for commit() (which sets `made`). Empty when the render was stopped. */
    std::vector<StemOutcome> outcomes;

    /** Puts every whole stem in its file's place, in order (the stems
        folder made with the first). False at the first that can't take its
        place (`problem` names it); those before it are in place then. */
    bool commit();

    /** The file names of the stems that commit() puts where no file was. */
    juce::StringArray newFiles() const;

    /** Drops the stems not yet in place: their files go, nothing takes a place. */
    void drop();

    juce::File problem;
    std::vector<std::unique_ptr<StemFile>> files;  // in the outcomes' order
};

/** Renders bars of the live engine's rig (played on an engine of its own,
    made from the catalog) into the stems folder: one stem per strip that
    plays there and is no MIDI tool, in strip order, then "MAIN OUT (THE WHOLE
    MIX)". Each stem is written beside its file and may take its place, on
    the result's commit(), only when whole: a stem that can't be written
    leaves whatever was there as it was, and the others are written. The
    stems folder is made as the first stem takes its place. `stopped` is
    asked block by block: once it says true the render ends, no stem is kept
    and the outcomes are empty. */
RenderedStems renderWholeStems (Engine const& live, exporter::PluginSource& catalog, std::vector<Strip> const& strips,
                                juce::File const& stemsFolder, int bars, double rate,
                                std::function<bool()> const& stopped = {});

/** As renderWholeStems, every whole stem then put in its place at once: one
    that can't take its place has Trouble::cantReplace. */
std::vector<StemOutcome> renderStems (Engine const& live, exporter::PluginSource& catalog, std::vector<Strip> const& strips,
                                      juce::File const& stemsFolder, int bars, double rate,
                                      std::function<bool()> const& stopped = {});

/** The notes on the stems: those that couldn't be written, how many of how
    many and why (one note per reason), the files from before that they
    leave in place, and the stems that are silent from start to end. */
juce::StringArray stemNotes (std::vector<StemOutcome> const& stems);

} // namespace varo::moravel::live
