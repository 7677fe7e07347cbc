#pragma once

// Mouse events made up for a component, for tests that press, drag and
// release without a display.

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::test
{
/** Modifier sets of the usual presses. */
juce::ModifierKeys leftButton (int extra = 0);
juce::ModifierKeys rightButton (int extra = 0);

/** An event on the component at `at` (its own coordinates) with the press
    that began at `downAt`. */
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> at, juce::ModifierKeys mods,
                          juce::Point<float> downAt, int clicks = 1);

/** A press at a point: down and up at the same place. */
void click (juce::Component& component, juce::Point<float> at, juce::ModifierKeys mods);

/** A press at `from`, a drag through each point of `path`, and the release
    at the last point; `mods` gives each step's modifiers (down, each drag
    step, up), so that a key can go down on the way. */
void drag (juce::Component& component, juce::Point<float> from, std::vector<juce::Point<float>> const& path,
           std::vector<juce::ModifierKeys> const& mods);

} // namespace varo::moravel::test
