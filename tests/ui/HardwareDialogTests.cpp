// The hardware box dialog: what it preselects when adding or editing, how it
// reads LATE, and the real alert window adding, cancelling and keeping a box
// whose port and input pair are not there now.

#include <gtest/gtest.h>

#include "ui/Display.h"
#include "ui/MessageLoop.h"
#include "ui/UiRig.h"
#include "ui/panels/HardwareDialog.h"
#include "ui/views/DitchMenus.h"

namespace varo::moravel::ui
{
namespace
{
    using hardware::Choice;

    TEST (HardwareChoices, PortPreselection)
    {
        struct Case
        {
            juce::StringArray outputs;
            bool editing;
            juce::String stored;
            juce::StringArray items;  // after "(NO MIDI: AUDIO ONLY)"
            int selected;
            juce::String port;  // what the preselected item stands for
        };
        juce::StringArray const none;
        juce::StringArray const one ("SYNTH OUT");
        Case const cases[] {
            { one, false, {}, one, 1, "SYNTH OUT" },
            { none, false, {}, none, 0, {} },
            { one, true, "SYNTH OUT", one, 1, "SYNTH OUT" },
            { one, true, {}, one, 0, {} },
            { one, true, "OLD BOX", { "SYNTH OUT", "OLD BOX  (NOT CONNECTED)" }, 2, "OLD BOX" },
            { none, true, "OLD BOX", { "OLD BOX  (NOT CONNECTED)" }, 1, "OLD BOX" },
        };
        for (auto const& c : cases)
        {
            auto const choice = hardware::portChoice (c.outputs, c.editing, c.stored);
            auto items = c.items;
            items.insert (0, "(NO MIDI: AUDIO ONLY)");
            EXPECT_EQ (choice.items, items) << c.stored;
            EXPECT_EQ (choice.selected, c.selected) << c.stored;
            EXPECT_EQ (choice.ports[choice.selected], c.port) << c.stored;
        }
    }

    TEST (HardwareChoices, PairAndChannelPreselection)
    {
        struct Case
        {
            int inputs;
            bool editing;
            int stored;
            juce::StringArray items;
            int selected;
        };
        Case const cases[] {
            { 6, true, 0, { "INPUTS 1-2", "INPUTS 3-4", "INPUTS 5-6" }, 0 },
            { 6, true, 1, { "INPUTS 1-2", "INPUTS 3-4", "INPUTS 5-6" }, 0 },
            { 6, true, 3, { "INPUTS 1-2", "INPUTS 3-4", "INPUTS 5-6" }, 2 },
            { 2, true, 3, { "INPUTS 1-2", "INPUTS 3-4  (NOT CONNECTED)", "INPUTS 5-6  (NOT CONNECTED)" }, 2 },
            { 2, false, 3, { "INPUTS 1-2" }, 0 },
            { 1, false, 0, { "INPUTS 1-2" }, 0 },
            { 0, false, 0, { "INPUTS 1-2" }, 0 },
        };
        for (auto const& c : cases)
        {
            auto const choice = hardware::pairChoice (c.inputs, c.editing, c.stored);
            EXPECT_EQ (choice.items, c.items) << c.inputs << " inputs, pair " << c.stored;
            EXPECT_EQ (choice.selected, c.selected) << c.inputs << " inputs, pair " << c.stored;
        }

        EXPECT_EQ (hardware::channelChoice (false, 5).selected, 0);
        EXPECT_EQ (hardware::channelChoice (true, 5).selected, 5);
        EXPECT_EQ (hardware::channelChoice (true, 17).selected, -1);
        EXPECT_EQ (hardware::channelChoice (true, 0).items[16], "CHANNEL 16");
        EXPECT_EQ (hardware::lateText (true, 12.0), "12.0");
        EXPECT_EQ (hardware::lateText (false, 12.0), "0");
    }

    TEST (HardwareChoices, ReadingTheAnswer)
    {
        struct Case
        {
            char const* late;
            double ms;
        };
        for (auto const& c : { Case { "-5", 0.0 }, Case { "900", 250.0 }, Case { "abc", 0.0 }, Case { " 12.5 ", 12.5 } })
            EXPECT_DOUBLE_EQ (hardware::readLate (c.late), c.ms) << c.late;

        juce::StringArray const ports ({ "", "SYNTH OUT" });
        auto const a = hardware::readAnswer ("  desk one ", ports, 1, 3, 1, "4");
        EXPECT_EQ (a.name, "DESK ONE");
        EXPECT_EQ (a.port, "SYNTH OUT");
        EXPECT_EQ (a.channel, 3);
        EXPECT_EQ (a.pair, 2);
        EXPECT_EQ (hardware::readAnswer ({}, ports, 0, 0, 0, {}).port, "");
        EXPECT_EQ (hardware::readAnswer ({}, ports, 5, -1, -1, {}).port, "");  // beyond the kept list
    }

    /** The dialog itself, which needs a display. */
    class HardwareDialog : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            VARO_SKIP_WITHOUT_DISPLAY();
            rig.engine.onStatus = rig.say();
        }

        void TearDown() override
        {
            if (auto* open = window())
                open->exitModalState (0);
            test::runMessages();
        }

        static juce::AlertWindow* window()
        {
            return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        }

        static juce::String selected (char const* list)
        {
            return window()->getComboBoxComponent (list)->getText();
        }

        /** Presses a button of the open dialog by its result and lets the answer run. */
        static void press (int result)
        {
            window()->exitModalState (result);
            test::runMessages();
        }

        test::UiRig rig;
    };

    TEST_F (HardwareDialog, AnEmptyNameAddsMySynth)
    {
        rig.start();
        showHardwareDialog (rig.engine, {}, rig.say());
        ASSERT_NE (window(), nullptr);
        EXPECT_EQ (window()->getName(), "A BOX ON YOUR DESK");
        EXPECT_EQ (selected ("port"), "SYNTH OUT");
        EXPECT_EQ (selected ("channel"), "AS IT COMES");
        EXPECT_EQ (selected ("pair"), "INPUTS 1-2");
        EXPECT_EQ (window()->getTextEditorContents ("late"), "0");

        window()->getTextEditor ("name")->setText ("   ");
        press (1);
        EXPECT_EQ (window(), nullptr);

        auto const fields = rig::container (rig.engine.rigTree, rig::FIELDS);
        ASSERT_EQ (fields.getNumChildren(), 1);
        EXPECT_EQ (rig::getString (fields.getChild (0), rig::product), "MY SYNTH");
        EXPECT_EQ (rig::getString (fields.getChild (0), rig::hwPort), "SYNTH OUT");
        EXPECT_EQ (rig.steps(), 1);
        EXPECT_EQ (rig.said[rig.said.size() - 1],
                   "HARDWARE  |  MY SYNTH  |  DIG MIDI INTO IT FROM A KEYBOARD, UVRA OR A SEQUENCER; ITS SOUND COMES "
                   "BACK ON INPUTS 1-2");
    }

    TEST_F (HardwareDialog, CancelLeavesTheRigAndTheHistoryAlone)
    {
        rig.start();
        test::addBox (rig.engine, "b", "SYNTH OUT", 1, 5.0);
        auto const before = rig.engine.rigTree.toXmlString();
        showHardwareDialog (rig.engine, "b", rig.say());
        ASSERT_NE (window(), nullptr);
        window()->getTextEditor ("name")->setText ("OTHER");
        press (0);
        EXPECT_EQ (rig.engine.rigTree.toXmlString(), before);
        EXPECT_EQ (rig.steps(), 0);
        EXPECT_TRUE (rig.said.isEmpty());
    }

    TEST_F (HardwareDialog, KeepWritesBackAPortAndPairThatAreNotThereNow)
    {
        rig.start (2);
        test::addBox (rig.engine, "b", "OLD BOX", 3, 12.0);
        showHardwareDialog (rig.engine, "b", rig.say());
        ASSERT_NE (window(), nullptr);
        EXPECT_EQ (window()->getName(), "BOX SETTINGS");
        EXPECT_EQ (window()->getTextEditorContents ("name"), "DESK SYNTH");
        EXPECT_EQ (selected ("port"), "OLD BOX  (NOT CONNECTED)");
        EXPECT_EQ (selected ("pair"), "INPUTS 5-6  (NOT CONNECTED)");
        EXPECT_EQ (window()->getTextEditorContents ("late"), "12.0");

        window()->getTextEditor ("name")->setText ("desk two");
        press (1);
        auto const box = rig.engine.field ("b");
        EXPECT_EQ (rig::getString (box, rig::product), "DESK TWO");
        EXPECT_EQ (rig::getString (box, rig::hwPort), "OLD BOX");
        EXPECT_EQ (rig::getInt (box, rig::hwPair, 0), 3);
        EXPECT_DOUBLE_EQ (rig::getDouble (box, rig::late, 0.0), 12.0);
        EXPECT_EQ (rig.lastStep(), "DESK TWO (HARDWARE)");
        EXPECT_TRUE (rig.said.isEmpty());
    }

    TEST_F (HardwareDialog, TheDitchMenusOpenItToAddOrToEdit)
    {
        rig.start();
        test::addBox (rig.engine, "b", "", 1);
        DitchView page (rig.engine, rig.say(), {});
        handleGroundMenu (page, {}, ditchItems::hardware);
        ASSERT_NE (window(), nullptr);
        EXPECT_EQ (window()->getName(), "A BOX ON YOUR DESK");
        press (0);
        handleFieldMenu (page, "b", {}, {}, ditchItems::boxSettings);
        ASSERT_NE (window(), nullptr);
        EXPECT_EQ (window()->getName(), "BOX SETTINGS");
        press (0);
    }
} // namespace
} // namespace varo::moravel::ui
