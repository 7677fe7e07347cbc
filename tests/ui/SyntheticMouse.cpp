/*
 * Builds JUCE mouse events by hand and passes them straight to a component's handlers, so neither
 * a real pointer nor the message loop takes part. Both click and drag get their events from
 * mouseAt and give it the press point each time, so the events of one gesture agree on where it
 * began.
 */
#include "SyntheticMouse.h"

namespace varo::moravel::test
{
juce::ModifierKeys leftButton (int extra)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
}

juce::ModifierKeys rightButton (int extra)
{
    return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | extra);
}

juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> at, juce::ModifierKeys mods,
                          juce::Point<float> downAt, int clicks)
{
    auto const now = juce::Time::getCurrentTime();
    // The component is both the event's target and its originator, so the position is not
    // converted. The last argument marks the mouse as moved once at differs from downAt.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downAt, now, clicks,
                             at != downAt);
}

void click (juce::Component& component, juce::Point<float> at, juce::ModifierKeys mods)
{
    component.mouseDown (mouseAt (component, at, mods, at));
    component.mouseUp (mouseAt (component, at, mods, at));  // JUCE keeps the released button in a mouse-up
}

void drag (juce::Component& component, juce::Point<float> from, std::vector<juce::Point<float>> const& path,
           std::vector<juce::ModifierKeys> const& mods)
{
    // One set for the press, one for each point and one for the release: two points need four
    // sets, and an empty path two.
    jassert (mods.size() == path.size() + 2);
    component.mouseDown (mouseAt (component, from, mods.front(), from));
    for (size_t i = 0; i < path.size(); ++i)
        component.mouseDrag (mouseAt (component, path[i], mods[i + 1], from));
    auto const end = path.empty() ? from : path.back();
    component.mouseUp (mouseAt (component, end, mods.back(), from));
}

} // namespace varo::moravel::test
