/*
 * Turns the wordmark width, the window size and the chip counts into rectangles, a font and a
 * transform, keeping no state between calls. The header is a chain: from the RIG button to REC
 * each widget starts a fixed gap after the one before, so a wider wordmark pushes them all, while
 * the icon keys, tabs and scene bar stay put. The bar position gets what is left between REC and
 * the first key. The docks share their top and a right edge at x = 1158.
 */
#include "ui/MoravelMainLayout.h"

#include "ui/MoravelLook.h"

namespace varo::moravel::layout
{
namespace
{
    // A dock's rows: the chips in columns of at most `columns`.
    int rows (int n, int columns)
    {
        // Without this return perRow would be 0 for no chips and the division below would fail.
        if (n <= 0)
            return 0;
        // Rounds up: 7 chips in columns of 6 give (7 + 5) / 6 = 2 rows.
        auto const perRow = juce::jmin (n, columns);
        return (n + perRow - 1) / perRow;
    }

    constexpr int kDockTop = 98;
} // namespace

int wordmarkWidth (juce::Font const& heading)
{
    return (int) (0.45f * heading.getHeight() + heading.getStringWidthFloat ("VARO")
                  + heading.getStringWidthFloat ("MORAVEL"));
}

Header header (int d)
{
    Header h;
    h.nameSpot = { 18, 12, d + 8, 32 };
    h.rig = { d + 44, 14, 230, 30 };
    h.save = { h.rig.getRight() + 8, 17, 54, 24 };
    h.add = { h.save.getRight() + 6, 17, 62, 24 };
    h.tempo = { h.add.getRight() + 18, 15, 96, 28 };
    h.play = { h.tempo.getRight() + 8, 17, 60, 24 };
    h.rec = { h.play.getRight() + 6, 17, 50, 24 };
    for (int i = 0; i < (int) h.keys.size(); ++i)
        h.keys[(size_t) i] = { 938 + 32 * i, 15, 28, 28 };
    for (int i = 0; i < (int) h.tabs.size(); ++i)
        h.tabs[(size_t) i] = { 18 + 150 * i, 68, 142, 22 };
    h.sceneBar = { 708, 68, 450, 22 };
    return h;
}

juce::Rectangle<int> pageArea()
{
    return { 18, 96, 1144, 608 };
}

juce::Rectangle<int> innerPageArea()
{
    return pageArea().reduced (8);
}

juce::Rectangle<int> randomDock (int n)
{
    return { 598, kDockTop, 560, rows (n, 6) * 30 + 116 };
}

juce::Rectangle<int> resetDock (int n)
{
    return { 498, kDockTop, 660, rows (n, 8) * 30 + 116 };
}

juce::Rectangle<int> historyDock()
{
    return { 838, kDockTop, 320, 400 };
}

juce::Rectangle<int> statusStrip()
{
    return { 0, 44, kWidth, 22 };
}

juce::Rectangle<int> statusLine()
{
    return { 200, 49, 780, 13 };
}

juce::Rectangle<int> barArea (juce::Rectangle<int> rec, juce::Rectangle<int> keys)
{
    // REC ends at d + 642, so a wordmark of d = 180 starts this area at 832 and leaves it 938 -
    // 832 = 106 of its 190. The lower limit of 0 keeps the width from going negative.
    auto const x = rec.getRight() + 10;
    return { x, 10, juce::jlimit (0, 190, keys.getX() - x), 40 };
}

juce::Rectangle<int> barText (juce::Rectangle<int> rec, juce::Rectangle<int> keys)
{
    auto const x = rec.getRight() + 14;
    return { x, 16, juce::jlimit (0, 110, keys.getX() - 6 - x), 24 };
}

juce::Rectangle<int> followText (juce::Rectangle<int> rec)
{
    return { rec.getRight() + 14, 38, 180, 10 };
}

juce::Font barFont (juce::String const& text, float width)
{
    constexpr float largest = 13.0f;
    auto font = LookAndFeel::data (largest);
    auto const wide = font.getStringWidthFloat (text);
    if (wide <= width || wide <= 0.0f)
        return font;

    // A text 130 wide in a box of 100 asks for size 10; it is measured again because the font may
    // come back larger than asked.
    font = LookAndFeel::data (largest * width / wide);  // the data font never goes below its least size
    auto const still = font.getStringWidthFloat (text);
    if (still > width && width > 0.0f)
        font.setHorizontalScale (width / still);
    return font;
}

float scaleFor (int w, int h)
{
    return juce::jmin ((float) w / (float) kWidth, (float) h / (float) kHeight);
}

juce::AffineTransform surfaceTransform (int w, int h)
{
    auto const s = scaleFor (w, h);
    // A window of 1280 x 720 gives scale 1 and shifts the surface by 50 across and 0 down.
    return juce::AffineTransform::scale (s).translated (((float) w - (float) kWidth * s) / 2.0f,
                                                        ((float) h - (float) kHeight * s) / 2.0f);
}

} // namespace varo::moravel::layout
