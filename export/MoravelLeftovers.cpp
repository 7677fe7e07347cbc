#include "export/MoravelLeftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelText.h"

namespace varo::moravel::exporter
{
namespace
{
    constexpr char const* heading = "VARO MORAVEL: an export is putting these in place here";

    /** A mark is a few lines a stem; more than this is none of ours. */
    constexpr juce::int64 kMostMarkBytes = 1 << 20;

    bool isPlainFile (juce::File const& file)
    {
        struct stat facts {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &facts) == 0 && S_ISREG (facts.st_mode);
    }

    bool isRealFolder (juce::File const& folder)
    {
        struct stat facts {};
        return ::lstat (folder.getFullPathName().toRawUTF8(), &facts) == 0 && S_ISDIR (facts.st_mode);
    }

    /** A name the mark may give: one level below the folder, or two for a
        file in STEMS or a take's copy; never up, never absolute. */
    bool isPlainName (juce::String const& name)
    {
        auto const isFolder = name.endsWithChar ('/');
        auto const parts = juce::StringArray::fromTokens (isFolder ? name.dropLastCharacters (1) : name, "/", {});
        if (name.startsWithChar ('/') || parts.isEmpty() || parts.size() > (isFolder ? 1 : 2))
            return false;
        for (auto const& part : parts)
            if (part.isEmpty() || part == "." || part == "..")
                return false;
        return true;
    }

    /** The folders an export writes into below its own: STEMS and the take's copies. */
    juce::Array<juce::File> writtenFolders (juce::File const& folder)
    {
        juce::Array<juce::File> found;
        for (auto const& f : text::childrenOf (folder))
            if ((f.getFileName() == "STEMS" || f.getFileName().startsWith ("TAKE ")) && isRealFolder (f))
                found.add (f);
        return found;
    }

    /** Takes back what the placing run the mark names had put in place, when its set isn't. */
    void clearPlaced (juce::File const& folder, juce::Array<juce::File>& removed)
    {
        auto const mark = folder.getChildFile (placingMarkName);
        juce::String written;
        if (! isPlainFile (mark) || ! text::readFile (mark, written, kMostMarkBytes))
            return;
        auto const lines = juce::StringArray::fromLines (written);
        if (lines.isEmpty() || lines[0] != heading)
            return;  // none of ours

        juce::StringArray names;
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].isNotEmpty())
                names.add (lines[i]);

        // The set file goes in last: once it is there, the export is whole.
        auto const set = names.isEmpty() ? juce::String() : names[names.size() - 1];
        if (set.isNotEmpty() && isPlainName (set) && ! folder.getChildFile (set).exists())
        {
            for (auto const& name : names)
                if (! name.endsWithChar ('/') && isPlainName (name) && isPlainFile (folder.getChildFile (name))
                    && ::unlink (folder.getChildFile (name).getFullPathName().toRawUTF8()) == 0)
                    removed.add (folder.getChildFile (name));
            for (auto const& name : names)
                if (name.endsWithChar ('/') && isPlainName (name) && isRealFolder (folder.getChildFile (name))
                    && ::rmdir (folder.getChildFile (name).getFullPathName().toRawUTF8()) == 0)
                    removed.add (folder.getChildFile (name));
        }
        if (::unlink (mark.getFullPathName().toRawUTF8()) == 0)
            removed.add (mark);
    }
} // namespace

bool PlacingMark::write (juce::File const& folder, juce::StringArray const& names)
{
    auto const text = juce::String (heading) + "\n" + names.joinIntoString ("\n") + "\n";
    auto const target = folder.getChildFile (placingMarkName);
    if (! files::replaceWhole (target, 4096, [&text] (juce::OutputStream& out)
                               { return out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()); }))
        return false;
    file = target;
    return true;
}

void PlacingMark::remove()
{
    if (file != juce::File())
        ::unlink (file.getFullPathName().toRawUTF8());
    file = juce::File();
}

juce::Array<juce::File> clearKilledExport (juce::File const& folder)
{
    juce::Array<juce::File> removed;
    if (! isRealFolder (folder))
        return removed;

    // The hidden files of writers that are gone; a folder that held nothing
    // else was made for them.
    removed.addArray (files::clearDeadTemporaries (folder));
    juce::Array<juce::File> emptied;
    for (auto const& below : writtenFolders (folder))
        if (auto const cleared = files::clearDeadTemporaries (below); ! cleared.isEmpty())
        {
            removed.addArray (cleared);
            emptied.add (below);
        }

    clearPlaced (folder, removed);

    // Without a set, an empty STEMS or take's copy is a killed export's too:
    // it was killed between the folder's making and its first file's.
    auto const withoutSet = ! holdsASet (folder);
    for (auto const& below : writtenFolders (folder))
        if ((withoutSet || emptied.contains (below)) && ::rmdir (below.getFullPathName().toRawUTF8()) == 0)
            removed.add (below);
    return removed;
}

bool holdsASet (juce::File const& folder)
{
    // A writer's hidden file is no set.
    for (auto const& set : text::childrenOf (folder))
        if (set.getFileName().endsWithIgnoreCase (".als") && ! files::isTemporaryName (set.getFileName()))
            return true;
    return false;
}

} // namespace varo::moravel::exporter
