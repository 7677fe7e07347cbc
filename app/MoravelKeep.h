#pragma once

// What the program keeps between runs, looked at when it starts: the settings
// folder and its files, the working rig, and what a write killed before its
// rename left behind. Whatever will not be kept is said at start, while the
// user can still act; a working rig that can't be read is kept aside, never
// written over.

#include <juce_core/juce_core.h>

namespace varo::moravel::keep
{
/** True when the folder is there and this process may make and replace files in it. */
bool folderWritable (juce::File const& folder);

/** Where an unreadable working rig is kept: beside it, its name with
    " UNREADABLE " (or what else is `why`) and the time ("%Y-%m-%d %H.%M.%S"),
    the same extension; a name already taken gets a number. */
juce::File asideFile (juce::File const& rigFile, juce::Time when, juce::String const& why = "UNREADABLE");

/** Moves a working rig that can't be read (or is not opened for `why`) to its
    `asideFile`. The file it now is, or the empty file when it could not be
    moved (it stays as it was). */
juce::File setAside (juce::File const& rigFile, juce::Time when, juce::String const& why = "UNREADABLE");

/** The status line for an unreadable working rig: where it was kept, or that
    it stays as it was (`aside` empty). */
juce::String unreadableText (juce::File const& rigFile, juce::File const& aside);

/** The status line while the working rig can't be written as the rig
    changes: why (as files::replaceWithBytes says it), and where it is. */
juce::String notKeptText (juce::File const& rigFile, juce::String const& why);

/** The status line once the working rig is written again after that. */
juce::String keptAgainText (juce::File const& rigFile);

/** The line on the error stream when quitting could not save the working
    rig: where it is, and why when that is known. */
juce::String notSavedText (juce::File const& rigFile, juce::String const& why);

/** The status lines of what will not be kept at quitting: the settings folder
    can't be written (a read-only folder or home), the settings file or the
    working rig is there but may not be replaced. Empty when all is well. */
juce::StringArray startWarnings (juce::File const& folder, juce::File const& settingsFile, juce::File const& rigFile);

/** The target a temporary file of the whole-file writer was meant to replace:
    for "NAME_temp" + hex digits + ".EXT" (with or without the leading dot of a
    hidden file) "NAME.EXT"; empty for any other name. */
juce::String temporaryTarget (juce::String const& fileName);

/** Deletes what writes killed before their rename left in the folder: the
    hidden temporary files of the whole-file writer whose target is one of
    `targets` (any target with `extension` when `targets` is empty), and, for
    a target in `visibleToo`, the framework's temporary files without the dot.
    The files it deleted. */
juce::Array<juce::File> clearInterruptedWrites (juce::File const& folder, juce::StringArray const& targets,
                                                juce::String const& extension, juce::StringArray const& visibleToo = {});

} // namespace varo::moravel::keep
