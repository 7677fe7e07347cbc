#include "engine/rig/MoravelReplace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
Replacement::Replacement (juce::File const& targetFile)
    : target (writtenThrough (targetFile)),
      temp (target, juce::TemporaryFile::useHiddenFile),
      permitted (mayReplace (target))
{
}

bool Replacement::commit()
{
    if (! permitted || ! mayReplace (target) || ! temp.getFile().existsAsFile())
        return false;

    if (auto const permissions = permissionsOf (target); permissions >= 0
        && ::chmod (temp.getFile().getFullPathName().toRawUTF8(), (mode_t) permissions) != 0)
        return false;

    return temp.overwriteTargetFileWithTemporary();
}

//==============================================================================
bool replaceWhole (juce::File const& target, int bufferSize, std::function<bool (juce::OutputStream&)> const& write)
{
    Replacement replacement (target);
    if (! replacement.allowed())
        return false;

    {
        juce::FileOutputStream out (replacement.file(), bufferSize);
        if (! out.openedOk())
            return false;
        auto const written = write (out);
        out.flush();  // also syncs the file to the disk

        // A write that falls short (a full disk, a file size limit) leaves the
        // stream's status as it was: compare what is on the disk instead.
        if (! written || out.getStatus().failed() || replacement.file().getSize() != out.getPosition())
            return false;
    }
    return replacement.commit();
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
