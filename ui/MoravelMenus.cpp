/*
 * Builds the SKIN and SIZE, MIDI and + ADD menus and carries out what is picked in them. Each menu
 * opens asynchronously, and its callback hands the item id to the matching chosen method, which
 * turns it back into a size, a learned target or a product by subtracting the base id the builder
 * added. That only works while the list behind the ids is the one the menu showed: the MIDI menu
 * carries its own copy along, while the + ADD menu relies on one shared list that is refilled at
 * each opening.
 */
#include "ui/MoravelMenus.h"

#include <cmath>

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelLearnMenus.h"
#include "ui/MoravelMain.h"

namespace varo::moravel
{
namespace skinmenu
{
    // The largest window scale the screen area has room for, with 16 of its width and 64 of its
    // height held back. An area of 1920 x 1040 gives the smaller of 1904 / 1180 = 1.61 and 976 /
    // 720 = 1.36, so 1.36. An empty area means the screen is not known and sets no limit below
    // 1.75.
    double largestScale (juce::Rectangle<int> area)
    {
        if (area.getWidth() < 1 || area.getHeight() < 1)
            return 1.75;
        auto const scale = juce::jmin ((area.getHeight() - 64) / 720.0, (area.getWidth() - 16) / 1180.0);
        return juce::jlimit (0.5, 1.75, scale);
    }

    juce::PopupMenu build (Skin skin, juce::Rectangle<int> area, int width, int height)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader ("SKIN");
        menu.addItem (moravelSkin, "MORAVEL  (night water)", true, skin == Skin::moravel);
        menu.addItem (varoSkin, "VARO", true, skin == Skin::varo);

        menu.addSectionHeader ("SIZE  (or drag the bottom-right corner)");
        // The small margin keeps a size that equals the limit from being greyed out by
        // floating-point rounding.
        auto const limit = largestScale (area) + 0.001;
        // The smaller ratio counts, as it does for the surface's own scale: a window of 1180 x 900
        // is at 100 %, not 125 %.
        auto const current = juce::jmin (width / (double) MainComponent::kWidth, height / (double) MainComponent::kHeight)
                             * 100.0;
        for (auto const s : kSizes)
        {
            auto const fits = s / 100.0 <= limit;
            // The id carries the percentage itself, which skinMenuChosen reads back. The tick
            // allows less than 1 % of difference, since window sizes are whole pixels; a window
            // dragged to a size between the listed ones may show no tick.
            menu.addItem (sizeBase + s, juce::String (s) + " %" + (fits ? "" : "  (BIGGER THAN THIS SCREEN)"), fits,
                          std::abs (current - s) < 1.0);
        }
        return menu;
    }
} // namespace skinmenu

namespace midimenu
{
    // Appends to `learned` the target behind each FORGET item, so that the item forgetOne + i
    // belongs to learned[i]. The ids start at the list's current size, so the caller passes an
    // empty list.
    juce::PopupMenu build (Engine const& engine, juce::StringArray& learned)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader ("MIDI  |  THE RIG");
        menu.addItem (learnTempo, "MIDI LEARN  -  TEMPO", true, false);
        menu.addItem (learnPlay, "MIDI LEARN  -  PLAY / STOP", true, false);
        menu.addItem (hint, "(EVERY FIELD'S LEVEL AND ON / OFF, AND EVERY GATE: RIGHT-CLICK IT)", false, false);

        juce::PopupMenu links;
        // A rig without a LEARN child gives an invalid tree with no children, so the loop does not
        // run and the LEARNED submenu is left out.
        for (auto const& link : engine.rigTree.getChildWithName (rig::LEARN))
        {
            if (! link.hasType (rig::LINK))
                continue;
            auto const target = link.getProperty (rig::target).toString();
            links.addItem (forgetOne + learned.size(),
                           "FORGET  " + engine.describeTarget (target) + "  (CC " + link.getProperty (rig::cc).toString()
                               + ", CH " + link.getProperty (rig::channel).toString() + ")",
                           true, false);
            // Added only after the item has taken the list's size as its offset; the other way
            // round every id would point one target too far.
            learned.add (target);
        }
        if (! learned.isEmpty())
        {
            menu.addSubMenu ("LEARNED (" + juce::String (learned.size()) + ")", links);
            menu.addItem (forgetAll, "FORGET ALL", true, false);
        }

        menu.addSeparator();
        menu.addItem (customMode, "LAUNCH CONTROL XL 3: SAVE THE VARO MORAVEL CUSTOM MODE (.syx)", true, false);
        return menu;
    }

    // Puts the bytes in place of the file's content and tells whether that worked. An empty block
    // removes the file instead, provided mayReplace agrees.
    bool replaceFile (juce::File const& file, juce::MemoryBlock const& bytes)
    {
        if (bytes.isEmpty())
            return files::mayReplace (file) && file.deleteFile();

        return files::replaceWhole (file, files::kWriteBuffer, [&bytes] (juce::OutputStream& out)
                                    { return out.write (bytes.getData(), bytes.getSize()); });
    }
} // namespace midimenu

namespace addmenu
{
    // The one product list of the program, shared by the builder and addMenuChosen. It has to
    // outlive showAddMenu, which returns before anything is picked.
    std::vector<ProductInfo>& kept()
    {
        static std::vector<ProductInfo> products;
        return products;
    }

    juce::PopupMenu build (Maker const& maker, std::vector<ProductInfo>& listed)
    {
        // Old entries must go first, or the positions in the list would no longer match the ids
        // counted from firstProduct.
        listed.clear();
        juce::PopupMenu menu;
        addProductsToMenu (menu, maker, firstProduct, listed);
        if (listed.empty())
        {
            menu.addItem (noProducts, "NO VARO PRODUCTS FOUND ON THIS COMPUTER", false, false);
            menu.addItem (lookAgain, "LOOK AGAIN", true, false);
        }
        menu.addSeparator();
        menu.addItem (hardware, "+ HARDWARE  (A BOX ON YOUR DESK)...", true, false);
        return menu;
    }

    // Drops the five characters of a leading "VARO ", so "VARO DELTA" is reported as "DELTA", and
    // picks the hint on what to do next by the product's kind.
    juce::String addedText (ProductInfo const& product)
    {
        auto const name = product.name.startsWith ("VARO ") ? product.name.substring (5) : product.name;
        return "ADDED  |  " + name
               + (product.kind == "MIDI" ? "  |  DRAG FROM ITS GOLD SPOUT TO AN INSTRUMENT"
                                         : "  |  IT RUNS TO THE MAIN OUT; DIG FROM ITS SPOUT");
    }
} // namespace addmenu

//==============================================================================

void MainComponent::showSkinMenu()
{
    // The menu answers later, when the window may be gone; the safe pointer is null by then and
    // the choice is dropped.
    juce::Component::SafePointer<MainComponent> safe (this);
    skinmenu::build (currentSkin(), screenArea ? screenArea() : juce::Rectangle<int>(), getWidth(), getHeight())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&skinKey),
                        [safe] (int item)
                        {
                            if (safe != nullptr)
                                safe->skinMenuChosen (item);
                        });
}

void MainComponent::skinMenuChosen (int item)
{
    if (item == skinmenu::varoSkin)
        applySkin (Skin::varo);
    else if (item == skinmenu::moravelSkin)
        applySkin (Skin::moravel);
    else if (item > skinmenu::sizeBase && hooks.setScale)
    {
        // Undoes the builder's offset: the item sizeBase + 125 becomes 1.25. Without a setScale
        // hook this branch is not reached, so a scale that can't be applied isn't stored either.
        auto const scale = (float) (item - skinmenu::sizeBase) / 100.0f;
        if (hooks.settings != nullptr)
        {
            hooks.settings->setValue ("scale", (double) scale);
            hooks.settings->saveIfNeeded();
        }
        hooks.setScale (scale);
    }
}

void MainComponent::applySkin (Skin skin)
{
    // currentSkin() hands out a reference, so this assignment changes the skin for everything that
    // reads it, the tick in the next SKIN menu included.
    currentSkin() = skin;
    look.applyColours();
    if (hooks.settings != nullptr)
    {
        hooks.settings->setValue ("skin", (int) skin);
        hooks.settings->saveIfNeeded();
    }
    sendLookAndFeelChange();
    repaint();
    // The skins' wordmarks differ in width, and the header keys follow the wordmark.
    layoutContent();
}

void MainComponent::midiKeyClicked()
{
    // A target that isn't empty means a learn is waiting; the key then only cancels it, and a
    // second click is needed for the menu.
    if (engine.learnTarget.isNotEmpty())
    {
        engine.cancelLearn();
        say ("MIDI LEARN  |  CANCELLED");
        return;
    }

    juce::StringArray learned;
    auto menu = midimenu::build (engine, learned);
    juce::Component::SafePointer<MainComponent> safe (this);
    // `learned` is captured by value, so the ids still name the targets the menu showed, even if
    // the rig's links change while it is open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&midiKey),
                        [safe, learned] (int item)
                        {
                            if (safe != nullptr)
                                safe->midiMenuChosen (item, learned);
                        });
}

void MainComponent::midiMenuChosen (int item, juce::StringArray const& learned)
{
    if (item == midimenu::learnTempo)
    {
        // Setting the target is what starts the learn. It replaces a target already waiting, so at
        // most one learn waits at a time.
        engine.learnTarget = "tempo";
        say ("MIDI LEARN  |  TEMPO  |  MOVE A KNOB ON YOUR CONTROLLER");
    }
    else if (item == midimenu::learnPlay)
    {
        engine.learnTarget = "play";
        say ("MIDI LEARN  |  PLAY / STOP  |  PRESS A BUTTON ON YOUR CONTROLLER");
    }
    else if (item == midimenu::forgetAll)
    {
        // Goes through the copied list rather than the rig's tree, so forgetting a link can't
        // disturb the loop.
        for (auto const& target : learned)
            engine.forget (target);
        say ("MIDI  |  EVERYTHING FORGOTTEN");
    }
    else if (item >= midimenu::forgetOne && item < midimenu::forgetOne + learned.size())
    {
        engine.forget (learned[item - midimenu::forgetOne]);
        say ("MIDI  |  FORGOTTEN");
    }
    else if (item == midimenu::customMode)
    {
        // The file goes one level above the rigs folder, beside it. The folder is created first
        // because rigsFolder() only names a path.
        auto const folder = rigsFolder().getParentDirectory();
        folder.createDirectory();
        auto const file = folder.getChildFile (midimenu::kCustomModeFile);
        if (midimenu::replaceFile (file, Engine::launchControlXL3Mode()))
        {
            say ("SAVED  |  IMPORT IT IN NOVATION COMPONENTS, SEND IT TO A CUSTOM MODE SLOT  |  FADERS = STRIPS, "
                 "KNOBS = SENDS + PANS, BUTTONS = SOLO + MUTE (CHANNEL 13)");
            desktop::reveal (desk, file);
        }
        else
        {
            say ("COULD NOT SAVE  |  " + file.getFullPathName());
        }
    }
}

void MainComponent::showAddMenu()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    addmenu::build (engine.maker, addmenu::kept())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                        [safe] (int item)
                        {
                            if (safe != nullptr)
                                safe->addMenuChosen (item);
                        });
}

void MainComponent::addMenuChosen (int item)
{
    auto const& listed = addmenu::kept();
    auto const index = item - addmenu::firstProduct;

    // The last condition gives the fixed items precedence: should the list be so long that its ids
    // reach `hardware`, that id still means the hardware box.
    if (index >= 0 && index < (int) listed.size() && item < addmenu::hardware)
    {
        // A copy, so the product stays valid for the status text even if the shared list is
        // refilled in the meantime.
        auto const product = listed[(size_t) index];
        engine.addField (product);
        say (addmenu::addedText (product));
        showPage (Page::ditch);
    }
    else if (item == addmenu::hardware)
    {
        if (hardwareBox)
            hardwareBox();
        showPage (Page::ditch);
    }
    else if (item == addmenu::lookAgain && hooks.rescan)
    {
        // Scans first and rebuilds afterwards, so the pages are made with the outcome of the scan.
        // The + ADD menu itself is built anew the next time it opens.
        hooks.rescan();
        rebuildPages();
    }
}

} // namespace varo::moravel
