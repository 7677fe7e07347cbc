#include "ui/views/GatesView.h"

#include "engine/MoravelEngine.h"
#include "ui/MoravelLook.h"

namespace varo::moravel::ui
{
GatesView::GatesView (Engine& e, std::function<void (juce::String const&)> s) : engine (e), say (std::move (s))
{
    engine.rigTree.addListener (this);
    startTimer (66);
}

GatesView::~GatesView()
{
    engine.rigTree.removeListener (this);
}

void GatesView::rebuild()
{
    ++rebuilds;
    dirty = false;
    repaint();
}

void GatesView::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (getPalette (currentSkin()).dim));
    g.setFont (LookAndFeel::heading (24.0f));
    g.drawText ("THE GATES", getLocalBounds(), juce::Justification::centred, false);
}

void GatesView::resized()
{
    rebuild();
}

void GatesView::valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const&)
{
    dirty = true;
}

void GatesView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    dirty = true;
}

void GatesView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    dirty = true;
}

void GatesView::valueTreeRedirected (juce::ValueTree&)
{
    dirty = true;
}

void GatesView::timerCallback()
{
    if (dirty)
        rebuild();
}

} // namespace varo::moravel::ui
