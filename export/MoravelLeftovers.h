#pragma once

// What an export that was killed leaves in its folder, and its clearing by
// the next export that claims that folder.
//
// An export writes every file beside its place first and puts them all in
// place at the end, in one quick run with the set file last (MoravelExport).
// A kill before that run leaves only the hidden files of its writers, on a
// file system without unnamed files (with the folders STEMS and TAKE ... made
// for them); a kill during that run leaves a hidden name of the file being
// put in place and the files already in place, stems without a set. The run
// is therefore marked: a hidden file in the export's folder names what the
// run puts where nothing was, so that what a cut-short run put in place is
// known as this program's and nothing else is ever removed.

#include <juce_core/juce_core.h>

namespace varo::moravel::exporter
{
/** The hidden mark an export holds in its folder while it puts its files in place. */
inline constexpr char const* placingMarkName = ".moravel-export-placing";

/** The mark of one export's placing run: written whole before the first file
    takes its place, removed once the set file has taken its place (or what
    the run put in place was taken back). */
class PlacingMark
{
public:
    /** Writes the mark into the export's folder, naming what the run puts
        where nothing was, relative to that folder: a folder with a slash at
        its end ("STEMS/"), a file in it ("STEMS/01 HUM.wav") or beside the set
        ("ABOUT THIS EXPORT.txt"), and the set file last ("AGUA PRIMERA.als").
        False when it couldn't be written whole: the run goes on without it. */
    bool write (juce::File const& folder, juce::StringArray const& names);

    /** Removes the mark, when this one wrote it. */
    void remove();

private:
    juce::File file;
};

/** Clears what a killed export left in an export's folder that the caller
    holds locked (so that no export works in it now):
    - the hidden files of writers that are gone (files::clearDeadTemporaries)
      in the folder, in its STEMS and in its folders "TAKE ..."; such a
      folder goes too when nothing but those files was in it;
    - when the folder holds the mark of a placing run whose set file isn't
      there, each file and then each folder the mark names, where it is still
      a plain file or an empty folder; then the mark. A mark whose set file is
      there is of a whole export: only the mark goes;
    - when the folder holds no set then, its STEMS and its folders "TAKE ..."
      that are empty: a kill may come between a folder's making and its
      first file's.
    Nothing else is removed: no file of another name, nobody else's, nothing
    behind a link. The files and folders it removed. */
juce::Array<juce::File> clearKilledExport (juce::File const& folder);

/** True when the folder holds a set: a file or folder "*.als" that isn't a
    writer's hidden file. */
bool holdsASet (juce::File const& folder);

} // namespace varo::moravel::exporter
