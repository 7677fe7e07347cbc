#include "ui/views/DitchCurves.h"

#include <cmath>

namespace varo::moravel::ui::ditch
{
namespace
{
    constexpr float kLeastPull = 40.0f;
    constexpr float kTurn = 24.0f;         // the radius of a gate's turns where it runs back
    constexpr float kBowStep = 24.0f;      // a curve that meets a card dips this much deeper, and again
    constexpr float kDeepestBow = 240.0f;
    constexpr float kStep = 6.0f;          // px along the curve between two places tried for a knob
    constexpr float kEndClearance = 18.0f; // a knob keeps this far from the spout and the socket
    constexpr float kCardClearance = 3.0f;
    constexpr float kKnobClearance = 12.0f;
    constexpr float kSocketReach = 8.0f;   // a curve this near a socket looks plugged into it

    /** The curve flattened once, to find many points along it cheaply. */
    class Walk
    {
    public:
        explicit Walk (juce::Path const& path)
        {
            juce::PathFlatteningIterator it (path, {}, juce::Path::defaultToleranceForMeasurement);
            while (it.next())
            {
                if (points.empty())
                    add ({ it.x1, it.y1 });
                add ({ it.x2, it.y2 });
            }
        }

        float length() const { return lengths.empty() ? 0.0f : lengths.back(); }

        juce::Point<float> at (float s) const
        {
            if (points.empty())
                return {};
            auto const after = std::lower_bound (lengths.begin(), lengths.end(), s);
            if (after == lengths.begin())
                return points.front();
            if (after == lengths.end())
                return points.back();
            auto const i = (size_t) std::distance (lengths.begin(), after);
            auto const span = lengths[i] - lengths[i - 1];
            auto const t = span > 0.0f ? (s - lengths[i - 1]) / span : 0.0f;
            return points[i - 1] + (points[i] - points[i - 1]) * t;
        }

    private:
        void add (juce::Point<float> p)
        {
            lengths.push_back (points.empty() ? 0.0f : lengths.back() + points.back().getDistanceFrom (p));
            points.push_back (p);
        }

        std::vector<juce::Point<float>> points;
        std::vector<float> lengths;
    };

    bool clear (juce::Point<float> m, std::vector<juce::Rectangle<float>> const& cards,
                std::vector<juce::Rectangle<float>> const& knobs)
    {
        auto const box = knobBox (m);
        for (auto const& card : cards)
            if (card.intersects (box.expanded (kCardClearance)))
                return false;
        for (auto const& knob : knobs)
            if (knob.intersects (box.expanded (kKnobClearance)))
                return false;
        return true;
    }

    /** Forward: a cubic out of a to the right and into b from the left,
        both pulls lowered by bow. */
    juce::Path forward (juce::Point<float> a, juce::Point<float> b, float bow)
    {
        auto const k = juce::jmax (0.45f * std::abs (b.x - a.x), kLeastPull);
        juce::Path path;
        path.startNewSubPath (a);
        path.cubicTo (a.x + k, a.y + bow, b.x - k, b.y + bow, b.x, b.y);
        return path;
    }

    /** Back: out of a to the right and down, back along a bottom line
        three quarters of bow below the lower end, and up into b from the
        left, with rounded turns. */
    juce::Path loopBack (juce::Point<float> a, juce::Point<float> b, float bow)
    {
        auto const r = kTurn;
        auto const c = kTurn * 0.552f;  // a quarter circle's pull
        auto const bottom = juce::jmax (a.y, b.y) + juce::jmax (0.75f * bow, 2.0f * r);
        juce::Path path;
        path.startNewSubPath (a);
        path.cubicTo (a.x + c, a.y, a.x + r, a.y + r - c, a.x + r, a.y + r);
        path.lineTo (a.x + r, bottom - r);
        path.cubicTo (a.x + r, bottom - r + c, a.x + c, bottom, a.x, bottom);
        path.lineTo (b.x, bottom);
        path.cubicTo (b.x - c, bottom, b.x - r, bottom - c, b.x - r, bottom - r);
        path.lineTo (b.x - r, b.y + r);
        path.cubicTo (b.x - r, b.y + c, b.x - c, b.y, b.x, b.y);
        return path;
    }
} // namespace

std::vector<juce::Point<float>> socketsOf (juce::Rectangle<float> card)
{
    auto const at = [&card] (float offset) { return card.getY() + juce::jmin (card.getHeight() - 8.0f, offset); };
    return { { card.getX(), at (kMainSocket) },     { card.getX(), at (kSideSocket) },
             { card.getX(), at (kMidiSocket) },     { card.getRight(), at (kMainSocket) },
             { card.getRight(), at (kMidiSocket) } };
}

bool runsThroughSockets (juce::Path const& curve, std::vector<juce::Rectangle<float>> const& cards)
{
    std::vector<juce::Point<float>> sockets;
    for (auto const& card : cards)
        for (auto const socket : socketsOf (card))
            sockets.push_back (socket);

    Walk const walk (curve);
    auto const length = walk.length();
    for (auto s = kEndClearance; s <= length - kEndClearance; s += 2.0f)
    {
        auto const p = walk.at (s);
        for (auto const socket : sockets)
            if (p.getDistanceFrom (socket) < kSocketReach)
                return true;
    }
    return false;
}

juce::Path gateCurve (juce::Point<float> a, juce::Point<float> b, std::vector<juce::Rectangle<float>> const& cards)
{
    auto const clears = [&cards] (juce::Path const& path)
    {
        Walk const walk (path);
        auto const length = walk.length();
        for (auto s = kEndClearance; s < length - kEndClearance; s += kStep)
            for (auto const& card : cards)
                if (card.expanded (kCardClearance).contains (walk.at (s)))
                    return false;
        return true;
    };

    auto const back = b.x < a.x;
    auto const shape = [a, b, back] (float bow) { return back ? loopBack (a, b, bow) : forward (a, b, bow); };

    // The bows to try, in order: deeper and deeper under the cards, then (a
    // forward curve) higher and higher over them.
    std::vector<float> bows;
    for (auto bow = back ? kBow : 0.0f; bow <= kDeepestBow; bow += kBowStep)
        bows.push_back (bow);
    if (! back)
        for (auto bow = kBowStep; bow <= kDeepestBow; bow += kBowStep)
            bows.push_back (-bow);

    for (auto const bow : bows)
        if (auto path = shape (bow); clears (path))
            return path;
    for (auto const bow : bows)
        if (auto path = shape (bow); ! runsThroughSockets (path, cards))
            return path;
    return shape (bows.front());
}

juce::Rectangle<float> knobBox (juce::Point<float> middle)
{
    return { middle.x - 3.5f, middle.y - 6.0f, 7.0f, 12.0f };
}

juce::Point<float> knobPoint (juce::Path const& curve, std::vector<juce::Rectangle<float>> const& cards,
                              std::vector<juce::Rectangle<float>> const& knobs)
{
    Walk const walk (curve);
    auto const length = walk.length();
    auto const middle = walk.at (length / 2.0f);
    if (clear (middle, cards, knobs))
        return middle;

    for (auto away = kStep; length / 2.0f - away >= kEndClearance; away += kStep)
        for (auto const s : { length / 2.0f - away, length / 2.0f + away })
            if (auto const m = walk.at (s); clear (m, cards, knobs))
                return m;
    return middle;
}

} // namespace varo::moravel::ui::ditch
