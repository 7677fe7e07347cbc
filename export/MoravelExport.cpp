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
#include "engine/perform/MoravelTakeFiles.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelText.h"
#include "export/MoravelLeftovers.h"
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

    /** How much of a take's file is copied between two looks at `stopped`. */
    constexpr int kCopyChunk = 1 << 20;

    /** The take's sound files: its WAV files, neither hidden nor links (not
        the mark of a take still open, nor anything put beside them). */
    juce::Array<juce::File> soundFilesOf (juce::File const& take)
    {
        juce::Array<juce::File> found;
        for (auto const& f : text::childrenOf (take))
        {
            struct stat facts {};
            if (! f.getFileName().startsWithChar ('.') && f.hasFileExtension ("wav")
                && ::lstat (f.getFullPathName().toRawUTF8(), &facts) == 0 && S_ISREG (facts.st_mode))
                found.add (f);
        }
        found.sort();
        return found;
    }

    /** A copy of the last take, "TAKE <name>" in the export's folder: each of
        its sound files written beside the folder to be, and the folder made
        with every file in it only on commit(). Until then nothing of it has a
        name, and a process that dies leaves nothing of it. Only a whole take
        is copied: one whose every file had its header put right as it ended,
        which no longer holds the mark of a take that is open. */
    class TakeCopy
    {
    public:
        /** Copies every sound file of a whole take; false when stopped, or
            when one couldn't be copied whole (`problem` says which and why).
            Never into something that was there. A take that isn't whole is
            left where it is (`notWhole`). */
        bool write (juce::File const& take, juce::File const& exportFolder, std::function<bool()> const& stopped)
        {
            auto const copy = exportFolder.getChildFile ("TAKE " + take.getFileName());
            if (! take.isDirectory() || copy.exists())
                return true;
            if (takefiles::isMarked (take))
            {
                notWhole = true;
                return true;
            }

            made = copy;  // where nothing was: what is there of it later is this copy's
            for (auto const& source : soundFilesOf (take))
            {
                auto file = std::make_unique<files::Replacement> (copy.getChildFile (source.getFileName()), true);
                if (! copyInto (*file, source, stopped))
                    return false;
                pending.push_back (std::move (file));
            }
            folder = copy;
            return true;
        }

        /** The copy's folder, once every file of the take is copied whole. */
        juce::File folder;

        /** The take wasn't copied: it isn't whole. */
        bool notWhole = false;

        /** What commit() puts where nothing was, relative to the export's
            folder: the copy's folder and each file in it. */
        juce::StringArray newNames() const
        {
            juce::StringArray names;
            if (folder == juce::File())
                return names;
            names.add (folder.getFileName() + "/");
            for (auto const& file : pending)
                names.add (folder.getFileName() + "/" + file->replaced().getFileName());
            return names;
        }

        /** Why it couldn't be copied: "COULDN'T WRITE <file>: <why>". */
        juce::String problem;

        /** Makes the folder with every file in it: false, when a file can't take its place. */
        bool commit()
        {
            for (auto const& file : pending)
                if (! file->commit())
                {
                    problem = "COULDN'T WRITE " + file->replaced().getFullPathName() + ": "
                              + files::whyNotWritten (file->replaced(), false).toUpperCase();
                    return false;
                }
            return true;
        }

        /** Drops what isn't in place yet, then what is: the folder goes. */
        void takeBack()
        {
            pending.clear();
            if (made != juce::File())
                made.deleteRecursively();
        }

    private:
        bool copyInto (files::Replacement& to, juce::File const& source, std::function<bool()> const& stopped)
        {
            juce::FileInputStream in (source);
            auto readFailed = ! in.openedOk();
            auto const whole = ! readFailed && files::writeInto (to, kCopyChunk, [&] (juce::OutputStream& out)
            {
                juce::HeapBlock<char> chunk (kCopyChunk);
                for (;;)
                {
                    if (stopped != nullptr && stopped())
                        return false;
                    auto const got = in.read (chunk, kCopyChunk);
                    if (got <= 0)
                        return ! (readFailed = in.getStatus().failed() || ! in.isExhausted());
                    if (! out.write (chunk, (size_t) got))
                        return false;
                }
            });
            if (whole || (stopped != nullptr && stopped()))
                return whole;

            auto const target = to.replaced();
            juce::String why;
            if (readFailed)
                why = "THE LAST TAKE'S " + source.getFileName() + " COULDN'T BE READ";
            else if (to.allowed() && to.file().existsAsFile())
                why = files::whyNotWritten (target.getParentDirectory(), true).toUpperCase();
            else
                why = files::whyNotWritten (target.getParentDirectory(), false).toUpperCase();
            problem = "COULDN'T WRITE " + target.getFullPathName() + ": " + why;
            return false;
        }

        std::vector<std::unique_ptr<files::Replacement>> pending;
        juce::File made;
    };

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
        if (claim.lock != nullptr && (claim.madeFolder || isFree (folder)))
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
        if (error != 0 && error != EEXIST)
        {
            claim = {};
            claim.problem = "COULDN'T WRITE " + project.getFullPathName() + ": " + reasonOf (error, folder);
            return claim;
        }

        // A project folder that is there is taken as a folder the user named
        // is: when no other export works in it and it holds no export (it is
        // empty, or holds what a killed export left).
        int locked = 0;
        auto lock = lockFolder (project, locked);
        if (lock == nullptr && (error == EEXIST || locked == EWOULDBLOCK))
            continue;  // no folder, another export's, or one this user may not write
        if (lock != nullptr && error == EEXIST && ! isFree (project))
            continue;

        claim = {};
        claim.folder = project;
        claim.madeFolder = error == 0;
        claim.lock = std::move (lock);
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
    return folder.getChildFile (noteFileName).exists() || folder.getChildFile ("STEMS").exists() || holdsASet (folder);
}

bool isFree (juce::File const& folder)
{
    clearKilledExport (folder);
    return ! holdsAnExport (folder);
}

namespace
{
    /** Finds and reads Live's blank set: the failure text, or empty. */
    juce::String readBlankSet (live::BlankSet& set)
    {
        auto const applications = live::applicationsRoot();
        auto const blankFile = live::findBlankSet (applications);
        if (blankFile == juce::File())
            return "ABLETON LIVE WASN'T FOUND IN " + searched (applications);
        return set.read (blankFile);
    }

    /** The note on a last take that isn't whole, and where it stays. */
    juce::String notWholeNote (juce::File const& take)
    {
        auto const mended = take.getParentDirectory() == Engine::takesFolder();
        return "THE LAST TAKE (REC) ISN'T WHOLE, SO IT ISN'T COPIED: not every one of its files had its header put right "
               "as it ended; " + take.getFileName() + " stays in " + take.getParentDirectory().getFullPathName()
               + (mended ? ", where the program's next start puts them right" : "");
    }
} // namespace

juce::String whyNoExport()
{
    live::BlankSet set;
    return readBlankSet (set);
}

Result toAbleton (Engine& engine, PluginSource& catalog, juce::File const& folder, Options const& options)
{
    Result result;

    live::BlankSet set;
    if (auto const problem = readBlankSet (set); problem.isNotEmpty())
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

    // Every file is written beside its place first and put in place only
    // once all of them are whole, in one quick run with the set file last:
    // an export cut short, even by a kill, never leaves a set that looks
    // whole, nor stems without their set; that run is marked, so that a kill
    // within it is known (clearKilledExport). What it put where nothing was
    // goes again when it can't end.
    auto const isStopped = [&options] { return options.stopped != nullptr && options.stopped(); };
    auto const note = folder.getChildFile (noteFileName);
    auto const noteWasThere = note.exists();
    auto stemsFolderWasThere = true;
    live::RenderedStems stems;
    TakeCopy take;
    std::unique_ptr<files::Replacement> noteFile, setFile;
    PlacingMark mark;
    auto const takeBack = [&]
    {
        stems.drop();
        noteFile.reset();
        setFile.reset();
        for (auto const& stem : stems.outcomes)
            if (stem.made)
                result.stemsFolder.getChildFile (stem.fileName).deleteFile();
        if (! stemsFolderWasThere)
            ::rmdir (result.stemsFolder.getFullPathName().toRawUTF8());
        take.takeBack();
        result.takeCopy = juce::File();
        if (! noteWasThere)
            note.deleteFile();
        mark.remove();
    };
    auto const stop = [&]
    {
        takeBack();
        result.stopped = true;
        result.message = "STOPPED";
        return result;
    };
    auto const fail = [&] (juce::String const& message)
    {
        takeBack();
        result.message = message;
        return result;
    };

    if (options.stemBars >= 1)
    {
        result.stemsFolder = folder.getChildFile ("STEMS");
        stemsFolderWasThere = result.stemsFolder.exists();
        stems = live::renderWholeStems (engine, catalog, tracks.getStrips(), result.stemsFolder, options.stemBars,
                                        options.sampleRate, options.stopped);
        if (isStopped())
            return stop();
        result.stems = (int) stems.outcomes.size();
        result.stemsWritten = (int) std::count_if (stems.outcomes.begin(), stems.outcomes.end(), [] (live::StemOutcome const& s)
                                                   { return s.trouble == live::StemOutcome::Trouble::none; });
        result.stemNotes = live::stemNotes (stems.outcomes);
    }

    auto const taken = take.write (engine.lastTake, folder, options.stopped);
    if (isStopped())
        return stop();
    if (! taken)
        return fail (take.problem);
    if (take.folder != juce::File())
        result.byHand.add ("THE LAST TAKE (REC) IS IN " + take.folder.getFileName()
                           + ": a WAV per strip and the whole mix, whole bars from a bar line");
    if (take.notWhole)
    {
        result.takeLeft = engine.lastTake;
        result.byHand.add (notWholeNote (engine.lastTake));
    }

    facts.stems = result.stems;
    facts.stemsWritten = result.stemsWritten;
    facts.stemNotes = result.stemNotes;
    facts.byHand = result.byHand;
    facts.time = juce::Time::getCurrentTime();
    noteFile = std::make_unique<files::Replacement> (note);
    if (! live::writeNoteInto (*noteFile, live::noteText (facts)))
        noteFile.reset();  // the export stands without its note, as an older note would
    if (isStopped())
        return stop();

    auto const setProblem = [&result]
    {
        return "COULDN'T WRITE " + result.setFile.getFullPathName() + ": "
               + files::whyNotWritten (result.setFile, true).toUpperCase();
    };
    setFile = std::make_unique<files::Replacement> (result.setFile);
    if (! live::writeSetInto (*set.root, *setFile))
        return fail (setProblem());
    if (isStopped())
        return stop();

    // Everything is whole: into place, the set file last, under the mark of
    // what goes where nothing was.
    juce::StringArray placing;
    if (options.stemBars >= 1 && ! stemsFolderWasThere)
        placing.add ("STEMS/");
    for (auto const& stem : stems.newFiles())
        placing.add ("STEMS/" + stem);
    placing.addArray (take.newNames());
    if (noteFile != nullptr && ! noteWasThere)
        placing.add (noteFileName);
    placing.add (result.setFile.getFileName());
    mark.write (folder, placing);  // one that can't be written leaves the run unmarked, as before

    if (! stems.commit())
        return fail ("COULDN'T WRITE " + stems.problem.getFullPathName() + ": "
                     + files::whyNotWritten (stems.problem, false).toUpperCase());
    if (! take.commit())
        return fail (take.problem);
    result.takeCopy = take.folder;
    if (noteFile != nullptr)
        noteFile->commit();
    if (! setFile->commit())
        return fail (setProblem());
    mark.remove();
    result.ok = true;
    return result;
}

} // namespace varo::moravel::exporter
