#pragma once

// Synthesised mouse events for components that are not on the desktop.

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::test
{
/** A mouse event at position on component, with these modifiers (buttons
    included), as a single click. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    auto const now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             1,
             false };
}

/** Runs the message loop for a while, so that posted calls and async clicks run. */
inline void runMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

} // namespace varo::moravel::test
