#pragma once

// The two menus several pages share: the installed products, grouped as
// instruments, effects and MIDI tools; and the MIDI learn menu of one control.
//
// Each menu is a function that builds it and one that carries a chosen item
// out, so that the choice can be tested without opening a menu.

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/MoravelInterfaces.h"

namespace varo::moravel
{
class Engine;

/** Appends the installed products to the menu, in sections "INSTRUMENTS",
    "EFFECTS" and "MIDI" (only the section of `kind` when it is not empty).
    Every product given an item is appended to out; the item's id is firstId
    plus its index in out, so a chosen id maps back as out[id - firstId]. */
void addProductsToMenu (juce::PopupMenu& menu, Maker const& maker, int firstId, std::vector<ProductInfo>& out,
                        juce::String const& kind = {});

/** Shows the MIDI learn menu of a learn target beside the component (at the
    mouse when null), asynchronously, and carries the choice out on the
    engine. `say` may be empty: the choice then acts silently. */
void showLearnMenu (Engine& engine, juce::String const& target, juce::Component* component,
                    std::function<void (juce::String const&)> say);

namespace learnmenu
{
    /** The items of the learn menu. */
    enum Item : int
    {
        learn = 1,
        forget = 2,
        cancel = 3
    };

    /** The learn menu of the target: its header, MIDI LEARN, FORGET with the
        first link's controller while one is learned, CANCEL while any learn
        waits. */
    juce::PopupMenu build (Engine const& engine, juce::String const& target);

    /** Carries out a chosen item (0 or an unknown id: nothing). */
    void choose (Engine& engine, juce::String const& target, juce::String const& description, int item,
                 std::function<void (juce::String const&)> const& say);
} // namespace learnmenu

} // namespace varo::moravel
