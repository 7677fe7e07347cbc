// Undo steps and the simple mix edits: tempo, master level, a field's on, pan,
// level, mute and solo, a gate's on and amount, and the display text of an
// endpoint key that every step title uses.
//
// The edits only write the rig tree; the tree listener carries each change to
// the graph. Each edit finds its element first and does nothing at all when it
// is missing.

#include "engine/MoravelEngine.h"

namespace varo::moravel
{
namespace
{
    constexpr juce::juce_wchar unitSeparator = 31;

    // Pairs count from 1: pair 1 gives "1-2", and pair 3 gives 2 * 3 - 1 = 5 and 2 * 3 = 6, so
    // "5-6".
    juce::String pairText (juce::String const& lead, int pair)
    {
        return lead + juce::String (2 * pair - 1) + "-" + juce::String (2 * pair);
    }

    juce::String onOffTitle (juce::String const& name, bool on)
    {
        return name + (on ? " ON" : " OFF");
    }
}

//==============================================================================
void Engine::step (juce::UndoManager& manager, juce::String const& title)
{
    // The time makes two steps with the same title differ in name when they begin in different
    // milliseconds. beginNewTransaction changes nothing in the rig itself; it makes the next
    // undoable change start a new transaction, so an edit has to call this before its first write.
    auto const now = juce::Time::currentTimeMillis();
    manager.beginNewTransaction (title + juce::String::charToString (unitSeparator) + juce::String (now));
}

// Builds the text from the parsed key alone, except for a field, whose product name is looked up
// in the rig. A uid that names no field gives "?", so a title can still be made for a gate whose
// end is gone.
juce::String Engine::describe (juce::String const& key) const
{
    auto const end = rig::parse (key);

    auto fieldName = [this] (juce::String const& uid) -> juce::String
    {
        auto const f = field (uid);
        return f.isValid() ? rig::shortName (rig::getString (f, rig::product)) : juce::String ("?");
    };

    switch (end.kind)
    {
        case rig::End::audioIn:  return pairText ("INPUTS ", end.number);
        // Only pair 1 has a name of its own; pair 2 reads "OUTPUTS 3-4".
        case rig::End::audioOut: return end.number == 1 ? juce::String ("MAIN OUT") : pairText ("OUTPUTS ", end.number);
        case rig::End::field:    return fieldName (end.name);
        case rig::End::side:     return fieldName (end.name) + " SIDE CHAIN";
        case rig::End::midiIn:   return end.name == "all" ? juce::String ("EVERY MIDI IN") : "MIDI IN " + end.name;
        case rig::End::midiOut:  return "MIDI OUT " + end.name;
        default:                 return "?";
    }
}

// The tree returned shares its data with the rig, so setting a property on it edits the rig
// directly. Callers test isValid() first, as a uid may match no gate.
juce::ValueTree Engine::gate (juce::String const& uid) const
{
    return rig::findByUid (rig::container (rigTree, rig::GATES), uid);
}

//==============================================================================
void Engine::setTempo (double bpm, bool newStep)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (newStep && stepDepth == 0)
        step (undo, "TEMPO");

    // With newStep false the write still goes through the undo manager and joins the transaction
    // already begun. A drag that passes true once and false afterwards is therefore taken back by
    // a single undo.
    rigTree.setProperty (rig::tempo, rig::clampTempo (bpm), &undo);
}

void Engine::setMasterLevel (float level, bool newStep)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (newStep && stepDepth == 0)
        step (undo, "MASTER LEVEL");

    rigTree.setProperty (rig::masterLevel, (double) rig::clampLevel (level), &undo);
}

void Engine::setFieldOn (juce::String const& uid, bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto f = field (uid);
    // Tested before step(), so that asking for the state the field already has does not end the
    // current transaction.
    if (! f.isValid() || rig::fieldOn (f) == on)
        return;

    // While a compound edit is open its own step is already running; beginning another here would
    // split the group into two undos.
    if (stepDepth == 0)
        step (undo, onOffTitle (rig::shortName (rig::getString (f, rig::product)), on));

    f.setProperty (rig::on, on, &undo);
}

void Engine::setFieldPan (juce::String const& uid, float pan, bool newStep)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto f = field (uid);
    if (! f.isValid())
        return;

    if (newStep && stepDepth == 0)
        step (undo, rig::shortName (rig::getString (f, rig::product)) + " PAN");

    f.setProperty (rig::pan, (double) rig::clampPan (pan), &undo);
}

void Engine::setFieldLevel (juce::String const& uid, float level, bool newStep)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto f = field (uid);
    if (! f.isValid())
        return;

    if (newStep && stepDepth == 0)
        step (undo, rig::shortName (rig::getString (f, rig::product)) + " LEVEL");

    f.setProperty (rig::level, (double) rig::clampLevel (level), &undo);
}

void Engine::setFieldMute (juce::String const& uid, bool mute)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Outside the undo history: it changes at once and an undo leaves it.
    auto f = field (uid);
    if (f.isValid())
        f.setProperty (rig::mute, mute, nullptr);
}

void Engine::setFieldSolo (juce::String const& uid, bool solo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto f = field (uid);
    // The null undo manager keeps solo out of the history, as with mute, so no step is begun
    // either.
    if (f.isValid())
        f.setProperty (rig::solo, solo, nullptr);
}

void Engine::setGateOn (juce::String const& uid, bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto g = gate (uid);
    // A gate without an "on" value counts as closed here: closing it writes nothing, opening it
    // stores true. addGate relies on this method to reopen a closed gate it finds in place of
    // digging a second one.
    if (! g.isValid() || rig::getBool (g, rig::on, false) == on)
        return;

    if (stepDepth == 0)
        step (undo, juce::String (on ? "OPEN " : "CLOSE ") + describe (rig::getString (g, rig::src)) + " > "
                        + describe (rig::getString (g, rig::dst)));

    g.setProperty (rig::on, on, &undo);
}

// Leaves the on value alone: a closed gate stays closed with its new amount, whereas setSend opens
// the gate for a level above 0.
void Engine::setGateAmount (juce::String const& uid, float amount, bool newStep)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto g = gate (uid);
    if (! g.isValid())
        return;

    if (newStep && stepDepth == 0)
        step (undo, "GATE " + describe (rig::getString (g, rig::src)) + " > " + describe (rig::getString (g, rig::dst)));

    g.setProperty (rig::amount, (double) rig::clampAmount (amount), &undo);
}

void Engine::nameRig (juce::String const& text)
{
    auto const name = text.trim().toUpperCase();
    // Blank text keeps the old name and begins no step, since "   " trims to nothing; " live set "
    // is stored as "LIVE SET".
    if (name.isEmpty())
        return;

    if (stepDepth == 0)
        step (undo, "NAME " + name);

    rigTree.setProperty (rig::name, name, &undo);
}

} // namespace varo::moravel
