// The skin: legible colours, the three text functions, the palettes, the
// colour ids the look-and-feel fills, and the titled panel.

#include <gtest/gtest.h>

#include "support/PaintRecorder.h"
#include "support/Snapshot.h"
#include "ui/MoravelLook.h"

namespace varo::moravel
{
namespace
{
    using test::PaintRecorder;
    using test::SkinScope;

    juce::Colour grey (juce::uint8 v)
    {
        return juce::Colour (v, v, v);
    }

    // The alpha given here replaces the one in `argb`, so of (p.text) is opaque whatever the
    // palette stores.
    juce::Colour of (juce::uint32 argb, juce::uint8 alpha = 0xff)
    {
        return juce::Colour (argb).withAlpha (alpha);
    }

    //==========================================================================
    TEST (Reach, MovesTextUntilItIsLegible)
    {
        struct Case
        {
            char const* what;
            juce::Colour fg, bg;
            float ratio;
            juce::Colour expected;  // transparent: only the direction is checked
            int direction;          // +1 lighter than fg, -1 darker, 0 expected exactly
        };
        // The ratio 21 is the most two colours can have, (1 + 0.05) / (0 + 0.05), so only pure
        // white on black or black on white meets it. The last two cases share a foreground and
        // differ by one grey step in background, which flips the direction. Near 0.18 white and
        // black contrast about equally: 1.05 / 0.23 = 4.57 against 0.23 / 0.05 = 4.6.
        Case const cases[] = {
            { "legible already: made opaque", juce::Colour (0x80ffffff), juce::Colours::black, 5.0f,
              juce::Colours::white, 0 },
            { "legible already, dark on light", juce::Colour (0x40102030), juce::Colours::white, 5.0f,
              juce::Colour (0xff102030), 0 },
            { "dim grey on black at 21 runs out: white", grey (0x77), juce::Colours::black, 21.0f,
              juce::Colours::white, 0 },
            { "dim grey on white at 21 runs out: black", grey (0x77), juce::Colours::white, 21.0f,
              juce::Colours::black, 0 },
            // No 8-bit colour has a luminance of exactly 0.18: grey 118 is the
            // first above it (0.1812), grey 117 the last below it (0.1778).
            { "luminance just above 0.18 darkens", grey (128), grey (118), 3.0f, {}, -1 },
            { "luminance just below 0.18 lightens", grey (128), grey (117), 3.0f, {}, +1 },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto const got = legible::reach (c.fg, c.bg, c.ratio);
            // The result is opaque in every case, even when the input was translucent and already
            // legible.
            EXPECT_EQ (got.getAlpha(), 0xff);
            // End points are compared exactly. For the rest only the direction matters, so a
            // different step size inside reach does not break the test.
            if (c.direction == 0)
                EXPECT_EQ (got.getARGB(), c.expected.getARGB());
            else if (c.direction > 0)
                EXPECT_GT (got.getPerceivedBrightness(), c.fg.getPerceivedBrightness());
            else
                EXPECT_LT (got.getPerceivedBrightness(), c.fg.getPerceivedBrightness());
        }
    }

    TEST (Reach, KeepsTheHueOfAColourItLightens)
    {
        auto const dim = juce::Colour (getPalette (Skin::moravel).dim);
        auto const panel = juce::Colour (getPalette (Skin::moravel).panel);
        // Mixing 35% of the panel into the dim colour lowers its contrast, so reach has work to
        // do. The panel is dark, so the way to go is lighter.
        auto const got = legible::reach (dim.interpolatedWith (panel, 0.35f), panel, 3.0f);
        EXPECT_GT (got.getPerceivedBrightness(), dim.interpolatedWith (panel, 0.35f).getPerceivedBrightness());
        // JUCE hues run from 0 to 1, so 0.02 is about 7 degrees. A reach that simply faded to grey
        // or white would lose the hue and fail.
        EXPECT_NEAR (got.getHue(), dim.getHue(), 0.02f);
    }

    //==========================================================================
    TEST (TextFunctions, HeightsTypefacesAndKerning)
    {
        struct Case
        {
            char const* what;
            Skin skin;
            // A plain function pointer is enough because the three text functions are static.
            // Their result may depend on the current skin, hence the `skin` field beside it.
            juce::Font (*make) (float);
            float h;
            float height;
            char const* family;
            float kerning;
        };
        // The rows pin down the minimum sizes: font lifts 10 to 14, and data lifts 8 to 10. In
        // skin 0 heading turns 15 into 19.5, which is 1.3 times, but leaves 20 alone. In skin 1 it
        // turns 20 into 14.4, which is 0.72 times; 10 would give 7.2 that way but comes out at
        // 8.658.
        Case const cases[] = {
            { "font at 10", Skin::varo, &LookAndFeel::font, 10.0f, 14.0f, "Saira Condensed SemiBold", 0.06f },
            { "font at 14", Skin::moravel, &LookAndFeel::font, 14.0f, 14.0f, "Saira Condensed SemiBold", 0.06f },
            { "font at 20", Skin::varo, &LookAndFeel::font, 20.0f, 20.0f, "Saira Condensed SemiBold", 0.06f },
            { "heading at 10, skin 0", Skin::varo, &LookAndFeel::heading, 10.0f, 14.0f, "Saira Condensed SemiBold", 0.06f },
            { "heading at 15, skin 0", Skin::varo, &LookAndFeel::heading, 15.0f, 19.5f, "Saira Condensed SemiBold", 0.06f },
            { "heading at 20, skin 0", Skin::varo, &LookAndFeel::heading, 20.0f, 20.0f, "Saira Condensed SemiBold", 0.06f },
            { "heading at 10, skin 1", Skin::moravel, &LookAndFeel::heading, 10.0f, 8.658009f, "Syncopate", 0.2f },
            { "heading at 20, skin 1", Skin::moravel, &LookAndFeel::heading, 20.0f, 14.4f, "Syncopate", 0.2f },
            { "data at 8", Skin::moravel, &LookAndFeel::data, 8.0f, 10.0f, "DejaVu Sans Mono", 0.04f },
            { "data at 12", Skin::varo, &LookAndFeel::data, 12.0f, 12.0f, "DejaVu Sans Mono", 0.04f },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The scope has to exist before `make` runs, since heading picks its typeface and size
            // from the current skin.
            SkinScope skin (c.skin);
            auto const f = c.make (c.h);
            EXPECT_FLOAT_EQ (f.getHeight(), c.height);
            EXPECT_FLOAT_EQ (f.getExtraKerningFactor(), c.kerning);
            // An assertion rather than an expectation, because the next line dereferences the
            // pointer. A null ends the whole test, including the remaining cases.
            ASSERT_NE (f.getTypefacePtr(), nullptr);
            // This is the name of the typeface actually resolved, so a silent fallback to a system
            // font would show up here.
            EXPECT_EQ (f.getTypefacePtr()->getName(), c.family);
        }
    }

    TEST (TextFunctions, EveryDefaultFontRendersInTheBodyTypeface)
    {
        // The variable is needed only for its lifetime: a font with no typeface name is resolved
        // through the default look-and-feel, which must be the skin's while the fonts are checked.
        SkinScope skin (Skin::varo);
        EXPECT_EQ (juce::Font (17.0f).getTypefacePtr()->getName(), "Saira Condensed SemiBold");
        EXPECT_EQ (juce::Font().getTypefacePtr()->getName(), "Saira Condensed SemiBold");
    }

    //==========================================================================
    TEST (Palettes, AnySkinButOnePaintsWithSkinZero)
    {
        // Addresses are compared, so an unknown skin must give the very same palette object, not a
        // copy with equal values.
        EXPECT_EQ (&getPalette (static_cast<Skin> (2)), &getPalette (Skin::varo));
        EXPECT_EQ (&getPalette (static_cast<Skin> (-1)), &getPalette (Skin::varo));
        EXPECT_NE (&getPalette (Skin::moravel), &getPalette (Skin::varo));

        // The same fallback must hold when painting. The title is empty, so the panel's body
        // colour alone tells which palette was used: one fill from skin 0 and none from skin 1.
        SkinScope skin (static_cast<Skin> (2));
        PaintRecorder r (200, 100);
        LookAndFeel::drawPanel (r.graphics(), { 0, 0, 200, 100 }, {}, true);
        EXPECT_EQ (r.fillsOf (of (getPalette (Skin::varo).panel, 0xdb)), 1);
        EXPECT_EQ (r.fillsOf (of (getPalette (Skin::moravel).panel, 0xdb)), 0);
    }

    TEST (Palettes, ApplyColoursFillsTheEighteenIdsFromTheCurrentSkin)
    {
        struct Id
        {
            int id;
            // A pointer to member names the palette field without fixing the palette, so one table
            // serves both skins.
            juce::uint32 Palette::*field;
            juce::uint8 alpha;
        };
        // Alpha is 0xff except for the highlighted menu background, which is see-through at 0xd9
        // like a lit pill. A new id in applyColours needs a row here to be covered.
        Id const ids[] = {
            { juce::ResizableWindow::backgroundColourId, &Palette::background, 0xff },
            { juce::PopupMenu::backgroundColourId, &Palette::deep, 0xff },
            { juce::PopupMenu::textColourId, &Palette::text, 0xff },
            { juce::PopupMenu::headerTextColourId, &Palette::dim, 0xff },
            { juce::PopupMenu::highlightedBackgroundColourId, &Palette::text, 0xd9 },
            { juce::PopupMenu::highlightedTextColourId, &Palette::deep, 0xff },
            { juce::TooltipWindow::backgroundColourId, &Palette::deep, 0xff },
            { juce::TooltipWindow::textColourId, &Palette::text, 0xff },
            { juce::AlertWindow::backgroundColourId, &Palette::panel, 0xff },
            { juce::AlertWindow::textColourId, &Palette::text, 0xff },
            { juce::TextEditor::backgroundColourId, &Palette::deep, 0xff },
            { juce::TextEditor::textColourId, &Palette::text, 0xff },
            { juce::TextEditor::outlineColourId, &Palette::outline, 0xff },
            { juce::TextEditor::focusedOutlineColourId, &Palette::text, 0xff },
            { juce::TextButton::buttonColourId, &Palette::button, 0xff },
            { juce::TextButton::textColourOffId, &Palette::text, 0xff },
            { juce::BubbleComponent::backgroundColourId, &Palette::deep, 0xff },
            { juce::BubbleComponent::outlineColourId, &Palette::edge, 0xff },
        };

        SkinScope scope (Skin::varo);
        // The scope starts on varo and every turn changes the skin, so colours left over from the
        // turn before are caught. Going back to moravel shows that a second switch works too.
        for (auto const skin : { Skin::moravel, Skin::varo, Skin::moravel })
        {
            // currentSkin returns a reference, so this assignment switches the skin. It must come
            // before applyColours, which fills the ids from the current skin.
            currentSkin() = skin;
            scope.look().applyColours();
            auto const& p = getPalette (skin);
            for (auto const& id : ids)
            {
                SCOPED_TRACE (juce::String::toHexString (id.id) + " in skin " + juce::String ((int) skin));
                // findColour returns what the look holds now, and p.*(id.field) reads the matching
                // field of this turn's palette.
                EXPECT_EQ (scope.look().findColour (id.id).getARGB(), of (p.*(id.field), id.alpha).getARGB());
            }
        }
    }

    //==========================================================================
    TEST (DrawPanel, ALeadingNumberGoesIntoABadge)
    {
        struct Case
        {
            char const* title;
            int badgeGlyphs;
            int titleGlyphs;
            float titleX;  // where the title's first glyph starts
        };
        // Spaces leave no glyph, so "02  MIDI IN" counts 2 for the badge and 6 for the title. The
        // badge moves the title from 12 to 38. "4TH GATE" starts with a digit but has a letter
        // right after it, so it stays whole: 7 glyphs and no badge. A leading space also prevents
        // a badge.
        Case const cases[] = {
            { "HISTORY", 0, 7, 12.0f },
            { "02  MIDI IN", 2, 6, 38.0f },
            { "12", 2, 0, 0.0f },
            { " X", 0, 1, 12.0f },
            { "", 0, 0, 0.0f },
            { "4TH GATE", 0, 7, 12.0f },
        };
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            SkinScope scope (skin);
            auto const& p = getPalette (skin);
            for (auto const& c : cases)
            {
                SCOPED_TRACE (juce::String ("[") + c.title + "] in skin " + juce::String ((int) skin));
                PaintRecorder r (400, 80);
                LookAndFeel::drawPanel (r.graphics(), { 0, 0, 400, 80 }, c.title, true);

                int badge = 0, title = 0;
                float firstTitleX = -1.0f;
                for (auto const& glyph : r.glyphs())
                {
                    // Badge digits are drawn in the deep colour, and anything else counts as
                    // title. The split works only while the title's colour differs from deep.
                    if (glyph.colour == of (p.deep))
                        ++badge;
                    else if (++title == 1)
                        firstTitleX = glyph.bounds.getX();
                }
                EXPECT_EQ (badge, c.badgeGlyphs);
                EXPECT_EQ (title, c.titleGlyphs);
                // With no title glyphs firstTitleX is still -1 and the table's 0.0 is a filler, so
                // the position is checked only when there is a title.
                if (c.titleGlyphs > 0)
                {
                    // The 2 px of slack allow for the blank space a letter has on its left, which
                    // differs between the typefaces of the two skins.
                    EXPECT_NEAR (firstTitleX, c.titleX, 2.0f);
                }
                // The badge is one fill of the text colour at alpha 0xd1, and it must be absent
                // when the title has no number.
                EXPECT_EQ (r.fillsOf (of (p.text, 0xd1)), c.badgeGlyphs > 0 ? 1 : 0) << "the badge";
                EXPECT_EQ (r.fillsOf (of (p.panel, 0xdb)), 1) << "the body";
                EXPECT_EQ (r.fillsOf (of (p.edge)), 1) << "the outline";
            }
        }
    }

    TEST (DrawPanel, AnInactivePanelDimsItsEdgeBadgeAndTitle)
    {
        SkinScope scope (Skin::moravel);
        auto const& p = getPalette (Skin::moravel);
        PaintRecorder r (400, 80);
        LookAndFeel::drawPanel (r.graphics(), { 0, 0, 400, 80 }, "03  OUTLETS", false);
        // An active panel has its edge at full strength; here it is at alpha 0x80, about half.
        EXPECT_EQ (r.fillsOf (of (p.edge, 0x80)), 1);
        // The badge fill changes from the text colour to the dim one at alpha 0x99, which is 60%.
        EXPECT_EQ (r.fillsOf (of (p.dim, 0x99)), 1);
        // The expected colour comes from reach itself, because plain dim text may be too faint on
        // the panel: it is moved until it has a contrast of 5.
        auto const titleColour = legible::reach (of (p.dim), of (p.panel), 5.0f);
        int titleGlyphs = 0;
        for (auto const& glyph : r.glyphs())
            titleGlyphs += glyph.colour == titleColour ? 1 : 0;
        // OUTLETS has seven letters. The two badge digits are drawn in another colour and must not
        // be counted.
        EXPECT_EQ (titleGlyphs, 7);
    }

    TEST (DrawField, ActiveIsBrighterAndOutlinedInText)
    {
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            SkinScope scope (skin);
            auto const& p = getPalette (skin);
            auto const face = juce::Colour (p.button);
            // Repeats the arithmetic of JUCE's Colour::brighter (0.06f) for one channel, shrinking
            // the distance to 255. For 100, 155 / 1.06 = 146.2, cut to 146, gives 109; 255 stays
            // 255.
            auto const up = [] (juce::uint8 c) { return (juce::uint8) (255 - (int) ((255 - c) / 1.06f)); };

            PaintRecorder active (60, 30);
            // Half a pixel in from each side, the outline of a 59 by 29 field sits on pixel
            // centres and stays inside the 60 by 30 recorder.
            LookAndFeel::drawField (active.graphics(), { 0.5f, 0.5f, 59, 29 }, true);
            EXPECT_EQ (active.fillsOf (juce::Colour (up (face.getRed()), up (face.getGreen()), up (face.getBlue()))), 1);
            // The active outline is the text colour at alpha 0x73, about 45%, in place of the edge
            // colour of an idle field.
            EXPECT_EQ (active.fillsOf (of (p.text, 0x73)), 1);

            PaintRecorder idle (60, 30);
            LookAndFeel::drawField (idle.graphics(), { 0.5f, 0.5f, 59, 29 }, false);
            // An idle field uses the deep colour for its face and the opaque edge colour for its
            // outline, one fill each, so neither active colour is involved.
            EXPECT_EQ (idle.fillsOf (of (p.deep)), 1);
            EXPECT_EQ (idle.fillsOf (of (p.edge)), 1);
        }
    }

} // namespace
} // namespace varo::moravel
