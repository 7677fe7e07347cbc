#pragma once

// Live's blank set, the template of every export: where it is installed, how
// it is read, and how the finished set is written back as gzip-compressed XML.

#include <memory>

#include <juce_core/juce_core.h>

namespace varo::moravel::files
{
class Replacement;
}

namespace varo::moravel::live
{
/** The folder that holds the applications: "/Applications", or the
    environment variable VARO_APPLICATIONS when it is set and not empty. */
juce::File applicationsRoot();

/** The blank set of the Live bundle directly inside root ("Ableton Live*.app",
    names matched the file system's way) that sorts last by full path, ignoring
    case, among those whose blank set exists as a file; the empty file when
    there is none. */
juce::File findBlankSet (juce::File const& root);

/** The blank set read: the document and the three prototype tracks. */
struct BlankSet
{
    std::unique_ptr<juce::XmlElement> root;
    juce::XmlElement* liveSet = nullptr;
    juce::XmlElement* tracks = nullptr;
    std::unique_ptr<juce::XmlElement> midiTrack, audioTrack, returnTrack;

    /** Reads the file; gives the failure text, or an empty text when it worked. */
    juce::String read (juce::File const& file);
};

/** Writes the document as gzip-compressed XML through a file beside the
    target that replaces it only when every byte is written; false, with the
    target as it was, otherwise. */
bool writeSetFile (juce::XmlElement const& root, juce::File const& target);

/** The same into the replacement's file, which its commit() puts in place:
    true when every byte is on the disk. */
bool writeSetInto (juce::XmlElement const& root, files::Replacement& file);

} // namespace varo::moravel::live
