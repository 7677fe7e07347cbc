// THE INTERFACE on THE RIVER with a device manager of fake device types: the
// line it shows about the device, the types its chooser offers (a JACK type
// only while it lists a server's ports), a machine where no device opened,
// JACK chosen once a server runs, a device that stops, and pictures with the
// line about the device and without it.

#include <map>

#include <gtest/gtest.h>

#include "fakes/FakeAudioDevices.h"
#include "support/Snapshot.h"
#include "ui/SameImages.h"
#include "ui/MoravelLook.h"
#include "ui/PageFrame.h"
#include "ui/UiRig.h"
#include "ui/views/RiverDevices.h"
#include "ui/views/RiverLayout.h"
#include "ui/views/RiverView.h"

namespace varo::moravel::ui
{
namespace
{
    /** Takes a device's blocks and does nothing with them. */
    struct Quiet final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (float const* const*, int, float* const*, int, int,
                                               juce::AudioIODeviceCallbackContext const&) override {}
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    // note() is followed through one device's life: never opened, open, running, stopped. Its
    // words depend on whether the device is running, so one that is merely open still counts as
    // stopped.
    TEST (RiverDevices, TheLineAboutTheDevice)
    {
        test::FakeAudioType type;
        Quiet quiet;
        juce::BigInteger two;
        two.setRange (0, 2, true);

        EXPECT_EQ (riverDevices::note (nullptr), "NO AUDIO DEVICE IS OPEN: CHOOSE ONE BELOW");

        test::FakeAudioDevice both (type, "box", "box");
        EXPECT_EQ (riverDevices::note (&both), "THE AUDIO DEVICE STOPPED: IT OPENS AGAIN WHEN IT IS BACK") << "never opened";
        both.open (two, two, 48000.0, 512);
        EXPECT_EQ (riverDevices::note (&both), "THE AUDIO DEVICE STOPPED: IT OPENS AGAIN WHEN IT IS BACK") << "open, not running";
        both.start (&quiet);
        EXPECT_EQ (riverDevices::note (&both), "") << "it plays";
        both.dieOnItsOwnThread();
        EXPECT_EQ (riverDevices::note (&both), "THE AUDIO DEVICE STOPPED: IT OPENS AGAIN WHEN IT IS BACK");

        // The first of the two names is empty here. The device is started like the other one, so
        // the words come from the output it lacks and not from a stop.
        test::FakeAudioDevice inputOnly (type, {}, "box");
        inputOnly.open (two, two, 48000.0, 512);
        inputOnly.start (&quiet);
        EXPECT_EQ (riverDevices::note (&inputOnly), "NO OUTPUT IS ON: THE RIG PLAYS NOTHING. CHOOSE ONE BELOW");
    }

    TEST (RiverDevices, AJackTypeIsOfferedWhileItListsAServersPorts)
    {
        test::FakeDeviceManager devices ({ "JACK", "ALSA" });
        devices.type ("ALSA").listed = false;  // no sound card: still a type this computer has

        // An offer pairs an item id with a type's name. The id is the type's place in the
        // manager's list plus one, so ALSA keeps 2 when JACK at 1 is left out.
        struct Case
        {
            bool server;
            juce::String current;
            std::vector<riverDevices::Offer> offered;
        };
        // JACK is left out when it lists nothing and isn't current. In the third case it lists
        // nothing either, yet stays because it is the type in use. ALSA is offered in all four
        // though it lists nothing.
        for (auto const& c : { Case { false, {}, { { 2, "ALSA" } } },
                               Case { true, {}, { { 1, "JACK" }, { 2, "ALSA" } } },
                               Case { false, "JACK", { { 1, "JACK" }, { 2, "ALSA" } } },
                               Case { false, "ALSA", { { 2, "ALSA" } } } })
        {
            devices.type ("JACK").listed = c.server;
            EXPECT_EQ (riverDevices::offers (devices.getAvailableDeviceTypes(), c.current), c.offered)
                << "server " << c.server << ", current [" << c.current << "]";
        }
    }

    class Interface : public ::testing::Test
    {
    protected:
        // Asks for two inputs and two outputs with no saved state. Both types start out listing
        // nothing, so no device opens here and the tests begin without one.
        Interface() { devices.initialise (2, 2, nullptr, true); }

        void open()
        {
            // Calling this again replaces the page but keeps the device manager, so a later page
            // finds the device an earlier one opened. The new page is built before the old one is
            // destroyed.
            page = std::make_unique<RiverView> (rig.engine, &devices, rig.say(), [] {});
            page->setBounds (0, 0, 1128, 592);
        }

        // Looked up on each call, so it belongs to the page that is open now; a reference kept
        // over open() would point into the old page.
        juce::ComboBox& typeBox()
        {
            auto* box = riverDevices::typeBox (*page->selector);
            EXPECT_NE (box, nullptr);
            return *box;
        }

        // Joins text and id, as in JACK=1, so one comparison checks the names, the ids and their
        // order.
        juce::StringArray items()
        {
            juce::StringArray list;
            for (int i = 0; i < typeBox().getNumItems(); ++i)
                list.add (typeBox().getItemText (i) + "=" + juce::String (typeBox().getItemId (i)));
            return list;
        }

        test::UiRig rig;
        // No server yet, and no sound card.
        test::FakeDeviceManager devices { { "JACK", "ALSA" }, { "JACK", "ALSA" } };
        // Declared last so that it is destroyed first: it was handed the engine in the rig and a
        // pointer to the devices.
        std::unique_ptr<RiverView> page;
    };

    TEST_F (Interface, WithNoDeviceTheTypesThereAreAreOfferedAndTheLineSaysSo)
    {
        open();
        ASSERT_EQ (devices.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (items(), juce::StringArray ("ALSA=2"));
        EXPECT_EQ (typeBox().getSelectedId(), 0);
        EXPECT_EQ (typeBox().getTextWhenNothingSelected(), "CHOOSE ONE");
        EXPECT_EQ (page->deviceNote, "NO AUDIO DEVICE IS OPEN: CHOOSE ONE BELOW");
    }

    TEST_F (Interface, AServerStartedLaterIsOfferedAndChosenAtOnce)
    {
        open();
        devices.type ("JACK").listed = true;  // a server started
        page->timerCallback();
        EXPECT_EQ (items(), (juce::StringArray { "JACK=1", "ALSA=2" }));

        // The synchronous notification runs the box's handler before the call returns, so the
        // device can be checked on the next line.
        typeBox().setSelectedId (1, juce::sendNotificationSync);
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr) << "choosing JACK opened its device";
        EXPECT_EQ (devices.getCurrentAudioDevice()->getTypeName(), "JACK");
        page->timerCallback();
        EXPECT_EQ (typeBox().getText(), "JACK");
        EXPECT_EQ (page->deviceNote, "");

        // The server goes: the line says so, and JACK stays in the box while it is chosen.
        devices.type ("JACK").listed = false;
        devices.type ("JACK").last->dieOnItsOwnThread();
        page->timerCallback();
        EXPECT_EQ (page->deviceNote, "THE AUDIO DEVICE STOPPED: IT OPENS AGAIN WHEN IT IS BACK");
        EXPECT_EQ (items(), (juce::StringArray { "JACK=1", "ALSA=2" }));
        EXPECT_EQ (typeBox().getText(), "JACK");
    }

    TEST_F (Interface, PicturesShowTheLineAboutTheDeviceOnlyWhileNoneIsOpen)
    {
        std::map<Skin, juce::Image> without, with;
        juce::Rectangle<int> line;
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            test::SkinScope scope (skin);
            open();
            test::PageFrame frame (*page);
            without[skin] = test::snapshot (frame, "river-no-device-" + test::skinName (skin), 1.0f);
            // The layout gives a place within the page, but the picture is of the frame, so the
            // page's own position is added.
            line = riverLayout::deviceNote (page->interfacePanel).translated (page->getX(), page->getY());
        }

        devices.type ("JACK").listed = true;
        open();
        // This page serves only to choose JACK; the device it opens stays open in the manager for
        // the two pages pictured next.
        typeBox().setSelectedId (1, juce::sendNotificationSync);
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr) << "choosing JACK opened its device";
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            test::SkinScope scope (skin);
            open();
            ASSERT_EQ (page->deviceNote, "");
            test::PageFrame frame (*page);
            with[skin] = test::snapshot (frame, "river-device-" + test::skinName (skin), 1.0f);
        }

        EXPECT_FALSE (test::sameImages (without[Skin::varo], without[Skin::moravel])) << "the skins paint differently";
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            // With an empty area both clipped pictures would be empty and so equal, and the check
            // of the strip above would pass without comparing a pixel.
            ASSERT_FALSE (line.isEmpty());
            EXPECT_TRUE (test::differIn (without[skin], with[skin], line)) << "the line shows in " << test::skinName (skin);
            // A strip of the same size that ends 4 pixels above the line: for a line at y 100 and
            // 14 high it runs from 82 to 96.
            auto const above = line.withY (line.getY() - line.getHeight() - 4);
            EXPECT_FALSE (test::differIn (without[skin], with[skin], above)) << "nothing else moved in " << test::skinName (skin);
        }
    }
} // namespace
} // namespace varo::moravel::ui
