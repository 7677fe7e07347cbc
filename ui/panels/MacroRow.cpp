/*
 * Builds eight macro cells, passes what the user does in them to the engine, and copies the
 * engine's state back onto the widgets. Values, names, mapped targets and the armed slot live in
 * the engine; the row itself keeps the widgets and the text it last painted. It doesn't listen for
 * changes, so `refresh` has to be called for them to show. Menu and name dialog answer later,
 * through static functions that take a SafePointer, because the row may be gone by then.
 */
#include "ui/panels/MacroRow.h"

#include "engine/MoravelEngine.h"
#include "ui/panels/MixerViewLayout.h"

namespace varo::moravel::ui
{
namespace
{
    // Ids start at 1 because a popup menu reports 0 when dismissed. Targets count up from 100,
    // clear of the fixed items.
    enum MacroItem
    {
        mapItem = 1,
        atZeroItem = 2,
        atTopItem = 3,
        nameItem = 4,
        clearItem = 5,
        learnItem = 6,
        firstTargetItem = 100
    };
}

MixerView::MacroRow::MacroRow (MixerView& page) : owner (page)
{
    // Slots are numbered from 1 for the engine, while cells are indexed from 0.
    for (int n = 1; n <= 8; ++n)
    {
        Cell cell;
        cell.slotNumber = n;

        cell.knob = std::make_unique<HeldSlider>();
        // The knob lives on the heap, so this pointer, also captured below, stays valid when the
        // cell is moved into `cells` and when that vector grows.
        auto* knob = cell.knob.get();
        makeKnob (*knob, 0.0, 1.0, 0.001);
        knob->setTooltip ("MACRO " + juce::String (n)
                          + ": moves everything mapped to it, each between its two ends. Right-click: MAP, "
                            "AT 0 / AT 100 = AS NOW, NAME, CLEAR, MIDI LEARN");
        // All eight knobs share the one `dragging` flag. The callback holds `n` by value, as the
        // loop variable is gone by the time it runs.
        oneStepPerDrag (*knob, dragging, [this, n] (float value, bool newStep)
                        { owner.engine.setMacro (n, value, newStep); });
        knob->onLearn = [this, knob, n] { showMenu (n, *knob); };
        addAndMakeVisible (*knob);

        cell.mapKey = std::make_unique<juce::TextButton> ("MAP");
        cell.mapKey->setTooltip ("MAP: then move any control (a level, a pan, a send, the master, or a knob in a "
                                 "product's window) and it joins this macro. Click again to stop");
        cell.mapKey->onClick = [this, n]
        {
            // A click on the armed slot's key passes 0, which stops mapping. The refresh then sets
            // all eight keys anew, so the key of a slot armed before goes out.
            owner.engine.armMacroMap (owner.engine.mappingMacro == n ? 0 : n);
            refresh();
        };
        addAndMakeVisible (*cell.mapKey);

        cells.push_back (std::move (cell));
    }
    refresh();
}

MixerView::MacroRow::~MacroRow()
{
    // Takes the children down in the reverse order of their making, while the row is still a
    // complete parent.
    while (! cells.empty())
    {
        cells.back().mapKey.reset();
        cells.back().knob.reset();
        cells.pop_back();
    }
}

void MixerView::MacroRow::refresh()
{
    auto& engine = owner.engine;
    for (auto& cell : cells)
    {
        // A knob in the user's hand is left alone, or it would jump back under the mouse. Setting
        // the others without notification keeps a value read from the engine from being sent back
        // as a new move.
        if (! cell.knob->held())
            cell.knob->setValue (engine.macroValue (cell.slotNumber), juce::dontSendNotification);
        cell.mapKey->setToggleState (engine.mappingMacro == cell.slotNumber, juce::dontSendNotification);
    }
    // Compared with what was last painted, so calling this often costs no repaint while names and
    // counts stand still.
    if (words() != shownWords)
        repaint();
}

juce::String MixerView::MacroRow::words() const
{
    juce::String text;
    // The line breaks keep neighbouring texts apart: without them the name "A1" with 2 targets
    // would read the same as "A" with 12.
    for (auto const& cell : cells)
        text << owner.engine.macroName (cell.slotNumber) << '\n' << owner.engine.macroTargets (cell.slotNumber).size() << '\n';
    return text;
}

//==============================================================================
juce::PopupMenu MixerView::MacroRow::menu (Engine& engine, int slot, juce::StringArray const& targets)
{
    // Items that act on mapped things are greyed out without any, and the submenu of targets is
    // left out.
    auto const some = ! targets.isEmpty();

    juce::PopupMenu m;
    m.addSectionHeader (engine.macroName (slot));
    m.addItem (mapItem, engine.mappingMacro == slot ? "STOP MAPPING"
                                                    : "MAP  -  THEN MOVE ANY CONTROL (HERE OR IN A PRODUCT'S WINDOW)");
    m.addItem (atZeroItem, "AT 0 = EVERYTHING MAPPED, AS IT IS NOW", some);
    m.addItem (atTopItem, "AT 100 = EVERYTHING MAPPED, AS IT IS NOW", some);
    if (some)
    {
        juce::PopupMenu moves;
        // The id carries the position in `targets`: id 102 stands for `targets[2]`. `menuChosen`
        // must therefore be given the same list.
        for (int i = 0; i < targets.size(); ++i)
            moves.addItem (firstTargetItem + i, "REMOVE  " + engine.describeMacroTarget (targets[i]));
        m.addSubMenu ("WHAT IT MOVES (" + juce::String (targets.size()) + ")", moves);
    }
    m.addItem (nameItem, "NAME...");
    m.addItem (clearItem, "CLEAR (UNDO BRINGS IT BACK)", some);
    m.addSeparator();
    m.addItem (learnItem, "MIDI LEARN  -  A KNOB ON YOUR CONTROLLER TURNS IT");
    return m;
}

void MixerView::MacroRow::menuChosen (juce::Component::SafePointer<MacroRow> row, int slot,
                                      juce::StringArray const& targets, int result)
{
    // Covers a row deleted while the menu was open and a menu closed without a choice.
    if (row == nullptr || result == 0)
        return;

    auto& engine = row->owner.engine;
    switch (result)
    {
        case mapItem:    engine.armMacroMap (engine.mappingMacro == slot ? 0 : slot); break;
        case atZeroItem: engine.macroEndsHere (slot, false); break;
        case atTopItem:  engine.macroEndsHere (slot, true); break;
        case nameItem:   row->showNameDialog (slot); break;
        case clearItem:  engine.clearMacro (slot); break;
        case learnItem:
            // Slot 3 becomes "macro:3".
            engine.learnTarget = "macro:" + juce::String (slot);
            if (row->owner.say)
                row->owner.say ("MIDI LEARN  |  " + engine.macroName (slot) + "  |  TURN A KNOB ON YOUR CONTROLLER");
            break;
        default:
            // Ids outside the target range are ignored. The engine is given the target itself, not
            // its position, so a list that changed while the menu was open can't make it remove a
            // different one.
            if (juce::isPositiveAndBelow (result - firstTargetItem, targets.size()))
                engine.unmapMacro (slot, targets[result - firstTargetItem]);
            break;
    }

    // Asked again because the SafePointer turns null if one of the calls above deleted the row.
    if (row != nullptr)
        row->refresh();
}

void MixerView::MacroRow::showMenu (int slot, juce::Component& knob)
{
    // One copy of the targets builds the menu and travels with the callback, so the ids keep the
    // meaning they had when the menu opened.
    auto const targets = owner.engine.macroTargets (slot);
    menu (owner.engine, slot, targets)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&knob),
                        [row = juce::Component::SafePointer<MacroRow> (this), slot, targets] (int r)
                        { menuChosen (row, slot, targets, r); });
}

void MixerView::MacroRow::nameChosen (juce::Component::SafePointer<MacroRow> row, int slot, juce::String const& text,
                                      int result)
{
    if (row == nullptr || result != 1)
        return;
    auto const name = text.trim();
    // Asks for no repaint itself; the new name shows once a `refresh` finds that `words` has
    // changed.
    if (name.isNotEmpty())
        row->owner.engine.nameMacro (slot, name);
}

void MixerView::MacroRow::showNameDialog (int slot)
{
    auto const name = owner.engine.macroName (slot);
    askForName ("NAME " + name, name,
                [row = juce::Component::SafePointer<MacroRow> (this), slot] (juce::String const& text, int result)
                { nameChosen (row, slot, text, result); });
}

//==============================================================================
void MixerView::MacroRow::resized()
{
    for (size_t i = 0; i < cells.size(); ++i)
    {
        auto const cell = mixer::macroCell (getWidth(), getHeight(), (int) i);
        cells[i].knob->setBounds (cell.knob);
        cells[i].mapKey->setBounds (cell.mapKey);
    }
}

void MixerView::MacroRow::paint (juce::Graphics& g)
{
    // Noted at the start of painting, so `refresh` compares against what is really on screen.
    shownWords = words();
    auto const& p = getPalette (currentSkin());
    auto const dim = legible::reach (juce::Colour (p.dim), juce::Colour (p.panel), 5.0f);
    auto const cw = mixer::macroCellWidth (getWidth());
    auto const ih = juce::jmax (getHeight() - 4, 0);
    // The name gets up to 16 pixels and the count below it up to 14 of what is left. At a height
    // of 30, `ih` is 26, so they get 16 and 10; at 4 or less both are 0 rather than negative.
    auto const nameHeight = juce::jmin (16, ih);

    for (size_t i = 0; i < cells.size(); ++i)
    {
        auto const n = cells[i].slotNumber;
        auto const count = owner.engine.macroTargets (n).size();
        // The first 52 pixels of a cell stay free of text. With cells 150 wide, the third starts
        // its text at 352, and a width of 94 ends it at 446, 4 pixels before the next cell.
        auto const x = (int) i * cw + 52;

        g.setFont (LookAndFeel::heading (10.5f));
        g.setColour (count > 0 ? juce::Colour (p.text) : dim);
        g.drawFittedText (owner.engine.macroName (n), { x, 2, cw - 56, nameHeight }, juce::Justification::centredLeft,
                          1, 0.6f);

        g.setFont (LookAndFeel::data (8.5f));
        g.setColour (dim);
        auto const what = count == 0 ? juce::String ("NOTHING MAPPED")
                                     : juce::String (count) + (count == 1 ? " THING" : " THINGS");
        g.drawFittedText (what, { x, 2 + nameHeight, cw - 56, juce::jmin (ih - nameHeight, 14) },
                          juce::Justification::centredLeft, 1, 0.6f);
    }
}

} // namespace varo::moravel::ui
