#pragma once

// Stand-in until the look-and-feel lands: the text functions and the panel
// painter the pages use, drawn plainly in the current skin.

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/MoravelMain.h"

namespace varo::moravel
{
struct LookAndFeel
{
    static juce::Font font (float h) { return juce::Font (juce::jmax (h, 14.0f)).withExtraKerningFactor (0.06f); }
    static juce::Font heading (float h) { return font (h < 16.0f ? 1.3f * h : h); }
    static juce::Font data (float h)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), juce::jmax (h, 10.0f), juce::Font::plain)
            .withExtraKerningFactor (0.04f);
    }
    static void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::String const&, bool active)
    {
        auto const& p = getPalette (currentSkin());
        g.setColour (juce::Colour (p.panel).withAlpha ((juce::uint8) 0xdb));
        g.fillRoundedRectangle (area, 4.0f);
        g.setColour (juce::Colour (p.edge).withAlpha ((juce::uint8) (active ? 0xff : 0x80)));
        g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    }
};
} // namespace varo::moravel

namespace varo::legible
{
inline juce::Colour reach (juce::Colour fg, juce::Colour, float) { return fg.withAlpha (1.0f); }
} // namespace varo::legible
