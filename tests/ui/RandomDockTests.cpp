// The RANDOM and RESET dock panel on its own: the state text, quick sets,
// rolling (and not rolling), keys, the layout of the chips and the bottom row,
// the ORIGINAL key and the pictures in both skins.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ui/MoravelLook.h"
#include "ui/MessageLoop.h"
#include "ui/SyntheticMouse.h"
#include "support/Snapshot.h"
#include "ui/SameImages.h"
#include "ui/panels/RandomDock.h"

namespace varo::moravel::ui
{
namespace
{
    using test::runMessages;
    using Dock = RandomDock;

    // Builds the RANDOM dock most cases start from: three chips with SENDS ticked, so its first
    // state text is "60|SENDS". The ODD quick set names a key that no chip has, which lets a case
    // below show that such a key drops out of the state. The caller owns the dock, and each call
    // gives a fresh one.
    std::unique_ptr<Dock> randomPanel (int width = 560)
    {
        auto dock = std::make_unique<Dock> (
            std::vector<Dock::Chip> { { "LEVELS", "levels" }, { "SENDS", "sends" }, { "ROUTES", "routes" } },
            std::vector<Dock::Quick> { { "THE WATER", { "SENDS", "ROUTES" } },
                                       { "THE FIELDS", { "LEVELS" } },
                                       { "ALL", { "LEVELS", "SENDS", "ROUTES" } },
                                       { "ODD", { "SENDS", "NOT A CHIP" } } },
            juce::StringArray { "SENDS" }, Dock::Words {});
        // The cases that read bounds need a size first, since a JUCE component lays out its
        // children when it is resized. With 146 of height the bottom keys run from 110 to 134 and
        // leave 12 below them.
        dock->setSize (width, 146);
        return dock;
    }

    // The same panel class dressed as RESET through its Words: other key texts and no amount. Its
    // five chips carry an empty second string, and two of them are ticked from the start.
    std::unique_ptr<Dock> resetPanel (int width = 660)
    {
        Dock::Words words;
        words.title = "RESET";
        words.action = "RESET";
        words.close = "CANCEL";
        words.showAmount = false;
        auto dock = std::make_unique<Dock> (
            std::vector<Dock::Chip> { { "LEVELS", "" }, { "GATES", "" }, { "WIRING", "" }, { "CLOCK", "" },
                                      { "FIELDS", "" } },
            std::vector<Dock::Quick> { { "EVERYTHING", { "LEVELS", "GATES", "WIRING", "CLOCK", "FIELDS" } } },
            juce::StringArray { "LEVELS", "GATES" }, words);
        dock->setSize (width, 146);
        return dock;
    }

    // Finds a chip by its key and not its index, so a case doesn't depend on the chip order. The
    // reference points into the dock and is good for as long as the dock lives. An unknown key
    // throws, which ends the case with a message instead of going on with a chip that isn't there.
    Dock::ChipButton& chip (Dock& dock, juce::String const& key)
    {
        for (auto& c : dock.chips)
            if (c->key == key)
                return *c;
        throw std::runtime_error ("no chip " + key.toStdString());
    }

    //==========================================================================
    TEST (RandomDock, StateTextsRestoreAmountAndTicks)
    {
        struct Case
        {
            char const* text;
            char const* state;
        };
        // A state text is the percent, a bar, then the ticked keys. The percent is held to 0..100:
        // 150 comes back as 100, -5 as 0, and a number too long for 64 bits as 100. Reading stops
        // at the first character that is no digit, so "  7x" gives 7 and "abc" gives 0. Keys come
        // back in chip order whatever order they were written in, as "ROUTES LEVELS" shows, and
        // unknown ones are dropped.
        for (auto const& c : {
                 Case { nullptr, "60|SENDS" },  // as built
                 Case { "150|LEVELS  SENDS", "100|LEVELS SENDS" },
                 Case { "42", "60|SENDS" },  // no bar: ignored
                 Case { "|LEVELS", "0|LEVELS" },
                 Case { "-5|ROUTES", "0|ROUTES" },
                 Case { "  7x|NOT A CHIP SENDS", "7|SENDS" },
                 Case { "abc|", "0|" },
                 Case { "30|levels", "30|" },  // keys are case-sensitive
                 Case { "99999999999999999999|ROUTES LEVELS", "100|LEVELS ROUTES" },
             })
        {
            // Each row needs a dock of its own: the row without a bar expects the built state
            // untouched, and a state left by the row before would hide whether the text was
            // ignored.
            auto dock = randomPanel();
            if (c.text != nullptr)
                dock->setState (c.text);
            EXPECT_EQ (dock->getState(), c.state) << (c.text != nullptr ? c.text : "(as built)");
        }
    }

    TEST (RandomDock, ResetPanelHidesTheAmountButKeepsItInItsState)
    {
        auto dock = resetPanel();
        EXPECT_FALSE (dock->amount.isVisible());
        EXPECT_EQ (dock->getState(), "60|LEVELS GATES");
        // A hidden amount still goes through the state text both ways: 60 is there from the start,
        // and 35 is read in and written out again although no slider shows it.
        dock->setState ("35|CLOCK FIELDS");
        EXPECT_EQ (dock->getState(), "35|CLOCK FIELDS");
        EXPECT_EQ (dock->rollButton.getButtonText(), "RESET");
        EXPECT_EQ (dock->closeButton.getButtonText(), "CANCEL");
        EXPECT_TRUE (randomPanel()->amount.isVisible());
    }

    TEST (RandomDock, QuickSetsTickTheirChipsAndSayWhich)
    {
        auto dock = randomPanel();
        ASSERT_EQ (dock->quicks.size(), (size_t) 4);
        struct Case
        {
            size_t quick;
            char const* tip;
            char const* state;
        };
        // The rows share one dock, so they also show that a quick set replaces the ticks and
        // doesn't add to them: after SENDS and ROUTES, the second set leaves LEVELS alone. A set
        // that covers all the chips gets the tip "Tick everything". The last tip still lists the
        // key without a chip, while the state has just SENDS.
        for (auto const& c : { Case { 0, "Tick SENDS, ROUTES", "60|SENDS ROUTES" },
                               Case { 1, "Tick LEVELS", "60|LEVELS" },
                               Case { 2, "Tick everything", "60|LEVELS SENDS ROUTES" },
                               Case { 3, "Tick SENDS, NOT A CHIP", "60|SENDS" } })
        {
            auto& button = *dock->quicks[c.quick].first;
            EXPECT_EQ (button.getTooltip(), c.tip);
            // JUCE's triggerClick posts a message and returns, so the ticks change when the
            // message loop runs. Without runMessages the next line would read the state from
            // before the click.
            button.triggerClick();
            runMessages();
            EXPECT_EQ (dock->getState(), c.state) << c.tip;
        }
    }

    TEST (RandomDock, RollHandsOverTheTickedKeysInChipOrderAndTheAmount)
    {
        auto dock = randomPanel();
        std::vector<std::pair<juce::StringArray, float>> rolls;
        dock->onRoll = [&rolls] (juce::StringArray const& keys, float amount) { rolls.emplace_back (keys, amount); };

        // The keys go in as ROUTES, LEVELS and must come out as LEVELS, ROUTES, because the roll
        // hands them over in chip order. The first roll calls the method and the second clicks the
        // key, so both ways are seen to reach onRoll. The amount arrives as a fraction: the built
        // 60 as 0.6, and 25 from the state text as 0.25.
        dock->pick ({ "ROUTES", "LEVELS" });
        dock->roll();
        dock->setState ("25|SENDS");
        dock->rollButton.triggerClick();
        runMessages();

        ASSERT_EQ (rolls.size(), (size_t) 2);
        EXPECT_EQ (rolls[0].first, (juce::StringArray { "LEVELS", "ROUTES" }));
        EXPECT_FLOAT_EQ (rolls[0].second, 0.6f);
        EXPECT_EQ (rolls[1].first, (juce::StringArray { "SENDS" }));
        EXPECT_FLOAT_EQ (rolls[1].second, 0.25f);
    }

    TEST (RandomDock, NothingTickedDisablesRollAndReturnIsInert)
    {
        auto dock = randomPanel();
        auto rolls = 0;
        dock->onRoll = [&rolls] (juce::StringArray const&, float) { ++rolls; };
        // The key has to start enabled, or finding it disabled further down would say nothing
        // about the chip that was taken off.
        ASSERT_TRUE (dock->rollButton.isEnabled());

        chip (*dock, "SENDS").triggerClick();  // the only ticked chip, off
        runMessages();
        EXPECT_EQ (dock->getState(), "60|");
        EXPECT_FALSE (dock->rollButton.isEnabled());

        // RETURN is still consumed with nothing ticked: it returns true, so JUCE doesn't offer the
        // key to the parent components, but no roll follows. The direct call to roll() goes past
        // the disabled key, so the check for an empty selection has to be in roll() itself.
        EXPECT_TRUE (dock->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        dock->roll();
        EXPECT_EQ (rolls, 0);

        chip (*dock, "ROUTES").triggerClick();
        runMessages();
        EXPECT_TRUE (dock->rollButton.isEnabled());
        EXPECT_TRUE (dock->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_EQ (rolls, 1);
    }

    TEST (RandomDock, KeysRollAndCloseOnlyWithoutModifiers)
    {
        struct Case
        {
            char const* what;
            juce::KeyPress key;
            bool consumed;
            int rolls;
            int closes;
        };
        auto const shift = juce::ModifierKeys::shiftModifier;
        // A key that isn't consumed returns false and goes on to the parent components, so RETURN
        // with SHIFT, ESC with ALT and a plain SPACE stay free for the window around the dock. The
        // counts make sure that a refused key has no side effect either.
        for (auto const& c : { Case { "RETURN", juce::KeyPress (juce::KeyPress::returnKey), true, 1, 0 },
                               Case { "ESC", juce::KeyPress (juce::KeyPress::escapeKey), true, 0, 1 },
                               Case { "SHIFT-RETURN", juce::KeyPress (juce::KeyPress::returnKey, shift, 0), false, 0, 0 },
                               Case { "ALT-ESC", juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0),
                                      false, 0, 0 },
                               Case { "SPACE", juce::KeyPress (juce::KeyPress::spaceKey), false, 0, 0 } })
        {
            auto dock = randomPanel();
            auto rolls = 0, closes = 0;
            dock->onRoll = [&rolls] (juce::StringArray const&, float) { ++rolls; };
            dock->onClose = [&closes] { ++closes; };
            EXPECT_EQ (dock->keyPressed (c.key), c.consumed) << c.what;
            EXPECT_EQ (rolls, c.rolls) << c.what;
            EXPECT_EQ (closes, c.closes) << c.what;
        }

        auto unset = randomPanel();  // no callbacks: ESC, CLOSE and ORIGINAL do nothing
        // Calling an empty std::function throws std::bad_function_call, so the panel has to look
        // before it calls. ESC counts as consumed even with no onClose set.
        EXPECT_TRUE (unset->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        unset->closeButton.triggerClick();
        unset->originalButton.triggerClick();
        runMessages();
    }

    TEST (RandomDock, ButtonsCallTheirOwnerBack)
    {
        auto dock = randomPanel();
        auto closes = 0, originals = 0;
        dock->onClose = [&closes] { ++closes; };
        dock->onOriginal = [&originals] { ++originals; };
        dock->setOriginal (true, false);
        dock->closeButton.triggerClick();
        dock->originalButton.triggerClick();
        runMessages();
        EXPECT_EQ (closes, 1);
        EXPECT_EQ (originals, 1);
    }

    TEST (RandomDock, NoKeyOfThePanelTakesTheKeyboardFocus)
    {
        auto dock = randomPanel();
        EXPECT_TRUE (dock->getWantsKeyboardFocus());
        // The panel holds the keyboard focus for RETURN and ESC. A child that took it on a click
        // would see those keys first, and a focused JUCE button answers RETURN with a click of its
        // own. Each child therefore has to refuse the focus both in general and on a mouse click.
        for (auto* child : dock->getChildren())
        {
            EXPECT_FALSE (child->getWantsKeyboardFocus()) << child->getName();
            EXPECT_FALSE (child->getMouseClickGrabsKeyboardFocus()) << child->getName();
        }
    }

    TEST (RandomDock, AmountWords)
    {
        struct Case
        {
            int percent;
            char const* text;
        };
        // The rows stand on both sides of each border: 24 and 25 part SUBTLE from MILD, 49 and 50
        // part MILD from BOLD, 79 and 80 part BOLD from WILD. The word and the number have two
        // spaces between them.
        for (auto const& c : { Case { 0, "SUBTLE  0%" }, Case { 24, "SUBTLE  24%" }, Case { 25, "MILD  25%" },
                               Case { 49, "MILD  49%" }, Case { 50, "BOLD  50%" }, Case { 60, "BOLD  60%" },
                               Case { 79, "BOLD  79%" }, Case { 80, "WILD  80%" }, Case { 100, "WILD  100%" } })
            EXPECT_EQ (Dock::amountText (c.percent), c.text);
    }

    //==========================================================================
    TEST (RandomDock, ChipGridFillsTheWidthInColumnsOfAtLeastSeventyTwo)
    {
        struct Case
        {
            int width;
            bool reset;
            std::vector<juce::Rectangle<int>> chips;
        };
        // The room is the width less 16 on each side, with gaps of 6, and there are never more
        // columns than chips. At 560 the room is 528: (528 + 6) / 78 would allow 6 columns, three
        // chips use 3, and (528 - 12) / 3 is 172. At 660 five chips share 628: (628 - 24) / 5
        // rounds down to 120, so the last chip ends at 640, 4 short of the margin.
        std::vector<Case> const cases {
            { 560, false, { { 16, 38, 172, 24 }, { 194, 38, 172, 24 }, { 372, 38, 172, 24 } } },
            { 660, true,
              { { 16, 38, 120, 24 }, { 142, 38, 120, 24 }, { 268, 38, 120, 24 }, { 394, 38, 120, 24 },
                { 520, 38, 120, 24 } } },
            // 250 wide: (218 + 6) / 78 = 2 columns of 106, a second row 30 lower
            { 250, false, { { 16, 38, 106, 24 }, { 128, 38, 106, 24 }, { 16, 68, 106, 24 } } },
            // too narrow for even one column: still one, as wide as there is room
            { 60, false, { { 16, 38, 28, 24 }, { 16, 68, 28, 24 }, { 16, 98, 28, 24 } } },
        };
        for (auto const& c : cases)
        {
            auto dock = c.reset ? resetPanel (c.width) : randomPanel (c.width);
            ASSERT_EQ (dock->chips.size(), c.chips.size());
            for (size_t i = 0; i < c.chips.size(); ++i)
                EXPECT_EQ (dock->chips[i]->getBounds(), c.chips[i]) << c.width << " wide, chip " << i;
        }
    }

    TEST (RandomDock, QuickRowAmountAndBottomRow)
    {
        struct Case
        {
            int width;
            bool wide;
            int quickMinimum;
        };
        // 540 is the narrowest wide layout. One pixel less brings the quick sets' smallest width
        // down from 66 to 56 and the space before the amount from 70 to 4.
        for (auto const& c : { Case { 560, true, 66 }, Case { 540, true, 66 }, Case { 539, false, 56 } })
        {
            auto dock = randomPanel (c.width);
            EXPECT_EQ (dock->wide, c.wide) << c.width;
            auto x = 16;
            for (auto& quick : dock->quicks)
            {
                // Text widths depend on the fonts of the machine, so the expected width is
                // measured here and not written as a number. It needs the same 12.5 font and the
                // same cut to a whole number as the layout, or the keys would be a pixel out.
                auto const text = (int) LookAndFeel::font (12.5f).getStringWidthFloat (quick.first->getButtonText());
                auto const expected = juce::Rectangle<int> (x, 72, juce::jmax (c.quickMinimum, text + 22), 24);
                EXPECT_EQ (quick.first->getBounds(), expected) << c.width << " " << quick.first->getButtonText();
                x = expected.getRight() + 6;
            }
            // After the loop x already stands 6 past the last quick set. The amount takes what is
            // left up to 96 from the right edge, at most 160 and never below 0, so long quick
            // texts squeeze it to nothing and not to a negative width.
            auto const amountX = x + (c.wide ? 70 : 4);
            EXPECT_EQ (dock->amount.getBounds(),
                       juce::Rectangle<int> (amountX, 72, juce::jmax (0, juce::jmin (c.width - amountX - 96, 160)), 24));
            // The bottom row is placed from the right edge: at 560 the roll key is at 456 to 544,
            // CLOSE at 374 to 450 and ORIGINAL at 276 to 368, with gaps of 6. ORIGINAL has its
            // bounds even though it is still hidden here.
            EXPECT_EQ (dock->rollButton.getBounds(), juce::Rectangle<int> (c.width - 104, 110, 88, 24));
            EXPECT_EQ (dock->closeButton.getBounds(), juce::Rectangle<int> (c.width - 186, 110, 76, 24));
            EXPECT_EQ (dock->originalButton.getBounds(), juce::Rectangle<int> (c.width - 284, 110, 92, 24));
        }
    }

    TEST (RandomDock, TheNoteWrapsToFitBesideTheBottomKeys)
    {
        // The longest notes the owner writes, and the hint, whatever stands
        // beside them: nothing, ORIGINAL, or the wider BACK TO RANDOM.
        auto const never = juce::String ("  (NEVER TEMPO, THE PORTS, THE MAIN OUT, OR INSIDE A PRODUCT)");
        struct Case
        {
            char const* dock;
            int original;  // 0 hidden, 1 ORIGINAL, 2 BACK TO RANDOM
            juce::String text;
        };
        std::vector<Case> cases;
        for (int original : { 0, 1, 2 })
            for (auto const& text : { "ROLLED  LEVELS SENDS ROUTES" + never, "ROLLED  SENDS" + never,
                                      juce::String ("TICK WHAT CHANGES, THEN ROLL") })
                cases.push_back ({ "random", original, text });
        for (auto const* text : { "RESET  LEVELS GATES WIRING CLOCK FIELDS  (UNDO TAKES IT BACK)",
                                  "THE MIDI MAP, PORTS, SKIN AND SIZE STAY. UNDO TAKES IT BACK." })
            cases.push_back ({ "reset", 0, text });

        for (auto const s : { Skin::varo, Skin::moravel })
        {
            test::SkinScope skin (s);
            for (auto const& c : cases)
            {
                auto dock = juce::String (c.dock) == "random" ? randomPanel() : resetPanel();
                dock->setOriginal (c.original > 0, c.original == 2);
                auto const label = c.text + " beside " + juce::String (c.original) + " in " + test::skinName (s);

                // The note's room ends at the leftmost visible bottom key, so setOriginal has to
                // come before noteBox. In the 560 panel that key starts at 374 with ORIGINAL
                // hidden, at 276 with ORIGINAL and at 240 with BACK TO RANDOM, and the note must
                // stop 12 before it.
                auto const box = dock->noteBox();
                auto const keys = dock->originalButton.isVisible() ? dock->originalButton.getBounds()
                                                                   : dock->closeButton.getBounds();
                EXPECT_LE (box.getRight(), keys.getX() - 12) << label;
                // With one row of chips the quick sets end at 96, so the note may use 102 to 140.
                // It is also centred on the keys, at 122, which leaves at most 36 of height for
                // its two lines.
                EXPECT_GE (box.getY(), dock->quicks.front().first->getBottom() + 6) << label;
                EXPECT_LE (box.getBottom(), dock->getHeight() - 6) << label;
                EXPECT_EQ (box.getCentreY(), keys.getCentreY()) << label;

                auto const wrapped = RandomDock::noteLayout (c.text, juce::Colours::white, (float) box.getWidth());
                EXPECT_LE (wrapped.getNumLines(), 2) << label;
                EXPECT_LE (wrapped.getHeight(), (float) box.getHeight()) << label;
                // A word too long to break can stick out of a line although the number of lines is
                // right, so the right end of each line is checked as well.
                for (int i = 0; i < wrapped.getNumLines(); ++i)
                    EXPECT_LE (wrapped.getLine (i).getLineBoundsX().getEnd(), (float) box.getWidth()) << label;
            }
        }
    }

    TEST (RandomDock, OriginalKeyFollowsOnlyChanges)
    {
        auto dock = randomPanel();
        EXPECT_FALSE (dock->originalButton.isVisible());
        EXPECT_EQ (dock->shown, 0);

        dock->setOriginal (true, false);
        EXPECT_TRUE (dock->originalButton.isVisible());
        EXPECT_EQ (dock->originalButton.getButtonText(), "ORIGINAL");
        EXPECT_EQ (dock->originalButton.getBounds(), juce::Rectangle<int> (276, 110, 92, 24));

        // A text the panel would never set itself works as a marker: if the repeated call did its
        // work again, it would write ORIGINAL over it.
        dock->originalButton.setButtonText ("UNTOUCHED");
        dock->setOriginal (true, false);  // the same again: nothing is relayed
        EXPECT_EQ (dock->originalButton.getButtonText(), "UNTOUCHED");

        dock->setOriginal (true, true);
        EXPECT_EQ (dock->shown, 3);
        EXPECT_EQ (dock->originalButton.getButtonText(), "BACK TO RANDOM");
        EXPECT_TRUE (dock->originalButton.getToggleState());
        EXPECT_EQ (dock->originalButton.getTooltip(), "BACK TO RANDOM: the last roll again (one undo step)");
        // The wider key grows to the left: 240 + 128 is 368, the same right edge as 276 + 92, so
        // the gap of 6 before CLOSE stays.
        EXPECT_EQ (dock->originalButton.getBounds(), juce::Rectangle<int> (560 - 186 - 6 - 128, 110, 128, 24));

        // Hiding the key also puts back its plain text and its width of 92, so it doesn't come
        // back later still dressed as BACK TO RANDOM.
        dock->setOriginal (false, false);
        EXPECT_FALSE (dock->originalButton.isVisible());
        EXPECT_EQ (dock->originalButton.getButtonText(), "ORIGINAL");
        EXPECT_EQ (dock->originalButton.getWidth(), 92);
    }

    //==========================================================================
    TEST (RandomDock, PicturesInBothSkins)
    {
        for (auto const s : { Skin::varo, Skin::moravel })
        {
            // The skin is declared before the docks, so it is in force while they are built and
            // drawn, and is put back after they are gone.
            test::SkinScope skin (s);
            auto const name = test::skinName (s);
            auto dock = randomPanel();
            dock->setOriginal (true, false);
            // While the note is empty the panel draws its hint in that place. The two pictures are
            // taken from the same dock with just the note changed, so a difference between them
            // can come from nothing else.
            auto const hint = test::snapshot (*dock, "random-dock-hint-" + name, 1.0f);

            dock->note = "ROLLED  LEVELS ROUTES  (NEVER TEMPO, THE PORTS, THE MAIN OUT, OR INSIDE A PRODUCT)";
            auto const note = test::snapshot (*dock, "random-dock-note-" + name, 1.0f);
            EXPECT_FALSE (test::sameImages (hint, note)) << "the note replaces the hint";
            dock->setOriginal (true, true);
            dock->note = "ROLLED  LEVELS SENDS ROUTES  (NEVER TEMPO, THE PORTS, THE MAIN OUT, OR INSIDE A PRODUCT)";
            test::snapshot (*dock, "random-dock-long-note-" + name, 1.0f);

            auto reset = resetPanel();
            test::snapshot (*reset, "reset-dock-" + name, 1.0f);
        }
    }

} // namespace
} // namespace varo::moravel::ui
