#include "ui/panels/MixerView.h"

#include "engine/MoravelEngine.h"
#include "ui/MoravelLook.h"

namespace varo::moravel::ui
{
MixerView::MixerView (Engine& e, std::function<void (juce::String const&)> s,
                      std::function<void (juce::String const&)> open)
    : engine (e), say (std::move (s)), openProduct (std::move (open))
{
    engine.rigTree.addListener (this);
    rebuild();
    startTimer (33);
}

MixerView::~MixerView()
{
    engine.rigTree.removeListener (this);
}

void MixerView::rebuild()
{
    ++rebuilds;
    dirty = false;
    repaint();
}

void MixerView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (getPalette (currentSkin()).dim));
    g.setFont (LookAndFeel::heading (24.0f));
    g.drawText ("THE MIXER", getLocalBounds(), juce::Justification::centred, false);
}

void MixerView::resized() {}

void MixerView::timerCallback()
{
    if (dirty)
        rebuild();
}

void MixerView::valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const&) {}

void MixerView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    dirty = true;
}

void MixerView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    dirty = true;
}

void MixerView::valueTreeRedirected (juce::ValueTree&)
{
    dirty = true;
}

} // namespace varo::moravel::ui
