#pragma once

// The HISTORY dock: the rig's undo history as a list, one row per step. The
// steps that can be redone stand above the present (marked NOW), the older
// steps below it, and "OPENED" last. Clicking a row undoes or redoes as many
// steps as it takes to get there and reports how far it went. The panel polls
// the undo manager every 200 ms, so steps made anywhere show while it is open.

#include <functional>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::ui
{
class HistoryPanel : public juce::Component,
                     public juce::ListBoxModel,
                     public juce::Timer
{
public:
    /** Builds the panel on the undo manager (not owned), loads the history and
        starts polling. */
    explicit HistoryPanel (juce::UndoManager& undoManager);
    ~HistoryPanel() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (juce::KeyPress const& key) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;

    /** Undoes or redoes as far as the clicked row's step and reports how many
        steps moved ("UNDO  |  BACK n STEPS", "REDO  |  FORWARD n STEPS"),
        nothing when none did. The rows count while the history is as the last
        reload read it; when steps came or went since, the row's step is found
        by its name in the history as it is now, and nothing happens when it
        is gone. */
    void listBoxItemClicked (int row, juce::MouseEvent const& event) override;

    void timerCallback() override;

    /** The title of an undo step's name: the text before the first character
        31 (the whole name without one); "CHANGE" when that is empty. */
    static juce::String labelOf (juce::String const& name);

    /** Re-reads the undo manager's history; refreshes the list only when it
        changed. */
    void reload();

    /** What a row shows: its name (upper case) and time of day, and its kind. */
    struct Row
    {
        enum Kind
        {
            redo,
            current,
            older,
            opening
        };

        juce::String name;
        juce::String time;
        Kind kind;
    };

    /** Row r as the last reload read the history (0 <= r < getNumRows()). */
    Row rowAt (int row) const;

    /** Where a row of the given size draws its name and its time. */
    static juce::Rectangle<int> nameBox (int width, int height);
    static juce::Rectangle<int> timeBox (int width, int height);

    /** Asked for by CLOSE and by ESC. */
    std::function<void()> onClose;

    /** Receives the report after a click that moved through the history. */
    std::function<void (juce::String const&)> onReport;

private:
    /** Moves through the history to the step of a clicked row; gives the
        report, empty when nothing moved. */
    juce::String goTo (int row);

    static juce::Rectangle<int> rowArea (int width, int height);

    /** Scrolls the list so that the current row is on screen, once it has a size. */
    void showCurrentRow();

    juce::UndoManager& undoManager;

public:
    juce::ListBox list;
    juce::TextButton closeButton { "CLOSE" };

    /** The undoable steps' names, newest first, and the redoable ones, the
        next first, as the last reload read them. */
    juce::StringArray back;
    juce::StringArray forward;

private:
    JUCE_DECLARE_NON_COPYABLE (HistoryPanel)
};

} // namespace varo::moravel::ui
