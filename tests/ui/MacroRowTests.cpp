// THE MIXER's macro row: the MAP keys, and the macro menu and NAME dialog by
// item id and result.

#include "ui/UiFixture.h"

#include "ui/panels/MacroRow.h"

namespace varo::moravel::ui
{
namespace
{
    // Each test gets an engine with one field, "a", and a mixer page over it. The helpers and the
    // undo titles read through steps() and lastStep() come from the base fixture. Slots are
    // numbered from 1, while the row's cells are indexed from 0.
    class Macros : public test::UiFixture
    {
    protected:
        Macros()
        {
            test::addField (engine, "a", "VARO TONE");
            page = std::make_unique<MixerView> (engine, sayInto(), openInto());
            page->setSize (1128, 592);
        }

        MixerView::MacroRow& row() { return *page->macros; }

        /** Maps the targets to slot 2 without a step. */
        juce::StringArray mapSlotTwo (juce::StringArray const& targets)
        {
            // The nullptr passed with each change means no undo manager, so the mapping is no step
            // of its own. Tests can then take lastStep() and steps() as the work of the menu
            // alone. The list returned is read back from the engine, the form menuChosen is given.
            auto macro = engine.macroTree (2, true);
            for (auto const& t : targets)
            {
                juce::ValueTree map { rig::MAP };
                map.setProperty (rig::target, t, nullptr);
                map.setProperty (rig::lo, 0.0, nullptr);
                map.setProperty (rig::hi, 1.0, nullptr);
                macro.appendChild (map, nullptr);
            }
            return engine.macroTargets (2);
        }

        static juce::StringArray itemTexts (juce::PopupMenu const& menu, bool enabledOnly = false)
        {
            juce::StringArray texts;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if ((it.getItem().itemID != 0 || it.getItem().subMenu != nullptr) && (! enabledOnly || it.getItem().isEnabled))
                    texts.add (it.getItem().text);
            return texts;
        }

        // Held by pointer so that a test can destroy the page, and the row with it, while the
        // engine lives on.
        std::unique_ptr<MixerView> page;
    };

    TEST_F (Macros, AMapKeyIsLitExactlyWhileItsSlotIsArmed)
    {
        engine.armMacroMap (3);
        // Arming straight on the engine needs this refresh before the keys are read. The clicks
        // below get by without one.
        row().refresh();
        for (auto const& cell : row().cells)
            EXPECT_EQ (cell.mapKey->getToggleState(), cell.slotNumber == 3) << cell.slotNumber;

        row().cells[4].mapKey->triggerClick();
        // triggerClick() posts a message instead of clicking at once, so the message loop has to
        // run before the result can be read. Cell 4 is slot 5, and arming it puts out slot 3, as
        // mappingMacro holds one slot number, or 0 for none.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (engine.mappingMacro, 5);
        EXPECT_TRUE (row().cells[4].mapKey->getToggleState());
        EXPECT_FALSE (row().cells[2].mapKey->getToggleState());

        row().cells[4].mapKey->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (engine.mappingMacro, 0);
    }

    TEST_F (Macros, ASlotWithoutTargetsGreysItsEndsAndClearAndHasNoListOfThem)
    {
        // The whole list of enabled items is compared, so an end or CLEAR left enabled without
        // targets would fail here. The second half arms the slot as well, which turns the first
        // item into STOP MAPPING.
        EXPECT_EQ (itemTexts (MixerView::MacroRow::menu (engine, 2, {}), true),
                   juce::StringArray ({ "MAP  -  THEN MOVE ANY CONTROL (HERE OR IN A PRODUCT'S WINDOW)", "NAME...",
                                        "MIDI LEARN  -  A KNOB ON YOUR CONTROLLER TURNS IT" }));

        auto const targets = mapSlotTwo ({ "field:a:level", "field:a:pan" });
        engine.armMacroMap (2);
        auto const texts = itemTexts (MixerView::MacroRow::menu (engine, 2, targets), true);
        EXPECT_EQ (texts[0], "STOP MAPPING");
        EXPECT_TRUE (texts.contains ("WHAT IT MOVES (2)"));
        EXPECT_TRUE (texts.contains ("CLEAR (UNDO BRINGS IT BACK)"));
    }

    TEST_F (Macros, MapAndStopMapping)
    {
        // Item 1 is a switch: it arms the slot when it is not armed and disarms it when it is.
        MixerView::MacroRow::menuChosen (&row(), 3, {}, 1);
        EXPECT_EQ (engine.mappingMacro, 3);
        EXPECT_TRUE (row().cells[2].mapKey->getToggleState());
        MixerView::MacroRow::menuChosen (&row(), 3, {}, 1);
        EXPECT_EQ (engine.mappingMacro, 0);
    }

    struct EndCase
    {
        int item;
        char const* title;
    };

    class MacroEnds : public Macros, public ::testing::WithParamInterface<EndCase> {};

    TEST_P (MacroEnds, TakeEveryTargetAsItIsNow)
    {
        auto const targets = mapSlotTwo ({ "field:a:level" });
        engine.setFieldLevel ("a", 0.5f, true);
        // The level is changed first, so lastStep() has to be the step made by the menu and not
        // the one before it.
        MixerView::MacroRow::menuChosen (&row(), 2, targets, GetParam().item);
        EXPECT_EQ (lastStep(), GetParam().title);
    }

    INSTANTIATE_TEST_SUITE_P (Ends, MacroEnds,
                              ::testing::Values (EndCase { 2, "MACRO 2 AT 0 = AS NOW" },
                                                 EndCase { 3, "MACRO 2 AT 100 = AS NOW" }));

    TEST_F (Macros, RemoveTakesOnlyTheChosenTarget)
    {
        auto const targets = mapSlotTwo ({ "field:a:level", "field:a:pan", "field:a:on" });
        auto const before = steps();
        // Removal items are 100 plus the index into the targets handed over. With three targets
        // the last valid id is 102, so 103 must change nothing and add no step; 101 is index 1,
        // the pan.
        MixerView::MacroRow::menuChosen (&row(), 2, targets, 103);  // outside the list
        EXPECT_EQ (steps(), before);

        MixerView::MacroRow::menuChosen (&row(), 2, targets, 101);
        EXPECT_EQ (engine.macroTargets (2), juce::StringArray ({ "field:a:level", "field:a:on" }));
        EXPECT_EQ (lastStep(), "UNMAP " + engine.describeMacroTarget ("field:a:pan"));
    }

    TEST_F (Macros, ClearRemovesEveryTargetInOneStepAndKeepsTheName)
    {
        auto const targets = mapSlotTwo ({ "field:a:level", "field:a:pan" });
        engine.macroTree (2, false).setProperty (rig::name, "WASH", nullptr);
        MixerView::MacroRow::menuChosen (&row(), 2, targets, 5);
        EXPECT_TRUE (engine.macroTargets (2).isEmpty());
        EXPECT_EQ (engine.macroName (2), "WASH");
        // The title uses the macro's name as it stands, WASH here, where an unnamed slot would
        // read MACRO 2. The name was set without an undo manager, so it is no step itself.
        EXPECT_EQ (lastStep(), "CLEAR WASH");
    }

    TEST_F (Macros, MidiLearnWaitsForAKnobAndSaysWhichMacro)
    {
        // Learning needs no targets: the empty list is enough for item 6. What is learnt is the
        // macro itself, under the id "macro:2".
        MixerView::MacroRow::menuChosen (&row(), 2, {}, 6);
        EXPECT_EQ (engine.learnTarget, "macro:2");
        EXPECT_EQ (said[said.size() - 1], "MIDI LEARN  |  MACRO 2  |  TURN A KNOB ON YOUR CONTROLLER");
    }

    struct NameCase
    {
        char const* typed;
        int result;
        char const* name;
        int newSteps;
    };

    class NamingAMacro : public Macros, public ::testing::WithParamInterface<NameCase> {};

    TEST_P (NamingAMacro, StoresTheTrimmedNameInCapitals)
    {
        auto const before = steps();
        // The result is the dialog's answer: 1 takes the typed text, 0 leaves the name alone
        // whatever was typed. Text that is blank once trimmed stores nothing, so the default name
        // MACRO 2 shows and no step is added.
        MixerView::MacroRow::nameChosen (&row(), 2, GetParam().typed, GetParam().result);
        EXPECT_EQ (engine.macroName (2), GetParam().name);
        EXPECT_EQ (steps(), before + GetParam().newSteps);
        // With no new step lastStep() would say nothing about this call, so the title is checked
        // just when one was added.
        if (GetParam().newSteps > 0)
        {
            EXPECT_EQ (lastStep(), "NAME MACRO 2");
        }
    }

    INSTANTIATE_TEST_SUITE_P (Names, NamingAMacro,
                              ::testing::Values (NameCase { "  low end  ", 1, "LOW END", 1 },
                                                 NameCase { "   ", 1, "MACRO 2", 0 },
                                                 NameCase { "", 1, "MACRO 2", 0 },
                                                 NameCase { "low end", 0, "MACRO 2", 0 }));

    TEST_F (Macros, AnAnswerAfterTheRowIsGoneDoesNothing)
    {
        // The menu and the dialog answer later, when the row may have been destroyed. A
        // SafePointer turns null with its component, so both functions have to test it before they
        // touch the row. The engine must come out unchanged.
        juce::Component::SafePointer<MixerView::MacroRow> gone (&row());
        page.reset();
        MixerView::MacroRow::menuChosen (gone, 2, {}, 1);
        MixerView::MacroRow::nameChosen (gone, 2, "X", 1);
        EXPECT_EQ (engine.mappingMacro, 0);
        EXPECT_EQ (engine.macroName (2), "MACRO 2");
    }
} // namespace
} // namespace varo::moravel::ui
