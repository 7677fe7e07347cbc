// The window arithmetic: the main window's scale on a display, its content
// size, holding it on its display, the scale a resize reports, the display
// chosen for a window or the mouse, and how a product editor fits its room.

#include <gtest/gtest.h>

#include <limits>

#include "app/MoravelWindows.h"

namespace varo::fit
{
namespace
{
    using Rect = juce::Rectangle<int>;
    using Size = juce::Point<int>;

    //==========================================================================
    struct ScaleRow
    {
        char const* what;
        float asked;
        // An empty area, or one with no width, sets no limit, so the scale is just held to its
        // range.
        Rect area;
        float expected;
    };

    // googletest finds this function through the type's namespace and prints the row's words in a
    // failure; without it the raw bytes of the struct would be shown.
    void PrintTo (ScaleRow const& row, std::ostream* os) { *os << row.what; }

    class ScaleFor : public testing::TestWithParam<ScaleRow> {};

    // The asked scale is first held to 0.5 to 1.75 and then lowered until the design size fits the
    // area, though not below 0.5.
    TEST_P (ScaleFor, ClampsThenFitsTheDisplay)
    {
        auto const& row = GetParam();
        EXPECT_FLOAT_EQ (scaleFor (row.asked, row.area), row.expected);
    }

    // The fit takes 16 off the width and 64 off the height. For 1000 x 700, 984 / 1180 is about
    // 0.83 and 636 / 720 about 0.88, so the width decides; for 1440 x 900 the height does. At the
    // 0.5 limit this needs 590 + 16 = 606 by 360 + 64 = 424. Values that aren't finite become 1.0
    // before the range is applied, or infinity would give 1.75.
    INSTANTIATE_TEST_SUITE_P (
        Rows, ScaleFor,
        testing::Values (
            ScaleRow { "0.3 is raised to 0.5 before any screen limit", 0.3f, {}, 0.5f },
            ScaleRow { "2.0 is lowered to 1.75 before any screen limit", 2.0f, {}, 1.75f },
            ScaleRow { "an area 0 wide only clamps", 1.2f, Rect (0, 0, 0, 700), 1.2f },
            ScaleRow { "a 1000 x 700 area lowers 1.0 by its width", 1.0f, Rect (0, 0, 1000, 700), 984.0f / 1180.0f },
            ScaleRow { "a 1440 x 900 area lowers 1.75 by its height", 1.75f, Rect (0, 0, 1440, 900), 836.0f / 720.0f },
            ScaleRow { "the screen never raises the scale", 0.6f, Rect (0, 0, 1440, 900), 0.6f },
            ScaleRow { "an area narrower than 606 stays at 0.5", 1.0f, Rect (0, 0, 605, 900), 0.5f },
            ScaleRow { "an area lower than 424 stays at 0.5", 1.0f, Rect (0, 0, 1440, 423), 0.5f },
            ScaleRow { "a 1 x 1 area gives 0.5", 1.0f, Rect (5, 5, 1, 1), 0.5f },
            ScaleRow { "the area's position doesn't matter", 1.0f, Rect (-1000, 300, 1000, 700), 984.0f / 1180.0f },
            ScaleRow { "not a number is the default 1.0", std::numeric_limits<float>::quiet_NaN(), {}, 1.0f },
            ScaleRow { "infinity is the default 1.0", std::numeric_limits<float>::infinity(), {}, 1.0f },
            ScaleRow { "minus infinity fits the display as 1.0 does", -std::numeric_limits<float>::infinity(),
                       Rect (0, 0, 1000, 700), 984.0f / 1180.0f }));

    //==========================================================================
    struct SizeRow
    {
        float scale;
        Size expected;
    };

    class ContentSize : public testing::TestWithParam<SizeRow> {};

    TEST_P (ContentSize, IsTheDesignSizeTimesTheScaleRoundedHalvesToEven)
    {
        EXPECT_EQ (contentSize (GetParam().scale), GetParam().expected);
    }

    // Halves go to the even neighbour: 600.5 becomes 600 and 601.5 becomes 602, where rounding
    // halves up would give 601 for the first. The widths of these two rows, about 984.15 and
    // 985.79, round in the usual way.
    INSTANTIATE_TEST_SUITE_P (Rows, ContentSize,
                              testing::Values (SizeRow { 1.0f, { 1180, 720 } },
                                               SizeRow { 0.5f, { 590, 360 } },
                                               SizeRow { 1.75f, { 2065, 1260 } },
                                               SizeRow { 984.0f / 1180.0f, { 984, 600 } },
                                               // 720 x these are exactly 600.5 and 601.5
                                               SizeRow { 0.8340277671813965f, { 984, 600 } },
                                               SizeRow { 0.8354166746139526f, { 986, 602 } }));

    TEST (ScaleOfSize, IsTheSmallerRatioUnclamped)
    {
        // The width would allow 1500 / 1180, about 1.27, but the height gives 720 / 720, so 1.0 is
        // the result.
        EXPECT_FLOAT_EQ (scaleOfSize (1500, 720), 1.0f);
        EXPECT_FLOAT_EQ (scaleOfSize (2000, 1260), 2000.0f / 1180.0f);  // stopped at the height limit
        EXPECT_FLOAT_EQ (scaleOfSize (2065, 2000), 1.75f);
        // About 0.34, below the 0.5 that scaleFor holds to: this function reports the ratio as it
        // is.
        EXPECT_FLOAT_EQ (scaleOfSize (400, 720), 400.0f / 1180.0f);
    }

    //==========================================================================
    struct KeepRow
    {
        char const* what;
        Rect window;
        Rect area;
        Rect expected;
    };

    void PrintTo (KeepRow const& row, std::ostream* os) { *os << row.what; }

    class KeepInside : public testing::TestWithParam<KeepRow> {};

    // The top 32 pixels of the area are left free. The window is first cut to the room that
    // remains and then moved until it lies inside, so its size changes just when it doesn't fit.
    TEST_P (KeepInside, HoldsTheWindowBelowTheTopMargin)
    {
        EXPECT_EQ (keepInside (GetParam().window, GetParam().area), GetParam().expected);
    }

    // Off the bottom right, 1440 - 800 gives x 640 and 900 - 500 gives y 400. The large window
    // becomes 1440 x 868, the height less the margin. In an area 20 high nothing is left below the
    // margin, so the height becomes 0 and not negative.
    INSTANTIATE_TEST_SUITE_P (
        Rows, KeepInside,
        testing::Values (
            KeepRow { "inside stays", Rect (100, 100, 800, 500), Rect (0, 0, 1440, 900), Rect (100, 100, 800, 500) },
            KeepRow { "above the margin comes down", Rect (100, 10, 800, 500), Rect (0, 0, 1440, 900), Rect (100, 32, 800, 500) },
            KeepRow { "off the left comes back", Rect (-300, 100, 800, 500), Rect (0, 0, 1440, 900), Rect (0, 100, 800, 500) },
            KeepRow { "off the bottom right comes back", Rect (1000, 700, 800, 500), Rect (0, 0, 1440, 900), Rect (640, 400, 800, 500) },
            KeepRow { "larger than the area is shrunk", Rect (50, 50, 2065, 1260), Rect (0, 0, 1440, 900), Rect (0, 32, 1440, 868) },
            KeepRow { "an area of another display", Rect (-500, -500, 1180, 720), Rect (1440, 0, 1920, 1080), Rect (1440, 32, 1180, 720) },
            KeepRow { "an area lower than the margin", Rect (10, 10, 300, 200), Rect (0, 0, 1440, 20), Rect (10, 32, 300, 0) },
            KeepRow { "an empty area leaves the window", Rect (-300, -300, 800, 500), Rect (0, 0, 0, 900), Rect (-300, -300, 800, 500) }));

    //==========================================================================
    std::vector<Rect> const twoSideBySide { Rect (0, 0, 1440, 900), Rect (1440, 0, 1920, 1080) };

    // Where displays overlap equally the later one wins, which also covers a window that touches
    // none: each overlap is 0, so the last display is chosen. Without displays there is no index
    // to give, hence -1.
    TEST (ByOverlap, ChoosesTheLargestOverlapAndTheLaterOnATie)
    {
        EXPECT_EQ (byOverlap (twoSideBySide, Rect (100, 100, 800, 500)), 0);
        EXPECT_EQ (byOverlap (twoSideBySide, Rect (1000, 100, 800, 500)), 0);   // 440 wide on the first, 360 on the second
        EXPECT_EQ (byOverlap (twoSideBySide, Rect (1100, 100, 800, 500)), 1);   // 340 and 460
        EXPECT_EQ (byOverlap (twoSideBySide, Rect (1040, 100, 800, 500)), 1);   // 400 each: a tie
        EXPECT_EQ (byOverlap (twoSideBySide, Rect (5000, 5000, 10, 10)), 1);     // nowhere: the last
        EXPECT_EQ (byOverlap ({}, Rect (0, 0, 10, 10)), -1);
    }

    TEST (ByMouse, ChoosesTheDisplayUnderTheMouseElseTheNearestCentre)
    {
        EXPECT_EQ (byMouse (twoSideBySide, { 10, 10 }), 0);
        // x 1440 is one past the last column of the first display, so the point lies in the second
        // one alone.
        EXPECT_EQ (byMouse (twoSideBySide, { 1440, 0 }), 1);   // the left edge belongs to the display
        EXPECT_EQ (byMouse (twoSideBySide, { 1439, 899 }), 0);
        // The centres are (720, 450) and (2400, 540). The second is nearer in height, 4460 against
        // 4550, but 1700 away sideways against 20, so the distance has to count both directions.
        EXPECT_EQ (byMouse (twoSideBySide, { 700, 5000 }), 0);  // below both: nearer the first's centre
        EXPECT_EQ (byMouse (twoSideBySide, { 3400, 540 }), 1);  // right of both
        std::vector<Rect> const apart { Rect (0, 0, 100, 100), Rect (200, 0, 100, 100) };
        // The centres are (50, 50) and (250, 50), each 100 away from the mouse.
        EXPECT_EQ (byMouse (apart, { 150, 50 }), 1);            // between them, equally far: the later
        EXPECT_EQ (byMouse ({}, { 0, 0 }), -1);
    }

    //==========================================================================
    struct RoomRow
    {
        char const* what;
        std::optional<Rect> area;
        Size editor;
        Size expected;
    };

    void PrintTo (RoomRow const& row, std::ostream* os) { *os << row.what; }

    class ProductRoom : public testing::TestWithParam<RoomRow> {};

    // Takes the same 16 and 64 off the user area as the scale does, so 1440 x 900 leaves 1424 x
    // 836, and then the smaller of room and editor in each direction.
    TEST_P (ProductRoom, IsTheUserAreaLessTheMarginsNoLargerThanTheEditor)
    {
        EXPECT_EQ (productRoom (GetParam().area, GetParam().editor), GetParam().expected);
    }

    // No display and an empty area both mean no limit, so the editor keeps its size. A display of
    // 10 x 60 is a real limit: 10 - 16 and 60 - 64 are negative and end as 0.
    INSTANTIATE_TEST_SUITE_P (
        Rows, ProductRoom,
        testing::Values (RoomRow { "no display", std::nullopt, { 1500, 1000 }, { 1500, 1000 } },
                         RoomRow { "an empty user area", Rect (0, 0, 0, 900), { 1500, 1000 }, { 1500, 1000 } },
                         RoomRow { "a large editor on 1440 x 900", Rect (0, 0, 1440, 900), { 1500, 1000 }, { 1424, 836 } },
                         RoomRow { "a small editor keeps its size", Rect (0, 0, 1440, 900), { 420, 240 }, { 420, 240 } },
                         RoomRow { "a tiny display gives no room", Rect (0, 0, 10, 60), { 420, 240 }, { 0, 0 } }));

    //==========================================================================
    constexpr int kBars = 8;

    TEST (FitEditor, AFixedEditorTooLargeGoesIntoAViewportOfTheRoom)
    {
        // The arguments are the editor's size, whether it can be resized, its minimum, the room,
        // and the thickness of the scroll bars.
        auto const fit = fitEditor ({ 1500, 1000 }, false, {}, { 1424, 836 }, kBars);
        EXPECT_TRUE (fit.inViewport);
        EXPECT_EQ (fit.editor, Size (1500, 1000));
        EXPECT_EQ (fit.viewport, Size (1424, 836));
        EXPECT_EQ (fit.minimum, Size (200, 150));
        // The window may grow to the editor plus the bars, 1500 + 8 by 1000 + 8; beyond that there
        // would be nothing more to show.
        EXPECT_EQ (fit.maximum, Size (1508, 1008));
    }

    TEST (FitEditor, AResizableEditorTooLargeIsShrunkUniformly)
    {
        auto const fit = fitEditor ({ 1500, 1000 }, true, {}, { 1424, 836 }, kBars);
        EXPECT_FALSE (fit.inViewport);
        // The ratios are 1424 / 1500, about 0.95, and 836 / 1000, or 0.836. The smaller is used
        // for both sides to keep the shape: 1500 x 0.836 is 1254.
        EXPECT_EQ (fit.editor, Size (1254, 836));
    }

    TEST (FitEditor, AShrunkEditorStopsAtItsMinimumAndThenScrolls)
    {
        // Shrinking to fit would give 1254 x 836, below the minimum of 1300 x 900, so the editor
        // stops there. Its width fits the room and its height doesn't, so the viewport is 1300 x
        // 836.
        auto const fit = fitEditor ({ 1500, 1000 }, true, { 1300, 900 }, { 1424, 836 }, kBars);
        EXPECT_TRUE (fit.inViewport);
        EXPECT_EQ (fit.editor, Size (1300, 900));
        EXPECT_EQ (fit.viewport, Size (1300, 836));
        EXPECT_EQ (fit.maximum, Size (1308, 908));
    }

    TEST (FitEditor, AViewportWindowIsNeverSmallerThanItsMinimum)
    {
        auto const fit = fitEditor ({ 100, 1000 }, false, {}, { 100, 836 }, kBars);
        EXPECT_TRUE (fit.inViewport);
        EXPECT_EQ (fit.viewport, Size (100, 836));
        // 100 + 8 would be 108, less than the window's minimum width of 200, so the maximum is
        // raised to 200; otherwise the limits would contradict each other.
        EXPECT_EQ (fit.maximum, Size (200, 1008));
    }

    TEST (FitEditor, AnEditorThatFitsIsLeftAlone)
    {
        for (auto const resizable : { false, true })
        {
            // Editor and room are equal, which counts as fitting, so there is neither a viewport
            // nor any shrinking, whether or not the editor can be resized.
            auto const fit = fitEditor ({ 420, 240 }, resizable, {}, { 420, 240 }, kBars);
            EXPECT_FALSE (fit.inViewport);
            EXPECT_EQ (fit.editor, Size (420, 240));
        }
    }
} // namespace
} // namespace varo::fit
