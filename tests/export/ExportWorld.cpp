/*
 * Builds a complete surrounding for an export without a real plug-in, and runs the export in it.
 * The install methods put descriptions on the catalog's list. When an instance is wanted,
 * FakeFormat answers by its own name: VST3 products come from makeVst3, Audio Units from the shelf
 * that the world and the formats share. A test therefore installs its products and sets up the
 * shelf before it makes devices or calls run, and then reads the result through readSet, tracksOf
 * and valueAt.
 */
#include "ExportWorld.h"

#include "export/MoravelLiveXml.h"
#include "fakes/DescribedInstance.h"
#include "fakes/FakeProducts.h"

namespace varo::moravel::test
{
namespace
{
    constexpr auto kAu = "AudioUnit";
    constexpr auto kVst3 = "VST3";

    /** An instrument that plays 0.25 on every channel, notes or not. */
    class HumProduct final : public FakeProduct
    {
    public:
        HumProduct()
            : FakeProduct ("VARO HUM", rig::kInstrument,
                           BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo(), true))
        {
        }

        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return false; }
        // Overwrites whatever the buffer held. The using line below keeps the base's other
        // processBlock overloads visible, which this override would hide.
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            countBlock();
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, buffer.getNumSamples());
        }
        using FakeProduct::processBlock;
    };

    // Used for a product's description and for its instance, so the two agree. A name not listed
    // here gives a tone product.
    std::unique_ptr<juce::AudioPluginInstance> makeVst3 (juce::String const& name)
    {
        if (name == "VARO HUM")
            return std::make_unique<HumProduct>();
        if (name == "VARO STEREO FX")
            return makeFakeStereoFx (name);
        if (name == "VARO NOTES")
            return makeFakeNotes (name);
        return makeFakeTone (name, 2);
    }

    // Finds nothing by scanning, so products come only from the install methods.
    class FakeFormat final : public juce::AudioPluginFormat
    {
    public:
        FakeFormat (juce::String formatName, std::shared_ptr<AuShelf> s) : name (std::move (formatName)), shelf (std::move (s)) {}

        juce::String getName() const override { return name; }
        void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, juce::String const&) override {}
        bool fileMightContainThisPluginType (juce::String const&) override { return true; }
        juce::String getNameOfPluginFromIdentifier (juce::String const& id) override { return id; }
        bool pluginNeedsRescanning (juce::PluginDescription const&) override { return false; }
        bool doesPluginStillExist (juce::PluginDescription const&) override { return true; }
        bool canScanForPlugins() const override { return false; }
        bool isTrivialToScan() const override { return true; }
        juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
        bool requiresUnblockedMessageThreadDuringCreation (juce::PluginDescription const&) const override { return false; }
        juce::StringArray searchPathsForPlugins (juce::FileSearchPath const&, bool, bool) override { return {}; }

    private:
        void createPluginInstance (juce::PluginDescription const& d, double, int, PluginCreationCallback callback) override
        {
            // The callback runs before this returns. A refused Audio Unit leaves before the count,
            // so made holds only those that opened.
            if (name == kVst3)
                return callback (makeVst3 (d.name), {});
            if (shelf->wontOpen.count (d.name) > 0)
                return callback (nullptr, "WOULD NOT OPEN");
            ++shelf->made;
            callback (std::make_unique<DescribedInstance> (d, shelf->classInfo[d.name]), {});
        }

        juce::String name;
        // Shared, so a test can change it after the catalog has taken the formats.
        std::shared_ptr<AuShelf> shelf;
    };
}

juce::String valueAt (juce::XmlElement const* from, juce::StringRef path)
{
    // Keeps a missing element apart from one without the attribute, which gives "<no value>".
    auto const* e = live::child (from, path);
    return e == nullptr ? juce::String ("<missing>") : e->getStringAttribute ("Value", "<no value>");
}

//==============================================================================
ExportWorld::ExportWorld()
{
    // Until here the folder was only a name not yet in use.
    dir.createDirectory();
    blankSet = installBlankSet (applications, "Ableton Live 12 Suite.app", *blankSetXml());

    Catalog::FormatList formats;
    formats.push_back (std::make_unique<FakeFormat> (kAu, shelf));
    formats.push_back (std::make_unique<FakeFormat> (kVst3, shelf));
    catalog = std::make_unique<Catalog> (std::move (formats), dir.getChildFile ("settings"));
    engine = std::make_unique<Engine> (*catalog, hub);
}

ExportWorld::~ExportWorld()
{
    // The engine stands on the catalog, so it goes first. The folder goes last, as the catalog's
    // settings lie in it.
    engine.reset();
    catalog.reset();
    dir.deleteRecursively();
}

void ExportWorld::installVst3 (juce::String const& name)
{
    // Made only to describe itself, then dropped.
    auto const product = makeVst3 (name);
    juce::PluginDescription d;
    product->fillInPluginDescription (d);
    catalog->known.addType (d);
    catalog->rebuildList();
}

// A product with inputs is listed as an effect, one without as a synth.
void ExportWorld::installAu (juce::String const& name, juce::String const& identifier, int ins, int outs,
                             juce::MemoryBlock classInfo)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = "Quillmoor";
    d.pluginFormatName = kAu;
    d.category = ins > 0 ? "Effect" : "Synth";
    d.fileOrIdentifier = identifier;
    d.numInputChannels = ins;
    d.numOutputChannels = outs;
    d.uniqueId = d.deprecatedUid = identifier.hashCode();
    catalog->known.addType (d);
    catalog->rebuildList();
    // Empty class info means the default, whose sound is "START " and the name. A test that needs
    // it empty writes to the shelf itself.
    shelf->classInfo[name] = classInfo.isEmpty() ? classInfoXml (name, "START " + name) : classInfo;
}

exporter::Result ExportWorld::run (int stemBars)
{
    exporter::Options options;
    options.stemBars = stemBars;
    options.sampleRate = 48000.0;
    return exporter::toAbleton (*engine, *catalog, out, options);
}

std::unique_ptr<juce::XmlElement> ExportWorld::readSet (exporter::Result const& result) const
{
    return readSetFile (result.setFile);
}

std::vector<juce::XmlElement*> ExportWorld::tracksOf (juce::XmlElement& set)
{
    // Empty when the set has no tracks. The pointers belong to the set and last only as long as it
    // does.
    std::vector<juce::XmlElement*> list;
    if (auto* tracks = live::child (&set, "LiveSet/Tracks"))
        for (auto* t : tracks->getChildIterator())
            list.push_back (t);
    return list;
}

} // namespace varo::moravel::test
