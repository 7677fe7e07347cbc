#pragma once

// An audio device type of the tests' own, "FAKE", with one device "box" of
// two inputs and two outputs, for the device manager, the player, the device
// watch and THE RIVER's chooser. Its devices behave as JUCE's JACK device
// does: open, started with a callback, stopped from the callback's side. A
// device can also stop on a thread of its own (its server went away), and the
// type can stand for a server that runs or not.

#include <atomic>
#include <functional>

#include <juce_audio_devices/juce_audio_devices.h>

namespace varo::moravel::test
{
class FakeAudioType;

class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    FakeAudioDevice (FakeAudioType& type, juce::String const& outputName, juce::String const& inputName);
    ~FakeAudioDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (juce::BigInteger const& inputs, juce::BigInteger const& outputs, double rate, int block) override;
    void close() override;
    bool isOpen() override { return opened.load(); }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Runs blocks through the callback, as the device's thread would; the
        loudest sample of the outputs. */
    float play (int blocks);

    /** Stops on a thread of its own and closes, as JACK's device does when
        its server goes away; returns once that thread is done. */
    void dieOnItsOwnThread();

    /** Stops as JACK's device does when its server goes, except that the
        stop reaches the callback only when the function given back is
        called (on a thread of its own, which it waits for); the device may
        be gone by then. */
    std::function<void()> dieWithALateStop();

    juce::String const outputName, inputName;

private:
    FakeAudioType& type;
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> opened { false };
    juce::BigInteger activeInputs, activeOutputs;
};

class FakeAudioType final : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioType (juce::String const& name = "FAKE") : juce::AudioIODeviceType (name) {}

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (juce::String const& outputName, juce::String const& inputName) override;

    /** Whether its devices can be made and opened (a server runs). */
    bool available = true;
    /** Whether it lists "box" at all. */
    bool listed = true;
    int scans = 0;
    FakeAudioDevice* last = nullptr;  // the device made last, while it lives
};

/** A device manager that holds the given fake types only (and made no
    others); those named in `unlisted` list no device from the start. */
class FakeDeviceManager final : public juce::AudioDeviceManager
{
public:
    explicit FakeDeviceManager (juce::StringArray typeNames = { "FAKE" }, juce::StringArray unlisted = {});
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    /** The fake type of that name (made by the manager on first use). */
    FakeAudioType& type (juce::String const& name = "FAKE");

private:
    juce::StringArray const names, unlistedNames;
};

} // namespace varo::moravel::test
