// The thanks page: its table, the layout at both ends of the name sizes, the
// fade-in, scrolling by wheel and keys, closing, and the name spot's clicks.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "ui/MoravelThanks.h"
#include "ui/MessageLoop.h"
#include "ui/SyntheticMouse.h"
#include "support/Snapshot.h"
#include "ui/SameImages.h"

namespace varo::thanks
{
namespace
{
    /** A mouse event at a point of the component, pressed there. */
    juce::MouseEvent eventAt (juce::Component& component, juce::Point<float> at,
                              juce::ModifierKeys mods = moravel::test::leftButton())
    {
        // The same point serves as position and press point, so the event counts as one where the
        // mouse has not moved.
        return moravel::test::mouseAt (component, at, mods, at);
    }
    using moravel::test::sameImages;

    // Returns copies in page order, so what a test holds stays valid when the page is built again.
    std::vector<Page::Item> itemsOf (Page const& page, Page::Style style)
    {
        std::vector<Page::Item> found;
        for (auto const& item : page.items)
            if (item.style == style)
                found.push_back (item);
        return found;
    }

    //==========================================================================
    TEST (ThanksTable, HoldsADedicationFourGroupsAndAClosingInPlainAscii)
    {
        ASSERT_EQ (std::size (entries), (size_t) 82);
        EXPECT_EQ (entries[0].kind, Entry::dedication);
        EXPECT_EQ (entries[81].kind, Entry::closing);

        std::vector<int> groups;
        // Entries 1 to 80 lie between the dedication and the closing. Each heading opens a new
        // count at 0 and each name adds to the latest one, so the list ends up with one number per
        // group.
        for (auto i = 1; i < 81; ++i)
        {
            if (entries[i].kind == Entry::heading)
                groups.push_back (0);
            else
            {
                ASSERT_EQ (entries[i].kind, Entry::name) << i;
                // Has to come before groups.back(), which is undefined on an empty vector.
                ASSERT_FALSE (groups.empty()) << "a name before the first heading";
                ++groups.back();
            }
        }
        // The four counts make 76 names; with four headings, the dedication and the closing that
        // gives the 82 entries asserted at the top.
        EXPECT_EQ (groups, (std::vector<int> { 32, 22, 3, 19 }));

        for (auto const& entry : entries)
            for (auto const* text : { entry.text, entry.note })
            {
                // Stops the test before the loop below would read through a null pointer.
                ASSERT_NE (text, nullptr);
                for (auto const* c = text; *c != 0; ++c)
                    EXPECT_TRUE (*c >= 32 && *c < 127) << text;
            }
        EXPECT_STRNE (entries[0].note, "");
        EXPECT_STRNE (entries[81].note, "");
    }

    //==========================================================================
    TEST (ThanksPage, ContentThatFitsAtSeventeenStandsCentredAndCannotScroll)
    {
        Page page ("VARO MORAVEL");
        page.setSize (1400, 1200);

        // The room is the page without its footer strip. Content lower than this is centred in it;
        // higher content scrolls.
        auto const room = 1200.0f - Page::kFooter;
        ASSERT_LT (page.contentHeight, room);
        for (auto const& name : itemsOf (page, Page::Style::name))
            EXPECT_FLOAT_EQ (name.font.getHeight(), 17.0f) << name.text;

        // The first item, "THANK YOU", was laid at 34 and moved down by half the room left.
        ASSERT_FALSE (page.items.empty());
        EXPECT_EQ (page.items[0].text, "THANK YOU");
        // Half the spare room goes above the content. Content 1000 high in a room of 1170 would
        // move down by 85, which puts the first item at 119.
        EXPECT_NEAR (page.items[0].area.getY(), 34.0f + (room - page.contentHeight) / 2.0f, 0.01f);
        EXPECT_EQ (page.items[1].text, "VARO MORAVEL exists because of these people.");

        EXPECT_EQ (page.largestScroll(), 0.0f);
        EXPECT_EQ (page.footerText(), "CLICK OR ESC = CLOSE");
        // On a page that scrolls, a wheel step of -3 would move the content by 480, at the 160 a
        // unit that the next test relies on. Here the largest scroll is 0, so nothing may move.
        page.mouseWheelMove (eventAt (page, { 10, 10 }), juce::MouseWheelDetails { 0.0f, -3.0f, false, false, false });
        EXPECT_EQ (page.scroll, 0.0f);
    }

    TEST (ThanksPage, LowPageShrinksToElevenAndScrollsWithinItsBounds)
    {
        Page page ("VARO MORAVEL");
        page.setSize (800, 300);

        for (auto const& name : itemsOf (page, Page::Style::name))
            ASSERT_FLOAT_EQ (name.font.getHeight(), 11.0f) << name.text;
        ASSERT_GT (page.contentHeight, 300.0f - Page::kFooter);
        // The top margin shrinks with the name size: 34 * 11 / 17 is 22. No centring offset is
        // added, as there is no room left to share out.
        EXPECT_EQ (page.items[0].area.getY(), 34.0f * 11.0f / 17.0f) << "tall content is not moved";
        EXPECT_EQ (page.footerText(), "SCROLL = MOVE   CLICK OR ESC = CLOSE");

        auto const largest = page.largestScroll();
        // The 270 is the page height of 300 less a footer of 30, so at the largest scroll the end
        // of the content meets the top of the footer.
        EXPECT_FLOAT_EQ (largest, page.contentHeight - 270.0f);

        auto wheel = [&page] (float dy) {
            page.mouseWheelMove (eventAt (page, { 10, 10 }), juce::MouseWheelDetails { 0.0f, dy, false, false, false });
        };
        // Expects the key to be consumed even where the scroll is already at its bound and cannot
        // change.
        auto key = [&page] (int code) { EXPECT_TRUE (page.keyPressed (juce::KeyPress (code))); };

        struct Move
        {
            char const* what;
            std::function<void()> move;
            float expected;
        };
        // The rows run in order on one page, so each expected value builds on the row before. A
        // cursor key moves by 120, a wheel unit by 160 and a page key by 500: 120 + 0.25 * 160 is
        // 160, and 160 + 500 is 660 unless the bottom comes first. The 160 stands without a cap,
        // so the content must overflow by at least that much.
        std::vector<Move> const moves {
            { "wheel up at the top", [&] { wheel (1.0f); }, 0.0f },
            { "cursor up at the top", [&] { key (juce::KeyPress::upKey); }, 0.0f },
            { "cursor down", [&] { key (juce::KeyPress::downKey); }, 120.0f },
            { "wheel down a little", [&] { wheel (-0.25f); }, 160.0f },
            { "page down", [&] { key (juce::KeyPress::pageDownKey); }, juce::jmin (660.0f, largest) },
            { "wheel far down", [&] { wheel (-100.0f); }, largest },
            { "page down at the bottom", [&] { key (juce::KeyPress::pageDownKey); }, largest },
            { "cursor up", [&] { key (juce::KeyPress::upKey); }, largest - 120.0f },
            { "page up far", [&] { for (auto i = 0; i < 10; ++i) key (juce::KeyPress::pageUpKey); }, 0.0f },
        };
        for (auto const& m : moves)
        {
            m.move();
            EXPECT_FLOAT_EQ (page.scroll, m.expected) << m.what;
        }
    }

    TEST (ThanksPage, NameWiderThanTheContentSitsAloneAndCentred)
    {
        // Widths are measured in the body typeface, whatever an earlier test left as the default look.
        moravel::test::SkinScope const scope (moravel::Skin::varo);
        Page page ("VARO MORAVEL");

        // The page's margins take 80: make the content a little narrower than the widest name.
        page.build (1000.0f, 17.0f);
        auto widest = 0.0f;
        // Takes 4 off each area's width to get the width of the name itself.
        for (auto const& name : itemsOf (page, Page::Style::name))
            widest = juce::jmax (widest, name.area.getWidth() - 4.0f);
        // Leaves the content 10 narrower than the widest name. With a widest name of 200 the page
        // is 270 wide and its content 190; the area of 204, centred on 135, then starts at 33,
        // inside the left margin of 40.
        auto const width = 80.0f + widest - 10.0f;
        page.build (width, 17.0f);

        auto const names = itemsOf (page, Page::Style::name);
        ASSERT_EQ (names.size(), (size_t) 76);
        // Two names on one row would share a top edge and leave the set smaller than the list of
        // names.
        std::set<float> rows;
        auto pastTheMargins = 0;
        for (auto const& name : names)
        {
            rows.insert (name.area.getY());
            EXPECT_NEAR (name.area.getCentreX(), width / 2.0f, 0.01f) << name.text;
            // 40 is one side's share of the 80 taken by the margins. At least one name has to
            // reach past it, or the width chosen above did not test the overflow at all.
            if (name.area.getX() < 40.0f)
                ++pastTheMargins;
        }
        EXPECT_EQ (rows.size(), names.size()) << "one name a row";
        EXPECT_GT (pastTheMargins, 0);
    }

    TEST (ThanksPage, PageOfSizeZeroKeepsItsItems)
    {
        Page page ("VARO MORAVEL");
        page.setSize (1000, 700);
        auto const before = page.items.size();
        auto const height = page.contentHeight;
        ASSERT_GT (before, (size_t) 0);

        // A width of zero, a height of zero and both are tried in turn. The comparisons are exact
        // because the earlier layout has to stand as it was, not be built again to something
        // close.
        for (auto const size : { juce::Point<int> (0, 700), juce::Point<int> (1000, 0), juce::Point<int> (0, 0) })
        {
            page.setSize (size.x, size.y);
            EXPECT_EQ (page.items.size(), before);
            EXPECT_EQ (page.contentHeight, height);
        }
    }

    //==========================================================================
    TEST (ThanksPage, ItemsFadeInOneAfterAnother)
    {
        struct Case
        {
            float elapsed, order, reveal;
        };
        // An item starts at 0.25 s plus 0.018 s for each place in the order and takes 0.6 s,
        // rising evenly. Order 10 starts at 0.43 s; at that moment order 9, which started 0.018 s
        // sooner, stands at 0.018 / 0.6 = 0.03. Before the start the value stays at 0, and after
        // the end at 1.
        for (auto const& c : { Case { 0.0f, 0.0f, 0.0f }, Case { 0.25f, 0.0f, 0.0f }, Case { 0.55f, 0.0f, 0.5f },
                               Case { 0.85f, 0.0f, 1.0f }, Case { 9.0f, 0.0f, 1.0f },
                               Case { 0.25f + 0.018f * 10.0f, 10.0f, 0.0f },
                               Case { 0.25f + 0.018f * 10.0f + 0.3f, 10.0f, 0.5f },
                               Case { 0.25f + 0.018f * 10.0f, 9.0f, 0.03f } })
            EXPECT_NEAR (Page::reveal (c.elapsed, c.order), c.reveal, 1e-4f) << c.elapsed << " " << c.order;
    }

    TEST (ThanksPage, NothingIsDrawnAtTheStart)
    {
        Page page ("VARO MORAVEL");
        page.setSize (900, 600);
        ASSERT_FALSE (page.items.empty());
        auto const atStart = moravel::test::snapshot (page, "thanks-page-at-start", 1.0f);

        // A copy, so that the items can be put back once the page has been drawn without them.
        // Comparing with the emptied page leaves whatever else it paints the same in both
        // pictures.
        auto const items = page.items;
        page.items.clear();
        EXPECT_TRUE (sameImages (atStart, page.createComponentSnapshot (page.getLocalBounds())));

        page.items = items;
        // By 4 s each item up to order 175 is fully shown: 0.25 + 175 * 0.018 + 0.6 = 4.
        page.elapsed = 4.0f;
        EXPECT_FALSE (sameImages (atStart, moravel::test::snapshot (page, "thanks-page-at-4s", 1.0f)));
    }

    TEST (ThanksPage, ClockSlowsDownAfterThreeSeconds)
    {
        Page page ("VARO MORAVEL");
        page.startTimer (33);
        // The ticks are called by hand and the message loop does not run, so no real tick slips in
        // between. Ninety of them make 2.97 s, just short of the change; the next one reaches
        // 3.003 s.
        for (auto tick = 0; tick < 90; ++tick)
            page.timerCallback();
        EXPECT_NEAR (page.elapsed, 90 * 0.033f, 1e-3f);
        EXPECT_EQ (page.getTimerInterval(), 33);
        page.timerCallback();  // past 3 s
        EXPECT_EQ (page.getTimerInterval(), 66);
        // The first tick at the slower rate has to add 0.066 s instead of 0.033 s, or the clock
        // would run at half speed from here on.
        page.timerCallback();
        EXPECT_NEAR (page.elapsed, 91 * 0.033f + 0.066f, 1e-3f);
    }

    //==========================================================================
    TEST (ThanksPage, ShowOverCoversTheParentAndCloses)
    {
        juce::Component parent;
        parent.setSize (640, 480);
        Page page ("VARO MORAVEL");
        // Values left over from an earlier showing, so that the checks for 0 below prove that
        // showOver resets them.
        page.scroll = 50.0f;
        page.elapsed = 7.0f;

        page.showOver (parent);
        EXPECT_EQ (page.getParentComponent(), &parent);
        EXPECT_EQ (page.getBounds(), parent.getLocalBounds());
        EXPECT_TRUE (page.isVisible());
        EXPECT_TRUE (page.isTimerRunning());
        EXPECT_EQ (page.getTimerInterval(), 33);
        EXPECT_EQ (page.scroll, 0.0f);
        EXPECT_EQ (page.elapsed, 0.0f);
        // The test has set no callback, so the one found here is the page's own. The click below
        // runs it, and it hides the page.
        ASSERT_TRUE (page.onClose != nullptr);

        page.mouseUp (eventAt (page, { 5, 5 }, juce::ModifierKeys::rightButtonModifier));
        EXPECT_FALSE (page.isVisible()) << "any click closes";
        EXPECT_FALSE (page.isTimerRunning());

        auto closes = 0;
        // Set before the page is shown a second time. If showOver put its own callback back in
        // place, the count would stay at 0.
        page.onClose = [&closes] { ++closes; };
        page.showOver (parent);
        EXPECT_EQ (parent.getNumChildComponents(), 1);
        page.mouseUp (eventAt (page, { 5, 5 }));
        EXPECT_EQ (closes, 1) << "an owner's close stays";
        parent.removeChildComponent (&page);
    }

    TEST (ThanksPage, KeysThatCloseAndKeysLeftAlone)
    {
        struct Case
        {
            char const* what;
            juce::KeyPress key;
            bool consumed;
            bool closes;
        };
        // The closing and scrolling keys count only without modifiers. With one held, keyPressed
        // has to return false, which lets JUCE offer the key to the parent component.
        auto const shift = juce::ModifierKeys::shiftModifier;
        std::vector<Case> const cases {
            { "RETURN", juce::KeyPress (juce::KeyPress::returnKey), true, true },
            { "ESC", juce::KeyPress (juce::KeyPress::escapeKey), true, true },
            { "SPACE", juce::KeyPress (juce::KeyPress::spaceKey), true, true },
            { "SHIFT-ESC", juce::KeyPress (juce::KeyPress::escapeKey, shift, 0), false, false },
            { "SHIFT-RETURN", juce::KeyPress (juce::KeyPress::returnKey, shift, 0), false, false },
            { "CTRL-cursor down", juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier, 0), false,
              false },
            { "a letter", juce::KeyPress ('a'), false, false },
        };
        for (auto const& c : cases)
        {
            // A fresh page for each row, since a closing key stops the timer and would spoil the
            // next row's check.
            Page page ("VARO MORAVEL");
            auto closes = 0;
            page.onClose = [&closes] { ++closes; };
            page.startTimer (33);
            EXPECT_EQ (page.keyPressed (c.key), c.consumed) << c.what;
            EXPECT_EQ (closes, c.closes ? 1 : 0) << c.what;
            // The callback here only counts, so stopping the timer must be the page's own work and
            // not left to the owner.
            EXPECT_EQ (page.isTimerRunning(), ! c.closes) << c.what;
        }
    }

    TEST (ThanksPage, NameUnderTheMouseIsHoveredUntilItLeaves)
    {
        Page page ("VARO MORAVEL");
        page.setSize (800, 300);
        // Item areas are kept in content coordinates, so an item at y 100 is now drawn at 60. The
        // mouse events below take 40 off to hit what is on the screen.
        page.scroll = 40.0f;
        auto const names = itemsOf (page, Page::Style::name);
        ASSERT_FALSE (names.empty());
        auto const& first = names.front();

        page.mouseMove (eventAt (page, first.area.getCentre().translated (0.0f, -40.0f)));
        ASSERT_GE (page.hovered, 0);
        EXPECT_EQ (page.items[(size_t) page.hovered].text, first.text);

        page.mouseMove (eventAt (page, first.area.getCentre()));  // the place before scrolling
        // When nothing is hovered, jmax turns -1 into 0, so the index stays valid and the
        // comparison is made with the first item, which is not a name.
        EXPECT_NE (page.items[(size_t) juce::jmax (0, page.hovered)].text, first.text);

        page.mouseMove (eventAt (page, { 1.0f, 1.0f }));  // a caption or nothing: never hovered
        EXPECT_EQ (page.hovered, -1);

        // Hovers the name again first, so that the exit has something to clear; hovered was
        // already -1.
        page.mouseMove (eventAt (page, first.area.getCentre().translated (0.0f, -40.0f)));
        page.mouseExit (eventAt (page, { -5.0f, -5.0f }));
        EXPECT_EQ (page.hovered, -1);
    }

    //==========================================================================
    TEST (NameSpot, OnlyAPlainClickInsideOpens)
    {
        struct Case
        {
            char const* what;
            juce::Point<float> at;
            juce::ModifierKeys mods;
            bool opens;
        };
        auto const left = juce::ModifierKeys::leftButtonModifier;
        std::vector<Case> const cases {
            { "left click inside", { 20, 10 }, juce::ModifierKeys (left), true },
            { "right click", { 20, 10 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), false },
            { "ctrl-click", { 20, 10 }, juce::ModifierKeys (left | juce::ModifierKeys::ctrlModifier), false },
            { "released outside", { 120, 10 }, juce::ModifierKeys (left), false },
        };
        // Only the release is sent, without a press before it, so the spot has to decide from the
        // release's own position and modifiers. At x 120 the point lies past the width of 100.
        for (auto const& c : cases)
        {
            NameSpot spot;
            spot.setSize (100, 32);
            auto opens = 0;
            spot.onClick = [&opens] { ++opens; };
            spot.mouseUp (eventAt (spot, c.at, c.mods));
            EXPECT_EQ (opens, c.opens ? 1 : 0) << c.what;
        }

        NameSpot unset;
        unset.setSize (100, 32);
        unset.mouseUp (eventAt (unset, { 20, 10 }));  // no callback: nothing happens
        EXPECT_EQ (unset.getTooltip(), "THANK YOU: the people behind this");
    }

} // namespace
} // namespace varo::thanks
