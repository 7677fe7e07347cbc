// The Live set export with the demo VST3 products: a real product's stored
// state unwrapped for its Audio Unit, and "--export" on the command line with
// a blank set of the tests' own under VARO_APPLICATIONS.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DemoInstall.h"
#include "ProgramProcess.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "export/MoravelLiveDevice.h"
#include "export/MoravelPlist.h"
#include "support/LiveSetFixture.h"
#include "support/WavFacts.h"

using namespace varo::moravel;
using namespace varo::moravel::test;

namespace
{
/** The state a VST3 host stored for a demo product, as captureStates keeps it. */
juce::MemoryBlock storedStateOf (juce::String const& product)
{
    NoPorts hub;
    Engine engine (demoCatalog(), hub);
    // A ValueTree is a handle to shared data: appendChild adds this very node, not a copy, so the
    // state that captureStates() stores on the field is read back through f below.
    juce::ValueTree f { rig::FIELD };
    f.setProperty (rig::uid, "a", nullptr);
    f.setProperty (rig::product, product, nullptr);
    f.setProperty (rig::format, "VST3", nullptr);
    f.setProperty (rig::kind, rig::kInstrument, nullptr);
    rig::container (engine.rigTree, rig::FIELDS).appendChild (f, nullptr);
    engine.prepareFor (2, 2, 48000.0, 512);
    engine.sync();
    // A product that gets no node gives an empty block, and the caller's ASSERT_FALSE then fails
    // with the product's name. ASSERT macros can't be used in here, because they return without a
    // value.
    if (engine.fieldNode ("a") == nullptr)
        return {};
    engine.captureStates();
    EXPECT_EQ (rig::getString (f, rig::stateFormat), "VST3");

    // The text is in MemoryBlock's own encoding, a byte count and a dot before the data, which a
    // plain Base64 decoder wouldn't read. A text without that dot leaves the block empty, which
    // the caller catches too.
    juce::MemoryBlock stored;
    stored.fromBase64Encoding (rig::getString (f, rig::state));
    return stored;
}

TEST (ExportDemoProducts, ARealVst3StateUnwrapsToTheProductsOwnState)
{
    for (auto const& product : { juce::String ("VARO TELBAN"), juce::String ("VARO FOSK") })
    {
        auto const stored = storedStateOf (product);
        ASSERT_FALSE (stored.isEmpty()) << product;

        auto const own = live::unwrapVst3State (stored);
        // The checks below read the length at bytes 4 to 7 and index the last byte, so a shorter
        // block has to stop the test here. More than 9 bytes also means that there is some text
        // between the header and the zero.
        ASSERT_GT (own.getSize(), 9u) << product;

        // The product writes the framework's binary XML: a magic number, the
        // text's length, the text and a zero. Nothing of the trailer is left.
        auto const* bytes = static_cast<juce::uint8 const*> (own.getData());
        // Four bytes of magic number, four of length and the closing zero make the 9: a text of
        // 100 bytes needs a block of 109. A larger block would still carry part of the wrapper, a
        // smaller one would have lost some of the text.
        EXPECT_EQ (own.getSize(), (size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 9) << product;
        EXPECT_EQ (bytes[own.getSize() - 1], 0) << product;
        // getXmlFromBinary gives null when the magic number is wrong or the text doesn't parse, so
        // this covers the start of the block, which the size check can't.
        auto const xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        ASSERT_NE (xml, nullptr) << product;
        EXPECT_EQ (xml->getStringAttribute ("product"), product);

        // Put into an Audio Unit's class info, it is what that unit reads.
        auto const merged = plist::withPluginState (classInfoXml (product, "its start sound"), own);
        // The class info was made with another state than own, so finding own in it shows that
        // withPluginState replaced what was there.
        EXPECT_EQ (pluginStateIn (merged), own) << product;
    }
}

//==============================================================================
/** A work folder with a blank set of the full shape installed, and "--export"
    run there with the demo products. */
struct ExportRun
{
    ExportRun()
    {
        installBlankSet (applications, "Ableton Live 12 Suite.app", *fullBlankSetXml());
    }

    // Runs after a failed ASSERT as well, since that merely returns from the test. The home around
    // the work folder stays.
    ~ExportRun() { work.deleteRecursively(); }

    // Takes what follows "--export": a rig's name or file, the folder, and the bars of stems.
    // Gives back the exit code, which the tests expect to be 0 for a whole export, 2 when the set
    // stands but stems are missing, and 1 when there is no set.
    int run (juce::StringArray args, long fileSizeLimit = -1)
    {
        ProgramProcess::Options options;
        options.args = { "--export" };
        options.args.addArray (args);
        options.home = home;
        options.workingDirectory = work;
        options.extraEnvironment = { "VARO_APPLICATIONS=" + applications.getFullPathName() };
        options.fileSizeLimit = fileSizeLimit;
        out.clear();
        auto const code = ProgramProcess::run (options, &out, 10 * 60 * 1000);
        // addLines appends, so without the clear a second run on the same object would still find
        // the first run's lines and could pass on them.
        lines.clear();
        lines.addLines (out);
        // This drops blank lines but doesn't trim the others, so a test that looks for a note has
        // to give its two leading spaces.
        lines.removeEmptyStrings();
        return code;
    }

    // Members are initialised in the order they are declared: work needs home, and applications
    // and folder need work. Reordering these four lines would build paths from files that aren't
    // set yet.
    juce::File const home = installDemoProducts();
    // This picks a name that isn't taken, so what an interrupted run left behind can't be mistaken
    // for this run's export.
    juce::File const work = home.getChildFile ("work").getNonexistentChildFile ("export", "");
    juce::File const applications = work.getChildFile ("Applications");
    // Just a path: the folder isn't made here, so a test that needs it beforehand creates it
    // itself.
    juce::File const folder = work.getChildFile ("out");
    juce::String out;
    juce::StringArray lines;
};

TEST (ExportCommandLine, ExportsAFactoryRigWithStemsIntoTheFolder)
{
    ExportRun e;
    EXPECT_EQ (e.run ({ "AGUA PRIMERA", e.folder.getFullPathName(), "2" }), 0) << e.out;

    auto const set = e.folder.getChildFile ("AGUA PRIMERA.als");
    // StringArray::contains compares whole lines, so extra words before or after the path would
    // fail here.
    EXPECT_TRUE (e.lines.contains ("exported " + set.getFullPathName())) << e.out;
    EXPECT_TRUE (e.lines.contains ("  note: TELBAN: no AU on this computer, left out")) << e.out;
    EXPECT_TRUE (e.lines.contains ("  note: FOSK: no AU on this computer, left out")) << e.out;

    auto const written = readSetFile (set);
    ASSERT_NE (written, nullptr);
    auto* tracks = written->getChildByName ("LiveSet")->getChildByName ("Tracks");
    // TELBAN's track and FOSK's return track, the same two that the note counts as "1 track and 1
    // return track".
    EXPECT_EQ (tracks->getNumChildElements(), 2);
    EXPECT_TRUE (idProblems (*written).isEmpty()) << idProblems (*written).joinIntoString ("\n");

    // 2 bars at 112 BPM: 205714.29 samples, rounded up.
    auto const stems = e.folder.getChildFile ("STEMS");
    for (auto const* name : { "01 TELBAN.wav", "02 FOSK (RETURN).wav", "MAIN OUT (THE WHOLE MIX).wav" })
    {
        auto const wav = readWav (stems.getChildFile (name));
        // 2 bars of 4 beats are 8 x 60 / 112 = 4.2857 s, times 48000 samples a second. Rounding
        // down to 205714 would cut the last bar short by a fraction of a sample.
        EXPECT_EQ (wav.frames, 205715) << name;
        EXPECT_EQ (wav.bits, 24) << name;
    }
    // With the three names read above, a count of 3 rules out a stray or temporary file beside
    // them.
    EXPECT_EQ (stems.getNumberOfChildFiles (juce::File::findFiles), 3);
    EXPECT_GT (readWav (stems.getChildFile ("MAIN OUT (THE WHOLE MIX).wav")).peak, 0.0f) << "TELBAN plays on its own";

    // On this computer no product has an Audio Unit: the note says so.
    auto const note = e.folder.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString();
    EXPECT_TRUE (note.startsWith ("VARO MORAVEL  -  AGUA PRIMERA  -  exported ")) << note;
    EXPECT_TRUE (note.contains ("\r\n\r\nAGUA PRIMERA.als opens in Ableton Live with 1 track and 1 return track, with the rig's "
                                "routings, levels and sends, but without its 2 VARO products: put each in by hand, as listed below.\r\n"))
        << note;
    // This wording would claim that a product's sound came along, which can't be so when both
    // products were left out.
    EXPECT_FALSE (note.contains ("with its sound")) << note;
    // The bars come from the command line's "2" and the tempo from the rig.
    EXPECT_TRUE (note.contains ("\r\nSTEMS: 2 bars from bar 1 at 112.0 BPM, one WAV per strip")) << note;
}

TEST (ExportCommandLine, RigsWithTwoTracksOfOneKindKeepEveryIdUnique)
{
    for (auto const* rigName : { "CAMPANARIO", "DOS BUEYES" })
    {
        // Made anew for each rig, so the second export also starts with a folder that isn't there
        // yet, and the first one's files are gone by then.
        ExportRun e;
        EXPECT_EQ (e.run ({ rigName, e.folder.getFullPathName(), "0" }), 0) << e.out;
        auto const written = readSetFile (e.folder.getChildFile (juce::String (rigName) + ".als"));
        ASSERT_NE (written, nullptr) << rigName;
        EXPECT_EQ (written->getChildByName ("LiveSet")->getChildByName ("Tracks")->getNumChildElements(), 2) << rigName;
        EXPECT_TRUE (idProblems (*written).isEmpty()) << rigName << ":\n" << idProblems (*written).joinIntoString ("\n");
    }
}

TEST (ExportCommandLine, TwoExportsIntoOneFolderNeverMix)
{
    ExportRun e;
    e.folder.createDirectory();
    // A folder that exists and holds a stranger's file, but no export, is still used directly: the
    // first export's STEMS are looked for right inside it.
    e.folder.getChildFile ("my notes.txt").replaceWithText ("the user's");

    EXPECT_EQ (e.run ({ "TIERRA Y SAL", e.folder.getFullPathName(), "1" }), 0) << e.out;
    auto const first = namesIn (e.folder.getChildFile ("STEMS"));
    // This rig has a SIVORN stem and FOSK as number 03, while AGUA PRIMERA has FOSK as 02. Stems
    // of both in one folder would therefore show up in the names.
    EXPECT_EQ (first, juce::StringArray ({ "01 TELBAN.wav", "02 SIVORN.wav", "03 FOSK (RETURN).wav", "MAIN OUT (THE WHOLE MIX).wav" }));

    // The folder holds an export now: the next one goes into a project folder
    // of its own inside it, and the first stays as it was.
    auto const project = e.folder.getChildFile ("AGUA PRIMERA Project");
    EXPECT_EQ (e.run ({ "AGUA PRIMERA", e.folder.getFullPathName(), "1" }), 0) << e.out;
    EXPECT_TRUE (e.lines.contains ("exported " + project.getChildFile ("AGUA PRIMERA.als").getFullPathName())) << e.out;
    // Names alone wouldn't show that the note was overwritten, so the next check reads whose rig
    // it tells of.
    EXPECT_EQ (namesIn (e.folder.getChildFile ("STEMS")), first);
    EXPECT_TRUE (e.folder.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString().startsWith ("VARO MORAVEL  -  TIERRA Y SAL  -  "));
    EXPECT_EQ (namesIn (project.getChildFile ("STEMS")),
               juce::StringArray ({ "01 TELBAN.wav", "02 FOSK (RETURN).wav", "MAIN OUT (THE WHOLE MIX).wav" }));
    EXPECT_TRUE (project.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString().startsWith ("VARO MORAVEL  -  AGUA PRIMERA  -  "));

    // The same rig again: numbered as the menu numbers them.
    EXPECT_EQ (e.run ({ "AGUA PRIMERA", e.folder.getFullPathName(), "0" }), 0) << e.out;
    // The number goes into the project folder's name, after the rig's name and before "Project".
    // The set file inside keeps the plain name.
    EXPECT_TRUE (e.lines.contains ("exported " + e.folder.getFullPathName() + "/AGUA PRIMERA 2 Project/AGUA PRIMERA.als")) << e.out;

    // The whole listing is compared, so anything left over at the top level fails too. Its order
    // ignores case: "my notes.txt" comes before "STEMS".
    EXPECT_EQ (namesIn (e.folder), juce::StringArray ({ "ABOUT THIS EXPORT.txt", "AGUA PRIMERA 2 Project", "AGUA PRIMERA Project",
                                                        "my notes.txt", "STEMS", "TIERRA Y SAL.als" }))
        << namesIn (e.folder).joinIntoString (" | ");
    EXPECT_EQ (e.folder.getChildFile ("my notes.txt").loadFileAsString(), "the user's");
}

// One channel of a 2 bar stem already takes 205715 x 3 = 617145 bytes at 24 bits, against a limit
// of 200 x 1024 = 204800. Exit code 2 tells this half success from a failed export.
TEST (ExportCommandLine, StemsThatCantBeWrittenAreReportedAndTheSetStands)
{
    ExportRun e;
    // Room for the set and the note, not for a stem of 2 bars.
    EXPECT_EQ (e.run ({ "AGUA PRIMERA", e.folder.getFullPathName(), "2" }, 200 * 1024), 2) << e.out;

    EXPECT_TRUE (e.lines.contains ("exported " + e.folder.getChildFile ("AGUA PRIMERA.als").getFullPathName())) << e.out;
    EXPECT_TRUE (e.lines.contains ("  note: 3 OF 3 STEMS COULDN'T BE WRITTEN (01 TELBAN, 02 FOSK (RETURN), MAIN OUT (THE WHOLE MIX)): "
                                   "the disk was full (or a file size limit was reached) before the file was whole")) << e.out;
    EXPECT_NE (readSetFile (e.folder.getChildFile ("AGUA PRIMERA.als")), nullptr);
    EXPECT_EQ (namesIn (e.folder.getChildFile ("STEMS")), juce::StringArray()) << "no half stem, no temporary file";

    auto const note = e.folder.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString();
    // The STEMS line is followed at once by the same warning that the console gave, so a reader of
    // the folder learns of it without having seen the output.
    EXPECT_TRUE (note.contains ("\r\nSTEMS: none; the 3 WAVs of 2 bars couldn't be written.\r\n  3 OF 3 STEMS COULDN'T BE WRITTEN")) << note;
    EXPECT_FALSE (note.contains ("one WAV per strip")) << note;
}

/** Every sample of a WAV file, channel after channel. */
std::vector<std::vector<float>> samplesOf (juce::File const& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // createReaderFor hands over ownership, and gives null for a file that is missing or in no
    // known format. The result is then empty, and callers have to check the number of channels
    // before they index it.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> all ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&all, 0, (int) reader->lengthInSamples, 0, true, true);
    std::vector<std::vector<float>> channels;
    for (int ch = 0; ch < all.getNumChannels(); ++ch)
        channels.emplace_back (all.getReadPointer (ch), all.getReadPointer (ch) + all.getNumSamples());
    return channels;
}

TEST (ExportCommandLine, TheStemsMainOutIsTheRenderSampleForSample)
{
    // TELBAN's drums through the delay LORVENTA: the states the export takes
    // and gives to the stems' products must change nothing, echoes included.
    ExportRun e;
    auto const rigFile = e.work.getChildFile ("echoes.moravel");
    ASSERT_TRUE (e.work.createDirectory());
    // LORVENTA alone is wired to the output and TELBAN reaches it through the delay, so MAIN OUT
    // holds what the delay puts out. A delay that started from another state would change these
    // samples.
    ASSERT_TRUE (rigFile.replaceWithText (
        "<RIG name=\"ECHOES\" tempo=\"120\" version=\"1\"><FIELDS>"
        "<FIELD uid=\"a1\" product=\"VARO TELBAN\" format=\"VST3\" kind=\"INSTRUMENT\" on=\"1\" level=\"1\"/>"
        "<FIELD uid=\"a2\" product=\"VARO LORVENTA\" format=\"VST3\" kind=\"EFFECT\" on=\"1\" level=\"1\"/>"
        "</FIELDS><GATES>"
        "<GATE uid=\"b1\" kind=\"audio\" src=\"field:a1\" dst=\"field:a2\" on=\"1\" amount=\"1\"/>"
        "<GATE uid=\"b2\" kind=\"audio\" src=\"field:a2\" dst=\"out:1\" on=\"1\" amount=\"1\"/>"
        "</GATES></RIG>"));
    ASSERT_EQ (e.run ({ rigFile.getFullPathName(), e.folder.getFullPathName(), "2" }), 0) << e.out;
    auto const stems = samplesOf (e.folder.getChildFile ("STEMS/MAIN OUT (THE WHOLE MIX).wav"));

    // ExportRun::run puts "--export" first, so the render is started directly, with the same home
    // and therefore the same installed products.
    ProgramProcess::Options options;
    auto const rendered = e.work.getChildFile ("render.wav");
    options.args = { "--render", rigFile.getFullPathName(), "5", rendered.getFullPathName() };
    options.home = e.home;
    options.workingDirectory = e.work;
    juce::String out;
    ASSERT_EQ (ProgramProcess::run (options, &out, 10 * 60 * 1000), 0) << out;
    auto const render = samplesOf (rendered);

    // 2 bars at 120 BPM are 192000 samples; the render's 5 s are longer.
    ASSERT_EQ (stems.size(), 2u);
    // The sizes are asserted before the loop, which indexes both files by the stems' channels and
    // length.
    ASSERT_EQ (render.size(), 2u);
    // 2 bars x 4 beats x 0.5 s are 4 s, at 48000 samples a second 192000. The render's last second
    // has no counterpart and isn't compared.
    ASSERT_EQ (stems[0].size(), 192000u);
    ASSERT_GE (render[0].size(), stems[0].size());
    auto peak = 0.0f;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < stems[ch].size(); ++i)
        {
            // Taken from the render over the compared stretch, so that two silent files, which are
            // equal as well, don't pass.
            peak = std::max (peak, std::abs (render[ch][i]));
            // Compared exactly, without a tolerance. FAIL returns from the test, so the message
            // gives the first sample that differs and not thousands of them.
            if (stems[ch][i] != render[ch][i])
                FAIL() << "MAIN OUT differs from the render by " << stems[ch][i] - render[ch][i] << " at sample " << i
                       << " of channel " << ch;
        }
    EXPECT_GT (peak, 0.0f) << "TELBAN plays on its own";
}

TEST (ExportCommandLine, WithoutLiveItFailsAndSaysWhere)
{
    ExportRun e;
    // The fixture did install a blank set, but the program is pointed at this path instead, which
    // nobody creates.
    auto const nowhere = e.work.getChildFile ("no Live here");

    ProgramProcess::Options options;
    // "out" is a relative path and is meant to land in the working directory, which is where the
    // last check looks for it.
    options.args = { "--export", "EL RIO", "out", "0" };
    options.home = e.home;
    options.workingDirectory = e.work;
    options.extraEnvironment = { "VARO_APPLICATIONS=" + nowhere.getFullPathName() };
    juce::String out;
    EXPECT_EQ (ProgramProcess::run (options, &out), 1);
    EXPECT_TRUE (out.startsWith ("failed: ABLETON LIVE WASN'T FOUND IN " + nowhere.getFullPathName() + "\n")) << out;
    // The search for Live has to fail before the export folder is made, or an empty folder would
    // stay behind.
    EXPECT_FALSE (e.work.getChildFile ("out").exists());
}

TEST (ExportCommandLine, TwoExportsStartedTogetherIntoOneNewFolderNeverMix)
{
    // Each pair starts two exports of different rigs at once into a folder
    // that isn't there yet: each must end in a folder of its own, with its
    // own note and only its own stems.
    ExportRun e;
    auto const stemsOf = [] (juce::String const& rig)
    {
        return rig == "AGUA PRIMERA"
                   ? juce::StringArray ({ "01 TELBAN.wav", "02 FOSK (RETURN).wav", "MAIN OUT (THE WHOLE MIX).wav" })
                   : juce::StringArray ({ "01 TELBAN.wav", "02 SIVORN.wav", "03 FOSK (RETURN).wav", "MAIN OUT (THE WHOLE MIX).wav" });
    };

    // Whether two starts really collide is a matter of timing, so one pair that passes would show
    // little. Each pair gets a new folder name, because the collision is about who creates the
    // folder.
    constexpr int kPairs = 8;
    for (int pair = 0; pair < kPairs; ++pair)
    {
        auto const folder = e.work.getChildFile ("together " + juce::String (pair));
        std::vector<std::unique_ptr<ProgramProcess>> runs;
        juce::StringArray const rigs { "AGUA PRIMERA", "TIERRA Y SAL" };
        for (auto const& rig : rigs)
        {
            ProgramProcess::Options options;
            options.args = { "--export", rig, folder.getFullPathName(), "1" };
            options.home = e.home;
            options.workingDirectory = e.work;
            options.extraEnvironment = { "VARO_APPLICATIONS=" + e.applications.getFullPathName() };
            // Both processes are started before either is waited for. Waiting inside this loop
            // would run them one after the other and test nothing.
            runs.push_back (std::make_unique<ProgramProcess> (options));
        }

        juce::Array<juce::File> sets;
        for (size_t r = 0; r < runs.size(); ++r)
        {
            ASSERT_EQ (runs[r]->wait (10 * 60 * 1000), 0) << "pair " << pair << ": " << runs[r]->out() << runs[r]->err();
            juce::StringArray lines;
            lines.addLines (runs[r]->out());
            juce::String exported;
            for (auto const& line : lines)
                if (line.startsWith ("exported "))
                    exported = line;
            ASSERT_TRUE (exported.isNotEmpty()) << "pair " << pair << ": " << runs[r]->out();
            // Added in the order of rigs, so sets[r] belongs to rigs[r] in the checks below.
            sets.add (juce::File (exported.fromFirstOccurrenceOf ("exported ", false, false)));
        }

        // Either run may win the folder itself, so the test doesn't say which one does, just that
        // the two differ.
        ASSERT_NE (sets[0].getParentDirectory(), sets[1].getParentDirectory()) << "pair " << pair;
        for (int r = 0; r < 2; ++r)
        {
            auto const into = sets[r].getParentDirectory();
            EXPECT_EQ (sets[r].getFileName(), rigs[r] + ".als") << "pair " << pair;
            EXPECT_NE (readSetFile (sets[r]), nullptr) << "pair " << pair;
            EXPECT_TRUE (into.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString().startsWith ("VARO MORAVEL  -  " + rigs[r] + "  -  "))
                << "pair " << pair << ": " << into.getFullPathName();
            EXPECT_EQ (namesIn (into.getChildFile ("STEMS")), stemsOf (rigs[r]))
                << "pair " << pair << ": " << namesIn (into.getChildFile ("STEMS")).joinIntoString (" | ");
        }
    }
}

TEST (ExportCommandLine, AFailedExportIntoAFolderThatHeldAnExportLeavesNothing)
{
    ExportRun e;
    EXPECT_EQ (e.run ({ "AGUA PRIMERA", e.folder.getFullPathName(), "0" }), 0) << e.out;
    // Taken after a whole export, so the folder counts as used and the failing run needs a project
    // folder, which has to be gone again afterwards.
    auto const before = namesIn (e.folder);

    // The next export goes into a project folder of its own and fails there:
    // the disk is full before the set file is whole.
    // (The limit holds for the program's captured output too: only its start is there.)
    EXPECT_EQ (e.run ({ "EL RIO", e.folder.getFullPathName(), "0" }, 64), 1) << e.out;
    EXPECT_TRUE (e.out.startsWith ("failed: COULDN'T WRITE ")) << e.out;
    // Equal names mean that the failed run removed its project folder too, not just the unfinished
    // set file in it.
    EXPECT_EQ (namesIn (e.folder), before) << namesIn (e.folder).joinIntoString (" | ");
}
} // namespace
