// Scenes: eight stored mixes in the rig ("SCENES"), each the master level and
// every field's level, pan and on and every gate's amount and on. A recall
// acts now, on the next bar line or as a crossfade over bars that the timer
// advances; whatever it writes becomes one undo step when it ends.

#include "engine/MoravelEngine.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace varo::moravel
{
namespace
{
    constexpr int firstSlot = 1;
    constexpr int lastSlot = 8;
    constexpr double barBeats = 4.0;

    juce::String slotText (int slot) { return juce::String (slot); }

    /** The property as the rig stores it, or the value given when it has none. */
    juce::var valueOr (juce::ValueTree const& tree, juce::Identifier const& id, juce::var const& whenAbsent)
    {
        auto const* p = tree.getPropertyPointer (id);
        return p != nullptr ? *p : whenAbsent;
    }

    /** One child `as` of the scene for each `kind` in the container: its uid
        and the values named, each as stored or else its default. */
    void snapshotEach (juce::ValueTree& scene, juce::ValueTree const& container, juce::Identifier const& kind,
                       juce::Identifier const& as,
                       std::initializer_list<std::pair<juce::Identifier, juce::var>> values)
    {
        for (auto const& element : container)
        {
            if (! element.hasType (kind))
                continue;

            juce::ValueTree child { as };
            child.setProperty (rig::uid, valueOr (element, rig::uid, juce::String()), nullptr);
            for (auto const& [id, whenAbsent] : values)
                child.setProperty (id, valueOr (element, id, whenAbsent), nullptr);
            scene.appendChild (child, nullptr);
        }
    }

    float floatOf (juce::ValueTree const& tree, juce::Identifier const& id, double whenAbsent)
    {
        return (float) rig::getDouble (tree, id, whenAbsent);
    }

    /** The "on" of a crossfade: one that comes in is on from the first step, one
        that goes out stays on until the end. */
    bool onAt (bool startOn, bool targetOn, float fraction)
    {
        return targetOn ? (startOn || fraction > 0.0f) : (startOn && fraction < 1.0f);
    }

    float between (float start, float target, float fraction)
    {
        return start + (target - start) * fraction;
    }

    /** Sets a level, pan or amount; a value that is the same in single precision
        is left as the rig holds it, so that a mix that doesn't move changes nothing. */
    void setValue (juce::ValueTree& tree, juce::Identifier const& id, float value, juce::UndoManager* undo)
    {
        if (tree.hasProperty (id) && floatOf (tree, id, 0.0) == value)
            return;
        tree.setProperty (id, (double) value, undo);
    }

    void setOn (juce::ValueTree& tree, bool on, juce::UndoManager* undo)
    {
        if (tree.hasProperty (rig::on) && rig::getBool (tree, rig::on, false) == on)
            return;
        tree.setProperty (rig::on, on, undo);
    }
} // namespace

//==============================================================================
bool Engine::hasScene (int slot) const
{
    auto const scene = rig::findBySlot (rig::container (rigTree, rig::SCENES), slot);
    return scene.isValid() && scene.hasType (rig::SCENE);
}

juce::String Engine::sceneName (int slot) const
{
    if (! hasScene (slot))
        return {};
    return rig::getString (rig::findBySlot (rig::container (rigTree, rig::SCENES), slot), rig::name);
}

juce::ValueTree Engine::snapshotMix() const
{
    juce::ValueTree scene { rig::SCENE };
    scene.setProperty (rig::masterLevel, valueOr (rigTree, rig::masterLevel, 1.0), nullptr);

    snapshotEach (scene, rig::container (rigTree, rig::FIELDS), rig::FIELD, rig::FV,
                  { { rig::level, 1.0 }, { rig::pan, 0.0 }, { rig::on, true } });
    snapshotEach (scene, rig::container (rigTree, rig::GATES), rig::GATE, rig::GV,
                  { { rig::amount, 1.0 }, { rig::on, true } });

    return scene;
}

//==============================================================================
void Engine::storeScene (int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (slot < firstSlot || slot > lastSlot)
        return;

    auto scenes = rig::container (rigTree, rig::SCENES);
    if (! scenes.isValid())
    {
        // Made outside the history: undoing the store leaves it in place.
        scenes = juce::ValueTree { rig::SCENES };
        rigTree.appendChild (scenes, nullptr);
    }

    if (stepDepth == 0)
        step (undo, "STORE SCENE " + slotText (slot));

    juce::String name;
    if (auto old = rig::findBySlot (scenes, slot); old.isValid())
    {
        name = rig::getString (old, rig::name);
        scenes.removeChild (old, &undo);
    }

    auto scene = snapshotMix();
    scene.setProperty (rig::slot, slot, nullptr);
    scene.setProperty (rig::name, name.isNotEmpty() ? name : "SCENE " + slotText (slot), nullptr);
    scenes.appendChild (scene, &undo);

    lastScene = slot;
    undoneScene = 0;

    if (onStatus)
        onStatus ("SCENE " + slotText (slot) + "  |  STORED: EVERY LEVEL, PAN, ON, GATE AND THE MASTER");
}

void Engine::recallScene (int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    recallScene (slot, rig::sceneBarsOf (rigTree));
}

void Engine::recallScene (int slot, double bars)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto const stored = rig::findBySlot (rig::container (rigTree, rig::SCENES), slot);
    if (! stored.isValid() || ! stored.hasType (rig::SCENE))
        return;

    // A bar count that is not a number recalls on the next bar line, as a rig
    // without "sceneBars" does.
    if (! std::isfinite (bars))
        bars = 0.0;

    // A recall in progress is dropped; what it already wrote stays, outside the history.
    dropRecall();

    pendingScene = slot;
    sceneFrom = snapshotMix();
    sceneTo = stored.createCopy();

    auto const tempo = clock.tempoNow.load();
    auto const beatMs = tempo > 1.0 ? 60000.0 / tempo : 60000.0;
    sceneLengthMs = bars > 0.0 ? barBeats * bars * beatMs : 0.0;
    sceneStartMs = clock.now();

    if (bars >= 0.0 && clock.playing.load())
        sceneAtBeat = std::floor (clock.beatNow.load() / barBeats) * barBeats + barBeats;

    if (onStatus)
    {
        juce::String how;
        if (bars < 0.0)
            how = "  |  NOW";
        else if (bars == 0.0)
            how = "  |  ON THE NEXT BAR";
        else
            how = "  |  CROSSING OVER " + juce::String ((juce::int64) juce::jmin (bars, 1.0e15)) + (bars == 1.0 ? " BAR" : " BARS");

        onStatus ("SCENE " + slotText (slot) + "  |  " + rig::getString (stored, rig::name) + how);
    }

    tickScenes (sceneStartMs);
}

void Engine::tickScenes (double nowMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (pendingScene == 0)
        return;

    if (sceneAtBeat >= 0.0)
    {
        if (clock.playing.load() && sceneAtBeat > clock.beatNow.load())
            return;

        // The bar line is reached, or the transport stopped meanwhile.
        sceneAtBeat = -1.0;
        sceneStartMs = nowMs;
    }

    if (sceneLengthMs <= 0.0)
    {
        sceneProgress = 1.0f;
    }
    else
    {
        auto const t = juce::jlimit (0.0, 1.0, (nowMs - sceneStartMs) / sceneLengthMs);
        sceneProgress = (float) t;
        if (sceneProgress < 1.0f)
        {
            applyMix (sceneFrom, sceneTo, sceneProgress, nullptr);
            return;
        }
    }

    // The end: the starting mix goes back without undo, then the final mix is
    // written inside one step, so that one undo returns to the mix from before
    // the recall and no value in between is in the history.
    applyMix (sceneFrom, sceneFrom, 0.0f, nullptr);
    if (stepDepth == 0)
        step (undo, "SCENE " + slotText (pendingScene));
    applyMix (sceneFrom, sceneTo, 1.0f, &undo);

    lastScene = pendingScene;
    undoneScene = 0;
    dropRecall();
}

void Engine::dropRecall()
{
    pendingScene = 0;
    sceneStartMs = 0.0;
    sceneLengthMs = 0.0;
    sceneAtBeat = -1.0;
    sceneProgress = 0.0f;
    sceneFrom = {};
    sceneTo = {};
}

int Engine::swapScenesForRigChange (int coming)
{
    JUCE_ASSERT_MESSAGE_THREAD
    dropRecall();
    undoneScene = 0;
    return std::exchange (lastScene, coming);
}

void Engine::followScenes (juce::ValueTree const& parent, juce::ValueTree const& child, bool added)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A store and a recall set the last scene themselves, and a clear leaves
    // it as it was; only the history moves it here.
    if (! undo.isPerformingUndoRedo())
        return;

    auto follow = [this, added] (juce::ValueTree const& scene)
    {
        if (! scene.hasType (rig::SCENE))
            return;

        auto const slot = rig::getInt (scene, rig::slot, 0);
        if (added)
        {
            // Storing over a slot is a removal and an addition in one step:
            // the slot that comes back is the last scene again.
            if (lastScene == 0 && slot != 0 && slot == undoneScene && hasScene (slot))
            {
                lastScene = slot;
                undoneScene = 0;
            }
        }
        else if (slot != 0 && ! hasScene (slot))
        {
            if (slot == lastScene)
            {
                lastScene = 0;
                undoneScene = slot;
            }
            // Nothing left to arrive at: what the recall already wrote stays.
            if (slot == pendingScene)
                dropRecall();
        }
    };

    // "SCENES" itself comes and goes only with a whole rig: the load's undo
    // step swaps the last scene with the rig (loadRigTree).
    if (parent.hasType (rig::SCENES))
        follow (child);
}

void Engine::applyMix (juce::ValueTree const& from, juce::ValueTree const& to, float fraction,
                       juce::UndoManager* undoManager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto const a = floatOf (from, rig::masterLevel, 1.0);
    auto const b = floatOf (to, rig::masterLevel, 1.0);
    setValue (rigTree, rig::masterLevel, between (a, b, fraction), undoManager);

    for (auto const& c : to)
    {
        auto const uid = rig::getString (c, rig::uid);
        // Its counterpart is the same kind of value for the same uid (a field
        // and a gate of a hand-edited file may share one).
        juce::ValueTree counterpart;
        for (auto const& d : from)
            if (d.getType() == c.getType() && rig::getString (d, rig::uid) == uid)
            {
                counterpart = d;
                break;
            }
        auto const paired = counterpart.isValid();

        if (c.hasType (rig::FV))
        {
            auto f = field (uid);
            if (! f.isValid())
                continue;

            auto const& start = paired ? counterpart : f;
            auto const level = between (floatOf (start, rig::level, 1.0), floatOf (c, rig::level, 0.0), fraction);
            auto const pan = between (floatOf (start, rig::pan, 0.0), floatOf (c, rig::pan, 0.0), fraction);
            auto const on = onAt (rig::getBool (start, rig::on, true), rig::getBool (c, rig::on, false), fraction);

            setValue (f, rig::level, level, undoManager);
            setValue (f, rig::pan, pan, undoManager);
            setOn (f, on, undoManager);
        }
        else if (c.hasType (rig::GV))
        {
            auto g = gate (uid);
            if (! g.isValid())
                continue;

            auto const& start = paired ? counterpart : g;
            auto const amount = between (floatOf (start, rig::amount, 1.0), floatOf (c, rig::amount, 0.0), fraction);
            auto const on = onAt (rig::getBool (start, rig::on, true), rig::getBool (c, rig::on, false), fraction);

            setValue (g, rig::amount, amount, undoManager);
            setOn (g, on, undoManager);
        }
    }
}

//==============================================================================
void Engine::clearScene (int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto scenes = rig::container (rigTree, rig::SCENES);
    auto const scene = rig::findBySlot (scenes, slot);
    if (! scene.isValid() || ! scene.hasType (rig::SCENE))
        return;

    if (stepDepth == 0)
        step (undo, "CLEAR SCENE " + slotText (slot));
    scenes.removeChild (scene, &undo);
}

void Engine::nameScene (int slot, juce::String const& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto const trimmed = text.trim();
    if (trimmed.isEmpty() || ! hasScene (slot))
        return;

    auto scene = rig::findBySlot (rig::container (rigTree, rig::SCENES), slot);
    if (stepDepth == 0)
        step (undo, "NAME SCENE " + slotText (slot));
    scene.setProperty (rig::name, trimmed.toUpperCase(), &undo);
}

} // namespace varo::moravel
