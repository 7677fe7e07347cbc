#pragma once

// The panel behind two docks of the main window: RANDOM (roll chosen parts of
// the mix by an amount) and RESET (put chosen parts of the rig back to their
// start).
//
// The panel knows nothing of what its parts mean. Its owner gives it the chips
// (the parts that can be ticked), the quick sets (buttons that tick a set of
// chips), the chips ticked at first and its words; the panel hands the ticked
// keys and the amount to onRoll and asks its owner to close and, on RANDOM, to
// switch between the ORIGINAL and the last roll. Its choice travels as a state
// text, "<amount>|<ticked keys joined by blanks>", that the owner keeps in the
// settings.
//
// None of its buttons takes the keyboard focus, so RETURN rolls and ESC closes
// after a click on any of them.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::ui
{
class RandomDock : public juce::Component
{
public:
    /** A part that can be ticked: its key (also its text, the word in the
        state text and in onRoll) and its tooltip. */
    struct Chip
    {
        juce::String key;
        juce::String tip;
    };

    /** A button that ticks exactly the chips of its keys. */
    struct Quick
    {
        juce::String name;
        juce::StringArray keys;
    };

    /** The panel's texts; a default-made one holds RANDOM's. */
    struct Words
    {
        juce::String title { "RANDOM" };
        juce::String action { "ROLL" };
        juce::String close { "CLOSE" };
        juce::String actionTip { "ROLL (RETURN): roll again. Every roll is one undo step" };
        juce::String closeTip { "Close RANDOM (ESC; the RANDOM key opens it again)" };
        juce::String hint { "TICK WHAT CHANGES, THEN ROLL" };
        bool showAmount = true;
    };

    /** A chip: a toggling text button that carries its chip's key. */
    class ChipButton : public juce::TextButton
    {
    public:
        explicit ChipButton (juce::String const& chipKey) : juce::TextButton (chipKey), key (chipKey) {}

        juce::String const key;
    };

    /** The AMOUNT a panel starts with, and the one a double-click brings back. */
    static constexpr int kDefaultAmount = 60;

    /** Builds the chips, quick sets, buttons and AMOUNT; ticks the first keys.
        Needs at least one chip. */
    RandomDock (std::vector<Chip> chips, std::vector<Quick> quicks, juce::StringArray const& firstTicks, Words words);
    ~RandomDock() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (juce::KeyPress const& key) override;
    void resized() override;

    /** Hands the ticked keys, in chip order, and the AMOUNT / 100 to onRoll;
        nothing when no chip is ticked. */
    void roll();

    /** Shows or hides ORIGINAL and gives it its face (BACK TO RANDOM while the
        original shows). Lays out and repaints only when something changed. */
    void setOriginal (bool visible, bool showingOriginal);

    /** Ticks exactly the chips whose key is one of keys (exact case). */
    void pick (juce::StringArray const& keys);

    /** "<amount>|<ticked keys>", e.g. "60|SENDS ROUTES". */
    juce::String getState() const;

    /** Restores a state text; one without "|" is ignored, the amount is
        clamped to 0..100 and keys that match no chip are ignored. */
    void setState (juce::String const& text);

    /** The ticked keys, in chip order. */
    juce::StringArray ticked() const;

    /** The word and percentage shown beside the AMOUNT: "BOLD  60%". */
    static juce::String amountText (int percent);

    /** Where the note (or the hint) is written: left of the bottom row's keys,
        two lines high, centred on the keys. */
    juce::Rectangle<int> noteBox() const;

    /** The note or hint wrapped at word ends into lines of at most `width`. */
    static juce::TextLayout noteLayout (juce::String const& text, juce::Colour colour, float width);

    std::function<void (juce::StringArray const& tickedKeys, float amount)> onRoll;
    std::function<void()> onClose;
    std::function<void()> onOriginal;

    std::vector<std::unique_ptr<ChipButton>> chips;
    std::vector<std::pair<std::unique_ptr<juce::TextButton>, juce::StringArray>> quicks;
    juce::TextButton rollButton;
    juce::TextButton closeButton;
    juce::TextButton originalButton;
    juce::Slider amount;

    /** The result of the last action; shown in the bottom line instead of the
        hint while not empty. */
    juce::String note;

    Words const words;

    /** Whether the last layout was at least 540 wide. */
    bool wide = true;

    /** The last state given to setOriginal: showingOriginal + 2 x visible. */
    int shown = -1;

private:
    void updateRollButton();

    JUCE_DECLARE_NON_COPYABLE (RandomDock)
};

} // namespace varo::moravel::ui
