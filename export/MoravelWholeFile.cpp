/*
 * Writes a file through a callback into a replacement that takes the target's place on commit.
 */
#include "export/MoravelWholeFile.h"

#include "engine/rig/MoravelReplace.h"

namespace varo::moravel::live
{
bool writeWhole (juce::File const& target, int bufferSize, std::function<void (juce::OutputStream&)> const& write)
{
    files::Replacement file (target);
    // A failed write skips the commit, and so the target keeps its earlier content.
    return writeWholeInto (file, bufferSize, write) && file.commit();
}

bool writeWholeInto (files::Replacement& file, int bufferSize, std::function<void (juce::OutputStream&)> const& write)
{
    return files::writeInto (file, bufferSize, [&write] (juce::OutputStream& out)
                             {
                                 write (out);
                                 return true;  // what fell short shows on the disk
                             });
}

} // namespace varo::moravel::live
