#pragma once

// What the export's unit tests stand on: a temporary folder with a Live bundle
// of the tests' own blank set under a root that VARO_APPLICATIONS names, a
// catalog on two fake plug-in formats ("AudioUnit" and "VST3"), and an engine
// on that catalog whose rig each test writes.

#include <map>
#include <memory>
#include <set>

#include <juce_audio_processors/juce_audio_processors.h>

#include "app/MoravelCatalog.h"
#include "engine/MoravelEngine.h"
#include "export/MoravelExport.h"
#include "support/LiveSetFixture.h"

namespace varo::moravel::test
{
/** What the fake Audio Units give as their class info, by product name. */
struct AuShelf
{
    std::map<juce::String, juce::MemoryBlock> classInfo;
    std::set<juce::String> wontOpen;
    int made = 0;
};

/** The value of "Value" at the end of a path, or "<missing>". */
juce::String valueAt (juce::XmlElement const* from, juce::StringRef path);

class ExportWorld
{
public:
    ExportWorld();
    ~ExportWorld();

    /** Lists a product in the fake VST3 format: the built-in fakes by name, and
        "VARO HUM", an instrument that plays a steady 0.25 without notes. */
    void installVst3 (juce::String const& name);

    /** Lists a product's Audio Unit, with that identifier (type, subtype and
        maker after the last "/"), giving that class info when made. */
    void installAu (juce::String const& name, juce::String const& identifier, int ins = 0, int outs = 2,
                    juce::MemoryBlock classInfo = {});

    /** Runs the export into `out`. */
    exporter::Result run (int stemBars = 0);

    /** The written set file read back. */
    std::unique_ptr<juce::XmlElement> readSet (exporter::Result const& result) const;

    /** The tracks of a written set, in order. */
    static std::vector<juce::XmlElement*> tracksOf (juce::XmlElement& set);

    juce::File const dir { juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("moravel-export", {}, false) };
    juce::File const applications { dir.getChildFile ("Applications") };
    juce::File const out { dir.getChildFile ("out") };
    juce::File blankSet;

    std::shared_ptr<AuShelf> shelf = std::make_shared<AuShelf>();
    std::unique_ptr<Catalog> catalog;
    NoPorts hub;
    std::unique_ptr<Engine> engine;

private:
    ScopedApplications scoped { applications };
    std::vector<juce::PluginDescription> vst3;
};

} // namespace varo::moravel::test
