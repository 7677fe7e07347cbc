#pragma once

// Blank Live sets of the tests' own making: the few elements the export reads
// and writes, some content it must pass through untouched, and id
// look-alikes. A set is installed as the template of a bundle under a root
// that VARO_APPLICATIONS points at.

#include <memory>

#include <juce_core/juce_core.h>

namespace varo::moravel::test
{
/** A blank set: "NextPointeeId" 50, one MIDI, one audio and one return track
    (each with a send holder, a device, a clip, an envelope and ids up to 44),
    a main track, "SendsPre" and pass-through content. */
std::unique_ptr<juce::XmlElement> blankSetXml();

/** A blank set of the full shape a Live 12 installation holds: two MIDI
    tracks, two audio tracks and two returns, each with its mixer (sends to
    both returns), clip slots and devices list; on every MIDI track the 131
    controller targets "ControllerTargets.0" to "ControllerTargets.130";
    automation targets, modulation targets and the nine kinds of sample
    modulation targets of an audio sequencer; pointees; envelopes that name
    their target by "PointeeId" (one on each track, two on the main track); a
    pre-hear track; and "NextPointeeId" just above the largest id. Every id is
    unique. */
std::unique_ptr<juce::XmlElement> fullBlankSetXml();

/** What is wrong with the ids of a set: ids used twice, "PointeeId"s that name
    no id element, and a "NextPointeeId" not above every id; one line each,
    none when all is well. */
juce::StringArray idProblems (juce::XmlElement const& set);

/** An Audio Unit's class-info property list (XML) holding a name and a
    "jucePluginState" (the sound). */
juce::MemoryBlock classInfoXml (juce::String const& name, juce::String const& sound);

/** The bytes that "jucePluginState" holds in an XML property list, or none. */
juce::MemoryBlock pluginStateIn (juce::MemoryBlock const& xmlPlist);

/** Writes bytes gzip-compressed. */
bool writeGzip (juce::File const& file, juce::String const& text);

/** Installs the set under root as the blank set of the bundle (for example
    "Ableton Live 12 Suite.app"); gives the file written. */
juce::File installBlankSet (juce::File const& root, juce::String const& bundle, juce::XmlElement const& set);

/** The blank set's file inside a bundle. */
juce::File blankSetIn (juce::File const& bundle);

/** A written set read back (gzip, then XML); null when it can't be. */
std::unique_ptr<juce::XmlElement> readSetFile (juce::File const& file);

/** Sets VARO_APPLICATIONS for its lifetime and restores what was there. */
class ScopedApplications
{
public:
    explicit ScopedApplications (juce::File const& root);
    ~ScopedApplications();

    ScopedApplications (ScopedApplications const&) = delete;
    ScopedApplications& operator= (ScopedApplications const&) = delete;

private:
    juce::String previous;
    bool had = false;
};

} // namespace varo::moravel::test
