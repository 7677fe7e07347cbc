#pragma once

// "ABOUT THIS EXPORT.txt": what was exported and what to set by hand in Live.

#include <juce_core/juce_core.h>

namespace varo::moravel::live
{
/** "15 Dec 2026 5:07:09pm": day, month, year and the time on the 12-hour clock. */
juce::String exportDate (juce::Time const& time);

/** The note's text with line feeds. stemBars below 1 leaves out the stems line. */
juce::String noteText (juce::String const& legalName, juce::Time const& time, int stemBars, double tempo,
                       juce::StringArray const& notes);

/** Writes the text in UTF-8 with carriage return and line feed line ends,
    through a file beside the target that then replaces it. */
bool writeNoteFile (juce::File const& file, juce::String const& text);

} // namespace varo::moravel::live
