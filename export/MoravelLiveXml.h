#pragma once

// The small vocabulary of a Live set's XML as the export edits it: element
// paths, "Value" attributes, numbers, pointee ids, emptied tracks and names.
//
// A path such as "DeviceChain/Mixer/Volume/Manual" is followed child by child,
// each step the first child of that tag (tags compared ignoring case), and a
// value is written only where the whole path exists.

#include <juce_core/juce_core.h>

namespace varo::moravel::live
{
/** The lowest gain Live takes (-70 dB) and its highest volume (+6 dB). */
constexpr float kLowestGain = 0.0003162277571f;
constexpr float kHighestGain = 1.99526238f;

/** The element at the end of the path, or null when a step is missing. */
juce::XmlElement* child (juce::XmlElement* from, juce::StringRef path);
juce::XmlElement const* child (juce::XmlElement const* from, juce::StringRef path);

/** The first direct child of that tag (ignoring case), or null. */
juce::XmlElement* firstChild (juce::XmlElement* parent, juce::StringRef tag);

/** Sets attribute "Value" at the end of the path; false when the path is missing. */
bool setValue (juce::XmlElement* from, juce::StringRef path, juce::String const& value);

/** Deletes every child element of the element at the path, when it exists. */
void clearChildren (juce::XmlElement* from, juce::StringRef path);

/** A number with exactly seven decimals ("1.0000000"). */
juce::String number (double value);

/** "true" or "false". */
juce::String flag (bool value);

/** An id element, whose "Id" Live requires to be unique in the whole set: its
    tag ends in "Target" (an automation or modulation target), starts with
    "ControllerTargets." (a MIDI track's controller targets) or is "Pointee",
    and it has an "Id". */
bool isIdElement (juce::XmlElement const& element);

/** The largest id of the element and everything inside it (0 at least). */
int maxPointee (juce::XmlElement const& element);

/** Gives every id element, this one first and then its children depth first,
    the next id; then every "PointeeId" inside that named one of those
    elements by its old id names it by its new one. */
void renumber (juce::XmlElement& element, int& nextId);

/** A copy of a prototype track without envelopes, devices, clips or arranger
    automation. */
std::unique_ptr<juce::XmlElement> blank (juce::XmlElement const& prototype);

/** Sets the track's "Name"/"EffectiveName" and "Name"/"UserName". */
void setName (juce::XmlElement& track, juce::String const& name);

} // namespace varo::moravel::live
