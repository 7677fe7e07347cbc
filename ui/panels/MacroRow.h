#pragma once

// THE MIXER's row of eight macros: per slot a knob that moves everything
// mapped to it, a MAP key that arms mapping capture, the slot's name and how
// many things it moves, and a menu on the knob's popup click.

#include "ui/panels/MixerView.h"
#include "ui/panels/MixerViewParts.h"

namespace varo::moravel::ui
{
class MixerView::MacroRow final : public juce::Component
{
public:
    struct Cell
    {
        int slotNumber = 0;
        std::unique_ptr<HeldSlider> knob;
        std::unique_ptr<juce::TextButton> mapKey;
    };

    explicit MacroRow (MixerView& owner);
    ~MacroRow() override;

    /** Knobs from the macro values (unless held), MAP keys from the armed
        slot; the row is painted again when a name or a count of mapped
        things changed since its last paint. */
    void refresh();

    /** The names and counts the row shows, one a line. */
    juce::String words() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The menu of a slot; ids 100 + i remove targets[i]. */
    static juce::PopupMenu menu (Engine& engine, int slot, juce::StringArray const& targets);

    /** Carries out a macro menu result; `targets` is the list the menu was built from. */
    static void menuChosen (juce::Component::SafePointer<MacroRow> row, int slot, juce::StringArray const& targets,
                            int result);

    /** The NAME dialog's answer: result 1 names the slot with the text trimmed
        (a blank text changes nothing). */
    static void nameChosen (juce::Component::SafePointer<MacroRow> row, int slot, juce::String const& text, int result);

    MixerView& owner;
    std::vector<Cell> cells;
    bool dragging = false;

private:
    juce::String shownWords;  // words() at the last paint

    void showMenu (int slot, juce::Component& knob);
    void showNameDialog (int slot);

    JUCE_DECLARE_NON_COPYABLE (MacroRow)
};

} // namespace varo::moravel::ui
