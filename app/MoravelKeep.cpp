#include "app/MoravelKeep.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelText.h"

namespace varo::moravel::keep
{
bool folderWritable (juce::File const& folder)
{
    auto const path = folder.getFullPathName();
    struct stat info {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;
    // A folder of mode 555 is read-only here even for a process that ignores modes.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && ::access (path.toRawUTF8(), W_OK | X_OK) == 0;
}

juce::File asideFile (juce::File const& rigFile, juce::Time when, juce::String const& why)
{
    auto const stem = rigFile.getFileNameWithoutExtension() + " " + why + " " + when.formatted ("%Y-%m-%d %H.%M.%S");
    return rigFile.getParentDirectory().getNonexistentChildFile (stem, rigFile.getFileExtension(), true);
}

juce::File setAside (juce::File const& rigFile, juce::Time when, juce::String const& why)
{
    auto const aside = asideFile (rigFile, when, why);
    // A hard link first: it never takes the place of a file that is there
    // (one made since the name was chosen); then the old name goes.
    auto const fromPath = rigFile.getFullPathName();
    auto const toPath = aside.getFullPathName();
    auto const* from = fromPath.toRawUTF8();
    auto const* to = toPath.toRawUTF8();
    struct stat info {};
    if (! folderWritable (rigFile.getParentDirectory()) || ::lstat (from, &info) != 0)
        return {};
    if (S_ISREG (info.st_mode) && ::link (from, to) == 0)
    {
        if (::unlink (from) == 0)
            return aside;
        ::unlink (to);
        return {};
    }
    // A link or a file system without hard links: a rename to the free name.
    if (::lstat (to, &info) != 0 && errno == ENOENT && ::rename (from, to) == 0)
        return aside;
    return {};
}

juce::String unreadableText (juce::File const& rigFile, juce::File const& aside)
{
    if (aside == juce::File())
        return "THE WORKING RIG COULD NOT BE READ: IT STAYS AS IT WAS AND IS NOT WRITTEN OVER  |  "
               + rigFile.getFullPathName();
    return "THE WORKING RIG COULD NOT BE READ: KEPT ASIDE AS " + aside.getFullPathName();
}

juce::String notKeptText (juce::File const& rigFile, juce::String const& why)
{
    return "THE WORKING RIG CAN'T BE KEPT  |  " + why + "  |  " + rigFile.getFullPathName();
}

juce::String keptAgainText (juce::File const& rigFile)
{
    return "THE WORKING RIG IS KEPT AGAIN  |  " + rigFile.getFullPathName();
}

juce::String notSavedText (juce::File const& rigFile, juce::String const& why)
{
    return "VARO MORAVEL  |  COULD NOT SAVE  |  " + rigFile.getFullPathName() + (why.isEmpty() ? juce::String() : "  |  " + why);
}

juce::StringArray startWarnings (juce::File const& folder, juce::File const& settingsFile, juce::File const& rigFile)
{
    juce::StringArray lines;
    if (! folderWritable (folder))
    {
        lines.add ("THE SETTINGS FOLDER CAN'T BE WRITTEN: THE SETTINGS AND THE WORKING RIG WON'T BE KEPT  |  "
                   + folder.getFullPathName());
        return lines;
    }

    // A link is looked at as what it points to; so is the folder it points into.
    auto const settingsTarget = files::writtenThrough (settingsFile);
    if (! files::mayReplace (settingsTarget) || ! folderWritable (settingsTarget.getParentDirectory()))
        lines.add (settingsFile.getFileName() + " IS READ-ONLY: THE SETTINGS CAN'T BE KEPT  |  " + settingsFile.getFullPathName());

    auto const rigTarget = files::writtenThrough (rigFile);
    if (! files::mayReplace (rigTarget) || ! folderWritable (rigTarget.getParentDirectory()))
        lines.add (rigFile.getFileName() + " IS READ-ONLY: THE WORKING RIG CAN'T BE KEPT  |  " + rigFile.getFullPathName());
    return lines;
}

juce::String temporaryTarget (juce::String const& fileName)
{
    auto const name = fileName.startsWithChar ('.') ? fileName.substring (1) : fileName;
    auto const dot = name.lastIndexOfChar ('.');
    if (dot <= 0)
        return {};

    auto const stem = name.substring (0, dot);
    auto const mark = stem.lastIndexOf ("_temp");
    auto const digits = stem.substring (mark + 5);
    if (mark <= 0 || digits.isEmpty() || ! digits.containsOnly ("0123456789abcdef"))
        return {};
    return stem.substring (0, mark) + name.substring (dot);
}

juce::Array<juce::File> clearInterruptedWrites (juce::File const& folder, juce::StringArray const& targets,
                                                juce::String const& extension, juce::StringArray const& visibleToo)
{
    juce::Array<juce::File> cleared;
    // A name that isn't UTF-8 is no temporary of the program's.
    for (auto const& file : text::childrenOf (folder))
    {
        if (! file.existsAsFile())
            continue;
        auto const name = file.getFileName();
        auto const target = temporaryTarget (name);
        if (target.isEmpty() || ! target.endsWith (extension))
            continue;

        auto const hidden = name.startsWithChar ('.');
        auto const ours = hidden ? (targets.isEmpty() || targets.contains (target)) : visibleToo.contains (target);

        // Only a plain file: a link or anything else of that name is not the
        // writer's; and never one a living writer (a job of the command line) holds.
        struct stat info {};
        if (ours && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
            && ! files::writerLives (file) && file.deleteFile())
            cleared.add (file);
    }
    return cleared;
}

} // namespace varo::moravel::keep
