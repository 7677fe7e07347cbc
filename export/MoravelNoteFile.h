#pragma once

// "ABOUT THIS EXPORT.txt": what was exported and what to set by hand in Live.

#include <juce_core/juce_core.h>

namespace varo::moravel::files
{
class Replacement;
}

namespace varo::moravel::live
{
/** What the note file tells. */
struct NoteFacts
{
    juce::String legalName;
    juce::Time time;
    int stemBars = 0;     // below 1 leaves out the stems line
    double tempo = 120.0;

    // What the set holds.
    int tracks = 0;       // tracks built for the rig's chains, returns not counted
    int returns = 0;      // return tracks
    int products = 0;     // products the set has a place for
    int leftOut = 0;      // of those, the ones without a device, to put in by hand
    int startSound = 0;   // with a device that opens on the product's start sound

    // The stems.
    int stems = 0;        // rendered, the whole mix among them
    int stemsWritten = 0; // of those, the ones written whole
    juce::StringArray stemNotes;

    juce::StringArray byHand;
};

/** "15 Dec 2026 5:07:09pm": day, month, year and the time on the 12-hour clock. */
juce::String exportDate (juce::Time const& time);

/** The line that says what the set holds: every product with its sound only
    when no product was left out and every sound went over. */
juce::String setLine (NoteFacts const& facts);

/** The line on the stems: only the stems that were written are promised. */
juce::String stemsLine (NoteFacts const& facts);

/** The note's text with line feeds. */
juce::String noteText (NoteFacts const& facts);

/** Writes the text in UTF-8 with carriage return and line feed line ends,
    through a file beside the target that then replaces it. */
bool writeNoteFile (juce::File const& file, juce::String const& text);

/** The same into the replacement's file, which its commit() puts in place:
    true when every byte is on the disk. */
bool writeNoteInto (files::Replacement& file, juce::String const& text);

} // namespace varo::moravel::live
