#pragma once

// Files the program writes whole: a rig file, the working rig, the product
// list, a rendered WAV file, a Live set, the Launch Control mode. Each is
// written beside its target first and takes the target's place only when every
// byte is on the disk, so a reader sees the old file or the new one, never a
// part.
//
// A rename goes around the target's own permissions: it needs only the
// folder's. So the target is looked at first: one that is there and may not
// be written (a read-only file, another user's file, something that is no
// plain file) is never replaced, and the file that does take a target's place
// keeps the target's permissions.
//
// A target that is a symbolic link is written through: the file it points to
// is replaced (the new file written beside that one) and the link stays.

#include <atomic>
#include <functional>

#include <juce_core/juce_core.h>

namespace varo::moravel::files
{
/** The write buffer of a whole file, as the file stream has it by default. */
constexpr int kWriteBuffer = 16384;

/** True when the target is missing, or is a plain file (or a link to one)
    that this process may write and that has a write permission at all: a
    file of mode 444 is read-only here even for a process that ignores modes.
    False too when the target's folder is there and may not be written (the
    replacement is made in it): mode 555 counts as read-only in the same way. */
bool mayReplace (juce::File const& target);

/** The file a write to the target reaches: the target itself, or, when it is
    a symbolic link, the file at the end of its links. A link that points
    nowhere stays itself (and may not be replaced). */
juce::File writtenThrough (juce::File const& target);

/** The file that replaces the target on commit(), written by the caller.
    Where the file system allows it, it is an unnamed file in the target's
    folder (O_TMPFILE) that gets a name only on commit: a process that dies
    before leaves nothing behind, but for the moment of the commit, when it
    has a hidden name beside the target. Elsewhere it is a hidden file beside
    the target, ".NAME_temp" and eight hex digits, locked by this process
    while it lives. Such hidden files whose writer is gone, on either kind of
    file system, are cleared by the next Replacement made in that folder.
    Dropped without a commit, it goes and the target stays as it was. */
class Replacement
{
public:
    /** With `makeFolder`, a target's folder that isn't there yet (one level) is
        made only on commit, when the file system allows an unnamed file in
        the folder above it, else at once. */
    explicit Replacement (juce::File const& target, bool makeFolder = false);
    ~Replacement();

    /** The file that is replaced: the target, or the file its links lead to. */
    juce::File const& replaced() const { return target; }

    /** False when the target may not be replaced: write nothing then. */
    bool allowed() const { return permitted; }

    /** Where to write: to be opened, written and closed before commit(). A
        file that can't be opened when no file could be made. */
    juce::File const& file() const { return where; }

    /** True when the file being written has no name (see the class). */
    bool unnamed() const { return isUnnamed; }

    /** Whether Replacements made from now on may use unnamed files (true
        unless set otherwise): false writes named files as on a file system
        without them. For tests. */
    static void allowUnnamed (bool allowed);

    /** Puts the written file in the target's place, with the target's
        permissions when the target was there. False, and the target as it
        was, when the target may not be replaced (looked at again now) or the
        rename fails. */
    bool commit();

    /** 0, or the errno of the call that failed last in making the file or
        putting it in place (a target refused sets none). */
    int failure() const { return failed; }

private:
    void openIn (juce::File const& folder, bool folderLater);
    bool openNamed (juce::File const& folder);

    juce::File const target;
    bool const permitted;
    int fd = -1;
    bool isUnnamed = false;
    bool folderOnCommit = false;
    bool committed = false;
    int failed = 0;
    juce::File where;

    JUCE_DECLARE_NON_COPYABLE (Replacement)
};

/** How a committed Replacement's file takes its target's place: ::rename.
    Tests put in one that stops the process there. */
using RenameCall = int (*) (char const* from, char const* to);
extern std::atomic<RenameCall> renameCall;

/** The hidden name a Replacement gives its file beside the target of that
    name: ".NAME_temp" and eight hex digits, of which the last four mark it as
    this program's (`seed` picks the first four). */
juce::String temporaryName (juce::String const& targetName, juce::uint32 seed);

/** True when the file name is one that temporaryName gives. */
bool isTemporaryName (juce::String const& fileName);

/** True when the file of this program's temporary name is held by a living
    writer (a Replacement in this or another process). */
bool writerLives (juce::File const& temporary);

/** Deletes the files in the folder that a Replacement of a process gone
    left: only plain files of a temporaryName whose writer no longer holds
    them. The files it deleted. */
juce::Array<juce::File> clearDeadTemporaries (juce::File const& folder);

/** Writes the replacement's file through `write`, to be committed later:
    true only when every byte is on the disk. False as replaceWhole says, the
    target as it was. */
bool writeInto (Replacement& replacement, int bufferSize, std::function<bool (juce::OutputStream&)> const& write);

/** Writes the target whole through `write`, or leaves it as it was: false when
    the target may not be replaced, the file can't be made, `write` says it
    failed, the stream fails or fewer bytes reach the disk than were written
    (a full disk, a file size limit). */
bool replaceWhole (juce::File const& target, int bufferSize, std::function<bool (juce::OutputStream&)> const& write);

/** Writes the bytes whole in the target's place, as replaceWhole does, and
    says why not: empty when the target holds them now, else the reason in
    the status line's capitals. A target that may not be replaced, or whose
    folder is missing, is said as whyNotWritten says it ("THE FOLDER IS
    READ-ONLY" for a folder without a write permission, even for a process
    that ignores modes), anything else by the errno of the call that failed,
    as causeOf says it ("THE DISK IS FULL", "READ-ONLY FILE SYSTEM", ...). */
juce::String replaceWithBytes (juce::File const& target, void const* bytes, size_t size);

/** The most bytes a file's name may hold on the disks the program writes to. */
constexpr int kMaxNameBytes = 255;

/** The bytes a Replacement's file name holds beyond its target's: a dot in
    front, "_temp" and eight hex digits before the extension. */
constexpr int kReplacementExtraBytes = 14;

/** The room an export's name leaves: the set file is written as a
    Replacement of "NAME.als" (18 bytes more than the name), more than the
    11 of a project folder's " 99 Project". */
constexpr int kSetNameRoomBytes = kReplacementExtraBytes + 4;

/** The text made legal as a file's name, with `roomBytes` of the name's bytes
    left for what is put behind it: the characters a file name may not hold
    (those JUCE's createLegalFileName takes out) go, a control character (a tab,
    a line end) becomes a blank, the text is cut at a character's boundary so
    that its UTF-8 stays within kMaxNameBytes - roomBytes bytes, and blanks at
    either end and dots at its end go (a name may not end in a dot). Only the
    bytes count: 128 letters of two bytes make a legal name. */
juce::String legalName (juce::String const& text, int roomBytes);

/** Why the target couldn't be written, looked at after the failure: "no such
    folder", "it is a folder", "it is read-only", "the folder is read-only",
    "the name is too long", or, when nothing of that holds, "the disk is full
    (or a file size limit was reached)" after a write that fell short, else
    "it couldn't be opened for writing". */
juce::String whyNotWritten (juce::File const& target, bool wroteShort);

/** An errno as the status line says it, in capitals: "THE DISK IS FULL",
    "THE DISK QUOTA IS USED UP", "THE FILE SIZE LIMIT WAS REACHED", else the
    system's own text ("PERMISSION DENIED", "NOT A DIRECTORY", ...). */
juce::String causeOf (int error);

/** Makes the folder and every folder missing above it (one already there is
    kept): empty when the folder is there, else why not, as causeOf says it. */
juce::String makeFolder (juce::File const& folder);

/** Why a new file can't be made there, found by making it (and removing it
    again): as causeOf says it, or empty when it can be made now. */
juce::String whyNoNewFile (juce::File const& file);

} // namespace varo::moravel::files
