// THE DITCH's card and ground menus on the fakes: what each offers, and what
// each item id does to the rig and its undo history.

#include <gtest/gtest.h>

#include "ui/UiRig.h"
#include "ui/views/DitchMenus.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::addGate;

    /** Every item of a menu and its submenus, depth first. */
    void collect (juce::PopupMenu const& menu, std::vector<juce::PopupMenu::Item>& out)
    {
        // The iterator stays on one level, so submenus are entered by the recursion below. A
        // parent is stored before its children, and that is the order in which `find` meets them.
        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        {
            out.push_back (items.getItem());
            if (auto const* sub = items.getItem().subMenu.get())
                collect (*sub, out);
        }
    }

    // Works the menus without showing them. menuOf builds a card's menu and fills `after` and
    // `targets`, a test derives an item id from these lists, and `choose` hands the id and the
    // same lists to the handler. Ids for products and gates are a base plus a list index, so they
    // hold only together with the lists of the menu they came from.
    class DitchMenus : public ::testing::Test
    {
    protected:
        // The engine is prepared and synced before the view is built on it. Tests that use a card
        // add its field before they call this.
        void open (int outs = 2)
        {
            rig.engine.prepareFor (2, outs, 48000.0, 512);
            rig.engine.sync();
            // The callback notes the uid instead of opening a window, so that tests can read from
            // `opened` what the view was asked to open.
            page = std::make_unique<DitchView> (rig.engine, rig.say(), [this] (juce::String const& uid) { opened.add (uid); });
            page->setBounds (0, 0, 1144, 608);
        }

        /** The card menu of a field: its items, with its products and gate targets kept. */
        std::vector<juce::PopupMenu::Item> menuOf (juce::String const& uid)
        {
            auto* card = page->cardFor (uid);
            // Notes the failure and goes on. A missing card then gives an empty list, in which
            // `find` returns null.
            EXPECT_NE (card, nullptr) << uid;
            std::vector<juce::PopupMenu::Item> items;
            if (card != nullptr)
                collect (buildFieldMenu (*page, *card, after, targets), items);
            return items;
        }

        // Compares only the start of the text and returns the first hit, so a short `start` also
        // matches longer texts. The pointer leads into `items`, which has to outlive its use.
        static juce::PopupMenu::Item const* find (std::vector<juce::PopupMenu::Item> const& items, juce::String const& start)
        {
            for (auto const& item : items)
                if (item.text.startsWith (start))
                    return &item;
            return nullptr;
        }

        // Fixed ids such as turn or reset work without menuOf. Ids built on addAfter or digGate
        // need it first, since they index its lists.
        void choose (juce::String const& uid, int item) { handleFieldMenu (*page, uid, after, targets, item); }

        int afterIndex (juce::String const& name) const
        {
            for (size_t i = 0; i < after.size(); ++i)
                if (after[i].name == name)
                    return ditchItems::addAfter + (int) i;
            // JUCE keeps id 0 for a menu closed without a choice, so after this failure no other
            // item is picked by mistake.
            ADD_FAILURE() << "ADD AFTER lacks " << name;
            return 0;
        }

        // Gives each gate as kind|destination, for instance audio|out:1, the form `targets` uses
        // as well, in the order the gates have in the tree.
        juce::StringArray gatesFrom (juce::String const& key) const
        {
            juce::StringArray dsts;
            for (auto const& g : rig::container (rig.engine.rigTree, rig::GATES))
                if (rig::getString (g, rig::src) == key)
                    dsts.add (rig::getString (g, rig::kind) + "|" + rig::getString (g, rig::dst));
            return dsts;
        }

        test::UiRig rig;
        // Declared after `rig`, so it is destroyed first, while the engine it was built on still
        // exists.
        std::unique_ptr<DitchView> page;
        juce::StringArray opened;
        std::vector<ProductInfo> after;
        juce::StringArray targets;
    };

    TEST_F (DitchMenus, AFieldWithoutOnOffersTurnOffAndTurnsOff)
    {
        // A field that lacks the `on` property counts as on, so the menu must offer to turn it
        // off. Passing nullptr removes the property without an undo manager, which keeps it out of
        // the step count checked below.
        addField (rig.engine, "t", "VARO TONE").removeProperty (rig::on, nullptr);
        open();
        auto const items = menuOf ("t");
        ASSERT_NE (find (items, "TURN OFF (EVERY SETTING STAYS)"), nullptr);
        EXPECT_EQ (find (items, "TURN OFF")->itemID, ditchItems::turn);
        choose ("t", ditchItems::turn);
        EXPECT_FALSE (rig::fieldOn (rig.engine.field ("t")));
        EXPECT_EQ (rig.steps(), 1);
        EXPECT_NE (find (menuOf ("t"), "TURN ON"), nullptr);
    }

    TEST_F (DitchMenus, ResetIsOneStepThatOneUndoTakesBack)
    {
        addField (rig.engine, "t", "VARO TONE");
        open();
        // Level and switch are both moved away from what reset sets, so it has two values to put
        // back and may still add only one step.
        rig.engine.setFieldLevel ("t", 0.3f, true);
        rig.engine.setFieldOn ("t", false);
        ASSERT_NE (find (menuOf ("t"), "RESET TONE  (LEVEL BACK TO 0 dB, ON)"), nullptr);

        auto const before = rig.steps();
        choose ("t", ditchItems::reset);
        EXPECT_EQ (rig.steps(), before + 1);
        EXPECT_EQ (rig.lastStep(), "RESET TONE");
        // A level of 1.0 is the 0 dB named in the item's text.
        EXPECT_DOUBLE_EQ (rig::fieldLevel (rig.engine.field ("t")), 1.0);
        EXPECT_TRUE (rig::fieldOn (rig.engine.field ("t")));

        rig.engine.undo.undo();
        // The level was given as a float, and 0.3f is about 0.300000012 as a double, so an exact
        // comparison with 0.3 would fail.
        EXPECT_NEAR (rig::fieldLevel (rig.engine.field ("t")), 0.3, 1.0e-6);
        EXPECT_FALSE (rig::fieldOn (rig.engine.field ("t")));
    }

    TEST_F (DitchMenus, WhatEachKindOfCardOffers)
    {
        addField (rig.engine, "t", "VARO TONE");
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        addField (rig.engine, "x", "VARO BROKEN");
        test::addBox (rig.engine, "b", "", 1);
        open();

        struct Case
        {
            char const* uid;
            char const* item;
            bool offered;
            bool enabled;
        };
        // The texts are prefixes. "TO " finds nothing for n, although its MIDI targets are
        // offered, because their texts start with "MIDI TO". The last flag counts only for items
        // that are offered: BROKEN's window item is shown but can't be chosen.
        Case const cases[] {
            { "t", "OPEN TONE'S WINDOW", true, true },
            { "t", "ADD AFTER (INTO THE CHAIN)", true, true },
            { "t", "STEREO FX", true, true },  // the effect in ADD AFTER
            { "t", "TO MAIN OUT", true, true },
            { "t", "MIDI LEARN  -  LEVEL", true, true },
            { "t", "BOX SETTINGS", false, false },
            { "n", "ADD AFTER", false, false },
            { "n", "SEND TO", false, false },
            { "n", "TO ", false, false },
            { "n", "MIDI LEARN  -  LEVEL", false, false },
            { "n", "MIDI TO TONE", true, true },
            { "n", "MIDI TO SYNTH OUT  (TURNS THE PORT ON)", true, true },
            { "n", "MIDI LEARN  -  ON / OFF", true, true },
            { "b", "BOX SETTINGS...  (PORT, CHANNEL, ITS INPUTS, LATE)", true, true },
            { "b", "OPEN", false, false },
            { "x", "OPEN BROKEN'S WINDOW", true, false },
        };
        for (auto const& c : cases)
        {
            auto const items = menuOf (c.uid);
            auto const* item = find (items, c.item);
            EXPECT_EQ (item != nullptr, c.offered) << c.uid << ": " << c.item;
            if (item != nullptr)
            {
                EXPECT_EQ (item->isEnabled, c.enabled) << c.uid << ": " << c.item;
            }
        }
    }

    TEST_F (DitchMenus, AddAfterTakesOverTheGatesInOneStep)
    {
        addField (rig.engine, "t", "VARO TONE");
        addGate (rig.engine, "g1", rig::kAudio, "field:t", "out:1", true, 0.7);
        addGate (rig.engine, "g2", rig::kAudio, "field:t", "out:2", true, 0.6);
        // Prepares four outputs instead of the default two, as g2 leads to a second outlet, out:2.
        open (4);
        // Called for what it leaves behind: it fills `after`, which afterIndex searches below.
        menuOf ("t");
        auto const before = rig.steps();

        choose ("t", afterIndex ("VARO STEREO FX"));
        EXPECT_EQ (rig.steps(), before + 1);
        EXPECT_EQ (rig.lastStep(), "ADD STEREO FX AFTER TONE");
        EXPECT_EQ (rig.engine.stepDepth, 0);
        EXPECT_EQ (rig.said[rig.said.size() - 1], "ADDED  |  STEREO FX AFTER TONE");

        // A ValueTree refers to shared data, so this one also shows the rig after the undo further
        // down, when the count is back to 1.
        auto const fields = rig::container (rig.engine.rigTree, rig::FIELDS);
        ASSERT_EQ (fields.getNumChildren(), 2);
        // The new field's uid isn't known beforehand, so it is read from the tree, where the field
        // is the second child, behind t.
        auto const w = "field:" + rig::getString (fields.getChild (1), rig::uid);
        EXPECT_EQ (gatesFrom ("field:t"), juce::StringArray ("audio|" + w));
        // The gate dug between t and the new field runs at the full 1.0; the 0.7 and 0.6 belonged
        // to the gates it replaces.
        EXPECT_DOUBLE_EQ (rig::gateAmount (rig.engine.findGate (rig::kAudio, "field:t", w)), 1.0);
        auto outs = gatesFrom (w);
        // Sorted so that the check doesn't depend on the order in which the two gates were moved
        // over.
        outs.sort (false);
        EXPECT_EQ (outs, juce::StringArray ("audio|out:1", "audio|out:2"));  // one gate to the main out, not two

        rig.engine.undo.undo();
        EXPECT_EQ (fields.getNumChildren(), 1);
        EXPECT_EQ (gatesFrom ("field:t"), juce::StringArray ("audio|out:1", "audio|out:2"));
        EXPECT_DOUBLE_EQ (rig::gateAmount (rig.engine.gate ("g1")), 0.7);
    }

    TEST_F (DitchMenus, SendToIsOfferedOnlyWhereTheWaterCanGo)
    {
        addField (rig.engine, "t", "VARO TONE");
        addField (rig.engine, "a", "VARO STEREO FX", rig::kEffect);
        addField (rig.engine, "b", "VARO STEREO FX", rig::kEffect);
        addGate (rig.engine, "ab", rig::kAudio, "field:a", "field:b", true, 0.5);
        open();

        struct Case
        {
            char const* uid;
            char const* target;
            bool offered;
        };
        // The gate from a to b already stands, and b is still offered to a: an existing gate
        // doesn't take a target off the list.
        Case const cases[] {
            { "a", "audio|field:b", true },
            { "b", "audio|field:a", false },  // it would close a circle
            { "a", "audio|field:t", false },  // no audio in
            { "t", "audio|field:a", true },
            { "t", "audio|out:1", true },
        };
        for (auto const& c : cases)
        {
            // Builds the menu of this row's own card, so that `targets` is filled for it before
            // the look-up.
            menuOf (c.uid);
            EXPECT_EQ (targets.contains (c.target), c.offered) << c.uid << " " << c.target;
        }
    }

    TEST_F (DitchMenus, DigAGateDigsAndMidiToAnOffPortSwitchesItOnFirst)
    {
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        addField (rig.engine, "t", "VARO TONE");
        open();
        menuOf ("n");
        auto const port = targets.indexOf ("midi|midiout:SYNTH OUT");
        // indexOf gives -1 for a missing target, and digGate - 1 would then be no gate of this
        // list, so the test has to stop here.
        ASSERT_GE (port, 0);
        ASSERT_FALSE (rig.engine.portOn ("out", "SYNTH OUT"));

        auto const before = rig.steps();
        choose ("n", ditchItems::digGate + port);
        EXPECT_TRUE (rig.engine.portOn ("out", "SYNTH OUT"));
        EXPECT_TRUE (rig.engine.findGate (rig::kMidi, "field:n", "midiout:SYNTH OUT").isValid());
        // Two steps: one switches the port on, the other digs the gate.
        EXPECT_EQ (rig.steps(), before + 2);

        // Uses the list kept from the first menu, as menuOf isn't called again. The port isn't
        // involved this time, so this choice adds a single step.
        choose ("n", ditchItems::digGate + targets.indexOf ("midi|field:t"));
        EXPECT_TRUE (rig.engine.findGate (rig::kMidi, "field:n", "field:t").isValid());
        EXPECT_TRUE (rig.said.isEmpty()) << rig.said.joinIntoString ("\n");

        choose ("n", ditchItems::digGate + targets.size());  // beyond the list: nothing
        EXPECT_EQ (rig.steps(), before + 3);
    }

    TEST_F (DitchMenus, LearnItemsArmTheTargetAndSaySo)
    {
        addField (rig.engine, "t", "VARO TONE");
        open();
        struct Case
        {
            int item;
            juce::String target;
            juce::String ask;
        };
        for (auto const& c : { Case { ditchItems::learnLevel, "field:t:level", "MOVE A KNOB OR FADER ON YOUR CONTROLLER" },
                               Case { ditchItems::learnOn, "field:t:on", "PRESS A BUTTON ON YOUR CONTROLLER" } })
        {
            choose ("t", c.item);
            EXPECT_EQ (rig.engine.learnTarget, c.target);
            // Both rounds of the loop share one rig, so only the newest message belongs to the
            // item just chosen.
            EXPECT_EQ (rig.said[rig.said.size() - 1],
                       "MIDI LEARN  |  " + rig.engine.describeTarget (c.target) + "  |  " + c.ask);
        }
    }

    TEST_F (DitchMenus, OpenAndRemove)
    {
        addField (rig.engine, "t", "VARO TONE");
        open();
        // Goes through the callback given to the view, which puts the uid into `opened`.
        choose ("t", ditchItems::open);
        EXPECT_EQ (opened, juce::StringArray ("t"));
        choose ("t", ditchItems::remove);
        EXPECT_FALSE (rig.engine.field ("t").isValid());
        EXPECT_EQ (rig.lastStep(), "REMOVE TONE");
    }

    TEST_F (DitchMenus, AFieldRemovedWhileItsMenuIsOpenIsLeftAlone)
    {
        addField (rig.engine, "t", "VARO TONE");
        open();
        // The menu is built while the field still exists and its lists are kept, as with a menu
        // left on screen. The ids tried below are therefore real ones whose field has gone.
        menuOf ("t");
        rig.engine.removeField ("t");
        // Counted after the removal, so that only steps made by the menu's items could change it.
        auto const before = rig.steps();
        // The bare digGate stands for index 0, the first target in the kept list.
        for (int item : { ditchItems::turn, ditchItems::reset, ditchItems::open, ditchItems::learnOn,
                          afterIndex ("VARO STEREO FX"), ditchItems::digGate })
            choose ("t", item);
        EXPECT_EQ (rig.steps(), before);
        EXPECT_TRUE (opened.isEmpty());
        EXPECT_TRUE (rig.engine.learnTarget.isEmpty());
        EXPECT_EQ (rig::container (rig.engine.rigTree, rig::FIELDS).getNumChildren(), 0);
    }

    TEST_F (DitchMenus, TheGroundMenuAddsAProduct)
    {
        open();
        std::vector<ProductInfo> list;
        std::vector<juce::PopupMenu::Item> items;
        collect (buildGroundMenu (rig.engine, list), items);
        EXPECT_EQ (items.back().itemID, ditchItems::hardware);
        EXPECT_EQ (items.back().text, "+ HARDWARE  (A BOX ON YOUR DESK)...");
        EXPECT_EQ (find (items, "NO VARO PRODUCTS"), nullptr);

        auto const tone = std::find_if (list.begin(), list.end(), [] (auto const& p) { return p.name == "VARO TONE"; });
        ASSERT_NE (tone, list.end());
        // A product's id is firstProduct plus its index in the list that buildGroundMenu filled,
        // so the handler must get that same list.
        handleGroundMenu (*page, list, ditchItems::firstProduct + (int) (tone - list.begin()));
        EXPECT_EQ (rig::container (rig.engine.rigTree, rig::FIELDS).getNumChildren(), 1);
        EXPECT_EQ (rig.said[rig.said.size() - 1], "ADDED  |  TONE");

        // Id 0 stands for a menu closed without a choice, and firstProduct + list.size() lies one
        // past the last product. Neither may add a field.
        handleGroundMenu (*page, list, 0);
        handleGroundMenu (*page, list, ditchItems::firstProduct + (int) list.size());
        EXPECT_EQ (rig::container (rig.engine.rigTree, rig::FIELDS).getNumChildren(), 1);
    }

    TEST (DitchGroundMenu, WithoutProductsItShowsTheNoticeAndHardware)
    {
        // Uses an engine of its own, whose maker is built with the Empty tag. Maker and ports come
        // before the engine because it is constructed on them and has to be destroyed first.
        test::FakeMaker none { test::FakeMaker::Empty {} };
        NoPorts hub;
        Engine engine { none, hub };
        std::vector<ProductInfo> list;
        std::vector<juce::PopupMenu::Item> items;
        collect (buildGroundMenu (engine, list), items);

        std::vector<std::pair<int, bool>> ids;
        for (auto const& item : items)
            if (! item.isSeparator)
                ids.emplace_back (item.itemID, item.isEnabled);
        // Compares ids, flags, order and count at once: the notice comes first and can't be
        // chosen, hardware follows and can.
        EXPECT_EQ (ids, (std::vector<std::pair<int, bool>> { { ditchItems::noProducts, false }, { ditchItems::hardware, true } }));
        EXPECT_EQ (items.front().text, "NO VARO PRODUCTS FOUND ON THIS COMPUTER");
    }
} // namespace
} // namespace varo::moravel::ui
