// Every dialog that holds a text field takes typing at once: the field is
// first in the dialog's focus order (before the buttons, which an alert
// window otherwise puts first), it has the keyboard once the dialog is on the
// screen, with its text selected, and TAB goes down the other fields before
// the buttons. RENAME, a scene's and a macro's NAME, and the hardware box
// dialog.

#include <gtest/gtest.h>

#include "ui/Display.h"
#include "ui/MessageLoop.h"
#include "ui/MoravelMenusDesktop.h"
#include "ui/UiRig.h"
#include "ui/panels/HardwareDialog.h"
#include "ui/panels/MixerViewParts.h"

namespace varo::moravel::ui
{
namespace
{
    juce::AlertWindow* openDialog()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    /** What TAB goes through, from the part that takes the keyboard first:
        an editor or list by its name, a button by its text. */
    juce::StringArray focusOrder (juce::AlertWindow& window)
    {
        juce::StringArray names;
        auto const traverser = window.createKeyboardFocusTraverser();
        for (auto* c = traverser->getDefaultComponent (&window); c != nullptr && names.size() < 20;
             c = traverser->getNextComponent (c))
        {
            auto* button = dynamic_cast<juce::Button*> (c);
            names.add (button != nullptr ? button->getButtonText() : c->getName());
        }
        return names;
    }

    class DialogTyping : public ::testing::Test
    {
    protected:
        void SetUp() override { VARO_SKIP_WITHOUT_DISPLAY(); }

        void TearDown() override
        {
            if (auto* open = openDialog())
                open->exitModalState (0);
            test::runMessages();
        }

        test::UiRig rig;
    };

    TEST_F (DialogTyping, TheTextFieldComesFirstThenTheOtherFieldsThenTheButtons)
    {
        rig.start();
        struct Row
        {
            char const* label;
            std::function<void()> open;
            juce::StringArray order;
        };
        Row const rows[] {
            { "RENAME", [] { desktop::showQuestion ({ "RENAME THE RIG", {}, "RENAME", "CANCEL", true, "AGUA" }, [] (int, juce::String const&) {}); },
              { "name", "RENAME", "CANCEL" } },
            { "NAME", [] { askForName ("NAME SCENE 1", "SCENE 1", [] (juce::String const&, int) {}); },
              { "name", "NAME", "CANCEL" } },
            { "a question without a field", [] { desktop::showQuestion ({ "SAVE THE RIG", "REPLACE IT?", "REPLACE", "CANCEL" }, [] (int, juce::String const&) {}); },
              { "REPLACE", "CANCEL" } },
            { "hardware box", [this] { showHardwareDialog (rig.engine, {}, {}); },
              { "name", "port", "channel", "pair", "late", "ADD IT", "CANCEL" } },
        };
        for (auto const& row : rows)
        {
            SCOPED_TRACE (row.label);
            row.open();
            auto* window = openDialog();
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (focusOrder (*window).joinIntoString (" / "), row.order.joinIntoString (" / "));
            window->exitModalState (0);
            test::runMessages();
        }
    }

    TEST_F (DialogTyping, OnTheScreenTheFieldHasTheKeyboardWithItsTextSelected)
    {
        rig.start();

        struct Row
        {
            char const* label;
            std::function<void()> open;
            juce::String text;
        };
        Row const rows[] {
            { "RENAME", [] { desktop::showQuestion ({ "RENAME THE RIG", {}, "RENAME", "CANCEL", true, "AGUA PRIMERA" }, [] (int, juce::String const&) {}); },
              "AGUA PRIMERA" },
            { "NAME", [] { askForName ("NAME MACRO 1", "MACRO 1", [] (juce::String const&, int) {}); }, "MACRO 1" },
            { "hardware box", [this] { showHardwareDialog (rig.engine, {}, {}); }, "MY SYNTH" },
        };
        for (auto const& row : rows)
        {
            SCOPED_TRACE (row.label);
            row.open();
            auto* window = openDialog();
            ASSERT_NE (window, nullptr);
            auto* editor = window->getTextEditor ("name");
            ASSERT_NE (editor, nullptr);
            for (int i = 0; i < 100 && ! editor->hasKeyboardFocus (false); ++i)
                test::runMessages (10);

            EXPECT_TRUE (editor->hasKeyboardFocus (false));
            EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (0, row.text.length()));
            window->exitModalState (0);
            test::runMessages();
        }
    }
} // namespace
} // namespace varo::moravel::ui
