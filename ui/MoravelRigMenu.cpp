#include "ui/MoravelRigMenu.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelMain.h"
#include "ui/panels/MixerView.h"
#include "ui/views/DitchView.h"
#include "ui/views/GatesView.h"
#include "ui/views/RiverView.h"
#include "engine/rig/MoravelText.h"

namespace varo::moravel
{
namespace rigmenu
{
    juce::Array<juce::File> myRigs (juce::File const& folder)
    {
        // A name that isn't UTF-8 can't be a rig the menu names.
        juce::Array<juce::File> files;
        for (auto const& file : text::childrenOf (folder))
            if (file.getFileName().endsWith (rig::kFileExtension) && file.existsAsFile())
                files.add (file);
        std::sort (files.begin(), files.end(), [] (juce::File const& a, juce::File const& b)
                   { return a.getFileName().compareIgnoreCase (b.getFileName()) < 0; });
        return files;
    }

    juce::String factoryText (factory::Rig const& rig, Maker const& maker)
    {
        for (auto const& product : rig.needs)
        {
            ProductInfo found;
            if (! maker.find (product, "VST3", found))
                return rig.name + "   (NOT EVERY PRODUCT IS HERE)";
        }
        return rig.name;
    }

    juce::PopupMenu build (Maker const& maker, juce::Array<juce::File> const& files, bool canExport,
                           juce::Array<juce::File> const& aside)
    {
        juce::PopupMenu factoryRigs;
        auto const& rigs = factory::rigs();
        for (size_t i = 0; i < rigs.size(); ++i)
            factoryRigs.addItem (factoryRig + (int) i, factoryText (rigs[i], maker), true, false);

        juce::PopupMenu mine;
        for (int i = 0; i < files.size(); ++i)
            mine.addItem (myRig + i, files[i].getFileNameWithoutExtension().toUpperCase(), true, false);
        if (files.isEmpty())
            mine.addItem (noRigsYet, "(NONE YET: SAVE ONE)", false, false);

        juce::PopupMenu menu;
        menu.addSectionHeader ("THE RIG");
        menu.addSubMenu ("FACTORY RIGS", factoryRigs);
        menu.addSubMenu ("MY RIGS", mine);
        if (! aside.isEmpty())
        {
            juce::PopupMenu kept;
            for (int i = 0; i < aside.size(); ++i)
                kept.addItem (keptAside + i, aside[i].getFileNameWithoutExtension().toUpperCase(), true, false);
            menu.addSubMenu ("KEPT ASIDE", kept);
        }
        menu.addSeparator();
        menu.addItem (newRig, "NEW RIG (EMPTY)", true, false);
        menu.addItem (open, "OPEN...  (ctrl-O)", true, false);
        menu.addItem (save, "SAVE  (ctrl-S)", true, false);
        menu.addItem (saveAs, "SAVE AS...  (ctrl-shift-S)", true, false);
        menu.addItem (rename, "RENAME...", true, false);
        menu.addItem (showRigs, "SHOW MY RIGS FOLDER", true, false);
        menu.addItem (showTakes, "SHOW MY TAKES (WHAT REC RECORDED)", true, false);

        if (canExport)
        {
            juce::PopupMenu exports;
            for (auto const bars : kStemBars)
                exports.addItem (exportBase + bars,
                                 bars > 0 ? "THE LIVE SET + " + juce::String (bars) + " BARS OF STEMS"
                                          : juce::String ("THE LIVE SET ONLY (NO STEMS)"),
                                 true, false);
            menu.addSeparator();
            menu.addSubMenu ("EXPORT TO ABLETON", exports);
        }
        return menu;
    }

    juce::File proposedFile (juce::File const& rigsFolder, juce::String const& rigName)
    {
        // Cut as an export cuts its name, with room for the extension and for
        // the longer name the file is first written under; never hidden.
        constexpr int roomBytes = 8 + files::kReplacementExtraBytes;  // ".moravel"
        static_assert (sizeof (".moravel") - 1 == 8);
        auto const legal = files::legalName (rigName.toUpperCase(), roomBytes).trimCharactersAtStart (". ");
        return rigsFolder.getChildFile ((legal.isEmpty() ? juce::String ("MORAVEL") : legal) + rig::kFileExtension);
    }

    juce::String exportName (juce::String const& rigName)
    {
        // As the export names its set, with room for what its files and
        // folders add to it; a name of only dots would hide the folder.
        auto const legal = files::legalName (rigName.toUpperCase(), files::kSetNameRoomBytes);
        return legal.trimCharactersAtStart (". ").isEmpty() ? juce::String ("MORAVEL") : legal;
    }

    juce::File exportFolder (juce::File const& exports, juce::String const& name)
    {
        auto folder = exports.getChildFile (name + " Project");
        for (int n = 2; folder.exists(); ++n)
            folder = exports.getChildFile (name + " " + juce::String (n) + " Project");
        return folder;
    }

    juce::String notOpenedText (juce::String const& shown, juce::String const& exported, juce::File const& target,
                                juce::String const& why)
    {
        if (shown == exported || shown.startsWith (exported + "  |  COULD NOT OPEN "))
            return exported + "  |  COULD NOT OPEN " + target.getFileName() + ": " + why;
        return "COULD NOT OPEN  |  " + target.getFullPathName() + "  |  " + why;
    }

    juce::String exportingText (juce::String const& name, int stemBars)
    {
        return "EXPORT TO ABLETON  |  " + name + "  |  "
               + (stemBars == 0 ? juce::String ("WRITING THE LIVE SET...")
                                : "PLAYING " + juce::String (stemBars) + " BARS FOR THE STEMS...");
    }
} // namespace rigmenu

namespace
{
    juce::String const wildcard = "*" + rig::kFileExtension;

    // Writes the rig to the file: the rig extension in place, a rig without a
    // name of its own named after the file, the outcome on the status line.
    void writeRig (MainComponent& main, juce::File file)
    {
        if (! file.hasFileExtension (rig::kFileExtension))
            file = file.withFileExtension (rig::kFileExtension);

        auto& tree = main.engine.rigTree;
        auto const name = tree.getProperty (rig::name).toString();
        if (name == "NEW RIG" || name.isEmpty())
            tree.setProperty (rig::name, file.getFileNameWithoutExtension().toUpperCase(), nullptr);

        if (main.engine.saveRig (file))
        {
            // A product whose stored sound was refused, and which still plays
            // its start sound, is saved with the damaged text it had.
            auto const kept = main.engine.damagedStatesKept();
            main.say ("SAVED  |  " + file.getFileNameWithoutExtension().toUpperCase() + "  |  "
                      + (kept == 0   ? juce::String ("EVERY PRODUCT WITH ITS SOUND")
                         : kept == 1 ? juce::String ("1 DAMAGED SOUND KEPT AS IT WAS")
                                     : juce::String (kept) + " DAMAGED SOUNDS KEPT AS THEY WERE"));
        }
        else
            main.say ("COULD NOT SAVE  |  " + file.getFullPathName() + "  |  "
                      + files::whyNotWritten (file, true).toUpperCase());
        main.refreshHeader();
    }

    // A chosen file whose name gets the rig extension only now was not
    // checked by the chooser: replacing a rig of that name is asked first.
    void saveChosen (MainComponent& main, juce::File const& chosen)
    {
        auto const target = chosen.hasFileExtension (rig::kFileExtension) ? chosen
                                                                          : chosen.withFileExtension (rig::kFileExtension);
        if (target == chosen || ! target.exists() || ! main.desk.ask)
        {
            writeRig (main, target);
            return;
        }

        juce::Component::SafePointer<MainComponent> safe (&main);
        main.desk.ask ({ "SAVE THE RIG", "THERE IS A RIG FILE CALLED " + target.getFileName() + " ALREADY. REPLACE IT?",
                         "REPLACE", "CANCEL" },
                       [safe, target] (int result, juce::String const&)
                       {
                           if (safe != nullptr && result == 1)
                               writeRig (*safe, target);
                       });
    }

    void loadFactoryRig (MainComponent& main, factory::Rig const& rig)
    {
        main.engine.loadRigTree (rig.build (main.engine.maker), "RIG " + rig.name);  // a rig without a file
        main.say ("RIG  |  " + rig.name + "  |  " + rig.description);
        main.rebuildPages();
    }

    void startNewRig (MainComponent& main)
    {
        main.engine.loadRigTree (rig::empty ("NEW RIG"), "NEW RIG");  // a rig without a file
        main.say ("NEW RIG  |  AN EMPTY DITCH: + ADD A PRODUCT");
        main.rebuildPages();
    }

    void chooseRigToOpen (MainComponent& main)
    {
        if (! main.desk.choose)
            return;
        juce::Component::SafePointer<MainComponent> safe (&main);
        main.desk.choose ({ "OPEN A RIG", MainComponent::rigsFolder(), wildcard, false },
                          [safe] (juce::File const& chosen)
                          {
                              if (safe != nullptr && chosen.existsAsFile())
                                  safe->openRigFile (chosen);
                          });
    }

    void renameRig (MainComponent& main)
    {
        if (! main.desk.ask)
            return;
        juce::Component::SafePointer<MainComponent> safe (&main);
        main.desk.ask ({ "RENAME THE RIG", {}, "RENAME", "CANCEL", true,
                         main.engine.rigTree.getProperty (rig::name).toString() },
                       [safe] (int result, juce::String const& text)
                       {
                           if (safe != nullptr && result == 1 && text.trim().isNotEmpty())
                               safe->engine.nameRig (text.trim());
                       });
    }

    void revealTakes (MainComponent& main)
    {
        auto const& last = main.engine.lastTake;
        auto folder = last.getFullPathName().isNotEmpty() && last.exists() ? last : Engine::takesFolder();
        folder.createDirectory();
        desktop::reveal (main.desk, folder);
    }
} // namespace

//==============================================================================

juce::File MainComponent::rigsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Quillmoor")
        .getChildFile ("VARO MORAVEL")
        .getChildFile ("Rigs");
}

void MainComponent::showRigMenu()
{
    auto const files = rigmenu::myRigs (rigsFolder());
    auto const aside = keptAside ? keptAside() : juce::Array<juce::File>();
    juce::Component::SafePointer<MainComponent> safe (this);
    rigmenu::build (engine.maker, files, (bool) hooks.exportAbleton, aside)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&rigButton),
                        [safe, files, aside] (int item)
                        {
                            if (safe != nullptr)
                                safe->rigMenuChosen (item, files, aside);
                        });
}

void MainComponent::rigMenuChosen (int item, juce::Array<juce::File> const& myRigs,
                                   juce::Array<juce::File> const& aside)
{
    namespace m = rigmenu;
    auto const& rigs = factory::rigs();

    if (item >= m::factoryRig && item < m::factoryRig + (int) rigs.size())
        loadFactoryRig (*this, rigs[(size_t) (item - m::factoryRig)]);
    else if (item >= m::myRig && item < m::myRig + myRigs.size())
        openRigFile (myRigs[item - m::myRig]);
    else if (item >= m::keptAside && item < m::keptAside + aside.size())
        openRigFile (aside[item - m::keptAside]);
    else if (item >= m::exportBase && item <= m::exportBase + 64)
        exportToAbleton (item - m::exportBase);
    else if (item == m::newRig)
        startNewRig (*this);
    else if (item == m::open)
        chooseRigToOpen (*this);
    else if (item == m::save)
        saveRig (false);
    else if (item == m::saveAs)
        saveRig (true);
    else if (item == m::rename)
        renameRig (*this);
    else if (item == m::showRigs)
    {
        auto const folder = rigsFolder();
        folder.createDirectory();
        desktop::reveal (desk, folder);
    }
    else if (item == m::showTakes)
        revealTakes (*this);
}

void MainComponent::saveRig (bool asNew)
{
    if (! asNew && engine.rigFile != juce::File())
    {
        writeRig (*this, engine.rigFile);
        return;
    }

    auto const folder = rigsFolder();
    folder.createDirectory();
    if (! desk.choose)
        return;

    juce::Component::SafePointer<MainComponent> safe (this);
    desk.choose ({ "SAVE THE RIG", rigmenu::proposedFile (folder, engine.rigTree.getProperty (rig::name).toString()),
                   wildcard, true },
                 [safe] (juce::File const& chosen)
                 {
                     if (safe != nullptr && chosen != juce::File())
                         saveChosen (*safe, chosen);
                 });
}

void MainComponent::openRigFile (juce::File const& file)
{
    juce::String error;
    if (engine.loadRig (file, error))
        say ("RIG  |  " + file.getFileNameWithoutExtension().toUpperCase() + "  |  OPENED (UNDO TAKES IT BACK)");
    else
        say ("RIG  |  " + file.getFileName() + "  |  " + error);
    rebuildPages();
}

void MainComponent::exportToAbleton (int stemBars)
{
    if (! hooks.exportAbleton)
        return;

    // What stops the export before it plays its stems is said before.
    if (hooks.exportProblem)
        if (auto const problem = hooks.exportProblem(); problem.isNotEmpty())
        {
            say (problem);
            return;
        }

    auto const name = rigmenu::exportName (engine.rigTree.getProperty (rig::name).toString());
    auto const folder = rigmenu::exportFolder (rigsFolder().getParentDirectory().getChildFile ("Exports"), name);
    say (rigmenu::exportingText (name, stemBars));

    juce::Component::SafePointer<MainComponent> safe (this);
    juce::MessageManager::callAsync (
        [safe, folder, stemBars]
        {
            if (safe == nullptr || ! safe->hooks.exportAbleton)
                return;
            juce::File written;
            auto const text = safe->hooks.exportAbleton (folder, stemBars, written);
            if (safe == nullptr)
                return;
            safe->say (text);
            if (written != juce::File() && written.existsAsFile())
            {
                // An opener that fails says so beside what was written, never
                // instead of it, nor over what was said after it.
                auto const besideExport = [safe, text] (juce::File const& target)
                {
                    return [safe, text, target] (juce::String const& why)
                    {
                        if (safe != nullptr)
                            safe->say (rigmenu::notOpenedText (safe->statusText, text, target, why));
                    };
                };
                auto const folder = written.getParentDirectory();
                desktop::reveal (safe->desk, folder, besideExport (folder));
                if (safe->desk.open)
                    safe->desk.open (written, besideExport (written));
            }
        });
}

void MainComponent::rebuildPages()
{
    ditch->rebuild();
    gates->rebuild();
    river->rebuild();
    mixer->rebuild();
    refreshHeader();
}

} // namespace varo::moravel
