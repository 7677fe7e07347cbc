// The HISTORY dock on a plain undo manager: its rows, clicks, reports and keys.
// Times of day are checked in UTC.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/PaintRecorder.h"
#include "support/Snapshot.h"
#include "ui/panels/HistoryPanel.h"

namespace varo::moravel::ui
{
namespace
{
    using Row = HistoryPanel::Row;

    /** An undo step that does nothing but can always be undone. */
    struct Mark final : juce::UndoableAction
    {
        // UndoManager keeps an action only when its perform returns true. With false here, a step
        // would leave nothing to undo and no row to show.
        bool perform() override { return true; }
        // A false result would make UndoManager clear its whole history, so the redo rows that
        // these tests look for would be gone after the first undo.
        bool undo() override { return true; }
    };

    juce::String const separator = juce::String::charToString (31);

    /** A step's name as the engine makes it: title, character 31, time in ms. */
    juce::String named (juce::String const& title, juce::int64 ms = 1700000000000)
    {
        // The default time falls at 22:13:20 UTC: 1700000000 seconds leave 80000 after whole days,
        // which is 22 h 13 min 20 s. The label test expects exactly that text.
        return title + separator + juce::String (ms);
    }

    // Each test opens its panels on this fixture's undo manager and lets them report into its
    // list. Panels are locals of the test body, so they are gone before the members they use.
    // GoogleTest builds a new fixture for each test, which starts it with an empty history and a
    // step count of 0.
    class HistoryPanelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Rows show local time, and tzset makes the C library take up the new TZ. Without the
            // pair, the expected times would shift by the machine's own offset from UTC.
            setenv ("TZ", "UTC", 1);
            tzset();
        }

        /** Makes a step with the given title (its time one second after the last). */
        juce::String step (juce::String const& title)
        {
            // The count goes up before it is used, so a test's first step is stamped
            // 1700000001000, or 22:13:21. One second apart, two steps with the same title still
            // have different names, which matters because a click finds its step by name.
            auto const name = named (title, 1700000000000 + 1000 * ++steps);
            undo.beginNewTransaction (name);
            // The undo manager takes ownership of the action and deletes it when its transaction
            // is dropped or the history is cleared.
            undo.perform (new Mark());
            // Closes the step. An action performed later without a beginNewTransaction of its own
            // would otherwise join this one and show no row for itself.
            undo.beginNewTransaction();
            return name;
        }

        // The panel reads the history as it stands at this call, so a test makes its steps and
        // undoes them first. What happens to the undo manager afterwards tests how the panel
        // catches up.
        std::unique_ptr<HistoryPanel> open()
        {
            auto panel = std::make_unique<HistoryPanel> (undo);
            panel->setBounds (0, 0, 320, 300);
            panel->onReport = [this] (juce::String const& text) { reports.add (text); };
            return panel;
        }

        /** Clicks a row as the list box would. */
        static void click (HistoryPanel& panel, int row)
        {
            // A single click at the origin with no modifier keys and no drag. The event goes
            // straight to the panel's list box callback, so no window or real mouse is needed, and
            // the row counts from 0 at the top.
            juce::MouseEvent const event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0,
                                          &panel, &panel, juce::Time(), {}, juce::Time(), 1, false);
            panel.listBoxItemClicked (row, event);
        }

        // Turns the rows, top to bottom, into texts such as "NOW B", so that one comparison checks
        // their number, order, kind and name together.
        static juce::StringArray shown (HistoryPanel& panel)
        {
            juce::StringArray rows;
            for (int r = 0; r < panel.getNumRows(); ++r)
            {
                auto const row = panel.rowAt (r);
                // The kind's numeric value picks the word, so this list has to follow the order of
                // the enumerators: redo, current, older, opening. A kind added or moved there
                // needs the same change here. The word is copied out before the temporary array
                // goes away.
                auto const kind = juce::StringArray { "redo", "NOW", "older", "opening" }[(int) row.kind];
                rows.add (kind + " " + row.name);
            }
            return rows;
        }

        /** The title of the step the present state came from ("" at the start). */
        juce::String present() const
        {
            // The canUndo test is needed because labelOf turns an empty name into "CHANGE", so
            // without it the start could not be told from a step that has no title.
            return undo.canUndo() ? HistoryPanel::labelOf (undo.getUndoDescription()) : juce::String();
        }

        juce::UndoManager undo;
        juce::StringArray reports;
        // Clearing the undo history leaves this count alone, so in a test that loops over cases
        // the later steps get new times and do not repeat the names of earlier ones.
        int steps = 0;
    };

    //==========================================================================
    TEST_F (HistoryPanelTest, NoStepsShowOnlyTheOpeningAsTheCurrentRow)
    {
        auto panel = open();
        EXPECT_EQ (shown (*panel), juce::StringArray ({ "NOW OPENED" }));
        // With no steps the opening state is itself the present, so its row is of the current kind
        // and a click on it has nowhere to go: no report and no change to the history.
        click (*panel, 0);
        EXPECT_TRUE (reports.isEmpty());
        EXPECT_FALSE (undo.canUndo());
        EXPECT_FALSE (undo.canRedo());
    }

    TEST_F (HistoryPanelTest, RowsRedoAboveTheCurrentStepOlderBelow)
    {
        step ("A");
        step ("B");
        step ("C");
        // Undoing C leaves B as the present. The panel lists every step plus the opening state, so
        // three steps give four rows whatever has been undone.
        undo.undo();
        auto panel = open();
        EXPECT_EQ (shown (*panel), juce::StringArray ({ "redo C", "NOW B", "older A", "opening OPENED" }));
        EXPECT_EQ (panel->getNumRows(), 4);
    }

    TEST_F (HistoryPanelTest, TheCurrentRowIsOnScreenWhenTheDockOpens)
    {
        // The dock's own size (320 x 400: a list of 13 rows) and a short one.
        struct Case
        {
            int steps, undone, height;
        };
        // Sixteen steps make 17 rows, more than the 13 that fit, so the current row can start out
        // of view. Its index equals the number of steps undone: with 16 undone it is row 16, the
        // last one, and with 20 of 40 undone it is in the middle of 41.
        for (auto const c : { Case { 16, 0, 400 }, Case { 16, 10, 400 }, Case { 16, 16, 400 }, Case { 40, 0, 400 },
                              Case { 40, 20, 400 }, Case { 16, 0, 120 } })
        {
            undo.clearUndoHistory();
            for (int i = 0; i < c.steps; ++i)
                step ("STEP " + juce::String (i + 1));
            for (int i = 0; i < c.undone; ++i)
                undo.undo();

            HistoryPanel panel (undo);  // loads the history before it has a size, as the main component builds it
            panel.setBounds (0, 0, 320, c.height);
            // Redo rows come first, so their number is also the index of the current row. The
            // assertion that follows confirms this before the position is measured.
            auto const current = panel.forward.size();
            ASSERT_EQ (panel.rowAt (current).kind, Row::current);

            // Passing true gives the position relative to the list's own top left corner with
            // scrolling taken into account. The row is therefore fully in view when its top is at
            // least 0 and its bottom is within the list's height.
            auto const row = panel.list.getRowPosition (current, true);
            auto const label = juce::String (c.steps) + " steps, " + juce::String (c.undone) + " undone, "
                               + juce::String (c.height) + " high";
            EXPECT_GE (row.getY(), 0) << label;
            EXPECT_LE (row.getBottom(), panel.list.getHeight()) << label;
            // With nothing to redo the list starts at the top, NOW first.
            if (c.undone == 0)
            {
                EXPECT_EQ (panel.list.getViewport()->getViewPositionY(), 0) << label;
            }
        }
    }

    TEST_F (HistoryPanelTest, AClickGoesToItsRowAndReportsHowFar)
    {
        struct Case
        {
            char const* what;
            int made;     // steps A, B, C, ... made
            int undone;   // then undone
            int row;      // clicked
            char const* report;
            char const* present;  // the step the present state came from afterwards
        };
        // Rows count from the top, redo steps included. Five steps with two undone show redo E,
        // redo D, NOW C, older B, older A, OPENED, so row 4 is A, two steps back from C. The cases
        // also cover both "STEP" and "STEPS", and an empty report stands for a click that says
        // nothing.
        Case const cases[] = {
            { "A, B, one undo: redo B", 2, 1, 0, "REDO  |  FORWARD 1 STEP", "B" },
            { "A, B, one undo: OPENED", 2, 1, 2, "UNDO  |  BACK 1 STEP", "" },
            { "A, B, one undo: the current row", 2, 1, 1, "", "A" },
            { "five steps: OPENED", 5, 0, 5, "UNDO  |  BACK 5 STEPS", "" },
            { "five undone: the furthest redo row", 5, 5, 0, "REDO  |  FORWARD 5 STEPS", "E" },
            { "five, two undone: an older row", 5, 2, 4, "UNDO  |  BACK 2 STEPS", "A" },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            undo.clearUndoHistory();
            reports.clear();
            for (int i = 0; i < c.made; ++i)
                step (juce::String::charToString ('A' + i));
            for (int i = 0; i < c.undone; ++i)
                undo.undo();

            auto panel = open();
            click (*panel, c.row);
            // An empty report has to become an empty array. An array built from "" would hold one
            // empty string and so would not equal a list with no reports.
            EXPECT_EQ (reports, c.report[0] == 0 ? juce::StringArray() : juce::StringArray (c.report));
            EXPECT_EQ (present(), c.present);
        }
    }

    TEST_F (HistoryPanelTest, AfterGoingBackToTheStartTheStepsShowAsRedoRows)
    {
        for (auto const* title : { "A", "B", "C", "D", "E" })
            step (title);
        auto panel = open();
        // With nothing undone, row 0 is E and row 5 is OPENED, so this undoes all five steps. No
        // message loop runs before the rows are read again, so the click itself has to reload
        // them.
        click (*panel, 5);
        EXPECT_EQ (shown (*panel),
                   juce::StringArray ({ "redo E", "redo D", "redo C", "redo B", "redo A", "NOW OPENED" }));
    }

    TEST_F (HistoryPanelTest, ANewStepMadeElsewhereShowsAndDropsTheRedoRows)
    {
        step ("A");
        step ("B");
        undo.undo();
        auto panel = open();
        ASSERT_EQ (shown (*panel), juce::StringArray ({ "redo B", "NOW A", "opening OPENED" }));

        // Performing a new step makes UndoManager drop what could still be redone, here B. The
        // history becomes A, C, but the panel shows the old rows until it notices.
        step ("C");
        // There are three rows before and after the change, so the count alone can't tell when the
        // panel has caught up; the kind of row 0 can, as it goes from redo to current. The wait
        // ends after 100 turns of 20 ms, about two seconds, and then the comparison fails.
        for (int i = 0; i < 100 && panel->getNumRows() == 3 && panel->rowAt (0).kind == Row::redo; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (shown (*panel), juce::StringArray ({ "NOW C", "older A", "opening OPENED" }));
    }

    //==========================================================================
    // Steps that land between the last reload and a click (a learned
    // controller, a scene recall, the end of a crossfade) shift the rows: the
    // click finds its step by name in the history as it is now.
    TEST_F (HistoryPanelTest, AClickAfterAStepLandedGoesToTheStepItNamed)
    {
        struct Case
        {
            char const* what;
            int row;  // in the rows shown: redo C, NOW B, older A, OPENED
            char const* report;
            char const* present;
        };
        // Landing D drops C, so the history is A, B, D with D as the present. From there A is two
        // steps back, B one and OPENED three. C no longer exists, so its click must leave D in
        // place instead of acting on whatever step now sits at that index.
        Case const cases[] = {
            { "an older row", 2, "UNDO  |  BACK 2 STEPS", "A" },
            { "the current row: back to it", 1, "UNDO  |  BACK 1 STEP", "B" },
            { "OPENED: everything undone", 3, "UNDO  |  BACK 3 STEPS", "" },
            { "a redo row whose step was dropped: nothing", 0, "", "D" },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            undo.clearUndoHistory();
            reports.clear();
            step ("A");
            step ("B");
            step ("C");
            undo.undo();
            auto panel = open();
            // Pins the rows the clicks refer to. No message loop runs from here to the click, so
            // the panel still holds these rows when D has already landed.
            ASSERT_EQ (shown (*panel), juce::StringArray ({ "redo C", "NOW B", "older A", "opening OPENED" }));

            step ("D");  // before the panel polls again
            click (*panel, c.row);
            EXPECT_EQ (reports, c.report[0] == 0 ? juce::StringArray() : juce::StringArray (c.report));
            EXPECT_EQ (present(), c.present);
        }
    }

    TEST_F (HistoryPanelTest, AClickAfterAnUndoElsewhereStillGoesToItsRow)
    {
        step ("A");
        step ("B");
        step ("C");
        auto panel = open();
        ASSERT_EQ (shown (*panel), juce::StringArray ({ "NOW C", "older B", "older A", "opening OPENED" }));

        undo.undo();  // the header's UNDO, before the panel polls
        // Row 1 still reads as older B in the panel, yet the undo has already made B the present.
        // Going by the stale distance would undo one step too many and end at A.
        click (*panel, 1);
        EXPECT_TRUE (reports.isEmpty()) << "B is the present already";
        EXPECT_EQ (present(), "B");

        undo.undo();  // now at A, with B and C to redo
        // Row 0 names C whether or not the previous click reloaded the rows. From A it takes two
        // redos, B and then C, to get there.
        click (*panel, 0);
        EXPECT_EQ (reports, juce::StringArray ("REDO  |  FORWARD 2 STEPS"));
        EXPECT_EQ (present(), "C");
    }

    //==========================================================================
    TEST_F (HistoryPanelTest, LabelsAndTimesOfStepNames)
    {
        struct Case
        {
            juce::String name;
            char const* label;
            char const* rowName;
            char const* time;
        };
        // The title ends at the first separator, and an empty one becomes "CHANGE"; the row shows
        // it in capitals. The time is the number that the rest begins with: "61000 and more" gives
        // 61 seconds, 00:01:01. Zero, negative or non-numeric text gives no time, so "B",
        // separator, "3600000" shows none rather than 01:00:00.
        Case const cases[] = {
            { named ("LOOKAHEAD 20 ms"), "LOOKAHEAD 20 ms", "LOOKAHEAD 20 MS", "22:13:20" },
            { separator + "1700000000000", "CHANGE", "CHANGE", "22:13:20" },
            { "no time at all", "no time at all", "NO TIME AT ALL", "" },
            { "", "CHANGE", "CHANGE", "" },
            { "LEVEL" + separator, "LEVEL", "LEVEL", "" },
            { "LEVEL" + separator + "soon", "LEVEL", "LEVEL", "" },
            { "LEVEL" + separator + "0", "LEVEL", "LEVEL", "" },
            { "LEVEL" + separator + "-5000", "LEVEL", "LEVEL", "" },
            { "LEVEL" + separator + "61000 and more", "LEVEL", "LEVEL", "00:01:01" },
            { "A" + separator + "B" + separator + "3600000", "A", "A", "" },
        };
        for (auto const& c : cases)
        {
            // Character 31 can't be printed, so the trace shows a bar in its place.
            SCOPED_TRACE (c.name.replaceCharacter (31, '|'));
            EXPECT_EQ (HistoryPanel::labelOf (c.name), c.label);

            undo.clearUndoHistory();
            // The name goes in as it is, without step(), which would append a separator and a time
            // of its own and hide the malformed cases.
            undo.beginNewTransaction (c.name);
            undo.perform (new Mark());
            auto panel = open();
            auto const row = panel->rowAt (0);
            EXPECT_EQ (row.kind, Row::current);
            EXPECT_EQ (row.name, c.rowName);
            EXPECT_EQ (row.time, c.time);
        }
    }

    TEST_F (HistoryPanelTest, ARowOf88PixelsShowsOnlyItsTime)
    {
        struct Case
        {
            int width;
            int nameWidth;
        };
        // The name starts at x 12 and is 88 narrower than the row, but not below 0: 300 gives 212,
        // 89 gives 1, and 88 and 60 give 0. The time box keeps 10 free on either side, so it
        // overlaps the name's box and relies on right alignment to stay clear of the name.
        Case const cases[] = { { 88, 0 }, { 60, 0 }, { 89, 1 }, { 300, 212 } };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.width);
            EXPECT_EQ (HistoryPanel::nameBox (c.width, 24), juce::Rectangle<int> (12, 1, c.nameWidth, 22));
            EXPECT_EQ (HistoryPanel::timeBox (c.width, 24), juce::Rectangle<int> (10, 1, juce::jmax (0, c.width - 20), 22));
        }

        test::SkinScope skin (Skin::varo);
        step ("A STEP WITH A LONG NAME");
        auto panel = open();
        test::PaintRecorder r (88, 24);
        panel->paintListBoxItem (0, r.graphics(), 88, 24, false);
        auto const glyphs = r.glyphs();
        // The fixture's first step has the time 22:13:21, which is six digits and two colons. A
        // ninth glyph would mean that part of the long name was drawn although its box has no
        // width.
        EXPECT_EQ (glyphs.size(), 8u) << "only 22:13:21";
        // The check above lets the test go on when it fails, so front() must not be reached with
        // no glyphs recorded.
        if (! glyphs.empty())
        {
            // In a row of 88 the time box runs from 10 to 78. Text aligned to the left would begin
            // near 10.
            EXPECT_GT (glyphs.front().bounds.getX(), 20.0f) << "right-aligned";
        }
    }

    TEST_F (HistoryPanelTest, RowColoursByKind)
    {
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            test::SkinScope scope (skin);
            auto const& p = getPalette (skin);
            auto const panelColour = juce::Colour (p.panel);
            step ("A");
            step ("B");
            undo.undo();
            auto panel = open();

            struct Case
            {
                int row;
                juce::Colour name;
                int currentFills;
            };
            // The expected redo colour is worked out from the palette: dim moved 35 percent of the
            // way to the panel colour, then passed through legible::reach against that panel
            // colour. It has to match what the panel paints, so a change to the formula there
            // needs the same change here.
            auto const redo = legible::reach (juce::Colour (p.dim).interpolatedWith (panelColour, 0.35f), panelColour, 3.0f);
            // The rows are redo B, NOW A and OPENED, so row 2 is the opening row and not an older
            // step. Its alpha of 0xcc is 204 of 255, or 80 percent; the cast is needed because
            // withAlpha takes either a byte or a float, and a plain int would be ambiguous.
            Case const cases[] = {
                { 0, redo, 0 },
                { 1, juce::Colour (p.text), 1 },
                { 2, juce::Colour (p.text).withAlpha ((juce::uint8) 0xcc), 0 },
            };
            for (auto const& c : cases)
            {
                SCOPED_TRACE ("row " + juce::String (c.row) + " in skin " + juce::String ((int) skin));
                test::PaintRecorder r (300, 24);
                panel->paintListBoxItem (c.row, r.graphics(), 300, 24, false);
                // At a width of 300 the name has room. The check takes the first glyph recorded,
                // so it counts on the name being drawn before the time.
                EXPECT_EQ (r.glyphs().front().colour, c.name);
                auto const highlight = juce::Colour (p.water).withAlpha ((juce::uint8) (p.wideHeadings ? 0x29 : 0x38));
                // Only the current row has the tinted background and the bar in full colour, each
                // filled exactly once. The other rows must have neither.
                EXPECT_EQ (r.fillsOf (highlight), c.currentFills);
                EXPECT_EQ (r.fillsOf (juce::Colour (p.water)), c.currentFills) << "the bar";
            }
            // The second skin needs the same three rows. With A left in the history, row 2 would
            // be an older step there instead of OPENED.
            undo.clearUndoHistory();
        }
    }

    //==========================================================================
    TEST_F (HistoryPanelTest, EscapeAsksToCloseOnlyWithoutModifiers)
    {
        struct Case
        {
            juce::KeyPress key;
            bool withCallback;
            bool consumed;
            bool closed;
        };
        // Consumed and closed are separate results. Plain ESC is consumed even with no onClose
        // set, so the panel must cope with an empty callback. Keys that return false, such as
        // CTRL+Z, can travel on to the parent components.
        Case const cases[] = {
            { juce::KeyPress (juce::KeyPress::escapeKey), true, true, true },
            { juce::KeyPress (juce::KeyPress::escapeKey), false, true, false },
            { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), true, false, false },
            { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), true, false, false },
            { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), true, false, false },
            { juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0), true, false, false },
            { juce::KeyPress (juce::KeyPress::returnKey), true, false, false },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.key.getTextDescription() + (c.withCallback ? "" : " without onClose"));
            // A new panel for each case, so that onClose starts out empty and the case without a
            // callback really has none.
            auto panel = open();
            bool closed = false;
            if (c.withCallback)
                panel->onClose = [&closed] { closed = true; };
            EXPECT_EQ (panel->keyPressed (c.key), c.consumed);
            EXPECT_EQ (closed, c.closed);
        }
    }

    TEST_F (HistoryPanelTest, CloseAsksToCloseAndTheListFillsThePanel)
    {
        auto panel = open();
        int closes = 0;
        panel->onClose = [&closes] { ++closes; };
        panel->closeButton.triggerClick();
        // triggerClick only posts the click as a message, so the count would still be 0 if the
        // message loop did not run here.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (closes, 1);
        EXPECT_EQ (panel->closeButton.getProperties()["style"].toString(), "pill");
        EXPECT_EQ (panel->closeButton.getTooltip(), "Close HISTORY (ESC)");
        // In a panel of 320 x 300 the list leaves 12 on either side and runs from y 40 to 256; its
        // 216 pixels hold exactly nine rows of 24. The button begins 8 below it and ends 12 above
        // the bottom edge.
        EXPECT_EQ (panel->list.getBounds(), juce::Rectangle<int> (12, 40, 296, 216));
        EXPECT_EQ (panel->closeButton.getBounds(), juce::Rectangle<int> (228, 264, 76, 24));
        EXPECT_EQ (panel->list.getRowHeight(), 24);
    }

} // namespace
} // namespace varo::moravel::ui
