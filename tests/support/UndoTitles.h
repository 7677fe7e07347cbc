#pragma once

// The titles of an engine's undo steps, newest last, without their details.

#include "engine/MoravelEngine.h"

namespace varo::moravel::test
{
inline juce::StringArray undoTitles (Engine const& engine)
{
    auto const separator = juce::String::charToString (31);  // between a step's title and its details
    juce::StringArray result;
    for (auto const& name : engine.undo.getUndoDescriptions())
        result.add (name.upToFirstOccurrenceOf (separator, false, false));
    return result;
}

} // namespace varo::moravel::test
