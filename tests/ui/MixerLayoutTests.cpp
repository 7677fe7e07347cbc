// THE MIXER's layout and texts as plain functions: the row of strips with the
// gap before the returns and the scroll bar, the macro cells, the meter and
// the decibel text.

#include <gtest/gtest.h>

#include "ui/panels/MixerViewLayout.h"

namespace varo::moravel::ui
{
namespace
{
    // The areas tile the 1128 by 592 page: the master takes the last 124 pixels from x 1004, the
    // viewport stops 10 pixels before it at 994, and both run from y 66 down to the bottom edge.
    // The row tests below use the same 994 by 526, so a change to the page means new numbers there
    // too.
    TEST (MixerLayout, ThePageLeavesANineStripViewport)
    {
        auto const p = mixer::page (1128, 592);
        EXPECT_EQ (p.addReturn, juce::Rectangle<int> (0, 21, 110, 24));
        EXPECT_EQ (p.macros, juce::Rectangle<int> (124, 4, 1004, 58));
        EXPECT_EQ (p.master, juce::Rectangle<int> (1004, 66, 124, 526));
        EXPECT_EQ (p.viewport, juce::Rectangle<int> (0, 66, 994, 526));
    }

    struct RowCase
    {
        // firstReturn is the index of the first return in the row. Equal to count it means there
        // is none; 0 means the row begins with returns.
        int count, firstReturn;
        bool scrolls;
        int stripHeight, holderWidth;
    };

    class RowFit : public ::testing::TestWithParam<RowCase> {};

    // Strips are 104 wide and start 108 apart, with 16 more before the returns. A row that fits
    // gets a holder as wide as the viewport. One that scrolls gets 108 for each strip, so 1080 for
    // ten or 1096 with the gap, and gives up 10 pixels of height to the bar.
    TEST_P (RowFit, NineStripsFitAndTenScroll)
    {
        auto const c = GetParam();
        auto const r = mixer::row (c.count, c.firstReturn, 994, 526);
        EXPECT_EQ (r.scrolls, c.scrolls);
        EXPECT_EQ (r.holderHeight, c.stripHeight);
        EXPECT_EQ (r.holderWidth, c.holderWidth);
        ASSERT_EQ ((int) r.strips.size(), c.count);
        for (auto const& s : r.strips)
            EXPECT_EQ (s.getHeight(), c.stripHeight);
    }

    INSTANTIATE_TEST_SUITE_P (Counts, RowFit,
                              ::testing::Values (RowCase { 0, 0, false, 526, 994 },
                                                 RowCase { 9, 9, false, 526, 994 },     // no returns
                                                 RowCase { 9, 5, false, 526, 994 },     // 984 with the gap
                                                 RowCase { 9, 8, false, 526, 994 },     // eight strips and one return
                                                 RowCase { 9, 0, false, 526, 994 },     // only returns
                                                 RowCase { 10, 10, true, 516, 1080 },
                                                 RowCase { 10, 6, true, 516, 1096 }));

    TEST (MixerLayout, TheRowScrollsOnlyWhenTheStripsDoNotFit)
    {
        // Nine strips with the gap before a return end at 984, ten without a
        // return at 1076: the 4 pixels after the last strip do not count.
        struct Case
        {
            int count, firstReturn, viewport;
            bool scrolls;
        };
        // The gap also counts when the row opens with a return, so a lone return needs 16 + 104 =
        // 120 pixels.
        for (auto const c : { Case { 9, 8, 984, false }, Case { 9, 8, 983, true }, Case { 9, 9, 968, false },
                              Case { 9, 9, 967, true }, Case { 10, 10, 1076, false }, Case { 10, 10, 1075, true },
                              Case { 1, 1, 104, false }, Case { 1, 0, 120, false }, Case { 1, 0, 119, true } })
        {
            auto const r = mixer::row (c.count, c.firstReturn, c.viewport, 526);
            EXPECT_EQ (r.scrolls, c.scrolls) << c.count << " strips in " << c.viewport;
            // A holder of a full 108 for each strip would be too wide here: nine strips with the
            // gap would take 988 in a viewport of 984 and could be moved by 4 pixels.
            EXPECT_EQ (r.holderWidth == c.viewport, ! c.scrolls) << c.count << " strips in " << c.viewport;
            EXPECT_LE (r.strips.back().getRight(), r.holderWidth);
        }
    }

    TEST (MixerLayout, ReturnsStandApartBy16Pixels)
    {
        // A, B, then the returns R1, R2.
        auto const r = mixer::row (4, 2, 994, 526);
        std::vector<int> xs;
        for (auto const& s : r.strips)
            xs.push_back (s.getX());
        // The third strip starts at 2 * 108 + 16 = 232; after it the step is 108 again.
        EXPECT_EQ (xs, (std::vector<int> { 0, 108, 232, 340 }));
        EXPECT_EQ (r.strips[0].getWidth(), 104);
    }

    TEST (MixerLayout, MacroCellsOfTheRowAt1004By58)
    {
        // The cell width is whole pixels: 1004 / 8 gives 125, and the 4 pixels left over stay at
        // the right end.
        for (int i = 0; i < 8; ++i)
        {
            auto const cell = mixer::macroCell (1004, 58, i);
            EXPECT_EQ (cell.knob, juce::Rectangle<int> (i * 125 + 5, 8, 42, 42)) << i;
            EXPECT_EQ (cell.mapKey, juce::Rectangle<int> (i * 125 + 48, 38, 44, 18)) << i;
        }
    }

    TEST (MixerLayout, AStripStacksItsControlsFromTheTop)
    {
        // Two sends of 34 from y 46 end at 114, and the pan follows 6 pixels below. With no sends
        // the room of one knob is kept, so the pan stands at 46 + 34 + 6 = 86. The fader ends 24
        // above the bottom, and the meter is 6 shorter than it at both ends.
        auto const s = mixer::strip (104, 516, 2);
        EXPECT_EQ (s.onLight, juce::Rectangle<int> (8, 8, 14, 14));
        ASSERT_EQ (s.sends.size(), 2u);
        EXPECT_EQ (s.sends[0], juce::Rectangle<int> (8, 46, 34, 34));
        EXPECT_EQ (s.sends[1], juce::Rectangle<int> (8, 80, 34, 34));
        EXPECT_EQ (s.pan, juce::Rectangle<int> (32, 120, 40, 40));
        EXPECT_EQ (s.mute, juce::Rectangle<int> (10, 166, 40, 22));
        EXPECT_EQ (s.solo, juce::Rectangle<int> (54, 166, 40, 22));
        EXPECT_EQ (s.fader, juce::Rectangle<int> (8, 196, 62, 296));
        EXPECT_EQ (s.meter, juce::Rectangle<float> (80.0f, 202.0f, 10.0f, 284.0f));

        // Without sends their band stays all the same.
        EXPECT_EQ (mixer::strip (104, 516, 0).pan.getY(), 86);
    }

    TEST (MixerLayout, TheMasterKeepsAMeterColumnRightOfItsFader)
    {
        auto const m = mixer::master (124, 526);
        EXPECT_EQ (m.fader, juce::Rectangle<int> (8, 46, 74, 456));
        EXPECT_EQ (m.meter, juce::Rectangle<float> (86.0f, 52.0f, 26.0f, 444.0f));
    }

    struct DbCase
    {
        double value;
        char const* text;
    };

    class DbText : public ::testing::TestWithParam<DbCase> {};

    TEST_P (DbText, ReadsAsTheStripsShowIt)
    {
        EXPECT_EQ (mixer::decibels (GetParam().value), GetParam().text);
    }

    // The text is 20 * log10 of the value with one decimal: 1.25 gives 1.94 and reads "+1.9 dB".
    // At 0.0001, which is -80 dB, it turns to "-INF"; 0.00011 is just above that.
    INSTANTIATE_TEST_SUITE_P (Levels, DbText,
                              ::testing::Values (DbCase { 0.0, "-INF" }, DbCase { 0.0001, "-INF" },
                                                 DbCase { 0.5, "-6.0 dB" }, DbCase { 1.0, "0.0 dB" },
                                                 DbCase { 1.25, "+1.9 dB" }, DbCase { 0.00011, "-79.2 dB" }));

    TEST (Meter, PlusSixDecibelsFillsToTheTopWithTheHotPartAboveTheMark)
    {
        juce::Rectangle<float> const area { 10.0f, 20.0f, 10.0f, 66.0f };
        // The scale covers 66 dB, from -60 to +6, so in this area one decibel is one pixel. 2.0
        // lies slightly over the top and is held there.
        auto const m = mixer::meterFill (area, 2.0f);  // +6.02 dB
        EXPECT_FLOAT_EQ (m.water.getY(), 26.0f);      // the mark: 60 of 66 above the bottom
        EXPECT_FLOAT_EQ (m.water.getBottom(), 86.0f);
        EXPECT_FLOAT_EQ (m.hot.getY(), 20.0f);
        EXPECT_FLOAT_EQ (m.hot.getBottom(), 26.0f);
        EXPECT_EQ (m.tick, juce::Rectangle<float> (8.0f, 26.0f, 14.0f, 1.0f));
    }

    TEST (Meter, SixtyDecibelsDownLightsNothing)
    {
        // 0.001 is exactly -60 dB, the foot of the scale. Zero and negative peaks have no
        // logarithm and must still give empty parts.
        for (auto peak : { 0.001f, 0.0005f, 0.0f, -1.0f })
        {
            auto const m = mixer::meterFill ({ 0.0f, 0.0f, 10.0f, 100.0f }, peak);
            EXPECT_TRUE (m.water.isEmpty()) << peak;
            EXPECT_TRUE (m.hot.isEmpty()) << peak;
        }
    }

    TEST (Meter, ZeroDecibelsFillsUpToTheMarkWithNothingHot)
    {
        auto const m = mixer::meterFill ({ 0.0f, 0.0f, 10.0f, 66.0f }, 1.0f);
        EXPECT_NEAR (m.water.getHeight(), 60.0f, 1e-4);
        EXPECT_TRUE (m.hot.isEmpty());
    }
} // namespace
} // namespace varo::moravel::ui
