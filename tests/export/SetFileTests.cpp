// The set file: finding and reading Live's blank set, fresh pointee ids, the
// set's name and writing it whole or not at all.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ExportWorld.h"
#include "engine/rig/MoravelFactory.h"
#include "export/MoravelLiveTemplate.h"
#include "export/MoravelLiveXml.h"
#include "support/FileSizeLimit.h"
#include "support/NamesNotUtf8.h"
#include "unit/RigBuilder.h"

using namespace varo::moravel;
using namespace varo::moravel::test;

namespace
{
//==============================================================================
// Which installation's blank set is used.
struct FindCase
{
    // Names the case; with its spaces turned into underscores it becomes the test's name.
    const char* what;
    std::vector<const char*> withSet;      // bundles (paths below the root) holding a blank set
    std::vector<const char*> withFolder;   // bundles whose blank set is a folder
    const char* expected;                  // the bundle whose set is found, "" for none
};

// Runs the test below once for each row. The two tests after the table use the same suite name but
// need files that a row can't describe.
class FindBlankSet : public ::testing::TestWithParam<FindCase> {};

// The bundles are made under a root of their own inside the world's folder, so the blank set that
// the world installs for itself is never a candidate.
TEST_P (FindBlankSet, TakesTheBundleThatSortsLastAndHasTheFile)
{
    ExportWorld world;
    auto const root = world.dir.getChildFile ("root");
    for (auto const* bundle : GetParam().withSet)
        installBlankSet (root, bundle, *blankSetXml());
    // Puts a folder exactly where the set file belongs, so the path exists but is no file.
    for (auto const* bundle : GetParam().withFolder)
        blankSetIn (root.getChildFile (bundle)).createDirectory();

    auto const expected = juce::String (GetParam().expected);
    auto const found = live::findBlankSet (root);
    // None found must be the empty File, not a path to something that isn't there.
    if (expected.isEmpty())
        EXPECT_EQ (found, juce::File());
    else
        EXPECT_EQ (found, blankSetIn (root.getChildFile (expected)));
}

// Of 11 and 12 the second sorts last and wins, but only if its set is a file; otherwise the search
// steps back to 11. In the row with "Ableton Live 12.app/Contents" the set lies one folder too
// deep, so the 12 bundle is there without a set where one is looked for. The last three rows must
// find nothing: a name in small letters, one without ".app", and a bundle in a folder below the
// root.
INSTANTIATE_TEST_SUITE_P (Table, FindBlankSet, ::testing::Values (
    FindCase { "nothing installed", {}, {}, "" },
    FindCase { "one", { "Ableton Live 11 Suite.app" }, {}, "Ableton Live 11 Suite.app" },
    FindCase { "the highest of two", { "Ableton Live 11 Suite.app", "Ableton Live 12 Suite.app" }, {}, "Ableton Live 12 Suite.app" },
    FindCase { "sorted ignoring case", { "Ableton Live 12 beta.app", "Ableton Live 12 Alpha.app" }, {}, "Ableton Live 12 beta.app" },
    FindCase { "the last one lacks the file", { "Ableton Live 11 Suite.app" }, { "Ableton Live 12 Suite.app" }, "Ableton Live 11 Suite.app" },
    FindCase { "a bundle without its file at all", { "Ableton Live 11.app", "Ableton Live 12.app/Contents" }, {}, "Ableton Live 11.app" },
    FindCase { "names match with case here", { "ableton live 12.app" }, {}, "" },
    FindCase { "not an app", { "Ableton Live 12" }, {}, "" },
    FindCase { "not deeper than the root", { "Music/Ableton Live 12.app" }, {}, "" }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ", "_").toStdString(); });

// One good bundle lies among names that can't be decoded. They must not end the search before it
// reaches the bundle, and the second check looks at them again afterwards.
TEST (FindBlankSet, LooksPastNamesThatArentUtf8)
{
    ExportWorld world;
    auto const root = world.dir.getChildFile ("root");
    installBlankSet (root, "Ableton Live 12 Suite.app", *blankSetXml());
    varo::moravel::test::NamesNotUtf8 foreign (root);

    EXPECT_EQ (live::findBlankSet (root), blankSetIn (root.getChildFile ("Ableton Live 12 Suite.app")));
    EXPECT_EQ (foreign.there(), foreign.made());
}

TEST (FindBlankSet, FollowsALinkedBundle)
{
    // The real bundle lies outside the root under a name that doesn't match, so it can be found
    // only through the link.
    ExportWorld world;
    auto const root = world.dir.getChildFile ("root");
    auto const elsewhere = world.dir.getChildFile ("elsewhere/Live.app");
    installBlankSet (elsewhere.getParentDirectory(), "Live.app", *blankSetXml());
    // Nothing has been installed in the root, so the folder for the link has to be made first.
    root.createDirectory();
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("Ableton Live 12.app"), true));

    // The path found runs through the link and isn't resolved to the bundle behind it.
    EXPECT_EQ (live::findBlankSet (root), blankSetIn (root.getChildFile ("Ableton Live 12.app")));
}

// The variable belongs to the whole process, so each part puts it into the state it needs. The
// last part leaves it unset.
TEST (ApplicationsRoot, IsTheEnvironmentsWhenSetAndNotEmpty)
{
    {
        ScopedApplications scoped (juce::File ("/tmp/some root"));
        EXPECT_EQ (live::applicationsRoot(), juce::File ("/tmp/some root"));
    }
    ::setenv ("VARO_APPLICATIONS", "", 1);
    // An empty variable counts as none. Taken at its word it would name no folder at all.
    EXPECT_EQ (live::applicationsRoot(), juce::File ("/Applications"));
    ::unsetenv ("VARO_APPLICATIONS");
    EXPECT_EQ (live::applicationsRoot(), juce::File ("/Applications"));
}

//==============================================================================
// Blank sets that can't be used: the export fails before anything is written.
struct BadSetCase
{
    const char* what;
    // Called with the path of the world's blank set, which is good until this spoils it.
    std::function<void (juce::File const&)> write;
    const char* message;
};

// Removes one element from a good set and writes the rest. The path must name an element that is
// there and must hold a "/", since the parent is found by cutting the last step:
// "LiveSet/Tracks/MidiTrack" gives "LiveSet/Tracks". The element is deleted along with its
// removal.
void writeWithout (juce::File const& file, juce::StringRef path)
{
    auto set = blankSetXml();
    auto* gone = live::child (set.get(), path);
    auto* parent = live::child (set.get(), juce::String (path).upToLastOccurrenceOf ("/", false, false));
    parent->removeChildElement (gone, true);
    writeGzip (file, set->toString());
}

// Runs the test below once for each spoiled set.
class BadBlankSet : public ::testing::TestWithParam<BadSetCase> {};

TEST_P (BadBlankSet, FailsWithItsMessageAndWritesNothing)
{
    ExportWorld world;
    GetParam().write (world.blankSet);
    world.installVst3 ("VARO TONE");
    addField (*world.engine, "a", "VARO TONE");
    world.engine->prepareFor (2, 2, 48000.0, 512);

    // The check made before an export and the export itself must give the same message, or a user
    // would be told two different things about one file.
    EXPECT_EQ (exporter::whyNoExport(), GetParam().message) << "known before an export starts";
    auto const result = world.run (1);
    // The blank set is read before anything else happens. That is why neither the out folder nor a
    // captured state may exist after the failure.
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, GetParam().message);
    EXPECT_FALSE (world.out.exists());
    EXPECT_FALSE (world.engine->field ("a").hasProperty (rig::state)) << "states are captured only after the set was read";
}

// This message covers a file that can't be unpacked or parsed, and one without "LiveSet" or
// "Tracks". The next is for a set with both that lacks one of the three kinds of track the export
// needs.
constexpr auto kCouldntRead = "LIVE'S BLANK SET COULDN'T BE READ";
constexpr auto kShape = "LIVE'S BLANK SET HAS AN UNEXPECTED SHAPE";

// The first row is a good set as plain text, so it fails for want of gzip alone. The next two
// unpack but hold no XML. From "no LiveSet" on the XML is fine and only an element is missing.
INSTANTIATE_TEST_SUITE_P (Table, BadBlankSet, ::testing::Values (
    BadSetCase { "not gzip", [] (juce::File const& f) { f.replaceWithText (blankSetXml()->toString()); }, kCouldntRead },
    BadSetCase { "not XML", [] (juce::File const& f) { writeGzip (f, "Live set, but in words"); }, kCouldntRead },
    BadSetCase { "empty", [] (juce::File const& f) { writeGzip (f, ""); }, kCouldntRead },
    BadSetCase { "no LiveSet", [] (juce::File const& f) { writeGzip (f, "<Ableton><Other/></Ableton>"); }, kCouldntRead },
    BadSetCase { "no Tracks", [] (juce::File const& f) { writeWithout (f, "LiveSet/Tracks"); }, kCouldntRead },
    BadSetCase { "no ReturnTrack", [] (juce::File const& f) { writeWithout (f, "LiveSet/Tracks/ReturnTrack"); }, kShape },
    BadSetCase { "no MidiTrack", [] (juce::File const& f) { writeWithout (f, "LiveSet/Tracks/MidiTrack"); }, kShape },
    BadSetCase { "no AudioTrack", [] (juce::File const& f) { writeWithout (f, "LiveSet/Tracks/AudioTrack"); }, kShape }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ", "_").toStdString(); });

TEST (BlankSet, NoLiveAnywhereFailsNamingTheFolderSearched)
{
    // The world starts with a Live in place, so the first check shows that no reason is given when
    // there is none. Deleting the folder then changes the answer at once, so the search isn't
    // remembered from the first call.
    ExportWorld world;
    EXPECT_EQ (exporter::whyNoExport(), "") << "Live's blank set is there";
    world.applications.deleteRecursively();
    EXPECT_EQ (exporter::whyNoExport(), "ABLETON LIVE WASN'T FOUND IN " + world.applications.getFullPathName());
    auto const result = world.run();
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "ABLETON LIVE WASN'T FOUND IN " + world.applications.getFullPathName());
    EXPECT_FALSE (world.out.exists());

    // Without VARO_APPLICATIONS the folder is the system's.
    if (juce::File ("/Applications").exists())
        GTEST_SKIP() << "/Applications exists here";
    ::unsetenv ("VARO_APPLICATIONS");
    // The system's folder stands in capitals in the message, while a folder from the environment
    // keeps its own spelling, as checked above.
    EXPECT_EQ (world.run().message, "ABLETON LIVE WASN'T FOUND IN /APPLICATIONS");
}

TEST (BlankSet, TagsAreReadIgnoringCase)
{
    // One tag changes to small letters and another to capitals, opening and closing tags alike, so
    // the file stays well formed.
    ExportWorld world;
    auto text = blankSetXml()->toString().replace ("<LiveSet>", "<liveset>").replace ("</LiveSet>", "</liveset>")
                    .replace ("ReturnTrack", "RETURNTRACK");
    writeGzip (world.blankSet, text);
    addField (*world.engine, "a", "VARO TONE");

    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;
    auto const set = world.readSet (result);
    // One field gives one track. The blank set's own tracks are gone, RETURNTRACK among them, so
    // it was recognised in capitals too.
    ASSERT_EQ (ExportWorld::tracksOf (*set).size(), 1u);
}

//==============================================================================
// Ids.
std::vector<int> idsIn (juce::XmlElement const& e)
{
    // An element's own id comes before those of its children, and children follow in their order.
    // This is document order, the order in which the export must hand ids out.
    std::vector<int> ids;
    if (live::isIdElement (e))
        ids.push_back (e.getIntAttribute ("Id"));
    for (auto const* c : e.getChildIterator())
        for (auto id : idsIn (*c))
            ids.push_back (id);
    return ids;
}

struct IdCase
{
    // A blank set changed in one respect, and the number from which the export must then count.
    const char* what;
    const char* extra;        // elements added to "LiveSet" before the export
    const char* nextPointee;  // the blank set's NextPointeeId "Value"
    int firstId;              // the first id handed out
};

// Runs the test below once for each row of ids.
class PointeeIds : public ::testing::TestWithParam<IdCase> {};

TEST_P (PointeeIds, CountFromAboveEveryIdInUse)
{
    ExportWorld world;
    auto set = blankSetXml();
    live::setValue (set.get(), "LiveSet/NextPointeeId", GetParam().nextPointee);
    // The added elements are wrapped in one root because a row may hold none, and a document needs
    // one root. They are copied, since the parsed document owns its children and goes away after
    // the loop.
    if (auto extra = juce::parseXML (juce::String ("<X>") + GetParam().extra + "</X>"))
        for (auto* e : extra->getChildIterator())
            live::child (set.get(), "LiveSet")->addChildElement (new juce::XmlElement (*e));
    writeGzip (world.blankSet, set->toString());
    addField (*world.engine, "a", "VARO TONE");
    addField (*world.engine, "b", "VARO TONE");

    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;
    auto const written = world.readSet (result);
    auto const tracks = ExportWorld::tracksOf (*written);
    // Two fields, so the count has to run on from one track into the next and not start over.
    ASSERT_EQ (tracks.size(), 2u);

    // The ids of the new tracks run on from the first, in document order.
    auto ids = idsIn (*tracks[0]);
    auto const second = idsIn (*tracks[1]);
    ids.insert (ids.end(), second.begin(), second.end());
    ASSERT_FALSE (ids.empty());
    std::vector<int> expected;
    for (int i = 0; i < (int) ids.size(); ++i)
        expected.push_back (GetParam().firstId + i);
    EXPECT_EQ (ids, expected);
    // The value written is one more than the next free number. If the tracks hold ten ids from 50,
    // these are 50 to 59, and the set says 61.
    EXPECT_EQ (valueAt (written.get(), "LiveSet/NextPointeeId"), juce::String (GetParam().firstId + (int) ids.size() + 1));
}

// The count starts at the stated number or one above the highest id in use, whichever is greater.
// Stated as 5 or as "many", it starts at 45, above the blank set's own ids; an added id of 300
// moves it to 301. Only some elements count: "Pointee", names ending in "Target" with a capital T,
// and "ControllerTargets." with a number. "Lowtarget", "Pointees" and "ControllerTargets" alone
// don't, so 50 stands. "120abc" is read as 120 and gives 121.
INSTANTIATE_TEST_SUITE_P (Table, PointeeIds, ::testing::Values (
    IdCase { "the stated next id", "", "50", 50 },
    IdCase { "stated too low", "", "5", 45 },
    IdCase { "not a number", "", "many", 45 },
    IdCase { "a target", "<LockedTarget Id=\"300\"/>", "50", 301 },
    IdCase { "a pointee", "<Pointee Id=\"300\"/>", "50", 301 },
    IdCase { "a controller target", "<ControllerTargets.130 Id=\"300\"/>", "50", 301 },
    IdCase { "controller targets without a number", "<ControllerTargets Id=\"300\"/>", "50", 50 },
    IdCase { "digits first, as atoi reads them", "<SomeTarget Id=\"120abc\"/>", "50", 121 },
    IdCase { "target in lower case", "<Lowtarget Id=\"300\"/>", "50", 50 },
    IdCase { "more than Pointee", "<Pointees Id=\"300\"/>", "50", 50 },
    IdCase { "no Id attribute", "<SomeTarget Value=\"300\"/>", "50", 50 },
    IdCase { "a negative id", "<SomeTarget Id=\"-300\"/>", "50", 50 }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ,", "__").toStdString(); });

// The export neither fails nor invents the element. It reports the matter in the list of things
// left to do by hand.
TEST (PointeeIds, AMissingNextPointeeIdIsNotCreatedButNoted)
{
    ExportWorld world;
    auto set = blankSetXml();
    auto* liveSet = live::child (set.get(), "LiveSet");
    liveSet->removeChildElement (live::firstChild (liveSet, "NextPointeeId"), true);
    writeGzip (world.blankSet, set->toString());

    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (live::child (world.readSet (result).get(), "LiveSet/NextPointeeId"), nullptr);
    EXPECT_EQ (result.byHand, juce::StringArray ("NextPointeeId: Live's blank set has none, so the set has none either"));
}

//==============================================================================
// Ids that follow: a "PointeeId" names its element by id, and keeps naming it
// when the element gets a new one.
struct FollowCase
{
    const char* what;
    // One track as text on a single line, before and after the renumbering.
    const char* track;     // renumbered from 100
    const char* expected;  // the track afterwards
};

// Runs the test below once for each small track.
class PointeeIdsFollow : public ::testing::TestWithParam<FollowCase> {};

TEST_P (PointeeIdsFollow, TheirElementWithinTheRenumberedTrack)
{
    auto track = juce::parseXML (GetParam().track);
    ASSERT_NE (track, nullptr);
    // New ids count up from 100, well clear of the old ones in the table, so an id left unchanged
    // is easy to see.
    int nextId = 100;
    live::renumber (*track, nextId);
    // Written on one line without the XML declaration, so that it can be compared with the table's
    // text.
    EXPECT_EQ (track->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), GetParam().expected);
}

// In the first row the "PointeeId" stands before its target, so its new value is known only once
// the later element has its number. In the second, 3 and 4 become 100 and 101, and the reference
// to 4 becomes 101. A value that names nothing in this track, such as 41, or that is no number,
// stays as it was. Where two elements shared 7 they get 100 and 101, and the reference goes with
// the first.
INSTANTIATE_TEST_SUITE_P (Table, PointeeIdsFollow, ::testing::Values (
    FollowCase { "a target inside",
                 "<T><Envelope><PointeeId Value=\"7\"/></Envelope><Volume><AutomationTarget Id=\"7\"/></Volume></T>",
                 "<T><Envelope><PointeeId Value=\"100\"/></Envelope><Volume><AutomationTarget Id=\"100\"/></Volume></T>" },
    FollowCase { "a controller target inside",
                 "<T><ControllerTargets.0 Id=\"3\"/><ControllerTargets.1 Id=\"4\"/><PointeeId Value=\"4\"/></T>",
                 "<T><ControllerTargets.0 Id=\"100\"/><ControllerTargets.1 Id=\"101\"/><PointeeId Value=\"101\"/></T>" },
    FollowCase { "an element elsewhere in the set",
                 "<T><PointeeId Value=\"41\"/><Pointee Id=\"7\"/></T>",
                 "<T><PointeeId Value=\"41\"/><Pointee Id=\"100\"/></T>" },
    FollowCase { "no number",
                 "<T><PointeeId Value=\"none\"/><Pointee Id=\"7\"/></T>",
                 "<T><PointeeId Value=\"none\"/><Pointee Id=\"100\"/></T>" },
    FollowCase { "an id two elements shared: the first",
                 "<T><Pointee Id=\"7\"/><SomeTarget Id=\"7\"/><PointeeId Value=\"7\"/></T>",
                 "<T><Pointee Id=\"100\"/><SomeTarget Id=\"101\"/><PointeeId Value=\"100\"/></T>" }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ,:", "___").toStdString(); });

//==============================================================================
// Ids in a blank set of Live 12's full shape: every rig gives a set whose ids
// are each used once, whose "PointeeId"s all name an element, and whose
// "NextPointeeId" is above them all.
TEST (FullBlankSet, IsItselfSound)
{
    // Checks the fixture by the same rules as the exports below, so that a fault in it shows here
    // and isn't taken for one of the export's.
    auto const set = fullBlankSetXml();
    EXPECT_TRUE (idProblems (*set).isEmpty()) << idProblems (*set).joinIntoString ("\n");
    EXPECT_EQ (ExportWorld::tracksOf (*set).size(), 6u);
    auto const* controllers = live::child (set.get(), "LiveSet/Tracks/MidiTrack/DeviceChain/MainSequencer/MidiControllers");
    ASSERT_NE (controllers, nullptr);
    // The controller targets run from 0 to 130, which makes 131, and the last has the index 130.
    EXPECT_EQ (controllers->getNumChildElements(), 131);
    EXPECT_EQ (controllers->getChildElement (130)->getTagName(), "ControllerTargets.130");
}

/** Instruments a and b and the chain d > e mix in "mix" onto the main track;
    c goes to output pair 2 and sends to the return r1, a to the return r2; a
    MIDI tool plays a and b; f takes input pair 1; a side chain and a loop. */
void buildRoutes (ExportWorld& world)
{
    auto& engine = *world.engine;
    // Each product is named after its field, "VARO A" for a. With the effects and the MIDI tool
    // below that makes ten fields, and so ten devices expected in the set.
    for (auto const* uid : { "a", "b", "c", "d" })
        addField (engine, uid, "VARO " + juce::String (uid).toUpperCase());
    for (auto const* uid : { "e", "mix", "f", "r1", "r2" })
        addField (engine, uid, "VARO " + juce::String (uid).toUpperCase(), rig::kEffect);
    addField (engine, "m", "VARO M", rig::kMidiTool);
    engine.field ("r1").setProperty (rig::ret, true, nullptr);
    engine.field ("r2").setProperty (rig::ret, true, nullptr);

    int n = 0;
    // Numbers the gates as it adds them, g1 to g16, so each has an id of its own. All are switched
    // on.
    auto const gate = [&] (juce::String const& kind, juce::String const& src, juce::String const& dst, double amount = 1.0, bool loop = false)
    { addGate (engine, "g" + juce::String (++n), kind, src, dst, true, amount, loop); };
    gate (rig::kAudio, "field:a", "field:mix");
    gate (rig::kAudio, "field:b", "field:mix");
    gate (rig::kAudio, "field:d", "field:e");
    gate (rig::kAudio, "field:e", "field:mix");
    gate (rig::kAudio, "field:mix", rig::kMain);
    // Field c has no gate to the main track. It reaches output pair 2 directly and goes on through
    // the return r1.
    gate (rig::kAudio, "field:c", "out:2");
    gate (rig::kAudio, "field:c", "field:r1", 0.5);
    gate (rig::kAudio, "field:a", "field:r2", 0.3);
    gate (rig::kAudio, "field:r1", rig::kMain);
    gate (rig::kAudio, "field:r2", rig::kMain);
    gate (rig::kAudio, "in:1", "field:f");
    gate (rig::kAudio, "field:f", "field:r1", 0.7);
    // The third part of the name sends this into the side chain of e, while d feeds its main
    // input.
    gate (rig::kAudio, "field:b", "field:e:side");
    // The one gate marked as a loop, running from one return into the other.
    gate (rig::kAudio, "field:r2", "field:r1", 1.0, true);
    gate (rig::kMidi, "field:m", "field:a");
    gate (rig::kMidi, "field:m", "field:b");
}

// Runs the test below once for each rig name.
class IdsInAFullSet : public ::testing::TestWithParam<const char*> {};

TEST_P (IdsInAFullSet, AreUsedOnceAndFollowedAndCountedBeyond)
{
    ExportWorld world;
    writeGzip (world.blankSet, fullBlankSetXml()->toString());

    auto const rigName = juce::String (GetParam());
    // "ROUTES" is no factory rig, so it is built by hand, and the loop below finds no match for
    // it.
    if (rigName == "ROUTES")
        buildRoutes (world);
    for (auto const& r : factory::rigs())
        if (r.name == rigName)
            world.engine->loadRigTree (r.build (*world.catalog), r.name);

    // Every product has its Audio Unit here, so its device and the device's
    // ids go into the set.
    int n = 0;
    for (auto const& f : rig::container (world.engine->rigTree, rig::FIELDS))
    {
        auto const effect = rig::getString (f, rig::kind) == rig::kEffect;
        // The rig is loaded first because the products to install are read from it. Each gets its
        // own subtype of exactly four characters, such as "v007" for the seventh, since a code of
        // another length would count as 0. Effects are listed with two inputs; instruments and the
        // MIDI tool have none.
        world.installAu (rig::getString (f, rig::product),
                         "AudioUnit:Varo/" + juce::String (effect ? "aufx" : "aumu") + ",v" + juce::String (++n).paddedLeft ('0', 3) + ",Qlmr",
                         effect ? 2 : 0);
    }

    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;
    auto const set = world.readSet (result);
    ASSERT_NE (set, nullptr);
    auto const problems = idProblems (*set);
    EXPECT_TRUE (problems.isEmpty()) << rigName << ":\n" << problems.joinIntoString ("\n");

    // Devices on the main track are counted too. Without this sum, products left out would go
    // unnoticed, as a smaller set can also have sound ids.
    int devices = 0;
    for (auto* t : ExportWorld::tracksOf (*set))
        devices += live::child (t, "DeviceChain/DeviceChain/Devices")->getNumChildElements();
    devices += live::child (set.get(), "LiveSet/MainTrack/DeviceChain/DeviceChain/Devices")->getNumChildElements();
    EXPECT_EQ (devices, rig::container (world.engine->rigTree, rig::FIELDS).getNumChildren()) << "every product went in";
    EXPECT_GE (ExportWorld::tracksOf (*set).size(), 1u);
}

// The factory rigs by name, and the rig built by buildRoutes.
const char* const kIdRigs[] { "AGUA PRIMERA", "CAMPANARIO", "EL RIO", "NOCHE LARGA", "DOS BUEYES", "TIERRA Y SAL", "ROUTES" };

INSTANTIATE_TEST_SUITE_P (Table, IdsInAFullSet, ::testing::ValuesIn (kIdRigs),
                          [] (auto const& info) { return juce::String (info.param).replaceCharacters (" ", "_").toStdString(); });

// A factory rig that is added or renamed without a change to the table fails here and can't go
// untested. Both lists are sorted, so their order doesn't matter, and "ROUTES" is taken out
// because the factory doesn't have it.
TEST (IdsInAFullSet, TheTableHoldsEveryFactoryRig)
{
    juce::StringArray table, factoryNames;
    for (auto const* name : kIdRigs)
        table.add (name);
    for (auto const& r : factory::rigs())
        factoryNames.add (r.name);
    table.removeString ("ROUTES");
    table.sort (false);
    factoryNames.sort (false);
    EXPECT_EQ (table, factoryNames);
}

//==============================================================================
// What passes through: everything the export does not own, as Live wrote it.
TEST (SetFile, PassesEverythingElseThroughUnchanged)
{
    ExportWorld world;
    addField (*world.engine, "a", "VARO TONE");
    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;

    // A fresh copy of what the world installed, to compare the written set with.
    auto const blank = blankSetXml();
    auto const written = world.readSet (result);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), "Ableton");
    EXPECT_EQ (written->getStringAttribute ("Creator"), "a test");

    for (auto const* path : { "LiveSet/OverwriteProtectionNumber", "LiveSet/PreHearTrack", "LiveSet/Scenes", "LiveSet/ViewStates" })
    {
        auto const* before = live::child (blank.get(), path);
        auto const* after = live::child (written.get(), path);
        ASSERT_NE (after, nullptr) << path;
        // The false makes the order of the attributes count as well. An element missing from the
        // blank set would fail here too.
        EXPECT_TRUE (after->isEquivalentTo (before, false)) << path << ": " << after->toString();
    }
    // The main track keeps all but its tempo and volume.
    EXPECT_EQ (valueAt (written.get(), "LiveSet/MainTrack/DeviceChain/Mixer/Tempo/AutomationTarget"), "<no value>");
    // The tempo's target keeps its id 41 while the new tracks get fresh ones, so whatever refers
    // to it in the set stays right.
    EXPECT_EQ (live::child (written.get(), "LiveSet/MainTrack/DeviceChain/Mixer/Tempo/AutomationTarget")->getIntAttribute ("Id"), 41);
}

TEST (SetFile, IsGzipXmlWithTheDefaultDeclarationAndCrLf)
{
    ExportWorld world;
    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;

    // The stream must outlive the decompressor that reads from it, which is told not to delete it.
    auto in = result.setFile.createInputStream();
    juce::GZIPDecompressorInputStream gzip (in.get(), false, juce::GZIPDecompressorInputStream::gzipFormat);
    auto const text = gzip.readEntireStreamAsString();
    // The line breaks are part of the check: one ends the declaration, and another leaves an empty
    // line before the root.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Ableton")) << text.substring (0, 80);

    juce::MemoryBlock head;
    result.setFile.loadFileAsData (head);
    ASSERT_GT (head.getSize(), 2u);
    // The two bytes that open a gzip file.
    EXPECT_EQ ((juce::uint8) head[0], 0x1f);
    EXPECT_EQ ((juce::uint8) head[1], 0x8b);
}

//==============================================================================
// The set's name.
struct NameCase
{
    // The rig's name as a user may have typed it, and the file that must come of it.
    const char* rigName;
    const char* fileName;
};

// Runs the test below once for each name.
class SetName : public ::testing::TestWithParam<NameCase> {};

TEST_P (SetName, IsTheRigsNameInCapitalsMadeLegal)
{
    ExportWorld world;
    world.engine->rigTree.setProperty (rig::name, GetParam().rigName, nullptr);

    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.setFile, world.out.getChildFile (GetParam().fileName));
    EXPECT_TRUE (result.setFile.existsAsFile());

    // The name without its ending is also what the note must use, in its heading and in the line
    // about opening the set.
    auto const legal = juce::String (GetParam().fileName).upToLastOccurrenceOf (".als", false, false);
    auto const note = world.out.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString();
    EXPECT_TRUE (note.startsWith ("VARO MORAVEL  -  " + legal + "  -  exported ")) << note;
    EXPECT_TRUE (note.contains ("\r\n" + legal + ".als opens in Ableton Live")) << note;
}

// Forbidden characters are dropped, not replaced, so "A/B:C" becomes "ABC", and the colon between
// two spaces leaves both in "AB Q  C". Spaces at the ends are trimmed after that, or "? x" would
// keep one in front. Tabs and line breaks become spaces. At the end dots and spaces go in any
// mixture, as in "dots . . .". If nothing is left, the name is MORAVEL.
INSTANTIATE_TEST_SUITE_P (Table, SetName, ::testing::Values (
    NameCase { "agua primera", "AGUA PRIMERA.als" },
    NameCase { "  trimmed  ", "TRIMMED.als" },
    NameCase { "", "MORAVEL.als" },
    NameCase { "   ", "MORAVEL.als" },
    NameCase { "A/B:C", "ABC.als" },
    NameCase { "a/b \"Q\" : c* ?", "AB Q  C.als" },
    NameCase { "? x", "X.als" },
    NameCase { " : ", "MORAVEL.als" },
    NameCase { "::", "MORAVEL.als" },
    NameCase { "..", "MORAVEL.als" },
    NameCase { "tab\tin it", "TAB IN IT.als" },
    NameCase { "line\nend", "LINE END.als" },
    NameCase { "trailing dots....", "TRAILING DOTS.als" },
    NameCase { "dots . . .", "DOTS.als" }));

// Long names: cut by their bytes, at a letter's boundary, with room left for
// what the set file's name adds while it is written (".NAME_temp12345678.als")
// and for " 99 Project"; a name of letters of two or three bytes still exports.
struct LongNameCase
{
    // One letter, repeated to make a name too long in bytes, and how many of them must stay.
    const char* letter;  // UTF-8
    int times;
    int kept;            // letters in the set's name
};

// Runs the test below once for each width of letter.
class LongSetName : public ::testing::TestWithParam<LongNameCase> {};

TEST_P (LongSetName, IsCutByBytesAtALettersBoundary)
{
    auto const letter = juce::String::fromUTF8 (GetParam().letter);
    juce::String name;
    for (int i = 0; i < GetParam().times; ++i)
        name << letter;

    ExportWorld world;
    world.engine->rigTree.setProperty (rig::name, name, nullptr);
    auto const legal = exporter::legalNameOf (world.engine->rigTree);
    // Counted in letters, so a cut in the middle of a letter's bytes would differ from the
    // expected text.
    EXPECT_EQ (legal, name.toUpperCase().substring (0, GetParam().kept));
    // The 14 bytes are what the temporary name adds: a dot, "_temp" and eight digits. With ".als"
    // that leaves 255 - 4 - 14 = 237 bytes for the name.
    EXPECT_LE (legal.getNumBytesAsUTF8() + juce::String (".als").getNumBytesAsUTF8() + 14, 255u);

    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.setFile, world.out.getChildFile (legal + ".als"));
    EXPECT_TRUE (result.setFile.existsAsFile());
}

// Each row keeps as many whole letters as fit into 237 bytes. A 119th letter of two bytes would
// make 238, so 118 stay; 79 letters of three bytes fill the space exactly; a 60th letter of four
// would make 240. The third name has 252 bytes, which would do for a plain file but not with the
// additions.
INSTANTIATE_TEST_SUITE_P (Table, LongSetName, ::testing::Values (
    LongNameCase { "a", 300, 237 },
    LongNameCase { "\xc3\xa9", 128, 118 },        // two bytes: 236 of them
    LongNameCase { "\xe6\xb0\xb4", 84, 79 },     // three bytes: 237 of them
    LongNameCase { "\xf0\x9f\x8e\xb5", 70, 59 }  // four bytes: 236 of them
));

//==============================================================================
// Writing.
TEST (SetFile, ReplacesAnOlderSetOfTheSameName)
{
    ExportWorld world;
    world.engine->rigTree.setProperty (rig::name, "OLD", nullptr);
    world.out.createDirectory();
    auto const old = world.out.getChildFile ("OLD.als");
    // The old file has 200,000 bytes and the new set fewer than 10,000. Writing over its beginning
    // or adding to it would leave the file too long.
    juce::String junk;
    for (int i = 0; i < 20000; ++i)
        junk << "not a set ";
    old.replaceWithText (junk);

    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_LT (old.getSize(), 10000);
    EXPECT_NE (readSetFile (old), nullptr);
    // The new set took the old one's place, with no second set beside it.
    EXPECT_EQ (world.out.findChildFiles (juce::File::findFiles, false, "*.als").size(), 1);
}

TEST (SetFile, AFolderThatCantBeMadeCantBeWritten)
{
    ExportWorld world;
    // A plain file stands where the parent folder would have to be, so the folder can't be made,
    // whatever rights the test runs with.
    auto const plainFile = world.dir.getChildFile ("a file");
    plainFile.replaceWithText ("x");
    world.engine->rigTree.setProperty (rig::name, "SET", nullptr);

    exporter::Options options;
    // Calls the export directly, because run always writes to the world's own folder.
    auto const result = exporter::toAbleton (*world.engine, *world.catalog, plainFile.getChildFile ("inside"), options);
    EXPECT_FALSE (result.ok);
    auto const path = plainFile.getChildFile ("inside/SET.als");
    // The path is filled in even on failure, so the caller can say which file was meant.
    EXPECT_EQ (result.setFile, path);
    EXPECT_EQ (result.message, "COULDN'T WRITE " + path.getFullPathName() + ": NO SUCH FOLDER");
}

TEST (SetFile, AFullDiskKeepsTheOldSetAndSaysSo)
{
    ExportWorld world;
    world.engine->rigTree.setProperty (rig::name, "FULL", nullptr);
    for (auto const* uid : { "a", "b", "c", "d" })
        addField (*world.engine, uid, "VARO TONE");
    world.out.createDirectory();
    auto const set = world.out.getChildFile ("FULL.als");
    // Short text that no export would write, so any touch on the old file shows.
    set.replaceWithText ("the old set");

    exporter::Result result;
    {
        // The limit ends with this block, before the checks read files and write their own output.
        FileSizeLimit full (64);
        result = world.run();
    }
    EXPECT_FALSE (result.ok) << set.getSize();
    EXPECT_EQ (result.message, "COULDN'T WRITE " + set.getFullPathName() + ": THE DISK IS FULL (OR A FILE SIZE LIMIT WAS REACHED)");
    EXPECT_EQ (set.loadFileAsString(), "the old set");
    // The pattern takes in hidden files, and the temporary name begins with a dot, so a leftover
    // would be counted.
    EXPECT_EQ (world.out.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no temporary file stays";
    // The note describes a finished export, so it must not appear when the set couldn't be
    // written.
    EXPECT_FALSE (world.out.getChildFile ("ABOUT THIS EXPORT.txt").exists());
}

TEST (SetFile, LeavesEachLiveProductsStateInTheRig)
{
    ExportWorld world;
    world.installVst3 ("VARO TONE");
    addField (*world.engine, "a", "VARO TONE");
    // Nothing by this name is installed, so there is no instance to ask for a state.
    addField (*world.engine, "gone", "VARO NOT HERE");
    world.engine->prepareFor (2, 2, 48000.0, 512);
    // Has to come after the product is listed and the engine prepared. The check below makes sure
    // the field really has a running product, as otherwise there would be no state to find.
    world.engine->sync();
    ASSERT_NE (world.engine->fieldNode ("a"), nullptr) << world.engine->fieldWhy ("a") << world.catalog->products().size();

    auto const undoBefore = world.engine->undo.getNumActionsInCurrentTransaction();
    auto const result = world.run();
    ASSERT_TRUE (result.ok) << result.message;

    auto const a = world.engine->field ("a");
    EXPECT_TRUE (rig::getString (a, rig::state).isNotEmpty());
    EXPECT_EQ (rig::getString (a, rig::stateFormat), "VST3");
    EXPECT_EQ (rig::getString (a, rig::format), "VST3");
    EXPECT_FALSE (world.engine->field ("gone").hasProperty (rig::state));
    // The captured state goes into the rig without becoming an undo step, so a user's next undo
    // doesn't take back an export.
    EXPECT_EQ (world.engine->undo.getNumActionsInCurrentTransaction(), undoBefore);
}
} // namespace

namespace
{
//==============================================================================
// What makes a folder one that holds an export (the command line then writes
// into a project folder of its own inside it).
struct HoldsCase
{
    const char* what;
    // Both are made in an empty folder before the question is asked.
    std::vector<const char*> files, folders;
    bool holds;
};

// Runs the test below once for each folder's contents.
class HoldsAnExport : public ::testing::TestWithParam<HoldsCase> {};

TEST_P (HoldsAnExport, WhenItHoldsANoteStemsOrASet)
{
    ExportWorld world;
    world.out.createDirectory();
    for (auto const* f : GetParam().files)
        world.out.getChildFile (f).replaceWithText ("x");
    for (auto const* f : GetParam().folders)
        world.out.getChildFile (f).createDirectory();
    EXPECT_EQ (exporter::holdsAnExport (world.out), GetParam().holds);
}

// One sign is enough: the note, anything called STEMS, or a set of whatever name. STEMS counts as
// a file too, since an export would need that name for its folder. A user's own sound and text
// files don't count.
INSTANTIATE_TEST_SUITE_P (Table, HoldsAnExport, ::testing::Values (
    HoldsCase { "an empty folder", {}, {}, false },
    HoldsCase { "the users own files", { "mix.wav", "notes.txt" }, { "takes" }, false },
    HoldsCase { "a note file", { "ABOUT THIS EXPORT.txt" }, {}, true },
    HoldsCase { "a stems folder", {}, { "STEMS" }, true },
    HoldsCase { "a file named STEMS", { "STEMS" }, {}, true },
    HoldsCase { "a Live set", { "SOMETHING ELSE.als" }, {}, true }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ", "_").toStdString(); });

TEST (HoldsAnExport, AFolderThatIsntThereHoldsNone)
{
    // The world names this folder but doesn't make it, so it is really missing here.
    ExportWorld world;
    EXPECT_FALSE (exporter::holdsAnExport (world.out));
}

//==============================================================================
// Claiming the export's folder.
struct ClaimCase
{
    const char* what;
    // A file's path may lead into one of the folders, so the folders have to be made first.
    std::vector<const char*> files, folders;  // in the folder before the claim; "-" alone: no folder
    bool ownProject;
    const char* claimed;  // "." for the folder itself, else a child of it
    // Whether the claim made the folder itself, which decides if releasing it may delete it.
    bool made;
};

// Runs the test below once for each starting state.
class ClaimFolder : public ::testing::TestWithParam<ClaimCase> {};

TEST_P (ClaimFolder, TakesTheFolderOrTheFirstFreeProjectFolderAndReleasesIt)
{
    auto const& c = GetParam();
    ExportWorld world;
    // An empty list still means that the folder is there. Only "-" as the first file leaves it
    // out.
    auto const exists = c.files.empty() || juce::String (c.files[0]) != "-";
    if (exists)
    {
        world.out.createDirectory();
        for (auto const* f : c.folders)
            world.out.getChildFile (f).createDirectory();
        for (auto const* f : c.files)
            world.out.getChildFile (f).replaceWithText ("x");
    }

    auto const claim = exporter::claimFolder (world.out, "SET", c.ownProject);
    ASSERT_TRUE (claim.problem.isEmpty()) << claim.problem;
    auto const expected = juce::String (c.claimed) == "." ? world.out : world.out.getChildFile (c.claimed);
    EXPECT_EQ (claim.folder, expected);
    EXPECT_EQ (claim.madeFolder, c.made);
    EXPECT_NE (claim.lock, nullptr);
    EXPECT_FALSE (expected.getChildFile ("ABOUT THIS EXPORT.txt").exists()) << "the claim writes nothing";
    {
        // A second claim on the folder just taken must move into a project folder inside it, even
        // though nothing has been written there yet.
        auto const other = exporter::claimFolder (expected, "SET", false);
        EXPECT_EQ (other.folder, expected.getChildFile ("SET Project")) << "another export now finds it taken";
        // Released before the first claim, because the folder this one made lies inside the first
        // one's and would keep that from being empty.
        other.release();
    }

    // Released after a failed export, nothing of it is left.
    claim.release();
    EXPECT_FALSE (expected.getChildFile ("ABOUT THIS EXPORT.txt").exists());
    // A folder that the claim made is gone again, and one that was there before stays.
    EXPECT_EQ (expected.exists(), ! c.made);
    for (auto const* f : c.files)
    {
        // The "-" is a mark and not a file, so it is passed over.
        if (juce::String (f) != "-")
        {
            EXPECT_TRUE (world.out.getChildFile (f).existsAsFile()) << f;
        }
    }
}

// An export in the folder sends the claim to "SET Project", then to "SET 2 Project" and so on.
// With the first two holding a set and a note, the third is made. A project folder that is empty
// or has only the user's files is free and is taken as it stands, so made is false. A plain file
// with the project's name blocks it, and the count goes on to 2. Asking for a project of its own
// skips the folder itself even when it is empty.
INSTANTIATE_TEST_SUITE_P (Table, ClaimFolder, ::testing::Values (
    ClaimCase { "a new folder", { "-" }, {}, false, ".", true },
    ClaimCase { "an empty folder", {}, {}, false, ".", false },
    ClaimCase { "the users own files", { "mix.wav" }, { "takes" }, false, ".", false },
    ClaimCase { "a folder with an export", { "ABOUT THIS EXPORT.txt", "OLD.als" }, {}, false, "SET Project", true },
    ClaimCase { "two projects taken", { "OLD.als", "SET Project/A.als", "SET 2 Project/ABOUT THIS EXPORT.txt" },
                { "SET Project", "SET 2 Project" }, false, "SET 3 Project", true },
    ClaimCase { "an empty project left", { "OLD.als" }, { "SET Project" }, false, "SET Project", false },
    ClaimCase { "a project of the users own files", { "OLD.als", "SET Project/mix.wav" }, { "SET Project" }, true,
                "SET Project", false },
    ClaimCase { "a file in a projects place", { "OLD.als", "SET Project" }, {}, false, "SET 2 Project", true },
    ClaimCase { "always a project", {}, {}, true, "SET Project", true }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ", "_").toStdString(); });

TEST (ClaimFolder, AFolderThatCantBeMadeIsAProblemThatNamesWhy)
{
    ExportWorld world;
    auto const plainFile = world.dir.getChildFile ("a file");
    plainFile.replaceWithText ("x");

    // The path itself is a file here, while the next claim has a file for its parent. The two get
    // different reasons, and the file must keep its text through both.
    auto const claim = exporter::claimFolder (plainFile, "SET", false);
    EXPECT_EQ (claim.problem, "COULDN'T WRITE " + plainFile.getFullPathName() + ": IT IS NO FOLDER");
    auto const inside = exporter::claimFolder (plainFile.getChildFile ("inside"), "SET", false);
    EXPECT_EQ (inside.problem, "COULDN'T WRITE " + plainFile.getChildFile ("inside").getFullPathName() + ": NO SUCH FOLDER");
    EXPECT_EQ (plainFile.loadFileAsString(), "x");
}

TEST (ClaimFolder, ClaimsMadeAtTheSameMomentNeverShareAFolder)
{
    // Pairs of threads claim one new folder at once, each for a set of its own name.
    ExportWorld world;
    // Two claims collide only now and then, so one pair would prove little. Each pair gets a new
    // folder.
    for (int pair = 0; pair < 200; ++pair)
    {
        auto const folder = world.dir.getChildFile ("together " + juce::String (pair));
        std::atomic<int> ready { 0 };
        exporter::Claim claims[2];
        // Each thread counts itself in and waits for the other, so both claims start as nearly
        // together as can be. Each writes only its own place in the array, which is read after
        // both have ended, so the results need no lock.
        auto const claimAs = [&] (int n)
        {
            ready.fetch_add (1);
            while (ready.load() < 2)
                std::this_thread::yield();
            claims[n] = exporter::claimFolder (folder, n == 0 ? "A" : "B", false);
        };
        std::thread first (claimAs, 0), second (claimAs, 1);
        first.join();
        second.join();

        ASSERT_TRUE (claims[0].problem.isEmpty() && claims[1].problem.isEmpty()) << claims[0].problem << claims[1].problem;
        // Sharing a folder would let two exports write over each other, and the differing set
        // names alone wouldn't show it.
        ASSERT_NE (claims[0].folder, claims[1].folder) << "pair " << pair;
        // One of the two must get the folder itself. Two project folders would be different as
        // well, but would mean that both had taken it for occupied.
        EXPECT_TRUE (claims[0].folder == folder || claims[1].folder == folder) << "pair " << pair;
    }
}
} // namespace
