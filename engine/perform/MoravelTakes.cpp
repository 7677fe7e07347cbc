// Takes: one WAV file per sounding field and one of the whole mix, armed into a
// folder of their own, opened and closed on bar lines by the audio callback
// and closed here on the message thread (or an offline engine's own thread).
//
// The audio thread only copies samples into each writer's queue (TakeWriter);
// the take thread "VARO MORAVEL take" writes them to disk. A writer is
// published to its field node before the take is armed, and taken back (and
// waited for) before it is closed. Closing compares what each file holds with
// what was recorded, and the report says which files fell short and why.

#include "engine/MoravelEngine.h"

#include <algorithm>

#include "engine/graph/MoravelFieldNode.h"
#include "engine/perform/MoravelTakeFiles.h"
#include "engine/perform/MoravelTakeWriter.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelText.h"

namespace varo::moravel
{
namespace
{
    using Writer = TakeWriter;

    constexpr int queueFrames = 524288;
    constexpr double fallbackRate = 48000.0;
    constexpr int mostNumbers = 1000;

    juce::String const wholeMixName { "MAIN OUT (THE WHOLE MIX)" };

    /** The folder asked for when nothing has that name yet; else the first of
        "name (2)", "name (3)", ... that is free, so that two takes armed in the
        same second never share a folder. */
    juce::File freshFolder (juce::File const& folder)
    {
        if (! folder.exists())
            return folder;

        auto const parent = folder.getParentDirectory();
        for (int n = 2; n <= mostNumbers; ++n)
        {
            auto const sibling = parent.getChildFile (folder.getFileName() + " (" + juce::String (n) + ")");
            if (! sibling.exists())
                return sibling;
        }
        return {};
    }

    /** A file of the take with its writer, or null when the file can't be
        made. Its name goes into the folder's mark first; a file that was made
        is noted in `made`. */
    std::unique_ptr<Writer> openWriter (juce::File const& folder, juce::String const& name, double rate,
                                        juce::TimeSliceThread& thread, juce::Array<juce::File>& made)
    {
        auto const file = folder.getChildFile (juce::File::createLegalFileName (name) + ".wav");
        if (! takefiles::markFile (folder, file.getFileName()))
            return {};

        auto error = 0;
        auto take = takefiles::TakeFile::create (file, rate, error);
        if (take == nullptr)
            return {};

        made.add (file);
        return std::make_unique<Writer> (std::move (take), thread, queueFrames);
    }

    juce::String fieldFileName (int number, juce::ValueTree const& field)
    {
        return juce::String (number).paddedLeft ('0', 2) + " " + rig::shortName (rig::getString (field, rig::product))
             + (rig::fieldIsReturn (field) ? " (RETURN)" : "");
    }
} // namespace

//==============================================================================
bool Engine::audioPassOver() const
{
    auto const begun = (juce::uint32) blockStarts.load();
    auto const running = [&] { return (juce::uint32) blockCount.load() + 1u == begun; };

    auto const deadline = juce::Time::getMillisecondCounterHiRes() + passWaitMs;
    while (running())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

juce::File Engine::takesFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Quillmoor")
        .getChildFile ("VARO MORAVEL")
        .getChildFile ("Takes");
}

void Engine::armTake (juce::File const& folder)
{
    auto say = [this] (juce::String const& text) { sayOfTake (text); };

    if (takeState.load() != TakeState::idle)
        return;

    // Closes what an earlier take left open. Its end needs no second close from
    // the timer; and writers that an audio pass still holds mean no new take yet.
    finishTake();
    if (! takeWriters.empty() || mainWriter != nullptr)
        return;
    takeDone.store (false);

    auto const target = freshFolder (folder);
    auto const noFolder = target == juce::File() ? "EVERY NUMBER UP TO " + juce::String (mostNumbers) + " IS TAKEN"
                                                 : files::makeFolder (target);
    if (noFolder.isNotEmpty())
    {
        say ("REC  |  COULDN'T MAKE THE TAKE FOLDER  |  " + noFolder);
        return;
    }

    // The mark goes in before any file: a take cut short is known by it at the next start.
    if (! takefiles::openMark (target))
    {
        // Why, the system says when asked for the mark again.
        takefiles::closeMark (target);
        auto const why = files::whyNoNewFile (target.getChildFile (takefiles::markName));
        target.deleteFile();
        say ("REC  |  COULDN'T WRITE INTO THE TAKE FOLDER  |  "
             + (why.isNotEmpty() ? why : juce::String ("ITS MARK COULDN'T BE WRITTEN")));
        return;
    }

    takeFolder = target;
    takeFiles.clear();

    if (! takeThread.isThreadRunning())
        takeThread.startThread();

    auto const rate = sampleRate > 0.0 ? sampleRate : fallbackRate;

    struct Stem
    {
        FieldNode* node = nullptr;
        std::unique_ptr<Writer> writer;
    };
    std::vector<Stem> stems;
    std::vector<FieldNode*> numbered;

    for (auto const& f : rig::container (rigTree, rig::FIELDS))
    {
        if (! f.hasType (rig::FIELD))
            continue;

        auto* node = fieldNode (rig::getString (f, rig::uid));
        if (node == nullptr || node->getTotalNumOutputChannels() < 1)
            continue;
        if (std::find (numbered.begin(), numbered.end(), node) != numbered.end())
            continue;  // a uid listed twice is one field

        numbered.push_back (node);
        auto const name = fieldFileName ((int) numbered.size(), f);
        if (auto writer = openWriter (takeFolder, name, rate, takeThread, takeFiles))
            stems.push_back ({ node, std::move (writer) });
    }

    auto whole = openWriter (takeFolder, wholeMixName, rate, takeThread, takeFiles);

    if (stems.empty() && whole == nullptr)
    {
        // Nothing could be opened: a take that writes nothing is never armed.
        // Why, the system says when asked for the whole mix's file again.
        auto const why = files::whyNoNewFile (takeFolder.getChildFile (juce::File::createLegalFileName (wholeMixName) + ".wav"));
        takefiles::closeMark (takeFolder);
        takeFolder.deleteFile();
        say ("REC  |  COULDN'T WRITE INTO THE TAKE FOLDER  |  "
             + (why.isNotEmpty() ? why : juce::String ("NO FILE COULD BE OPENED")));
        return;
    }

    // Every writer gets its final place before any node sees its address.
    takeWriters.reserve (stems.size());
    for (auto& stem : stems)
        takeWriters.push_back (std::move (stem.writer));

    for (size_t i = 0; i < stems.size(); ++i)
    {
        stems[i].node->takeWindow.store (&takeWindow);
        stems[i].node->takeWriter.store (&takeWriters[i]);
    }

    mainWriter = std::move (whole);

    takeSamples.store (0);
    takeState.store (TakeState::armed);

    say (clock.playing.load() ? "REC  |  ARMED  |  THE TAKE STARTS ON THE NEXT BAR"
                              : "REC  |  ARMED  |  PRESS PLAY: THE TAKE STARTS ON BAR 1");
}

void Engine::cancelTake()
{
    // The audio thread may have started the take this very moment: then it records.
    int armed = TakeState::armed;
    if (! takeState.compare_exchange_strong (armed, TakeState::idle))
        return;

    finishTake();

    // Only what this take made goes, each file nothing but its header (the
    // take never started); its folder too when nothing else is in it.
    for (auto const& file : takeFiles)
        if (file.getSize() <= takefiles::headerBytes)
            file.deleteFile();
    takeFiles.clear();
    takefiles::closeMark (takeFolder);
    takeFolder.deleteFile();

    sayOfTake ("REC  |  CANCELLED");
}

bool Engine::endTakeOnNextBar()
{
    // The audio thread may have ended the take just now: it stays ended.
    int recording = TakeState::recording;
    return takeState.compare_exchange_strong (recording, TakeState::ending);
}

void Engine::finishTake()
{
    if (takeWriters.empty() && mainWriter == nullptr)
        return;

    // An armed or recording take keeps its writers; whoever ends one sets the
    // state to 0 first.
    if (takeState.load() != TakeState::idle)
        return;

    for (auto const& entry : fieldNodes)
        if (auto* node = fieldNode (entry.first))
            node->takeWriter.store (nullptr);

    if (! audioPassOver())
    {
        // A pass that hangs may still write: keep the writers and try again on
        // the next timer tick.
        takeDone.store (true);
        return;
    }

    for (auto const& entry : fieldNodes)
        if (auto* node = fieldNode (entry.first))
            node->takeWindow.store (nullptr);

    // Each writer writes out what is still queued, closes its file and learns
    // how many frames the file holds; then what each holds is set against
    // what was recorded.
    auto const samples = takeSamples.load();
    int files = 0;
    int notWhole = 0;
    juce::String why;
    auto headersRight = true;

    auto closeOne = [&] (std::unique_ptr<Writer>& writer, int64_t length)
    {
        if (writer == nullptr)
            return;  // a field gone before the take started: its file went with it
        writer->close();
        ++files;
        headersRight = headersRight && writer->headerPutRight();
        if (! writer->whole (length))
        {
            ++notWhole;
            if (why.isEmpty())
                why = writer->problem();
        }
        writer.reset();
    };

    // A file whose field went during the take is whole with what it was
    // given up to there; the report names it.
    juce::String ended;
    for (size_t i = 0; i < takeWriters.size(); ++i)
    {
        auto const gone = std::find_if (takeFilesEnded.begin(), takeFilesEnded.end(),
                                        [i] (auto const& entry) { return entry.first == i; });
        auto const early = gone != takeFilesEnded.end() && takeWriters[i] != nullptr;
        if (early)
            ended << "  |  " << gone->second;
        closeOne (takeWriters[i], early ? takeWriters[i]->recorded() : samples);
    }
    takeWriters.clear();
    takeFilesEnded.clear();
    if (mainWriter != nullptr)
        closeOne (mainWriter, samples);

    // Every header says what its file holds: the take is finished. Else the
    // mark stays, and the next start mends what is left.
    if (headersRight)
        takefiles::closeMark (takeFolder);

    if (samples < 1)
        return;

    lastTake = takeFolder;

    auto const seconds = (double) samples / juce::jmax (sampleRate, 1.0);
    auto const bars = clock.tempoNow.load() * seconds / 60.0 * 0.25;
    auto const where = notWhole == 0 ? takeFolder.getFileName()
                                   : juce::String (notWhole) + " OF " + juce::String (files)
                                         + " FILES COULDN'T BE WRITTEN WHOLE"
                                         + (why.isNotEmpty() ? ": " + why : juce::String());
    sayOfTake ("TAKE  |  " + juce::String (bars, 1) + " BARS  |  " + where + "  |  IN MY TAKES (THE RIG MENU)" + ended);
}

void Engine::sayOfTake (juce::String const& text)
{
    // Behind every line still held for the next tick: they come in the order said.
    if (holdingTakeLines || ! heldStatus.isEmpty())
        heldStatus.add (text);
    else if (onStatus)
        onStatus (text);
}

juce::StringArray Engine::mendCutTakes (juce::StringArray* lines)
{
    // Only the folders the program marked while a take was open in them; a
    // link is never followed, and an archive of finished takes costs a look
    // each. A name that isn't UTF-8 is no take folder of the program's.
    juce::Array<juce::File> marked;
    for (auto const& folder : text::childrenOf (takesFolder()))
        if (folder.isDirectory() && takefiles::isMarked (folder))
            marked.add (folder);

    std::sort (marked.begin(), marked.end(), [] (juce::File const& a, juce::File const& b)
               { return a.getLastModificationTime() < b.getLastModificationTime(); });

    // A take is named with what kept it from being mended (the file is left
    // as it is, and its mark for a later start), or with how far apart its
    // files end once mended: a file is never shortened, nor filled out.
    juce::StringArray mended, named, unmended;
    for (auto const& folder : marked)
    {
        auto const result = takefiles::mendTake (folder);
        auto const name = folder.getFileName();
        if (result.mended)
            mended.add (name);
        if (result.error != 0)
        {
            unmended.add (name + " (" + files::causeOf (result.error) + ")");
            continue;
        }
        if (! result.mended)
            continue;
        auto const apart = result.mostFrames - result.fewestFrames;
        named.add (apart == 0 ? name
                              : name + " (ITS FILES END UP TO " + juce::String (apart) + (apart == 1 ? " FRAME" : " FRAMES")
                                    + " APART)");
    }

    if (lines != nullptr && ! named.isEmpty())
        lines->add ("TAKE  |  CUT SHORT, MENDED: " + named.joinIntoString (", ") + "  |  IN MY TAKES (THE RIG MENU)");
    if (lines != nullptr && ! unmended.isEmpty())
        lines->add ("TAKE  |  CUT SHORT, COULDN'T BE MENDED: " + unmended.joinIntoString (", ")
                    + "  |  LEFT AS IT IS: THE NEXT START TRIES AGAIN");
    return mended;
}

} // namespace varo::moravel
