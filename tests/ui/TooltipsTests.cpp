// The window's tooltips rest with the pointer: JUCE's tooltip window polls the
// pointer (and keeps the desktop's own poll going) for as long as it lives, so
// it is there only while the pointer moves over the window or a tip stands.

#include <gtest/gtest.h>

#include "ui/Display.h"
#include "ui/MoravelTooltips.h"

namespace varo::moravel
{
namespace
{
    struct Window final : juce::Component
    {
        Window() { addAndMakeVisible (child); }
        juce::Component child;
    };
} // namespace

TEST (Tooltips, ThereWhileThePointerMovesGoneOnceItRests)
{
    Window window;
    ui::Tooltips tips (window, 650);
    EXPECT_EQ (tips.window(), nullptr) << "nothing polls before the pointer comes";

    constexpr juce::uint32 t = 100000;
    tips.moved (t);
    auto* const first = tips.window();
    ASSERT_NE (first, nullptr);

    struct Case
    {
        juce::uint32 after;
        bool there;
    };
    for (auto const& c : { Case { 0, true }, Case { ui::Tooltips::restMs - 1, true }, Case { ui::Tooltips::restMs, false } })
    {
        tips.rest (t + c.after);
        EXPECT_EQ (tips.window() != nullptr, c.there) << c.after << " ms after the last move";
    }

    // The next move brings it back; a move keeps it from resting.
    tips.moved (t + 10000);
    ASSERT_NE (tips.window(), nullptr);
    tips.moved (t + 12000);
    tips.rest (t + 10000 + ui::Tooltips::restMs);
    EXPECT_NE (tips.window(), nullptr);
}

TEST (Tooltips, ATipThatStandsStaysWhileThePointerRests)
{
    VARO_SKIP_WITHOUT_DISPLAY();
    Window window;
    ui::Tooltips tips (window, 650);
    tips.moved (1000);
    ASSERT_NE (tips.window(), nullptr);
    tips.window()->displayTip ({ 100, 100 }, "A TIP");
    ASSERT_TRUE (tips.window()->isVisible());

    tips.rest (1000 + 10 * ui::Tooltips::restMs);
    ASSERT_NE (tips.window(), nullptr) << "a tip on the screen stays until the pointer moves";

    tips.window()->hideTip();
    tips.rest (1000 + 10 * ui::Tooltips::restMs);
    EXPECT_EQ (tips.window(), nullptr);
}

} // namespace varo::moravel
