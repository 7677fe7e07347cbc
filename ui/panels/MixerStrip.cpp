/*
 * Ties one field of the rig to a column of controls. The constructor chooses the sends and wires
 * each control to an engine call; refresh() goes the other way and copies the rig's state into the
 * controls and into the few values paint() needs. The sends are fixed for a strip's lifetime, so a
 * change in the returns needs a new strip, which MixerView::rebuild() makes. The peak meter is
 * driven from outside: MixerView::tick() writes shownPeak and repaints meterArea.
 */
#include "ui/panels/MixerStrip.h"

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "ui/panels/MixerViewLayout.h"

namespace varo::moravel::ui
{
namespace
{
    // The engine's name for a field as an end of a gate, also used as the start of a MIDI LEARN
    // target: uid "a1" with ":pan" becomes "field:a1:pan".
    juce::String fieldKey (juce::String const& uid) { return "field:" + uid; }

    juce::Colour secondary (Palette const& p)
    {
        return legible::reach (juce::Colour (p.dim), juce::Colour (p.panel), 5.0f);
    }
}

//==============================================================================
Lamp::Lamp (juce::String const& text, juce::Colour lit) : litColour (lit)
{
    setButtonText (text);
}

void Lamp::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto const& p = getPalette (currentSkin());
    auto const r = getLocalBounds().toFloat().reduced (1.0f);
    // The toggle state comes only from Strip::refresh(). A click does not flip it, so the lamp
    // shows the rig's state and not the number of clicks.
    auto const on = getToggleState();

    g.setColour (on ? litColour : juce::Colour (p.deep));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (juce::Colour (highlighted ? p.text : p.edge));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
    g.setFont (LookAndFeel::font (11.0f));
    g.setColour (on ? juce::Colour (p.deep) : secondary (p));
    g.drawText (getButtonText(), r, juce::Justification::centred, true);
}

void MixerView::Strip::Light::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto const& p = getPalette (currentSkin());
    auto const r = getLocalBounds().toFloat().reduced (2.0f);

    g.setColour (juce::Colour (getToggleState() ? p.water : p.deep));
    g.fillEllipse (r);
    g.setColour (juce::Colour (highlighted ? p.text : p.edge));
    g.drawEllipse (r, 1.0f);
}

//==============================================================================
MixerView::Strip::Strip (MixerView& page, juce::String const& fieldUid)
    : owner (page),
      uid (fieldUid),
      muteLamp ("MUTE", juce::Colour (getPalette (currentSkin()).hot)),
      soloLamp ("SOLO", juce::Colour (getPalette (currentSkin()).gold))
{
    auto& engine = owner.engine;

    onLight.setTooltip ("ON / OFF. OFF keeps every setting");
    onLight.onClick = [this] { switchOnOrOff(); };
    onLight.onLearn = [this] { learn (onLight, ":on"); };

    makeKnob (panKnob, -1.0, 1.0, 0.01);
    // The modifier makes a single ALT-click go back to 0 as well as a double-click.
    panKnob.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    panKnob.setTooltip ("PAN (double-click: the middle; right-click: MIDI LEARN)");
    oneStepPerDrag (panKnob, panDragging,
                    [this] (float value, bool newStep) { owner.engine.setFieldPan (uid, value, newStep); });
    panKnob.onLearn = [this] { learn (panKnob, ":pan"); };

    makeLevelFader (levelFader);
    levelFader.setTooltip ("LEVEL (double-click: 0 dB; right-click: MIDI LEARN)");
    oneStepPerDrag (levelFader, levelDragging,
                    [this] (float value, bool newStep) { owner.engine.setFieldLevel (uid, value, newStep); });
    levelFader.onLearn = [this] { learn (levelFader, ":level"); };

    muteLamp.setTooltip ("MUTE: playing, not editing (kept with the rig, never an undo step)");
    // The new state is the opposite of what the rig holds at the click, not of what the lamp
    // shows.
    muteLamp.onClick = [this] { owner.engine.setFieldMute (uid, ! rig::fieldMute (owner.engine.field (uid))); };
    muteLamp.onLearn = [this] { learn (muteLamp, ":mute"); };

    soloLamp.setTooltip ("SOLO: only the soloed strips (and the returns) sound. Playing, not editing");
    soloLamp.onClick = [this] { owner.engine.setFieldSolo (uid, ! rig::fieldSolo (owner.engine.field (uid))); };
    soloLamp.onLearn = [this] { learn (soloLamp, ":solo"); };

    for (auto* c : std::initializer_list<juce::Component*> { &onLight, &panKnob, &levelFader, &muteLamp, &soloLamp })
        addAndMakeVisible (c);

    // The targets are worked out once, here. Each knob keeps its own copy of the return's uid, so
    // it needs nothing from this temporary list later.
    for (auto const& to : sendTargets (engine, uid))
    {
        Send send;
        send.to = to;
        send.label = rig::shortName (rig::getString (engine.field (to), rig::product));
        send.knob = std::make_unique<SendKnob> (engine, uid, to);

        // A pointer to the knob on the heap. It stays good for the callbacks when the Send is
        // moved into the vector, whereas a reference to the local send would not.
        auto* knob = send.knob.get();
        makeKnob (*knob, 0.0, 1.0, 0.01);
        knob->setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
        knob->setTooltip ("SEND to " + send.label + " (after the fader). Turning it up digs the gate; double-click: 0");
        // The last argument asks for a new undo step: false while the knob is held, so the values
        // of one drag do not each make a step, and true for a change made without holding it, such
        // as a double-click reset after release.
        knob->onValueChange = [this, knob, to]
        { owner.engine.setSend (uid, to, (float) knob->getValue(), ! knob->held()); };
        knob->onLearn = [this, knob, to]
        {
            // A send is learned as the amount of its gate, not as a part of the strip, so there is
            // nothing to learn until the gate exists; the user is then told to turn the knob up
            // first.
            auto const gate = owner.engine.findGate (rig::kAudio, fieldKey (uid), fieldKey (to));
            if (gate.isValid())
                showLearnMenu (owner.engine, "gate:" + rig::getString (gate, rig::uid) + ":amount", knob, owner.say);
            else if (owner.say)
                owner.say ("MIDI LEARN  |  TURN THE SEND UP A LITTLE FIRST, THEN LEARN IT");
        };
        addAndMakeVisible (*knob);
        sends.push_back (std::move (send));
    }
}

MixerView::Strip::~Strip() = default;

juce::StringArray MixerView::Strip::sendTargets (Engine& engine, juce::String const& uid)
{
    // Returns that are passed over do not use up a place. With returns A to F, a strip for B and a
    // loop through C, the result is A, D, E, F.
    juce::StringArray targets;
    for (auto const& to : engine.returns())
    {
        if (to == uid)
            continue;
        if (targets.size() >= mixer::kMaxSends)
            break;
        // A gate from this field to a return that already leads back to it would close a circle,
        // so no knob is offered.
        if (engine.wouldLoop (fieldKey (uid), fieldKey (to)))
            continue;
        targets.add (to);
    }
    return targets;
}

void MixerView::Strip::switchOnOrOff()
{
    auto& engine = owner.engine;
    auto const f = engine.field (uid);
    // The field can be gone from the rig while its strip still stands, since the page removes
    // strips only at its next rebuild.
    if (f.isValid())
        engine.setFieldOn (uid, ! rig::fieldOn (f));
}

void MixerView::Strip::learn (juce::Component& control, juce::String const& part)
{
    showLearnMenu (owner.engine, fieldKey (uid) + part, &control, owner.say);
}

bool MixerView::Strip::held() const
{
    // MixerView asks this before a rebuild, which would destroy the slider in the middle of a
    // drag. Buttons are not counted.
    if (panKnob.held() || levelFader.held())
        return true;
    for (auto const& send : sends)
        if (send.knob->held())
            return true;
    return false;
}

//==============================================================================
void MixerView::Strip::refresh()
{
    auto& engine = owner.engine;
    auto const f = engine.field (uid);

    // paint() draws from these three copies, and menu() gets the name and the return state from
    // them too.
    productName = rig::shortName (rig::getString (f, rig::product));
    isOn = rig::fieldOn (f);
    isReturn = rig::fieldIsReturn (f);

    onLight.setToggleState (isOn, juce::dontSendNotification);
    muteLamp.setToggleState (rig::fieldMute (f), juce::dontSendNotification);
    soloLamp.setToggleState (rig::fieldSolo (f), juce::dontSendNotification);

    // Values go in without a notification, or each refresh would write them back to the engine as
    // edits. A held slider is skipped so that it does not jump away from the mouse.
    if (! levelFader.held())
        levelFader.setValue (rig::fieldLevel (f), juce::dontSendNotification);
    if (! panKnob.held())
        panKnob.setValue (rig::fieldPan (f), juce::dontSendNotification);

    for (auto& send : sends)
        if (! send.knob->held())
            send.knob->setValue (engine.sendAmount (uid, send.to), juce::dontSendNotification);

    // The name, the tag and the decibel figure are drawn by the strip itself, so changing the
    // controls alone would not update them.
    repaint();
}

//==============================================================================
juce::PopupMenu MixerView::Strip::menu (juce::String const& productName, bool isReturn)
{
    juce::PopupMenu m;
    m.addSectionHeader (productName);
    // The ids 1 and 2 are what menuChosen() tests; JUCE returns 0 when a menu is dismissed, and
    // that does nothing there.
    m.addItem (1, isReturn ? "NOT A RETURN ANY MORE" : "MAKE IT A RETURN (A SHARED EFFECT EVERY STRIP CAN SEND TO)");
    m.addItem (2, "OPEN " + productName + "'S WINDOW");
    return m;
}

void MixerView::Strip::menuChosen (juce::Component::SafePointer<MixerView> page, juce::String const& uid,
                                   bool isReturn, int result)
{
    if (page == nullptr)
        return;
    // Uses the state from when the menu opened, so the action matches the words the user picked
    // even if the field has changed since.
    if (result == 1)
        page->engine.setReturn (uid, ! isReturn);
    else if (result == 2 && page->openProduct)
        page->openProduct (uid);
}

void MixerView::Strip::mouseUp (juce::MouseEvent const& e)
{
    if (isPopupClick (e))
    {
        // The menu answers later, when a rebuild may have destroyed this strip. The callback
        // therefore carries copies of the uid and the state and a SafePointer to the page, and
        // never touches the strip.
        menu (productName, isReturn)
            .showMenuAsync (juce::PopupMenu::Options(),
                            [page = juce::Component::SafePointer<MixerView> (&owner), id = uid, ret = isReturn] (int r)
                            { menuChosen (page, id, ret, r); });
    }
    else if (e.mouseDownPosition.y <= 25.0f && ! e.mouseWasDraggedSinceMouseDown() && owner.openProduct)
    {
        // A click on the strip's top: pressed there and let go without a
        // drag (a drag from the body let go above the strip is no click).
        owner.openProduct (uid);
    }
}

//==============================================================================
void MixerView::Strip::resized()
{
    // The layout depends on the number of sends and must return a rectangle for each of them.
    auto const layout = mixer::strip (getWidth(), getHeight(), (int) sends.size());
    onLight.setBounds (layout.onLight);
    for (size_t i = 0; i < sends.size(); ++i)
        sends[i].knob->setBounds (layout.sends[i]);
    panKnob.setBounds (layout.pan);
    muteLamp.setBounds (layout.mute);
    soloLamp.setBounds (layout.solo);
    levelFader.setBounds (layout.fader);
    // Kept for paint() and for MixerView::tick(), which uses it to decide whether and where to
    // repaint.
    meterArea = layout.meter;
}

void MixerView::Strip::paint (juce::Graphics& g)
{
    auto const& p = getPalette (currentSkin());
    auto const w = (float) getWidth();
    auto const h = (float) getHeight();
    auto const* node = owner.engine.fieldNode (uid);
    auto const dim = secondary (p);

    // Drawn as active only when the field is switched on and the engine has a node for it.
    LookAndFeel::drawPanel (g, { 2.0f, 0.0f, w - 4.0f, h }, {}, isOn && node != nullptr);

    g.setFont (LookAndFeel::heading (12.0f));
    // A field without a node shows its name in the hot colour, whatever its ON state.
    g.setColour (node == nullptr ? juce::Colour (p.hot) : isOn ? juce::Colour (p.text) : dim);
    g.drawFittedText (productName, { 28, 6, getWidth() - 34, 18 }, juce::Justification::centredLeft, 1, 0.55f);

    g.setFont (LookAndFeel::data (8.5f));
    // RETURN comes first: a return without a node keeps this tag, and only the colour of its name
    // tells that the node is absent.
    if (isReturn)
    {
        g.setColour (juce::Colour (p.water));
        g.drawText ("RETURN", juce::Rectangle<float> (10.0f, 26.0f, w - 20.0f, 11.0f), juce::Justification::centredLeft);
    }
    else if (node == nullptr)
    {
        g.setColour (dim);
        g.drawText ("NOT HERE", juce::Rectangle<float> (10.0f, 26.0f, w - 20.0f, 11.0f), juce::Justification::centredLeft);
    }

    g.setFont (LookAndFeel::font (10.5f));
    g.setColour (dim);
    for (auto const& send : sends)
    {
        auto const k = send.knob->getBounds();
        // Stops the label 8 pixels short of the strip's edge and keeps its width from going
        // negative. In a strip 80 wide with a knob ending at 75, x is 72 and the width 0.
        auto const x = juce::jmin (k.getRight() + 2, getWidth() - 8);
        g.drawFittedText (send.label, { x, k.getY(), getWidth() - 8 - x, k.getHeight() },
                          juce::Justification::centredLeft, 1, 0.6f);
    }
    // An empty list does not prove that the rig has no returns: those that would loop are left out
    // as well.
    if (sends.empty())
        g.drawFittedText (isReturn ? "A RETURN" : "NO RETURNS", { 10, 46, getWidth() - 20, 24 },
                          juce::Justification::centred, 1, 0.7f);

    auto const pan = panKnob.getBounds();
    g.drawText ("PAN", juce::Rectangle<int> (pan.getX(), pan.getY() + 30, pan.getWidth(), 12),
                juce::Justification::centred);

    meterBar (g, meterArea, shownPeak);

    drawDecibels (g, getWidth(), getHeight(), levelFader.getValue());
}

} // namespace varo::moravel::ui
