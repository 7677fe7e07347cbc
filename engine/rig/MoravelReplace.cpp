#include "engine/rig/MoravelReplace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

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

} // namespace varo::moravel::files
