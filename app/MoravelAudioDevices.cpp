/*
 * Opens the program's audio device and keeps the engine running on it as devices come and go. The
 * device manager builds its type list with a JACK type whose scans and device creation depend on
 * the server's socket, and openAudio chooses between a stored setup and the default. EnginePlayer
 * stands between the device callbacks and the processor, letting audio through only while its
 * passing flag is set. DeviceWatch compares the manager's current device with the state it last
 * showed, reports changes through its hooks, and then makes timed tries at opening a device again.
 */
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
        // A variable that is set but empty counts as unset.
        return name != nullptr && *name != 0 ? juce::String (name) : juce::String ("default");
    }

    // For the name "default" and user id 1000 the path is /dev/shm/jack_default_1000_0.
    juce::File serverSocket (juce::String const& name)
    {
        // libjack's server directory on Linux, and its socket name: server
        // name, user id and the request socket's number.
        return juce::File ("/dev/shm").getChildFile ("jack_" + name + "_" + juce::String ((int) ::getuid()) + "_0");
    }

    bool serverRunning()
    {
        // The name is read from the environment at each call and only the file's existence is
        // tested, so no JACK client is opened to find out.
        return serverSocket (serverName()).exists();
    }
} // namespace jack

// The base class is initialised before the members, so the type name is read while jack still
// holds the object; only then does inner take ownership.
GuardedJackType::GuardedJackType (std::unique_ptr<juce::AudioIODeviceType> jack, std::function<bool()> isRunning)
    : juce::AudioIODeviceType (jack->getTypeName()), inner (std::move (jack)), running (std::move (isRunning))
{
    inner->addListener (this);
}

GuardedJackType::~GuardedJackType()
{
    // Done while inner still exists, since members are destroyed after this body.
    inner->removeListener (this);
}

void GuardedJackType::scanForDevices()
{
    // The answer is kept even when it is no: live then makes the name and index queries report
    // nothing without touching inner.
    live = running();
    lastScanMs = juce::Time::getMillisecondCounterHiRes();
    if (live)
        inner->scanForDevices();
}

void GuardedJackType::freshen() const
{
    auto const now = running();
    // A server found running with both name lists empty is scanned again, but not within a second.
    // After such a scan at 5000 ms, a query at 5600 ms leaves things alone and one at 6000 ms
    // scans.
    auto const stillStarting = live && now && inner->getDeviceNames (false).isEmpty() && inner->getDeviceNames (true).isEmpty()
                               && juce::Time::getMillisecondCounterHiRes() - lastScanMs >= 1000.0;
    if (now == live && ! stillStarting)
        return;

    live = now;
    lastScanMs = juce::Time::getMillisecondCounterHiRes();
    if (live)
        inner->scanForDevices();
}

juce::StringArray GuardedJackType::getDeviceNames (bool wantInputNames) const
{
    // This is the query that may rescan; the index queries below use the state it left, so an
    // index keeps to the list last handed out.
    freshen();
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
    // Both tests count: live says that the last scan reached inner, and running() asks again
    // because the server may have gone since. The caller gets null when either fails.
    return live && running() ? inner->createDevice (outputDeviceName, inputDeviceName) : nullptr;
}

void GuardedJackType::audioDeviceListChanged()
{
    callDeviceChangeListeners();
}

// Takes the standard types from the front one at a time, so the others keep their order while JACK
// goes to index 0: ALSA, JACK becomes JACK, ALSA. Ownership of each passes to types, for JACK
// through the guard.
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

//==============================================================================
bool opensNoChannels (juce::AudioIODevice* device)
{
    return device == nullptr
           || (device->getActiveInputChannels().isZero() && device->getActiveOutputChannels().isZero());
}

bool openAudio (juce::AudioDeviceManager& manager, juce::XmlElement const* stored)
{
    // The error text is not needed: without a working device the program runs silent.
    manager.initialise (2, 2, stored, true, {}, nullptr);
    // False also covers a start with nothing stored, whether or not the default device opened;
    // true is kept for a stored setup that was replaced.
    if (stored == nullptr || ! opensNoChannels (manager.getCurrentAudioDevice()))
        return false;

    // THE RIVER can store a choice of no device ("<< none >>" both ways, or a
    // type chosen before its server ran): it is not kept over one that works.
    manager.initialiseWithDefaultDevices (2, 2);
    if (! opensNoChannels (manager.getCurrentAudioDevice()))
        return true;

    // The default opened nothing either, so the stored setup is loaded once more and remains the
    // manager's choice.
    manager.initialise (2, 2, stored, true, {}, nullptr);
    return false;
}

std::unique_ptr<juce::XmlElement> openAudioAnew (juce::AudioDeviceManager& manager, juce::XmlElement const* stored)
{
    auto madeHere = manager.createStateXml();
    // Attribute order counts in this comparison. A match means the manager still holds what it was
    // started with, so stored is used and there is nothing to give back.
    if (madeHere != nullptr && stored != nullptr && madeHere->isEquivalentTo (stored, false))
        madeHere = nullptr;  // the stored choice, opened at the start
    // openAudio stands first in the condition so that it runs even when madeHere is null.
    if (! openAudio (manager, madeHere != nullptr ? madeHere.get() : stored) || madeHere == nullptr)
        return {};
    return madeHere;
}

//==============================================================================
void EnginePlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    {
        // Counted before the channel test, so that a device kept from the processor still has a
        // start to match its stop.
        const std::lock_guard<std::mutex> counting (countLock);
        ++starts;
    }

    if (device == nullptr || device->getActiveOutputChannels().isZero())
    {
        passing = false;
        return;
    }
    juce::AudioProcessorPlayer::audioDeviceAboutToStart (device);
    // Set only after the base player has prepared the processor, so no block is passed on before
    // that.
    passing = true;
}

void EnginePlayer::audioDeviceIOCallbackWithContext (float const* const* inputs, int numInputs,
                                                     float* const* outputs, int numOutputs, int numSamples,
                                                     juce::AudioIODeviceCallbackContext const& context)
{
    if (passing.load())
    {
        juce::AudioProcessorPlayer::audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs,
                                                                      numSamples, context);
        return;
    }
    // Nothing else fills the buffers while the processor is bypassed, so they are zeroed here; a
    // channel pointer may be null.
    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);
}

void EnginePlayer::audioDeviceStopped()
{
    {
        const std::lock_guard<std::mutex> counting (countLock);
        auto const* const messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages != nullptr && messages->isThisTheMessageThread())
        {
            // The device manager stops the device it runs now.
            stops = starts;
        }
        else if (++stops < starts)
        {
            return;  // a device started since the one that stopped here
        }
    }

    // The exchange lets one caller at most pass the stop on for each time passing was set, and a
    // device that never reached the processor causes none.
    if (passing.exchange (false))
        juce::AudioProcessorPlayer::audioDeviceStopped();
}

//==============================================================================
DeviceWatch::DeviceWatch (juce::AudioDeviceManager& managerToWatch, Hooks hooksToUse, int periodMs, double firstTry)
    : manager (managerToWatch), hooks (std::move (hooksToUse)), firstTryMs (firstTry)
{
    shown = stateOf (manager.getCurrentAudioDevice());
    if (shown == State::noOutput)
    {
        say (noOutputText (nameOf (*manager.getCurrentAudioDevice())));
        silent();
    }
    // Recorded now so that reopen() takes only a later change from no to yes as a server's
    // appearance. anewAtMs is still 0, so tries granted here begin at the first timer call.
    firstTypeSeen = firstTypeMayOpen();
    // A server that runs, and yet nothing opened: it is tried as one that appeared.
    if (firstTypeSeen && shown == State::none)
        anewLeft = anewTries;
    manager.addChangeListener (this);
    startTimer (periodMs);
}

DeviceWatch::~DeviceWatch()
{
    stopTimer();
    manager.removeChangeListener (this);
}

DeviceWatch::State DeviceWatch::stateOf (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return State::none;
    // Tested before the channels, so a device that is not running counts as stopped whatever
    // channels it has.
    if (! device->isOpen() || ! device->isPlaying())
        return State::stopped;
    if (device->getActiveOutputChannels().isZero())
        return State::noOutput;
    return State::playing;
}

juce::String DeviceWatch::nameOf (juce::AudioIODevice& device)
{
    return device.getTypeName() + ": " + device.getName();
}

juce::String DeviceWatch::stoppedText (juce::String const& name)
{
    return "THE AUDIO DEVICE STOPPED  |  " + name + "  |  IT OPENS AGAIN WHEN IT IS BACK";
}

juce::String DeviceWatch::backText (juce::String const& name)
{
    return "THE AUDIO DEVICE IS BACK  |  " + name;
}

juce::String DeviceWatch::openText (juce::String const& name)
{
    return "THE AUDIO DEVICE IS OPEN  |  " + name;
}

juce::String DeviceWatch::noOutputText (juce::String const& name)
{
    return "NO AUDIO OUTPUT  |  " + name + "  |  THE RIG PLAYS NOTHING: CHOOSE AN OUTPUT ON THE RIVER";
}

juce::String DeviceWatch::noDeviceText()
{
    return "NO AUDIO DEVICE IS OPEN  |  THE RIG PLAYS NOTHING: CHOOSE ONE ON THE RIVER";
}

// The explicit choice as one line of text, which makes it easy to compare with the copy in
// awaited; empty when the manager has none.
juce::String DeviceWatch::chosen() const
{
    auto const xml = manager.createStateXml();
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
}

void DeviceWatch::say (juce::String const& text)
{
    // What the watch says while nothing plays stays; the news that a device
    // plays does not.
    standingText = stateOf (manager.getCurrentAudioDevice()) == State::playing ? juce::String() : text;
    if (hooks.say)
        hooks.say (text);
}

bool DeviceWatch::firstTypeMayOpen() const
{
    auto const& types = manager.getAvailableDeviceTypes();
    // Without a mayOpen hook the answer is no, so there are no tries at opening anew; the wait for
    // a stopped device treats a missing hook as permission.
    if (types.isEmpty() || ! hooks.mayOpen)
        return false;
    return hooks.mayOpen (types.getFirst()->getTypeName());
}

void DeviceWatch::silent() const
{
    if (hooks.silent)
        hooks.silent();
}

void DeviceWatch::check()
{
    auto* const device = manager.getCurrentAudioDevice();
    auto const now = stateOf (device);

    // A device that runs again, or a choice made since the stop, ends the wait.
    auto back = false;
    // Settled before the early return below, because a new choice must end the wait even when the
    // state itself has not changed.
    if (awaited.has_value())
    {
        auto const runs = now == State::playing || now == State::noOutput;
        if (runs || manager.getCurrentAudioDeviceType() != awaited->type || chosen() != awaited->chosen)
        {
            back = runs;
            awaited.reset();
        }
    }

    if (now == shown)
        return;

    // Read before shown is overwritten: only the step from running to not running starts a wait or
    // reports a lost device.
    auto const wasRunning = shown == State::playing || shown == State::noOutput;
    shown = now;

    switch (now)
    {
        case State::playing:
            say (back ? backText (nameOf (*device)) : openText (nameOf (*device)));
            standingText = {};
            break;

        case State::noOutput:
            say (noOutputText (nameOf (*device)));
            silent();
            break;

        case State::stopped:
            if (wasRunning)
            {
                // The setup and choice are taken down now, before reopen() closes the device, and
                // sinceMs starts the delay before the first try.
                awaited = Awaited { manager.getCurrentAudioDeviceType(), manager.getAudioDeviceSetup(), chosen(),
                                    nameOf (*device), juce::Time::getMillisecondCounterHiRes() };
                say (stoppedText (awaited->name));
            }
            silent();
            break;

        case State::none:
            // A try to open the device that stopped may leave none: still waiting.
            if (wasRunning && ! awaited.has_value())
                say (noDeviceText());
            silent();
            break;
    }
}

void DeviceWatch::reopen()
{
    // A server that appears while no device is open at all (one started
    // after the program) is taken up as a server that came back would be.
    auto const firstType = firstTypeMayOpen();
    auto const nowMs = juce::Time::getMillisecondCounterHiRes();
    // Only the change from absent to present grants tries; a server that merely stays up does not
    // renew them.
    if (firstType && ! firstTypeSeen)
    {
        anewLeft = anewTries;
        anewAtMs = nowMs;
    }
    firstTypeSeen = firstType;
    if (! firstType || stateOf (manager.getCurrentAudioDevice()) != State::none)
        anewLeft = 0;  // gone again, or something opened
    if (anewLeft > 0 && nowMs >= anewAtMs && ! awaited.has_value() && hooks.openAnew)
    {
        // Counted before the hook runs, so a failed opening uses up a try too. With 1500 ms
        // between them, five tries fall at about 0, 1500, 3000, 4500 and 6000 ms, rounded up to
        // timer calls.
        --anewLeft;
        anewAtMs = nowMs + firstTryMs;
        hooks.openAnew();
        check();
        return;
    }

    if (! awaited.has_value())
        return;
    auto const now = stateOf (manager.getCurrentAudioDevice());
    if (now == State::playing || now == State::noOutput)
        return;
    // sinceMs is not renewed after a failed try, so once this delay is over each timer call tries
    // again while mayOpen allows it.
    if (juce::Time::getMillisecondCounterHiRes() - awaited->sinceMs < firstTryMs)
        return;
    if (hooks.mayOpen && ! hooks.mayOpen (awaited->type))
        return;

    // The stopped device goes, the type looks for its devices again, and the
    // same setup opens; not as the user's choice, which stays as it was.
    manager.closeAudioDevice();
    // The user may have moved to another type, which is then not scanned on behalf of the one
    // awaited.
    if (auto* type = manager.getCurrentDeviceTypeObject(); type != nullptr && type->getTypeName() == awaited->type)
        type->scanForDevices();
    auto setup = awaited->setup;
    manager.setAudioDeviceSetup (setup, false);
    // Ends the wait at once if the device runs; otherwise awaited stays and the next timer call
    // tries again.
    check();
}

void DeviceWatch::changeListenerCallback (juce::ChangeBroadcaster*)
{
    check();
}

void DeviceWatch::timerCallback()
{
    // Looking comes first, so a device that has recovered or a new choice ends the wait before
    // reopen() could close anything.
    check();
    reopen();
}

} // namespace varo::moravel
