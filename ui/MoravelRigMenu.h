#pragma once

// THE RIG menu: factory rigs, the user's rig files, the rigs a start kept
// aside, NEW, OPEN, SAVE, SAVE AS, RENAME, the rigs and takes folders and the
// export to Ableton Live.
//
// The menu is built by `rigmenu::build` and carried out by
// MainComponent::rigMenuChosen; the main component's rig file members
// (showRigMenu, saveRig, openRigFile, exportToAbleton, rigsFolder) live in
// MoravelRigMenu.cpp.

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/MoravelInterfaces.h"

namespace varo::moravel::factory
{
struct Rig;
}

namespace varo::moravel::rigmenu
{
/** The menu's items. Factory rig i is factoryRig + i, rig file i of MY RIGS
    is myRig + i, rig i kept aside is keptAside + i, an export with n bars of
    stems is exportBase + n. */
enum Item : int
{
    noRigsYet = -1,
    newRig = 1,
    open = 2,
    save = 3,
    saveAs = 4,
    rename = 5,
    showRigs = 6,
    showTakes = 8,
    factoryRig = 100,
    exportBase = 700,
    myRig = 1000,
    keptAside = 900000
};

/** The bars of stems the export offers, in menu order (0: the set alone). */
inline constexpr int kStemBars[] { 4, 8, 16, 32, 64, 0 };

/** The rig files directly in the folder, sorted by file name without regard to case. */
juce::Array<juce::File> myRigs (juce::File const& folder);

/** A factory rig's item text: its name, with "   (NOT EVERY PRODUCT IS HERE)"
    when the maker lacks one of the products it needs. */
juce::String factoryText (factory::Rig const& rig, Maker const& maker);

/** The whole menu; the export submenu only when `canExport`, KEPT ASIDE
    only when a rig is. */
juce::PopupMenu build (Maker const& maker, juce::Array<juce::File> const& myRigs, bool canExport,
                       juce::Array<juce::File> const& keptAside = {});

/** The file SAVE proposes for a rig of that name in the rigs folder: the name
    in capitals made legal and cut by bytes (room left for the extension and
    the name the file is first written under), never hidden; "MORAVEL" when
    nothing of it is left. */
juce::File proposedFile (juce::File const& rigsFolder, juce::String const& rigName);

/** The name an export folder starts with: the rig's name in capitals, legal
    as a file name and trimmed; "MORAVEL" when nothing of it is left. */
juce::String exportName (juce::String const& rigName);

/** The first free export folder in `exports`: "NAME Project", then
    "NAME 2 Project", "NAME 3 Project" and so on. Creates nothing. */
juce::File exportFolder (juce::File const& exports, juce::String const& name);

/** The status text while an export is on its way. */
juce::String exportingText (juce::String const& name, int stemBars);

/** The status text when a written export's set or folder couldn't be
    opened, with what the status line shows by then: while that is the
    export's line (alone, or with an opener's failure beside it), what the
    export said, then "  |  COULD NOT OPEN ", the file's name, ": " and why
    (desktop::openerWhy); once it shows anything else, the opener's failure
    alone, as the desktop's opener says it elsewhere: "COULD NOT OPEN  |  ",
    the path, "  |  " and why. An opener may fail long after the export. */
juce::String notOpenedText (juce::String const& shown, juce::String const& exported, juce::File const& target,
                            juce::String const& why);

} // namespace varo::moravel::rigmenu
