#include "export/MoravelExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelText.h"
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
        if (copy.exists() || ! engine.lastTake.copyDirectoryTo (copy))  // never into something that was there
            return;
        result.takeCopy = copy;
        result.byHand.add ("THE LAST TAKE (REC) IS IN " + copy.getFileName()
                           + ": a WAV per strip and the whole mix, whole bars from a bar line");
    }

    juce::String const noteFileName { "ABOUT THIS EXPORT.txt" };

    /** How many numbered project folders an export tries before it gives up. */
    constexpr int kMostProjects = 10000;

    /** Makes the folder itself (not its parents): 0, or the error number,
        EEXIST when something of that name is there. */
    int makeFolder (juce::File const& folder)
    {
        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0 ? 0 : errno;
    }

    /** Creates the folder's note file empty, only when no file of that name
        is there: 0, or the error number (EEXIST when another export has it). */
    int takeNoteFile (juce::File const& folder)
    {
        auto const fd = ::open (folder.getChildFile (noteFileName).getFullPathName().toRawUTF8(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return errno;
        ::close (fd);
        return 0;
    }

    juce::String reasonOf (int error, juce::File const& folder)
    {
        if (error == ENOENT || error == ENOTDIR)
            return "NO SUCH FOLDER";
        if (error == EACCES || error == EPERM || error == EROFS)
            return "THE FOLDER IS READ-ONLY";
        if (error == ENOSPC || error == EDQUOT)
            return "THE DISK IS FULL";
        if (error == ENAMETOOLONG)
            return "THE NAME IS TOO LONG";
        return files::whyNotWritten (folder.getChildFile (noteFileName), false).toUpperCase();
    }
} // namespace

void Claim::release() const
{
    auto const note = folder.getChildFile (noteFileName);
    if (tookNote && note.existsAsFile() && note.getSize() == 0)
        note.deleteFile();
    if (madeFolder)
        ::rmdir (folder.getFullPathName().toRawUTF8());
}

Claim claimFolder (juce::File const& folder, juce::String const& name, bool ownProject)
{
    Claim claim;
    folder.getParentDirectory().createDirectory();

    auto const made = makeFolder (folder);
    if (made != 0 && made != EEXIST)
    {
        claim.problem = "COULDN'T WRITE " + folder.getFullPathName() + ": " + reasonOf (made, folder);
        return claim;
    }
    if (! folder.isDirectory())
    {
        claim.problem = "COULDN'T WRITE " + folder.getFullPathName() + ": IT IS NO FOLDER";
        return claim;
    }

    claim.folder = folder;
    claim.madeFolder = made == 0;
    if (! ownProject && (claim.madeFolder || ! holdsAnExport (folder)))
    {
        auto const taken = takeNoteFile (folder);
        claim.tookNote = taken == 0;
        if (taken == 0)
            return claim;
        if (taken != EEXIST)
        {
            claim.release();
            claim.problem = "COULDN'T WRITE " + folder.getFullPathName() + ": " + reasonOf (taken, folder);
            return claim;
        }
    }

    for (int n = 1; n <= kMostProjects; ++n)
    {
        auto const project = folder.getChildFile (n == 1 ? name + " Project" : name + " " + juce::String (n) + " Project");
        auto const error = makeFolder (project);
        if (error == EEXIST)
            continue;

        claim = {};
        if (error != 0)
        {
            claim.problem = "COULDN'T WRITE " + project.getFullPathName() + ": " + reasonOf (error, folder);
            return claim;
        }
        claim.folder = project;
        claim.madeFolder = true;
        auto const taken = takeNoteFile (project);
        claim.tookNote = taken == 0;
        if (taken != 0)
        {
            claim.release();
            claim.problem = "COULDN'T WRITE " + project.getFullPathName() + ": " + reasonOf (taken, project);
        }
        return claim;
    }

    claim = {};
    claim.problem = "COULDN'T WRITE " + folder.getFullPathName() + ": IT HOLDS " + juce::String (kMostProjects)
                    + " PROJECT FOLDERS OF " + name;
    return claim;
}

namespace
{
    /** The folder looked in, as the failure names it. */
    juce::String searched (juce::File const& root)
    {
        return root == juce::File ("/Applications") ? juce::String ("/APPLICATIONS") : root.getFullPathName();
    }
}

juce::String legalNameOf (juce::ValueTree const& rigTree)
{
    // Room for what the set file's name and a project folder's name hold
    // beyond it. A name of only colons or dots would give a hidden ".als".
    auto const legal = files::legalName (rig::getString (rigTree, rig::name).toUpperCase(), files::kSetNameRoomBytes);
    return legal.trimCharactersAtStart (". ").isEmpty() ? juce::String ("MORAVEL") : legal;
}

bool holdsAnExport (juce::File const& folder)
{
    return folder.getChildFile (noteFileName).exists() || folder.getChildFile ("STEMS").exists()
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
        result.message = "COULDN'T WRITE " + result.setFile.getFullPathName() + ": "
                         + files::whyNotWritten (result.setFile, true).toUpperCase();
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
    live::writeNoteFile (folder.getChildFile (noteFileName), live::noteText (facts));
    result.ok = true;
    return result;
}

} // namespace varo::moravel::exporter
