/*
 * Cuts the page into panels and the panels into places for controls and text. The page goes
 * through panels first, and the other functions take one of its panels or a piece cut from one.
 * Cuts are limited to the room that is left, so a page too small gives empty rectangles and not
 * negative sizes. Nothing is kept between calls.
 */
#include "ui/views/RiverLayout.h"

namespace varo::moravel::ui::riverLayout
{
namespace
{
    constexpr int kGap = 12;

    /** a - b, never below 0. */
    int less (int a, int b)
    {
        return juce::jmax (0, a - b);
    }

    /** The bottom strip of a rectangle, at most h high. */
    juce::Rectangle<int> bottomStrip (juce::Rectangle<int> r, int h)
    {
        return r.removeFromBottom (juce::jmin (h, r.getHeight()));
    }
} // namespace

// A page of 1000 by 600 gives a third of 324, so the columns are 364, 304 and 304 wide at x 2, 378
// and 694. In the last column MIDI OUT is 338 high and THE PRODUCTS 246, with 12 between them.
Panels panels (int width, int height)
{
    auto const aw = less (width, 4);
    auto const ah = less (height, 4);
    // 24 is the two gaps of 12 between the three columns.
    auto const third = less (aw, 24) / 3;

    Panels p;
    auto x = 2;
    auto left = aw;

    auto const w1 = juce::jmin (aw, third + 40);
    p.interfacePanel = { x, 2, w1, ah };
    x += w1;
    left = less (left, w1);

    auto gap = juce::jmin (kGap, left);
    x += gap;
    left -= gap;
    auto const w2 = juce::jmin (left, less (third, 20));
    p.inPanel = { x, 2, w2, ah };
    x += w2;
    left -= w2;

    gap = juce::jmin (kGap, left);
    x += gap;
    left -= gap;
    // The last column takes whatever is left, the remainder of the division included.
    auto const w3 = left;
    auto const h3 = juce::jmin (ah, ah / 2 + 40);
    p.outPanel = { x, 2, w3, h3 };
    auto const below = juce::jmin (kGap, less (ah, h3));
    p.productsPanel = { x, 2 + h3 + below, w3, less (less (ah, h3), below) };
    return p;
}

juce::Rectangle<int> selector (Panels const& p)
{
    auto const& panel = p.interfacePanel;
    // These are page coordinates that rely on the panel standing at 2, 2: the chooser starts 12 in
    // and 40 down, and keeps 12 free at the right and bottom.
    return { 14, 42, less (panel.getWidth(), 24), less (panel.getHeight(), 52) };
}

std::vector<juce::Rectangle<int>> rows (juce::Rectangle<int> panel, int count)
{
    auto area = panel.reduced (12).withTrimmedTop (30);
    std::vector<juce::Rectangle<int>> out;
    for (int i = 0; i < count; ++i)
    {
        // Rows step by 30, 26 for the row and 4 between. Once the panel is full the rest come out
        // with no height, but there are still `count` of them, so callers may index them by row.
        out.push_back (area.removeFromTop (juce::jmin (26, area.getHeight())));
        area.removeFromTop (juce::jmin (4, area.getHeight()));
    }
    return out;
}

RowPlaces placeRow (juce::Rectangle<int> row, bool withLate)
{
    RowPlaces places;
    // Cut from the right, so the name gets what is left. A row 300 wide gives 64 to `on`, 6 to a
    // gap, 80 to `mode`, 74 to `late` and 76 to the name.
    auto block = row.removeFromRight (juce::jmin (150, row.getWidth()));
    places.on = block.removeFromLeft (juce::jmin (64, block.getWidth())).reduced (1, 3);
    block.removeFromLeft (juce::jmin (6, block.getWidth()));
    places.mode = block.reduced (1, 3);
    if (withLate)
        places.late = row.removeFromRight (juce::jmin (74, row.getWidth())).reduced (2, 3);
    places.name = row;
    return places;
}

juce::Rectangle<int> lookaheadStrip (juce::Rectangle<int> outPanel)
{
    return bottomStrip (outPanel.reduced (12), 24);
}

juce::Rectangle<int> lookahead (juce::Rectangle<int> outPanel)
{
    auto strip = lookaheadStrip (outPanel);
    // The label ends at 146, which leaves 4 pixels before the slider.
    return strip.withTrimmedLeft (juce::jmin (150, strip.getWidth()));
}

juce::Rectangle<int> lookaheadLabel (juce::Rectangle<int> outPanel)
{
    auto strip = lookaheadStrip (outPanel);
    return strip.withWidth (juce::jmin (146, strip.getWidth()));
}

juce::Rectangle<int> ownClock (juce::Rectangle<int> inPanel)
{
    auto strip = bottomStrip (inPanel.reduced (12), 28);
    return strip.withWidth (juce::jmin (180, strip.getWidth()));
}

juce::Rectangle<int> lookAgain (juce::Rectangle<int> productsPanel)
{
    auto strip = bottomStrip (productsPanel.reduced (12), 28);
    return strip.withWidth (juce::jmin (230, strip.getWidth()));
}

juce::Rectangle<int> clockLine (juce::Rectangle<int> inPanel)
{
    // The line ends 48 above the panel's bottom and the own clock key starts 40 above it, so 8
    // pixels stay between them.
    auto bottom = bottomStrip (inPanel.reduced (14), 48);
    return bottom.removeFromTop (juce::jmin (14, bottom.getHeight()));
}

juce::Rectangle<int> placeholder (juce::Rectangle<int> panel)
{
    return { panel.getX() + 14, panel.getY() + 44, less (panel.getWidth(), 28),
             juce::jmin (16, less (panel.getHeight(), 44)) };
}

juce::Rectangle<int> deviceNote (juce::Rectangle<int> interfacePanel)
{
    return { interfacePanel.getX() + 14, interfacePanel.getY() + 30, less (interfacePanel.getWidth(), 28),
             juce::jmin (14, less (interfacePanel.getHeight(), 30)) };
}

juce::Rectangle<int> productsRegion (juce::Rectangle<int> productsPanel)
{
    auto r = productsPanel.reduced (14);
    r.removeFromTop (juce::jmin (30, r.getHeight()));
    // The text ends 50 above the panel's bottom, 10 clear of the LOOK AGAIN key.
    r.removeFromBottom (juce::jmin (36, r.getHeight()));
    return r;
}

juce::Rectangle<float> productsCount (juce::Rectangle<int> region)
{
    return region.toFloat().withHeight (14.0f);
}

std::vector<juce::Rectangle<float>> productNames (juce::Rectangle<int> region, int count)
{
    std::vector<juce::Rectangle<float>> out;
    auto const column = (float) region.getWidth() / 3.0f;
    auto const top = (float) region.getY() + 14.0f + 4.0f;
    auto const bottom = (float) region.getBottom();
    for (int i = 0; i < count; ++i)
    {
        auto const y = top + 14.0f * (float) (i / 3);
        // A region 60 high has rows ending at 32, 46 and 60, so it takes nine names. The result
        // can be shorter than `count`; loop over its own size.
        if (y + 14.0f > bottom)
            break;
        out.push_back ({ (float) region.getX() + column * (float) (i % 3), y, juce::jmax (0.0f, column - 4.0f), 14.0f });
    }
    return out;
}

} // namespace varo::moravel::ui::riverLayout
