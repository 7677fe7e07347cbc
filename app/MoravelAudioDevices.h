#pragma once

// The program's audio device manager: JUCE's, with the JACK device type put
// first and guarded; the player that runs the engine; and the watch that
// follows the device while the program runs.
//
// JUCE looks for JACK servers by opening a JACK client, and libjack can spin
// for ever in that call when its metadata database is broken, even with no
// server running: the program would never open its window. So the JACK type
// asks libjack only while a JACK server's socket exists; a server started or
// stopped since its last scan makes it scan again when its devices are asked
// for. While a server runs it is the first choice, since it then holds the
// sound card.
//
// A device may stop by itself (a JACK server that is stopped), or run without
// any output channel (THE RIVER's Output "<< none >>"). The engine has no
// layout without an output, so such a device never reaches it; the watch
// says on the status line what happened, stops the transport, and opens a
// device that stopped again once it can, or a JACK server that starts while
// no device is open.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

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

    /** Scans again when a server started or stopped since the last scan, or
        when a running server listed nothing then (it was still starting; at
        most once a second). */
    void freshen() const;

    std::unique_ptr<juce::AudioIODeviceType> inner;
    std::function<bool()> running;
    mutable bool live = false;
    mutable double lastScanMs = 0.0;
};

/** JUCE's device manager with the guarded JACK type first, then the others
    JUCE makes on this platform. */
class AudioDevices final : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

/** Whether a device opens no channel at all (none, or one of no channels). */
bool opensNoChannels (juce::AudioIODevice* device);

/** Opens the stored setup when there is one, else the default device, for 2
    inputs and 2 outputs. A stored setup that opens no channel gives way to the
    default device when that opens one: true then, and the stored setup is
    forgotten. */
bool openAudio (juce::AudioDeviceManager& manager, juce::XmlElement const* stored);

/** The device watch's opening anew while no device is open: the choice made
    in this run (on THE RIVER), else `stored` (the choice stored from earlier
    runs), opened as openAudio opens it. The stored choice is the user's and
    stays whatever opens now: a default device opened in its stead is no
    choice and leaves the device manager with no explicit setup. Returns the
    choice made in this run when that gave way to the default device, to be
    stored as the user's own; null otherwise (nothing to store). */
std::unique_ptr<juce::XmlElement> openAudioAnew (juce::AudioDeviceManager& manager, juce::XmlElement const* stored);

/** JUCE's player, except that a device without an output channel is not
    handed to the processor (which would have to take a layout of no
    outputs): it runs silent then, and the processor stays as it is.

    A device that stops by itself (a JACK server that goes) says so from a
    thread of its own, and that stop may arrive after the next device has
    started: each stop belongs to the oldest start not stopped yet, and one
    whose start has been followed by another is stale and changes nothing. */
class EnginePlayer final : public juce::AudioProcessorPlayer
{
public:
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (float const* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           juce::AudioIODeviceCallbackContext const& context) override;
    void audioDeviceStopped() override;

    /** Whether a running device plays the processor now. */
    bool plays() const noexcept { return passing.load(); }

private:
    std::atomic<bool> passing { false };

    std::mutex countLock;
    std::uint64_t starts = 0;  // under countLock
    std::uint64_t stops = 0;   // under countLock
};

/** Follows the current audio device on the message thread, through the
    device manager's changes and a timer:
    - it stops by itself (a JACK server went away): says so and which, calls
      `silent`, and from then on tries to open the same setup again, once
      `mayOpen` allows its type, until it plays or the user chooses another;
    - it has no output channel, or the device goes: says so, calls `silent`;
    - it plays after it did not: says that it is open (or back). */
class DeviceWatch final : private juce::ChangeListener, private juce::Timer
{
public:
    enum class State
    {
        none,      // no device
        stopped,   // a device that is not open or not running
        noOutput,  // running without an output channel
        playing
    };

    struct Hooks
    {
        std::function<void (juce::String const&)> say;
        std::function<void()> silent;                            // no device plays the engine from now on
        std::function<bool (juce::String const& type)> mayOpen;  // a device of that type may be tried now
        std::function<void()> openAnew;  // while no device is open: opens the chosen setup, else the default
    };

    /** Looks at the device at once: one without an output is reported. The
        first try to open a device that stopped waits `firstTryMs`, so that
        the device's own thread is done with it. */
    DeviceWatch (juce::AudioDeviceManager& manager, Hooks hooks, int periodMs = 250, double firstTryMs = 1500.0);

    /** How many times a server's appearance opens a device anew, at most. */
    static constexpr int anewTries = 5;
    ~DeviceWatch() override;

    /** Looks at the device now (the device manager's changes and the timer call it). */
    void check();

    /** One try at opening the device that stopped (the timer makes one while
        it waits). While no device is open at all, the first device type's
        server appearing (a JACK server started after the program), or running
        when the watch began, opens a device anew: at once, and while none
        opens a few more times `firstTryMs` apart (a server still starting
        may turn its first client away). */
    void reopen();

    State state() const { return shown; }

    /** What stays on the status line while no device plays after one did
        (the stop, no output, no device); empty while one plays. */
    juce::String const& standing() const { return standingText; }
    bool waiting() const { return awaited.has_value(); }

    static State stateOf (juce::AudioIODevice* device);

    /** "JACK: system": the device's type and name. */
    static juce::String nameOf (juce::AudioIODevice& device);

    /** The status lines. */
    static juce::String stoppedText (juce::String const& name);
    static juce::String backText (juce::String const& name);
    static juce::String openText (juce::String const& name);
    static juce::String noOutputText (juce::String const& name);
    static juce::String noDeviceText();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    juce::String chosen() const;
    void say (juce::String const& text);
    void silent() const;

    /** The device that stopped, as it was set up. */
    struct Awaited
    {
        juce::String type;
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        juce::String chosen;  // the user's stored choice then
        juce::String name;
        double sinceMs = 0.0;
    };

    juce::AudioDeviceManager& manager;
    Hooks hooks;
    double const firstTryMs;
    /** Whether the first device type may be opened (its server runs). */
    bool firstTypeMayOpen() const;

    State shown = State::none;
    std::optional<Awaited> awaited;
    juce::String standingText;
    bool firstTypeSeen = false;
    int anewLeft = 0;       // tries left for the server that appeared
    double anewAtMs = 0.0;  // not before then
};

} // namespace varo::moravel
