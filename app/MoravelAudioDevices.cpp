#include "app/MoravelAudioDevices.h"

#include <cstdlib>
#include <unistd.h>

namespace varo::moravel
{
namespace jack
{
    juce::String serverName()
    {
        auto const* name = std::getenv ("JACK_DEFAULT_SERVER");
        return name != nullptr && *name != 0 ? juce::String (name) : juce::String ("default");
    }

    juce::File serverSocket (juce::String const& name)
    {
        // libjack's server directory on Linux, and its socket name: server
        // name, user id and the request socket's number.
        return juce::File ("/dev/shm").getChildFile ("jack_" + name + "_" + juce::String ((int) ::getuid()) + "_0");
    }

    bool serverRunning()
    {
        return serverSocket (serverName()).exists();
    }
} // namespace jack

GuardedJackType::GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jack, std::function<bool()> isRunning)
    : juce::AudioIODeviceType (jack->getTypeName()), inner (std::move (jack)), running (std::move (isRunning))
{
    inner->addListener (this);
}

GuardedJackType::~GuardedJackType()
{
    inner->removeListener (this);
}

void GuardedJackType::scanForDevices()
{
    live = running();
    if (live)
        inner->scanForDevices();
}

juce::StringArray GuardedJackType::getDeviceNames (bool wantInputNames) const
{
    return live ? inner->getDeviceNames (wantInputNames) : juce::StringArray();
}

int GuardedJackType::getDefaultDeviceIndex (bool forInput) const
{
    return live ? inner->getDefaultDeviceIndex (forInput) : -1;
}

int GuardedJackType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return live ? inner->getIndexOfDevice (device, asInput) : -1;
}

bool GuardedJackType::hasSeparateInputsAndOutputs() const
{
    return inner->hasSeparateInputsAndOutputs();
}

juce::AudioIODevice* GuardedJackType::createDevice (juce::String const& outputDeviceName,
                                                    juce::String const& inputDeviceName)
{
    return live && running() ? inner->createDevice (outputDeviceName, inputDeviceName) : nullptr;
}

void GuardedJackType::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}

void AudioDevices::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::OwnedArray<juce::AudioIODeviceType> others;
    juce::AudioDeviceManager::createAudioDeviceTypes (others);

    while (! others.isEmpty())
    {
        std::unique_ptr<juce::AudioIODeviceType> type (others.removeAndReturn (0));
        if (type->getTypeName() == "JACK")
            types.insert (0, new GuardedJackType (std::move (type), [] { return jack::serverRunning(); }));
        else
            types.add (type.release());
    }
}

} // namespace varo::moravel
