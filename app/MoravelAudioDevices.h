#pragma once

// The program's audio device manager: JUCE's, with the JACK device type put
// first and guarded.
//
// JUCE looks for JACK servers by opening a JACK client, and libjack can spin
// for ever in that call when its metadata database is broken, even with no
// server running: the program would never open its window. So the JACK type
// asks libjack only while a JACK server's socket exists; a server started
// later is found at the next scan of the devices. While a server runs it is
// the first choice, since it then holds the sound card.

#include <juce_audio_devices/juce_audio_devices.h>

namespace varo::moravel
{
namespace jack
{
    /** The server name libjack uses: $JACK_DEFAULT_SERVER, else "default". */
    juce::String serverName();

    /** The socket a JACK server of that name listens on for this user. */
    juce::File serverSocket (juce::String const& name);

    /** Whether a JACK server of the current name seems to run (its socket
        exists). */
    bool serverRunning();
} // namespace jack

/** A device type that hands everything to JUCE's JACK type, but scans (and
    so opens a JACK client) only while `running` says a server runs. */
class GuardedJackType final : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jack, std::function<bool()> running);
    ~GuardedJackType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (juce::String const& outputDeviceName,
                                       juce::String const& inputDeviceName) override;

    /** Whether the last scan asked the JACK type. */
    bool scanned() const { return live; }

private:
    void audioDeviceListChanged() override;

    std::unique_ptr<juce::AudioIODeviceType> inner;
    std::function<bool()> running;
    bool live = false;
};

/** JUCE's device manager with the guarded JACK type first, then the others
    JUCE makes on this platform. */
class AudioDevices final : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

} // namespace varo::moravel
