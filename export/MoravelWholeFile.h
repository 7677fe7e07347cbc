#pragma once

// Files that are there whole or not at all: written beside their target and
// moved into its place only when every byte reached the disk.

#include <functional>

#include <juce_core/juce_core.h>

namespace varo::moravel::files
{
class Replacement;
}

namespace varo::moravel::live
{
/** Writes the file through `write`; false, with the target as it was, when it
    may not be replaced (a read-only file), couldn't be opened, a write fell
    short (a full disk) or the move failed. */
bool writeWhole (juce::File const& target, int bufferSize, std::function<void (juce::OutputStream&)> const& write);

/** Writes the replacement's file through `write`, to be put in place by its
    commit(): true only when every byte is on the disk. */
bool writeWholeInto (files::Replacement& file, int bufferSize, std::function<void (juce::OutputStream&)> const& write);

} // namespace varo::moravel::live
