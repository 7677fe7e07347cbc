// The skin's palettes, its three text functions, the shared painters and the
// legibility rule for secondary text.

#include "ui/MoravelLook.h"
#include "ui/MoravelLookFaces.h"
#include "ui/MoravelLookInk.h"

#include <cmath>

#include "BinaryData.h"

namespace varo::moravel
{
namespace
{
    /** The wide heading typeface, loaded on the first wide heading and kept
        until the program ends. A letter it lacks is drawn in the body face. */
    juce::Typeface::Ptr headingTypeface()
    {
        static juce::Typeface::Ptr const typeface = new FaceChain (
            { Face::fromData (BinaryData::SyncopateBold_ttf, BinaryData::SyncopateBold_ttfSize),
              Face::fromData (BinaryData::SairaCondensedSemiBold_ttf, BinaryData::SairaCondensedSemiBold_ttfSize) });
        return typeface;
    }

    bool onlyDigits (juce::String const& text)
    {
        return text.containsOnly ("0123456789");
    }
} // namespace

Skin& currentSkin()
{
    static Skin skin = Skin::moravel;
    return skin;
}

Palette const& getPalette (Skin skin)
{
    // The values are matched to the members of Palette purely by position, background first and
    // wideHeadings last, so a field added or moved in the struct has to be added or moved in both
    // lists.
    static Palette const varoPalette { 0xff1a1917, 0xff1f1e1b, 0xff35342f, 0xff131211, 0xff242320, 0xff504f49,
                                       0xff2e2d29, 0xff77756b, 0xffe4e2da, 0xff9fb8bf, 0xffd2b77a, 0xffc9a35a,
                                       false };
    static Palette const spacePalette { 0xff0b100f, 0xff111816, 0xff27332f, 0xff060a09, 0xff17201d, 0xff3f4f49,
                                        0xff202b28, 0xff76877f, 0xffdfe5e0, 0xff4fb39a, 0xffd9b86a, 0xffc46f4c,
                                        true };
    return skin == Skin::moravel ? spacePalette : varoPalette;
}

//==============================================================================

juce::Font LookAndFeel::font (float h)
{
    // The floor holds for every caller: a request for 11 or 13.5 comes out at 14. The kerning is a
    // proportion of the font height, so the spacing grows with the text.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), juce::jmax (h, 14.0f), juce::Font::plain)
        .withExtraKerningFactor (0.06f);
}

juce::Font LookAndFeel::heading (float h)
{
    if (ink::palette().wideHeadings)
    {
        // The floor takes over when h is below about 12: heading (10.5) would be 7.56 and is
        // raised to 8.658, while heading (24) gives 17.28.
        return juce::Font (headingTypeface()).withHeight (juce::jmax (0.72f * h, 8.658009f)).withExtraKerningFactor (0.2f);
    }
    // Two rules meet here, the factor 1.3 and the floor in font: heading (10.5) asks for 13.65 and
    // gets 14, heading (15) gets 19.5, and heading (16) is exactly 16.
    return h < 16.0f ? font (1.3f * h) : font (h);
}

juce::Font LookAndFeel::data (float h)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), "Regular", juce::jmax (h, 10.0f))
        .withExtraKerningFactor (0.04f);
}

bool LookAndFeel::shownOn (juce::Button const& button)
{
    return button.getToggleState();
}

juce::TextLayout LookAndFeel::tooltipLayout (juce::String const& text, float maxWidth)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    // The colour is stored in the layout along with the text, so a layout kept across a skin
    // switch would still show the old skin's colour.
    s.append (text, font (13.5f), ink::of (ink::palette().text));

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, maxWidth);
    return layout;
}

void LookAndFeel::drawField (juce::Graphics& g, juce::Rectangle<float> area, bool active)
{
    auto const& p = ink::palette();
    // For the button red 0x17 (23) of skin 1, brightening by 0.06 gives 255 - 218 = 37.
    g.setColour (active ? ink::brightened (p.button, 0.06f) : ink::of (p.deep));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (active ? ink::of (p.text, 0x73) : ink::of (p.edge));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
}

void LookAndFeel::drawPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::String const& title, bool active)
{
    auto const& p = ink::palette();
    g.setColour (ink::of (p.panel, 0xdb));
    g.fillRoundedRectangle (area, 4.0f);

    g.setColour (ink::of (p.edge, active ? 0xff : 0x80));
    // A stroke is centred on its path, so the half-pixel inset keeps the one-pixel outline inside
    // the area. The size shrinks by a whole pixel to match, and is held at zero so that a tiny
    // area never yields a negative one.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (area.getWidth() - 1.0f, 0.0f),
                            juce::jmax (area.getHeight() - 1.0f, 0.0f), 4.0f, 1.0f);

    if (title.isEmpty())
        return;

    // A leading number goes into a badge; the rest is the title.
    auto const blank = title.indexOfChar (' ');
    // "2 WATER" splits into the number "2" and the rest "WATER". Without a blank the whole title
    // is tried as the number, so "12" alone becomes a badge with no text beside it.
    auto number = blank < 0 ? title : title.substring (0, blank);
    auto rest = blank < 0 ? juce::String() : title.substring (blank + 1).trim();
    // "THE RIVER" fails this test, because "THE" is not a number, and goes back to being one
    // undivided title. An empty number passes, since an empty string holds no other characters,
    // but it draws no badge below.
    if (! onlyDigits (number))
    {
        rest = title;
        number = {};
    }

    auto const px = area.getX() + 12.0f;
    auto const py = area.getY() + 10.0f;
    auto start = px;
    if (number.isNotEmpty())
    {
        juce::Rectangle<float> const badge (px, py, 20.0f, 13.0f);
        g.setColour (active ? ink::of (p.text, 0xd1) : ink::of (p.dim, 0x99));
        g.fillRoundedRectangle (badge, 2.0f);
        g.setColour (ink::of (p.deep));
        g.setFont (data (10.0f));
        g.drawText (number, badge, juce::Justification::centred, true);
        // The badge is 20 wide, which leaves a gap of 6 before the title.
        start = px + 26.0f;
    }

    // The contrast is measured against the opaque panel colour, although the body above is filled
    // slightly transparent.
    g.setColour (active ? ink::of (p.text, 0xd9) : legible::reach (ink::of (p.dim), ink::of (p.panel), 5.0f));
    g.setFont (heading (10.5f));
    g.drawText (rest, juce::Rectangle<float> (start, py - 1.0f, 300.0f, 15.0f), juce::Justification::centredLeft, true);
}

} // namespace varo::moravel

//==============================================================================

namespace varo::legible
{
namespace
{
    double channel (juce::uint8 value)
    {
        auto const c = value / 255.0;
        // Undoes the sRGB transfer curve, linear near black and a power curve above, because
        // luminance has to be summed from linear light.
        return c <= 0.03928 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    }

    double luminance (juce::Colour c)
    {
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    }

    // Symmetric in its arguments, so callers need not know which colour is lighter. Equal
    // luminances give 1, and white against black gives 1.05 / 0.05 = 21.
    double contrast (double a, double b)
    {
        return (juce::jmax (a, b) + 0.05) / (juce::jmin (a, b) + 0.05);
    }
} // namespace

juce::Colour reach (juce::Colour fg, juce::Colour bg, float ratio)
{
    auto const bgLuminance = luminance (bg);
    if (contrast (luminance (fg), bgLuminance) >= ratio)
        return fg.withAlpha ((juce::uint8) 0xff);

    auto const hi = juce::jmax (fg.getRed(), fg.getGreen(), fg.getBlue());
    auto const lo = juce::jmin (fg.getRed(), fg.getGreen(), fg.getBlue());
    auto const saturation = hi == 0 ? 0.0f : (float) (hi - lo) / (float) hi;
    // A grey has no hue, so it is pinned to zero.
    auto const hue = saturation == 0.0f ? 0.0f : fg.getHue();
    auto const lightness = (float) (hi + lo) / 2.0f / 255.0f;
    // At a luminance of about 0.18, white and black contrast almost equally with the background
    // (1.05 / 0.23 and 0.23 / 0.05, both near 4.6). Below it white is the stronger choice, above
    // it black.
    auto const dark = bgLuminance < 0.18;

    // Each step covers one hundredth of the way to white or black, so the first candidate that
    // passes is the one that strays least from the original lightness.
    for (int i = 1; i <= 100; ++i)
    {
        auto const l = dark ? lightness + (1.0f - lightness) * (float) i / 100.0f
                            : lightness * (1.0f - (float) i / 100.0f);
        auto const candidate = juce::Colour::fromHSL (hue, saturation, l, 1.0f);
        if (contrast (luminance (candidate), bgLuminance) >= ratio)
            return candidate;
    }
    // Step 100 was already full white or black, so arriving here means the ratio cannot be met on
    // this background, as with 5 on a mid grey.
    return dark ? juce::Colours::white : juce::Colours::black;
}

} // namespace varo::legible
