/*
 * Edits one gate's MidiShape through a column of sliders, two toggles and two buttons. create()
 * builds the rows in RowIndex order, and load() and store() rely on that order to match sliders
 * with fields. A change in a control runs store(), which writes the whole shape to the engine; a
 * change in the rig tree comes back through valueTreePropertyChanged() to load(). The loading flag
 * and the held pointer keep these two directions from feeding each other or moving a slider the
 * user is dragging.
 */
#include "ui/panels/MidiGateEditor.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelClickGuard.h"
#include "ui/MoravelHeader.h"
#include "ui/MoravelLook.h"
#include "ui/MoravelMain.h"

namespace varo::moravel::ui
{
namespace
{
    // Row i starts at 35 + 28 * i, so rows 0 and 1 sit at 35 and 63; a height of 22 leaves 6
    // pixels between them.
    constexpr int kRowTop = 35;
    constexpr int kRowPitch = 28;
    constexpr int kRowHeight = 22;

    juce::String number (int v) { return juce::String (v); }

    // Zero is the setting that means "no restriction" or "unchanged" on these rows, so it shows as
    // a word: 0 gives "ALL", 5 gives "5".
    juce::String orWord (int v, char const* word) { return v == 0 ? juce::String (word) : number (v); }

    juce::Colour role (juce::uint32 argb) { return juce::Colour (argb); }

    /** The program's main component: the component or one inside it. */
    MainComponent* findMain (juce::Component& component)
    {
        // Depth first, the component itself before its children; the first match ends the search.
        if (auto* main = dynamic_cast<MainComponent*> (&component))
            return main;
        for (auto* child : component.getChildren())
            if (auto* main = findMain (*child))
                return main;
        return nullptr;
    }

    /** The program's main component, in whichever window of the desktop holds it. */
    MainComponent* findMain()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i))
                if (auto* main = findMain (*window))
                    return main;
        return nullptr;
    }
} // namespace

MidiGateEditor::MidiGateEditor (Engine& e, juce::String const& uid, Say s)
    : engine (e), gateUid (uid), say (std::move (s))
{
}

MidiGateEditor::~MidiGateEditor()
{
    // The desktop and the rig tree hold plain pointers to headerKeys and to this editor, so both
    // must be let go before the members die. An editor that came from create() alone was never
    // added to the desktop, and removing it is then a no-op.
    juce::Desktop::getInstance().removeGlobalMouseListener (&headerKeys);
    engine.rigTree.removeListener (this);
}

std::unique_ptr<MidiGateEditor> MidiGateEditor::create (Engine& engine, juce::String const& gateUid, Say say)
{
    // The constructor is private, so make_unique cannot reach it. The callbacks below capture ed
    // by reference; that holds because the editor stays at one heap address while its unique_ptr
    // is moved.
    std::unique_ptr<MidiGateEditor> editor (new MidiGateEditor (engine, gateUid, std::move (say)));
    auto& ed = *editor;

    // The order of these eight calls must match RowIndex and the values array in load(). A row
    // added or moved here alone would write one setting into another's field.
    ed.add ("CHANNEL IN", 0, 16, [] (int v) { return orWord (v, "ALL"); }, false);
    ed.add ("CHANNEL OUT", 0, 16, [] (int v) { return orWord (v, "AS IT CAME"); }, false);
    ed.add ("LOWEST KEY", 0, 127, keyName, true);
    ed.add ("HIGHEST KEY", 0, 127, keyName, true);
    ed.add ("TRANSPOSE", -48, 48, [] (int v) { return v > 0 ? "+" + number (v) : number (v); }, false);
    ed.add ("SOFTEST", 1, 127, number, false);
    ed.add ("HARDEST", 1, 127, number, false);
    ed.add ("FIXED VELOCITY", 0, 127, [] (int v) { return orWord (v, "AS PLAYED"); }, false);

    for (auto* toggle : { &ed.octaveBelow, &ed.octaveAbove })
    {
        toggle->setClickingTogglesState (true);
        toggle->onClick = [&ed]
        {
            if (! ed.loading)
                ed.store (true);
        };
        ed.addAndMakeVisible (*toggle);
    }

    ed.allKeys.onClick = [&ed]
    {
        // Both ends are set silently and stored once. With notifications each slider would store
        // by itself and ALL KEYS would cost two undo steps.
        ed.rows[lowest].slider->setValue (0, juce::dontSendNotification);
        ed.rows[highest].slider->setValue (127, juce::dontSendNotification);
        ed.store (true);
    };
    // The controls are not touched here: they follow when the tree reports the gate's change and
    // load() runs.
    ed.plain.onClick = [&ed] { ed.engine.setMidiShape (ed.gateUid, MidiShape {}, "MIDI GATE PLAIN"); };
    ed.addAndMakeVisible (ed.allKeys);
    ed.addAndMakeVisible (ed.plain);

    engine.rigTree.addListener (&ed);
    ed.load();
    // Comes after the rows and buttons exist, since setSize() runs resized(). Eight rows give 104
    // + 28 * 8 = 328 pixels; the lowest buttons end at 318.
    ed.setSize (kWidth, 104 + kRowPitch * (int) ed.rows.size());
    return editor;
}

void MidiGateEditor::open (Engine& engine, juce::String const& gateUid, Say say)
{
    auto const mouse = juce::Desktop::getMousePosition();
    auto editor = create (engine, gateUid, std::move (say));
    // Taken before the move below, after which editor is empty and the box owns the object.
    auto& keys = editor->headerKeys;
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (editor), { mouse.x - 4, mouse.y - 4, 8, 8 }, nullptr);
    guardDismissingPress (box);
    box.addKeyListener (&keys);
    juce::Desktop::getInstance().addGlobalMouseListener (&keys);
}

bool MidiGateEditor::HeaderKeys::keyPressed (juce::KeyPress const& key, juce::Component* box)
{
    // The box is modal: the main window's keys reach the box, whatever holds
    // the focus, and the box uses none but ESC.
    auto const action = header::keyAction (key).key;
    if (action != header::Key::undo && action != header::Key::redo)
        return false;
    // dismiss() only posts the closing, so the box, the editor and this listener still exist while
    // the main component handles the key.
    if (auto* callOut = dynamic_cast<juce::CallOutBox*> (box))
        callOut->dismiss();
    if (auto* main = findMain())
        main->keyPressed (key);
    return true;
}

void MidiGateEditor::HeaderKeys::mouseDown (juce::MouseEvent const& e)
{
    // Global listeners hear the presses a modal component blocks: a press on
    // UNDO or REDO closes the box (the box sees to that) and is blocked, so
    // the key is pressed here. A press that reaches the key clicks it itself.
    if (! e.mods.isLeftButtonDown() || e.mods.isPopupMenu() || e.eventComponent == nullptr)
        return;
    auto* main = e.eventComponent->findParentComponentOfClass<MainComponent>();
    if (main == nullptr || ! main->isCurrentlyBlockedByAnotherModalComponent())
        return;
    // Only a press on the key component itself counts. triggerClick() acts later, from the message
    // loop, not inside this mouse callback.
    for (auto* key : { &main->undoKey, &main->redoKey })
        if (e.eventComponent == key)
            key->triggerClick();
}

juce::String MidiGateEditor::title() const
{
    auto const g = engine.gate (gateUid);
    return engine.describe (rig::getString (g, rig::src)) + " > " + engine.describe (rig::getString (g, rig::dst));
}

void MidiGateEditor::add (juce::String const& label, int low, int high, std::function<juce::String (int)> text,
                          bool nextKey)
{
    Row row;
    row.label = label;
    row.slider = std::make_unique<juce::Slider> (juce::Slider::LinearBar, juce::Slider::TextBoxRight);
    // Refers to the slider on the heap, not to the Row, so the callbacks stay valid when the Row
    // is moved into the vector or the vector grows.
    auto& slider = *row.slider;
    slider.setRange (low, high, 1);
    slider.setMouseDragSensitivity (300);
    slider.textFromValueFunction = [text] (double v) { return text ((int) v); };

    // stepDepth counts nested edits, and only the change from 0 to 1 opens an undo step. A drag
    // raises it to 1; each store (false) during the drag goes to 2 and back to 1 without a new
    // step; onDragEnd returns it to 0.
    slider.onDragStart = [this, &slider]
    {
        held = &slider;
        if (engine.stepDepth++ == 0)
            Engine::step (engine.undo, "MIDI " + title());
    };
    slider.onDragEnd = [this]
    {
        // Cleared before load(), which would otherwise skip this very slider.
        held = nullptr;
        engine.stepDepth = juce::jmax (0, engine.stepDepth - 1);
        // The dragged row kept its own value while the mouse held it; the
        // engine may have stored another (a key range dragged past its other
        // end is stored sorted): show what the rig holds.
        load();
    };
    slider.onValueChange = [this, &slider]
    {
        // A change outside a drag gets its own undo step; one from the held slider joins the step
        // opened at the drag's start.
        if (! loading)
            store (held != &slider);
    };
    addAndMakeVisible (slider);

    if (nextKey)
    {
        row.key = std::make_unique<juce::TextButton> ("NEXT KEY");
        row.key->setTooltip ("Play a key on your keyboard: it becomes " + label);
        // Read before push_back, so it is the index this row is about to get.
        auto const index = (int) rows.size();
        row.key->onClick = [this, index] { learnKey (index); };
        addAndMakeVisible (*row.key);
    }
    rows.push_back (std::move (row));
}

void MidiGateEditor::load()
{
    loading = true;
    auto const shape = engine.midiShape (gateUid);
    // Same order as RowIndex; there must be a value for every row, as the loop below indexes by
    // row.
    int const values[] = { shape.channel, shape.channelOut, shape.lowest, shape.highest,
                           shape.transpose, shape.velLow, shape.velHigh, shape.velFixed };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& slider = *rows[i].slider;
        if (held != &slider)
            slider.setValue (values[i], juce::dontSendNotification);
        slider.updateText();
    }
    octaveBelow.setToggleState (shape.octDown, juce::dontSendNotification);
    octaveAbove.setToggleState (shape.octUp, juce::dontSendNotification);
    loading = false;
    repaint();
}

void MidiGateEditor::store (bool newStep)
{
    // Every control is read before the engine is called: writing the shape can call load() through
    // the tree listener, and that overwrites the controls.
    auto const value = [this] (int row) { return (int) rows[(size_t) row].slider->getValue(); };
    MidiShape shape;
    shape.channel = value (channelIn);
    shape.channelOut = value (channelOut);
    shape.lowest = value (lowest);
    shape.highest = value (highest);
    shape.transpose = value (transpose);
    shape.velLow = value (softest);
    shape.velHigh = value (hardest);
    shape.velFixed = value (fixedVelocity);
    shape.octDown = octaveBelow.getToggleState();
    shape.octUp = octaveAbove.getToggleState();

    if (newStep)
    {
        engine.setMidiShape (gateUid, shape, {});
        return;
    }
    // Inside a drag the depth is already above 0 and no step opens; called on its own, this opens
    // one first so that the change has a step to join.
    if (engine.stepDepth++ == 0)
        Engine::step (engine.undo, "MIDI");
    engine.setMidiShape (gateUid, shape, {});
    engine.stepDepth = juce::jmax (0, engine.stepDepth - 1);
}

void MidiGateEditor::learnKey (int row)
{
    auto const label = rows[(size_t) row].label;
    if (say)
        say ("SPLIT  |  PLAY A KEY: IT BECOMES THE " + label);

    // The key may come long after this call, when the box has been closed, so the callback must
    // not hold a bare this.
    juce::Component::SafePointer<MidiGateEditor> self (this);
    engine.requestKey ([self, row, label] (int key)
    {
        // Nothing when the editor closed, or its gate went, before the key came.
        if (self == nullptr || ! self->engine.gate (self->gateUid).isValid())
            return;
        // Set silently, then stored once as a step of its own; otherwise onValueChange would store
        // it as well.
        self->rows[(size_t) row].slider->setValue (key, juce::dontSendNotification);
        self->store (true);
        if (self->say)
            self->say ("SPLIT  |  " + label + " = " + keyName (key));
    });
}

void MidiGateEditor::paint (juce::Graphics& g)
{
    auto const& p = getPalette (currentSkin());
    g.fillAll (role (p.panel));

    g.setColour (role (p.gold));
    g.setFont (LookAndFeel::heading (12.0f));
    g.drawFittedText ("MIDI  " + title(), { 12, 8, getWidth() - 24, 18 }, juce::Justification::centredLeft, 1, 0.6f);

    g.setColour (legible::reach (role (p.dim), role (p.panel), 5.0f));
    g.setFont (LookAndFeel::font (11.0f));
    // Labels take their height and position from the sliders, so they follow whatever resized()
    // decides.
    for (auto const& row : rows)
        g.drawText (row.label, juce::Rectangle<int> (12, row.slider->getY(), 110, row.slider->getHeight()),
                    juce::Justification::centredLeft, true);
}

void MidiGateEditor::resized()
{
    auto const w = getWidth();
    // NEXT KEY gets a column of up to 74 pixels. At width 380 a key row's slider runs from 124 to
    // 294 and its button from 296 to 366; a row without a button runs to 368. The jmax calls keep
    // widths from going negative in a narrow editor.
    auto const m = juce::jmin (w - 136, 74);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto const y = kRowTop + kRowPitch * (int) i;
        auto& row = rows[i];
        if (row.key != nullptr)
        {
            row.slider->setBounds (124, y, juce::jmax (w - 136 - m, 0), kRowHeight);
            row.key->setBounds (w - m - 10, y, juce::jmax (m - 4, 0), kRowHeight);
        }
        else
        {
            row.slider->setBounds (124, y, juce::jmax (w - 136, 0), kRowHeight);
        }
    }

    auto const b = 34 + kRowPitch * (int) rows.size();
    octaveBelow.setBounds (12, b + 4, 150, 24);
    octaveAbove.setBounds (170, b + 4, 150, 24);
    allKeys.setBounds (12, b + 36, 100, 24);
    plain.setBounds (120, b + 36, w - 132, 24);
}

void MidiGateEditor::valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const&)
{
    // The listener hears the whole rig tree, so changes to other gates and to fields are passed
    // over.
    if (tree.hasType (rig::GATE) && rig::getString (tree, rig::uid) == gateUid)
        load();
}

} // namespace varo::moravel::ui
