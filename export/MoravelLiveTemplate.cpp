/*
 * Finds the default set inside an installed Live bundle, unpacks and parses it, and packs an
 * edited document again. findBlankSet searches a folder such as the one applicationsRoot gives,
 * and BlankSet::read keeps the whole document plus one copy of each track kind. writeSetFile is
 * writeSetInto followed by the commit, so a caller that holds its own replacement decides itself
 * when to commit.
 */
#include "export/MoravelLiveTemplate.h"

#include <cstdlib>

#include "export/MoravelLiveXml.h"
#include "engine/rig/MoravelReplace.h"
#include "export/MoravelWholeFile.h"
#include "engine/rig/MoravelText.h"

namespace varo::moravel::live
{
namespace
{
    constexpr auto kBundlePattern = "Ableton Live*.app";
    constexpr auto kBlankSetPath = "Contents/App-Resources/Builtin/Templates/DefaultLiveSet.als";
    constexpr int kWriteBuffer = 16384;
    constexpr int kGzipWindowBits = 31;  // a 15-bit window with gzip header and trailer
}

juce::File applicationsRoot()
{
    // A relative value is resolved against the working directory; an absolute path is taken as it
    // is.
    if (auto const* root = std::getenv ("VARO_APPLICATIONS"); root != nullptr && *root != 0)
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (root));
    return juce::File ("/Applications");
}

juce::File findBlankSet (juce::File const& root)
{
    juce::Array<juce::File> bundles;
    // A name that isn't UTF-8 is no Live bundle.
    for (auto const& f : text::childrenOf (root))
        if (f.isDirectory() && f.getFileName().matchesWildcard (kBundlePattern, ! juce::File::areFileNamesCaseSensitive()))
            bundles.add (f);
    std::sort (bundles.begin(), bundles.end(), [] (juce::File const& a, juce::File const& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    // Walks back from the end, so a bundle without the set gives way to the one sorted before it:
    // of Live 11 and Live 12, the second is tried first.
    for (int i = bundles.size(); --i >= 0;)
        if (auto const set = bundles.getReference (i).getChildFile (kBlankSetPath); set.existsAsFile())
            return set;
    return {};
}

juce::String BlankSet::read (juce::File const& file)
{
    juce::String text;
    if (auto in = file.createInputStream())
    {
        juce::GZIPDecompressorInputStream gzip (in.get(), false, juce::GZIPDecompressorInputStream::gzipFormat);
        text = gzip.readEntireStreamAsString();
    }

    // A file that can't be opened leaves the text empty, which parses to a null root. Null passes
    // through both firstChild calls, so the one check on tracks covers all these failures. Both
    // raw pointers lead into root and live no longer than it does.
    root = juce::parseXML (text);
    liveSet = firstChild (root.get(), "LiveSet");
    tracks = firstChild (liveSet, "Tracks");
    if (tracks == nullptr)
        return "LIVE'S BLANK SET COULDN'T BE READ";

    for (auto const* track : tracks->getChildIterator())
    {
        // Keeps the first track of each kind as a deep copy, which outlasts any emptying of
        // tracks.
        auto const copyIf = [track] (std::unique_ptr<juce::XmlElement>& slot, char const* tag)
        {
            if (slot == nullptr && track->getTagName().equalsIgnoreCase (tag))
                slot = std::make_unique<juce::XmlElement> (*track);
        };
        copyIf (midiTrack, "MidiTrack");
        copyIf (audioTrack, "AudioTrack");
        copyIf (returnTrack, "ReturnTrack");
    }

    if (midiTrack == nullptr || audioTrack == nullptr || returnTrack == nullptr)
        return "LIVE'S BLANK SET HAS AN UNEXPECTED SHAPE";
    return {};
}

bool writeSetFile (juce::XmlElement const& root, juce::File const& target)
{
    files::Replacement replacement (target);
    return writeSetInto (root, replacement) && replacement.commit();
}

bool writeSetInto (juce::XmlElement const& root, files::Replacement& target)
{
    return writeWholeInto (target, kWriteBuffer, [&root] (juce::OutputStream& file)
    {
        juce::GZIPCompressorOutputStream gzip (file, 9, kGzipWindowBits);
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 100000;
        format.newLineChars = "\r\n";
        root.writeTo (gzip, format);
        gzip.flush();  // the trailer
    });
}

} // namespace varo::moravel::live
