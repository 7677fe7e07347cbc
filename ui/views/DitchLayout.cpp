/*
 * Turns the rig's gates and the page size into the rectangles of THE DITCH. Gate ends decide which
 * optional stones appear, and gates between fields give each card a depth, which is its column.
 * From the number of columns and the tallest stack comes the least page; the real page is raised
 * to that size before anything is placed, so the later divisions work on lengths that are large
 * enough. Stones and columns are then centred on the same horizontal middle line. The result is
 * built afresh on each call and no state is kept.
 */
#include "ui/views/DitchLayout.h"

#include <cmath>
#include <map>

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel::ui
{
namespace
{
    constexpr float kStoneWidth = 136.0f;
    constexpr float kStoneHeight = 34.0f;
    constexpr float kStoneGap = 14.0f;
    constexpr float kCardHeight = 96.0f;
    constexpr float kMaxCardWidth = 176.0f;
    constexpr float kMinGap = 8.0f;
    using ditchLayout::minCardHeight;
    constexpr float kMinColumn = ditchLayout::minCardWidth + 34.0f;  // a card and the room beside it

    // A stone is either a river stone or an outlet, never both: spout and outlet are set from the
    // one flag.
    DitchStone stone (juce::String id, juce::String label, bool river, bool midi)
    {
        DitchStone s;
        s.id = std::move (id);
        s.label = std::move (label);
        s.spout = river;
        s.outlet = ! river;
        s.midi = midi;
        return s;
    }

    /** Stacks one side's stones, [first, end), around the page's middle. */
    void stack (std::vector<DitchStone>& stones, size_t first, size_t end, float x, float h)
    {
        auto const n = (float) (end - first);
        // h is the page height less 44, so h / 2 + 22 is the page's true middle. On a page 600
        // high h is 556 and the middle 300; three stones take 3 * 34 + 2 * 14 = 130, so they start
        // at 235, 283 and 331.
        auto y = h / 2.0f + 22.0f - (kStoneHeight * n + kStoneGap * (n - 1.0f)) / 2.0f;
        for (auto i = first; i < end; ++i)
        {
            stones[i].bounds = { x, y, kStoneWidth, kStoneHeight };
            y += kStoneHeight + kStoneGap;
        }
    }

    /** Each card's depth: how many fields lie upstream of it along the gates
        from field to field, loops left out (they run back uphill). */
    std::vector<int> depths (juce::ValueTree const& rig, juce::StringArray const& uids)
    {
        std::vector<int> depth ((size_t) uids.size(), 0);
        auto const gates = rig::container (rig, rig::GATES);
        // Longest path by repeated passes, since gates may come in any order. With C > D, B > C, A
        // > B in that order, D gets 1, 2 and then 3 over three passes. A chain of n cards has n -
        // 1 gates, so one pass per card is enough, and the fixed number ends the work even if an
        // unmarked loop is present.
        for (int pass = 0; pass < uids.size(); ++pass)
        {
            for (auto const& g : gates)
            {
                if (! g.hasType (rig::GATE) || rig::gateLoop (g))
                    continue;
                auto const from = rig::parse (rig::getString (g, rig::src));
                auto const to = rig::parse (rig::getString (g, rig::dst));
                if (from.kind != rig::End::field || (to.kind != rig::End::field && to.kind != rig::End::side))
                    continue;
                auto const a = uids.indexOf (from.name);
                auto const b = uids.indexOf (to.name);
                // An end whose field isn't among the given uids has no card and gives no depth.
                if (a < 0 || b < 0)
                    continue;
                depth[(size_t) b] = juce::jmax (depth[(size_t) b], depth[(size_t) a] + 1);
            }
        }
        return depth;
    }
} // namespace

DitchPlan planDitch (Engine const& engine, juce::StringArray const& cardUids, int width, int height)
{
    DitchPlan plan;
    auto const& rigTree = engine.rigTree;

    juce::StringArray used;
    for (auto const& g : rig::container (rigTree, rig::GATES))
    {
        if (! g.hasType (rig::GATE))
            continue;
        used.addIfNotAlreadyThere (rig::getString (g, rig::src));
        used.addIfNotAlreadyThere (rig::getString (g, rig::dst));
    }

    // River stones.
    auto& stones = plan.stones;
    stones.push_back (stone ("in:1", "INPUTS 1-2", true, false));
    // At least one pair, so the range stays valid with no inputs. A used input beyond the engine's
    // present channels gets no stone, whereas outputs below are looked up to 16 whatever the
    // channel count.
    auto const pairs = juce::jmax (1, engine.getTotalNumInputChannels() / 2);
    for (int n = 2; n <= pairs; ++n)
        if (auto const key = "in:" + juce::String (n); used.contains (key))
            stones.push_back (stone (key, engine.describe (key), true, false));
    stones.push_back (stone (rig::kAllMidiIn, "EVERY MIDI IN", true, true));
    for (auto const& name : engine.ports.inputs())
        if (auto const key = "midiin:" + name; used.contains (key))
            stones.push_back (stone (key, "MIDI IN " + name, true, true));
    // The split between river stones and outlets: everything pushed before this stands left,
    // everything after it right.
    auto const outletsFrom = stones.size();

    // Outlet stones.
    stones.push_back (stone (rig::kMain, "MAIN OUT", false, false));
    for (int n = 2; n <= 16; ++n)
        if (auto const key = "out:" + juce::String (n); used.contains (key))
            stones.push_back (stone (key, engine.describe (key), false, false));
    for (auto const& name : engine.ports.outputs())
        if (auto const key = "midiout:" + name; used.contains (key) || engine.portOn ("out", name))
            stones.push_back (stone (key, "MIDI OUT " + name, false, true));

    // Columns: the cards of each depth.
    auto const depth = depths (rigTree, cardUids);
    int maxDepth = 0;
    for (auto d : depth)
        maxDepth = juce::jmax (maxDepth, d);
    // Even without cards there is one column, so the division by columns further down never meets
    // zero.
    std::vector<std::vector<size_t>> byDepth ((size_t) maxDepth + 1);
    for (size_t i = 0; i < depth.size(); ++i)
        byDepth[(size_t) depth[i]].push_back (i);

    // The least page: every column at its least width between the stones,
    // and the tallest column of least cards, or the taller stack of stones,
    // between the titles and the page's foot. A smaller page is laid out as
    // this one, its edges cutting it off.
    auto const columns = (float) (maxDepth + 1);
    float tallest = 0.0f;
    for (auto const& here : byDepth)
        if (auto const n = (float) here.size(); n > 0.0f)
            tallest = juce::jmax (tallest, n * minCardHeight + (n - 1.0f) * kMinGap);
    // Zero is handled apart because n - 1 on an unsigned 0 would wrap to a huge number.
    auto const stacked = [] (size_t n) { return n == 0 ? 0.0f : kStoneHeight * (float) n + kStoneGap * (float) (n - 1); };
    auto const stonesHigh = juce::jmax (stacked (outletsFrom), stacked (stones.size() - outletsFrom));
    // Three columns need 36 + 340 + 3 * 128 = 760 px across. Three least cards in a column need 44
    // + 3 * 94 + 2 * 8 = 342 px down, unless the stones stand taller.
    plan.extent = { 36 + juce::roundToInt (std::ceil (340.0f + columns * kMinColumn)),
                    44 + juce::roundToInt (std::ceil (juce::jmax (tallest, stonesHigh))) };

    auto const w = (float) (juce::jmax (width, plan.extent.x) - 36);
    auto const h = (float) (juce::jmax (height, plan.extent.y) - 44);
    // The 340 px cover both stone sides: columns run from x 188 to 188 px before the right edge,
    // 34 px clear of the stones on either side. As w is never below the least page, a column is at
    // least 128 wide and a card at least 94.
    auto const column = (w - 340.0f) / columns;
    plan.cardWidth = juce::jmin (column - 34.0f, kMaxCardWidth);

    // Stones: river ones first, then the outlets.
    stack (stones, 0, outletsFrom, 18.0f, h);
    stack (stones, outletsFrom, stones.size(), w - 118.0f, h);

    // Cards, column by column, shrinking to fit the page down to their least size.
    plan.cards.assign ((size_t) cardUids.size(), {});
    for (size_t d = 0; d < byDepth.size(); ++d)
    {
        auto const& here = byDepth[d];
        if (here.empty())
            continue;

        auto const n = (float) here.size();
        // The gap gives way first, then the card. Five cards in h 556 get a gap of (556 - 480) / 4
        // = 19 and keep 96; six in h 610 would get 6.8, so the gap stops at 8 and the cards shrink
        // to (610 - 40) / 6 = 95. The inner jmax keeps a lone card from dividing by zero.
        auto const gap = juce::jlimit (kMinGap, 26.0f, (h - kCardHeight * n) / juce::jmax (n - 1.0f, 1.0f));
        auto const cardHeight = juce::jlimit (minCardHeight, kCardHeight, (h - (n - 1.0f) * gap) / n);
        auto const centre = ((float) d + 0.5f) * column + 188.0f;
        auto top = h / 2.0f + 22.0f - (n * cardHeight + (n - 1.0f) * gap) / 2.0f;
        for (auto i : here)
        {
            // i is the card's place in cardUids, so the plan keeps the caller's order whichever
            // column a card falls in.
            plan.cards[i] = { juce::roundToInt (centre - plan.cardWidth / 2.0f), juce::roundToInt (top),
                              juce::jmax (0, juce::roundToInt (plan.cardWidth)),
                              juce::jmax (0, juce::roundToInt (cardHeight)) };
            top += cardHeight + gap;
        }
    }
    return plan;
}

} // namespace varo::moravel::ui
