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


    TEST (DitchCurves, AGatePastACardNeverRunsThroughItsSockets)
    {
        // A gate from a card in the first column to the outlet, past a card
        // of the second column at the same height. Its way under and over that
        // card is blocked by cards stacked above and below it in the second
        // and third columns, so no curve clears every card: it must still
        // never come near the passed card's inlets or spouts, where it would
        // read as a gate into it and out of it.
        auto const column = [] (float x, std::initializer_list<float> tops)
        {
            std::vector<Rect> cards;
            for (auto const top : tops)
                cards.push_back ({ x, top, 176.0f, 96.0f });
            return cards;
        };
        struct Case
        {
            char const* what;
            std::vector<Rect> second, third;
        };
        Case const cases[] {
            { "the second column full from top to foot", column (500.0f, { 20.0f, 130.0f, 240.0f, 350.0f, 460.0f }),
              column (800.0f, { 240.0f }) },
            { "both columns full", column (500.0f, { 20.0f, 130.0f, 240.0f, 350.0f, 460.0f }),
              column (800.0f, { 75.0f, 185.0f, 295.0f, 405.0f }) },
        };
        Rect const first { 200.0f, 240.0f, 176.0f, 96.0f };
        Point const a { first.getRight(), first.getY() + kMainSocket };
        Point const outlet { 1100.0f, a.y };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto cards = c.second;
            cards.insert (cards.end(), c.third.begin(), c.third.end());
            cards.push_back (first);
            auto const curve = gateCurve (a, outlet, cards);
            EXPECT_LT (curve.getPointAlongPath (curve.getLength()).getDistanceFrom (outlet), 0.5f);
            EXPECT_FALSE (runsThroughSockets (curve, cards));

            auto const length = curve.getLength();
            for (auto const& card : cards)
                for (auto const socket : socketsOf (card))
                    for (float s = 18.0f; s <= length - 18.0f; s += 2.0f)
                        ASSERT_GE (curve.getPointAlongPath (s).getDistanceFrom (socket), 8.0f)
                            << "at " << s << " of " << length << ", near the socket at " << socket.toString();
        }
    }

    TEST (DitchCurves, SocketsSitOnACardsEdgesAndAGateIsKnownByThem)
    {
        Rect const card { 100.0f, 100.0f, 176.0f, 96.0f };
        auto const sockets = socketsOf (card);
        ASSERT_EQ (sockets.size(), 5u);
        EXPECT_EQ (sockets[0], Point (100.0f, 138.0f));  // main inlet
        EXPECT_EQ (sockets[1], Point (100.0f, 156.0f));  // side chain
        EXPECT_EQ (sockets[2], Point (100.0f, 174.0f));  // MIDI inlet
        EXPECT_EQ (sockets[3], Point (276.0f, 138.0f));  // audio spout
        EXPECT_EQ (sockets[4], Point (276.0f, 174.0f));  // MIDI spout
        // A short card keeps its MIDI sockets 8 px above its foot.
        EXPECT_EQ (socketsOf ({ 0.0f, 0.0f, 176.0f, 70.0f })[2], Point (0.0f, 62.0f));

        struct Case
        {
            char const* what;
            Point a, b;
            bool through;
        };
        Case const cases[] {
            { "straight into the card's inlet and out of its spout", { 0.0f, 138.0f }, { 400.0f, 138.0f }, true },
            { "straight along its side-chain height", { 0.0f, 156.0f }, { 400.0f, 156.0f }, true },
            { "straight behind it, between its sockets", { 0.0f, 147.0f }, { 400.0f, 147.0f }, false },
            { "straight behind it, under its MIDI sockets", { 0.0f, 188.0f }, { 400.0f, 188.0f }, false },
            { "into its own inlet", { 0.0f, 138.0f }, { 100.0f, 138.0f }, false },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            juce::Path line;
            line.startNewSubPath (c.a);
            line.lineTo (c.b);
            EXPECT_EQ (runsThroughSockets (line, { card }), c.through);
        }
    }

    TEST (DitchCurves, KnobsKeepTheirDistance)
    {
        // Two gates side by side, their middles 8 px apart: the second knob
        // moves along its curve until 12 px lie between the two knobs.
        auto const first = gateCurve ({ 100.0f, 200.0f }, { 500.0f, 200.0f }, {});
        auto const second = gateCurve ({ 108.0f, 206.0f }, { 508.0f, 206.0f }, {});
        auto const one = knobBox (knobPoint (first, {}, {}));
        auto const two = knobBox (knobPoint (second, {}, { one }));
        EXPECT_FALSE (one.expanded (11.5f).intersects (two)) << one.toString() << " and " << two.toString();
    }

} // namespace
} // namespace varo::moravel::ui::ditch
