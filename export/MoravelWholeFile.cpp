#include "export/MoravelWholeFile.h"

#include "engine/rig/MoravelReplace.h"

namespace varo::moravel::live
{
bool writeWhole (juce::File const& target, int bufferSize, std::function<void (juce::OutputStream&)> const& write)
{
    return files::replaceWhole (target, bufferSize, [&write] (juce::OutputStream& out)
                                {
                                    write (out);
                                    return true;  // what fell short shows on the disk
                                });
}

} // namespace varo::moravel::live
