#include "engine/rig/MoravelReplace.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/rig/MoravelText.h"

namespace varo::moravel::files
{
namespace
{
    constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
    constexpr mode_t kPermissions = 07777;

    /** The target's permissions when it is there, else -1. */
    int permissionsOf (juce::File const& target)
    {
        struct stat info {};
        if (::stat (target.getFullPathName().toRawUTF8(), &info) != 0)
            return -1;
        return (int) (info.st_mode & kPermissions);
    }
} // namespace

bool mayReplace (juce::File const& target)
{
    auto const path = target.getFullPathName();
    if (path.isEmpty())
        return false;

    // The replacement is made in the target's folder: one there that may not
    // be written (mode 555, even for a process that ignores modes) stops it.
    struct stat info {};
    auto const folder = target.getParentDirectory().getFullPathName();
    if (::stat (folder.toRawUTF8(), &info) == 0
        && (! S_ISDIR (info.st_mode) || (info.st_mode & kAnyWrite) == 0 || ::access (folder.toRawUTF8(), W_OK) != 0))
        return false;

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT;

    // A link counts as what it points at; a link that points nowhere is no file to write.
    if (S_ISLNK (info.st_mode) && ::stat (path.toRawUTF8(), &info) != 0)
        return false;

    return S_ISREG (info.st_mode) && (info.st_mode & kAnyWrite) != 0 && ::access (path.toRawUTF8(), W_OK) == 0;
}

juce::File writtenThrough (juce::File const& target)
{
    auto const path = target.getFullPathName();
    struct stat info {};
    if (path.isEmpty() || ::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
        return target;

    char resolved[PATH_MAX] {};
    if (::realpath (path.toRawUTF8(), resolved) == nullptr)
        return target;
    return juce::File (juce::String::fromUTF8 (resolved));
}

//==============================================================================
std::atomic<RenameCall> renameCall { &::rename };

namespace
{
    std::atomic<bool> unnamedAllowed { true };

    /** How many names a Replacement tries before it gives up on one. */
    constexpr int kNameTries = 64;

    /** The stem and the extension (with its dot) of a file's name, as the
        hidden temporary name splits it. */
    std::pair<juce::String, juce::String> split (juce::String const& name)
    {
        auto const dot = name.lastIndexOfChar ('.');
        if (dot <= 0)
            return { name, {} };
        return { name.substring (0, dot), name.substring (dot) };
    }

    juce::String hex4 (juce::uint32 value)
    {
        return juce::String::toHexString ((int) (value & 0xffffu)).paddedLeft ('0', 4);
    }

    /** The four hex digits that mark a temporary name of a target as this program's. */
    juce::String markOf (juce::String const& stem, juce::String const& extension, juce::String const& first)
    {
        juce::uint32 hash = 2166136261u;
        auto const text = "VARO MORAVEL " + stem + extension + " " + first;
        for (auto const* p = text.toRawUTF8(); *p != 0; ++p)
            hash = (hash ^ (juce::uint8) *p) * 16777619u;
        return hex4 (hash ^ (hash >> 16));
    }

    bool sameFile (struct stat const& a, struct stat const& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    juce::String procPath (int fd)
    {
        return "/proc/self/fd/" + juce::String (fd);
    }
} // namespace

juce::String temporaryName (juce::String const& targetName, juce::uint32 seed)
{
    auto const [stem, extension] = split (targetName);
    auto const first = hex4 (seed);
    return "." + stem + "_temp" + first + markOf (stem, extension, first) + extension;
}

bool isTemporaryName (juce::String const& fileName)
{
    if (! fileName.startsWithChar ('.'))
        return false;
    auto const name = fileName.substring (1);
    auto const at = name.lastIndexOf ("_temp");
    if (at <= 0)
        return false;
    auto const digits = name.substring (at + 5, at + 13);
    auto const extension = name.substring (at + 13);
    if (digits.length() != 8 || ! digits.containsOnly ("0123456789abcdef"))
        return false;
    if (extension.isNotEmpty() && (! extension.startsWithChar ('.') || extension.lastIndexOfChar ('.') != 0))
        return false;
    return digits.substring (4) == markOf (name.substring (0, at), extension, digits.substring (0, 4));
}

bool writerLives (juce::File const& temporary)
{
    auto const fd = ::open (temporary.getFullPathName().toRawUTF8(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT;  // what can't be looked into is left alone
    auto const held = ::flock (fd, LOCK_EX | LOCK_NB) != 0;
    ::close (fd);
    return held;
}

juce::Array<juce::File> clearDeadTemporaries (juce::File const& folder)
{
    juce::Array<juce::File> cleared;
    auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return cleared;

    auto const dirFd = ::dirfd (dir);
    while (auto const* entry = ::readdir (dir))
    {
        // A name that isn't UTF-8 is never one the program gave, and JUCE
        // would write past the string it made of it: it isn't read as text.
        auto const length = std::strlen (entry->d_name);
        if (! text::isUtf8 (entry->d_name, length))
            continue;
        auto const name = juce::String::fromUTF8 (entry->d_name, (int) length);
        if (! isTemporaryName (name))
            continue;

        // Opened for writing: a lock over NFS needs it, and a file this user
        // may not write is none of this program's.
        auto const fd = ::openat (dirFd, entry->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {}, named {};
        // A writer holds its file locked while it lives; the lock goes with it.
        if (::fstat (fd, &opened) == 0 && S_ISREG (opened.st_mode) && ::flock (fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat (dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile (opened, named)
            && ::unlinkat (dirFd, entry->d_name, 0) == 0)
            cleared.add (folder.getChildFile (name));
        ::close (fd);
    }
    ::closedir (dir);
    return cleared;
}

//==============================================================================
Replacement::Replacement (juce::File const& targetFile, bool makeFolder)
    : target (writtenThrough (targetFile)), permitted (mayReplace (target))
{
    if (! permitted)
        return;

    auto const folder = target.getParentDirectory();
    if (folder.isDirectory())
        openIn (folder, false);
    else if (makeFolder && ! folder.exists() && folder.getParentDirectory().isDirectory())
        openIn (folder, true);
}

void Replacement::openIn (juce::File const& folder, bool folderLater)
{
    auto const base = folderLater ? folder.getParentDirectory() : folder;
    // What killed writers left in the folder goes first: their hidden files,
    // named ones or the name a commit gives an unnamed file for a moment.
    if (! folderLater)
        clearDeadTemporaries (folder);
    fd = unnamedAllowed.load() ? ::open (base.getFullPathName().toRawUTF8(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
    if (fd >= 0)
    {
        // Locked too: once it has its name on commit, it is a living writer's.
        ::flock (fd, LOCK_EX);
        where = juce::File (procPath (fd));
        isUnnamed = true;
        folderOnCommit = folderLater;
        if (where.existsAsFile())
            return;

        // Without /proc it can't be written through a name: a named file instead.
        ::close (fd);
        fd = -1;
        isUnnamed = false;
        folderOnCommit = false;
        where = juce::File();
    }

    // A file system without unnamed files (or a folder that refuses one):
    // the folder is made now.
    if (folderLater && ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) != 0 && errno != EEXIST)
    {
        failed = errno;
        return;
    }
    if (folderLater)
        clearDeadTemporaries (folder);
    openNamed (folder);
}

bool Replacement::openNamed (juce::File const& folder)
{
    for (int i = 0; i < kNameTries; ++i)
    {
        auto const candidate = folder.getChildFile (temporaryName (target.getFileName(), (juce::uint32) juce::Random::getSystemRandom().nextInt()));
        auto const path = candidate.getFullPathName();
        auto const made = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (made < 0)
        {
            if (errno == EEXIST)
                continue;
            failed = errno;
            return false;
        }

        // Another job clearing the folder may have taken it between its
        // making and the lock: it is this one's only while it has its name.
        ::flock (made, LOCK_EX);
        struct stat opened {}, named {};
        if (::fstat (made, &opened) == 0 && ::lstat (path.toRawUTF8(), &named) == 0 && sameFile (opened, named))
        {
            fd = made;
            where = candidate;
            return true;
        }
        ::close (made);
    }
    failed = EEXIST;
    return false;
}

void Replacement::allowUnnamed (bool allowed)
{
    unnamedAllowed.store (allowed);
}

Replacement::~Replacement()
{
    if (fd < 0)
        return;
    if (! isUnnamed && ! committed)
        ::unlink (where.getFullPathName().toRawUTF8());
    ::close (fd);
}

bool Replacement::commit()
{
    if (! permitted || fd < 0 || committed || ! mayReplace (target))
        return false;

    auto const folder = target.getParentDirectory();
    if (folderOnCommit && ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) != 0 && ! folder.isDirectory())
    {
        failed = errno;
        return false;
    }

    if (auto const permissions = permissionsOf (target); permissions >= 0 && ::fchmod (fd, (mode_t) permissions) != 0)
    {
        failed = errno;
        return false;
    }

    auto named = where;
    if (isUnnamed)
    {
        // A hidden name beside the target first, which the rename then takes
        // away: the target's name never shows a file being written.
        named = juce::File();
        for (int i = 0; i < kNameTries && named == juce::File(); ++i)
        {
            auto const candidate = folder.getChildFile (temporaryName (target.getFileName(), (juce::uint32) juce::Random::getSystemRandom().nextInt()));
            if (::linkat (AT_FDCWD, procPath (fd).toRawUTF8(), AT_FDCWD, candidate.getFullPathName().toRawUTF8(), AT_SYMLINK_FOLLOW) == 0)
                named = candidate;
            else if (errno != EEXIST)
            {
                failed = errno;
                return false;
            }
        }
        if (named == juce::File())
        {
            failed = EEXIST;
            return false;
        }
    }

    if (renameCall.load() (named.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        failed = errno;
        if (isUnnamed)
            ::unlink (named.getFullPathName().toRawUTF8());
        return false;
    }
    committed = true;
    return true;
}

//==============================================================================
bool writeInto (Replacement& replacement, int bufferSize, std::function<bool (juce::OutputStream&)> const& write)
{
    if (! replacement.allowed())
        return false;

    juce::FileOutputStream out (replacement.file(), bufferSize);
    if (! out.openedOk())
        return false;
    auto const written = write (out);
    out.flush();  // also syncs the file to the disk

    // A write that falls short (a full disk, a file size limit) leaves the
    // stream's status as it was: compare what is on the disk instead.
    return written && ! out.getStatus().failed() && replacement.file().getSize() == out.getPosition();
}

bool replaceWhole (juce::File const& target, int bufferSize, std::function<bool (juce::OutputStream&)> const& write)
{
    Replacement replacement (target);
    return writeInto (replacement, bufferSize, write) && replacement.commit();
}

//==============================================================================
namespace
{
    /** Writes every byte to the file and onto the disk: 0, or the errno of
        the call that failed (a write that falls short is tried on, and the
        next one says why). */
    int writeAll (juce::File const& file, void const* bytes, size_t size)
    {
        auto const fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return errno;

        auto const* at = static_cast<char const*> (bytes);
        auto left = size;
        auto error = 0;
        while (left > 0 && error == 0)
        {
            auto const done = ::write (fd, at, left);
            if (done > 0)
            {
                at += done;
                left -= (size_t) done;
            }
            else if (done == 0)
                error = EIO;
            else if (errno != EINTR)
                error = errno;
        }
        if (error == 0 && ::fsync (fd) != 0)
            error = errno;
        // A file system over the network may say only now that the bytes didn't go.
        if (::close (fd) != 0 && error == 0 && errno != EINTR)
            error = errno;
        return error;
    }

    /** Why a target that mayReplace refuses (or whose folder is missing) can't
        be written, in capitals. */
    juce::String whyRefused (juce::File const& target)
    {
        auto const folder = target.getParentDirectory().getFullPathName();
        struct stat info {};
        if (::stat (folder.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
        {
            if (::access (folder.toRawUTF8(), W_OK) != 0 && errno == EROFS)
                return causeOf (EROFS);
            // Before the target's own permissions: a folder of mode 555 is
            // read-only here even for a process that ignores modes.
            if ((info.st_mode & kAnyWrite) == 0 || ::access (folder.toRawUTF8(), W_OK) != 0)
                return "THE FOLDER IS READ-ONLY";
        }
        return whyNotWritten (target, false).toUpperCase();
    }
} // namespace

juce::String replaceWithBytes (juce::File const& target, void const* bytes, size_t size)
{
    Replacement replacement (target);
    if (! replacement.allowed())
        return whyRefused (replacement.replaced());

    auto error = replacement.failure();
    if (replacement.file() != juce::File())
        error = writeAll (replacement.file(), bytes, size);
    else if (error == 0)
        return whyRefused (replacement.replaced());  // no folder to make it in

    if (error == 0)
    {
        if (replacement.commit())
            return {};
        error = replacement.failure();
    }
    return error != 0 ? causeOf (error) : whyRefused (replacement.replaced());
}

//==============================================================================
juce::String legalName (juce::String const& text, int roomBytes)
{
    juce::String const illegal { "\"#@,;:<>*^|?\\/" };
    auto const most = (size_t) juce::jmax (1, kMaxNameBytes - roomBytes);

    juce::String kept;
    size_t bytes = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c < 0x20 || c == 0x7f)
            c = ' ';
        if (illegal.containsChar (c))
            continue;
        auto const size = juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes + size > most)
            break;
        bytes += size;
        kept += juce::String::charToString (c);
    }
    return kept.trim().trimCharactersAtEnd (". ");
}

//==============================================================================
juce::String whyNotWritten (juce::File const& target, bool wroteShort)
{
    auto const folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return "no such folder";
    if (target.isDirectory())
        return "it is a folder";
    if (target.exists() && ! mayReplace (target))
        return "it is read-only";
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
        return "the folder is read-only";

    // Written beside it first, under a longer name.
    auto const nameBytes = target.getFileName().getNumBytesAsUTF8() + (size_t) kReplacementExtraBytes;
    auto const most = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    if (most > 0 && nameBytes > (size_t) most)
        return "the name is too long";

    return wroteShort ? "the disk is full (or a file size limit was reached)" : "it couldn't be opened for writing";
}

//==============================================================================
juce::String causeOf (int error)
{
    switch (error)
    {
        case ENOSPC: return "THE DISK IS FULL";
        case EDQUOT: return "THE DISK QUOTA IS USED UP";
        case EFBIG:  return "THE FILE SIZE LIMIT WAS REACHED";
        default:     return juce::String (std::strerror (error)).toUpperCase();
    }
}

juce::String makeFolder (juce::File const& folder)
{
    auto const path = folder.getFullPathName();
    if (path.isEmpty())
        return causeOf (ENOENT);
    if (folder.isDirectory())
        return {};

    // The folders missing above it first, from the top down: the first one
    // that can't be made says why (a file in the way says NOT A DIRECTORY).
    auto const parent = folder.getParentDirectory();
    if (parent != folder && ! parent.exists())
        if (auto const why = makeFolder (parent); why.isNotEmpty())
            return why;

    if (::mkdir (path.toRawUTF8(), 0777) == 0)
        return {};
    auto const error = errno;
    return error == EEXIST && folder.isDirectory() ? juce::String() : causeOf (error);
}

juce::String whyNoNewFile (juce::File const& file)
{
    auto const fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return causeOf (errno);
    ::close (fd);
    ::unlink (file.getFullPathName().toRawUTF8());
    return {};
}

} // namespace varo::moravel::files
