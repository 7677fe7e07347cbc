/*
 * Draws the skin key in the current palette: a 14 px ring centred in its bounds, half filled.
 */
#include "ui/MoravelHeaderSkinKey.h"

#include "ui/MoravelLook.h"

namespace varo::moravel
{
SkinKey::SkinKey() : juce::Button ("skin") {}

void SkinKey::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto const& p = getPalette (currentSkin());
    juce::Rectangle<float> const square ((float) (getWidth() - 14) / 2.0f, (float) (getHeight() - 14) / 2.0f, 14.0f,
                                         14.0f);
    g.setColour (juce::Colour (highlighted ? p.text : p.dim));
    g.drawEllipse (square, 1.3f);

    juce::Path half;
    // Pie angles run clockwise from twelve, so 0 to pi covers the right half.
    half.addPieSegment (square, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}

} // namespace varo::moravel
