/*
 * Paints a header key in two layers: a faint backing while the key is on or held down, then the
 * icon its number selects, in a single colour. The icon is laid out around a 14 px square centred
 * in the key, so its size doesn't follow the key's bounds. Palette, toggle state and enabled state
 * are read at each paint, so a repaint is enough to show a change.
 */
#include "ui/MoravelHeaderIconKey.h"

#include <cmath>

#include "ui/MoravelLook.h"

namespace varo::moravel::ui
{
namespace
{
    using Point = juce::Point<float>;

    // The point at radius r and angle a (clockwise from twelve o'clock) from c.
    Point around (Point c, float rx, float ry, float a)
    {
        // Screen y grows downwards, hence the minus: angle 0 gives (c.x, c.y - ry), a quarter turn
        // (c.x + rx, c.y).
        return { c.x + rx * std::sin (a), c.y - ry * std::cos (a) };
    }

    void dot (juce::Graphics& g, Point centre, float diameter)
    {
        g.fillEllipse (centre.x - diameter / 2.0f, centre.y - diameter / 2.0f, diameter, diameter);
    }

    // The undo arrow, mirrored by d = -1 for redo.
    void arrow (juce::Graphics& g, Point c, float from, float to, float d)
    {
        auto const centre = c + Point (0.0f, 1.5f);
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, 5.5f, 5.0f, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // addCentredArc counts its angles clockwise from twelve as well, so the same radii and
        // angle put the head on the arc's end.
        auto const e = around (centre, 5.5f, 5.0f, to);
        juce::Path head;
        head.addTriangle (e.x - 3.2f * d, e.y - 2.6f, e.x + 1.2f * d, e.y + 1.4f, e.x - 3.4f * d, e.y + 2.4f);
        g.fillPath (head);
    }
} // namespace

IconKey::IconKey (int iconIndex, juce::String const& tooltip) : juce::Button ({}), icon (iconIndex)
{
    setTooltip (tooltip);
}

void IconKey::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto const& p = getPalette (currentSkin());
    auto const w = (float) getWidth();
    auto const h = (float) getHeight();
    auto const on = getToggleState();

    // The order decides: disabled wins over on, and on wins over highlighted.
    auto const colour = ! isEnabled() ? juce::Colour (p.dim).withAlpha ((juce::uint8) 0x59)
                        : on          ? juce::Colour (p.water)
                        : highlighted ? juce::Colour (p.text)
                                      : juce::Colour (p.dim);

    if (on || down)
    {
        juce::Rectangle<float> const back (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
        g.setColour (juce::Colour (p.water).withAlpha ((juce::uint8) (p.wideHeadings ? 0x24 : 0x33)));
        g.fillRoundedRectangle (back, p.wideHeadings ? 3.0f : h / 2.0f);
    }

    auto const o = Point ((w - 14.0f) / 2.0f, (h - 14.0f) / 2.0f);
    auto const c = o + Point (7.0f, 7.0f);
    juce::Rectangle<float> const square (o.x, o.y, 14.0f, 14.0f);
    auto const pi = juce::MathConstants<float>::pi;
    g.setColour (colour);

    switch (icon)
    {
        case 0:
            g.drawRoundedRectangle (square, 2.5f, 1.3f);
            for (auto const at : { Point (3.92f, 3.92f), Point (10.08f, 3.92f), Point (7.0f, 7.0f), Point (3.92f, 10.08f),
                                   Point (10.08f, 10.08f) })
                dot (g, o + at, 2.4f);
            break;
        case 1:
            arrow (g, c, 1.2f, -1.9f, 1.0f);
            break;
        case 2:
            arrow (g, c, -1.2f, 1.9f, -1.0f);
            break;
        case 3:
            g.drawEllipse (square, 1.3f);
            g.drawLine (c.x, c.y, c.x, o.y + 3.0f, 1.3f);
            g.drawLine (c.x, c.y, c.x + 3.5f, c.y + 1.5f, 1.3f);
            break;
        case 4:
        {
            g.drawEllipse (square.reduced (2.0f), 1.3f);
            // -2.4 radians is about 138 degrees anticlockwise from twelve, so the pointer aims
            // down and to the left; the dot lies on the same ray, outside the circle of radius 5.
            auto const tip = around (c, 4.0f, 4.0f, -2.4f);
            g.drawLine (c.x, c.y, tip.x, tip.y, 1.4f);
            dot (g, around (c, 7.4f, 7.4f, -2.4f), 2.2f);
            break;
        }
        case 5:
            g.drawEllipse (square, 1.3f);
            // Five dots 1.1 radians apart, symmetrical about pi (six o'clock); the gap this leaves
            // at the top faces the notch.
            for (auto const a : { pi - 2.2f, pi - 1.1f, pi, pi + 1.1f, pi + 2.2f })
                dot (g, around (c, 4.0f, 4.0f, a), 2.2f);
            g.fillRect (c.x - 1.3f, o.y + 0.6f, 2.6f, 2.0f);
            break;
        default:
            break;
    }
}

} // namespace varo::moravel::ui
