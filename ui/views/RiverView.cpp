/*
 * Keeps the page's port rows, sliders and device chooser in step with the engine and the device
 * manager. Edits of the rig only set a flag; the timer rebuilds on that flag or when the port
 * lists have changed, and looks at the audio device on each tick. A rebuild deletes every row and
 * makes new ones, so it waits while a control is held. The controls write to the engine, and the
 * new rows read their state back from it. Port names, notes and products are painted, in panels
 * that resized has stored.
 */
#include "ui/views/RiverView.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelLook.h"
#include "ui/MoravelLookInk.h"
#include "ui/views/RiverLayout.h"

namespace varo::moravel::ui
{
namespace
{
    constexpr int kTimerMs = 500;

    juce::Colour secondary()
    {
        auto const& p = ink::palette();
        return legible::reach (juce::Colour (p.dim), juce::Colour (p.panel), 5.0f);
    }

    juce::Colour gold()
    {
        return juce::Colour (ink::palette().gold);
    }

    /** A bar slider of 0 ... 100 ms with its value box on the right. */
    void shapeMilliseconds (juce::Slider& slider, double step, int boxWidth)
    {
        slider.setSliderStyle (juce::Slider::LinearBar);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, boxWidth, 20);
        slider.setRange (0.0, 100.0, step);
        slider.setTextValueSuffix (" ms");
    }
} // namespace

//==============================================================================
RiverView::Key::Key (juce::String const& text, juce::Colour lamp) : juce::ToggleButton (text), led (lamp) {}

void RiverView::Key::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto const& p = ink::palette();
    auto const field = getLocalBounds().toFloat().reduced (1.0f);
    LookAndFeel::drawField (g, field, highlighted);

    auto const ticked = getToggleState();
    // The lamp shows its own colour when ticked and a dim one otherwise.
    g.setColour (ticked ? led : ink::brightened (p.deep, 0.2f));
    g.fillEllipse (7.5f, field.getCentreY() - 3.5f, 7.0f, 7.0f);

    g.setFont (LookAndFeel::font (10.5f));
    g.setColour (ticked ? juce::Colour (p.text) : secondary());
    // The text starts at 19, past the lamp, which ends at 14.5. A key narrower than that gets an
    // empty text area, not a negative one.
    g.drawText (getButtonText(), juce::Rectangle<float> (19.0f, field.getY(), juce::jmax (0.0f, field.getRight() - 19.0f), field.getHeight()),
                juce::Justification::centredLeft, true);
}

RiverView::Slider::Slider()
{
    // A drag, and a value typed into the box, each come between a drag start
    // and a drag end.
    onDragStart = [this] { held = true; };
    // The held-back value goes out here: while `held` is set, the owners' onValueChange handlers
    // send nothing.
    onDragEnd = [this]
    {
        held = false;
        if (onRelease)
            onRelease();
    };
}

//==============================================================================
RiverView::RiverView (Engine& e, juce::AudioDeviceManager* manager, Say s, std::function<void()> r)
    : engine (e), deviceManager (manager), say (std::move (s)), rescan (std::move (r))
{
    // Without a device manager there is no chooser, and paint writes a line in its place.
    if (deviceManager != nullptr)
    {
        // At least one output but no input is required. JUCE's own MIDI lists are switched off, as
        // the ports have their own panels on this page.
        selector = std::make_unique<juce::AudioDeviceSelectorComponent> (*deviceManager, 0, 32, 1, 32, false, false,
                                                                          false, false);
        addAndMakeVisible (*selector);
        // Done now so that the box and the note are right before the first tick, half a second
        // away.
        refreshInterface();
    }

    addAndMakeVisible (ownClock);
    ownClock.setTooltip ("The rig keeps its own time (the TEMPO in the header). FOLLOW on a MIDI IN hands the time to "
                         "that box instead");
    // An empty name means no box is followed, so the rig keeps its own time.
    ownClock.onClick = [this] { engine.setFollow ({}); };

    addAndMakeVisible (lookAgain);
    addAndMakeVisible (lookahead);
    shapeMilliseconds (lookahead, 1.0, 60);
    lookahead.setTooltip ("LINE UP: LOOKAHEAD holds every VARO product back this many ms, so a box (a MIDI OUT, or a "
                          "HARDWARE field) late by less than it lands with them. 0 = off");
    // Steps of a drag are kept back and onRelease sends the last value once. A change that comes
    // while nothing is held goes out at once.
    lookahead.onValueChange = [this]
    {
        if (! lookahead.held && ! lookahead.isMouseButtonDown())
            engine.setLookahead (lookahead.getValue());
    };
    lookahead.onRelease = [this] { engine.setLookahead (lookahead.getValue()); };

    lookAgain.setTooltip ("Read the plug-in folders again: for a VARO product installed while MORAVEL was open");
    lookAgain.onClick = [this]
    {
        if (rescan)
            rescan();
        // The rebuild ends in a repaint, and paint asks for the products again, so newly found
        // ones show without waiting for the timer.
        rebuild();
    };

    engine.rigTree.addListener (this);
    rebuild();
    startTimer (kTimerMs);
}

RiverView::~RiverView()
{
    // The tree is the engine's and may live on, so it must not keep a pointer to this page.
    engine.rigTree.removeListener (this);
}

// Makes what both kinds of row share, the port's name and its ON key. The caller adds the mode key
// and puts the parts on the page. An input's `late` stays null, so code that walks the rows must
// test it.
std::unique_ptr<RiverView::Row> RiverView::makeRow (juce::String const& direction, juce::String const& name,
                                                    juce::String const& onTip)
{
    auto row = std::make_unique<Row>();
    row->port = name;
    row->on = std::make_unique<Key> ("ON", gold());
    row->on->setToggleState (engine.portOn (direction, name), juce::dontSendNotification);
    row->on->setTooltip (onTip);
    // Turns over the state the engine holds, not the key's own tick, which a click has already
    // flipped. The names are captured by copy because the key outlives this call.
    row->on->onClick = [this, direction, name] { engine.setPortOn (direction, name, ! engine.portOn (direction, name)); };
    return row;
}

std::unique_ptr<RiverView::Row> RiverView::makeInput (juce::String const& name)
{
    auto row = makeRow ("in", name, "ON: this port plays the products it's dug into, and EVERY MIDI IN");

    row->mode = std::make_unique<Key> ("FOLLOW", gold());
    row->mode->setToggleState (rig::followOf (engine.rigTree) == name, juce::dontSendNotification);
    row->mode->setTooltip ("FOLLOW: the rig takes its tempo and START / STOP from this box's MIDI clock");
    // A click on the port already followed sends an empty name, which returns the rig to its own
    // clock. A click on another port replaces the one followed.
    row->mode->onClick = [this, name]
    { engine.setFollow (rig::followOf (engine.rigTree) != name ? name : juce::String()); };

    addAndMakeVisible (*row->on);
    addAndMakeVisible (*row->mode);
    return row;
}

std::unique_ptr<RiverView::Row> RiverView::makeOutput (juce::String const& name)
{
    auto row = makeRow ("out", name, "ON: gates can run MIDI to this port (UVRA into a hardware synth, HOLTEN into a drum machine)");

    row->mode = std::make_unique<Key> ("CLOCK", gold());
    row->mode->setToggleState (engine.portClock (name), juce::dontSendNotification);
    row->mode->setTooltip ("CLOCK: the rig's MIDI clock (24 ppq) with START, STOP and SONG POSITION goes out here");
    row->mode->onClick = [this, name] { engine.setPortClock (name); };

    row->late = std::make_unique<Slider>();
    auto& late = *row->late;
    shapeMilliseconds (late, 0.5, 44);
    // Set without a notification, so showing the engine's value doesn't write it back as an edit.
    late.setValue (engine.portLate (name), juce::dontSendNotification);
    late.setTooltip ("LATE: how late this box sounds after its notes and clock arrive (ms). With a LOOKAHEAD, they "
                     "leave this much earlier, so it lands with the rig");
    // The reference stays good when the row moves into the list, since the slider itself stays
    // where it is on the heap. The handler belongs to the slider and goes with it.
    late.onValueChange = [this, name, &late]
    {
        if (! late.held && ! late.isMouseButtonDown())
            engine.setPortLate (name, late.getValue());
    };
    late.onRelease = [this, name, &late] { engine.setPortLate (name, late.getValue()); };

    addAndMakeVisible (*row->on);
    addAndMakeVisible (*row->mode);
    addAndMakeVisible (late);
    return row;
}

// Guards rebuild: a key deleted between press and release would lose its click, and a slider its
// drag. The device selector isn't asked, because a rebuild leaves it alone.
bool RiverView::controlHeld() const
{
    auto const keyDown = [] (juce::Button const* b) { return b != nullptr && b->isDown(); };
    // Both tests are needed: `held` also covers a value being entered through the box, and the
    // mouse button covers a press outside a drag.
    auto const sliderHeld = [] (Slider const* s) { return s != nullptr && (s->held || s->isMouseButtonDown()); };

    if (keyDown (&ownClock) || keyDown (&lookAgain) || sliderHeld (&lookahead))
        return true;
    for (auto const* list : { &inputs, &outputs })
        for (auto const& row : *list)
            if (keyDown (row->on.get()) || keyDown (row->mode.get()) || sliderHeld (row->late.get()))
                return true;
    return false;
}

void RiverView::rebuild()
{
    // The flag stays set, so each tick tries again until the control is let go.
    if (controlHeld())
    {
        dirty = true;  // once the button comes up
        return;
    }

    ++rebuilds;
    dirty = false;
    lookahead.setValue (rig::lookaheadOf (engine.rigTree), juce::dontSendNotification);

    // Remembered for the timer to compare with. The rows are made from these same lists, so what
    // is shown and what was seen agree.
    seenInputs = engine.ports.inputs();
    seenOutputs = engine.ports.outputs();
    // Deleting a JUCE component also takes it out of its parent, so clearing the lists is enough
    // to remove the old rows.
    inputs.clear();
    outputs.clear();
    for (auto const& name : seenInputs)
        inputs.push_back (makeInput (name));
    for (auto const& name : seenOutputs)
        outputs.push_back (makeOutput (name));

    // Called directly because the page's size hasn't changed, and new rows have no bounds until
    // they are placed.
    resized();
    repaint();
}

void RiverView::refreshInterface()
{
    if (deviceManager == nullptr || selector == nullptr)
        return;

    // Repaints just the note's strip, and only when the words have changed.
    if (auto const line = riverDevices::note (deviceManager->getCurrentAudioDevice()); line != deviceNote)
    {
        deviceNote = line;
        repaint (riverLayout::deviceNote (interfacePanel));
    }

    auto const current = deviceManager->getCurrentAudioDeviceType();
    auto list = riverDevices::offers (deviceManager->getAvailableDeviceTypes(), current);
    auto* const box = riverDevices::typeBox (*selector);
    // An open popup is left alone so its entries don't change under the user. Besides a changed
    // list, the box's text is compared, which catches a box that shows something other than the
    // current type.
    if (box != nullptr && ! box->isPopupActive() && (list != offered || box->getText() != current))
    {
        riverDevices::fill (*box, list, current);
        // Moved only after fill has read it.
        offered = std::move (list);
    }
}

juce::String RiverView::clockText() const
{
    auto const follow = rig::followOf (engine.rigTree);
    // One decimal, so a tempo of 120 reads 120.0 BPM.
    auto const bpm = juce::String (engine.clock.tempoNow.load(), 1) + " BPM";
    return follow.isNotEmpty() ? "CLOCK: FOLLOWING " + follow + "  |  " + bpm : "CLOCK: THE RIG'S OWN  |  " + bpm;
}

//==============================================================================
void RiverView::resized()
{
    auto const p = riverLayout::panels (getWidth(), getHeight());
    // Kept as members so that paint frames the same panels the controls were placed in.
    interfacePanel = p.interfacePanel;
    inPanel = p.inPanel;
    outPanel = p.outPanel;
    productsPanel = p.productsPanel;

    if (selector != nullptr)
        selector->setBounds (riverLayout::selector (p));

    auto const place = [] (std::vector<std::unique_ptr<Row>>& rows, juce::Rectangle<int> panel, bool withLate)
    {
        // One area comes back per row, even in a full panel, so the index below is in range.
        auto const areas = riverLayout::rows (panel, (int) rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            auto const spot = riverLayout::placeRow (areas[i], withLate);
            auto& row = *rows[i];
            row.on->setBounds (spot.on);
            row.mode->setBounds (spot.mode);
            if (row.late != nullptr)
                row.late->setBounds (spot.late);
            // Only the name's place; paint draws the port's name there.
            row.bounds = spot.name;
        }
    };
    // Inputs have no LATE slider, so their names get its 74 pixels.
    place (inputs, inPanel, false);
    place (outputs, outPanel, true);

    lookahead.setBounds (riverLayout::lookahead (outPanel));
    ownClock.setBounds (riverLayout::ownClock (inPanel));
    lookAgain.setBounds (riverLayout::lookAgain (productsPanel));
}

void RiverView::paint (juce::Graphics& g)
{
    auto const& p = ink::palette();
    LookAndFeel::drawPanel (g, interfacePanel.toFloat(), "01  THE INTERFACE", true);
    LookAndFeel::drawPanel (g, inPanel.toFloat(), "02  MIDI IN", true);
    LookAndFeel::drawPanel (g, outPanel.toFloat(), "03  MIDI OUT", true);
    LookAndFeel::drawPanel (g, productsPanel.toFloat(), "04  THE PRODUCTS", true);

    g.setFont (LookAndFeel::font (11.0f));
    g.setColour (ink::of (p.text, 0xd9));
    // A long port name is squeezed to 70 % of its width before it is cut short, and keeps 6 pixels
    // clear of the controls.
    for (auto const* list : { &inputs, &outputs })
        for (auto const& row : *list)
            g.drawFittedText (row->port, row->bounds.withTrimmedRight (juce::jmin (6, row->bounds.getWidth())),
                              juce::Justification::centredLeft, 1, 0.7f);
    g.drawText ("LINE UP: LOOKAHEAD", riverLayout::lookaheadLabel (outPanel), juce::Justification::centredLeft, false);

    g.setFont (LookAndFeel::data (9.0f));
    g.setColour (secondary());
    if (inputs.empty())
        g.drawText ("NO MIDI PORTS COMING IN. PLUG IN A CONTROLLER", riverLayout::placeholder (inPanel),
                    juce::Justification::centredLeft, false);
    if (outputs.empty())
        g.drawText ("NO MIDI PORTS GOING OUT", riverLayout::placeholder (outPanel), juce::Justification::centredLeft, false);
    if (selector == nullptr)
        g.drawText ("THE AUDIO INTERFACE IS CHOSEN HERE IN THE APP", riverLayout::placeholder (interfacePanel),
                    juce::Justification::centredLeft, false);
    if (deviceNote.isNotEmpty())
    {
        g.setColour (gold());
        g.drawText (deviceNote, riverLayout::deviceNote (interfacePanel), juce::Justification::centredLeft, true);
    }

    g.setColour (rig::followOf (engine.rigTree).isNotEmpty() ? gold() : secondary());
    g.drawText (clockText(), riverLayout::clockLine (inPanel), juce::Justification::centredLeft, true);

    // THE PRODUCTS: how many, then their names three to a row.
    auto const region = riverLayout::productsRegion (productsPanel);
    // Asked for at each paint, so no list is kept here that a new scan could leave behind.
    auto const products = engine.maker.products();
    g.setColour (secondary());
    g.drawText (juce::String ((int) products.size()) + " VARO PRODUCTS ON THIS COMPUTER", riverLayout::productsCount (region),
                juce::Justification::centredLeft, false);
    g.setFont (LookAndFeel::font (10.5f));
    // Can hold fewer places than there are products when the panel is small, so the loop runs over
    // the places. The count line above still gives the full number.
    auto const names = riverLayout::productNames (region, (int) products.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        auto const& product = products[i];
        g.setColour (product.kind == rig::kEffect     ? juce::Colour (p.water)
                     : product.kind == rig::kMidiTool ? gold()
                                                      : ink::of (p.text, 0xcc));
        g.drawText (rig::shortName (product.name), names[i], juce::Justification::centredLeft, true);
    }
}

//==============================================================================
void RiverView::timerCallback()
{
    // The tree's callbacks tell of rig edits only; a port plugged in or pulled out is found by
    // comparing the lists.
    if (dirty || engine.ports.inputs() != seenInputs || engine.ports.outputs() != seenOutputs)
        rebuild();
    refreshInterface();
    // Repainted on each tick because products can change without an edit that would set the flag.
    repaint (productsPanel.getIntersection (getLocalBounds()));
}

void RiverView::valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const&)
{
    // Only flagged, never rebuilt here: a key's or slider's own handler can cause this edit, and a
    // rebuild would delete that control while its code still runs.
    dirty = true;
}

void RiverView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    dirty = true;
}

void RiverView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    dirty = true;
}

void RiverView::valueTreeRedirected (juce::ValueTree&)
{
    // Another tree may have taken the rig's place, so all rows are read again at the next tick.
    dirty = true;
}

} // namespace varo::moravel::ui
