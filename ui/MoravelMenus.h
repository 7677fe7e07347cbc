#pragma once

// The header's SKIN and SIZE menu, the rig's MIDI menu and the + ADD menu.
//
// Each menu is built by a function here and carried out by the main
// component (skinMenuChosen, midiMenuChosen, addMenuChosen in
// MoravelMenus.cpp), so that a choice can be tested without an open menu.

#include <array>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/MoravelInterfaces.h"
#include "ui/MoravelLook.h"

namespace varo::moravel
{
class Engine;

namespace skinmenu
{
    enum Item : int
    {
        moravelSkin = 1,
        varoSkin = 2,
        sizeBase = 100  // size s in percent is sizeBase + s
    };

    /** The window sizes offered, in percent of the design size. */
    inline constexpr std::array<int, 9> kSizes { 50, 60, 70, 85, 100, 115, 130, 150, 175 };

    /** The largest scale a display's free area holds: 1.75 without a display. */
    double largestScale (juce::Rectangle<int> area);

    /** The menu for the current skin, the display's free area and the main
        component's size. */
    juce::PopupMenu build (Skin skin, juce::Rectangle<int> area, int width, int height);
} // namespace skinmenu

namespace midimenu
{
    enum Item : int
    {
        learnTempo = 1,
        learnPlay = 2,
        hint = 3,
        forgetAll = 4,
        customMode = 9,
        forgetOne = 100  // learned link i is forgetOne + i
    };

    /** The menu of the rig's MIDI learn; `learned` gets the target of every
        learned link, in the order of the menu's FORGET items. */
    juce::PopupMenu build (Engine const& engine, juce::StringArray& learned);

    /** The custom mode file's name in the program's Music folder. */
    inline constexpr char const* kCustomModeFile = "VARO MORAVEL - Launch Control XL 3.syx";

    /** Replaces the file's content with the bytes through a hidden temporary
        file beside it; no bytes delete the file. True only when every byte
        was written and the temporary file took the file's place; a file that
        may not be written (read-only) is neither replaced nor deleted. */
    bool replaceFile (juce::File const& file, juce::MemoryBlock const& bytes);
} // namespace midimenu

namespace addmenu
{
    enum Item : int
    {
        noProducts = -1,
        lookAgain = -2,
        firstProduct = 1,  // product i of the kept list is firstProduct + i
        hardware = 9000
    };

    /** The products the last ADD menu listed; kept for the life of the program. */
    std::vector<ProductInfo>& kept();

    /** Empties `listed`, then builds the menu of the maker's products into it. */
    juce::PopupMenu build (Maker const& maker, std::vector<ProductInfo>& listed);

    /** The status text after adding the product. */
    juce::String addedText (ProductInfo const& product);
} // namespace addmenu

} // namespace varo::moravel
