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

/** How far below a card's top its sockets and spouts sit: the main inlet
    and the audio spout, the side chain, the MIDI ones; never lower than 8 px
    above the card's foot. */
constexpr float kMainSocket = 38.0f;
constexpr float kSideSocket = 56.0f;
constexpr float kMidiSocket = 74.0f;

/** The places on a card's edges where a socket or a spout may sit: the main,
    side and MIDI inlets on its left edge, the audio and MIDI spouts on its
    right edge. */
std::vector<juce::Point<float>> socketsOf (juce::Rectangle<float> card);

/** Whether a curve passes within reach of a card's socket or spout anywhere
    but its own first and last 18 px (where it leaves its spout and comes into
    its socket): drawn there it would look plugged into that card. */
bool runsThroughSockets (juce::Path const& curve, std::vector<juce::Rectangle<float>> const& cards);

/** A gate's curve from a (its source's spout) to b (its destination's
    socket). Forward (b right of a): a cubic that leaves a to the right and
    comes into b from the left, pulled max (0.45 |b.x - a.x|, 40) each way.
    Back (b left of a: a loop back uphill): out of a to the right, down,
    back left along a bottom line kBow * 3 / 4 below the lower end and up into
    b from the left, with turns of 24 px, so that it is never drawn over the
    gates that run forward between the same cards. A curve that would cross
    one of `cards` dips deeper (both pulls of a forward cubic lowered, a loop's
    bottom line lower), 24 px at a time up to 240, until it clears them by
    3 px; a forward curve that never does tries arching over them the same
    way, and then a way around them: level through each column of cards
    between its ends, above, below or between their cards, on the `page`
    (when given), turning in the room beside them. When no shape clears the cards, the first that runs through no
    card's socket or spout (runsThroughSockets) is taken, so that it reads as
    passing behind the cards, never as plugged into them; failing that too,
    the first shape. */
juce::Path gateCurve (juce::Point<float> a, juce::Point<float> b, std::vector<juce::Rectangle<float>> const& cards,
                      juce::Rectangle<float> page = {});

/** The knob's box, 7 x 12, around its middle. */
juce::Rectangle<float> knobBox (juce::Point<float> middle);

/** Where a gate's knob sits: the middle of its curve when it clears every
    card by 3 px and every knob placed before it by 12 px (closer, two knobs
    read as one pair and it is unclear which gate each belongs to); else the point of the curve nearest
    the middle that does (in steps of 6 px, never within 18 px of an end);
    failing that, the nearest that clears every card, knobs left aside; the
    middle when none does. */
juce::Point<float> knobPoint (juce::Path const& curve, std::vector<juce::Rectangle<float>> const& cards,
                              std::vector<juce::Rectangle<float>> const& knobs);

} // namespace varo::moravel::ui::ditch
