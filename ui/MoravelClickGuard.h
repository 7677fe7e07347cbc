#pragma once

// The press that closes a popup goes nowhere else.
//
// JUCE closes a popup menu (or a call-out box) when the mouse is pressed beside
// it, and then hands that same press on to whatever lies under the mouse: the
// click meant only to close a menu would also switch a gate, dig one, or press
// a button. A popup watched here, when it closes while a mouse button is down,
// holds the rest of that press (the press itself, the drags and the release)
// away from every window of the program until the button comes up.
//
// The look-and-feel watches every popup menu window as JUCE makes it, so every
// menu of the program is covered, JUCE's own (combo boxes, text fields)
// included; a call-out box is watched by whoever shows it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
/** Watches a popup window for the rest of its life: when it is hidden while a
    mouse button is down and no other popup menu stays open, the rest of that
    press reaches nothing. */
void guardDismissingPress (juce::Component& popup);

/** Whether a press that closed a popup is being held back now. */
bool holdingDismissingPress();

} // namespace varo::moravel
