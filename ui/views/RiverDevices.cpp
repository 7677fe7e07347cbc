/*
 * Tells why no audio device plays and narrows the type box of JUCE's device selector to the types
 * worth offering. The list made by offers goes through fill into the box that typeBox finds. Ids
 * must pass through unchanged, because the selector turns the picked id back into a place in its
 * own list.
 */
#include "ui/views/RiverDevices.h"

namespace varo::moravel::ui::riverDevices
{
juce::String note (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return "NO AUDIO DEVICE IS OPEN: CHOOSE ONE BELOW";
    if (! device->isOpen() || ! device->isPlaying())
        return "THE AUDIO DEVICE STOPPED: IT OPENS AGAIN WHEN IT IS BACK";
    if (device->getActiveOutputChannels().isZero())
        return "NO OUTPUT IS ON: THE RIG PLAYS NOTHING. CHOOSE ONE BELOW";
    return {};
}

std::vector<Offer> offers (juce::OwnedArray<juce::AudioIODeviceType> const& types, juce::String const& current)
{
    std::vector<Offer> list;
    for (int i = 0; i < types.size(); ++i)
    {
        auto* const type = types.getUnchecked (i);
        auto const name = type->getTypeName();
        auto const silentJack = name == "JACK" && type->getDeviceNames (false).isEmpty()
                                && type->getDeviceNames (true).isEmpty();
        // A type left out leaves a gap in the ids: with a silent JACK second of three, the others
        // keep 1 and 3.
        if (! silentJack || name == current)
            list.emplace_back (i + 1, name);
    }
    return list;
}

juce::ComboBox* typeBox (juce::AudioDeviceSelectorComponent& selector)
{
    // The device's own boxes sit one level down, in the selector's panel.
    for (auto* child : selector.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            return box;
    return nullptr;
}

void fill (juce::ComboBox& box, std::vector<Offer> const& list, juce::String const& current)
{
    // No notification here or below, since the selector would take it for a user's choice and
    // switch the device type.
    box.clear (juce::dontSendNotification);
    for (auto const& [id, name] : list)
        box.addItem (name, id);
    box.setTextWhenNothingSelected ("CHOOSE ONE");
    for (auto const& [id, name] : list)
        if (name == current)
            box.setSelectedId (id, juce::dontSendNotification);
}

} // namespace varo::moravel::ui::riverDevices
