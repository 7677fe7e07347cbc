#pragma once

// CompoundEdit: opens one named undo step for a group of rig edits (or joins the one already open).

#include "engine/MoravelEngine.h"

namespace varo::moravel
{
/** Raises the step depth for a compound edit and lowers it again, never below 0. */
class CompoundEdit
{
public:
    CompoundEdit (Engine& e, juce::String const& title) : engine (e)
    {
        if (engine.stepDepth++ == 0)
            Engine::step (engine.undo, title);
    }

    ~CompoundEdit() { engine.stepDepth = engine.stepDepth <= 1 ? 0 : engine.stepDepth - 1; }

private:
    Engine& engine;
    JUCE_DECLARE_NON_COPYABLE (CompoundEdit)
};

} // namespace varo::moravel
