#include "export/MoravelExport.h"

#include <algorithm>
#include <cstdlib>

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "export/MoravelLiveDevice.h"
#include "export/MoravelLiveTemplate.h"
#include "export/MoravelLiveTracks.h"
#include "export/MoravelLiveXml.h"
#include "export/MoravelNoteFile.h"
#include "export/MoravelStems.h"

namespace varo::moravel::exporter
{
namespace
{
    /** Gives every id above any id in use and drops Live's own tracks. */
    int startIds (live::BlankSet& set)
    {
        auto const* next = live::firstChild (set.liveSet, "NextPointeeId");
        auto const stated = next == nullptr ? 0 : std::atoi (next->getStringAttribute ("Value").toRawUTF8());
        auto const nextId = juce::jmax (stated, live::maxPointee (*set.root) + 1);
        set.tracks->deleteAllChildElements();
        return nextId;
    }

    void copyLastTake (Engine const& engine, juce::File const& folder, Result& result)
    {
        if (! engine.lastTake.isDirectory())
            return;
        auto const copy = folder.getChildFile ("TAKE " + engine.lastTake.getFileName());
        if (! engine.lastTake.copyDirectoryTo (copy))
            return;
        result.takeCopy = copy;
        result.byHand.add ("THE LAST TAKE (REC) IS IN " + copy.getFileName()
                           + ": a WAV per strip and the whole mix, whole bars from a bar line");
    }

    /** The folder looked in, as the failure names it. */
    juce::String searched (juce::File const& root)
    {
        return root == juce::File ("/Applications") ? juce::String ("/APPLICATIONS") : root.getFullPathName();
    }
}

juce::String legalNameOf (juce::ValueTree const& rigTree)
{
    // A name of only colons or dots would give a hidden ".als".
    auto const legal = juce::File::createLegalFileName (rig::getString (rigTree, rig::name).toUpperCase().trim()).trim();
    return legal.trimCharactersAtStart (". ").isEmpty() ? juce::String ("MORAVEL") : legal;
}

bool holdsAnExport (juce::File const& folder)
{
    return folder.getChildFile ("ABOUT THIS EXPORT.txt").exists() || folder.getChildFile ("STEMS").exists()
           || ! folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.als").isEmpty();
}

Result toAbleton (Engine& engine, PluginSource& catalog, juce::File const& folder, Options const& options)
{
    Result result;

    auto const applications = live::applicationsRoot();
    auto const blankFile = live::findBlankSet (applications);
    if (blankFile == juce::File())
    {
        result.message = "ABLETON LIVE WASN'T FOUND IN " + searched (applications);
        return result;
    }

    live::BlankSet set;
    if (auto const problem = set.read (blankFile); problem.isNotEmpty())
    {
        result.message = problem;
        return result;
    }

    auto nextId = startIds (set);
    engine.captureStates();

    live::DeviceMaker devices (engine, catalog, options.sampleRate, result.byHand);
    live::TrackBuilder tracks (engine, set, devices, result.byHand, nextId);
    tracks.build();

    if (! live::setValue (set.liveSet, "NextPointeeId", juce::String (nextId + 1)))
        result.byHand.add ("NextPointeeId: Live's blank set has none, so the set has none either");

    auto const legalName = legalNameOf (engine.rigTree);
    folder.createDirectory();
    result.setFile = folder.getChildFile (legalName + ".als");
    if (! live::writeSetFile (*set.root, result.setFile))
    {
        result.message = "COULDN'T WRITE " + result.setFile.getFullPathName();
        return result;
    }

    live::NoteFacts facts;
    facts.legalName = legalName;
    facts.stemBars = options.stemBars;
    facts.tempo = rig::tempoOf (engine.rigTree);
    facts.tracks = tracks.trackCount();
    facts.returns = tracks.returnCount();
    facts.products = devices.tally().products;
    facts.leftOut = devices.tally().leftOut;
    facts.startSound = devices.tally().startSound;

    if (options.stemBars >= 1)
    {
        result.stemsFolder = folder.getChildFile ("STEMS");
        result.stemsFolder.createDirectory();
        auto const stems = live::renderStems (engine, catalog, tracks.getStrips(), result.stemsFolder, options.stemBars,
                                              options.sampleRate);
        result.stems = (int) stems.size();
        result.stemsWritten = (int) std::count_if (stems.begin(), stems.end(), [] (live::StemOutcome const& s)
                                                   { return s.trouble == live::StemOutcome::Trouble::none; });
        result.stemNotes = live::stemNotes (stems);
    }

    copyLastTake (engine, folder, result);

    facts.stems = result.stems;
    facts.stemsWritten = result.stemsWritten;
    facts.stemNotes = result.stemNotes;
    facts.byHand = result.byHand;
    facts.time = juce::Time::getCurrentTime();
    live::writeNoteFile (folder.getChildFile ("ABOUT THIS EXPORT.txt"), live::noteText (facts));
    result.ok = true;
    return result;
}

} // namespace varo::moravel::exporter
