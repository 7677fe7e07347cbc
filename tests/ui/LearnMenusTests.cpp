// The product menu (sections, ids, names) and the MIDI learn menu (its items
// and what each choice does on a real engine over the fakes).

#include <gtest/gtest.h>

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "ui/MoravelLearnMenus.h"

namespace varo::moravel
{
namespace
{
    // A menu's rows as "id text", section headers as "# text".
    std::vector<juce::String> rowsOf (juce::PopupMenu const& menu)
    {
        std::vector<juce::String> rows;
        // The iterator stands before the first item until next() is called, and by default it does
        // not go down into submenus. The texts therefore describe the top level alone.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            auto const& item = it.getItem();
            // These checks apply to every menu that passes through here: each entry can be chosen
            // and none has a tick. They are EXPECTs because an ASSERT can't be used in a function
            // that returns a value.
            EXPECT_TRUE (item.isSectionHeader || item.isEnabled) << item.text;
            EXPECT_FALSE (item.isTicked) << item.text;
            rows.push_back (item.isSectionHeader ? "# " + item.text : juce::String (item.itemID) + " " + item.text);
        }
        return rows;
    }

    // Sets the three fields these tests need and leaves the others at their defaults.
    ProductInfo product (juce::String const& name, juce::String const& kind)
    {
        ProductInfo info;
        info.name = name;
        info.format = "VST3";
        info.kind = kind;
        return info;
    }

    struct Products : testing::Test
    {
        // The names try the rule for shortening titles. "VARO " is cut from the front, so "VARO
        // ALBA" shows as ALBA. "VAROX" has no space after the prefix, "Varo Fell" differs in case
        // and "VARO" would have nothing left, so these three stay whole.
        Products()
        {
            // Kinds mixed; the maker lists them by name.
            for (auto const& p : { product ("VARO ALBA", "EFFECT"), product ("VARO BRINDOSA", "INSTRUMENT"),
                                   product ("VARO CORRO", "MIDI"), product ("VARO DUNA", "INSTRUMENT"),
                                   product ("VAROX", "EFFECT"), product ("Varo Fell", "INSTRUMENT"),
                                   product ("VARO", "EFFECT") })
                maker.addProduct (p, nullptr);
        }

        test::FakeMaker maker { test::FakeMaker::Empty {} };
    };

    TEST_F (Products, SectionsInOrderWithIdsFromFirstId)
    {
        juce::PopupMenu menu;
        std::vector<ProductInfo> out;
        addProductsToMenu (menu, maker, 100, out);

        // Ids run on across the sections, and the headers use none up. Within a section the order
        // follows the full name, not the shortened one, which is why VARO comes before ALBA.
        std::vector<juce::String> const expected { "# INSTRUMENTS", "100 BRINDOSA", "101 DUNA", "102 Varo Fell",
                                                   "# EFFECTS",     "103 VARO",     "104 ALBA",  "105 VAROX",
                                                   "# MIDI",        "106 CORRO" };
        EXPECT_EQ (rowsOf (menu), expected);

        ASSERT_EQ (out.size(), 7u);
        // The caller finds the chosen product at its id minus the first id, so the output list
        // must be in the order of the menu. It holds the full name, though the menu shows the
        // short one.
        EXPECT_EQ (out[105 - 100].name, "VAROX");
        EXPECT_EQ (out[106 - 100].name, "VARO CORRO");
    }

    TEST_F (Products, OneKindOnlyAndAppendingAfterEarlierEntries)
    {
        struct Row
        {
            char const* kind;
            std::vector<juce::String> rows;
        };
        // The filter compares with the product's kind. A kind that no product has adds no header
        // either, so the menu stays empty.
        for (auto const& row : { Row { "EFFECT", { "# EFFECTS", "7 VARO", "8 ALBA", "9 VAROX" } },
                                 Row { "MIDI", { "# MIDI", "7 CORRO" } },
                                 Row { "HARDWARE", {} } })
        {
            juce::PopupMenu menu;
            std::vector<ProductInfo> out (2);  // two entries from an earlier menu: ids go on from firstId + 2
            addProductsToMenu (menu, maker, 5, out, row.kind);
            EXPECT_EQ (rowsOf (menu), row.rows) << row.kind;
            // The rows include one header, so a filled menu adds rows.size() - 1 products to the
            // two already there. For EFFECT that is four rows and 2 + 3 = 5 entries.
            EXPECT_EQ (out.size(), row.rows.empty() ? 2u : row.rows.size() + 1) << row.kind;
        }
    }

    TEST (ProductsMenu, AnEmptyMakerLeavesTheMenuEmpty)
    {
        test::FakeMaker empty { test::FakeMaker::Empty {} };
        juce::PopupMenu menu;
        std::vector<ProductInfo> out;
        addProductsToMenu (menu, empty, 1, out);
        // Section headers count as items too, so 0 also shows that no header was added without
        // products below it.
        EXPECT_EQ (menu.getNumItems(), 0);
        EXPECT_TRUE (out.empty());
    }

    //==========================================================================
    struct LearnMenu : testing::Test
    {
        // Writes a link straight into the rig tree, as if it had been learned earlier. The null
        // undo manager keeps it out of the undo history.
        void link (juce::String const& target, int cc, int channel)
        {
            juce::ValueTree l { rig::LINK };
            l.setProperty (rig::target, target, nullptr);
            l.setProperty (rig::cc, cc, nullptr);
            l.setProperty (rig::channel, channel, nullptr);
            rig::container (engine.rigTree, rig::LEARN).appendChild (l, nullptr);
        }

        int links (juce::String const& target) const
        {
            int n = 0;
            // If the rig has no LEARN child, this gives an invalid tree without children, and the
            // count is 0.
            for (auto const& l : engine.rigTree.getChildWithName (rig::LEARN))
                n += l.getProperty (rig::target).toString() == target ? 1 : 0;
            return n;
        }

        std::function<void (juce::String const&)> recorder()
        {
            return [this] (juce::String const& text) { said.add (text); };
        }

        test::FakeMaker maker;
        test::FakePortHub ports;
        // Declared after the fakes it is built on: members are constructed in this order and
        // destroyed in reverse, so both fakes outlive the engine.
        Engine engine { maker, ports };
        juce::StringArray said;
    };

    TEST_F (LearnMenu, OffersLearnOnlyWhileNothingIsLearnedOrWaiting)
    {
        std::vector<juce::String> const expected { "# TEMPO  |  MIDI",
                                                   "1 MIDI LEARN  -  then move a knob or fader on your controller" };
        EXPECT_EQ (rowsOf (learnmenu::build (engine, "tempo")), expected);
    }

    TEST_F (LearnMenu, ForgetShowsTheFirstLinkAndRemovesEveryLinkOfTheTarget)
    {
        link ("play", 74, 1);
        link ("tempo", 20, 3);
        link ("play", 75, 2);

        auto const rows = rowsOf (learnmenu::build (engine, "play"));
        ASSERT_EQ (rows.size(), 3u);
        // Two links belong to "play", but the text names the one added first, CC 74. The tempo
        // link between them must not appear.
        EXPECT_EQ (rows[2], "2 FORGET MIDI  (CC 74, channel 1)");

        learnmenu::choose (engine, "play", "PLAY / STOP", learnmenu::forget, recorder());
        // The choice removes both "play" links, not just the one the menu named, and leaves the
        // other target's link alone.
        EXPECT_EQ (links ("play"), 0);
        EXPECT_EQ (links ("tempo"), 1);
        EXPECT_EQ (said, juce::StringArray ("MIDI  |  PLAY / STOP  |  FORGOTTEN"));
    }

    TEST_F (LearnMenu, LearnArmsTheTargetAndCancelEndsAnotherControlsLearn)
    {
        learnmenu::choose (engine, "rec", "REC", learnmenu::learn, recorder());
        EXPECT_EQ (engine.learnTarget, "rec");
        EXPECT_EQ (said[0], "MIDI LEARN  |  REC  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER");

        // The tempo's menu, opened while REC's learn waits, offers CANCEL.
        auto const rows = rowsOf (learnmenu::build (engine, "tempo"));
        ASSERT_EQ (rows.size(), 3u);
        // The ids belong to the choices and not to their positions. With no tempo link there is no
        // FORGET, and CANCEL keeps id 3 although it follows the entry with id 1.
        EXPECT_EQ (rows[2], "3 CANCEL MIDI LEARN");

        // Cancelling from the tempo's menu ends the learn armed for "rec". The engine holds a
        // single learn target, so cancel does not depend on whose menu was open.
        learnmenu::choose (engine, "tempo", "TEMPO", learnmenu::cancel, recorder());
        EXPECT_TRUE (engine.learnTarget.isEmpty());
        EXPECT_EQ (said[1], "MIDI LEARN  |  CANCELLED");
    }

    TEST_F (LearnMenu, DismissedDoesNothingAndAnEmptySayActsSilently)
    {
        link ("tempo", 20, 3);
        // PopupMenu gives 0 when it is closed without a choice, so 0 must neither speak nor touch
        // the links.
        learnmenu::choose (engine, "tempo", "TEMPO", 0, recorder());
        EXPECT_TRUE (said.isEmpty());
        EXPECT_EQ (links ("tempo"), 1);

        // An empty std::function throws when it is called, so choose has to test it before
        // speaking, while the action itself still takes place.
        learnmenu::choose (engine, "tempo", "TEMPO", learnmenu::learn, {});
        EXPECT_EQ (engine.learnTarget, "tempo");
        learnmenu::choose (engine, "tempo", "TEMPO", learnmenu::forget, {});
        EXPECT_EQ (links ("tempo"), 0);
    }
} // namespace
} // namespace varo::moravel
