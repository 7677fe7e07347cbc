// STAND-INS. The engine operations below are not built yet; each says what
// it does not do. Each one leaves this file when its real version lands in the
// source file of its concern.

#include "engine/MoravelEngine.h"

namespace varo::moravel
{
//==============================================================================
// Field sync and mix

void Engine::sync()
{
    // Stand-in: reconciles nothing yet; the graph keeps only its fixed nodes.
}

//==============================================================================
// Gate sync and endpoint resolution

void Engine::syncGates()
{
    // Stand-in: builds no gate nodes and no connections yet.
}

//==============================================================================
// Rig listener and engine timer

void Engine::valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const&)
{
    // Stand-in: every change posts a sync; values are not yet pushed straight
    // into the nodes, macro targets are not captured and learn links are not read.
    triggerAsyncUpdate();
}

void Engine::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    // Stand-in: a removed field's product state is not kept in the element yet.
    triggerAsyncUpdate();
}

// The next four are complete as they stand; they move with the listener.
void Engine::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    triggerAsyncUpdate();
}

void Engine::valueTreeChildOrderChanged (juce::ValueTree&, int, int) {}

void Engine::valueTreeRedirected (juce::ValueTree&)
{
    triggerAsyncUpdate();
}

void Engine::handleAsyncUpdate()
{
    sync();
}

void Engine::timerCallback()
{
    // Stand-in: takes nothing from the other threads yet (parameter touches,
    // finished takes, program changes, learned keys, control changes, a
    // followed tempo) and advances no scene.
}

//==============================================================================
// MIDI input path

void Engine::takePortMessage (juce::String const&, juce::MidiMessage const&)
{
    // Stand-in: holds portLock for the message as the real path does, but
    // follows no clock, queues no control change and feeds no river yet.
    const juce::ScopedLock lock (portLock);
}

//==============================================================================
// Macros
//
// Stand-in: Engine::ParamWatch is declared but not defined yet, so no mapping
// can be armed and paramWatches stays empty.

//==============================================================================
// Rig files

void Engine::captureStates()
{
    // Stand-in: writes no product state into the fields yet.
}

void Engine::loadRigTree (juce::ValueTree const& tree, juce::String const& title)
{
    // Stand-in: replaces the rig in one undo step and syncs, but does not yet
    // capture the outgoing products' states, forget the RANDOM snapshots or
    // drop the live field nodes.
    auto copy = tree.createCopy();
    for (auto const* type : { &rig::FIELDS, &rig::GATES, &rig::PORTS, &rig::LEARN })
        if (! copy.getChildWithName (*type).isValid())
            copy.appendChild (juce::ValueTree (*type), nullptr);

    if (stepDepth == 0)
        undo.beginNewTransaction (title);

    rigTree.copyPropertiesAndChildrenFrom (copy, &undo);

    cancelPendingUpdate();
    sync();
}

//==============================================================================
// Takes

void Engine::finishTake()
{
    // Stand-in: closes no writers yet; any left close with the engine.
}

} // namespace varo::moravel
