#pragma once

// A page as the main window shows it, for pictures: the skin's background and
// the page frame around it, the page 10 px in from the edges.

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/MoravelLook.h"

namespace varo::moravel::test
{
class PageFrame final : public juce::Component
{
public:
    explicit PageFrame (juce::Component& page)
    {
        setSize (page.getWidth() + 20, page.getHeight() + 20);
        addAndMakeVisible (page);
        page.setTopLeftPosition (10, 10);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (getPalette (currentSkin()).background));
        LookAndFeel::drawPanel (g, getLocalBounds().reduced (8).toFloat(), {}, true);
    }
};

} // namespace varo::moravel::test
