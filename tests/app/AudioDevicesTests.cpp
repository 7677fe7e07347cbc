// The guarded JACK device type: it asks libjack (through the type it wraps)
// only while a server's socket exists, and finds a server started later at
// the next scan; the program's device manager puts it first.

#include <gtest/gtest.h>

#include <unistd.h>

#include "app/MoravelAudioDevices.h"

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
} // namespace
} // namespace varo::moravel
