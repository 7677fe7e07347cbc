// Stems rendered offline beside the set, the copy of the last take (only a
// whole one, only its sound files) and "ABOUT THIS EXPORT.txt".

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "ExportWorld.h"
#include "engine/perform/MoravelTakeFiles.h"
#include "export/MoravelNoteFile.h"
#include "export/MoravelStems.h"
#include "support/FileSizeLimit.h"
#include "support/FolderTree.h"
#include "support/PlayBlocks.h"
#include "support/TemporaryHome.h"
#include "support/WavFacts.h"
#include "unit/RigBuilder.h"

using namespace varo::moravel;
using namespace varo::moravel::test;

namespace
{
// The export writes the mix under this name and the recorded take uses it too: RecordedTake looks
// up the same constant in both the take and its copy, so a rename has to reach both.
constexpr auto kMix = "MAIN OUT (THE WHOLE MIX).wav";
// Compared as a whole entry of stemNotes, so one changed word fails several tests. NoteFile spells
// the same sentence out again in its expected text.
constexpr auto kSilentMono = "SILENT STEM 03 MONO (RETURN): silent from start to end; an offline render plays no MIDI and no inputs, "
                             "so what waits for them stays silent";
// The four stems in strip order, with no ".wav", as the failure notes list them. A partial failure
// lists just the names concerned, for example "(02 STEREO FX)".
constexpr auto kAllFour = "01 HUM, 02 STEREO FX, 03 MONO (RETURN), MAIN OUT (THE WHOLE MIX)";
constexpr auto kDiskFull = "the disk was full (or a file size limit was reached) before the file was whole";

/** A steady instrument into an effect at half level, a MIDI tool, and a
    return that the instrument sends to, in that field order. */
void buildStemRig (ExportWorld& world, double tempo)
{
    // These are VST3 installs with no Audio Unit beside them, which is why the note file later
    // lists each of the four as "no AU on this computer, left out".
    for (auto const* name : { "VARO HUM", "VARO STEREO FX", "VARO NOTES", "VARO MONO" })
        world.installVst3 (name);
    auto& engine = *world.engine;
    engine.rigTree.setProperty (rig::name, "STEMS RIG", nullptr);
    engine.rigTree.setProperty (rig::tempo, tempo, nullptr);
    addField (engine, "hum", "VARO HUM");
    // The half level is what HoldEachFieldsOwnOutput measures: it separates the effect's own
    // output from the signal that goes into it.
    addField (engine, "fx", "VARO STEREO FX", rig::kEffect).setProperty (rig::level, 0.5, nullptr);
    // A MIDI tool gets no strip. It sits between the effect and the return, yet the return's stem
    // is numbered 03, so numbers count strips and not fields.
    addField (engine, "notes", "VARO NOTES", rig::kMidiTool);
    // The flag turns an ordinary instrument into a return and adds "(RETURN)" to its stem's name.
    // It still needs notes to sound, so the audio sent to it leaves its stem silent.
    addField (engine, "r", "VARO MONO").setProperty (rig::ret, true, nullptr);
    addGate (engine, "g1", rig::kAudio, "field:hum", "field:fx");
    addGate (engine, "g2", rig::kAudio, "field:fx", rig::kMain);
    // The two extra arguments make this gate a send at 0.5 instead of the instrument's main path.
    // The note file lists it as "SEND HUM > MONO".
    addGate (engine, "g3", rig::kAudio, "field:hum", "field:r", true, 0.5);
    addGate (engine, "g4", rig::kAudio, "field:r", rig::kMain);
    addGate (engine, "g5", rig::kMidi, rig::kAllMidiIn, "field:notes");
}

//==============================================================================
struct LengthCase
{
    int bars;
    double tempo;
    // Expected length at the 48000 Hz that the test passes in. A bar is four beats, so 8 bars at
    // 120 BPM are 32 beats of 0.5 s: 16 s, or 768000 samples.
    juce::int64 samples;
};

// Checks the length arithmetic alone, with no rig and no rendering, so very long cases cost
// nothing.
class StemLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P (StemLength, IsWholeBarsRoundedUp)
{
    EXPECT_EQ (live::stemLength (GetParam().bars, GetParam().tempo, 48000.0), GetParam().samples);
}

// A fraction of a sample rounds up: 8 bars at 130 BPM come to 708923.08 and give 708924. An exact
// result must stay as it is: 8 bars at 90 BPM are 1024000, and a rounding error must not push that
// to 1024001. A tempo that is not a number, or zero bars, gives 0.
INSTANTIATE_TEST_SUITE_P (Table, StemLength, ::testing::Values (
    LengthCase { 8, 120.0, 768000 }, LengthCase { 8, 90.0, 1024000 }, LengthCase { 8, 130.0, 708924 },
    LengthCase { 1, 112.0, 102858 }, LengthCase { 64, 30.0, 24576000 }, LengthCase { 5592, 300.0, 214732800 },
    LengthCase { 8, std::numeric_limits<double>::quiet_NaN(), 0 }, LengthCase { 0, 120.0, 0 }));

//==============================================================================
struct RenderCase
{
    // A var, so that a case can leave the tempo out altogether. Void means the rig has no such
    // property, which is a different case from a tempo of 0.
    juce::var tempo;
    juce::int64 frames;
    const char* stemsLine;
};

// The plain TEST (Stems, ...) cases below share the name but not this fixture: they run on
// ::testing::Test and can't call GetParam. GoogleTest lists the parameterized ones under
// Table/Stems.
class Stems : public ::testing::TestWithParam<RenderCase> {};

TEST_P (Stems, AreOnePerStripAndTheMixOfTheRigsLength)
{
    ExportWorld world;
    buildStemRig (world, 0.0);
    // buildStemRig has just set a tempo of 0, so it must be removed first. Otherwise the void case
    // would test 0 (30 BPM) and not a missing tempo (120 BPM).
    world.engine->rigTree.removeProperty (rig::tempo, nullptr);
    if (! GetParam().tempo.isVoid())
        world.engine->rigTree.setProperty (rig::tempo, GetParam().tempo, nullptr);

    auto const result = world.run (8);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.stemsFolder, world.out.getChildFile ("STEMS"));
    // The whole list is compared, so a missing stem, a stem for the MIDI tool or a leftover
    // temporary file each fail here.
    EXPECT_EQ (namesIn (result.stemsFolder),
               juce::StringArray ({ "01 HUM.wav", "02 STEREO FX.wav", "03 MONO (RETURN).wav", kMix }));

    for (auto const& name : namesIn (result.stemsFolder))
    {
        // The second argument is false where a test needs just the format and length. Tests that
        // read the peak leave it out.
        auto const wav = readWav (result.stemsFolder.getChildFile (name), false);
        EXPECT_EQ (wav.frames, GetParam().frames) << name;
        EXPECT_EQ (wav.channels, 2) << name;
        EXPECT_EQ (wav.bits, 24) << name;
        EXPECT_EQ (wav.rate, 48000.0) << name;
    }
    auto const note = world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString();
    // The expected text begins with a line break, which ties it to the start of a line. The tempo
    // in it is the one used for the render, not the one stored in the rig.
    EXPECT_TRUE (note.contains (GetParam().stemsLine)) << note;
}

INSTANTIATE_TEST_SUITE_P (Table, Stems, ::testing::Values (
    RenderCase { 120.0, 768000, "\r\nSTEMS: 8 bars from bar 1 at 120.0 BPM, one WAV per strip" },
    RenderCase { 90.0, 1024000, "\r\nSTEMS: 8 bars from bar 1 at 90.0 BPM" },
    RenderCase { 130.0, 708924, "\r\nSTEMS: 8 bars from bar 1 at 130.0 BPM" },
    RenderCase { 0.0, 3072000, "\r\nSTEMS: 8 bars from bar 1 at 30.0 BPM" },
    RenderCase { 500.0, 307200, "\r\nSTEMS: 8 bars from bar 1 at 300.0 BPM" },
    RenderCase { {}, 768000, "\r\nSTEMS: 8 bars from bar 1 at 120.0 BPM" }));

TEST (Stems, HoldEachFieldsOwnOutput)
{
    ExportWorld world;
    buildStemRig (world, 120.0);
    auto const result = world.run (1);
    ASSERT_TRUE (result.ok) << result.message;

    auto const hum = readWav (result.stemsFolder.getChildFile ("01 HUM.wav"));
    auto const fx = readWav (result.stemsFolder.getChildFile ("02 STEREO FX.wav"));
    auto const mix = readWav (result.stemsFolder.getChildFile (kMix));
    EXPECT_NEAR (hum.peak, 0.25f, 0.01f);
    EXPECT_GT (fx.peak, 0.05f);
    // With the instrument near 0.25 the limit is about 0.19. A stem that held the effect's input
    // would peak near 0.25 and fail, while the effect at half level stays below it.
    EXPECT_LT (fx.peak, hum.peak * 0.75f) << "the effect at half level, not the chain's input";
    EXPECT_GT (mix.peak, 0.05f);

    // The return is an instrument that waits for notes: its stem, and only
    // its stem, is silent, and a note names it.
    EXPECT_EQ (readWav (result.stemsFolder.getChildFile ("03 MONO (RETURN).wav")).peak, 0.0f);
    // One entry exactly: the other three stems sound, so none of them may earn a note.
    EXPECT_EQ (result.stemNotes, juce::StringArray (kSilentMono));
    EXPECT_EQ (result.stems, 4);
    // A silent stem still counts as written. Silence is noted but is not a failure.
    EXPECT_EQ (result.stemsWritten, 4);
}

// Zero bars means no stems at all: no folder, no notes and no stems line in the note file.
TEST (Stems, NoneAskedNoneMade)
{
    ExportWorld world;
    buildStemRig (world, 120.0);
    auto const result = world.run (0);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.stemsFolder, juce::File());
    EXPECT_EQ (result.stems, 0);
    EXPECT_TRUE (result.stemNotes.isEmpty());
    EXPECT_FALSE (world.out.getChildFile ("STEMS").exists());
    // The colon and space matter. The rig is called "STEMS RIG", so the note contains the word
    // STEMS even when no stems were made.
    EXPECT_FALSE (world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString().contains ("STEMS: "));
}

TEST (Stems, AFieldWithoutAProductGetsNoStemAndNoNumber)
{
    ExportWorld world;
    buildStemRig (world, 120.0);
    addField (*world.engine, "gone", "VARO NOT HERE");
    // The new field is the fifth child, index 4, and moves to the front. There it would take
    // number 01 and push HUM to 02 if fields without a product were counted. Another field added
    // to buildStemRig would shift this index.
    world.engine->rigTree.getChildWithName (rig::FIELDS).moveChild (4, 0, nullptr);

    auto const result = world.run (1);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (namesIn (result.stemsFolder),
               juce::StringArray ({ "01 HUM.wav", "02 STEREO FX.wav", "03 MONO (RETURN).wav", kMix }));
}

TEST (Stems, OneThatCantBeWrittenIsSkippedAndTheOthersAreWritten)
{
    ExportWorld world;
    buildStemRig (world, 120.0);
    // A folder with the stem's own name blocks that one file from being opened. Creating it also
    // creates STEMS and the export folder above it.
    world.out.getChildFile ("STEMS/02 STEREO FX.wav").createDirectory();

    auto const result = world.run (1);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_TRUE (result.stemsFolder.getChildFile ("02 STEREO FX.wav").isDirectory());
    // The stem after the blocked one is complete: one bar at 120 BPM is 2 s, or 96000 frames. One
    // failure doesn't stop the ones that follow.
    EXPECT_EQ (readWav (result.stemsFolder.getChildFile ("03 MONO (RETURN).wav"), false).frames, 96000);
    // Three WAV files plus the blocking folder, which namesIn lists as well.
    EXPECT_EQ (namesIn (result.stemsFolder).size(), 4);

    // It is reported, and the note file promises only the three written.
    EXPECT_EQ (result.stemsWritten, 3);
    // Order counts: what couldn't be written comes before what is silent.
    EXPECT_EQ (result.stemNotes, juce::StringArray ({
        "1 OF 4 STEMS COULDN'T BE WRITTEN (02 STEREO FX): no file could be opened for writing there", kSilentMono }));
    auto const note = world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString();
    // The match runs across the line break, so it also checks that the stem notes follow directly
    // below the stems line, indented by two spaces.
    EXPECT_TRUE (note.contains ("\r\nSTEMS: 1 bar from bar 1 at 120.0 BPM, 3 of the 4 WAVs (one per strip, the returns and the master); "
                                "the others couldn't be written. They line up in any DAW.\r\n"
                                "  1 OF 4 STEMS COULDN'T BE WRITTEN (02 STEREO FX)")) << note;
}

TEST (Stems, AStemsFolderThatCantBeMadeIsReported)
{
    ExportWorld world;
    buildStemRig (world, 120.0);
    world.out.createDirectory();
    // A plain file stands where the folder should go. It belongs to the user, so the export must
    // report the clash and leave the file's content alone.
    world.out.getChildFile ("STEMS").replaceWithText ("a file of the user's");

    auto const result = world.run (1);
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (world.out.getChildFile ("STEMS").loadFileAsString(), "a file of the user's");
    EXPECT_EQ (result.stemsWritten, 0);
    // The reason is given once for all four stems. There is no note about the silent return,
    // because its stem was not written. The juce::String at the front is needed, as two plain C
    // strings can't be joined with +.
    EXPECT_EQ (result.stemNotes, juce::StringArray (juce::String ("4 OF 4 STEMS COULDN'T BE WRITTEN (") + kAllFour
                                                    + "): the folder STEMS couldn't be made"));
}

TEST (Stems, AFullDiskLeavesNoHalfStemKeepsTheOlderOneAndSaysSo)
{
    ExportWorld world;
    buildStemRig (world, 120.0);
    world.out.getChildFile ("STEMS").createDirectory();
    // Plain text is enough to stand for an older stem: the test asks whether these bytes survive,
    // not whether they play.
    world.out.getChildFile ("STEMS/01 HUM.wav").replaceWithText ("an older stem");

    exporter::Result result;
    {
        // The limit is 204800 bytes. A stem here has 768000 frames of 6 bytes (two channels of 24
        // bits), about 4.6 million bytes, so each one fails partway. The inner block ends the
        // limit before the checks begin.
        FileSizeLimit full (200 * 1024);  // the set and the note fit, a stem of 8 bars doesn't
        result = world.run (8);
    }
    // Failed stems don't fail the export: the set is still written and ok stays true, so callers
    // have to look at stemsWritten and stemNotes.
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_TRUE (result.setFile.existsAsFile());
    EXPECT_EQ (namesIn (result.stemsFolder), juce::StringArray ("01 HUM.wav")) << "no half stem, no temporary file";
    EXPECT_EQ (result.stemsFolder.getChildFile ("01 HUM.wav").loadFileAsString(), "an older stem");

    EXPECT_EQ (result.stems, 4);
    EXPECT_EQ (result.stemsWritten, 0);
    // Two notes: what failed, then which older files are still in the folder. Without the second,
    // a user could take the old 01 HUM.wav for part of this set.
    EXPECT_EQ (result.stemNotes, juce::StringArray (
        juce::String ("4 OF 4 STEMS COULDN'T BE WRITTEN (") + kAllFour + "): " + kDiskFull,
        "STEMS FROM BEFORE (01 HUM.wav): an earlier export's, which this one couldn't replace; it is not of this set"));

    auto const note = world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString();
    EXPECT_TRUE (note.contains ("\r\nSTEMS: none; the 4 WAVs of 8 bars couldn't be written.\r\n  4 OF 4 STEMS COULDN'T BE WRITTEN"))
        << note;
    // That phrase belongs to the line for a complete set of stems, so it must not appear when none
    // was written.
    EXPECT_FALSE (note.contains ("one WAV per strip")) << note;
}

// Unlike the test before, all four names are taken by real stems from a successful first run, so
// each failed write has something it could destroy.
TEST (Stems, AgainOverACompleteExportOnAFullDiskEveryEarlierStemStaysWhole)
{
    ExportWorld world;
    buildStemRig (world, 120.0);
    auto const first = world.run (1);
    ASSERT_TRUE (first.ok) << first.message;
    ASSERT_EQ (first.stemsWritten, 4);

    std::map<juce::String, juce::MemoryBlock> before;
    // Reading before[name] creates an empty block for that name, which the load then fills. These
    // are the bytes that the second run must leave as they are.
    for (auto const& name : namesIn (first.stemsFolder))
        first.stemsFolder.getChildFile (name).loadFileAsData (before[name]);
    ASSERT_EQ (before.size(), 4u);

    exporter::Result again;
    {
        // One bar is 96000 frames of 6 bytes, 576000 in all, well over the 102400 allowed here.
        FileSizeLimit full (100 * 1024);  // the set and the note fit, a stem of 1 bar doesn't
        again = world.run (1);
    }
    ASSERT_TRUE (again.ok) << again.message;
    EXPECT_EQ (namesIn (again.stemsFolder).size(), 4) << "no temporary file stays";
    for (auto const& [name, bytes] : before)
    {
        juce::MemoryBlock now;
        again.stemsFolder.getChildFile (name).loadFileAsData (now);
        EXPECT_TRUE (now == bytes) << name << " was replaced by what couldn't be written whole";
    }
    EXPECT_EQ (again.stemsWritten, 0);
    // With several older stems the note says "they are not of this set", with a single one "it
    // is".
    EXPECT_EQ (again.stemNotes, juce::StringArray (
        juce::String ("4 OF 4 STEMS COULDN'T BE WRITTEN (") + kAllFour + "): " + kDiskFull,
        "STEMS FROM BEFORE (01 HUM.wav, 02 STEREO FX.wav, 03 MONO (RETURN).wav, MAIN OUT (THE WHOLE MIX).wav): "
        "an earlier export's, which this one couldn't replace; they are not of this set"));
}

//==============================================================================
// The take.
TEST (Take, TheLastTakeIsCopiedAndNotedLast)
{
    ExportWorld world;
    addField (*world.engine, "a", "VARO TONE");
    auto const take = world.dir.getChildFile ("takes/AGUA PRIMERA 2026-12-15 17-07-09");
    take.createDirectory();
    // Text stands in for sound: the copy is compared byte for byte and the files are not read as
    // WAVs.
    take.getChildFile ("01 TONE.wav").replaceWithText ("a");
    take.getChildFile ("MAIN OUT.wav").replaceWithText ("b");
    world.engine->lastTake = take;

    auto const result = world.run();
    ASSERT_TRUE (result.ok);
    auto const copy = world.out.getChildFile ("TAKE " + take.getFileName());
    EXPECT_EQ (copy.getChildFile ("01 TONE.wav").loadFileAsString(), "a");
    EXPECT_EQ (copy.getChildFile ("MAIN OUT.wav").loadFileAsString(), "b");
    // The take's entry must come last in the list, after whatever the rig itself adds.
    EXPECT_EQ (result.byHand.strings.getLast(),
               "THE LAST TAKE (REC) IS IN " + copy.getFileName() + ": a WAV per strip and the whole mix, whole bars from a bar line");
}

// A take recorded on the engine, through the real take files: whole, or
// ended while its headers couldn't be written (the next start mends it).
class RecordedTake : public ::testing::TestWithParam<bool> {};

TEST_P (RecordedTake, IsCopiedOnlyWholeAndOnlyItsSoundFiles)
{
    // True means the header writes fail while the take is being finished.
    auto const headersRefused = GetParam();
    // Declared before the world, so it is in place when the engine is made and outlives it.
    TemporaryHome home;
    ExportWorld world;
    world.installVst3 ("VARO HUM");
    auto& engine = *world.engine;
    addField (engine, "hum", "VARO HUM");
    addGate (engine, "g1", rig::kAudio, "field:hum", rig::kMain);
    engine.prepareFor (2, 2, 48000.0, 512);
    // Runs a pending asynchronous update at once. The test has no message loop that would deliver
    // it.
    engine.handleUpdateNowIfNeeded();

    auto const take = Engine::takesFolder().getChildFile ("TAKEN 2026-12-15 17.07.09");
    // Armed before the transport starts, so that recording begins with the first block played, at
    // position 0.
    engine.armTake (take);
    engine.clock.locateTo = 0.0;
    engine.clock.transport = 1;
    std::int64_t ran = 0;
    // 40 blocks of 512 are 20480 frames, the exact length expected of the copied mix at the end.
    playBlocks (engine, 40, 512, ran, [] (std::int64_t) { return 0.0f; });
    engine.clock.transport = 0;
    // One block with the transport stopped lets the engine notice the stop and end the take;
    // takeState must then be 0. These 512 frames are not part of the take.
    playBlocks (engine, 1, 512, ran, [] (std::int64_t) { return 0.0f; });
    ASSERT_EQ (engine.takeState.load(), 0);
    {
        // Swaps the header write for one that fails with an I/O error. The hook is shared by the
        // whole program, so the destructor puts pwrite back however the block is left, and later
        // tests are not affected.
        struct Refused
        {
            explicit Refused (bool on)
            {
                if (on)
                    takefiles::headerWrite = [] (int, void const*, size_t, off_t) -> ssize_t { errno = EIO; return -1; };
            }
            ~Refused() { takefiles::headerWrite = &::pwrite; }
        } const refused (headersRefused);
        // Has to run inside the block, while the refusal holds, since this is where the headers
        // are written.
        engine.finishTake();
    }
    ASSERT_EQ (engine.lastTake, take);
    // The mark is how the exporter tells a take whose headers are unfinished. The take is still
    // lastTake either way, so that alone doesn't show it is whole.
    ASSERT_EQ (takefiles::isMarked (take), headersRefused);
    // Beside the take's files: something of the user's, a hidden file, a link.
    take.getChildFile ("notes.txt").replaceWithText ("the user's");
    // Its name ends in .wav, so going by the extension alone would copy it. The link below tests
    // the same for something that is not a regular file.
    take.getChildFile (".hidden.wav").replaceWithText ("hidden");
    ::symlink (take.getChildFile ("01 HUM.wav").getFullPathName().toRawUTF8(), take.getChildFile ("link.wav").getFullPathName().toRawUTF8());

    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;
    auto const copy = world.out.getChildFile ("TAKE " + take.getFileName());
    if (headersRefused)
    {
        EXPECT_FALSE (copy.exists()) << treeOf (copy).joinIntoString (" | ");
        EXPECT_EQ (result.takeCopy, juce::File());
        // takeCopy and takeLeft exclude each other: a take is either copied or reported as left
        // where it is, and the other one stays an empty File.
        EXPECT_EQ (result.takeLeft, take);
        EXPECT_EQ (result.byHand.strings.getLast(),
                   "THE LAST TAKE (REC) ISN'T WHOLE, SO IT ISN'T COPIED: not every one of its files had its header put right "
                   "as it ended; " + take.getFileName() + " stays in " + Engine::takesFolder().getFullPathName()
                       + ", where the program's next start puts them right");
        // The entry about the take is in the list but is no setting to make in Live, so the count
        // leaves it out.
        EXPECT_EQ (result.toSetByHand(), result.byHand.size() - 1);
        EXPECT_TRUE (world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString().contains ("ISN'T WHOLE, SO IT ISN'T COPIED"));
    }
    else
    {
        EXPECT_EQ (result.takeCopy, copy);
        EXPECT_EQ (result.takeLeft, juce::File());
        // treeOf gives a name and a size for each entry, so this one comparison shows that the
        // copies have full length and that the text file, the hidden file and the link stayed
        // behind.
        juce::StringArray const soundFiles { "01 HUM.wav " + juce::String (take.getChildFile ("01 HUM.wav").getSize()),
                                             juce::String (kMix) + " " + juce::String (take.getChildFile (kMix).getSize()) };
        EXPECT_EQ (treeOf (copy), soundFiles) << treeOf (copy).joinIntoString (" | ");
        EXPECT_EQ (readWav (copy.getChildFile (kMix), false).frames, 40 * 512);
    }
}

INSTANTIATE_TEST_SUITE_P (Headers, RecordedTake, ::testing::Values (false, true),
                          [] (auto const& info) { return info.param ? "NotPutRight" : "PutRight"; });

TEST (Take, NoTakeNoFolderNoNote)
{
    ExportWorld world;
    // The path is set but no such folder exists. The export must treat this as having no take, not
    // as an error.
    world.engine->lastTake = world.dir.getChildFile ("never recorded");
    auto const result = world.run();
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (world.out.findChildFiles (juce::File::findDirectories, false, "TAKE *").size(), 0);
    EXPECT_TRUE (result.byHand.isEmpty());
}

//==============================================================================
// The note file.
struct DateCase
{
    // Months count from 0, as juce::Time does: 11 is December, and 0 is January.
    int year, month, day, hours, minutes, seconds;
    const char* text;
};

class ExportDate : public ::testing::TestWithParam<DateCase> {};

TEST_P (ExportDate, ReadsAsDayMonthYearAndTwelveHourTime)
{
    auto const& c = GetParam();
    EXPECT_EQ (live::exportDate (juce::Time (c.year, c.month, c.day, c.hours, c.minutes, c.seconds, 0, true)), c.text);
}

// Both ends of the twelve-hour clock are here: hour 0 reads 12am and hour 12 reads 12pm. Days and
// hours carry no leading zero, while minutes and seconds do.
INSTANTIATE_TEST_SUITE_P (Table, ExportDate, ::testing::Values (
    DateCase { 2026, 11, 15, 17, 7, 9, "15 Dec 2026 5:07:09pm" },
    DateCase { 2026, 0, 5, 0, 0, 0, "5 Jan 2026 12:00:00am" },
    DateCase { 2027, 6, 31, 12, 30, 59, "31 Jul 2027 12:30:59pm" },
    DateCase { 2026, 8, 1, 11, 59, 1, "1 Sep 2026 11:59:01am" }));

TEST (NoteFile, IsThisTextByteForByteApartFromTheDate)
{
    ExportWorld world;
    buildStemRig (world, 112.0);
    // The last argument marks the gate as a loop, from the effect back to the instrument that
    // feeds it. It is added last but listed first among the things to set by hand.
    addGate (*world.engine, "loop", rig::kAudio, "field:fx", "field:hum", true, 1.0, true);

    // Taken before the run and compared along with a second reading after it, because the clock
    // may pass to the next second during the export.
    auto const before = juce::Time::getCurrentTime();
    auto const result = world.run (2);
    ASSERT_TRUE (result.ok) << result.message;

    juce::MemoryBlock bytes;
    world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsData (bytes);
    // The block has no terminating zero, so its size has to be passed along.
    auto const text = juce::String::fromUTF8 (static_cast<char const*> (bytes.getData()), (int) bytes.getSize());
    ASSERT_TRUE (text.startsWith ("VARO MORAVEL  -  STEMS RIG  -  exported ")) << "no byte-order mark";

    auto const firstLineEnd = text.indexOf ("\r\n");
    // Cuts the date out of the first line so that it can go into the expected text. All the rest
    // is compared exactly, line ends included.
    auto const date = text.substring (juce::String ("VARO MORAVEL  -  STEMS RIG  -  exported ").length(), firstLineEnd);
    EXPECT_TRUE (date == live::exportDate (before) || date == live::exportDate (juce::Time::getCurrentTime())) << date;

    // The instrument and the effect make 2 tracks and MONO the return. The MIDI tool is neither,
    // yet it counts as the fourth product.
    auto const expected = juce::String (
        "VARO MORAVEL  -  STEMS RIG  -  exported " + date + "\r\n"
        "\r\n"
        "STEMS RIG.als opens in Ableton Live with 2 tracks and 1 return track, with the rig's routings, levels and sends, "
        "but without its 4 VARO products: put each in by hand, as listed below.\r\n"
        "STEMS: 2 bars from bar 1 at 112.0 BPM, one WAV per strip, the returns and the master. They line up in any DAW.\r\n"
        "  SILENT STEM 03 MONO (RETURN): silent from start to end; an offline render plays no MIDI and no inputs, "
        "so what waits for them stays silent\r\n"
        "\r\n"
        "What Live has no place for, to set by hand:\r\n"
        "  LOOP STEREO FX > HUM: Live has no loops between tracks, so it is left out (a return sending to itself comes close)\r\n"
        "  HUM: no AU on this computer, left out\r\n"
        "  STEREO FX: no AU on this computer, left out\r\n"
        "  SEND HUM > MONO: in Live it leaves from the end of the track\r\n"
        "  NOTES: no AU on this computer, left out\r\n"
        "  MONO: no AU on this computer, left out\r\n");
    EXPECT_EQ (text, expected);
}

//==============================================================================
// What the set holds, said as it is.
struct SetLineCase
{
    // Also becomes the test's name, with spaces and commas turned into underscores. Keep it unique
    // and free of other punctuation, or GoogleTest refuses it.
    const char* what;
    int tracks, returns, products, leftOut, startSound;
    const char* line;
};

class SetLine : public ::testing::TestWithParam<SetLineCase> {};

// The sentence depends on leftOut: none, all of the products, or some of them. startSound then
// adds its own part for products that are in the set but open on their start sound.
TEST_P (SetLine, PromisesEveryProductWithItsSoundOnlyWhenThatIsSo)
{
    auto const& c = GetParam();
    live::NoteFacts facts;
    facts.legalName = "SET";
    facts.tracks = c.tracks;
    facts.returns = c.returns;
    facts.products = c.products;
    facts.leftOut = c.leftOut;
    facts.startSound = c.startSound;
    EXPECT_EQ (live::setLine (facts), c.line);
}

// In the last case 5 products less 2 left out makes "3 of its 5", and 2 of those 3 open on their
// start sound. The empty rig has 0 products and 0 left out, and must read as complete, not as
// everything missing.
INSTANTIATE_TEST_SUITE_P (Table, SetLine, ::testing::Values (
    SetLineCase { "all went in with their sound", 2, 1, 3, 0, 0,
                  "SET.als opens in Ableton Live with every VARO product on its track, with its sound." },
    SetLineCase { "an empty rig", 0, 0, 0, 0, 0,
                  "SET.als opens in Ableton Live with every VARO product on its track, with its sound." },
    SetLineCase { "all went in, one on its start sound", 2, 1, 3, 0, 1,
                  "SET.als opens in Ableton Live with every VARO product on its track; "
                  "1 opens on its start sound, not on the rig's (listed below)." },
    SetLineCase { "none went in", 1, 1, 2, 2, 0,
                  "SET.als opens in Ableton Live with 1 track and 1 return track, with the rig's routings, levels and sends, "
                  "but without its 2 VARO products: put each in by hand, as listed below." },
    SetLineCase { "its one product left out", 1, 0, 1, 1, 0,
                  "SET.als opens in Ableton Live with 1 track, with the rig's routings, levels and sends, "
                  "but without its VARO product: put it in by hand, as listed below." },
    SetLineCase { "some left out, some on their start sound", 3, 2, 5, 2, 2,
                  "SET.als opens in Ableton Live with 3 tracks and 2 return tracks, with the rig's routings, levels and sends, "
                  "and 3 of its 5 VARO products: put the other 2 in by hand, as listed below. "
                  "Of those in the set, 2 open on their start sound, not on the rig's (listed below)." }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ,", "__").toStdString(); });

TEST (NoteFile, SaysEveryProductWentInOnlyWhenEachHasItsAudioUnit)
{
    // Two instruments, one of them with its Audio Unit here.
    for (auto const both : { true, false })
    {
        // A new world for each pass, so the Audio Unit installed in the first can't carry over to
        // the second.
        ExportWorld world;
        world.engine->rigTree.setProperty (rig::name, "TRUTH", nullptr);
        addField (*world.engine, "a", "VARO A");
        addField (*world.engine, "b", "VARO B");
        world.installAu ("VARO A", "AudioUnit:Synths/aumu,vara,Qlmr");
        if (both)
            world.installAu ("VARO B", "AudioUnit:Synths/aumu,varb,Qlmr");

        auto const result = world.run();
        ASSERT_TRUE (result.ok) << result.message;
        auto const note = world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString();
        // The line about the set is the first one after the blank line that follows the heading.
        auto const line = note.fromFirstOccurrenceOf ("\r\n\r\n", false, false).upToFirstOccurrenceOf ("\r\n", false, false);
        EXPECT_EQ (line, both ? "TRUTH.als opens in Ableton Live with every VARO product on its track, with its sound."
                              : "TRUTH.als opens in Ableton Live with 2 tracks, with the rig's routings, levels and sends, "
                                "and 1 of its 2 VARO products: put the other 1 in by hand, as listed below.");
        // The entry uses the product's name without "VARO ", so "VARO B" is listed as "B".
        EXPECT_EQ (result.byHand, both ? juce::StringArray() : juce::StringArray ("B: no AU on this computer, left out"));
    }
}

TEST (NoteFile, WithoutNotesSaysItWentOverAsItIs)
{
    ExportWorld world;
    auto const result = world.run();
    ASSERT_TRUE (result.ok);
    auto const text = world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString();
    // Accepts either default name, as the test is about the last lines and not about what a new
    // rig is called.
    EXPECT_TRUE (text.startsWith ("VARO MORAVEL  -  MORAVEL  -  exported ") || text.contains ("  -  NEW RIG  -  ")) << text;
    // The heading of the list stays even when there is nothing below it to do, so the reader sees
    // that nothing was forgotten.
    EXPECT_TRUE (text.endsWith ("\r\nWhat Live has no place for, to set by hand:\r\n  nothing: it went over as it is.\r\n")) << text;
}

TEST (NoteFile, AnEmptyNameReadsMoravel)
{
    ExportWorld world;
    // Empty is set explicitly, which differs from a rig that still has its default name. The
    // heading must not be left with a gap between its dashes.
    world.engine->rigTree.setProperty (rig::name, "", nullptr);
    auto const result = world.run();
    ASSERT_TRUE (result.ok);
    EXPECT_TRUE (world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString().startsWith ("VARO MORAVEL  -  MORAVEL  -  exported "));
}

//==============================================================================
// The note's stems line counts its bars as words do: one bar, two bars.
struct StemsLineCase
{
    // stems is how many were due and written how many succeeded. Their difference picks the
    // wording: none, all or some.
    int bars, stems, written;
    const char* line;
};

class StemsLine : public ::testing::TestWithParam<StemsLineCase> {};

TEST_P (StemsLine, SaysOneBarAndManyBars)
{
    // No tempo is set here, so the 120.0 in the expected lines is the default of NoteFacts.
    // Changing that default breaks this table.
    live::NoteFacts facts;
    facts.stemBars = GetParam().bars;
    facts.stems = GetParam().stems;
    facts.stemsWritten = GetParam().written;
    EXPECT_EQ (live::stemsLine (facts), GetParam().line);
}

// Bars and WAVs take their plural separately, as in "the 1 WAV of 2 bars" and "the 3 WAVs of 1
// bar".
INSTANTIATE_TEST_SUITE_P (Table, StemsLine, ::testing::Values (
    StemsLineCase { 1, 3, 0, "STEMS: none; the 3 WAVs of 1 bar couldn't be written." },
    StemsLineCase { 2, 1, 0, "STEMS: none; the 1 WAV of 2 bars couldn't be written." },
    StemsLineCase { 1, 3, 3, "STEMS: 1 bar from bar 1 at 120.0 BPM, one WAV per strip, the returns and the master. They line up in any DAW." },
    StemsLineCase { 8, 3, 2, "STEMS: 8 bars from bar 1 at 120.0 BPM, 2 of the 3 WAVs (one per strip, the returns and the master); "
                             "the others couldn't be written. They line up in any DAW." }));
} // namespace
