#pragma once

// THE DITCH's own menus besides the gate menu: a card's menu (on or off,
// RESET, its window or its box settings, ADD AFTER, DIG A GATE, REMOVE and
// MIDI learn), the ground's menu (a product or a box on the desk), and the
// DIG INTO question asked when audio is dropped on a card with a side chain.
//
// Each menu is one function that builds it and one that carries out a chosen
// item id; the handlers look the field up again and do nothing when it is gone.

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/MoravelInterfaces.h"
#include "ui/views/DitchView.h"

namespace varo::moravel::ui
{
/** Item ids of the card and ground menus. */
namespace ditchItems
{
    constexpr int turn = 1, reset = 2, open = 3, remove = 4, learnLevel = 5, learnOn = 6, boxSettings = 9;
    constexpr int addAfter = 1000;   // + index into the ADD AFTER products
    constexpr int digGate = 2000;    // + index into the gate targets
    constexpr int firstProduct = 1;  // ground menu: + index into its products
    constexpr int noProducts = -1;
    constexpr int hardware = 9000;
} // namespace ditchItems

/** A card's menu as the rig stands now. Fills `afterList` with the effects
    offered by ADD AFTER and `targets` with the gates it can dig, each as the
    kind, "|" and the destination key. */
juce::PopupMenu buildFieldMenu (DitchView const& page, DitchView::Card const& card,
                                std::vector<ProductInfo>& afterList, juce::StringArray& targets);

/** Carries out a card menu's item for the field of that uid; nothing when the
    field is gone or the item is 0 or unknown. */
void handleFieldMenu (DitchView& page, juce::String const& uid, std::vector<ProductInfo> const& afterList,
                      juce::StringArray const& targets, int item);

/** The ground's menu: every installed product, then + HARDWARE. */
juce::PopupMenu buildGroundMenu (Engine const& engine, std::vector<ProductInfo>& list);

/** Carries out a ground menu's item. */
void handleGroundMenu (DitchView& page, std::vector<ProductInfo> const& list, int item);

/** The question which input of a product with a side chain an audio dig means. */
juce::PopupMenu buildDigIntoMenu (juce::String const& product);

/** Digs audio from source into the field's side chain (item 2) or its main
    input (any other item but 0). */
void digInto (Engine& engine, juce::String const& source, juce::String const& uid, int item);

} // namespace varo::moravel::ui
