// The program's audio devices. The guarded JACK device type asks libjack
// (through the type it wraps) only while a server's socket exists, and finds
// a server started or stopped since its last scan when its devices are asked
// for; the program's device manager puts it first. A stored setup that opens
// nothing gives way to a working default. The player never hands a device
// without an output to the engine. The watch says what the device did,
// stops the transport, and opens a device that stopped again.

#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

#include "app/MoravelAssertionLog.h"
#include "app/MoravelAudioDevices.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    // Stands in for JUCE's JACK type: counts its scans and lists one server.
    class CountingType final : public juce::AudioIODeviceType
    {
    public:
        explicit CountingType (int& scansSeen) : juce::AudioIODeviceType ("JACK"), scans (scansSeen) {}

        void scanForDevices() override { ++scans; }
        juce::StringArray getDeviceNames (bool) const override { return { "system" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
        bool hasSeparateInputsAndOutputs() const override { return true; }
        juce::AudioIODevice* createDevice (juce::String const&, juce::String const&) override
        {
            ++created;
            return nullptr;
        }
        void changed() { callDeviceChangeListeners(); }

        int& scans;
        int created = 0;
    };

    struct Changes final : juce::AudioIODeviceType::Listener
    {
        void audioDeviceListChanged() override { ++count; }
        int count = 0;
    };

    TEST (GuardedJack, AsksLibjackOnlyWhileAServerRuns)
    {
        int scans = 0;
        bool running = false;
        auto inner = std::make_unique<CountingType> (scans);
        auto* jack = inner.get();
        GuardedJackType guarded (std::move (inner), [&running] { return running; });
        EXPECT_EQ (guarded.getTypeName(), "JACK");

        guarded.scanForDevices();
        EXPECT_EQ (scans, 0);
        EXPECT_TRUE (guarded.getDeviceNames (false).isEmpty());
        EXPECT_EQ (guarded.getDefaultDeviceIndex (false), -1);
        EXPECT_EQ (guarded.createDevice ("system", "system"), nullptr);
        EXPECT_EQ (jack->created, 0);

        running = true;  // a server started later: found at the next scan
        guarded.scanForDevices();
        EXPECT_EQ (scans, 1);
        EXPECT_EQ (guarded.getDeviceNames (false), juce::StringArray ("system"));
        guarded.createDevice ("system", "system");
        EXPECT_EQ (jack->created, 1);

        running = false;  // gone since the scan: nothing is opened
        guarded.createDevice ("system", "system");
        EXPECT_EQ (jack->created, 1);

        Changes changes;
        guarded.addListener (&changes);
        jack->changed();
        EXPECT_EQ (changes.count, 1);
        guarded.removeListener (&changes);
    }

    TEST (GuardedJack, AServerStartedOrStoppedSinceTheLastScanIsSeenWhenItsDevicesAreAskedFor)
    {
        int scans = 0;
        bool running = false;
        GuardedJackType guarded (std::make_unique<CountingType> (scans), [&running] { return running; });
        guarded.scanForDevices();
        EXPECT_TRUE (guarded.getDeviceNames (false).isEmpty());

        running = true;  // choosing JACK in THE RIVER asks for its devices
        EXPECT_EQ (guarded.getDeviceNames (false), juce::StringArray ("system"));
        EXPECT_EQ (guarded.getDeviceNames (true), juce::StringArray ("system"));
        EXPECT_EQ (scans, 1) << "one scan for the server that started, none while nothing changes";
        EXPECT_EQ (guarded.getDefaultDeviceIndex (false), 0);

        running = false;
        EXPECT_TRUE (guarded.getDeviceNames (false).isEmpty());
        EXPECT_EQ (scans, 1) << "a server that stopped is not asked";
    }

    TEST (GuardedJack, TheServerSocketFollowsTheServerName)
    {
        auto const uid = juce::String ((int) ::getuid());
        EXPECT_EQ (jack::serverSocket ("moravel").getFullPathName(), "/dev/shm/jack_moravel_" + uid + "_0");

        auto const* before = std::getenv ("JACK_DEFAULT_SERVER");
        juce::String const kept = before != nullptr ? before : "";
        ::setenv ("JACK_DEFAULT_SERVER", "a-name-no-server-has", 1);
        EXPECT_EQ (jack::serverName(), "a-name-no-server-has");
        EXPECT_FALSE (jack::serverRunning());
        ::unsetenv ("JACK_DEFAULT_SERVER");
        EXPECT_EQ (jack::serverName(), "default");
        if (before != nullptr)
            ::setenv ("JACK_DEFAULT_SERVER", kept.toRawUTF8(), 1);
    }

    TEST (GuardedJack, TheProgramsDeviceManagerListsItFirst)
    {
        AudioDevices devices;
        juce::OwnedArray<juce::AudioIODeviceType> types;
        devices.createAudioDeviceTypes (types);
        ASSERT_GE (types.size(), 2);
        EXPECT_NE (dynamic_cast<GuardedJackType*> (types[0]), nullptr);
        int jacks = 0;
        for (auto* type : types)
            jacks += type->getTypeName() == "JACK" ? 1 : 0;
        EXPECT_EQ (jacks, 1);
    }

    //==========================================================================
    juce::String setupText (juce::String const& output, juce::String const& input, juce::String const& type = "FAKE")
    {
        return "<DEVICESETUP deviceType=\"" + type + "\" audioOutputDeviceName=\"" + output
               + "\" audioInputDeviceName=\"" + input + "\"/>";
    }

    TEST (OpenAudio, AStoredSetupThatOpensNothingGivesWayToAWorkingDefault)
    {
        struct Case
        {
            char const* what;
            juce::String stored;  // empty: nothing stored
            bool available;       // the fake type's devices open
            bool gaveWay;
            int outputs;          // of the device that runs after
        };
        for (auto const& c : { Case { "nothing stored", {}, true, false, 2 },
                               Case { "a working choice", setupText ("box", "box"), true, false, 2 },
                               Case { "no device both ways", setupText ({}, {}), true, true, 2 },
                               Case { "no output, an input", setupText ({}, "box"), true, false, 0 },
                               Case { "nothing works", setupText ({}, {}), false, false, -1 } })
        {
            test::FakeDeviceManager devices;
            devices.type().available = c.available;
            auto const stored = juce::parseXML (c.stored);
            EXPECT_EQ (openAudio (devices, stored.get()), c.gaveWay) << c.what;

            auto* const device = devices.getCurrentAudioDevice();
            EXPECT_EQ (device == nullptr ? -1 : device->getActiveOutputChannels().countNumberOfSetBits(), c.outputs) << c.what;
            auto const kept = devices.createStateXml();
            if (c.gaveWay || stored == nullptr)
                EXPECT_EQ (kept, nullptr) << c.what << ": no choice is kept";
            else
                EXPECT_TRUE (kept != nullptr && kept->getStringAttribute ("audioOutputDeviceName")
                                                    == stored->getStringAttribute ("audioOutputDeviceName"))
                    << c.what << ": the choice is kept";
        }
    }

    //==========================================================================
    /** An engine with a tone on the main out, played from every MIDI input. */
    struct ToneEngine
    {
        ToneEngine()
        {
            test::addField (engine, "tone", "VARO TONE");
            test::addGate (engine, "keys", rig::kMidi, rig::kAllMidiIn, "field:tone");
            test::addGate (engine, "out", rig::kAudio, "field:tone", "out:1");
        }

        void noteOn()
        {
            if (auto* river = test::riverOf (engine, "all"))
                test::feed (*river, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127));
        }

        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
    };

    TEST (EnginePlayer, ADeviceWithoutAnOutputNeverReachesTheEngineAndNothingAsserts)
    {
        ToneEngine tone;
        test::FakeDeviceManager devices;
        devices.initialise (2, 2, nullptr, true);
        EnginePlayer player;
        player.setProcessor (&tone.engine);
        devices.addAudioCallback (&player);
        ASSERT_TRUE (player.plays());
        tone.noteOn();
        EXPECT_GT (devices.type().last->play (8), 0.1f);

        // THE RIVER's Output "<< none >>".
        auto setup = devices.getAudioDeviceSetup();
        setup.outputDeviceName = {};
        devices.setAudioDeviceSetup (setup, true);
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (devices.getCurrentAudioDevice()->getActiveOutputChannels().isZero());
        EXPECT_FALSE (player.plays());
        EXPECT_FALSE (tone.engine.prepared.load()) << "the engine was released and not prepared again";
        EXPECT_EQ (devices.type().last->play (4), 0.0f);

        // An output again.
        setup.outputDeviceName = "box";
        devices.setAudioDeviceSetup (setup, true);
        EXPECT_TRUE (player.plays());
        EXPECT_TRUE (tone.engine.prepared.load());
        tone.noteOn();
        EXPECT_GT (devices.type().last->play (8), 0.1f);

        devices.removeAudioCallback (&player);
        player.setProcessor (nullptr);
    }

    TEST (EnginePlayer, AStopThatArrivesAfterTheNextDeviceStartedLeavesThatDevicePlaying)
    {
        ToneEngine tone;
        test::FakeDeviceManager devices;
        devices.initialise (2, 2, nullptr, true);
        EnginePlayer player;
        player.setProcessor (&tone.engine);
        devices.addAudioCallback (&player);
        ASSERT_TRUE (player.plays());

        // The server goes, and its device's stop is held up on the server's
        // thread while the server comes back and the same setup opens again.
        auto const lateStop = devices.type().last->dieWithALateStop();
        auto setup = devices.getAudioDeviceSetup();
        devices.closeAudioDevice();
        devices.setAudioDeviceSetup (setup, false);
        ASSERT_TRUE (player.plays());

        lateStop();
        tone.engine.timerCallback();
        EXPECT_TRUE (player.plays()) << "the stale stop silenced the player";
        EXPECT_TRUE (tone.engine.renderSettings.has_value()) << "the stale stop released the engine";
        tone.noteOn();
        EXPECT_GT (devices.type().last->play (8), 0.1f) << "the device that runs now plays the rig";

        // The stop of the device that runs now is no stale one.
        devices.type().last->dieOnItsOwnThread();
        tone.engine.timerCallback();
        EXPECT_FALSE (player.plays());
        EXPECT_FALSE (tone.engine.renderSettings.has_value());

        devices.removeAudioCallback (&player);
        player.setProcessor (nullptr);
    }

    //==========================================================================
    /** A watch over a fake device manager, with what it said and did. */
    struct Watched
    {
        explicit Watched (bool open = true, juce::StringArray types = { "FAKE" }, juce::StringArray unlisted = {})
            : devices (std::move (types), std::move (unlisted))
        {
            if (open)
                devices.initialise (2, 2, nullptr, true);
        }

        void watch()
        {
            DeviceWatch::Hooks hooks;
            hooks.say = [this] (juce::String const& text) { said.add (text); };
            hooks.silent = [this] { ++silences; };
            hooks.mayOpen = [this] (juce::String const& type) { return type == "FAKE" && mayOpen; };
            hooks.openAnew = openAnew;
            watcher = std::make_unique<DeviceWatch> (devices, std::move (hooks), 3600000, 0.0);
        }

        test::FakeDeviceManager devices;
        juce::StringArray said;
        int silences = 0;
        bool mayOpen = false;
        std::function<void()> openAnew;
        std::unique_ptr<DeviceWatch> watcher;
    };

    TEST (DeviceWatch, AServerThatStartsWhileNoDeviceIsOpenIsTakenUp)
    {
        Watched w (false);
        w.devices.type().available = false;  // no server when the program starts
        w.devices.initialise (2, 2, nullptr, true);
        ASSERT_EQ (w.devices.getCurrentAudioDevice(), nullptr);
        auto tries = 0;
        w.openAnew = [&w, &tries]
        {
            ++tries;
            w.devices.initialise (2, 2, nullptr, true);
        };
        w.watch();
        w.watcher->reopen();
        EXPECT_EQ (tries, 0) << "no server yet";
        EXPECT_TRUE (w.watcher->standing().isEmpty()) << "nothing stopped";

        // The server starts.
        w.devices.type().available = true;
        w.mayOpen = true;
        w.watcher->reopen();
        EXPECT_EQ (tries, 1);
        EXPECT_EQ (w.watcher->state(), DeviceWatch::State::playing);
        EXPECT_EQ (w.said, juce::StringArray (DeviceWatch::openText ("FAKE: box")));
        w.watcher->reopen();
        EXPECT_EQ (tries, 1) << "one try for one appearance";

        // It stops: that stays said until the device is back.
        w.mayOpen = false;
        w.devices.type().available = false;
        w.devices.type().last->dieOnItsOwnThread();
        w.watcher->check();
        w.watcher->reopen();
        EXPECT_EQ (w.watcher->standing(), DeviceWatch::stoppedText ("FAKE: box"));
        w.mayOpen = true;
        w.devices.type().available = true;
        w.watcher->reopen();
        EXPECT_EQ (w.watcher->state(), DeviceWatch::State::playing);
        EXPECT_TRUE (w.watcher->standing().isEmpty());
        EXPECT_EQ (tries, 1) << "the device that stopped opened again as it was";
    }

    // A server that starts while no device is open is taken up, and the
    // stored choice that opened nothing (an interface unplugged, a choice of
    // no device) stays stored: only the user's own choice replaces it. A
    // choice made in this run that gives way is the one stored.
    TEST (DeviceWatch, AServerThatStartsWhileNoDeviceIsOpenLeavesTheStoredChoiceAsItIs)
    {
        struct Case
        {
            char const* what;
            juce::String stored;    // the "audio" setting at the start
            juce::String madeHere;  // a choice made on THE RIVER in this run, if any
            juce::String after;     // the "audio" setting after the reopen and the quit
        };
        auto const unplugged = setupText ("box", "box", "USB");
        auto const none = setupText ({}, {});
        for (auto const& c : { Case { "an interface unplugged", unplugged, {}, unplugged },
                               Case { "no device chosen", none, {}, none },
                               Case { "an interface unplugged, no device chosen since", unplugged, none, none } })
        {
            SCOPED_TRACE (c.what);
            juce::PropertySet settings;
            settings.setValue ("audio", c.stored);

            // The start, as the program makes it: no server runs, so nothing opens.
            Watched w (false, { "FAKE", "USB" }, { "USB" });
            w.devices.type().available = false;
            auto const stored = juce::parseXML (c.stored);
            if (openAudio (w.devices, stored.get()))
                settings.removeValue ("audio");
            if (c.madeHere.isNotEmpty())
            {
                auto const chosen = juce::parseXML (c.madeHere);
                w.devices.initialise (2, 2, chosen.get(), false);
            }
            ASSERT_TRUE (opensNoChannels (w.devices.getCurrentAudioDevice()));
            ASSERT_EQ (settings.getValue ("audio"), c.stored);

            // The watch's opening anew, as the program hooks it up.
            w.openAnew = [&w, &settings]
            {
                auto const storedNow = juce::parseXML (settings.getValue ("audio"));
                if (auto const madeHere = openAudioAnew (w.devices, storedNow.get()))
                    settings.setValue ("audio", madeHere->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            };
            w.watch();
            w.devices.type().available = true;  // the server starts
            w.mayOpen = true;
            w.watcher->reopen();
            EXPECT_EQ (w.watcher->state(), DeviceWatch::State::playing) << "the server's device plays";

            // The quit stores the device manager's explicit setup, if any.
            if (auto const state = w.devices.createStateXml())
                settings.setValue ("audio", state->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            auto const after = juce::parseXML (settings.getValue ("audio"));
            auto const expected = juce::parseXML (c.after);
            EXPECT_TRUE (after != nullptr && after->isEquivalentTo (expected.get(), false))
                << "the stored choice is now [" << settings.getValue ("audio") << "]";
        }
    }

    // A server that turns the first clients away (one still starting, or
    // running when the program started and yet nothing opened) is tried again,
    // a few times, and no more.
    TEST (DeviceWatch, AServerThatTurnsTheFirstTriesAwayIsTriedAgainAFewTimes)
    {
        for (auto const runsAtStart : { false, true })
        {
            SCOPED_TRACE (runsAtStart ? "the server ran when the watch began" : "the server came later");
            for (auto const turnedAway : { 2, 99 })
            {
                SCOPED_TRACE ("turned away " + std::to_string (turnedAway) + " times");
                Watched w (false);
                w.devices.type().available = false;
                w.devices.initialise (2, 2, nullptr, true);
                ASSERT_EQ (w.devices.getCurrentAudioDevice(), nullptr);
                auto tries = 0;
                w.openAnew = [&w, &tries, turnedAway]
                {
                    w.devices.type().available = ++tries > turnedAway;
                    w.devices.initialise (2, 2, nullptr, true);
                };
                w.mayOpen = runsAtStart;
                w.watch();
                w.mayOpen = true;
                for (int i = 0; i < 2 * DeviceWatch::anewTries; ++i)
                    w.watcher->reopen();

                if (turnedAway < DeviceWatch::anewTries)
                {
                    EXPECT_EQ (tries, turnedAway + 1);
                    EXPECT_EQ (w.watcher->state(), DeviceWatch::State::playing);
                }
                else
                {
                    EXPECT_EQ (tries, DeviceWatch::anewTries) << "a server that never takes the program is let be";
                    EXPECT_EQ (w.watcher->state(), DeviceWatch::State::none);
                }
            }
        }
    }

    TEST (DeviceWatch, ADeviceThatStopsByItselfIsSaidAndOpenedAgainOnceItMayBe)
    {
        Watched w;
        w.watch();
        auto const chosen = w.devices.createStateXml();
        EXPECT_EQ (w.watcher->state(), DeviceWatch::State::playing);
        EXPECT_TRUE (w.said.isEmpty());

        // The server goes away: its device stops on its own thread.
        w.devices.type().available = false;
        w.devices.type().last->dieOnItsOwnThread();
        w.watcher->check();
        EXPECT_EQ (w.watcher->state(), DeviceWatch::State::stopped);
        EXPECT_EQ (w.said, juce::StringArray (DeviceWatch::stoppedText ("FAKE: box")));
        EXPECT_EQ (w.silences, 1) << "the transport stops";
        EXPECT_TRUE (w.watcher->waiting());

        w.watcher->reopen();  // not allowed yet (no server)
        EXPECT_EQ (w.watcher->state(), DeviceWatch::State::stopped);

        w.mayOpen = true;  // allowed, but it still cannot open
        w.watcher->reopen();
        EXPECT_TRUE (w.watcher->waiting());
        EXPECT_EQ (w.said.size(), 1) << "a failed try says nothing";

        w.devices.type().available = true;  // the server is back
        auto const scans = w.devices.type().scans;
        w.watcher->reopen();
        EXPECT_EQ (w.watcher->state(), DeviceWatch::State::playing);
        EXPECT_FALSE (w.watcher->waiting());
        EXPECT_EQ (w.said[w.said.size() - 1], DeviceWatch::backText ("FAKE: box"));
        EXPECT_GT (w.devices.type().scans, scans) << "the type looked for its devices again";
        auto const after = w.devices.createStateXml();
        ASSERT_TRUE (chosen == nullptr ? after == nullptr : after != nullptr && after->isEquivalentTo (chosen.get(), false))
            << "the user's stored choice stays as it was";
    }

    TEST (DeviceWatch, AChoiceMadeAfterTheStopEndsTheWait)
    {
        Watched w;
        w.watch();
        w.devices.type().available = false;
        w.devices.type().last->dieOnItsOwnThread();
        w.watcher->check();
        ASSERT_TRUE (w.watcher->waiting());

        // In THE RIVER: no device at all.
        w.devices.closeAudioDevice();
        juce::AudioDeviceManager::AudioDeviceSetup none;
        w.devices.setAudioDeviceSetup (none, true);
        w.watcher->check();
        EXPECT_FALSE (w.watcher->waiting());

        w.mayOpen = true;
        w.devices.type().available = true;
        w.watcher->reopen();
        EXPECT_EQ (w.devices.getCurrentAudioDevice(), nullptr) << "what the user chose stays";
    }

    TEST (DeviceWatch, WhatTheDeviceDoesIsSaid)
    {
        // A start on a device without an output is said at once.
        {
            Watched w (false);
            w.devices.initialise (2, 2, juce::parseXML (setupText ({}, "box")).get(), true);
            w.watch();
            EXPECT_EQ (w.watcher->state(), DeviceWatch::State::noOutput);
            EXPECT_EQ (w.said, juce::StringArray (DeviceWatch::noOutputText ("FAKE: box")));
            EXPECT_EQ (w.silences, 1);
        }
        // A start without a device says nothing; one chosen later is open.
        {
            Watched w (false);
            w.watch();
            EXPECT_EQ (w.watcher->state(), DeviceWatch::State::none);
            EXPECT_TRUE (w.said.isEmpty());
            w.devices.initialise (2, 2, nullptr, true);
            w.watcher->check();
            EXPECT_EQ (w.said, juce::StringArray (DeviceWatch::openText ("FAKE: box")));
        }
        // Its output taken away, then the device closed, while it plays.
        {
            Watched w;
            w.watch();
            auto setup = w.devices.getAudioDeviceSetup();
            setup.outputDeviceName = {};
            w.devices.setAudioDeviceSetup (setup, true);
            w.watcher->check();
            w.devices.closeAudioDevice();
            w.watcher->check();
            EXPECT_EQ (w.said, (juce::StringArray { DeviceWatch::noOutputText ("FAKE: box"), DeviceWatch::noDeviceText() }));
            EXPECT_EQ (w.silences, 2);
            EXPECT_FALSE (w.watcher->waiting()) << "a device closed on purpose is not opened again";
        }
    }
} // namespace
} // namespace varo::moravel

//==============================================================================
// The framework's log lines while the window runs: every assertion is printed
// as the framework prints it, but the JACK device's note that its server went
// away, which becomes a plain line.
namespace varo::moravel
{
TEST (AssertionLog, PrintsEveryAssertionButTheJackServerGoingAway)
{
    auto* const earlier = juce::Logger::getCurrentLogger();
    std::ostringstream captured;
    auto* const before = std::cerr.rdbuf (captured.rdbuf());
    {
        AssertionLog log;
        juce::logAssertion ("/usr/share/juce/modules/juce_audio_devices/native/juce_linux_JackAudio.cpp", 549);
        juce::logAssertion ("/usr/share/juce/modules/juce_audio_devices/native/juce_linux_JackAudio.cpp", 548);
        juce::logAssertion ("/somewhere/juce_AudioProcessor.cpp", 355);
        juce::Logger::writeToLog ("a line of a product");
    }
    std::cerr.rdbuf (before);

    EXPECT_EQ (captured.str(),
               "VARO MORAVEL  |  THE JACK SERVER WENT AWAY\n"
               "JUCE Assertion failure in juce_linux_JackAudio.cpp:548\n"
               "JUCE Assertion failure in juce_AudioProcessor.cpp:355\n"
               "a line of a product\n");
    EXPECT_EQ (juce::Logger::getCurrentLogger(), earlier);
}
} // namespace varo::moravel
