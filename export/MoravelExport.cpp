#include "export/MoravelExport.h"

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
    /** The rig's name in capitals, made legal as a file name; "MORAVEL" when
        nothing usable is left (a name of only colons or dots would give a
        hidden ".als"). */
    juce::String legalNameOf (juce::ValueTree const& rigTree)
    {
        auto const legal = juce::File::createLegalFileName (rig::getString (rigTree, rig::name).toUpperCase().trim());
        return legal.trimCharactersAtStart (". ").isEmpty() ? juce::String ("MORAVEL") : legal;
    }

    /** Gives every id above any id in use and drops Live's own tracks. */
    int startIds (live::BlankSet& set)
    {
        auto const* next = live::firstChild (set.liveSet, "NextPointeeId");
        auto const stated = next == nullptr ? 0 : std::atoi (next->getStringAttribute ("Value").toRawUTF8());
        auto const nextId = juce::jmax (stated, live::maxPointee (*set.root) + 1);
        set.tracks->deleteAllChildElements();
        return nextId;
    }

    void copyLastTake (Engine const& engine, juce::File const& folder, juce::StringArray& notes)
    {
        if (! engine.lastTake.isDirectory())
            return;
        auto const copy = folder.getChildFile ("TAKE " + engine.lastTake.getFileName());
        if (engine.lastTake.copyDirectoryTo (copy))
            notes.add ("THE LAST TAKE (REC) IS IN " + copy.getFileName()
                       + ": a WAV per strip and the whole mix, whole bars from a bar line");
    }
}

Result toAbleton (Engine& engine, PluginSource& catalog, juce::File const& folder, Options const& options)
{
    Result result;

    auto const blankFile = live::findBlankSet (live::applicationsRoot());
    if (blankFile == juce::File())
    {
        result.message = "ABLETON LIVE WASN'T FOUND IN /APPLICATIONS";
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

    auto const tempo = rig::tempoOf (engine.rigTree);
    if (options.stemBars >= 1)
    {
        result.stemsFolder = folder.getChildFile ("STEMS");
        result.stemsFolder.createDirectory();
        live::renderStems (engine, catalog, tracks.getStrips(), result.stemsFolder, options.stemBars, options.sampleRate);
    }

    copyLastTake (engine, folder, result.byHand);

    live::writeNoteFile (folder.getChildFile ("ABOUT THIS EXPORT.txt"),
                         live::noteText (legalName, juce::Time::getCurrentTime(), options.stemBars, tempo, result.byHand));
    result.ok = true;
    return result;
}

} // namespace varo::moravel::exporter
