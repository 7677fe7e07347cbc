// Macros: eight knobs (slots 1 to 8) that each move any number of mapped
// controls at once, each between two ends of its own. A macro lives in the
// rig ("MACROS" > "MACRO" > "MAP"), so its value, name and mappings are saved
// with the rig and follow undo.
//
// Mapping works by example: arming a macro watches every product parameter
// (and the tree listener watches the mix), and the first control that moves
// becomes a new mapping of the macro, with its present position as one end.
//
// A target's value is normalised to 0 ... 1:
//   "master"             the rig's master level / 1.25
//   "field:" uid ":pan"  (pan + 1) / 2
//   "field:" uid ":..."  the field's level / 1.25
//   "gate:" uid ":..."   the gate's amount
//   "param:" uid ":" n   parameter n of the field's product instance

#include "engine/MoravelEngine.h"

#include <cmath>

#include "engine/graph/MoravelFieldNode.h"

namespace varo::moravel
{
//==============================================================================
/** Watches one product parameter while a mapping is armed. Called on whatever
    thread the product reports from, the audio thread included: one short lock,
    one string assignment and one atomic exchange, nothing else. */
struct Engine::ParamWatch final : public juce::AudioProcessorParameter::Listener
{
    ParamWatch (Engine& e, juce::String fieldUid, juce::AudioProcessorParameter& p)
        : engine (e), uid (std::move (fieldUid)), parameter (p)
    {
        parameter.addListener (this);
    }

    ~ParamWatch() override
    {
        // Waits for a call in progress on another thread to end.
        parameter.removeListener (this);
    }

    void parameterValueChanged (int parameterIndex, float) override
    {
        if (engine.settingMacro.load())
            return;

        {
            const juce::ScopedLock lock (engine.paramLock);
            engine.touchedField = uid;
        }
        engine.touchedParam.exchange (parameterIndex);
    }

    void parameterGestureChanged (int, bool) override {}

    Engine& engine;
    juce::String const uid;
    juce::AudioProcessorParameter& parameter;

    JUCE_DECLARE_NON_COPYABLE (ParamWatch)
};

namespace
{
    constexpr float levelTop = 1.25f;

    /** A parameter number as a key writes it: plain decimal digits, else -1. */
    int parameterNumber (juce::String const& text)
    {
        if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
            return -1;
        return text.getIntValue();
    }

    /** Parameter `number` of a field's live product instance, or null. */
    juce::AudioProcessorParameter* productParameter (Engine const& engine, juce::String const& uid,
                                                     juce::String const& number)
    {
        auto* node = engine.fieldNode (uid);
        if (node == nullptr || node->instance == nullptr)
            return nullptr;

        auto const& parameters = node->instance->getParameters();
        auto const index = parameterNumber (number);
        return juce::isPositiveAndBelow (index, parameters.size()) ? parameters[index] : nullptr;
    }

    bool isParameterKey (juce::StringArray const& parts) { return parts.size() == 3 && parts[0] == "param"; }

    /** Writes a normalised value to a target: rig properties through the undo
        manager, a product parameter directly with its host notified. A target
        that is gone is skipped. */
    void writeTarget (Engine& engine, juce::String const& key, float x)
    {
        if (key == "master")
        {
            engine.rigTree.setProperty (rig::masterLevel, (double) (x * levelTop), &engine.undo);
            return;
        }

        auto const parts = rig::splitTarget (key);
        if (parts.size() != 3)
            return;

        if (parts[0] == "field")
        {
            auto f = engine.field (parts[1]);
            if (! f.isValid())
                return;
            if (parts[2] == "pan")
                f.setProperty (rig::pan, (double) (x * 2.0f - 1.0f), &engine.undo);
            else
                f.setProperty (rig::level, (double) (x * levelTop), &engine.undo);
        }
        else if (parts[0] == "gate")
        {
            auto g = engine.gate (parts[1]);
            if (g.isValid())
                g.setProperty (rig::amount, (double) x, &engine.undo);
        }
        else if (parts[0] == "param")
        {
            if (auto* parameter = productParameter (engine, parts[1], parts[2]))
                parameter->setValueNotifyingHost (x);
        }
    }

    juce::ValueTree findMacro (juce::ValueTree const& rigTree, int slot)
    {
        for (auto const& macro : rig::container (rigTree, rig::MACROS))
            if (macro.hasType (rig::MACRO) && rig::getInt (macro, rig::slot, 0) == slot)
                return macro;
        return {};
    }

    juce::ValueTree findMap (juce::ValueTree const& macro, juce::String const& target)
    {
        for (auto const& map : macro)
            if (map.hasType (rig::MAP) && rig::getString (map, rig::target) == target)
                return map;
        return {};
    }
} // namespace

//==============================================================================
juce::ValueTree Engine::macroTree (int slot, bool create)
{
    auto macros = rig::container (rigTree, rig::MACROS);
    if (! macros.isValid())
    {
        if (! create)
            return {};
        macros = juce::ValueTree { rig::MACROS };
        rigTree.appendChild (macros, nullptr);
    }

    if (auto found = findMacro (rigTree, slot); found.isValid() || ! create)
        return found;

    juce::ValueTree macro { rig::MACRO };
    macro.setProperty (rig::slot, slot, nullptr);
    macro.setProperty (rig::name, "MACRO " + juce::String (slot), nullptr);
    macro.setProperty (rig::value, 0.0, nullptr);
    macros.appendChild (macro, nullptr);
    return macro;
}

float Engine::macroValue (int slot) const
{
    auto const macro = findMacro (rigTree, slot);
    return macro.isValid() ? (float) rig::getDouble (macro, rig::value, 0.0) : 0.0f;
}

juce::String Engine::macroName (int slot) const
{
    auto const macro = findMacro (rigTree, slot);
    return macro.isValid() ? rig::getString (macro, rig::name) : "MACRO " + juce::String (slot);
}

juce::StringArray Engine::macroTargets (int slot) const
{
    juce::StringArray targets;
    for (auto const& map : findMacro (rigTree, slot))
        targets.add (rig::getString (map, rig::target));
    return targets;
}

float Engine::targetValue (juce::String const& target) const
{
    if (target == "master")
        return (float) rig::masterLevelOf (rigTree) / levelTop;

    auto const parts = rig::splitTarget (target);
    if (parts.size() != 3)
        return 0.0f;

    if (parts[0] == "field")
    {
        // A field that is gone reads as level 1.0 and pan 0.
        auto const f = field (parts[1]);
        if (parts[2] == "pan")
            return ((float) rig::getDouble (f, rig::pan, 0.0) + 1.0f) * 0.5f;
        return (float) rig::getDouble (f, rig::level, 1.0) / levelTop;
    }

    if (parts[0] == "gate")
        return (float) rig::getDouble (gate (parts[1]), rig::amount, 1.0);

    if (parts[0] == "param")
        if (auto* parameter = productParameter (*this, parts[1], parts[2]))
            return parameter->getValue();

    return 0.0f;
}

juce::String Engine::describeMacroTarget (juce::String const& target) const
{
    auto const parts = rig::splitTarget (target);
    if (! isParameterKey (parts))
        return describeTarget (target);

    auto const product = rig::shortName (rig::getString (field (parts[1]), rig::product));
    if (auto* parameter = productParameter (*this, parts[1], parts[2]))
        return product + " " + parameter->getName (40).toUpperCase();
    return product + " KNOB " + parts[2];
}

//==============================================================================
void Engine::setMacro (int slot, float value, bool newStep)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Not a value at all: nothing to set.
    if (std::isnan (value))
        return;

    auto macro = macroTree (slot, true);

    if (newStep && stepDepth == 0)
        step (undo, macroName (slot));

    auto const wasSetting = settingMacro.exchange (true);

    auto const v = juce::jlimit (0.0f, 1.0f, value);
    macro.setProperty (rig::value, (double) v, &undo);

    for (auto const& map : macro)
    {
        if (! map.hasType (rig::MAP))
            continue;
        auto const lo = (float) rig::getDouble (map, rig::lo, 0.0);
        auto const hi = (float) rig::getDouble (map, rig::hi, 0.0);
        auto const x = juce::jlimit (0.0f, 1.0f, lo + (hi - lo) * v);
        writeTarget (*this, rig::getString (map, rig::target), x);
    }

    settingMacro.store (wasSetting);
}

void Engine::macroEndsHere (int slot, bool top)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto macro = macroTree (slot, true);

    if (stepDepth == 0)
        step (undo, macroName (slot) + (top ? " AT 100 = AS NOW" : " AT 0 = AS NOW"));

    for (auto map : macro)
        if (map.hasType (rig::MAP))
            map.setProperty (top ? rig::hi : rig::lo, (double) targetValue (rig::getString (map, rig::target)), &undo);

    macro.setProperty (rig::value, top ? 1.0 : 0.0, &undo);
}

void Engine::armMacroMap (int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Each watch takes itself off its parameter as it goes.
    paramWatches.clear();
    mappingMacro = slot;

    if (slot <= 0)
        return;

    for (auto const& [uid, entry] : fieldNodes)
    {
        auto* node = fieldNode (uid);
        if (node == nullptr || node->instance == nullptr)
            continue;

        for (auto* parameter : node->instance->getParameters())
            if (parameter != nullptr)
                paramWatches.push_back (std::make_shared<ParamWatch> (*this, uid, *parameter));
    }

    if (onStatus)
        onStatus ("MAP  |  " + macroName (slot)
                  + "  |  MOVE ANY CONTROL: A LEVEL, A PAN, A SEND, THE MASTER, OR A KNOB IN A PRODUCT'S WINDOW");
}

void Engine::macroCapture (juce::String const& target)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A value that undo or redo puts back is no control the user moved (and
    // the undo manager could not record a mapping made now).
    if (undo.isPerformingUndoRedo())
        return;

    // One capture per arming.
    auto const slot = mappingMacro;
    mappingMacro = 0;
    paramWatches.clear();

    if (slot == 0)
        return;

    auto macro = macroTree (slot, true);
    auto const description = describeMacroTarget (target);

    if (! findMap (macro, target).isValid())
    {
        if (stepDepth == 0)
            step (undo, "MAP " + description + " TO " + macroName (slot));

        auto const lo = targetValue (target);
        juce::ValueTree map { rig::MAP };
        map.setProperty (rig::target, target, nullptr);
        map.setProperty (rig::lo, (double) lo, nullptr);
        map.setProperty (rig::hi, lo > 0.99f ? 0.0 : 1.0, nullptr);
        macro.appendChild (map, &undo);
    }

    if (onStatus)
        onStatus ("MAP  |  " + description + " > " + macroName (slot)
                  + "  |  AT 0 / AT 100 SET ITS ENDS (RIGHT-CLICK THE MACRO)");
}

//==============================================================================
void Engine::nameMacro (int slot, juce::String const& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto const name = text.trim();
    if (name.isEmpty())
        return;

    auto macro = macroTree (slot, true);

    if (stepDepth == 0)
        step (undo, "NAME MACRO " + juce::String (slot));

    macro.setProperty (rig::name, name.toUpperCase(), &undo);
}

void Engine::clearMacro (int slot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto macro = macroTree (slot, false);
    if (! macro.isValid())
        return;

    if (stepDepth == 0)
        step (undo, "CLEAR " + macroName (slot));

    for (int i = macro.getNumChildren(); --i >= 0;)
        macro.removeChild (i, &undo);
}

void Engine::unmapMacro (int slot, juce::String const& target)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto macro = macroTree (slot, false);
    auto const map = findMap (macro, target);
    if (! map.isValid())
        return;

    if (stepDepth == 0)
        step (undo, "UNMAP " + describeMacroTarget (target));

    macro.removeChild (map, &undo);
}

} // namespace varo::moravel
