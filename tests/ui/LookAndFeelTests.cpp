// The look-and-feel's controls: pills, combo boxes, sliders, knobs and
// tooltips, checked on what they paint.

#include <gtest/gtest.h>

#include <cmath>

#include "support/PaintRecorder.h"
#include "support/Snapshot.h"
#include "ui/MoravelLook.h"

namespace varo::moravel
{
namespace
{
    using test::PaintRecorder;
    using test::SkinScope;

    // Whatever alpha the palette value carries is replaced, by 0xff when none is given. The
    // expected colours thus state their alpha in full, which matters because the tests tell of
    // (p.water) and of (p.water, 0x33) apart as two different fills.
    juce::Colour of (juce::uint32 argb, juce::uint8 alpha = 0xff)
    {
        return juce::Colour (argb).withAlpha (alpha);
    }

    // Works out the expected lighter colour by itself instead of asking JUCE for it. The distance
    // to white is divided by 1 + by and cut to a whole number: a channel of 55 with by = 0.3 gives
    // 200 / 1.3 = 153, so 102. A channel at 255 stays there, and the result is opaque.
    juce::Colour brightened (juce::uint32 argb, float by)
    {
        auto const c = juce::Colour (argb);
        auto const up = [by] (juce::uint8 v) { return (juce::uint8) (255 - (int) ((255 - v) / (1.0f + by))); };
        return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()));
    }

    /** The colours of the glyphs painted, each once. */
    juce::Array<juce::Colour> glyphColours (PaintRecorder const& r)
    {
        // Colours stay in the order they were first painted. A size of 1 therefore means the whole
        // caption has one colour, and callers assert that size before they read element 0, since
        // no glyphs give an empty array.
        juce::Array<juce::Colour> colours;
        for (auto const& glyph : r.glyphs())
            colours.addIfNotAlreadyThere (glyph.colour);
        return colours;
    }

    //==========================================================================
    TEST (Pills, OnOffHoveredAndDisabled)
    {
        enum class State
        {
            on,
            onHovered,
            off,
            offHovered,
            // The two disabled states differ in where the flag is set: on the button itself, or on
            // its parent while the button's own flag stays on. JUCE's isEnabled() is false in both
            // cases, so both must look the same.
            disabled,
            disabledByParent
        };
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            SkinScope scope (skin);
            auto const& p = getPalette (skin);
            auto const panel = of (p.panel);
            // A disabled caption starts from dim moved 35 % of the way to the panel colour and is
            // then passed through legible::reach with 3.0. The off caption below starts from plain
            // dim and uses 5.0, so the two expectations come from different inputs.
            auto const dimBlend = legible::reach (of (p.dim).interpolatedWith (panel, 0.35f), panel, 3.0f);

            struct Case
            {
                State state;
                juce::Colour face;
                juce::Colour text;
            };
            // A lit pill looks the same hovered or not, while an unlit one gets a lighter face and
            // full text colour under the mouse. The numbers in the trace follow the enum, so
            // "state 3" is offHovered.
            Case const cases[] = {
                { State::on, of (p.text, 0xd9), of (p.deep) },
                { State::onHovered, of (p.text, 0xd9), of (p.deep) },
                { State::off, of (p.deep), legible::reach (of (p.dim), panel, 5.0f) },
                { State::offHovered, brightened (p.button, 0.06f), of (p.text) },
                { State::disabled, of (p.deep), dimBlend },
                { State::disabledByParent, of (p.deep), dimBlend },
            };
            for (auto const& c : cases)
            {
                SCOPED_TRACE ("state " + juce::String ((int) c.state) + " in skin " + juce::String ((int) skin));
                juce::Component parent;
                juce::TextButton button ("PLAY");
                parent.addAndMakeVisible (button);
                button.setBounds (0, 0, 80, 24);
                button.setToggleState (c.state == State::on || c.state == State::onHovered, juce::dontSendNotification);
                button.setEnabled (c.state != State::disabled);
                // The parent is switched off after the button was added to it, so the button takes
                // the state over from its parent and its own setEnabled (true) does not help.
                parent.setEnabled (c.state != State::disabledByParent);
                auto const hovered = c.state == State::onHovered || c.state == State::offHovered;

                PaintRecorder r (80, 24);
                // The last argument says the button is held down. It is true for all six states,
                // so the expected colours also show that pressing a pill changes none of them. Red
                // stands in for the background colour JUCE hands over, which makes any use of it
                // countable.
                scope.look().drawButtonBackground (r.graphics(), button, juce::Colours::red, hovered, true);
                scope.look().drawButtonText (r.graphics(), button, hovered, true);

                EXPECT_EQ (r.fillsOf (c.face), 1);
                EXPECT_EQ (r.fillsOf (juce::Colours::red), 0) << "the given colour is never used";
                auto const colours = glyphColours (r);
                ASSERT_EQ (colours.size(), 1);
                EXPECT_EQ (colours[0].getARGB(), c.text.getARGB());
                EXPECT_FLOAT_EQ (r.glyphs().front().font.getHeight(), 14.0f);
            }
        }
    }

    // REC: the header gives it the hot colour as its on colour, and as its
    // off-text colour while a take is armed or ending.
    TEST (Pills, AButtonsOwnColoursLightItAndMarkItBetweenBlinks)
    {
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            SkinScope scope (skin);
            auto const& p = getPalette (skin);
            auto const hot = of (p.hot);
            struct Case
            {
                char const* what;
                bool on, ownOffText;
                juce::Colour face, text;
                int hotFills;  // the face and the edge
            };
            // The first two rows differ just in the off-text colour and expect the same pill: a
            // lit button takes its caption from deep and ignores the colour set for the off state.
            // In the third row the face is deep, so the one hot fill is the edge. Its caption is
            // hot too but does not raise the count, as glyphs are recorded apart from fills.
            Case const cases[] = {
                { "recording: a hot pill", true, false, hot, of (p.deep), 1 },
                { "armed or ending, lit: a hot pill", true, true, hot, of (p.deep), 1 },
                { "armed or ending, between blinks: hot text and edge", false, true, of (p.deep), hot, 1 },
                { "idle: a field like any other", false, false, of (p.deep),
                  legible::reach (of (p.dim), of (p.panel), 5.0f), 0 },
            };
            for (auto const& c : cases)
            {
                SCOPED_TRACE (juce::String (c.what) + " in skin " + juce::String ((int) skin));
                juce::TextButton button ("REC");
                button.setBounds (0, 0, 50, 24);
                button.setToggleState (c.on, juce::dontSendNotification);
                button.setColour (juce::TextButton::buttonOnColourId, hot);
                // Set just for the rows that have it. The idle row must find no colour of its own
                // on the button, so that the look falls back to the dim caption made legible
                // against the panel.
                if (c.ownOffText)
                    button.setColour (juce::TextButton::textColourOffId, hot);

                PaintRecorder r (50, 24);
                scope.look().drawButtonBackground (r.graphics(), button, juce::Colours::red, false, false);
                scope.look().drawButtonText (r.graphics(), button, false, false);

                EXPECT_EQ (r.fillsOf (c.face), 1);
                EXPECT_EQ (r.fillsOf (hot), c.hotFills);
                // 0xd9 is the alpha of the ordinary lit face in the test above. Finding none of it
                // shows that the button's own on colour replaces the usual face instead of being
                // painted over it.
                EXPECT_EQ (r.fillsOf (of (p.text, 0xd9)), 0) << "never lit like PLAY";
                auto const colours = glyphColours (r);
                ASSERT_EQ (colours.size(), 1);
                EXPECT_EQ (colours[0].getARGB(), c.text.getARGB());
            }
        }
    }

    // The meter has seven blocks, and the lit and faint ones must add up to that. Level 0.5 is 3.5
    // blocks and lights 4, which leaves 7 - 4 - 0 = 3 faint ones; level 1 lights 6 in water and
    // the seventh in hot, which leaves none.
    TEST (LevelMeter, WaterBlocksInADeepWellTheLastOneHot)
    {
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            SkinScope scope (skin);
            auto const& p = getPalette (skin);
            struct Case
            {
                float level;
                int water, hot;  // lit blocks
            };
            for (auto const c : { Case { 0.0f, 0, 0 }, Case { 0.5f, 4, 0 }, Case { 1.0f, 6, 1 } })
            {
                SCOPED_TRACE ("level " + juce::String (c.level) + " in skin " + juce::String ((int) skin));
                PaintRecorder r (60, 20);
                scope.look().drawLevelMeter (r.graphics(), 60, 20, c.level);
                EXPECT_EQ (r.fillsOf (of (p.deep)), 1);
                EXPECT_EQ (r.fillsOf (of (p.water)), c.water);
                EXPECT_EQ (r.fillsOf (of (p.hot)), c.hot);
                // An unlit block keeps its own colour at alpha 0x33. The two faint colours are
                // summed, so the test does not say which of the unlit blocks is the hot one.
                EXPECT_EQ (r.fillsOf (of (p.water, 0x33)) + r.fillsOf (of (p.hot, 0x33)), 7 - c.water - c.hot);
                EXPECT_EQ (r.fillsOf (juce::Colours::red), 0);
            }
        }
    }

    TEST (Pills, ALongCaptionIsSqueezedIntoOneLine)
    {
        SkinScope scope (Skin::varo);
        juce::TextButton button ("A CAPTION FAR TOO LONG FOR ITS PILL");
        button.setBounds (0, 0, 90, 24);
        PaintRecorder r (90, 24);
        scope.look().drawButtonText (r.graphics(), button, false, false);
        // A caption broken into two lines would put its later glyphs lower. Comparing the top of
        // each glyph with that of the first one shows a single line without depending on how far
        // the text was squeezed.
        for (auto const& glyph : r.glyphs())
            EXPECT_NEAR (glyph.bounds.getY(), r.glyphs().front().bounds.getY(), 0.01f);
    }

    //==========================================================================
    TEST (ComboBoxes, TheArrowDimsInADisabledPanel)
    {
        SkinScope scope (Skin::moravel);
        auto const& p = getPalette (Skin::moravel);
        // The box itself is never disabled, just the panel around it, so the arrow's colour has to
        // come from the state the box takes over from its parent.
        for (auto const enabled : { true, false })
        {
            juce::Component panel;
            juce::ComboBox box;
            panel.addAndMakeVisible (box);
            box.setBounds (0, 0, 120, 24);
            panel.setEnabled (enabled);

            PaintRecorder r (120, 24);
            // The four zeros are the button rectangle JUCE passes along. The arrow still lands at
            // x 107.5 to 113.5 in a box 120 wide, so its place comes from the size of the box and
            // not from that rectangle.
            scope.look().drawComboBox (r.graphics(), 120, 24, false, 0, 0, 0, 0, box);
            EXPECT_EQ (r.ops().back().colour, enabled ? of (p.text, 0x99) : of (p.dim, 0x66));
            // back() is the arrow because it is painted last. Anything painted after it in
            // drawComboBox would break both of these checks.
            EXPECT_EQ (r.ops().back().bounds, juce::Rectangle<float> (107.5f, 10.5f, 6.0f, 3.5f));
        }
    }

    TEST (ComboBoxes, TheTextSitsLeftInTheBodyFont)
    {
        SkinScope scope (Skin::varo);
        juce::ComboBox box;
        box.setBounds (0, 0, 140, 26);
        juce::Label label;
        scope.look().positionComboBoxText (box, label);
        // The label starts 4 px in and ends at 4 + 124 = 128, which leaves 12 px of the 140 at the
        // right end for the arrow. It keeps the full height, and the centred-left justification
        // sets the text in the middle.
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (4, 0, 124, 26));
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), of (getPalette (Skin::varo).text));
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    }

    //==========================================================================
    TEST (LinearSliders, AValueBarFromTheOrigin)
    {
        SkinScope scope (Skin::varo);
        auto const bar = of (getPalette (Skin::varo).text, 0xcc);
        struct Case
        {
            char const* what;
            double minimum, maximum;
            float pos;  // the thumb's x
            juce::Rectangle<float> expected;  // empty: no bar at all
        };
        // The track runs from x = 10 to 210, with its middle at 110. The bar starts where the
        // value 0 lies and not always at the left end: a thumb at 110 gives no bar in -1..1, whose
        // zero is at 110 too, but 100 px in 0..1, whose zero is at 10.
        Case const cases[] = {
            { "-1..1 at 0: no bar", -1.0, 1.0, 110.0f, {} },
            { "-1..1 at 1: from the centre to the right", -1.0, 1.0, 210.0f, { 110.0f, 8.5f, 100.0f, 3.0f } },
            { "-1..1 at -1: from the left end to the centre", -1.0, 1.0, 10.0f, { 10.0f, 8.5f, 100.0f, 3.0f } },
            { "0..1 at 0.5: from the left end", 0.0, 1.0, 110.0f, { 10.0f, 8.5f, 100.0f, 3.0f } },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            slider.setRange (c.minimum, c.maximum);
            PaintRecorder r (220, 20);
            scope.look().drawLinearSlider (r.graphics(), 10, 0, 200, 20, c.pos, 0, 0, juce::Slider::LinearHorizontal,
                                           slider);
            juce::Rectangle<float> drawn;
            // The bar is picked out by its colour and its height of 3, which leaves the track and
            // the thumb aside. Bars of no width are skipped, so drawn stays empty for the first
            // case and equals its {}.
            for (auto const& op : r.ops())
                if (op.colour == bar && op.bounds.getHeight() == 3.0f && op.bounds.getWidth() > 0.0f)
                    drawn = op.bounds;
            EXPECT_EQ (drawn, c.expected);
        }
    }

    TEST (LinearSliders, VerticalOnesAreFadersFilledWithWater)
    {
        SkinScope scope (Skin::moravel);
        auto const& p = getPalette (Skin::moravel);
        for (auto const enabled : { true, false })
        {
            juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
            slider.setEnabled (enabled);
            PaintRecorder r (40, 200);
            scope.look().drawLinearSlider (r.graphics(), 0, 0, 40, 200, 60.0f, 0, 0, juce::Slider::LinearVertical,
                                           slider);
            // The checks below rely on the painting order: well, fill, thumb. The count is
            // asserted first because they index into the list.
            ASSERT_EQ (r.ops().size(), 3u);
            EXPECT_EQ (r.ops()[0].colour, of (p.deep));
            EXPECT_EQ (r.ops()[1].colour, enabled ? of (p.water, 0xbf) : of (p.dim, 0x66));
            // Position 60 is the top of the fill, which reaches down to the bottom: 200 - 60 =
            // 140. The 4 px are centred in the width of 40, and the thumb's 6 px are centred on
            // the position, from 57 to 63.
            EXPECT_EQ (r.ops()[1].bounds, juce::Rectangle<float> (18.0f, 60.0f, 4.0f, 140.0f));
            EXPECT_EQ (r.ops()[2].colour, of (p.text, 0xd9)) << "the thumb, not hovered";
            EXPECT_EQ (r.ops()[2].bounds, juce::Rectangle<float> (11.0f, 57.0f, 18.0f, 6.0f));
        }
    }

    //==========================================================================
    TEST (Knobs, TicksByTheSmallerSideLitUpToTheValue)
    {
        SkinScope scope (Skin::varo);
        auto const& p = getPalette (Skin::varo);
        auto const lit = of (p.text, 0xcc);
        auto const unlit = brightened (p.outline, 0.3f);
        struct Case
        {
            int side;  // of the knob's area, 4 less than the control
            float pos;
            bool enabled;
            int lit, unlit;
        };
        // The number of ticks steps from 20 at a side of 44 to 28 at 45. The lit share follows the
        // position: 0.5 of 28 is 14, and 0.25 of 20 is 5. A disabled knob lights none, even at
        // 1.0, so all its 20 ticks count as unlit.
        Case const cases[] = {
            { 44, 0.0f, true, 0, 20 },  { 44, 1.0f, true, 20, 0 }, { 45, 0.0f, true, 0, 28 },
            { 45, 1.0f, true, 28, 0 },  { 45, 0.5f, true, 14, 14 }, { 44, 1.0f, false, 0, 20 },
            { 30, 0.25f, true, 5, 15 },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE ("side " + juce::String (c.side) + " at " + juce::String (c.pos));
            juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            slider.setEnabled (c.enabled);
            // A wide control: the smaller side decides.
            PaintRecorder r (c.side + 40, c.side + 4);
            // The control is 40 px wider than the knob's area and 4 px higher, so only the height
            // gives back c.side. Measured by its width, the 44 px cases would be well past the
            // step at 45. The two angles span 270 degrees, symmetric about the top.
            scope.look().drawRotarySlider (r.graphics(), 0, 0, c.side + 40, c.side + 4, c.pos,
                                           -0.75f * juce::MathConstants<float>::pi,
                                           0.75f * juce::MathConstants<float>::pi, slider);
            EXPECT_EQ (r.fillsOf (lit), c.lit);
            EXPECT_EQ (r.fillsOf (unlit), c.unlit);
            EXPECT_EQ (r.fillsOf (of (p.text, c.enabled ? 0xf2 : 0x59)), 1) << "the pointer";
        }
    }

    //==========================================================================
    TEST (Tooltips, OpenOnTheSideWithRoomAndStayInTheArea)
    {
        SkinScope scope (Skin::varo);
        auto const text = juce::String ("Close HISTORY (ESC)");
        auto const layout = LookAndFeel::tooltipLayout (text, 300.0f);
        // The box is the text's size rounded up plus a margin, 22 px across and 16 px down. The
        // expected rectangles are built from the measured text, so they hold whatever the font's
        // exact widths are.
        auto const w = (int) std::ceil (layout.getWidth()) + 22;
        auto const h = (int) std::ceil (layout.getHeight()) + 16;
        juce::Rectangle<int> const screen (0, 0, 1000, 800);

        struct Case
        {
            char const* what;
            juce::Point<int> at;
            juce::Rectangle<int> area;
            juce::Rectangle<int> expected;
        };
        // The offsets depend on the side: 16 right and 20 below the mouse, or 12 left and 8 above
        // it, measured from the far edge of the box. With the mouse at 20 in an area w + 30 wide,
        // the left edge would be 36 and the right one 6 px outside, so the box moves back to 30.
        // The halves are those of the area: 1990 lies right of 1500, the middle of 1000 to 2000.
        Case const cases[] = {
            { "top left: right of and below the mouse", { 100, 100 }, screen, { 116, 120, w, h } },
            { "the middle counts as the left and top half", { 500, 400 }, screen, { 516, 420, w, h } },
            { "right half: left of the mouse", { 900, 100 }, screen, { 900 - (w + 12), 120, w, h } },
            { "bottom half: above the mouse", { 100, 700 }, screen, { 116, 700 - (h + 8), w, h } },
            { "bottom right corner", { 999, 799 }, screen, { 999 - (w + 12), 799 - (h + 8), w, h } },
            { "an area off the origin", { 1990, 110 }, { 1000, 100, 1000, 800 }, { 1990 - (w + 12), 130, w, h } },
            { "moved back into the area", { 20, 20 }, { 0, 0, w + 30, 1000 }, { 30, 40, w, h } },
            { "shrunk into an area too small", { 10, 10 }, { 0, 0, 60, 20 }, { 0, 0, 60, 20 } },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto const got = scope.look().getTooltipBounds (text, c.at, c.area);
            EXPECT_EQ (got, c.expected);
            EXPECT_TRUE (c.area.contains (got));
        }
    }

    TEST (Tooltips, DeepWithAMarkedEdgeAndTextInset)
    {
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            SkinScope scope (skin);
            auto const& p = getPalette (skin);
            PaintRecorder r (200, 40);
            scope.look().drawTooltip (r.graphics(), "Close HISTORY (ESC)", 200, 40);
            EXPECT_EQ (r.ops().front().colour, of (p.deep));
            EXPECT_EQ (r.ops().front().bounds, juce::Rectangle<float> (0, 0, 200, 40));
            // A lower bound, because the outline may be painted as more than one fill of the same
            // colour.
            EXPECT_GE (r.fillsOf (of (p.text, 0x66)), 2) << "the outline and the strip";
            auto const colours = glyphColours (r);
            ASSERT_EQ (colours.size(), 1);
            EXPECT_EQ (colours[0], of (p.text));
            // 11 px is half of the 22 px that getTooltipBounds adds to the text's width. The two
            // have to change together, or the text no longer fits the box made for it.
            EXPECT_NEAR (r.glyphs().front().bounds.getX(), 11.0f, 1.0f);
        }
    }

    TEST (PopupMenus, DeepWithAFaintOutline)
    {
        SkinScope scope (Skin::moravel);
        auto const& p = getPalette (Skin::moravel);
        PaintRecorder r (120, 80);
        scope.look().drawPopupMenuBackground (r.graphics(), 120, 80);
        EXPECT_EQ (r.ops().front().colour, of (p.deep));
        // The outline's alpha of 0x4c is lower than the 0x66 of a tooltip's, so this also keeps
        // the two kinds of box apart.
        EXPECT_GE (r.fillsOf (of (p.text, 0x4c)), 1);
        EXPECT_FLOAT_EQ (scope.look().getPopupMenuFont().getHeight(), 15.0f);
        EXPECT_EQ (scope.look().getPopupMenuBorderSize(), 4);
    }

    TEST (Tooltips, ALongTextWrapsIntoBalancedLines)
    {
        SkinScope scope (Skin::moravel);
        auto const layout = LookAndFeel::tooltipLayout (
            "Click a step to go there: every step between now and the one you click is undone or redone", 300.0f);
        EXPECT_GT (layout.getNumLines(), 1);
        EXPECT_LE (layout.getWidth(), 300.0f);
        auto const bounds = scope.look().getTooltipBounds (
            "Click a step to go there: every step between now and the one you click is undone or redone", {}, { 0, 0, 1000, 800 });
        // 322 is the 300 px limit on the text plus the 22 px margin. The box may be narrower, as
        // the lines are balanced.
        EXPECT_LE (bounds.getWidth(), 322);
    }

    TEST (Tooltips, ABoxThatLostAPixelToScalingKeepsItsLines)
    {
        // At 70 % size the tooltip's window is a pixel or two narrower than
        // the bounds asked for: the text keeps the lines the height was made for.
        SkinScope scope (Skin::moravel);
        for (juce::String const text : { "UNDO (ctrl-Z)", "REDO (ctrl-shift-Z)",
                                         "Click a step to go there: every step between now and the one you click is undone or redone" })
        {
            auto const bounds = scope.look().getTooltipBounds (text, {}, { 0, 0, 1000, 800 });
            auto const lines = LookAndFeel::tooltipLayout (text, 300.0f).getNumLines();
            // tooltipLayoutIn takes the width of the whole box, margin included, where
            // tooltipLayout takes the limit for the text alone. A loss of 0 checks that the two
            // agree on the lines before any pixel is missing.
            for (auto const lost : { 0, 1, 2 })
                EXPECT_EQ (LookAndFeel::tooltipLayoutIn (text, bounds.getWidth() - lost).getNumLines(), lines)
                    << text << ", " << lost << " px lost";
        }
        // A box far narrower wraps the text to fit it.
        EXPECT_GT (LookAndFeel::tooltipLayoutIn ("REDO (ctrl-shift-Z)", 80).getNumLines(), 1);
    }

} // namespace
} // namespace varo::moravel
