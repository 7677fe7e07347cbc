#include "export/MoravelWholeFile.h"

namespace varo::moravel::live
{
bool writeWhole (juce::File const& target, int bufferSize, std::function<void (juce::OutputStream&)> const& write)
{
    if (target.isDirectory())
        return false;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile(), bufferSize);
        if (! out.openedOk())
            return false;
        write (out);
        out.flush();

        // A write that falls short (a full disk, a file size limit) leaves the
        // stream's status as it was: compare what is on the disk instead.
        if (out.getStatus().failed() || temp.getFile().getSize() != out.getPosition())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace varo::moravel::live
