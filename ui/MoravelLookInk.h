#pragma once

// Small colour helpers for the painters: the current palette, a palette colour
// at an alpha, and the brightening the skin uses for lifted faces.

#include "ui/MoravelLook.h"

namespace varo::moravel::ink
{
/** The palette of the current skin, looked up afresh. */
inline Palette const& palette()
{
    return getPalette (currentSkin());
}

/** A palette colour (ARGB) with the given alpha. */
inline juce::Colour of (juce::uint32 argb, juce::uint8 alpha = 0xff)
{
    return juce::Colour (argb).withAlpha (alpha);
}

/** Each colour channel c becomes 255 - (255 - c) / (1 + amount), truncated;
    alpha kept. */
inline juce::Colour brightened (juce::uint32 argb, float amount)
{
    auto const c = juce::Colour (argb);
    auto const up = [amount] (juce::uint8 v) { return (juce::uint8) (255 - (int) ((float) (255 - v) / (1.0f + amount))); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

} // namespace varo::moravel::ink
