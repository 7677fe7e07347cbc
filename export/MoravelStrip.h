#pragma once

// One field of the rig as the export sees it: a strip of Live's mixer.

#include <vector>

#include <juce_data_structures/juce_data_structures.h>

namespace varo::moravel::live
{
struct Strip
{
    juce::String uid;
    juce::String product;
    juce::String kind;
    bool ret = false;
    bool on = true;
    bool mute = false;
    bool solo = false;
    float level = 1.0f;
    float pan = 0.0f;

    bool isEffect() const;
    bool isMidiTool() const;

    /** The product without its leading "VARO ". */
    juce::String shortName() const;
};

/** Every FIELD of the rig's "FIELDS", in order. */
std::vector<Strip> readStrips (juce::ValueTree const& rig);

} // namespace varo::moravel::live
