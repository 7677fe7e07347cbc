// The rig listener and the engine's 33 ms heartbeat. A changed value either
// goes straight into the matching node's atomics (no rebuild) or posts one
// asynchronous sync, however many changes come before the message thread gets
// to it. The timer takes what the MIDI input and audio threads left behind and
// acts on it on the message thread.

#include "engine/MoravelEngine.h"

#include <cmath>

#include "engine/graph/MoravelFieldNode.h"

namespace varo::moravel
{
namespace
{
    bool isOneOf (juce::Identifier const& property, std::initializer_list<juce::Identifier const*> list)
    {
        for (auto const* id : list)
            if (property == *id)
                return true;
        return false;
    }
}

//==============================================================================
void Engine::valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property)
{
    auto const isField = tree.hasType (rig::FIELD);
    auto const isGate = tree.hasType (rig::GATE);
    auto const isRig = tree.hasType (rig::RIG);

    // 1. The control moved while a macro is being mapped.
    if (mappingMacro > 0 && ! settingMacro.load())
    {
        if (isField && (property == rig::level || property == rig::pan))
            macroCapture ("field:" + rig::getString (tree, rig::uid) + ":" + property.toString());
        else if (isGate && property == rig::amount)
            macroCapture ("gate:" + rig::getString (tree, rig::uid) + ":amount");
        else if (isRig && property == rig::masterLevel)
            macroCapture ("master");
    }

    // 2. The first matching row wins.
    if (isField && isOneOf (property, { &rig::pan, &rig::mute, &rig::solo, &rig::ret }))
    {
        applyMix();
    }
    else if (isRig && property == rig::masterLevel)
    {
        applyMix();
    }
    else if ((isRig && property == rig::lookahead) || (tree.hasType (rig::PORT) && property == rig::late)
             || (isField && property == rig::late))
    {
        applyLineUp();
    }
    else if (isField && (property == rig::on || property == rig::level))
    {
        // Straight. A FIELD without these (an older or hand-written file) plays
        // at the schema's on and 1.0, as the sync reads it: a fader or on/off
        // move must not read the missing other one as off or silent.
        auto const uid = rig::getString (tree, rig::uid);
        if (field (uid) == tree)
            if (auto* node = fieldNode (uid))
            {
                node->on.store (rig::fieldOn (tree));
                node->level.store ((float) rig::fieldLevel (tree));
            }
    }
    else if (isGate
             && isOneOf (property, { &rig::on, &rig::amount, &rig::channel, &rig::transpose, &rig::channelOut,
                                     &rig::lowest, &rig::highest, &rig::velLow, &rig::velHigh, &rig::velFixed,
                                     &rig::octDown, &rig::octUp }))
    {
        applyGateValues (tree);
    }
    else if (isRig && property == rig::tempo)
    {
        clock.tempoNow.store (rig::tempoOf (tree));
    }
    else if (isField && isOneOf (property, { &rig::state, &rig::stateFormat, &rig::format }))
    {
        // Stored for saving and undo; nothing that plays changes.
    }
    else if (tree.hasType (rig::LINK))
    {
        syncLearnTable();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void Engine::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    followScenes (parent, child, true);
    triggerAsyncUpdate();
}

void Engine::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    followScenes (parent, child, false);

    // A removed field keeps its product's sound in the removed element, so that
    // undoing the removal brings the product back as it was.
    if (child.hasType (rig::FIELD))
    {
        auto const uid = rig::getString (child, rig::uid);
        juce::MemoryBlock bytes;
        if (takeLiveState (uid, bytes))
        {
            child.setProperty (rig::state, bytes.toBase64Encoding(), nullptr);
            child.setProperty (rig::stateFormat, fieldNodes.at (uid).format, nullptr);
        }
    }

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

//==============================================================================
void Engine::timerCallback()
{
    // 0. A release that a device stopping on its own thread handed over, then
    //    the render sequences the audio thread has moved past.
    if (auto const stopped = releaseWanted.exchange (noRelease);
        stopped != noRelease && stopped == (std::int64_t) preparation.load())
        releaseResources();
    sequences.collect();

    // 1. A product parameter touched while a macro is being mapped.
    if (auto const index = touchedParam.exchange (-1); index >= 0 && mappingMacro > 0)
    {
        juce::String uid;
        {
            const juce::ScopedLock lock (paramLock);
            uid = touchedField;
        }
        macroCapture ("param:" + uid + ":" + juce::String (index));
    }

    // 2. A take the audio thread ended, and what a take ended by a new rig
    //    said: as one line, in the order said, since each line on the status
    //    line takes the place of the one before.
    if (takeDone.exchange (false))
        finishTake();
    if (auto const held = std::exchange (heldStatus, {}); ! held.isEmpty() && onStatus)
        onStatus (held.joinIntoString ("  |  "));

    // 3. A program change recalls its scene.
    if (auto const program = programChange.exchange (-1); program >= 0 && program <= 7 && hasScene (program + 1))
        recallScene (program + 1);

    // 4. Scene crossfades.
    tickScenes (juce::Time::getMillisecondCounterHiRes());

    // 5. A key learn is answered once.
    if (auto const key = learnedKey.exchange (-1); key >= 0)
    {
        std::function<void (int)> answer;
        {
            const juce::ScopedLock lock (portLock);
            answer = std::move (onKeyLearned);
            onKeyLearned = nullptr;
        }
        if (answer)
            answer (key);
    }

    // 6. Control changes, oldest first; later ones wait for the next tick.
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        ccQueue.prepareToRead (ccQueue.getNumReady(), start1, size1, start2, size2);
        for (int i = 0; i < size1; ++i)
        {
            auto const& entry = ccSlots[(size_t) (start1 + i)];
            handleController (entry.channel, entry.number, entry.value);
        }
        for (int i = 0; i < size2; ++i)
        {
            auto const& entry = ccSlots[(size_t) (start2 + i)];
            handleController (entry.channel, entry.number, entry.value);
        }
        ccQueue.finishedRead (size1 + size2);
    }

    // 7. A followed clock's tempo goes into the rig, without an undo step.
    if (rig::followOf (rigTree).isNotEmpty())
    {
        auto const now = clock.tempoNow.load();
        if (std::abs (now - rig::getDouble (rigTree, rig::tempo, 120.0)) >= 0.1)
            rigTree.setProperty (rig::tempo, now, nullptr);
    }

    // MIDI gates that were closed on their way out may leave once the audio
    // thread has run them closed: the next pass removes them.
    if (! closingGates.empty())
        if (std::any_of (closingGates.begin(), closingGates.end(), [this] (auto const& gate) { return mayRemove (gate); }))
            triggerAsyncUpdate();

    // With no device playing, the audio thread hands nothing over and no
    // crossing runs by the clock: the heartbeat slows down until one plays
    // (MIDI controllers and learned keys then arrive within 100 ms).
    constexpr int idleHeartbeatMs = 100;
    auto const idle = deviceRuns && ! deviceRuns() && pendingScene == 0 && takeState.load() == 0;
    auto const period = idle ? idleHeartbeatMs : kHeartbeatMs;
    if (getTimerInterval() != period)
        startTimer (period);
}

} // namespace varo::moravel
