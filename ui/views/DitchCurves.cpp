#include "ui/views/DitchCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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
    constexpr float kWayWidth = 6.0f;      // the least free height, clearances taken, that a gate is led through
    constexpr float kWayMargin = 10.0f;    // a gate led around cards keeps this far off them where there is room
    constexpr float kPageMargin = 16.0f;   // and this far inside the page's top and foot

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

    /** The cards standing between a forward gate's ends, gathered into bands
        that overlap across the page (a column of cards makes one band), left
        to right, each with the heights where a gate may pass it. */
    struct Band
    {
        float left = 0.0f, right = 0.0f;
        std::vector<juce::Range<float>> ways;  // free heights, top to bottom
    };

    std::vector<Band> bandsBetween (juce::Point<float> a, juce::Point<float> b,
                                    std::vector<juce::Rectangle<float>> const& cards, juce::Rectangle<float> page)
    {
        std::vector<juce::Rectangle<float>> between;
        for (auto const& card : cards)
            if (card.getRight() > a.x + 0.5f && card.getX() < b.x - 0.5f)
                between.push_back (card.expanded (kCardClearance));
        std::sort (between.begin(), between.end(),
                   [] (auto const& p, auto const& q) { return p.getX() < q.getX(); });

        std::vector<Band> bands;
        std::vector<std::vector<juce::Range<float>>> blocked;
        for (auto const& card : between)
        {
            if (bands.empty() || card.getX() > bands.back().right)
            {
                bands.push_back ({ card.getX(), card.getRight(), {} });
                blocked.emplace_back();
            }
            bands.back().right = juce::jmax (bands.back().right, card.getRight());
            blocked.back().push_back ({ card.getY(), card.getBottom() });
        }

        // What the cards of a band leave free on the page: above the first,
        // between two, below the last; a gap too narrow for a gate's stroke
        // is no way.
        constexpr float far = 1.0e6f;
        auto const open = page.isEmpty() ? juce::Range<float> (-far, far)
                                         : juce::Range<float> (page.getY() + kPageMargin, page.getBottom() - kPageMargin);
        auto const add = [&open] (Band& band, juce::Range<float> way)
        {
            if (auto const inside = way.getIntersectionWith (open); inside.getLength() >= kWayWidth)
                band.ways.push_back (inside);
        };
        for (size_t i = 0; i < bands.size(); ++i)
        {
            auto& spans = blocked[i];
            std::sort (spans.begin(), spans.end(),
                       [] (auto const& p, auto const& q) { return p.getStart() < q.getStart(); });
            auto top = -far;
            for (auto const& span : spans)
            {
                if (span.getStart() > top)
                    add (bands[i], { top, span.getStart() });
                top = juce::jmax (top, span.getEnd());
            }
            add (bands[i], { top, far });
        }
        return bands;
    }

    /** A forward gate led around the cards between its ends: level through
        each band at a height where nothing stands, turning between bands in
        the room beside the cards. The heights are chosen for the least way
        up and down from end to end, near the straight line; none when a band
        leaves no way or no band stands in the way. */
    std::optional<juce::Path> aroundTheCards (juce::Point<float> a, juce::Point<float> b,
                                              std::vector<juce::Rectangle<float>> const& cards, juce::Rectangle<float> page)
    {
        if (b.x <= a.x)
            return {};
        auto const bands = bandsBetween (a, b, cards, page);
        if (bands.empty())
            return {};
        for (auto const& band : bands)
            if (band.ways.empty())
                return {};

        // For each band, the heights worth trying: in each way, the one
        // nearest the straight line and those nearest each end's height,
        // kept off the cards by half the way's least width.
        std::vector<std::vector<float>> heights (bands.size());
        std::vector<float> lineAt (bands.size());
        for (size_t i = 0; i < bands.size(); ++i)
        {
            auto const middle = (bands[i].left + bands[i].right) / 2.0f;
            lineAt[i] = a.y + (b.y - a.y) * (middle - a.x) / (b.x - a.x);
            for (auto const& way : bands[i].ways)
            {
                auto const margin = juce::jmin (kWayMargin, way.getLength() / 2.0f);
                auto const lo = way.getStart() + margin;
                auto const hi = way.getEnd() - margin;
                for (auto const wanted : { lineAt[i], a.y, b.y })
                {
                    auto const y = juce::jlimit (lo, hi, wanted);
                    if (std::find (heights[i].begin(), heights[i].end(), y) == heights[i].end())
                        heights[i].push_back (y);
                }
            }
        }

        // The least cost through the bands: the way up and down, and a little
        // for straying from the straight line.
        auto const strayCost = 0.25f;
        std::vector<std::vector<float>> cost (bands.size());
        std::vector<std::vector<size_t>> from (bands.size());
        for (size_t i = 0; i < bands.size(); ++i)
        {
            for (auto const y : heights[i])
            {
                auto best = std::numeric_limits<float>::max();
                size_t bestFrom = 0;
                if (i == 0)
                    best = std::abs (y - a.y);
                else
                    for (size_t k = 0; k < heights[i - 1].size(); ++k)
                        if (auto const c = cost[i - 1][k] + std::abs (y - heights[i - 1][k]); c < best)
                        {
                            best = c;
                            bestFrom = k;
                        }
                if (i + 1 == bands.size())
                    best += std::abs (b.y - y);
                cost[i].push_back (best + strayCost * std::abs (y - lineAt[i]));
                from[i].push_back (bestFrom);
            }
        }

        auto const& last = cost.back();
        auto pick = (size_t) std::distance (last.begin(), std::min_element (last.begin(), last.end()));
        std::vector<float> chosen (bands.size());
        for (auto i = bands.size(); i-- > 0;)
        {
            chosen[i] = heights[i][pick];
            pick = from[i][pick];
        }

        // Level through each band, turning in the room between.
        juce::Path path;
        path.startNewSubPath (a);
        auto turnTo = [&path] (juce::Point<float> p)
        {
            auto const here = path.getCurrentPosition();
            auto const half = (p.x - here.x) / 2.0f;
            path.cubicTo (here.x + half, here.y, p.x - half, p.y, p.x, p.y);
        };
        for (size_t i = 0; i < bands.size(); ++i)
        {
            auto const start = juce::Point<float> (bands[i].left, chosen[i]);
            if (std::abs (start.y - path.getCurrentPosition().y) > 0.01f)
                turnTo (start);
            else
                path.lineTo (start);
            path.lineTo (bands[i].right, chosen[i]);
        }
        if (std::abs (b.y - path.getCurrentPosition().y) > 0.01f)
            turnTo (b);
        else
            path.lineTo (b);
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

juce::Path gateCurve (juce::Point<float> a, juce::Point<float> b, std::vector<juce::Rectangle<float>> const& cards,
                      juce::Rectangle<float> page)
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
    if (auto around = aroundTheCards (a, b, cards, page); around && clears (*around) && ! runsThroughSockets (*around, cards))
        return *around;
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

    // The nearest place clear of cards and knobs; failing that, the nearest
    // clear of cards alone (a knob beside another reads better than one on a
    // card's face).
    for (auto const& others : { knobs, std::vector<juce::Rectangle<float>>() })
    {
        if (clear (middle, cards, others))
            return middle;
        for (auto away = kStep; length / 2.0f - away >= kEndClearance; away += kStep)
            for (auto const s : { length / 2.0f - away, length / 2.0f + away })
                if (auto const m = walk.at (s); clear (m, cards, others))
                    return m;
    }
    return middle;
}

} // namespace varo::moravel::ui::ditch
