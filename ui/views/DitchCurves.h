#pragma once

// The shape of a gate on THE DITCH: its curve from one end to the other and
// where its knob sits. Pure functions of the ends and of what stands on the
// page, so that painting and the hit test read the same places.

#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace varo::moravel::ui::ditch
{
/** How far a gate that runs back dips at least: its bottom line lies three
    quarters of this below its lower end, under the cards it runs between. */
constexpr float kBow = 96.0f;

/** A gate's curve from a (its source's spout) to b (its destination's
    socket). Forward (b right of a): a cubic that leaves a to the right and
    comes into b from the left, pulled max (0.45 |b.x - a.x|, 40) each way.
    Back (b left of a: a loop back uphill): out of a to the right, down,
    back left along a bottom line kBow * 3 / 4 below the lower end and up into
    b from the left, with turns of 24 px, so that it is never drawn over the
    gates that run forward between the same cards. A curve that would cross
    one of `cards` dips deeper (both pulls of a forward cubic lowered, a loop's
    bottom line lower), 24 px at a time up to 240, until it clears them by
    3 px; when it never does it keeps its first shape. */
juce::Path gateCurve (juce::Point<float> a, juce::Point<float> b, std::vector<juce::Rectangle<float>> const& cards);

/** The knob's box, 7 x 12, around its middle. */
juce::Rectangle<float> knobBox (juce::Point<float> middle);

/** Where a gate's knob sits: the middle of its curve when it clears every
    card and every knob placed before it; else the point of the curve nearest
    the middle that does (in steps of 6 px, never within 18 px of an end); the
    middle when none does. */
juce::Point<float> knobPoint (juce::Path const& curve, std::vector<juce::Rectangle<float>> const& cards,
                              std::vector<juce::Rectangle<float>> const& knobs);

} // namespace varo::moravel::ui::ditch
