/*
 * Turns the state of one gate into a pop-up menu, and the id of the chosen item into calls on the
 * engine. A gate's uid, not its tree, travels from the showing of the menu to the handling of the
 * choice, because the rig can change while the menu is open or a key is awaited. The ids carry
 * values: a base plus a percent, a channel or a semitone count, which the handler subtracts again,
 * so the handler's number ranges must cover what the builder adds. A split takes a second wait:
 * the handler asks the engine for a key, and the zone is set only when that key arrives.
 */
#include "ui/views/GateMenu.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/panels/MidiGateEditor.h"

namespace varo::moravel
{
void showGateMenu (Engine& engine, juce::String const& gateUid, std::function<void (juce::String const&)> say)
{
    ui::showGateMenuImpl (engine, gateUid, std::move (say));
}

namespace ui
{
namespace
{
    juce::String ends (Engine const& engine, juce::ValueTree const& gate)
    {
        return engine.describe (rig::getString (gate, rig::src)) + " > " + engine.describe (rig::getString (gate, rig::dst));
    }

    // Only a positive shift needs its sign added: 7 gives "+7", -12 gives "-12  (AN OCTAVE)" and 0
    // stays "0".
    juce::String transposeLabel (int t)
    {
        auto text = t > 0 ? "+" + juce::String (t) : juce::String (t);
        if (std::abs (t) == 24)
            text << "  (TWO OCTAVES)";
        else if (std::abs (t) == 12)
            text << "  (AN OCTAVE)";
        return text;
    }
} // namespace

juce::PopupMenu buildGateMenu (Engine& engine, juce::String const& gateUid)
{
    auto const g = engine.gate (gateUid);
    auto const on = rig::gateOn (g);

    juce::PopupMenu menu;
    menu.addSectionHeader ("GATE  " + ends (engine, g));
    menu.addItem (gateItems::openClose, on ? "CLOSE (ITS AMOUNT STAYS)" : "OPEN");

    // The kind decides which submenus exist: a MIDI gate has no amount to preset or learn, an
    // audio gate no zone, channel or transpose.
    auto const midi = rig::getString (g, rig::kind) == rig::kMidi;
    if (midi)
    {
        menu.addItem (gateItems::shape, "SHAPE IT...  (ZONE, VELOCITY LAYER, OCTAVE STACK, CHANNEL IN / OUT)");

        juce::PopupMenu zone;
        zone.addItem (gateItems::allKeys, "ALL KEYS");
        zone.addItem (gateItems::below, "BELOW MIDDLE C  (C-2 .. B2)");
        zone.addItem (gateItems::above, "MIDDLE C AND UP  (C3 .. G8)");
        zone.addItem (gateItems::splitBelow, "SPLIT: EVERYTHING BELOW THE NEXT KEY YOU PLAY");
        zone.addItem (gateItems::splitAbove, "SPLIT: THE NEXT KEY YOU PLAY AND UP");
        menu.addSubMenu ("ZONE (A SPLIT)", zone);

        auto const channel = rig::getInt (g, rig::channel, 0);
        juce::PopupMenu channels;
        channels.addItem (gateItems::channel, "EVERY CHANNEL", true, channel == 0);
        for (int n = 1; n <= 16; ++n)
            channels.addItem (gateItems::channel + n, "ONLY CHANNEL " + juce::String (n), true, channel == n);
        menu.addSubMenu ("CHANNEL IN", channels);

        auto const transpose = rig::getInt (g, rig::transpose, 0);
        juce::PopupMenu transposes;
        // The base of 448 keeps negative shifts positive as ids: -24 becomes 424 and 24 becomes
        // 472, both inside the handler's 400 to 499. A shift outside this list leaves no item
        // ticked.
        for (int t : { 24, 12, 7, 5, 0, -5, -7, -12, -24 })
            transposes.addItem (gateItems::transpose + t, transposeLabel (t), true, transpose == t);
        menu.addSubMenu ("TRANSPOSE", transposes);
    }
    else
    {
        // Rounding lets a stored fraction match its preset: 0.35 held as a float may give
        // 34.99999, which still ticks 35.
        auto const percent = juce::roundToInt (rig::gateAmount (g) * 100.0);
        juce::PopupMenu amounts;
        for (int p : { 100, 75, 50, 35, 25, 10 })
            amounts.addItem (gateItems::amount + p, juce::String (p) + " %", true, percent == p);
        menu.addSubMenu ("AMOUNT", amounts);
    }

    menu.addItem (gateItems::remove, "FILL IN (REMOVE THIS GATE)");
    menu.addSeparator();
    if (! midi)
        menu.addItem (gateItems::learnAmount, "MIDI LEARN  -  AMOUNT");
    menu.addItem (gateItems::learnOn, "MIDI LEARN  -  OPEN / CLOSE");
    return menu;
}

void showGateMenuImpl (Engine& engine, juce::String const& gateUid, Say say)
{
    // The menu outlives this call, so the callback owns copies of the uid and of say, while the
    // engine is held by reference and must still exist when the choice comes.
    buildGateMenu (engine, gateUid)
        .showMenuAsync (juce::PopupMenu::Options(),
                        [&engine, gateUid, say = std::move (say)] (int item) { handleGateMenu (engine, gateUid, say, item); });
}

void handleGateMenu (Engine& engine, juce::String const& gateUid, Say const& say, int item)
{
    auto const g = engine.gate (gateUid);
    // The gate may have been removed while its menu was open.
    if (item == 0 || ! g.isValid())
        return;

    // An empty std::function throws when called, so every message of this handler goes through
    // this check.
    auto const tell = [&say] (juce::String const& text)
    {
        if (say)
            say (text);
    };
    // The target is stored first because the message describes it from there; for the amount it
    // reads "gate:", the uid, then ":amount".
    auto const learn = [&] (juce::String const& part, juce::String const& ask)
    {
        engine.learnTarget = "gate:" + gateUid + ":" + part;
        tell ("MIDI LEARN  |  " + engine.describeTarget (engine.learnTarget) + "  |  " + ask);
    };

    if (item == gateItems::openClose)
        engine.setGateOn (gateUid, ! rig::gateOn (g));
    else if (item == gateItems::remove)
        engine.removeGate (gateUid);
    else if (item == gateItems::learnAmount)
        learn ("amount", "MOVE A KNOB OR FADER ON YOUR CONTROLLER");
    else if (item == gateItems::learnOn)
        learn ("on", "PRESS A BUTTON ON YOUR CONTROLLER");
    else if (item >= 100 && item <= 200)
    {
        // Item 175 gives 0.75. A preset picked on a closed gate also opens it, so that the chosen
        // amount takes effect.
        engine.setGateAmount (gateUid, (float) (item - gateItems::amount) / 100.0f, true);
        if (! rig::gateOn (g))
            engine.setGateOn (gateUid, true);
    }
    else if (item >= 300 && item <= 316)
        engine.setGateMidi (gateUid, item - gateItems::channel, rig::getInt (g, rig::transpose, 0));
    else if (item >= 400 && item <= 499)
        engine.setGateMidi (gateUid, rig::getInt (g, rig::channel, 0), item - gateItems::transpose);
    else if (item == gateItems::shape)
        MidiGateEditor::open (engine, gateUid, say);
    else if (item >= gateItems::allKeys && item <= gateItems::above)
    {
        // The present shape is read first and only its key limits are changed, so its other
        // settings survive. Below gives 0 to 59, above 60 to 127, all keys 0 to 127.
        auto shape = engine.midiShape (gateUid);
        shape.lowest = item == gateItems::above ? 60 : 0;
        shape.highest = item == gateItems::below ? 59 : 127;
        engine.setMidiShape (gateUid, shape, "ZONE " + ends (engine, g));
    }
    else if (item == gateItems::splitBelow || item == gateItems::splitAbove)
    {
        tell ("SPLIT  |  PLAY THE KEY WHERE THE SPLIT GOES");
        engine.requestKey ([&engine, gateUid, item, say] (int key) { splitAtKey (engine, gateUid, item, say, key); });
    }
}

void splitAtKey (Engine& engine, juce::String const& gateUid, int item, Say const& say, int key)
{
    // The gate may have gone while the key was awaited: then nothing was split.
    if (! engine.gate (gateUid).isValid())
        return;

    // Read only now, so changes made to the shape during the wait for the key are kept.
    auto shape = engine.midiShape (gateUid);
    if (item == gateItems::splitBelow)
    {
        shape.lowest = 0;
        // Key 60 gives 0 to 59. Key 0 has no key below it, so the range stops at 0 to 0 rather
        // than reaching -1.
        shape.highest = key < 2 ? 0 : key - 1;
    }
    else
    {
        // The played key belongs to the upper part: 60 gives 60 to 127, which meets the lower
        // split's 59 without overlap.
        shape.lowest = key;
        shape.highest = 127;
    }
    engine.setMidiShape (gateUid, shape, "SPLIT AT " + keyName (key));
    if (say)
        say ("SPLIT  |  AT " + keyName (key));
}

} // namespace ui
} // namespace varo::moravel
