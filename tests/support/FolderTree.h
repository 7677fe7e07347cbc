#pragma once

// What a folder holds, to set what a job left against what was there.

#include <juce_core/juce_core.h>

namespace varo::moravel::test
{
/** Every file and folder below the folder, hidden ones too, with its size
    ("STEMS/", "mine.txt 5"), sorted; links are not followed. */
juce::StringArray treeOf (juce::File const& folder);
}
