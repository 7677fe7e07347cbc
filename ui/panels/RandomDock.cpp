/*
 * Lets the user tick chips, choose an amount and roll, and reports the result through callbacks.
 * The ticks live only in the chip buttons' toggle states and the amount only in the slider;
 * ticked() reads the former for rolling, for the saved state and for enabling the roll key.
 * Clicks, quick keys and setState all end by updating that key and repainting. Painting relies on
 * resized having run, since the note and the amount text are placed from the bounds of the keys
 * and the slider.
 */
#include "ui/panels/RandomDock.h"

#include <cstdlib>

#include "ui/MoravelLook.h"

namespace varo::moravel::ui
{
namespace
{
    constexpr int kMargin = 16;
    constexpr int kTitleHeight = 38;
    constexpr int kRowHeight = 24;
    constexpr int kGap = 6;
    constexpr int kChipMinimum = 72;  // a column needs this and a gap
    // From this width on, the quick keys get a larger minimum and the amount slider a label in
    // front of it.
    constexpr int kWideFrom = 540;
    constexpr int kRollWidth = 88;
    constexpr int kCloseWidth = 76;
    constexpr int kOriginalWidth = 92;
    constexpr int kBackToRandomWidth = 128;
    constexpr float kTextSize = 12.5f;
    constexpr float kNoteSize = 13.0f;
    constexpr int kNoteLines = 2;
    constexpr int kNoteHeight = 32;  // two lines of the note's font, between the quick row and the dock's foot

    // A key of the panel: drawn as a pill, never taking the keyboard focus, so
    // that the panel keeps it and RETURN and ESC stay the panel's.
    void dress (juce::Button& button)
    {
        button.getProperties().set ("style", "pill");
        button.setWantsKeyboardFocus (false);
        button.setMouseClickGrabsKeyboardFocus (false);
    }

    // SHIFT counts as a modifier too, so SHIFT+RETURN is not taken by the panel.
    bool plain (juce::KeyPress const& key)
    {
        return ! key.getModifiers().isAnyModifierKeyDown();
    }

    juce::Colour colourOf (juce::uint32 argb)
    {
        return juce::Colour (argb);
    }
} // namespace

RandomDock::RandomDock (std::vector<Chip> chipList, std::vector<Quick> quickList, juce::StringArray const& firstTicks,
                        Words w)
    : words (std::move (w))
{
    jassert (! chipList.empty());

    for (auto* button : { &rollButton, &closeButton, &originalButton })
        dress (*button);

    for (auto const& chip : chipList)
    {
        auto button = std::make_unique<ChipButton> (chip.key);
        button->setTooltip (chip.tip);
        button->setClickingTogglesState (true);
        dress (*button);
        // Runs for the user's clicks; pick changes the toggles without notification and does the
        // same two updates itself.
        button->onClick = [this] {
            updateRollButton();
            repaint();
        };
        addAndMakeVisible (*button);
        chips.push_back (std::move (button));
    }

    for (auto const& quick : quickList)
    {
        auto button = std::make_unique<juce::TextButton> (quick.name);
        dress (*button);
        // Compares counts only, so the chips must be built before the quick keys.
        button->setTooltip ("Tick "
                            + (quick.keys.size() == (int) chips.size() ? juce::String ("everything")
                                                                         : quick.keys.joinIntoString (", ")));
        // The keys are copied into the callback because quickList is gone once the constructor
        // returns.
        button->onClick = [this, keys = quick.keys] { pick (keys); };
        addAndMakeVisible (*button);
        quicks.emplace_back (std::move (button), quick.keys);
    }

    amount.setSliderStyle (juce::Slider::LinearHorizontal);
    amount.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    amount.setRange (0.0, 100.0, 1.0);
    amount.setValue (kDefaultAmount, juce::dontSendNotification);
    amount.setDoubleClickReturnValue (true, kDefaultAmount);
    amount.setTooltip ("AMOUNT: subtle (a nudge from where it is) .. wild (anything goes). Double-click = 60%");
    amount.setWantsKeyboardFocus (false);
    amount.setMouseClickGrabsKeyboardFocus (false);
    amount.onValueChange = [this] { repaint(); };
    addChildComponent (amount);
    // A hidden slider still holds its value, so roll then passes the default or whatever setState
    // restored.
    amount.setVisible (words.showAmount);

    rollButton.setToggleState (true, juce::dontSendNotification);
    rollButton.setButtonText (words.action);
    rollButton.setTooltip (words.actionTip);
    rollButton.onClick = [this] { roll(); };
    addAndMakeVisible (rollButton);

    closeButton.setButtonText (words.close);
    closeButton.setTooltip (words.closeTip);
    closeButton.onClick = [this] {
        // Tested at the click, not at construction, so the owner can set the callback later.
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    originalButton.onClick = [this] {
        if (onOriginal)
            onOriginal();
    };
    addChildComponent (originalButton);

    setWantsKeyboardFocus (true);
    setOriginal (false, false);
    // Needs the chips in place, and gives the roll key its first enabled state.
    pick (firstTicks);
}

RandomDock::~RandomDock() = default;

// Keys come in chip order, whatever order they were ticked in.
juce::StringArray RandomDock::ticked() const
{
    juce::StringArray keys;
    for (auto const& chip : chips)
        if (chip->getToggleState())
            keys.add (chip->key);
    return keys;
}

void RandomDock::updateRollButton()
{
    rollButton.setEnabled (! ticked().isEmpty());
}

void RandomDock::roll()
{
    auto const keys = ticked();
    // The disabled key already blocks this case for the mouse, but RETURN calls roll directly.
    if (keys.isEmpty())
        return;
    // The slider's percent becomes a fraction: 60 is passed as 0.6.
    if (onRoll)
        onRoll (keys, (float) (int) amount.getValue() / 100.0f);
}

// Replaces the whole selection: chips not listed are cleared, and keys that match no chip are
// ignored. An empty list therefore disables the roll key.
void RandomDock::pick (juce::StringArray const& keys)
{
    for (auto const& chip : chips)
        chip->setToggleState (keys.contains (chip->key), juce::dontSendNotification);
    updateRollButton();
    repaint();
}

// Gives text such as "60|A B" for 60 percent with chips A and B ticked. setState splits the keys
// at spaces, so a key must not contain one.
juce::String RandomDock::getState() const
{
    return juce::String ((int) amount.getValue()) + "|" + ticked().joinIntoString (" ");
}

void RandomDock::setState (juce::String const& text)
{
    auto const bar = text.indexOfChar ('|');
    // Text without a bar is rejected whole, leaving amount and ticks as they were.
    if (bar < 0)
        return;

    // Read the way C reads an integer: leading blanks, a sign, digits; 0 when
    // there is no number. Large numbers only need to land above 100.
    auto const number = text.substring (0, bar).toStdString();
    auto const value = std::strtoll (number.c_str(), nullptr, 10);
    // Clamped before it reaches the slider: "250|A" gives 100 and "-5|A" gives 0. No notification
    // is sent; the repaint comes from pick below.
    amount.setValue ((double) juce::jlimit<long long> (0, 100, value), juce::dontSendNotification);

    pick (juce::StringArray::fromTokens (text.substring (bar + 1), " ", ""));
}

juce::String RandomDock::amountText (int percent)
{
    // Each limit belongs to the higher word: 24 is SUBTLE, 25 MILD, 50 BOLD and 80 WILD, so 60
    // reads "BOLD  60%".
    auto const word = percent < 25 ? "SUBTLE" : percent < 50 ? "MILD" : percent < 80 ? "BOLD" : "WILD";
    return juce::String (word) + "  " + juce::String (percent) + "%";
}

void RandomDock::setOriginal (bool visible, bool showingOriginal)
{
    // Packs both flags into one number, 0 to 3, so a repeated call with the same flags costs no
    // layout or repaint.
    auto const state = (showingOriginal ? 1 : 0) + 2 * (visible ? 1 : 0);
    if (state == shown)
        return;
    shown = state;

    originalButton.setVisible (visible);
    originalButton.setButtonText (showingOriginal ? "BACK TO RANDOM" : "ORIGINAL");
    originalButton.setToggleState (showingOriginal, juce::dontSendNotification);
    originalButton.setTooltip (showingOriginal
                                   ? "BACK TO RANDOM: the last roll again (one undo step)"
                                   : "ORIGINAL: the sound you had before you rolled (one undo step). Click again: back to the roll");
    // The key's width depends on its toggle state, and the note's room on its position and
    // visibility, so this has to follow the changes above.
    resized();
    repaint();
}

bool RandomDock::keyPressed (juce::KeyPress const& key)
{
    // Returning false lets the key travel on to the parent components.
    if (! plain (key))
        return false;

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        // RETURN counts as handled even when nothing is ticked and roll does nothing.
        roll();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

void RandomDock::resized()
{
    auto const width = getWidth();
    auto const height = getHeight();
    juce::Rectangle<int> inner (kMargin, 0, juce::jmax (width - 2 * kMargin, 0), height);
    inner.removeFromTop (kTitleHeight);

    // The chip grid: as many columns as fit, never more than there are chips.
    auto const count = (int) chips.size();
    // One gap is added to the width because the last column has none after it. A panel 400 wide
    // has 368 inside: 374 / 78 gives 4 columns. The lower limit of 1 keeps the divisions below
    // valid on a very narrow panel.
    auto const columns = juce::jlimit (1, juce::jmax (count, 1), (inner.getWidth() + kGap) / (kChipMinimum + kGap));
    // Rounds up: 10 chips in 4 columns take 13 / 4 = 3 rows.
    auto const rows = (count + columns - 1) / columns;
    // The columns share what the gaps leave: (368 - 18) / 4 = 87 pixels each.
    auto const chipWidth = (inner.getWidth() - kGap * (columns - 1)) / columns;
    auto next = 0;
    for (auto row = 0; row < rows; ++row)
    {
        auto line = inner.removeFromTop (kRowHeight);
        for (auto column = 0; column < columns && next < count; ++column)
        {
            chips[(size_t) next++]->setBounds (line.removeFromLeft (chipWidth));
            line.removeFromLeft (kGap);
        }
        inner.removeFromTop (kGap);
    }

    inner.removeFromTop (4);
    auto quickRow = inner.removeFromTop (kRowHeight);
    auto const quickMinimum = width >= kWideFrom ? 66 : 56;
    auto const font = LookAndFeel::font (kTextSize);
    for (auto& quick : quicks)
    {
        auto const textWidth = (int) font.getStringWidthFloat (quick.first->getButtonText());
        // A longer name widens its key: its text plus 22 pixels, but never less than the minimum.
        quick.first->setBounds (quickRow.removeFromLeft (juce::jmax (quickMinimum, textWidth + 22)));
        quickRow.removeFromLeft (kGap);
    }

    // Stored for paint, which draws the AMOUNT label only when this left room for it.
    wide = width >= kWideFrom;

    // Starts from what the quick keys left of the row, so it must follow their loop. The 70 pixels
    // hold the label, which paint puts 64 pixels left of the slider.
    auto const amountX = quickRow.getX() + (wide ? 70 : 4);
    // Keeps 96 pixels to the right for the amount text and stops growing at 160: with amountX 300
    // in a panel 500 wide the slider gets 104.
    amount.setBounds (amountX, quickRow.getY(), juce::jmax (0, juce::jmin (width - amountX - 96, 160)),
                      quickRow.getHeight());

    auto bottom = juce::Rectangle<int> (kMargin, height - 36, juce::jmax (width - 2 * kMargin, 0), kRowHeight);
    // Placed from the right edge inwards, so a wider BACK TO RANDOM key grows to the left, into
    // the note's room, and does not move the other two.
    rollButton.setBounds (bottom.removeFromRight (kRollWidth));
    bottom.removeFromRight (kGap);
    closeButton.setBounds (bottom.removeFromRight (kCloseWidth));
    bottom.removeFromRight (kGap);
    originalButton.setBounds (
        bottom.removeFromRight (originalButton.getToggleState() ? kBackToRandomWidth : kOriginalWidth));
}

void RandomDock::paint (juce::Graphics& g)
{
    auto const& palette = getPalette (currentSkin());
    auto const bounds = getLocalBounds().toFloat();
    // The hint and the label use this dimmer colour; a note set in its place uses the stronger
    // text colour.
    auto const dimText = varo::legible::reach (colourOf (palette.dim), colourOf (palette.panel), 5.0f);

    g.setColour (colourOf (palette.background).withAlpha ((juce::uint8) 0xf0));
    g.fillRoundedRectangle (bounds, 3.0f);
    LookAndFeel::drawPanel (g, bounds, words.title, true);

    if (words.showAmount)
    {
        g.setFont (LookAndFeel::font (kTextSize));
        auto const slider = amount.getBounds();
        if (wide)
        {
            g.setColour (dimText);
            g.drawText ("AMOUNT", slider.getX() - 64, slider.getY(), 58, slider.getHeight(),
                        juce::Justification::centredRight, false);
        }
        g.setColour (colourOf (palette.text));
        // Read from the slider at each paint; its onValueChange repaints the panel, which keeps
        // the text in step with a drag.
        g.drawText (amountText ((int) amount.getValue()), slider.getRight() + 8, slider.getY(), 90,
                    slider.getHeight(), juce::Justification::centredLeft, false);
    }

    // The note wraps onto a second line rather than losing its end; only a
    // text that two lines cannot hold is cut with an ellipsis.
    auto const text = note.isNotEmpty() ? note : words.hint;
    auto const colour = note.isNotEmpty() ? colourOf (palette.text).withAlpha ((juce::uint8) 0xcc) : dimText;
    auto const box = noteBox();
    auto const wrapped = noteLayout (text, colour, (float) box.getWidth());
    if (wrapped.getNumLines() <= kNoteLines && wrapped.getHeight() <= (float) box.getHeight())
    {
        wrapped.draw (g, box.toFloat());
        return;
    }
    g.setFont (LookAndFeel::font (kNoteSize));
    g.setColour (colour);
    g.drawText (text, box, juce::Justification::centredLeft, true);
}

juce::Rectangle<int> RandomDock::noteBox() const
{
    // A hidden original key keeps its bounds, so visibility decides which key limits the note.
    auto const right = originalButton.isVisible() ? originalButton.getX() : closeButton.getX();
    auto const middle = getHeight() - 36 + kRowHeight / 2;
    // The box starts at 16, so a width of right - 28 ends it 12 pixels before the key. It is
    // centred on the key row: from 40 to 8 pixels above the foot.
    return { kMargin, middle - kNoteHeight / 2, juce::jmax (0, right - 28), kNoteHeight };
}

juce::TextLayout RandomDock::noteLayout (juce::String const& text, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, LookAndFeel::font (kNoteSize), colour);
    juce::TextLayout layout;
    // The width is kept at 1 or more, as noteBox can be 0 wide on a narrow panel.
    layout.createLayout (s, juce::jmax (1.0f, width));
    return layout;
}

} // namespace varo::moravel::ui
