#pragma once

// Where everything stands on THE DITCH: the river stones at the left edge, the
// outlet stones at the right edge and one card per field, in columns by how
// far downstream the field lies. A pure function of the rig, the engine's
// channels and ports, and the page size, so that the page only reads it.

#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
/** A stone: a place where water comes in or leaves the rig. */
struct DitchStone
{
    juce::String id;     // the endpoint key it stands for ("in:1", "midiin:all", "out:1", ...)
    juce::String label;  // the text shown on it
    juce::Rectangle<float> bounds;
    bool spout = false;   // gates start here (a river stone)
    bool midi = false;    // it carries MIDI
    bool outlet = false;  // gates may end here
};

/** The page's places: stones, river ones first, and one rectangle per card. */
struct DitchPlan
{
    std::vector<DitchStone> stones;
    std::vector<juce::Rectangle<int>> cards;  // in the order of the uids given
    float cardWidth = 176.0f;
    juce::Point<int> extent;  // the least page that holds everything at its least size
};

namespace ditchLayout
{
    /** The least height of a card: its title, kind and a why tag of two
        lines stay clear of the meter and the LEVEL bar. */
    constexpr float minCardHeight = 94.0f;
    /** Wide enough for a product's name in either skin's heading; six
        columns still fit the window's page of 1144. */
    constexpr float minCardWidth = 94.0f;
}

/** Lays out the page of that size for the cards of those field uids (in page
    order). A gate marked as a loop runs back uphill and gives no depth.
    Cards shrink to fit the page down to their least size; a rig that needs
    more room lays out beyond the page's edges, and `extent` says how big a
    page would hold it all. */
DitchPlan planDitch (Engine const& engine, juce::StringArray const& cardUids, int width, int height);

} // namespace varo::moravel::ui
