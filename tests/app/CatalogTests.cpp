// The product catalog on fake plug-in formats: a fake "AudioUnit" and a fake
// "VST3" whose installed plug-ins each test lays out itself.

#include <gtest/gtest.h>

#include <map>

#include "app/MoravelCatalog.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/DescribedInstance.h"

using varo::moravel::Catalog;
using varo::moravel::ProductInfo;

namespace
{
    //==========================================================================
    // What one fake format has installed: plug-in files (or Audio Unit
    // identifiers), each with the descriptions it holds.
    struct Shelf
    {
        // One installed file. Its presence on the shelf, the descriptions a scan gets from it and
        // whether it opens are set apart, so a test can have a plug-in that is installed and
        // scanned but fails to load.
        struct Item
        {
            // The key for each lookup: scans, presence checks and instance creation all match this
            // string exactly.
            juce::String file;
            // What a scan of the file reports. Tests edit these in place to play an update, and a
            // catalog sees the change only when it scans the file again.
            std::vector<juce::PluginDescription> types;
            // When false the file still counts as present, but creating an instance fails with
            // "WOULD NOT OPEN".
            bool opens = true;
        };

        // Returns null when the file is not installed. The pointer goes into the vector, so it
        // holds only until the next install or remove.
        Item* find (juce::String const& file)
        {
            for (auto& item : items)
                if (item.file == file)
                    return &item;
            return nullptr;
        }

        // Uninstalls the file but keeps its scan count, so a test can still ask how often it was
        // looked at. Descriptions a catalog already knows are untouched and become stale.
        void remove (juce::String const& file)
        {
            items.erase (std::remove_if (items.begin(), items.end(), [&] (auto const& i) { return i.file == file; }),
                         items.end());
        }

        std::vector<Item> items;
        // Scans per file. A file gets an entry at its first scan, so the size of the map is the
        // number of different files looked at.
        std::map<juce::String, int> scans;
        // Optional hook, called in the middle of a scan: after the count goes up and before any
        // description is handed over.
        std::function<void (juce::String const&)> onScan;
    };

    // Serves one shelf as a JUCE plug-in format. The shelf is shared with the test, because the
    // catalog takes ownership of the format and the test must still change what is installed and
    // read the counts afterwards.
    class FakeFormat final : public juce::AudioPluginFormat
    {
    public:
        FakeFormat (juce::String formatName, std::shared_ptr<Shelf> s) : name (std::move (formatName)), shelf (std::move (s)) {}

        juce::String getName() const override { return name; }

        void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, juce::String const& file) override
        {
            // Counted before the lookup, so scanning a file that is no longer installed counts
            // too.
            ++shelf->scans[file];
            if (shelf->onScan)
                shelf->onScan (file);
            if (auto* item = shelf->find (file))
                for (auto d : item->types)
                {
                    // Works on a copy, and the file and format always come from the shelf. A
                    // description laid out with another path still comes back under the file that
                    // was scanned.
                    d.fileOrIdentifier = file;
                    d.pluginFormatName = name;
                    // The owned array takes over the new object and deletes it.
                    results.add (new juce::PluginDescription (d));
                }
        }

        bool fileMightContainThisPluginType (juce::String const&) override { return true; }
        juce::String getNameOfPluginFromIdentifier (juce::String const& file) override { return file; }
        bool pluginNeedsRescanning (juce::PluginDescription const&) override { return false; }
        // Asks the shelf as it is now, so a description learned in an earlier scan turns stale the
        // moment a test removes its file.
        bool doesPluginStillExist (juce::PluginDescription const& d) override { return shelf->find (d.fileOrIdentifier) != nullptr; }
        bool canScanForPlugins() const override { return true; }
        bool isTrivialToScan() const override { return true; }
        juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
        bool requiresUnblockedMessageThreadDuringCreation (juce::PluginDescription const&) const override { return false; }

        // Offers every installed file whatever the search path, so narrowing the files down to
        // candidates is left wholly to the catalog.
        juce::StringArray searchPathsForPlugins (juce::FileSearchPath const&, bool, bool) override
        {
            juce::StringArray files;
            for (auto const& item : shelf->items)
                files.add (item.file);
            return files;
        }

    private:
        // Calls back exactly once, before returning. The two error texts tell a missing file from
        // one that is present but will not load, and the make tests check which of them reaches
        // the caller.
        void createPluginInstance (juce::PluginDescription const& d, double, int, PluginCreationCallback callback) override
        {
            auto* item = shelf->find (d.fileOrIdentifier);
            if (item == nullptr)
                callback (nullptr, "GONE");
            else if (! item->opens)
                callback (nullptr, "WOULD NOT OPEN");
            else
                callback (std::make_unique<varo::moravel::test::DescribedInstance> (d), {});
        }

        juce::String name;
        std::shared_ptr<Shelf> shelf;
    };

    //==========================================================================
    struct Plugin
    {
        const char* name;
        const char* maker;
        const char* format;
        const char* category;
        int ins;
        int outs;
        bool isInstrument;
        // Goes into the file name and the identifier, and RebuildList finds its source description
        // by it, so it must be unique within one case.
        int uid;
    };

    // Gives the same result for the same input, so a test can call it a second time to work out
    // the identifier it expects instead of keeping the first description.
    juce::PluginDescription describe (Plugin const& p)
    {
        juce::PluginDescription d;
        d.name = p.name;
        d.descriptiveName = p.name;
        d.manufacturerName = p.maker;
        d.pluginFormatName = p.format;
        d.category = p.category;
        d.numInputChannels = p.ins;
        d.numOutputChannels = p.outs;
        d.isInstrument = p.isInstrument;
        d.uniqueId = d.deprecatedUid = p.uid;
        d.version = "1.0.0";
        // The uid keeps two plug-ins of one name in separate files: "VARO A" with uid 1 becomes
        // "/plugins/VARO A 1.vst3", while an Audio Unit with uid 10 becomes
        // "AudioUnit:Effects/aufx,a,Qlmr", the number being in hex.
        // ScanLooksOnlyAtTheMakersCandidates relies on both shapes being accepted as candidates.
        d.fileOrIdentifier = juce::String (p.format) == "AudioUnit"
                                 ? "AudioUnit:Effects/aufx," + juce::String::toHexString (p.uid) + ",Qlmr"
                                 : "/plugins/" + juce::String (p.name) + " " + juce::String (p.uid) + ".vst3";
        return d;
    }

    constexpr auto au = "AudioUnit";
    constexpr auto vst3 = "VST3";

    /** A settings folder of the test's own, and a catalog on the two fake formats. */
    class CatalogTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // One folder for the whole run (the scan lock is named after the
            // folder), emptied before each test.
            static auto const run = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varo-catalog-test-" + run);
            // Leaves no folder at all, so a test that lays down a file before opening a catalog
            // has to create the folder first.
            folder.deleteRecursively();
        }

        void TearDown() override
        {
            // The catalog goes before its folder does, so it is never left running on a deleted
            // one.
            catalog.reset();
            folder.deleteRecursively();
        }

        // Plays a program start: the old catalog is destroyed first, then a new one is built on
        // the same folder and the same shelves. A reference from an earlier call dangles after
        // this. Building the catalog already reads the saved list and may scan, so files and
        // shelves must be laid out beforehand.
        Catalog& open()
        {
            catalog.reset();
            Catalog::FormatList formats;
            formats.push_back (std::make_unique<FakeFormat> (au, auShelf));
            formats.push_back (std::make_unique<FakeFormat> (vst3, vstShelf));
            catalog = std::make_unique<Catalog> (std::move (formats), folder);
            return *catalog;
        }

        /** Installs a plug-in file holding the description; returns the file. */
        juce::String install (Plugin const& p)
        {
            auto const d = describe (p);
            shelfFor (p.format).items.push_back ({ d.fileOrIdentifier, { d } });
            return d.fileOrIdentifier;
        }

        // For files whose path matters to the test: the path is given outright instead of being
        // derived from the name and uid.
        void install (juce::String const& file, Plugin const& p, char const* format)
        {
            auto d = describe (p);
            d.fileOrIdentifier = file;
            shelfFor (format).items.push_back ({ file, { d } });
        }

        // Anything that is not "AudioUnit" lands on the VST3 shelf.
        Shelf& shelfFor (juce::String const& format) { return format == au ? *auShelf : *vstShelf; }

        /** The known list holds exactly these descriptions, in this order. */
        void setKnown (std::vector<Plugin> const& plugins)
        {
            // Fills the known list directly, with no scan and no shelf involved. The products do
            // not follow until rebuildList is called.
            catalog->known.clear();
            // The known list puts each description it adds in front.
            for (auto p = plugins.rbegin(); p != plugins.rend(); ++p)
                catalog->known.addType (describe (*p));
        }

        juce::File listFile() const { return folder.getChildFile ("plugins.xml"); }
        juce::File pedalFile() const { return folder.getChildFile ("plugins-scan.txt"); }

        // Picks the shelf by the identifier's prefix. It looks the file up with find and not with
        // [], since [] would add an entry and spoil the checks on the number of files scanned.
        int scansOf (juce::String const& file) const
        {
            auto const& scans = (file.startsWith ("AudioUnit:") ? auShelf : vstShelf)->scans;
            auto const found = scans.find (file);
            return found == scans.end() ? 0 : found->second;
        }

        juce::File folder;
        // Owned by the fixture and shared with the formats, so installed plug-ins and scan counts
        // survive the closing and reopening of a catalog within a test.
        std::shared_ptr<Shelf> auShelf = std::make_shared<Shelf>();
        std::shared_ptr<Shelf> vstShelf = std::make_shared<Shelf>();
        std::unique_ptr<Catalog> catalog;
    };
}

//==============================================================================
// infoFor: the kind table, the channel fixes and the flags.
namespace
{
    struct InfoCase
    {
        // The first four fields go into the description; the rest are what infoFor has to make of
        // them.
        const char* category;
        bool isInstrument;
        int ins;
        int outs;
        const char* kind;
        int expectedIns;
        int expectedOuts;
    };

    // Needs no folder and no catalog, since infoFor is static and works from the description
    // alone.
    class InfoFor : public ::testing::TestWithParam<InfoCase> {};
}

TEST_P (InfoFor, KindAndChannels)
{
    auto const& c = GetParam();
    // Name, maker, format and uid are the same in each case, so a difference in the result can
    // come only from the category, the instrument flag or the channels.
    auto const d = describe ({ "VARO X", "Quillmoor", vst3, c.category, c.ins, c.outs, c.isInstrument, 7 });
    auto const info = Catalog::infoFor (d);
    EXPECT_EQ (info.name, "VARO X");
    EXPECT_EQ (info.format, "VST3");
    EXPECT_EQ (info.identifier, d.createIdentifierString());
    EXPECT_EQ (info.kind, c.kind) << c.category;
    EXPECT_EQ (info.ins, c.expectedIns) << c.category;
    EXPECT_EQ (info.outs, c.expectedOuts) << c.category;
    // Both flags follow from the kind: instruments and MIDI tools take MIDI, effects do not, and
    // only the kind "MIDI" counts as a MIDI tool.
    EXPECT_EQ (info.takesMidi, juce::String (c.kind) != "EFFECT");
    EXPECT_EQ (info.isMidiTool, juce::String (c.kind) == "MIDI");
}

// Where neither category nor instrument flag decides, the channels do: "Tools" with 1 in and 2 out
// is an effect, with 0 in and 1 out an instrument, and an empty category with no outputs a MIDI
// tool. The defaults replace only a zero: 1 input stays 1 and 1 output stays 1. "Mostly
// Instrument" shows that the word may stand anywhere in the category.
INSTANTIATE_TEST_SUITE_P (Catalog, InfoFor, ::testing::Values (
    InfoCase { "Fx|Reverb", false, 2, 2, "EFFECT", 2, 2 },
    InfoCase { "Fx", false, 0, 2, "EFFECT", 2, 2 },                      // an effect with no inputs gets 2
    InfoCase { "Fx|Generator", true, 0, 0, "EFFECT", 2, 2 },             // "Fx" comes first
    InfoCase { "Effect", false, 0, 0, "EFFECT", 2, 2 },
    InfoCase { "MidiEffects", true, 0, 2, "MIDI", 0, 2 },
    InfoCase { "Instrument|Generator", true, 0, 0, "MIDI", 0, 0 },        // a MIDI tool keeps 0 outputs
    InfoCase { "Instrument|Drum", true, 0, 2, "INSTRUMENT", 0, 2 },
    InfoCase { "", true, 0, 0, "INSTRUMENT", 0, 2 },                     // an instrument with no outputs gets 2
    InfoCase { "Mostly Instrument", false, 2, 2, "INSTRUMENT", 2, 2 },
    InfoCase { "Synth", false, 0, 0, "INSTRUMENT", 0, 2 },
    InfoCase { "synth", false, 0, 0, "MIDI", 0, 0 },                     // case counts; no outputs
    InfoCase { "fx", false, 0, 2, "INSTRUMENT", 0, 2 },                  // case counts; no inputs
    InfoCase { "", false, 0, 0, "MIDI", 0, 0 },
    InfoCase { "Tools", false, 1, 2, "EFFECT", 1, 2 },
    InfoCase { "Tools", false, 0, 1, "INSTRUMENT", 0, 1 }));

//==============================================================================
// rebuildList: which descriptions become products, one per name, in byte order.
namespace
{
    struct Listed
    {
        const char* name;
        const char* format;
        int uid;          // the description whose name, format and identifier are kept
        const char* kind;
        int ins;
        int outs;
    };

    struct RebuildCase
    {
        const char* title;
        // In the order the catalog meets them, which decides between descriptions of one name.
        std::vector<Plugin> known;
        std::vector<Listed> expected;
    };

    // CatalogTest is already a gtest Test, so the parameter comes in through WithParamInterface;
    // TestWithParam would bring in a second Test base.
    class RebuildList : public CatalogTest, public ::testing::WithParamInterface<RebuildCase> {};
}

TEST_P (RebuildList, Products)
{
    auto const& c = GetParam();
    // The folder and the shelves are empty here, so the catalog starts with nothing and the case
    // alone decides what is known.
    auto& cat = open();
    setKnown (c.known);
    cat.rebuildList();

    auto const items = cat.products();
    // Stops the test on a mismatch, because the loop indexes the expected list by the same
    // position.
    ASSERT_EQ (items.size(), c.expected.size()) << c.title;
    for (size_t i = 0; i < items.size(); ++i)
    {
        auto const& e = c.expected[i];
        // Finds the description that should have won by its uid, as several in a case may share
        // one name. The identifier expected below is then worked out from that description.
        auto const source = std::find_if (c.known.begin(), c.known.end(), [&] (auto const& p) { return p.uid == e.uid; });
        ASSERT_NE (source, c.known.end());
        EXPECT_EQ (items[i].name, e.name) << c.title;
        EXPECT_EQ (items[i].format, e.format) << c.title;
        EXPECT_EQ (items[i].identifier, describe (*source).createIdentifierString()) << c.title;
        EXPECT_EQ (items[i].kind, e.kind) << c.title << " " << e.name;
        EXPECT_EQ (items[i].ins, e.ins) << c.title << " " << e.name;
        EXPECT_EQ (items[i].outs, e.outs) << c.title << " " << e.name;
    }
}

// "QUILLMOOR AUDIO" passes the maker filter, so case and extra words do not matter there, while a
// name must begin with "VARO" in capitals, with no space needed after it: "VAROF" is listed, "Varo
// D" and "THE VARO E" are not. Kind and channels can come from another description than the
// identifier: VARO M keeps uid 1 but takes "MIDI" from uid 3, the last Audio Unit of its name, and
// its 2 outputs become 0. In byte order "B" (0x42) comes before "a" (0x61) and "b" (0x62).
INSTANTIATE_TEST_SUITE_P (Catalog, RebuildList, ::testing::Values (
    RebuildCase { "maker and name filters",
                  { { "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 },
                    { "VARO B", "QUILLMOOR AUDIO", vst3, "Instrument", 0, 2, true, 2 },
                    { "VARO C", "Someone Else", vst3, "Fx", 2, 2, false, 3 },
                    { "Varo D", "Quillmoor", vst3, "Fx", 2, 2, false, 4 },
                    { "THE VARO E", "Quillmoor", vst3, "Fx", 2, 2, false, 5 },
                    { "VAROF", "Quillmoor", vst3, "Fx", 2, 2, false, 6 } },
                  { { "VARO A", vst3, 1, "EFFECT", 2, 2 },
                    { "VARO B", vst3, 2, "INSTRUMENT", 0, 2 },
                    { "VAROF", vst3, 6, "EFFECT", 2, 2 } } },
    RebuildCase { "the first description of a name wins",
                  { { "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 },
                    { "VARO A", "Quillmoor", vst3, "Instrument", 0, 2, true, 2 } },
                  { { "VARO A", vst3, 1, "EFFECT", 2, 2 } } },
    RebuildCase { "an Audio Unit replaces an earlier VST3",
                  { { "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 },
                    { "VARO A", "Quillmoor", au, "Effect", 2, 2, false, 2 } },
                  { { "VARO A", au, 2, "EFFECT", 2, 2 } } },
    RebuildCase { "nothing replaces an Audio Unit",
                  { { "VARO A", "Quillmoor", au, "Synth", 0, 2, false, 1 },
                    { "VARO A", "Quillmoor", vst3, "Instrument", 0, 2, true, 2 },
                    { "VARO A", "Quillmoor", au, "Synth", 0, 2, false, 3 } },
                  { { "VARO A", au, 1, "INSTRUMENT", 0, 2 } } },
    RebuildCase { "VARO hides VARO 2",
                  { { "VARO 2", "Quillmoor", vst3, "Fx", 2, 2, false, 1 },
                    { "VARO", "Quillmoor", vst3, "Fx", 2, 2, false, 2 } },
                  { { "VARO", vst3, 2, "EFFECT", 2, 2 } } },
    RebuildCase { "VARO 2 alone is listed",
                  { { "VARO 2", "Quillmoor", vst3, "Fx", 2, 2, false, 1 } },
                  { { "VARO 2", vst3, 1, "EFFECT", 2, 2 } } },
    RebuildCase { "a VST3 takes its kind and channels from an Audio Unit of its name, whatever its maker",
                  { { "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 },
                    { "VARO A", "Someone Else", au, "Synth", 0, 0, false, 2 } },
                  { { "VARO A", vst3, 1, "INSTRUMENT", 0, 2 } } },
    RebuildCase { "the last such Audio Unit; a MIDI tool has no outputs",
                  { { "VARO M", "Quillmoor", vst3, "Instrument", 0, 2, true, 1 },
                    { "VARO M", "Someone Else", au, "Synth", 0, 2, false, 2 },
                    { "VARO M", "Someone Else", au, "MidiEffects", 0, 2, false, 3 } },
                  { { "VARO M", vst3, 1, "MIDI", 0, 0 } } },
    RebuildCase { "ascending byte order",
                  { { "VARO b", "Quillmoor", vst3, "Fx", 2, 2, false, 1 },
                    { "VARO B", "Quillmoor", vst3, "Fx", 2, 2, false, 2 },
                    { "VARO a", "Quillmoor", vst3, "Fx", 2, 2, false, 3 } },
                  { { "VARO B", vst3, 2, "EFFECT", 2, 2 },
                    { "VARO a", vst3, 3, "EFFECT", 2, 2 },
                    { "VARO b", vst3, 1, "EFFECT", 2, 2 } } },
    RebuildCase { "nothing known", {}, {} }));

//==============================================================================
// find
TEST_F (CatalogTest, FindPrefersTheAskedFormatWithTheListedKind)
{
    install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    install ({ "VARO A", "Quillmoor", au, "Synth", 0, 2, false, 2 });
    auto& cat = open();
    cat.scan (false);
    ASSERT_EQ (cat.products().size(), 1u);
    // One product for the two installed formats, and the Audio Unit is the one listed. The VST3
    // stays in the known list, where find can still reach it.
    EXPECT_EQ (cat.products()[0].format, "AudioUnit");

    ProductInfo found;
    ASSERT_TRUE (cat.find ("VARO A", "VST3", found));
    EXPECT_EQ (found.name, "VARO A");
    EXPECT_EQ (found.format, "VST3");
    // Name, format and identifier are the VST3's own, but kind and channels come from the Audio
    // Unit: the VST3 calls itself an "Fx" with 2 inputs, yet the result is an instrument with 0.
    // Both formats of one product thus behave alike.
    EXPECT_EQ (found.identifier, describe ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 }).createIdentifierString());
    EXPECT_EQ (found.kind, "INSTRUMENT");
    EXPECT_EQ (found.ins, 0);
    EXPECT_EQ (found.outs, 2);
    EXPECT_TRUE (found.takesMidi);

    ProductInfo any;
    // With no format asked for, find gives the product as listed.
    ASSERT_TRUE (cat.find ("VARO A", "", any));
    EXPECT_EQ (any.format, "AudioUnit");
}

// The asked format is a preference, not a condition: with no VST3 of that name, the listed Audio
// Unit is the answer.
TEST_F (CatalogTest, FindWithVst3GivesAnAudioUnitOnlyProduct)
{
    install ({ "VARO U", "Quillmoor", au, "Effect", 2, 2, false, 1 });
    auto& cat = open();
    cat.scan (false);

    ProductInfo found;
    ASSERT_TRUE (cat.find ("VARO U", "VST3", found));
    EXPECT_EQ (found.format, "AudioUnit");
    EXPECT_EQ (found.kind, "EFFECT");
}

TEST_F (CatalogTest, FindComparesNamesExactlyAndLeavesTheResultAloneWhenUnknown)
{
    install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    auto& cat = open();
    cat.scan (false);

    ProductInfo untouched;
    // A marker that any write to the result would replace. The same object goes through all nine
    // failing calls.
    untouched.name = "BEFORE";
    // Wrong case, a trailing space and a name not installed: none may match, whichever format is
    // asked for.
    for (auto const* name : { "varo a", "VARO A ", "VARO B" })
        for (auto const* format : { "", "VST3", "AudioUnit" })
        {
            EXPECT_FALSE (cat.find (name, format, untouched)) << name << " " << format;
            EXPECT_EQ (untouched.name, "BEFORE");
        }
}

TEST_F (CatalogTest, FindPassesOverADescriptionWhosePluginHasGone)
{
    auto const file = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    install ({ "VARO A", "Quillmoor", au, "Effect", 2, 2, false, 2 });
    auto& cat = open();
    cat.scan (false);
    // Removed after the scan, so the known list still holds the VST3 description but its plug-in
    // no longer exists.
    vstShelf->remove (file);

    juce::PluginDescription d;
    EXPECT_FALSE (cat.description ("VARO A", "VST3", d));
    ProductInfo found;
    // The stale VST3 is skipped, and find falls back on the listed Audio Unit just as if no VST3
    // had been known.
    ASSERT_TRUE (cat.find ("VARO A", "VST3", found));
    EXPECT_EQ (found.format, "AudioUnit");
}

//==============================================================================
// make
TEST_F (CatalogTest, MakeCreatesTheProductNamedByItsIdentifier)
{
    install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    auto& cat = open();
    cat.scan (false);

    juce::String error;
    auto instance = cat.make (cat.products().at (0), 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), "VARO A");
}

// The shelves are empty and the identifier was never known, so the message is the catalog's own
// and not one from a format.
TEST_F (CatalogTest, MakeOfAnUnknownIdentifierIsNotOnThisComputer)
{
    auto& cat = open();
    ProductInfo stranger;
    stranger.name = "VARO Z";
    stranger.identifier = "VST3-VARO Z-1-1";
    juce::String error;
    EXPECT_EQ (cat.make (stranger, 48000.0, 512, error), nullptr);
    EXPECT_EQ (error, "NOT ON THIS COMPUTER");
}

TEST_F (CatalogTest, MakeGivesTheFormatsErrorWhenAPresentPluginWillNotOpen)
{
    auto const file = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    auto& cat = open();
    cat.scan (false);
    // The file stays on the shelf, so this is a plug-in that is present but broken, which a rescan
    // could not help.
    vstShelf->find (file)->opens = false;

    juce::String error;
    EXPECT_EQ (cat.make (cat.products().at (0), 48000.0, 512, error), nullptr);
    EXPECT_EQ (error, "WOULD NOT OPEN");
    EXPECT_EQ (scansOf (file), 1);   // no rescan
}

// The product is still listed when make is called, but its file has gone. The failed attempt
// brings the list up to date, leaving only VARO B, and the caller gets the format's own error.
TEST_F (CatalogTest, MakeRescansOnceWhenTheProductHasVanished)
{
    auto const file = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    install ({ "VARO B", "Quillmoor", vst3, "Fx", 2, 2, false, 2 });
    auto& cat = open();
    cat.scan (false);
    ASSERT_EQ (cat.products().size(), 2u);
    vstShelf->remove (file);

    juce::String error;
    // VARO A sorts first, so it is entry 0. The rescan rebuilds the list during the call, so make
    // cannot count on this entry lasting until it returns.
    EXPECT_EQ (cat.make (cat.items.at (0), 48000.0, 512, error), nullptr);   // an entry of the list it rescans
    EXPECT_EQ (error, "GONE");
    ASSERT_EQ (cat.products().size(), 1u);
    EXPECT_EQ (cat.products()[0].name, "VARO B");
}

TEST_F (CatalogTest, MakeFindsAVanishedProductAgainByName)
{
    auto const file = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    auto& cat = open();
    cat.scan (false);
    // A copy, because the rescan inside make replaces the listed products.
    auto const before = cat.products().at (0);

    vstShelf->remove (file);
    // Other format and other uid, so the old identifier matches nothing and only the name links
    // the two.
    install ({ "VARO A", "Quillmoor", au, "Effect", 2, 2, false, 9 });   // it came back as an Audio Unit

    juce::String error;
    auto instance = cat.make (before, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getPluginDescription().pluginFormatName, "AudioUnit");
    EXPECT_EQ (cat.products().at (0).format, "AudioUnit");
}

//==============================================================================
// scan and "plugins.xml"
TEST_F (CatalogTest, ScanLooksOnlyAtTheMakersCandidates)
{
    auto const varo = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    // This and the other decoys carry the right maker and a "VARO" name in their descriptions, so
    // they would be listed if scanned; only the file name keeps them out. Here it lacks "VARO",
    // the next has it in lower case, and the third has it only in the folder part.
    install ("/plugins/Other.vst3", { "VARO O", "Quillmoor", vst3, "Fx", 2, 2, false, 2 }, vst3);
    install ("/plugins/varo lower.vst3", { "VARO L", "Quillmoor", vst3, "Fx", 2, 2, false, 3 }, vst3);
    install ("/plugins/VARO/Inside.vst3", { "VARO I", "Quillmoor", vst3, "Fx", 2, 2, false, 4 }, vst3);
    auto const unit = install ({ "VARO U", "Quillmoor", au, "Effect", 2, 2, false, 5 });
    // An Audio Unit is picked by the code at the end of its identifier, which must match in case
    // too: "Qlmr" passes, "qlmr" and "Othr" do not.
    install ("AudioUnit:Effects/aufx,abcd,qlmr", { "VARO Q", "Quillmoor", au, "Effect", 2, 2, false, 6 }, au);
    install ("AudioUnit:Effects/aufx,abcd,Othr", { "VARO R", "Quillmoor", au, "Effect", 2, 2, false, 7 }, au);

    auto& cat = open();
    cat.scan (false);

    EXPECT_EQ (scansOf (varo), 1);
    EXPECT_EQ (scansOf (unit), 1);
    // One entry on each shelf: together with the two counts above, this shows that no decoy was
    // opened at all, not merely left out of the products.
    EXPECT_EQ (vstShelf->scans.size(), 1u);
    EXPECT_EQ (auShelf->scans.size(), 1u);
    ASSERT_EQ (cat.products().size(), 2u);
    EXPECT_EQ (cat.products()[0].name, "VARO A");
    EXPECT_EQ (cat.products()[1].name, "VARO U");
}

TEST_F (CatalogTest, ScanWritesEveryDescriptionAndTheBlacklistToPluginsXml)
{
    install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    install ({ "VARO F", "Someone Else", vst3, "Fx", 2, 2, false, 2 });   // scanned and kept, but no product
    auto& cat = open();
    // Put in before the scan, since the scan is what writes the list. The file is on no shelf, so
    // an entry survives even when nothing of that name is installed.
    cat.known.addToBlacklist ("/plugins/VARO Crashed.vst3");
    cat.scan (false);

    auto const text = listFile().loadFileAsString();
    // Checked on the raw text, as the declaration and the line ending are gone once the XML is
    // parsed.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    auto const xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    juce::StringArray names, blacklisted;
    for (auto* e : xml->getChildIterator())
    {
        if (e->hasTagName ("PLUGIN"))
            names.add (e->getStringAttribute ("name"));
        else if (e->hasTagName ("BLACKLISTED"))
            blacklisted.add (e->getStringAttribute ("id"));
    }
    // Sorted so that the test does not depend on the order in which the plug-ins were written.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "VARO A", "VARO F" }));
    EXPECT_EQ (blacklisted, juce::StringArray ({ "/plugins/VARO Crashed.vst3" }));
    ASSERT_EQ (cat.products().size(), 1u);

    // Written whole: nothing else is left in the folder.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counts hidden entries as well, so neither a temporary file with a hidden name nor the pedal
    // file may remain beside the list.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (CatalogTest, ANewCatalogReadsTheListWithoutScanning)
{
    auto const file = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    open().scan (false);
    // Forgets the first catalog's scans, so that any count found below belongs to the second one.
    vstShelf->scans.clear();

    auto& again = open();
    EXPECT_EQ (scansOf (file), 0);
    ASSERT_EQ (again.products().size(), 1u);
    EXPECT_EQ (again.products()[0].name, "VARO A");
}

// Opening alone sets off the rescan: the saved list names a plug-in whose file has gone, and both
// the products and the saved file are corrected before open returns.
TEST_F (CatalogTest, ANewCatalogRescansWhenAKnownPluginHasVanished)
{
    auto const gone = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    auto const kept = install ({ "VARO B", "Quillmoor", vst3, "Fx", 2, 2, false, 2 });
    open().scan (false);
    vstShelf->remove (gone);
    vstShelf->scans.clear();

    auto& again = open();
    EXPECT_EQ (scansOf (kept), 1);   // a forced scan looks at known files again
    ASSERT_EQ (again.products().size(), 1u);
    EXPECT_EQ (again.products()[0].name, "VARO B");
    auto const xml = juce::parseXML (listFile());
    ASSERT_NE (xml, nullptr);
    // Only VARO B's entry remains: the vanished plug-in is dropped from the saved list and not
    // blacklisted.
    EXPECT_EQ (xml->getNumChildElements(), 1);
}

TEST_F (CatalogTest, OnlyAForcedScanRefreshesAProductUpdatedInPlace)
{
    auto const file = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    auto& cat = open();
    cat.scan (false);
    // Same file, new contents, as after an update. The fake format never reports that a file needs
    // rescanning, so an ordinary scan has no reason to look again.
    vstShelf->find (file)->types[0].category = "Instrument";
    vstShelf->find (file)->types[0].numInputChannels = 0;

    cat.scan (false);
    EXPECT_EQ (scansOf (file), 1);
    EXPECT_EQ (cat.products().at (0).kind, "EFFECT");

    // Forcing makes the scan open files it already knows, so the count goes from 1 to 2 and the
    // new category and channels take effect.
    cat.scan (true);
    EXPECT_EQ (scansOf (file), 2);
    EXPECT_EQ (cat.products().at (0).kind, "INSTRUMENT");
}

namespace
{
    struct BadList
    {
        const char* title;
        const char* text;
    };

    class UnreadablePluginsXml : public CatalogTest, public ::testing::WithParamInterface<BadList> {};
}

TEST_P (UnreadablePluginsXml, LeavesTheListEmpty)
{
    // The list has to be in place before the catalog opens, and SetUp has left no folder to hold
    // it.
    folder.createDirectory();
    listFile().replaceWithText (GetParam().text);
    auto& cat = open();
    EXPECT_TRUE (cat.products().empty()) << GetParam().title;
    // The products alone would not tell: an entry could be known and still be filtered out. So the
    // known types and the blacklist are checked as well.
    EXPECT_EQ (cat.known.getNumTypes(), 0) << GetParam().title;
    EXPECT_TRUE (cat.known.getBlacklistedFiles().isEmpty()) << GetParam().title;
}

// The last case is well-formed and holds a plug-in and a blacklist entry that would be taken in
// under the right root, so only the root's name can turn it down.
INSTANTIATE_TEST_SUITE_P (Catalog, UnreadablePluginsXml, ::testing::Values (
    BadList { "malformed", "<KNOWNPLUGINS><PLUGIN name=\"VARO A\"" },
    BadList { "not XML", "VARO A, VARO B" },
    BadList { "empty", "" },
    BadList { "a foreign root",
              "<?xml version=\"1.0\"?><PLUGINLIST>"
              "<PLUGIN name=\"VARO A\" format=\"VST3\" category=\"Fx\" manufacturer=\"Quillmoor\" version=\"1\""
              " file=\"/plugins/VARO A.vst3\" uniqueId=\"1\" isInstrument=\"0\" numInputs=\"2\" numOutputs=\"2\"/>"
              "<BLACKLISTED id=\"/plugins/VARO X.vst3\"/></PLUGINLIST>" }));

TEST_F (CatalogTest, SettingsFolderIsTheMakersFolderInTheUsersApplicationData)
{
    auto const settings = Catalog::settingsFolder();
    EXPECT_EQ (settings.getFileName(), "VARO MORAVEL");
    EXPECT_EQ (settings.getParentDirectory().getFileName(), "Quillmoor");
    // True at any depth, so this does not fix which folders, if any, lie between the application
    // data folder and the maker's.
    EXPECT_TRUE (settings.isAChildOf (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)));
}

//==============================================================================
// The dead-man's pedal: a plug-in that crashes while it is scanned.
TEST_F (CatalogTest, ThePedalNamesTheFileBeingScanned)
{
    auto const file = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    juce::StringArray seen;
    // Reads the pedal from inside the scan, at the moment a real plug-in would be loading and
    // could bring the program down. What it sees is what the next run would find after a crash.
    vstShelf->onScan = [&] (juce::String const&) { seen = juce::StringArray::fromLines (pedalFile().loadFileAsString()); };
    open().scan (false);

    // Exactly one line: the file in hand and nothing else.
    EXPECT_EQ (seen, juce::StringArray ({ file }));
    EXPECT_FALSE (pedalFile().exists());   // the list holds what it knew
}

// A pedal file left over from an earlier run means that the scan never got past the file it names.
// The next scan blacklists that file before opening anything, so the crash does not repeat.
TEST_F (CatalogTest, AFileThatCrashedAScanIsBlacklistedAtTheNextScan)
{
    auto const crashed = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    auto const fine = install ({ "VARO B", "Quillmoor", vst3, "Fx", 2, 2, false, 2 });
    // The last run died while it loaded this file.
    folder.createDirectory();
    pedalFile().replaceWithText (crashed);

    auto& cat = open();
    // With no saved list, opening neither lists nor scans anything; the pedal is dealt with by the
    // scan below.
    ASSERT_TRUE (cat.products().empty());
    cat.scan (false);

    EXPECT_EQ (scansOf (crashed), 0);
    EXPECT_EQ (scansOf (fine), 1);
    ASSERT_EQ (cat.products().size(), 1u);
    EXPECT_EQ (cat.products()[0].name, "VARO B");
    // Its message has moved into the saved blacklist, so the pedal has done its work.
    EXPECT_FALSE (pedalFile().exists());
    EXPECT_TRUE (listFile().loadFileAsString().contains ("<BLACKLISTED id=\"" + crashed + "\"/>"));

    // The program starts again without touching it.
    cat.scan (false);
    // The pedal is gone by now, so it is the blacklist that keeps the file from being opened.
    EXPECT_EQ (scansOf (crashed), 0);
}

// The ordinary scan turns the leftover pedal into a blacklist entry; the forced one then lifts it
// and opens the file, which this time gets through.
TEST_F (CatalogTest, AForcedScanGivesBlacklistedMakersFilesAnotherTry)
{
    auto const mended = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    folder.createDirectory();
    pedalFile().replaceWithText (mended);
    auto& cat = open();
    // Not one of the maker's files, so the forced scan must leave this entry standing.
    cat.known.addToBlacklist ("/elsewhere/Other.vst3");
    cat.scan (false);
    ASSERT_TRUE (cat.products().empty());

    cat.scan (true);
    EXPECT_EQ (scansOf (mended), 1);
    ASSERT_EQ (cat.products().size(), 1u);
    EXPECT_EQ (cat.known.getBlacklistedFiles(), juce::StringArray ({ "/elsewhere/Other.vst3" }));
}

// The counterpart of the test above: a rescan set off by opening the catalog refreshes known files
// but does not lift the blacklist. Otherwise a plug-in that crashes could bring the program down
// at start-up, with nobody having asked for a scan.
TEST_F (CatalogTest, ARescanThatStartsByItselfLeavesBlacklistedFilesAlone)
{
    auto const crashed = install ({ "VARO A", "Quillmoor", vst3, "Fx", 2, 2, false, 1 });
    auto const gone = install ({ "VARO B", "Quillmoor", vst3, "Fx", 2, 2, false, 2 });
    auto& cat = open();
    cat.known.addToBlacklist (crashed);
    // Lists VARO B alone and saves the blacklist with it, so the next catalog reads both back.
    cat.scan (false);
    vstShelf->remove (gone);

    auto& again = open();   // a known plug-in has vanished: a forced scan by itself
    EXPECT_EQ (scansOf (crashed), 0);
    // VARO B has gone and VARO A is still barred, so nothing is left to list even though VARO A is
    // installed.
    EXPECT_TRUE (again.products().empty());
    EXPECT_TRUE (again.known.getBlacklistedFiles().contains (crashed));
}
