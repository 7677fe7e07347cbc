/*
 * Sends fader moves to the engine as the master level and reads that level back from the rig tree
 * in refresh(). The meters take another path: MixerView::tick() writes shownLeft and shownRight.
 * paint() then draws them inside the meterArea that resized() stored.
 */
#include "ui/panels/MasterStrip.h"

#include "engine/MoravelEngine.h"
#include "ui/panels/MixerViewLayout.h"

namespace varo::moravel::ui
{
MixerView::MasterStrip::MasterStrip (MixerView& page) : owner (page)
{
    makeLevelFader (fader);
    fader.setTooltip ("MASTER: everything that runs to the main out (double-click: 0 dB; right-click: MIDI LEARN)");
    oneStepPerDrag (fader, dragging, [this] (float value, bool newStep) { owner.engine.setMasterLevel (value, newStep); });
    fader.onLearn = [this] { showLearnMenu (owner.engine, "master", &fader, owner.say); };
    addAndMakeVisible (fader);
    refresh();
}

MixerView::MasterStrip::~MasterStrip() = default;

void MixerView::MasterStrip::refresh()
{
    // No notification, since a level read from the rig must not go back to the engine as an edit;
    // a held fader keeps the user's value.
    if (! fader.held())
        fader.setValue (rig::masterLevelOf (owner.engine.rigTree), juce::dontSendNotification);
    repaint();
}

void MixerView::MasterStrip::resized()
{
    auto const layout = mixer::master (getWidth(), getHeight());
    fader.setBounds (layout.fader);
    meterArea = layout.meter;
}

void MixerView::MasterStrip::paint (juce::Graphics& g)
{
    auto const& p = getPalette (currentSkin());
    auto const w = (float) getWidth();
    auto const h = (float) getHeight();

    LookAndFeel::drawPanel (g, { 2.0f, 0.0f, w - 4.0f, h }, {}, true);

    g.setFont (LookAndFeel::heading (12.0f));
    g.setColour (juce::Colour (p.text));
    g.drawText ("MASTER", juce::Rectangle<float> (10.0f, 6.0f, w - 20.0f, 18.0f), juce::Justification::centredLeft, true);

    g.setFont (LookAndFeel::data (8.5f));
    g.setColour (legible::reach (juce::Colour (p.dim), juce::Colour (p.panel), 5.0f));
    g.drawText ("MAIN OUT", juce::Rectangle<float> (10.0f, 26.0f, w - 20.0f, 11.0f), juce::Justification::centredLeft,
                true);

    auto const m = meterArea;
    meterBar (g, m.withWidth (0.45f * m.getWidth()), shownLeft);
    // Each bar takes 45% of the meter's width and leaves a 10% gap. For a width of 20 the left bar
    // covers 0 to 9 and the right one 11 to 20, because withLeft() keeps the right edge in place.
    meterBar (g, m.withLeft (m.getX() + 0.55f * m.getWidth()), shownRight);

    drawDecibels (g, getWidth(), getHeight(), fader.getValue());
}

} // namespace varo::moravel::ui
