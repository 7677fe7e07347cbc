// The look-and-feel's sliders: vertical ones as faders, other linear ones as a
// thin line with a value bar, rotary ones as a knob in a ring of ticks.

#include "ui/MoravelLook.h"
#include "ui/MoravelLookInk.h"

#include <cmath>

namespace varo::moravel
{
namespace
{
    // The two-value and three-value styles count as vertical too, but the painter leaves the
    // minimum and maximum positions unnamed, so they are drawn with a single thumb like the rest.
    bool isVertical (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical
            || style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical;
    }

    /** The point at radius r and angle a (clockwise from twelve o'clock). */
    juce::Point<float> onCircle (juce::Point<float> centre, float r, float a)
    {
        return { centre.x + r * std::sin (a), centre.y - r * std::cos (a) };
    }
} // namespace

void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                    float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    auto const& p = ink::palette();
    auto const fx = (float) x;
    auto const fy = (float) y;
    auto const w = (float) width;
    auto const h = (float) height;

    if (isVertical (style))
    {
        auto const cx = fx + w / 2.0f;
        g.setColour (ink::of (p.deep));
        g.fillRoundedRectangle (cx - 3.0f, fy, 6.0f, h, 3.0f);

        g.setColour (slider.isEnabled() ? ink::of (p.water, 0xbf) : ink::of (p.dim, 0x66));
        // Here sliderPos is a y coordinate that shrinks as the value rises, so the fill runs from
        // it down to the bottom. With y 10, height 100 and sliderPos 40 it covers 40 to 110.
        g.fillRoundedRectangle (cx - 2.0f, sliderPos, 4.0f, fy + h - sliderPos, 2.0f);

        g.setColour (ink::of (p.text, slider.isMouseOverOrDragging() ? 0xff : 0xd9));
        // Drawn last so that the cap covers the top end of the fill. It is 6 high and starts 3
        // above sliderPos, which centres it on the value.
        g.fillRoundedRectangle (cx - 9.0f, sliderPos - 3.0f, 18.0f, 6.0f, 2.0f);
        return;
    }

    auto const cy = fy + h / 2.0f;
    g.setColour (ink::of (p.outline));
    g.fillRect (fx, cy - 0.5f, w, 1.0f);

    // A slider that can go below zero grows its bar from the middle of the track, which stands for
    // zero when the range is even on both sides, such as -1 to 1.
    auto const origin = slider.getMinimum() < 0.0 ? fx + w / 2.0f : fx;
    g.setColour (ink::of (p.text, 0xcc));
    // Taking the smaller end and the absolute distance lets the bar run either way: with the
    // origin at 50 and sliderPos at 30 it starts at 30 and is 20 wide.
    g.fillRect (juce::jmin (sliderPos, origin), cy - 1.5f, std::abs (sliderPos - origin), 3.0f);
    g.fillRect (sliderPos - 1.0f, cy - 5.5f, 2.0f, 11.0f);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    auto const& p = ink::palette();
    juce::Rectangle<float> const area ((float) x + 2.0f, (float) y + 2.0f, (float) juce::jmax (width - 4, 0),
                                       (float) juce::jmax (height - 4, 0));
    auto const centre = area.getCentre();
    auto const side = juce::jmin (area.getWidth(), area.getHeight());
    auto const radius = side / 2.0f;

    auto const span = endAngle - startAngle;
    // Unlike in drawLinearSlider, sliderPos is a proportion from 0 to 1 here, not a pixel
    // position.
    auto const valueAngle = startAngle + sliderPos * span;

    // The ring of ticks, lit from the start up to the value.
    auto const ticks = side > 44.0f ? 28 : 20;
    // Sorting the two angles keeps the range test below valid when the end angle is smaller than
    // the start angle.
    auto const low = juce::jmin (startAngle, valueAngle);
    auto const high = juce::jmax (startAngle, valueAngle);
    auto const lit = ink::of (p.text, 0xcc);
    auto const unlit = ink::brightened (p.outline, 0.3f);
    for (int i = 0; i < ticks; ++i)
    {
        // Each tick sits in the middle of its share of the span, so none is lit at position 0 and
        // all are at 1. With 20 ticks and position 0.5, ticks 0 to 9 are lit.
        auto const theta = startAngle + ((float) i + 0.5f) * span / (float) ticks;
        // A disabled slider lights no tick, so its value shows only in the faded pointer.
        if (slider.isEnabled() && theta >= low && theta <= high)
        {
            g.setColour (lit);
            g.drawLine ({ onCircle (centre, radius - 1.0f, theta), onCircle (centre, radius - 6.0f, theta) }, 2.0f);
        }
        else
        {
            g.setColour (unlit);
            g.drawLine ({ onCircle (centre, radius - 1.0f, theta), onCircle (centre, radius - 3.5f, theta) }, 1.0f);
        }
    }

    // The knob and its pointer.
    auto const r = radius - 9.0f;
    // The knob's radius is 9 less than the ring's and lit ticks reach 6 inward, which leaves 3
    // pixels between them.
    g.setColour (ink::of (p.deep));
    g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    g.setColour (slider.isMouseOverOrDragging() ? ink::of (p.text, 0x99) : ink::brightened (p.edge, 0.2f));
    g.drawEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 1.0f);

    g.setColour (ink::of (p.text, slider.isEnabled() ? 0xf2 : 0x59));
    // The pointer starts a quarter of the way out and stops short of the rim, so it does not touch
    // the knob's outline.
    g.drawLine ({ onCircle (centre, 0.25f * r, valueAngle), onCircle (centre, 0.92f * r, valueAngle) }, 1.6f);
}

} // namespace varo::moravel
