// The gate menu: what it shows for a gate as it stands, and what each item id
// does when the choice arrives, the splits at the next key played included.

#include <gtest/gtest.h>

#include "ui/UiRig.h"
#include "ui/views/GateMenu.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::addGate;

    /** Every item of a menu and its sub-menus, by id. */
    std::map<int, juce::PopupMenu::Item> itemsOf (juce::PopupMenu const& menu)
    {
        // The iterator descends into sub-menus, and entries with id 0 are left out because 0 is
        // what a menu returns when nothing is chosen. The map sorts by id, and if an id occurred
        // twice the later item would win.
        std::map<int, juce::PopupMenu::Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID != 0)
                items[it.getItem().itemID] = it.getItem();
        return items;
    }

    // Ticked ids come out in ascending order, as the map is walked by key, so tests can compare
    // the whole list and catch an extra tick as well as a missing one.
    std::vector<int> ticked (juce::PopupMenu const& menu)
    {
        std::vector<int> ids;
        for (auto const& [id, item] : itemsOf (menu))
            if (item.isTicked)
                ids.push_back (id);
        return ids;
    }

    // One closed audio gate "a" at 35 % and one MIDI gate "m" transposed by +7. The two trees
    // share their data with the engine's gates, so a test reads through them what a choice
    // changed.
    class GateMenu : public ::testing::Test
    {
    protected:
        GateMenu()
        {
            addField (rig.engine, "t", "VARO TONE");
            audio = addGate (rig.engine, "a", rig::kAudio, "field:t", "out:1", false, 0.35);
            midi = addGate (rig.engine, "m", rig::kMidi, "midiin:all", "field:t");
            midi.setProperty (rig::transpose, 7, nullptr);
            rig.start();
        }

        // Hands the handler an id as if the menu had returned it, so no popup has to be shown.
        void choose (juce::String const& uid, int item) { handleGateMenu (rig.engine, uid, rig.say(), item); }

        test::UiRig rig;
        juce::ValueTree audio, midi;
    };

    // Amount presets have the id 100 plus the percentage: 0.35 gives 135.
    TEST_F (GateMenu, AClosedAudioGateOffersOpenAndTicksItsPreset)
    {
        auto const menu = buildGateMenu (rig.engine, "a");
        auto const items = itemsOf (menu);
        EXPECT_EQ (items.at (1).text, "OPEN");
        EXPECT_EQ (items.at (135).text, "35 %");
        EXPECT_EQ (ticked (menu), std::vector<int> { 135 });
        EXPECT_EQ (items.count (3), 1u);  // MIDI LEARN  -  AMOUNT
        EXPECT_EQ (items.count (5), 0u);  // no SHAPE IT for audio

        // 33.3 % falls on no preset, so nothing may be ticked. The menu is built again because it
        // holds the state from when it was built.
        audio.setProperty (rig::amount, 0.333, nullptr);
        EXPECT_TRUE (ticked (buildGateMenu (rig.engine, "a")).empty());
    }

    TEST_F (GateMenu, AnAmountPresetSetsItAndOpensTheGateInTwoSteps)
    {
        auto const before = rig.steps();
        choose ("a", 175);
        EXPECT_DOUBLE_EQ (rig::gateAmount (audio), 0.75);
        EXPECT_TRUE (rig::gateOn (audio));
        EXPECT_EQ (rig.steps(), before + 2);
        // Depth 0 means that each step the handler began was also ended; otherwise later changes
        // would be merged into an open one.
        EXPECT_EQ (rig.engine.stepDepth, 0);
    }

    TEST_F (GateMenu, AMidiGateShowsItsChannelAndTranspose)
    {
        auto const menu = buildGateMenu (rig.engine, "m");
        auto const items = itemsOf (menu);
        EXPECT_EQ (items.at (1).text, "CLOSE (ITS AMOUNT STAYS)");
        // Transpose ids are 448 plus the semitones: -12 is 436, +7 is 455 and +24 is 472.
        EXPECT_EQ (items.at (436).text, "-12  (AN OCTAVE)");
        EXPECT_EQ (items.at (472).text, "+24  (TWO OCTAVES)");
        EXPECT_EQ (items.at (455).text, "+7");
        EXPECT_EQ (ticked (menu), (std::vector<int> { 300, 455 }));  // EVERY CHANNEL, +7
        EXPECT_EQ (items.count (3), 0u);
    }

    TEST_F (GateMenu, ChannelAndTransposeKeepEachOther)
    {
        struct Case
        {
            int item, channel, transpose;
        };
        // The rows build on each other, with no reset between them: channel 10 from the first must
        // survive the second, and -12 from the second must survive the third. Channel ids are 300
        // plus the channel, with 0 for every channel.
        for (auto const c : { Case { 310, 10, 7 }, Case { 436, 10, -12 }, Case { 300, 0, -12 } })
        {
            auto const before = rig.steps();
            choose ("m", c.item);
            // The fallbacks -1 and -99 match no expected value, so a missing property fails the
            // check.
            EXPECT_EQ (rig::getInt (midi, rig::channel, -1), c.channel) << c.item;
            EXPECT_EQ (rig::getInt (midi, rig::transpose, -99), c.transpose) << c.item;
            EXPECT_EQ (rig.steps(), before + 1) << c.item;
            EXPECT_EQ (rig.lastStep(), "MIDI EVERY MIDI IN > TONE");
        }
    }

    TEST_F (GateMenu, ZonesSetTheKeyRangeAndKeepTheRest)
    {
        struct Case
        {
            int item, lowest, highest;
        };
        // The two halves meet without overlap between keys 59 and 60, and item 500 gives back the
        // full 0 to 127.
        for (auto const c : { Case { 501, 0, 59 }, Case { 502, 60, 127 }, Case { 500, 0, 127 } })
        {
            choose ("m", c.item);
            auto const shape = rig.engine.midiShape ("m");
            EXPECT_EQ (shape.lowest, c.lowest) << c.item;
            EXPECT_EQ (shape.highest, c.highest) << c.item;
            EXPECT_EQ (shape.transpose, 7) << c.item;
            EXPECT_EQ (rig.lastStep(), "ZONE EVERY MIDI IN > TONE");
        }
    }

    TEST_F (GateMenu, ASplitWaitsForTheNextKeyPlayed)
    {
        struct Case
        {
            int item, key, lowest, highest;
            char const* said;
        };
        // Item 503 keeps the keys below the one played, so 60 gives 0 to 59; the upper end stops
        // at 0, which is why keys 0 and 1 give the same range. Item 504 starts at the key itself:
        // 61 gives 61 to 127.
        for (auto const c : { Case { 503, 0, 0, 0, "SPLIT  |  AT C-2" }, Case { 503, 1, 0, 0, "SPLIT  |  AT C#-2" },
                              Case { 503, 60, 0, 59, "SPLIT  |  AT C3" }, Case { 504, 61, 61, 127, "SPLIT  |  AT C#3" } })
        {
            // Back to the default shape, so that no row passes on the range of the row before it.
            rig.engine.setMidiShape ("m", MidiShape {}, "ALL THROUGH");
            rig.said.clear();
            choose ("m", c.item);
            EXPECT_EQ (rig.said, juce::StringArray { "SPLIT  |  PLAY THE KEY WHERE THE SPLIT GOES" });
            // Counted after the choice, so only the step made by the key is measured.
            auto const before = rig.steps();
            rig.playKey (c.key);
            auto const shape = rig.engine.midiShape ("m");
            EXPECT_EQ (shape.lowest, c.lowest) << c.key;
            EXPECT_EQ (shape.highest, c.highest) << c.key;
            EXPECT_EQ (rig.said[1], juce::String (c.said));
            EXPECT_EQ (rig.steps(), before + 1);
            EXPECT_EQ (rig.lastStep(), "SPLIT AT " + keyName (c.key));
        }
    }

    TEST_F (GateMenu, ASplitWhoseGateWentChangesAndSaysNothing)
    {
        choose ("m", 503);
        rig.engine.removeGate ("m");
        rig.said.clear();
        // Read after the removal, whose own step must not count.
        auto const before = rig.steps();
        rig.playKey (60);
        EXPECT_TRUE (rig.said.isEmpty());
        EXPECT_EQ (rig.steps(), before);
    }

    TEST_F (GateMenu, DismissingOrAGoneGateDoesNothing)
    {
        auto const before = rig.steps();
        // Id 0 is a menu closed without a choice; "gone" is the uid of no gate.
        choose ("a", 0);
        choose ("gone", 1);
        choose ("gone", 175);
        EXPECT_EQ (rig.steps(), before);
        EXPECT_FALSE (rig::gateOn (audio));
        EXPECT_TRUE (rig.said.isEmpty());
    }

    TEST_F (GateMenu, OpenCloseRemoveAndLearn)
    {
        choose ("a", 1);
        EXPECT_TRUE (rig::gateOn (audio));

        choose ("a", 3);
        EXPECT_EQ (rig.engine.learnTarget, "gate:a:amount");
        // Index 0 holds the first thing said, so opening the gate just before must have said
        // nothing.
        EXPECT_TRUE (rig.said[0].startsWith ("MIDI LEARN  |  "));
        EXPECT_TRUE (rig.said[0].endsWith ("  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER"));
        choose ("m", 4);
        EXPECT_EQ (rig.engine.learnTarget, "gate:m:on");
        EXPECT_TRUE (rig.said[1].endsWith ("  |  PRESS A BUTTON ON YOUR CONTROLLER"));

        // Removal comes last because the choices above need the gate.
        choose ("a", 2);
        EXPECT_FALSE (rig.engine.gate ("a").isValid());
    }

} // namespace
} // namespace varo::moravel::ui
