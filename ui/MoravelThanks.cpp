#include "ui/MoravelThanks.h"

#include "ui/MoravelLearnable.h"

namespace varo::thanks
{
NameSpot::NameSpot()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("THANK YOU: the people behind this");
}

void NameSpot::mouseUp (juce::MouseEvent const& event)
{
    if (moravel::ui::isPopupClick (event))
        return;
    if (getLocalBounds().contains (event.getPosition()) && onClick)
        onClick();
}

Page::Page (juce::String const& productTitle) : title (productTitle)
{
    setWantsKeyboardFocus (true);
}

void Page::showOver (juce::Component& parent)
{
    if (getParentComponent() != &parent)
        parent.addAndMakeVisible (this);
    if (! onClose)
        onClose = [this]
        {
            stopTimer();
            setVisible (false);
        };
    setBounds (0, 0, parent.getWidth(), parent.getHeight());
    setVisible (true);
    elapsed = 0.0f;
    startTimer (33);
    toFront (true);
    if (isShowing())
        grabKeyboardFocus();
}

void Page::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff111110));
    g.setColour (juce::Colour (0xffdcd8cc));
    g.setFont (juce::Font (24.0f));
    g.drawText ("THANK YOU", getLocalBounds(), juce::Justification::centred, false);
}

void Page::timerCallback()
{
    elapsed += (float) getTimerInterval() / 1000.0f;
    repaint();
}

void Page::mouseUp (juce::MouseEvent const&)
{
    close();
}

bool Page::keyPressed (juce::KeyPress const& key)
{
    if (key == juce::KeyPress::escapeKey || key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        close();
        return true;
    }
    return false;
}

void Page::close()
{
    if (onClose)
        onClose();
}

} // namespace varo::thanks
