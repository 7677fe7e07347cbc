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

} // namespace varo::moravel
