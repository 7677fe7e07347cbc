#pragma once

// The titles of an engine's undo steps. A step's name is its title, the unit
// separator (character 31) and the time it was made: these read the title.

#include "engine/MoravelEngine.h"

namespace varo::moravel::test
{
/** The character between a step's title and its time. */
inline juce::String const stepSeparator = juce::String::charToString (31);

/** A step's title: its name up to the separator. */
inline juce::String titleOf (juce::String const& stepName)
{
    return stepName.upToFirstOccurrenceOf (stepSeparator, false, false);
}

/** The title of the step that undo would take back, empty when none. */
inline juce::String lastTitle (juce::UndoManager& undo)
{
    return titleOf (undo.getUndoDescription());
}

/** The titles of every step, oldest first. */
inline juce::StringArray undoTitles (Engine const& engine)
{
    juce::StringArray result;
    for (auto const& name : engine.undo.getUndoDescriptions())
        result.add (titleOf (name));
    return result;
}

} // namespace varo::moravel::test
