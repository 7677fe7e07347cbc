/*
 * Builds the popup menus of THE DITCH and carries out what is picked in them. Each menu comes as a
 * pair: a build function that fills lists alongside the items, and a handler that turns the item
 * number back into a list index by taking off the item's base in ditchItems. Menus open
 * asynchronously, so the choice arrives after the opening call has returned; the lists must last
 * until then, and the page and field are checked again before use. Edits go through the engine or
 * its undo manager, and messages through the page's optional say callback.
 */
#include "ui/views/DitchMenus.h"

#include "engine/MoravelEngine.h"
#include "engine/edits/MoravelEditing.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelLearnMenus.h"
#include "ui/panels/HardwareDialog.h"

namespace varo::moravel::ui
{
namespace
{
    // The endpoint key of a field's audio and MIDI ends; ":side", ":level" or ":on" is appended
    // where one part of it is meant.
    juce::String fieldKey (juce::String const& uid)
    {
        return "field:" + uid;
    }

    void tell (DitchView const& page, juce::String const& text)
    {
        if (page.say)
            page.say (text);
    }

    /** Arms MIDI learn of one of the field's controls and asks for the controller. */
    void learn (DitchView& page, juce::String const& target, juce::String const& ask)
    {
        // There is one learn target, so arming another control replaces the one armed before.
        page.engine.learnTarget = target;
        tell (page, "MIDI LEARN  |  " + page.engine.describeTarget (target) + "  |  " + ask);
    }

    /** Level back to 0 dB and on, always a step of its own. */
    void resetField (Engine& engine, juce::ValueTree field)
    {
        Engine::step (engine.undo, "RESET " + rig::shortName (rig::getString (field, rig::product)));
        // The level is a linear gain, where 1.0 is 0 dB. The tree is a shared handle, so writing
        // to this copy changes the rig itself.
        field.setProperty (rig::level, 1.0, &engine.undo);
        field.setProperty (rig::on, true, &engine.undo);
    }

    /** Puts product P into the chain right after field u, in one step: P takes
        over u's audio gates and u feeds P fully. */
    void addAfter (DitchView& page, juce::String const& u, ProductInfo const& product)
    {
        auto& engine = page.engine;
        auto const after = rig::shortName (product.name) + " AFTER "
                           + rig::shortName (rig::getString (engine.field (u), rig::product));
        {
            // The edit lives until the inner brace closes, so all the rewiring below falls within
            // it and the message is sent afterwards.
            CompoundEdit const edit (engine, "ADD " + after);

            // The destinations are gathered before anything is changed, because adding and
            // removing gates while walking the container would shift what the loop sees. MIDI
            // gates aren't gathered and stay with u.
            juce::StringArray outs;
            for (auto const& g : rig::container (engine.rigTree, rig::GATES))
                if (rig::getString (g, rig::src) == fieldKey (u) && rig::getString (g, rig::kind) == rig::kAudio)
                    outs.add (rig::getString (g, rig::dst));

            auto const w = engine.addField (product);
            auto const removeFound = [&engine] (juce::String const& src, juce::String const& dst)
            {
                auto const g = engine.findGate (rig::kAudio, src, dst);
                if (g.isValid())
                    engine.removeGate (rig::getString (g, rig::uid));
            };

            // Without this the new product would run into the main out even where u did not. If u
            // fed the main out and X, the end result is u > w, w > main and w > X.
            removeFound (fieldKey (w), rig::kMain);  // its default gate comes back below when u had one
            for (auto const& dst : outs)
            {
                removeFound (fieldKey (u), dst);
                engine.addGate (rig::kAudio, fieldKey (w), dst);
            }

            engine.addGate (rig::kAudio, fieldKey (u), fieldKey (w));
            auto const feed = engine.findGate (rig::kAudio, fieldKey (u), fieldKey (w));
            // The gate is set to 1.0 outright because the usual amount between two fields is half,
            // which would make the chain quieter at the new product. It is looked up again by its
            // ends, and skipped if it wasn't dug.
            if (feed.isValid())
                engine.setGateAmount (rig::getString (feed, rig::uid), 1.0f, false);
        }
        tell (page, "ADDED  |  " + after);
    }

    /** Digs the gate of one "kind|destination" target, switching a MIDI output on first. */
    void digTarget (Engine& engine, juce::String const& u, juce::String const& target)
    {
        // The split is at the first bar, so a port name that holds a bar itself stays whole in the
        // destination.
        auto const kind = target.upToFirstOccurrenceOf ("|", false, false);
        auto const dst = target.fromFirstOccurrenceOf ("|", false, false);
        auto const end = rig::parse (dst);
        if (end.kind == rig::End::midiOut && ! engine.portOn ("out", end.name))
            engine.setPortOn ("out", end.name, true);
        engine.addGate (kind, fieldKey (u), dst);
    }
} // namespace

//==============================================================================
juce::PopupMenu buildFieldMenu (DitchView const& page, DitchView::Card const& card,
                                std::vector<ProductInfo>& afterList, juce::StringArray& targets)
{
    auto const& engine = page.engine;
    auto const& u = card.uid;
    auto const s = rig::shortName (card.product);
    auto const f = engine.field (u);

    juce::PopupMenu menu;
    menu.addSectionHeader (s);
    menu.addItem (ditchItems::turn, rig::fieldOn (f) ? "TURN OFF (EVERY SETTING STAYS)" : "TURN ON");
    menu.addItem (ditchItems::reset, "RESET " + s + "  (LEVEL BACK TO 0 dB, ON)");
    menu.addSeparator();

    // A hardware field has no product window, so it gets its settings in that place. For the
    // others the item is greyed out unless the card is alive.
    if (card.kind != rig::kHardware)
        menu.addItem (ditchItems::open, "OPEN " + s + "'S WINDOW", card.alive);
    else
        menu.addItem (ditchItems::boxSettings, "BOX SETTINGS...  (PORT, CHANNEL, ITS INPUTS, LATE)");

    // Cleared even when no submenu follows, so that no entry of an earlier menu can be picked by
    // index.
    afterList.clear();
    if (card.hasOut)
    {
        juce::PopupMenu after;
        addProductsToMenu (after, engine.maker, ditchItems::addAfter, afterList, rig::kEffect);
        menu.addSubMenu ("ADD AFTER (INTO THE CHAIN)", after);
    }

    targets.clear();
    juce::StringArray labels;
    // Targets and labels grow together, so one index names both the text shown and the gate to
    // dig.
    auto const offer = [&] (juce::String const& kind, juce::String const& dst, juce::String const& label)
    {
        targets.add (kind + "|" + dst);
        labels.add (label);
    };
    for (auto const& other : rig::container (engine.rigTree, rig::FIELDS))
    {
        auto const v = rig::getString (other, rig::uid);
        auto const* there = page.cardFor (v);
        // A field without a card on this page is passed over, since what it takes in is read from
        // its card.
        if (! other.hasType (rig::FIELD) || v == u || there == nullptr)
            continue;
        auto const t = rig::shortName (rig::getString (other, rig::product));
        // Audio destinations that would close a circle are left out of the list.
        if (card.hasOut && there->hasIn && ! engine.wouldLoop (fieldKey (u), fieldKey (v)))
            offer (rig::kAudio, fieldKey (v), "SEND TO " + t);
        if (card.makesMidi && there->takesMidi)
            offer (rig::kMidi, fieldKey (v), "MIDI TO " + t);
    }
    // One stereo pair per two output channels, and at least the first: six channels offer out:1 to
    // out:3, a mono output still offers out:1.
    if (card.hasOut)
        for (int n = 1; n <= juce::jmax (1, engine.getTotalNumOutputChannels() / 2); ++n)
            offer (rig::kAudio, "out:" + juce::String (n), "TO " + engine.describe ("out:" + juce::String (n)));
    if (card.makesMidi)
        for (auto const& name : engine.ports.outputs())
            offer (rig::kMidi, "midiout:" + name,
                   "MIDI TO " + name + (engine.portOn ("out", name) ? "" : "  (TURNS THE PORT ON)"));

    if (! targets.isEmpty())
    {
        juce::PopupMenu dig;
        // The item number is the base plus the place in targets, which handleFieldMenu undoes by
        // subtraction.
        for (int i = 0; i < labels.size(); ++i)
            dig.addItem (ditchItems::digGate + i, labels[i]);
        menu.addSubMenu ("DIG A GATE", dig);
    }

    menu.addItem (ditchItems::remove, "REMOVE FROM THE RIG  (UNDO BRINGS IT BACK, WITH ITS SOUND)");
    menu.addSeparator();
    if (card.hasOut)
        menu.addItem (ditchItems::learnLevel, "MIDI LEARN  -  LEVEL");
    menu.addItem (ditchItems::learnOn, "MIDI LEARN  -  ON / OFF");
    return menu;
}

// Runs when the menu closes. Item 0 means it was dismissed, and the field is looked up anew
// because it may have been removed while the menu stood open.
void handleFieldMenu (DitchView& page, juce::String const& uid, std::vector<ProductInfo> const& afterList,
                      juce::StringArray const& targets, int item)
{
    auto& engine = page.engine;
    auto const f = engine.field (uid);
    if (item == 0 || ! f.isValid())
        return;

    switch (item)
    {
        case ditchItems::turn:
            DitchView::switchField (engine, uid);
            return;
        case ditchItems::reset:
            resetField (engine, f);
            return;
        case ditchItems::open:
            if (page.openProduct)
                page.openProduct (uid);
            return;
        case ditchItems::boxSettings:
            showHardwareDialog (engine, uid, page.say);
            return;
        case ditchItems::remove:
            engine.removeField (uid);
            return;
        case ditchItems::learnLevel:
            learn (page, fieldKey (uid) + ":level", "MOVE A KNOB OR FADER ON YOUR CONTROLLER");
            return;
        case ditchItems::learnOn:
            learn (page, fieldKey (uid) + ":on", "PRESS A BUTTON ON YOUR CONTROLLER");
            return;
        default:
            break;
    }

    // The fixed items have returned by now, so what is left is an index into one of the two lists.
    // The product range is tested first, so the gate numbers must lie outside it; a number past
    // the end of both lists does nothing.
    if (auto const i = item - ditchItems::addAfter; i >= 0 && i < (int) afterList.size())
        addAfter (page, uid, afterList[(size_t) i]);
    else if (auto const t = item - ditchItems::digGate; t >= 0 && t < targets.size())
        digTarget (engine, uid, targets[t]);
}

//==============================================================================
juce::PopupMenu buildGroundMenu (Engine const& engine, std::vector<ProductInfo>& list)
{
    juce::PopupMenu menu;
    list.clear();
    addProductsToMenu (menu, engine.maker, ditchItems::firstProduct, list);
    // With no products the menu still opens, with a disabled line to say why, and hardware can be
    // added either way.
    if (list.empty())
        menu.addItem (ditchItems::noProducts, "NO VARO PRODUCTS FOUND ON THIS COMPUTER", false);
    menu.addSeparator();
    menu.addItem (ditchItems::hardware, "+ HARDWARE  (A BOX ON YOUR DESK)...");
    return menu;
}

void handleGroundMenu (DitchView& page, std::vector<ProductInfo> const& list, int item)
{
    if (item == ditchItems::hardware)
    {
        // An empty uid stands where the field menu passes the uid of an existing box.
        showHardwareDialog (page.engine, {}, page.say);
        return;
    }
    auto const i = item - ditchItems::firstProduct;
    // Guards the index: a dismissed menu sends 0, which falls below the first product's number and
    // ends here.
    if (i < 0 || i >= (int) list.size())
        return;
    page.engine.addField (list[(size_t) i]);
    tell (page, "ADDED  |  " + rig::shortName (list[(size_t) i].name));
}

//==============================================================================
juce::PopupMenu buildDigIntoMenu (juce::String const& product)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("DIG INTO " + rig::shortName (product));
    // The numbers 1 and 2 are read back in digInto, so the two functions have to change together.
    menu.addItem (1, "ITS AUDIO IN");
    menu.addItem (2, "ITS SIDE CHAIN");
    return menu;
}

void digInto (Engine& engine, juce::String const& source, juce::String const& uid, int item)
{
    if (item == 0)
        return;
    // Item 2 turns "field:ab" into "field:ab:side"; any other choice goes to the plain audio in.
    engine.addGate (rig::kAudio, source, fieldKey (uid) + (item == 2 ? ":side" : ""));
}

//==============================================================================
void DitchView::showAtMouse (juce::PopupMenu menu, std::function<void (int)> handler)
{
    // Default options open the menu at the mouse. The call returns at once, and the handler gets
    // the chosen item later, or 0 when the menu is dismissed.
    menu.showMenuAsync (juce::PopupMenu::Options(), std::move (handler));
}

void DitchView::fieldMenu (Card& card)
{
    // Static so that it outlasts this call: the handler reads it by name when the choice arrives.
    // It is refilled each time a field menu opens, so it matches the latest one.
    static std::vector<ProductInfo> afterList;
    juce::StringArray targets;
    auto menu = buildFieldMenu (*this, card, afterList, targets);
    showMenu (std::move (menu),
              [page = juce::Component::SafePointer<DitchView> (this), uid = card.uid, targets] (int item)
              {
                  if (page != nullptr)
                      handleFieldMenu (*page, uid, afterList, targets, item);
              });
}

void DitchView::groundMenu()
{
    // Kept beyond the call for the same reason as in fieldMenu: the item number is an index into
    // this list when the choice comes in.
    static std::vector<ProductInfo> list;
    showMenu (buildGroundMenu (engine, list),
              [page = juce::Component::SafePointer<DitchView> (this)] (int item)
              {
                  if (page != nullptr)
                      handleGroundMenu (*page, list, item);
              });
}

} // namespace varo::moravel::ui
