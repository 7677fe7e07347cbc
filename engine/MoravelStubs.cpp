// STAND-INS. The engine operations below are not built yet; each says what
// it does not do. Each one leaves this file when its real version lands in the
// source file of its concern.

#include "engine/MoravelEngine.h"

namespace varo::moravel
{
//==============================================================================
// Macros
//
// Stand-in: Engine::ParamWatch is declared but not defined yet, so no mapping
// can be armed and paramWatches stays empty.

void Engine::macroCapture (juce::String const&)
{
    // Stand-in: maps nothing; an armed mapping stays armed.
}

//==============================================================================
// Controller input and MIDI learn

void Engine::handleController (int, int, int)
{
    // Stand-in: a control change drives nothing yet and learns nothing.
}

void Engine::syncLearnTable()
{
    // Stand-in: marks no controller; every control change reaches the products.
}

//==============================================================================
// Scenes

bool Engine::hasScene (int) const
{
    // Stand-in: reads no stored scene; every slot counts as empty.
    return false;
}

void Engine::recallScene (int)
{
    // Stand-in: recalls nothing.
}

void Engine::tickScenes (double)
{
    // Stand-in: no crossfade runs, so there is nothing to advance.
}

//==============================================================================
// Takes

void Engine::finishTake()
{
    // Stand-in: closes no writers yet; any left close with the engine.
}

} // namespace varo::moravel
