#include "export/MoravelExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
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

    /** Locks the folder for this export alone: the lock, or none with the
        error number (EWOULDBLOCK when another export holds it, EACCES when
        the folder may not be written). */
    std::shared_ptr<int const> lockFolder (juce::File const& folder, int& error)
    {
        auto const path = folder.getFullPathName();
        struct stat info {};
        // A folder of mode 555 is read-only here even for a process that ignores modes.
        if (::stat (path.toRawUTF8(), &info) != 0)
        {
            error = errno;
            return {};
        }
        if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access (path.toRawUTF8(), W_OK | X_OK) != 0)
        {
            error = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || errno != EROFS ? EACCES : EROFS;
            return {};
        }
        auto const fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
        {
            error = errno;
            return {};
        }
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            error = errno;
            ::close (fd);
            return {};
        }
        error = 0;
        return std::shared_ptr<int const> (new int (fd), [] (int const* held)
                                           {
                                               ::close (*held);
                                               delete held;
                                           });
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
    if (! ownProject)
    {
        // Locked first, then looked into: an export that ends in between has its files there by then.
        int error = 0;
        claim.lock = lockFolder (folder, error);
        if (claim.lock != nullptr && (claim.madeFolder || ! holdsAnExport (folder)))
            return claim;
        if (claim.lock == nullptr && error != EWOULDBLOCK)
        {
            claim.release();
            claim.problem = "COULDN'T WRITE " + folder.getFullPathName() + ": " + reasonOf (error, folder);
            claim.lock = nullptr;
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
        int locked = 0;
        claim.lock = lockFolder (project, locked);
        if (claim.lock == nullptr)
        {
            claim.release();
            claim.problem = "COULDN'T WRITE " + project.getFullPathName() + ": " + reasonOf (locked, project);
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

    live::NoteFacts facts;
    facts.legalName = legalName;
    facts.stemBars = options.stemBars;
    facts.tempo = rig::tempoOf (engine.rigTree);
    facts.tracks = tracks.trackCount();
    facts.returns = tracks.returnCount();
    facts.products = devices.tally().products;
    facts.leftOut = devices.tally().leftOut;
    facts.startSound = devices.tally().startSound;

    // The set file comes last, once everything it speaks of is there: an
    // export cut short never leaves a set that looks whole. What it wrote
    // where nothing was goes again when it can't end.
    auto const isStopped = [&options] { return options.stopped != nullptr && options.stopped(); };
    auto const note = folder.getChildFile (noteFileName);
    auto const noteWasThere = note.exists();
    auto stemsFolderWasThere = true;
    std::vector<live::StemOutcome> stems;
    auto const takeBack = [&]
    {
        for (auto const& stem : stems)
            if (stem.made)
                result.stemsFolder.getChildFile (stem.fileName).deleteFile();
        if (! stemsFolderWasThere)
            ::rmdir (result.stemsFolder.getFullPathName().toRawUTF8());
        if (result.takeCopy != juce::File())
            result.takeCopy.deleteRecursively();
        if (! noteWasThere)
            note.deleteFile();
    };
    auto const stop = [&]
    {
        takeBack();
        result.stopped = true;
        result.message = "STOPPED";
        return result;
    };

    if (options.stemBars >= 1)
    {
        result.stemsFolder = folder.getChildFile ("STEMS");
        stemsFolderWasThere = result.stemsFolder.exists();
        stems = live::renderStems (engine, catalog, tracks.getStrips(), result.stemsFolder, options.stemBars,
                                   options.sampleRate, options.stopped);
        if (isStopped())
            return stop();
        result.stems = (int) stems.size();
        result.stemsWritten = (int) std::count_if (stems.begin(), stems.end(), [] (live::StemOutcome const& s)
                                                   { return s.trouble == live::StemOutcome::Trouble::none; });
        result.stemNotes = live::stemNotes (stems);
    }

    copyLastTake (engine, folder, result);
    if (isStopped())
        return stop();

    facts.stems = result.stems;
    facts.stemsWritten = result.stemsWritten;
    facts.stemNotes = result.stemNotes;
    facts.byHand = result.byHand;
    facts.time = juce::Time::getCurrentTime();
    live::writeNoteFile (note, live::noteText (facts));
    if (isStopped())
        return stop();

    if (! live::writeSetFile (*set.root, result.setFile))
    {
        takeBack();
        result.message = "COULDN'T WRITE " + result.setFile.getFullPathName() + ": "
                         + files::whyNotWritten (result.setFile, true).toUpperCase();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace varo::moravel::exporter
