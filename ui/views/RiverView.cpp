#include "ui/views/RiverView.h"

#include "engine/MoravelEngine.h"
#include "ui/MoravelLook.h"

namespace varo::moravel::ui
{
RiverView::RiverView (Engine& e, juce::AudioDeviceManager* devices, std::function<void (juce::String const&)> s,
                      std::function<void()> r)
    : engine (e), deviceManager (devices), say (std::move (s)), rescan (std::move (r))
{
    engine.rigTree.addListener (this);
    rebuild();
    startTimer (500);
}

RiverView::~RiverView()
{
    engine.rigTree.removeListener (this);
}

void RiverView::rebuild()
{
    ++rebuilds;
    dirty = false;
    repaint();
}

void RiverView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (getPalette (currentSkin()).dim));
    g.setFont (LookAndFeel::heading (24.0f));
    g.drawText ("THE RIVER", getLocalBounds(), juce::Justification::centred, false);
}

void RiverView::resized() {}

void RiverView::timerCallback()
{
    if (dirty)
        rebuild();
}

void RiverView::valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const&)
{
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
    dirty = true;
}

} // namespace varo::moravel::ui
