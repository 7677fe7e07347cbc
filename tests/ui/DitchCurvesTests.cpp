// A gate's curve and where its knob sits on THE DITCH, from its two ends and
// the cards standing on the page: forward, under a card in the way, back
// uphill; the knob in the middle, off a card, off an earlier knob.

#include <gtest/gtest.h>

#include "ui/views/DitchCurves.h"

namespace varo::moravel::ui::ditch
{
namespace
{
    using Rect = juce::Rectangle<float>;
    using Point = juce::Point<float>;

    /** Points along the curve every 2 px. */
    std::vector<Point> pointsOf (juce::Path const& curve)
    {
        std::vector<Point> points;
        auto const length = curve.getLength();
        for (float s = 0.0f; s <= length; s += 2.0f)
            points.push_back (curve.getPointAlongPath (s));
        return points;
    }

    float lowest (juce::Path const& curve)
    {
        return curve.getBounds().getBottom();
    }

    bool crosses (juce::Path const& curve, Rect card)
    {
        for (auto const p : pointsOf (curve))
            if (card.contains (p))
                return true;
        return false;
    }

    // Two cards in a row, 176 x 96, their audio sockets at y 38 below their tops.
    Rect const left { 300.0f, 300.0f, 176.0f, 96.0f };
    Rect const middle { 700.0f, 300.0f, 176.0f, 96.0f };
    Point const leftSpout { 476.0f, 338.0f };
    Point const middleInlet { 700.0f, 338.0f };
    Point const middleSpout { 876.0f, 338.0f };
    Point const outlet { 1000.0f, 360.0f };

    TEST (DitchCurves, ACurveRunsStraightUnlessACardStandsInItsWay)
    {
        struct Case
        {
            char const* what;
            Point a, b;
            float lowestAtLeast, lowestAtMost;
        };
        Case const cases[] {
            { "between two cards side by side", leftSpout, middleInlet, 338.0f, 338.5f },
            { "from the second card to the outlet", middleSpout, outlet, 359.0f, 360.5f },
            { "from the first card past the second to the outlet: under it", leftSpout, outlet, 396.0f, 520.0f },
            { "back from the second card to the first: under both", middleSpout, { 300.0f, 338.0f }, 396.0f, 520.0f },
        };
        std::vector<Rect> const cards { left, middle };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto const curve = gateCurve (c.a, c.b, cards);
            EXPECT_EQ (curve.getPointAlongPath (0.0f), c.a);
            EXPECT_LT (curve.getPointAlongPath (curve.getLength()).getDistanceFrom (c.b), 0.5f);
            EXPECT_GE (lowest (curve), c.lowestAtLeast);
            EXPECT_LE (lowest (curve), c.lowestAtMost);
            for (auto const& card : cards)
                EXPECT_FALSE (crosses (curve, card.reduced (1.0f)));
        }
    }

    TEST (DitchCurves, AGateBackAlongAChainIsApartFromTheGatesForward)
    {
        // Three cards in a row, a gate from each to the next and one from the
        // last back to the first: the one back runs under them all.
        std::vector<Rect> const cards { { 200.0f, 300.0f, 176.0f, 96.0f }, { 500.0f, 300.0f, 176.0f, 96.0f },
                                        { 800.0f, 300.0f, 176.0f, 96.0f } };
        auto const spout = [&cards] (size_t i) { return Point (cards[i].getRight(), cards[i].getY() + 38.0f); };
        auto const inlet = [&cards] (size_t i) { return Point (cards[i].getX(), cards[i].getY() + 38.0f); };
        auto const back = gateCurve (spout (2), inlet (0), cards);
        for (size_t i = 0; i < 2; ++i)
        {
            auto const forward = gateCurve (spout (i), inlet (i + 1), cards);
            auto const m = forward.getPointAlongPath (forward.getLength() / 2.0f);
            EXPECT_GT (m.getDistanceFrom (back.getPointAlongPath (back.getLength() / 2.0f)), 40.0f);
            for (auto const p : pointsOf (back))
            {
                if (p.x > spout (i).x + 6.0f && p.x < inlet (i + 1).x - 6.0f)
                {
                    EXPECT_GT (std::abs (p.y - m.y), 24.0f) << p.toString();
                }
            }
        }
    }

    TEST (DitchCurves, AKnobSitsInTheMiddleUnlessACardOrAKnobIsThere)
    {
        auto const straight = gateCurve ({ 100.0f, 200.0f }, { 500.0f, 200.0f }, {});
        Point const middlePoint { 300.0f, 200.0f };
        struct Case
        {
            char const* what;
            std::vector<Rect> cards, knobs;
            bool inMiddle;
        };
        Case const cases[] {
            { "nothing there", {}, {}, true },
            { "a card elsewhere", { { 100.0f, 300.0f, 100.0f, 96.0f } }, {}, true },
            { "a card over the middle", { { 250.0f, 150.0f, 100.0f, 96.0f } }, {}, false },
            { "an earlier knob in the middle", {}, { knobBox (middlePoint) }, false },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto const at = knobPoint (straight, c.cards, c.knobs);
            EXPECT_NEAR (at.y, 200.0f, 0.5f);
            if (c.inMiddle)
            {
                EXPECT_NEAR (at.x, 300.0f, 0.5f);
                continue;
            }
            auto const box = knobBox (at);
            for (auto const& card : c.cards)
                EXPECT_FALSE (card.intersects (box));
            for (auto const& knob : c.knobs)
                EXPECT_FALSE (knob.intersects (box));
            EXPECT_LT (std::abs (at.x - 300.0f), 70.0f);  // the nearest clear place
        }

        // Covered from end to end, it stays in the middle (and is drawn over the card).
        EXPECT_NEAR (knobPoint (straight, { { 50.0f, 150.0f, 500.0f, 96.0f } }, {}).x, 300.0f, 0.5f);
    }

} // namespace
} // namespace varo::moravel::ui::ditch
