/*
 * Lists a folder's contents recursively as sorted relative paths, with a slash after folders and
 * the byte count after files, for comparison as text.
 */
#include "support/FolderTree.h"

namespace varo::moravel::test
{
juce::StringArray treeOf (juce::File const& folder)
{
    juce::StringArray lines;
    for (auto const& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        lines.add (f.getRelativePathFrom (folder) + (f.isDirectory() ? juce::String ("/") : " " + juce::String (f.getSize())));
    lines.sort (false);
    return lines;
}
} // namespace varo::moravel::test
