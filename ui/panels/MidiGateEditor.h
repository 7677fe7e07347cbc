#pragma once

// The MIDI gate editor: one MIDI gate's channel in and out, key range (either
// end learned from the next key played), transpose, velocity window or fixed
// velocity, and octave doubling. Every change goes at once to the engine as
// one undo step (a drag on a row is one step); the editor listens to the rig
// tree and always shows what the engine stored.

#include <functional>
#include <memory>
#include <vector>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class MidiGateEditor final : public juce::Component,
                             public juce::ValueTree::Listener
{
public:
    using Say = std::function<void (juce::String const&)>;

    /** Builds an editor for the gate and shows it in a call-out box at the
        mouse, which owns it; returns at once. */
    static void open (Engine& engine, juce::String const& gateUid, Say say);

    /** Builds the editor, loaded and sized, without showing it (what open shows). */
    static std::unique_ptr<MidiGateEditor> create (Engine& engine, juce::String const& gateUid, Say say);

    ~MidiGateEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;

    /** One line: a label, its slider and, on the two key rows, NEXT KEY. */
    struct Row
    {
        juce::String label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::TextButton> key;
    };

    enum RowIndex
    {
        channelIn = 0, channelOut, lowest, highest, transpose, softest, hardest, fixedVelocity
    };

    static constexpr int kWidth = 380;

    Engine& engine;
    juce::String const gateUid;
    Say say;
    std::vector<Row> rows;
    juce::ToggleButton octaveBelow { "OCTAVE BELOW" };
    juce::ToggleButton octaveAbove { "OCTAVE ABOVE" };
    juce::TextButton allKeys { "ALL KEYS" };
    juce::TextButton plain { "PLAIN (EVERYTHING THROUGH)" };
    bool loading = false;

    /** Makes one row and appends it. */
    void add (juce::String const& label, int lowest, int highest, std::function<juce::String (int)> text, bool nextKey);

    /** Reads the gate's shape into the controls. */
    void load();

    /** Writes the controls' shape to the gate; newStep opens a step of its own,
        else the change joins the step that is open. */
    void store (bool newStep);

    /** Waits for the next key played; it becomes that row's value. */
    void learnKey (int row);

private:
    MidiGateEditor (Engine& engine, juce::String const& gateUid, Say say);

    juce::String title() const;

    juce::Slider const* held = nullptr;  // the slider under a pressed mouse button

    /** While the editor's box is open and modal, the main window's UNDO and
        REDO (the keys in the header, CTRL-Z and CTRL-SHIFT-Z) still act: the
        box closes and the step is undone or redone. open() hands this to the
        box as its key listener and to the desktop as a mouse listener. */
    struct HeaderKeys final : juce::KeyListener,
                              juce::MouseListener
    {
        bool keyPressed (juce::KeyPress const& key, juce::Component* box) override;
        void mouseDown (juce::MouseEvent const& e) override;
    };
    HeaderKeys headerKeys;

    JUCE_DECLARE_NON_COPYABLE (MidiGateEditor)
};

} // namespace varo::moravel::ui
