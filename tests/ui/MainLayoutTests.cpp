// The main window's layout at scale 1 in both skins, the docks' heights and
// the scaling of the design surface into the window.

#include <gtest/gtest.h>

#include "ui/MoravelLook.h"
#include "ui/MoravelMainLayout.h"

namespace varo::moravel
{
namespace
{
    using R = juce::Rectangle<int>;

    // The window's look-and-feel as the default one (as the main component
    // makes it), and the skin as it was, for one test.
    struct LookGuard
    {
        // The members are built before this body runs, so the pointer handed to JUCE refers to a
        // finished look.
        LookGuard() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
        ~LookGuard()
        {
            // This body runs before the member look is destroyed, so JUCE lets go of the pointer
            // while it is still valid.
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            currentSkin() = before;
        }
        LookAndFeel look;
        // Read when the guard is made, so the guard has to come before a test's first change of
        // the skin, or the changed skin would be put back.
        Skin before = currentSkin();
    };

    TEST (MainLayout, TheWordmarkWidthComesFromEachSkinsHeadingFont)
    {
        LookGuard guard;
        currentSkin() = Skin::varo;
        EXPECT_EQ (layout::wordmarkWidth (LookAndFeel::heading (24.0f)), 109);
        currentSkin() = Skin::moravel;
        EXPECT_EQ (layout::wordmarkWidth (LookAndFeel::heading (24.0f)), 232);
    }

    TEST (MainLayout, TheHeaderFollowsTheWordmark)
    {
        struct Row
        {
            int d;
            R nameSpot, rig, save, add, tempo, play, rec;
            int barWidth;  // 110, or less where the box would reach the keys
        };
        // The name spot is the wordmark's width plus 8, and the rig box starts at the width plus
        // 44: 109 gives 153 and 232 gives 276. The items to its right keep their distances, so REC
        // moves by the same 123, from 701 to 824.
        for (auto const& row : {
                 Row { 109, { 18, 12, 117, 32 }, { 153, 14, 230, 30 }, { 391, 17, 54, 24 }, { 451, 17, 62, 24 },
                       { 531, 15, 96, 28 }, { 635, 17, 60, 24 }, { 701, 17, 50, 24 }, 110 },
                 Row { 232, { 18, 12, 240, 32 }, { 276, 14, 230, 30 }, { 514, 17, 54, 24 }, { 574, 17, 62, 24 },
                       { 654, 15, 96, 28 }, { 758, 17, 60, 24 }, { 824, 17, 50, 24 }, 44 },
             })
        {
            auto const h = layout::header (row.d);
            EXPECT_EQ (h.nameSpot, row.nameSpot) << row.d;
            EXPECT_EQ (h.rig, row.rig) << row.d;
            EXPECT_EQ (h.save, row.save) << row.d;
            EXPECT_EQ (h.add, row.add) << row.d;
            EXPECT_EQ (h.tempo, row.tempo) << row.d;
            EXPECT_EQ (h.play, row.play) << row.d;
            EXPECT_EQ (h.rec, row.rec) << row.d;
            // The box starts 14 after REC and stops 6 before the first key at 938, so at 932. With
            // REC ending at 751 it runs from 765 to 875 at its full 110; with REC ending at 874 it
            // starts at 888 and has 44 left.
            EXPECT_EQ (layout::barText (h.rec, h.keys[0]), R (row.rec.getRight() + 14, 16, row.barWidth, 24)) << row.d;
        }
    }

    TEST (MainLayout, TheBarPositionNeverRunsUnderTheKeys)
    {
        // In MORAVEL the wordmark pushes REC to 874 and leaves 44 units before
        // the RANDOM key: the text gets smaller, then narrower, but stays whole.
        LookGuard guard;
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            currentSkin() = skin;
            auto const h = layout::header (layout::wordmarkWidth (LookAndFeel::heading (24.0f)));
            auto const box = layout::barText (h.rec, h.keys[0]);
            EXPECT_LE (box.getRight(), h.keys[0].getX() - 6) << (int) skin;
            EXPECT_GE (box.getX(), h.rec.getRight() + 14) << (int) skin;
            // Longer and longer positions, so that both ways of fitting, a lower height and a
            // narrower scale, have to stay within their limits of 10 and 0.75.
            for (auto const* text : { "BAR 1.1", "BAR 13.3", "BAR 999.4", "BAR 9999.4" })
            {
                auto const font = layout::barFont (text, (float) box.getWidth());
                EXPECT_LE (font.getStringWidthFloat (text), (float) box.getWidth()) << text << " skin " << (int) skin;
                EXPECT_GE (font.getHeight(), 10.0f) << text;
                EXPECT_GE (font.getHorizontalScale(), 0.75f) << text << " skin " << (int) skin;
            }
        }
        // Where there is room the text keeps the data font at 13.
        currentSkin() = Skin::varo;
        // The longest of the texts above in the full 110 box: neither the height nor the
        // horizontal scale may give way.
        EXPECT_FLOAT_EQ (layout::barFont ("BAR 9999.4", 110.0f).getHeight(), LookAndFeel::data (13.0f).getHeight());
        EXPECT_FLOAT_EQ (layout::barFont ("BAR 9999.4", 110.0f).getHorizontalScale(), 1.0f);
    }

    TEST (MainLayout, KeysTabsSceneBarAndPages)
    {
        auto const h = layout::header (109);
        // Keys 28 wide with gaps of 4, so a step of 32; the last one ends at 1130 + 28 = 1158,
        // where the scene bar and the docks end too.
        int const keyX[] { 938, 970, 1002, 1034, 1066, 1098, 1130 };
        for (size_t i = 0; i < h.keys.size(); ++i)
            EXPECT_EQ (h.keys[i], R (keyX[i], 15, 28, 28)) << i;
        int const tabX[] { 18, 168, 318, 468 };
        for (size_t i = 0; i < h.tabs.size(); ++i)
            EXPECT_EQ (h.tabs[i], R (tabX[i], 68, 142, 22)) << i;
        EXPECT_EQ (h.sceneBar, R (708, 68, 450, 22));
        EXPECT_EQ (layout::pageArea(), R (18, 96, 1144, 608));
        // The page area drawn in by 8 on each side: 18 + 8 = 26 and 1144 - 16 = 1128.
        EXPECT_EQ (layout::innerPageArea(), R (26, 104, 1128, 592));
        EXPECT_EQ (layout::historyDock(), R (838, 98, 320, 400));
    }

    TEST (MainLayout, DocksGrowARowOf30PerFullRowOfChips)
    {
        struct Row
        {
            int chips;
            int random, reset;  // heights
        };
        // The counts sit on both sides of a row's end. RANDOM fits six chips in a row, so 7 adds
        // 30 and 13 adds 60; RESET fits eight, so 8 still gives 146 and 9 gives 176.
        for (auto const& row : { Row { 3, 146, 146 }, Row { 5, 146, 146 }, Row { 6, 146, 146 }, Row { 7, 176, 146 },
                                 Row { 8, 176, 146 }, Row { 9, 176, 176 }, Row { 13, 206, 176 } })
        {
            // The docks differ in width but share the right edge: 598 + 560 and 498 + 660 are both
            // 1158.
            EXPECT_EQ (layout::randomDock (row.chips), R (598, 98, 560, row.random)) << row.chips;
            EXPECT_EQ (layout::resetDock (row.chips), R (498, 98, 660, row.reset)) << row.chips;
        }
    }

    TEST (MainLayout, TheSurfaceIsScaledUniformlyAndCentred)
    {
        struct Row
        {
            int w, h;
            float scale;
            juce::Point<float> topLeft, bottomRight;
        };
        // The smaller of width / 1180 and height / 720 is the scale, and what is left over is
        // split in two. At 2360 x 2000 the width gives 2, the surface is 1440 high, and half of
        // the remaining 560 puts its top at 280.
        for (auto const& row : {
                 Row { 590, 720, 0.5f, { 0, 180 }, { 590, 540 } },
                 Row { 1780, 720, 1.0f, { 300, 0 }, { 1480, 720 } },
                 Row { 1180, 720, 1.0f, { 0, 0 }, { 1180, 720 } },
                 Row { 2360, 2000, 2.0f, { 0, 280 }, { 2360, 1720 } },
             })
        {
            EXPECT_FLOAT_EQ (layout::scaleFor (row.w, row.h), row.scale) << row.w << "x" << row.h;
            auto const t = layout::surfaceTransform (row.w, row.h);
            EXPECT_EQ (juce::Point<float> (0, 0).transformedBy (t), row.topLeft) << row.w << "x" << row.h;
            EXPECT_EQ (juce::Point<float> (1180, 720).transformedBy (t), row.bottomRight) << row.w << "x" << row.h;
        }
    }
} // namespace
} // namespace varo::moravel
