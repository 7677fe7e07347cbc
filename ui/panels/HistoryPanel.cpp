/*
 * Lists an undo manager's steps and moves through them by calling undo or redo repeatedly.
 * `reload` copies the manager's two name lists into `back` and `forward`, and both drawing and
 * clicking work out rows from those copies. The timer refreshes the copies, so they can lag behind
 * the real history, which is why `goTo` reads it again before moving. Rows run from the furthest
 * redo step down to the next one, then the undo steps from newest to oldest, then OPENED.
 */
#include "ui/panels/HistoryPanel.h"

#include <cstdlib>

#include "ui/MoravelLook.h"
#include "ui/MoravelLookInk.h"

namespace varo::moravel::ui
{
namespace
{
    constexpr int kPollMs = 200;
    constexpr int kRowHeight = 24;
    constexpr juce::juce_wchar kTimeMark = 31;  // between a step's title and its time

    juce::String const kOpened { "OPENED" };
    juce::String const kNow { "NOW   " };

    /** The wall-clock time after a step's title as the local time of day;
        empty when missing, not a number or not above 0. */
    juce::String timeOf (juce::String const& name)
    {
        auto const mark = name.indexOfChar (kTimeMark);
        if (mark < 0)
            return {};
        // `atoll` gives 0 for text that is no number, which the check below turns into an empty
        // time. The temporary string lives until the end of this statement, so the pointer stays
        // valid for the call.
        auto const ms = std::atoll (name.substring (mark + 1).toRawUTF8());
        if (ms <= 0)
            return {};
        return juce::Time ((juce::int64) ms).formatted ("%H:%M:%S");
    }

    juce::String counted (juce::String const& head, int n)
    {
        return head + juce::String (n) + (n == 1 ? " STEP" : " STEPS");
    }
} // namespace

HistoryPanel::HistoryPanel (juce::UndoManager& manager) : undoManager (manager)
{
    // Needed for `keyPressed` to receive ESC.
    setWantsKeyboardFocus (true);

    list.setModel (this);
    list.setRowHeight (kRowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    list.setColour (juce::ListBox::outlineColourId, juce::Colour (0x00000000));
    addAndMakeVisible (list);

    closeButton.getProperties().set ("style", "pill");
    closeButton.setTooltip ("Close HISTORY (ESC)");
    // The panel keeps the keyboard, so ESC closes it after a click on CLOSE too.
    closeButton.setWantsKeyboardFocus (false);
    closeButton.setMouseClickGrabsKeyboardFocus (false);
    // `onClose` is looked up at the click, so it can be set after the panel is built.
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    reload();
    startTimer (kPollMs);
}

HistoryPanel::~HistoryPanel()
{
    stopTimer();
    // The list is a member and still exists after this body, so it is detached before it could ask
    // a half-destroyed panel for rows.
    list.setModel (nullptr);
}

juce::String HistoryPanel::labelOf (juce::String const& name)
{
    auto const title = name.upToFirstOccurrenceOf (juce::String::charToString (kTimeMark), false, false);
    return title.isEmpty() ? juce::String ("CHANGE") : title;
}

void HistoryPanel::reload()
{
    auto const undoNames = undoManager.getUndoDescriptions();
    auto const redoNames = undoManager.getRedoDescriptions();
    // Leaving early does more than save work: without it each poll would scroll back to the
    // current row while the user is looking elsewhere in the list.
    if (undoNames == back && redoNames == forward)
        return;

    back = undoNames;
    forward = redoNames;
    // The copies must be set first, since the list asks `getNumRows` here, and the scroll has to
    // follow so that the row it aims at exists. The repaint covers names that changed while the
    // count stayed the same.
    list.updateContent();
    showCurrentRow();
    list.repaint();
}

//==============================================================================

int HistoryPanel::getNumRows()
{
    // The extra row is OPENED. With 2 redo and 3 undo steps there are 6 rows: 0 and 1 redo, 2 the
    // present, 3 and 4 older, 5 OPENED.
    return forward.size() + back.size() + 1;
}

void HistoryPanel::listBoxItemClicked (int row, juce::MouseEvent const&)
{
    // Moves before reloading, because the row number refers to the copies that were on screen at
    // the click.
    auto const report = goTo (row);
    reload();
    if (report.isNotEmpty() && onReport)
        onReport (report);
}

juce::String HistoryPanel::goTo (int row)
{
    auto const shownForward = forward.size();
    auto const shownBack = back.size();
    if (row < 0 || row > shownForward + shownBack)
        return {};

    // Redo (positive) or undo (negative) steps from the present to the row.
    int move = 0;
    auto const freshBack = undoManager.getUndoDescriptions();
    auto const freshForward = undoManager.getRedoDescriptions();
    if (freshBack == back && freshForward == forward)
    {
        // With 2 redo steps shown, row 0 gives 2 redos, row 2 gives no move and row 4 gives -2,
        // two undos.
        move = shownForward - row;
    }
    else
    {
        // Steps came or went since the rows were read: find the row's step by
        // its name in the history as it is now.
        if (row == shownForward + shownBack)
        {
            // Undoes everything there is now, which may be more or fewer steps than were shown.
            move = -freshBack.size();  // OPENED
        }
        else
        {
            // Looked for first among the kind of steps it was shown as.
            auto const wasRedo = row < shownForward;
            // `forward` starts with the next redo, but the rows put the furthest on top, so it is
            // read backwards: with 2 redo steps, row 1 is `forward[0]`.
            auto const name = wasRedo ? forward[shownForward - 1 - row] : back[row - shownForward];
            auto const ahead = freshForward.indexOf (name);
            auto const behind = freshBack.indexOf (name);
            // A name may stand on both sides; the side the row was shown on wins. Among equal
            // names on one side, the one nearest the present is found. Reaching redo index 0 takes
            // one redo, hence the + 1, while undo index 0 is already the present and takes no
            // move.
            if (ahead >= 0 && (wasRedo || behind < 0))
                move = ahead + 1;
            else if (behind >= 0)
                move = -behind;
            else
                return {};
        }
    }

    int done = 0;
    // Counts the calls that succeeded, so the report tells how far the history really moved. A
    // move of 0 leaves `done` at 0 and gives no report.
    for (int i = 0; i < std::abs (move); ++i)
        if (move > 0 ? undoManager.redo() : undoManager.undo())
            ++done;

    if (done == 0)
        return {};
    return move > 0 ? counted ("REDO  |  FORWARD ", done) : counted ("UNDO  |  BACK ", done);
}

//==============================================================================

HistoryPanel::Row HistoryPanel::rowAt (int row) const
{
    auto const shownForward = forward.size();
    auto const shownBack = back.size();
    // With nothing left to undo, OPENED itself is the present and is highlighted as such.
    if (row == shownForward + shownBack)
        return { kOpened, {}, row == shownForward ? Row::current : Row::opening };

    auto const redo = row < shownForward;
    auto const name = redo ? forward[shownForward - 1 - row] : back[row - shownForward];
    return { labelOf (name).toUpperCase(), timeOf (name), redo ? Row::redo : row == shownForward ? Row::current : Row::older };
}

juce::Rectangle<int> HistoryPanel::nameBox (int width, int height)
{
    auto const a = rowArea (width, height);
    // Leaves room for the time at the right. A row 300 wide has an area of 296, so the name runs
    // from 12 to 224 and the time, set to the right in its own box, ends at 290.
    return { 12, 1, juce::jmax (0, juce::jmax (0, a.getWidth() - 20) - 64), a.getHeight() };
}

juce::Rectangle<int> HistoryPanel::timeBox (int width, int height)
{
    auto const a = rowArea (width, height);
    return { 10, 1, juce::jmax (0, a.getWidth() - 16), a.getHeight() };
}

juce::Rectangle<int> HistoryPanel::rowArea (int width, int height)
{
    return { 2, 1, juce::jmax (0, width - 4), juce::jmax (0, height - 2) };
}

void HistoryPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // A list box may ask for rows past the last, and `rowAt` would then index outside the copies.
    // The unnamed last argument is the list's own selection; the highlight follows the present
    // step instead.
    if (row < 0 || row >= getNumRows())
        return;

    auto const& p = ink::palette();
    auto const panel = ink::of (p.panel);
    auto const shown = rowAt (row);
    auto const a = rowArea (width, height);

    if (shown.kind == Row::current)
    {
        g.setColour (ink::of (p.water, p.wideHeadings ? 0x29 : 0x38));
        g.fillRoundedRectangle (a.toFloat(), 3.0f);
        g.setColour (ink::of (p.water));
        g.fillRect (2, 5, 2, a.getHeight() - 8);
    }

    auto const secondary = legible::reach (ink::of (p.dim), panel, 5.0f);
    juce::Colour nameColour, timeColour = secondary;
    switch (shown.kind)
    {
        case Row::current: nameColour = ink::of (p.text); break;
        // Steps not yet redone are faded towards the panel, and their time takes the same colour.
        case Row::redo:
            nameColour = legible::reach (ink::of (p.dim).interpolatedWith (panel, 0.35f), panel, 3.0f);
            timeColour = nameColour;
            break;
        case Row::older:
        case Row::opening: nameColour = ink::of (p.text, 0xcc); break;
    }

    g.setColour (nameColour);
    g.setFont (LookAndFeel::font (13.5f));
    g.drawText ((shown.kind == Row::current ? kNow : juce::String()) + shown.name, nameBox (width, height),
                juce::Justification::centredLeft, true);

    if (shown.time.isNotEmpty())
    {
        g.setColour (timeColour);
        g.setFont (LookAndFeel::font (12.0f));
        g.drawText (shown.time, timeBox (width, height), juce::Justification::centredRight, true);
    }
}

//==============================================================================

void HistoryPanel::paint (juce::Graphics& g)
{
    auto const& p = ink::palette();
    auto const w = getWidth();
    auto const h = getHeight();
    g.setColour (ink::of (p.background, 0xf5));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    LookAndFeel::drawPanel (g, getLocalBounds().toFloat(), "HISTORY", true);

    g.setColour (legible::reach (ink::of (p.dim), ink::of (p.panel), 5.0f));
    g.setFont (LookAndFeel::font (12.0f));
    // Shares its line with CLOSE: the text ends at w - 104, 12 pixels before the button.
    g.drawText ("CLICK A STEP TO GO THERE", juce::Rectangle<int> (16, h - 36, w - 120, 24),
                juce::Justification::centredLeft, true);
}

void HistoryPanel::resized()
{
    auto const w = getWidth();
    auto const h = getHeight();
    // Ends at h - 44, 8 pixels above the bottom line with the hint and CLOSE.
    list.setBounds (12, 40, juce::jmax (0, w - 24), juce::jmax (0, h - 84));
    closeButton.setBounds (w - 92, h - 36, 76, 24);
    // The history was loaded before the panel had its size: scrolled then, a
    // list of no height would put the current row just above its top.
    showCurrentRow();
}

void HistoryPanel::showCurrentRow()
{
    // All redo rows stand above the present, so their count is the present's row number.
    if (list.getHeight() > 0)
        list.scrollToEnsureRowIsOnscreen (forward.size());
}

bool HistoryPanel::keyPressed (juce::KeyPress const& key)
{
    // ESC together with a modifier key is left for others to handle.
    if (key.getKeyCode() == juce::KeyPress::escapeKey
        && ! key.getModifiers().isAnyModifierKeyDown())
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

void HistoryPanel::timerCallback()
{
    reload();
}

} // namespace varo::moravel::ui
