// Controller input and MIDI learn.
//
// The engine's timer hands every queued control change to handleController,
// oldest first. Three ways decide what it does, tried in this order: a waiting
// learn captures it as a learned link ("LINK" under "LEARN"); else every link
// of that channel and controller drives its target; else, on channel 13 only,
// the fixed mixer surface acts (eight strips' levels, two sends and a pan on the
// knobs, solo and mute on the buttons, scene steps, play and record).
//
// Every target calls the edit a page would call, so controller moves make the
// same undo steps as mouse moves. Continuous moves are grouped into one step
// until a pause of more than a second; buttons act only on a press.

#include "engine/MoravelEngine.h"

namespace varo::moravel
{
namespace
{
    constexpr int tableSize = 2048;
    constexpr int surfaceChannel = 13;
    constexpr int firstSurfaceCC = 5;
    constexpr int lastSurfaceCC = 56;
    constexpr double stepPauseMs = 1000.0;

    int tableIndex (int channel, int controller) { return (channel - 1) * 128 + controller; }

    /** A button press: the value crosses 64 upwards (nothing seen yet counts as released). */
    bool isPress (int value, int previous) { return value >= 64 && previous < 64; }

    float amountOf (int v) { return (float) v / 127.0f; }
    float levelOf (int v) { return (float) v / 127.0f * 1.25f; }
    float panOf (int v) { return (float) v / 127.0f * 2.0f - 1.0f; }
    double tempoOf (int v) { return (double) v + 60.0; }

    /** The decimal number after the first colon, 0 when there is none. */
    int numberAfterColon (juce::String const& key) { return key.fromFirstOccurrenceOf (":", false, false).getIntValue(); }

    juce::String fieldKey (juce::String const& uid) { return "field:" + uid; }

    bool linkMatches (juce::ValueTree const& link, int channel, int controller)
    {
        return link.hasType (rig::LINK) && rig::getInt (link, rig::channel, 0) == channel
            && rig::getInt (link, rig::cc, -1) == controller;
    }

    /** THE MIXER's strips: the fields that are not MIDI tools, plain fields
        first, then returns, each in tree order. */
    juce::StringArray stripsOf (juce::ValueTree const& rigTree)
    {
        juce::StringArray plain, returns;
        for (auto const& f : rig::container (rigTree, rig::FIELDS))
        {
            if (! f.hasType (rig::FIELD) || rig::getString (f, rig::kind) == rig::kMidiTool)
                continue;
            (rig::fieldIsReturn (f) ? returns : plain).add (rig::getString (f, rig::uid));
        }
        plain.addArray (returns);
        return plain;
    }

    juce::String entry (juce::StringArray const& list, int index)
    {
        return juce::isPositiveAndBelow (index, list.size()) ? list[index] : juce::String();
    }
    /** Play from the start when stopped, else stop; the audio callback carries it out. */
    void playAction (Engine& engine)
    {
        engine.playOrStop (false);
    }

    /** Arms a take when idle and a device plays, cancels an armed one, stops
        a recording one on the next bar; a take already stopping is left alone. */
    void recordAction (Engine& engine)
    {
        switch (engine.takeState.load())
        {
            case TakeState::idle:
            {
                if (! engine.deviceToRecord())
                    break;
                engine.armTake (Engine::takeFolderFor (rig::getString (engine.rigTree, rig::name),
                                                       juce::Time::getCurrentTime()));
                break;
            }
            case TakeState::armed:
                engine.cancelTake();
                break;
            case TakeState::recording:
                // The audio thread may end the take this very moment: then it stays ended.
                engine.endTakeOnNextBar();
                break;
            default:
                break;
        }
    }
} // namespace

std::array<int, 2048> Engine::last = []
{
    std::array<int, 2048> values {};
    values.fill (-1);
    return values;
}();

double Engine::lastStepMs = 0.0;

//==============================================================================
void Engine::handleController (int channel, int number, int value)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // 1. The rising-edge table sees every control change, a captured one too.
    auto const index = juce::jlimit (0, tableSize - 1, tableIndex (channel, number));
    auto const previous = last[(size_t) index];
    last[(size_t) index] = value;

    auto learn = rig::container (rigTree, rig::LEARN);

    // 2. A waiting learn captures the control change and nothing else happens.
    if (learnTarget.isNotEmpty())
    {
        auto const key = learnTarget;
        forget (key);

        // A control drives one target only.
        for (int i = learn.getNumChildren(); --i >= 0;)
            if (linkMatches (learn.getChild (i), channel, number))
                learn.removeChild (i, nullptr);

        if (learn.isValid())
        {
            juce::ValueTree link { rig::LINK };
            link.setProperty (rig::channel, channel, nullptr);
            link.setProperty (rig::cc, number, nullptr);
            link.setProperty (rig::target, key, nullptr);
            learn.appendChild (link, nullptr);
        }

        if (onStatus)
            onStatus ("MIDI  |  " + describeTarget (key) + "  |  CC " + juce::String (number) + ", CHANNEL "
                      + juce::String (channel));

        learnTarget = {};
        syncLearnTable();
        return;
    }

    // 3. The learned links of this control change, in child order.
    juce::StringArray targets;
    for (auto const& link : learn)
        if (linkMatches (link, channel, number))
            targets.add (rig::getString (link, rig::target));

    // 4. The fixed surface, only where no link claims the control change.
    if (targets.isEmpty() && channel == surfaceChannel)
        if (controllerCC (channel, number, value, previous))
            return;

    // 5. Learned dispatch.
    auto const pressed = isPress (value, previous);

    auto valueDispatch = [this, value] (juce::String const& key)
    {
        auto const now = clock.now();
        auto const newStep = now - lastStepMs > stepPauseMs;
        lastStepMs = now;

        auto const parts = rig::splitTarget (key);

        if (key == "tempo")
        {
            setTempo (tempoOf (value), newStep);
        }
        else if (key.startsWith ("macro:"))
        {
            setMacro (numberAfterColon (key), amountOf (value), newStep);
        }
        else if (key == "master")
        {
            setMasterLevel (levelOf (value), newStep);
        }
        else if (parts.size() == 3 && parts[0] == "field")
        {
            auto const& uid = parts[1];
            auto const& part = parts[2];
            auto const f = field (uid);

            if (part == "on")
                setFieldOn (uid, ! rig::fieldOn (f));
            else if (part == "pan")
                setFieldPan (uid, panOf (value), newStep);
            else if (part == "mute")
                setFieldMute (uid, ! rig::getBool (f, rig::mute, false));
            else if (part == "solo")
                setFieldSolo (uid, ! rig::getBool (f, rig::solo, false));
            else
                setFieldLevel (uid, levelOf (value), newStep);
        }
        else if (parts.size() == 3 && parts[0] == "gate")
        {
            auto const& uid = parts[1];
            if (parts[2] == "on")
                setGateOn (uid, ! rig::getBool (gate (uid), rig::on, false));
            else
                setGateAmount (uid, amountOf (value), newStep);
        }
        // Any other key (the "param:" keys, which only macros drive): nothing.
    };

    for (auto const& key : targets)
    {
        if (key == "play")
        {
            if (pressed)
                playAction (*this);
        }
        else if (key == "rec")
        {
            if (pressed)
                recordAction (*this);
        }
        else if (key.startsWith ("scene:"))
        {
            if (pressed)
                recallScene (numberAfterColon (key));
        }
        else if (key.endsWith (":on") || key.endsWith (":mute") || key.endsWith (":solo"))
        {
            if (pressed)
                valueDispatch (key);
        }
        else
        {
            valueDispatch (key);
        }
    }
}

//==============================================================================
bool Engine::controllerCC (int channel, int number, int value, int previous)
{
    juce::ignoreUnused (channel);

    // Every control change that reaches the surface stamps the time.
    auto const now = clock.now();
    auto const newStep = now - surfaceStepMs > stepPauseMs;
    surfaceStepMs = now;

    if (number < firstSurfaceCC || number > lastSurfaceCC)
        return false;

    auto const strips = stripsOf (rigTree);
    auto const rets = returns();
    auto const pressed = isPress (value, previous);

    // Controls come in rows of eight, one per strip.
    auto const row = (number - firstSurfaceCC) / 8;
    auto const strip = entry (strips, (number - firstSurfaceCC) % 8);

    auto send = [&] (juce::String const& toReturn)
    {
        if (toReturn.isEmpty() || toReturn == strip || wouldLoop (fieldKey (strip), fieldKey (toReturn)))
            return;
        setSend (strip, toReturn, amountOf (value), newStep);
    };

    auto sceneStep = [this] (bool forwards)
    {
        juce::Array<int> stored;
        for (int slot = 1; slot <= 8; ++slot)
            if (hasScene (slot))
                stored.add (slot);
        if (stored.isEmpty())
            return;

        auto const at = stored.indexOf (lastScene);
        int slot = 0;
        if (forwards)
            slot = at < 0 ? stored.getFirst() : stored[(at + 1) % stored.size()];
        else
            slot = at < 0 ? stored.getLast() : stored[(at + stored.size() - 1) % stored.size()];

        recallScene (slot);
    };

    if (number >= 53)
    {
        if (! pressed)
            return true;

        switch (number)
        {
            case 53: sceneStep (false); break;
            case 54: playAction (*this); break;
            case 55: recordAction (*this); break;
            default: sceneStep (true); break;
        }
        return true;
    }

    if (strip.isEmpty())
        return true;

    auto const f = field (strip);
    switch (row)
    {
        case 0: setFieldLevel (strip, levelOf (value), newStep); break;
        case 1: send (entry (rets, 0)); break;
        case 2: send (entry (rets, 1)); break;
        case 3: setFieldPan (strip, panOf (value), newStep); break;
        case 4: if (pressed) setFieldSolo (strip, ! rig::getBool (f, rig::solo, false)); break;
        default: if (pressed) setFieldMute (strip, ! rig::getBool (f, rig::mute, false)); break;
    }
    return true;
}

//==============================================================================
void Engine::forget (juce::String const& target)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto learn = rig::container (rigTree, rig::LEARN);
    for (int i = learn.getNumChildren(); --i >= 0;)
    {
        auto const link = learn.getChild (i);
        if (link.hasType (rig::LINK) && rig::getString (link, rig::target) == target)
            learn.removeChild (i, nullptr);
    }

    syncLearnTable();
}

void Engine::cancelLearn()
{
    JUCE_ASSERT_MESSAGE_THREAD
    learnTarget = {};
}

juce::String Engine::describeTarget (juce::String const& target) const
{
    if (target == "tempo")
        return "TEMPO";
    if (target == "master")
        return "MASTER LEVEL";
    if (target == "rec")
        return "REC";
    if (target.startsWith ("macro:"))
        return macroName (numberAfterColon (target));
    if (target.startsWith ("scene:"))
        return "SCENE " + target.fromFirstOccurrenceOf (":", false, false);
    if (target == "play")
        return "PLAY / STOP";

    auto const parts = rig::splitTarget (target);
    if (parts.size() == 3 && parts[0] == "field")
    {
        auto const name = rig::shortName (rig::getString (field (parts[1]), rig::product));
        auto const& part = parts[2];
        if (part == "on")
            return name + " ON / OFF";
        if (part == "pan")
            return name + " PAN";
        if (part == "mute")
            return name + " MUTE";
        if (part == "solo")
            return name + " SOLO";
        return name + " LEVEL";
    }

    if (parts.size() == 3 && parts[0] == "gate")
    {
        auto const g = gate (parts[1]);
        return "GATE " + describe (rig::getString (g, rig::src)) + " > " + describe (rig::getString (g, rig::dst))
             + (parts[2] == "on" ? " OPEN / CLOSE" : " AMOUNT");
    }

    return target.toUpperCase();
}

void Engine::syncLearnTable()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::array<bool, tableSize> flags {};

    for (auto const& link : rig::container (rigTree, rig::LEARN))
    {
        if (! link.hasType (rig::LINK))
            continue;
        auto const index = tableIndex (rig::getInt (link, rig::channel, 0), rig::getInt (link, rig::cc, -1));
        if (juce::isPositiveAndBelow (index, tableSize))
            flags[(size_t) index] = true;
    }

    // The fixed surface's controllers are the rig's whatever the links say.
    for (int cc = firstSurfaceCC; cc <= lastSurfaceCC; ++cc)
        flags[(size_t) tableIndex (surfaceChannel, cc)] = true;

    for (size_t i = 0; i < flags.size(); ++i)
        learnTable[i].store (flags[i]);
}

} // namespace varo::moravel
