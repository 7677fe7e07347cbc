#pragma once

// THE INTERFACE's word on the audio device, and the device types its chooser
// offers. The chooser is JUCE's device selector; its type box lists every
// type the device manager holds, a JACK type included while no server runs,
// and stays blank while no device is open. THE RIVER puts into that box the
// types there are (JACK only while it lists a server's ports), shows
// "CHOOSE ONE" while none is chosen, and says above it when no device plays.

#include <utility>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace varo::moravel::ui::riverDevices
{
/** The line shown above the chooser: empty while a device plays, else why
    nothing does (none open, stopped, or no output channel). */
juce::String note (juce::AudioIODevice* device);

/** A type the box offers: its id in the box (its index in the list + 1, as
    the selector counts) and its name. */
using Offer = std::pair<int, juce::String>;

/** The types to offer: every one, but a JACK type that lists no device (no
    server runs), unless it is the current type. */
std::vector<Offer> offers (juce::OwnedArray<juce::AudioIODeviceType> const& types, juce::String const& current);

/** The selector's type box (its one combo box of its own), or null. */
juce::ComboBox* typeBox (juce::AudioDeviceSelectorComponent& selector);

/** Fills the box with the offers, keeping their ids, and shows the current
    type; "CHOOSE ONE" when it is none of them. */
void fill (juce::ComboBox& box, std::vector<Offer> const& list, juce::String const& current);

} // namespace varo::moravel::ui::riverDevices
