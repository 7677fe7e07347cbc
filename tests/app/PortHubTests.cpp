// The MIDI port hub without MIDI devices: how listenTo brings the open inputs
// to a list of names, how an output is chosen by name, the ledger of queued
// note-offs that a closing output sends at once, and the hub on a computer
// that lacks the ports asked for.

#include <gtest/gtest.h>

#include <set>

#include "app/MoravelPorts.h"

namespace varo::moravel::ports
{
namespace
{
    /** A port that knows the device it was opened from. */
    struct FakePort
    {
        // Copied from the device that was opened, so a test can tell which of two devices with the
        // same name a port came from.
        juce::String identifier;
        bool started = true;
    };

    /** Devices of the system, and what happens when they are opened. */
    struct FakeSystem
    {
        // Handed to the code under test again on each call, so adding to it between two calls
        // stands for plugging a device in.
        juce::Array<juce::MidiDeviceInfo> devices;
        std::set<juce::String> failing;   // identifiers that don't open
        juce::StringArray opened;         // identifiers, in the order opened
        // Kept here because a closed port leaves the map of unique_ptrs, and nothing could be read
        // from the port itself afterwards.
        juce::StringArray stopped;

        void add (juce::String const& name, juce::String const& identifier) { devices.add ({ name, identifier }); }

        // The function returned captures this, so it must not outlive the FakeSystem. It reads
        // failing when called, not when made.
        std::function<std::unique_ptr<FakePort> (juce::MidiDeviceInfo const&)> opener()
        {
            return [this] (juce::MidiDeviceInfo const& device) -> std::unique_ptr<FakePort>
            {
                // Leaves before the identifier is noted, so opened lists successes only and a
                // failed attempt shows up as a null port alone.
                if (failing.count (device.identifier) != 0)
                    return {};
                opened.add (device.identifier);
                return std::make_unique<FakePort> (FakePort { device.identifier });
            };
        }

        std::function<void (FakePort&)> stopper()
        {
            return [this] (FakePort& port)
            {
                port.started = false;
                stopped.add (port.identifier);
            };
        }
    };

    using Open = std::map<juce::String, std::unique_ptr<FakePort>>;

    // Flattens the map to name and identifier, so one comparison checks the whole set of open
    // ports. Each port is dereferenced, so the map must hold no null pointer.
    std::map<juce::String, juce::String> idsOf (Open const& open)
    {
        std::map<juce::String, juce::String> ids;
        for (auto const& [name, port] : open)
            ids[name] = port->identifier;
        return ids;
    }

    //==========================================================================
    TEST (Reconcile, OpensTheNamedPresentInputsAndClosesTheRest)
    {
        FakeSystem system;
        system.add ("KEYS", "k");
        system.add ("PADS", "p");
        system.add ("CLOCK", "c");
        Open open;

        reconcile<FakePort> (open, system.devices, { "KEYS", "CLOCK", "ABSENT" }, system.opener(), system.stopper());
        EXPECT_EQ (idsOf (open), (std::map<juce::String, juce::String> { { "CLOCK", "c" }, { "KEYS", "k" } }));

        // From CLOCK and KEYS to PADS and KEYS: c is stopped, p is opened, and k is in both lists
        // and stays as it is.
        reconcile<FakePort> (open, system.devices, { "PADS", "KEYS" }, system.opener(), system.stopper());
        EXPECT_EQ (idsOf (open), (std::map<juce::String, juce::String> { { "KEYS", "k" }, { "PADS", "p" } }));
        EXPECT_EQ (system.stopped, juce::StringArray ("c"));
        EXPECT_EQ (system.opened, juce::StringArray ({ "k", "c", "p" }));  // KEYS was never opened again
    }

    TEST (Reconcile, TheSameListTwiceChangesNothingAndAnEmptyListClosesAll)
    {
        FakeSystem system;
        system.add ("KEYS", "k");
        system.add ("PADS", "p");
        Open open;

        reconcile<FakePort> (open, system.devices, { "KEYS", "PADS" }, system.opener(), system.stopper());
        // Only watches the port, which the map still owns. Comparing addresses after the second
        // call shows that the same object was kept, which equal identifiers alone would not.
        auto const* keys = open.at ("KEYS").get();
        reconcile<FakePort> (open, system.devices, { "KEYS", "PADS" }, system.opener(), system.stopper());
        EXPECT_EQ (open.at ("KEYS").get(), keys);
        EXPECT_EQ (system.opened.size(), 2);
        EXPECT_TRUE (system.stopped.isEmpty());

        reconcile<FakePort> (open, system.devices, {}, system.opener(), system.stopper());
        EXPECT_TRUE (open.empty());
        // Only the count is checked, so the order in which ports are closed is left open.
        EXPECT_EQ (system.stopped.size(), 2);
    }

    TEST (Reconcile, TwoDevicesOfOneNameAreOnePortTheFirstThatOpens)
    {
        FakeSystem system;
        system.add ("TWIN", "first");
        system.add ("TWIN", "second");
        Open open;
        reconcile<FakePort> (open, system.devices, { "TWIN" }, system.opener(), system.stopper());
        EXPECT_EQ (idsOf (open), (std::map<juce::String, juce::String> { { "TWIN", "first" } }));

        FakeSystem broken;
        broken.add ("TWIN", "first");
        broken.add ("TWIN", "second");
        broken.failing.insert ("first");
        Open other;
        // The device that fails does not use up the name: the search goes on to the next device
        // called TWIN.
        reconcile<FakePort> (other, broken.devices, { "TWIN" }, broken.opener(), broken.stopper());
        EXPECT_EQ (idsOf (other), (std::map<juce::String, juce::String> { { "TWIN", "second" } }));
    }

    TEST (Reconcile, AnInputPluggedInLaterOpensOnTheNextCall)
    {
        FakeSystem system;
        Open open;
        // A name without a device opens nothing, and the miss does not stop the same name from
        // opening in a later call.
        reconcile<FakePort> (open, system.devices, { "LATE" }, system.opener(), system.stopper());
        EXPECT_TRUE (open.empty());

        system.add ("LATE", "l");
        reconcile<FakePort> (open, system.devices, { "LATE" }, system.opener(), system.stopper());
        EXPECT_EQ (idsOf (open), (std::map<juce::String, juce::String> { { "LATE", "l" } }));
    }

    TEST (Reconcile, NamesCompareWithTheirLetterCase)
    {
        FakeSystem system;
        system.add ("Keys", "k");
        Open open;
        reconcile<FakePort> (open, system.devices, { "KEYS" }, system.opener(), system.stopper());
        EXPECT_TRUE (open.empty());
    }

    TEST (OpenFirst, GivesTheFirstDeviceOfTheNameThatOpensEachTimeAnew)
    {
        FakeSystem system;
        system.add ("OUT", "a");
        system.add ("OUT", "b");
        system.failing.insert ("a");

        // Each call tries a, gets null, and goes on to b.
        auto one = openFirst<FakePort> (system.devices, "OUT", system.opener());
        auto two = openFirst<FakePort> (system.devices, "OUT", system.opener());
        ASSERT_NE (one, nullptr);
        ASSERT_NE (two, nullptr);
        // Both ports are alive here, so different addresses prove two separate ports and not one
        // that is shared.
        EXPECT_NE (one.get(), two.get());
        EXPECT_EQ (one->identifier, "b");
        EXPECT_EQ (openFirst<FakePort> (system.devices, "NOT HERE", system.opener()), nullptr);
    }

    //==========================================================================
    juce::MidiBuffer block (std::vector<std::pair<juce::MidiMessage, int>> const& messages)
    {
        // MidiBuffer keeps its events sorted by sample position, and those at the same position in
        // the order they were added.
        juce::MidiBuffer buffer;
        for (auto const& [message, position] : messages)
            buffer.addEvent (message, position);
        return buffer;
    }

    std::vector<juce::String> describe (std::vector<juce::MidiMessage> const& messages)
    {
        std::vector<juce::String> out;
        // Passing false makes isNoteOff refuse a note-on of velocity zero, which would then read
        // "?". The texts expected below therefore demand real note-off messages.
        for (auto const& m : messages)
            out.push_back (juce::String (m.isNoteOff (false) ? "off " : "? ") + juce::String (m.getChannel()) + " "
                           + juce::String (m.getNoteNumber()));
        return out;
    }

    using Texts = std::vector<juce::String>;

    TEST (NoteOffLedger, KeepsTheNoteOffsThatAreNotDueYet)
    {
        NoteOffLedger ledger;
        // Starting at 1000 ms at 48 kHz: sample 480 is due at 1010 ms, 4800 at 1100 ms.
        ledger.note (block ({ { juce::MidiMessage::noteOn (1, 60, 0.8f), 0 },
                              { juce::MidiMessage::noteOff (1, 60), 480 },
                              { juce::MidiMessage::noteOff (2, 64), 4800 },
                              { juce::MidiMessage::controllerEvent (1, 7, 100), 4800 } }),
                     1000.0, 48000.0);

        // The note-off at 1010 ms lies before 1050 and is left out. The controller is due at 1100
        // ms too, but only note-offs are kept.
        EXPECT_EQ (describe (ledger.takeFrom (1050.0)), (Texts { "off 2 64" }));
        // Time 0.0 would also take in the entry at 1010 ms, so this shows that entries too early
        // to be returned are forgotten as well.
        EXPECT_TRUE (ledger.takeFrom (0.0).empty());  // taken means forgotten
    }

    TEST (NoteOffLedger, CountsANoteOnOfVelocityZeroAsANoteOff)
    {
        NoteOffLedger ledger;
        // The cast picks the overload with a velocity of 0 to 127; a plain int would be ambiguous
        // between that one and the float one.
        ledger.note (block ({ { juce::MidiMessage::noteOn (16, 127, (juce::uint8) 0), 0 },
                              { juce::MidiMessage::noteOn (3, 10, (juce::uint8) 90), 0 } }),
                     500.0, 44100.0);
        // Position 0 is due at exactly 500 ms, so the time asked for is itself included.
        EXPECT_EQ (describe (ledger.takeFrom (500.0)), (Texts { "off 16 127" }));
    }

    TEST (NoteOffLedger, KeepsTheLatestTimeOfAKeyAndGivesChannelAndKeyOrder)
    {
        NoteOffLedger ledger;
        ledger.note (block ({ { juce::MidiMessage::noteOff (5, 40), 0 } }), 2000.0, 48000.0);
        // Were the last call to win, key 40 would move from 2000 back to 1000 ms and be missing
        // from the notes taken from 1500.
        ledger.note (block ({ { juce::MidiMessage::noteOff (5, 40), 0 } }), 1000.0, 48000.0);  // an older block
        ledger.note (block ({ { juce::MidiMessage::noteOff (1, 90), 0 }, { juce::MidiMessage::noteOff (1, 2), 0 } }),
                     1500.0, 48000.0);

        // Key 90 was noted before key 2, yet comes after it: the order is by channel, then key,
        // whatever the order of arrival.
        EXPECT_EQ (describe (ledger.takeFrom (1500.0)), (Texts { "off 1 2", "off 1 90", "off 5 40" }));
    }

    TEST (NoteOffLedger, IgnoresABlockWithoutARate)
    {
        NoteOffLedger ledger;
        // Without a rate a sample position can't be turned into a time, so even the event at
        // position 0 is dropped.
        ledger.note (block ({ { juce::MidiMessage::noteOff (1, 60), 0 } }), 1000.0, 0.0);
        // Asks from far before the block's start, so an empty answer can't come from the time
        // limit.
        EXPECT_TRUE (ledger.takeFrom (-1.0e9).empty());
    }

    //==========================================================================
    TEST (Devices, APortThatIsNotPresentGivesNothing)
    {
        // This is the real hub, so the test rests on no port of the computer having this name.
        Devices hub;
        EXPECT_EQ (hub.openOutput ("VARO NO SUCH PORT"), nullptr);
        hub.listenTo ({ "VARO NO SUCH PORT" });
        EXPECT_TRUE (hub.openInputs.empty());
        EXPECT_FALSE (hub.inputs().contains ("VARO NO SUCH PORT"));
    }
} // namespace
} // namespace varo::moravel::ports
