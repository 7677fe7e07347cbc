// Learnable controls and the tempo field under made-up mouse events: a popup
// click (right button, or left with CTRL, decided at the press) asks for
// MIDI learn instead of acting; everything else acts as on the plain control.

#include <gtest/gtest.h>

#include "SyntheticMouse.h"
#include "ui/MoravelHeaderTempoField.h"
#include "ui/MoravelLearnable.h"

namespace varo::moravel
{
namespace
{
    using juce::ModifierKeys;
    using P = juce::Point<float>;

    struct Counts
    {
        int clicks = 0;
        int learns = 0;
    };

    struct LearnableButton
    {
        LearnableButton()
        {
            // With toggling on, a click that gets through shows twice: in the count and in the
            // button's state.
            button.setClickingTogglesState (true);
            button.setBounds (0, 0, 60, 24);
            button.setVisible (true);
            // The callbacks hold a pointer to this object, so it must stay where it was built and
            // not be copied or moved.
            button.onClick = [this] { ++counts.clicks; };
            button.onLearn = [this] { ++counts.learns; };
        }

        ui::Learnable<juce::TextButton> button { "PLAY" };
        Counts counts;
    };

    TEST (Learnable, APopupClickAsksForLearnAndNeitherClicksNorToggles)
    {
        // The three ways to ask for the popup: the right button, the left one with CTRL, and the
        // right one with further keys held.
        for (auto const mods : { test::rightButton(), test::leftButton (ModifierKeys::ctrlModifier),
                                 test::rightButton (ModifierKeys::ctrlModifier | ModifierKeys::shiftModifier) })
        {
            // A new button for each gesture, so that the expected counts start from 0 every time.
            // The raw flags in the messages tell which gesture failed.
            LearnableButton b;
            test::click (b.button, { 10, 10 }, mods);
            EXPECT_EQ (b.counts.learns, 1) << mods.getRawFlags();
            EXPECT_EQ (b.counts.clicks, 0) << mods.getRawFlags();
            EXPECT_FALSE (b.button.getToggleState()) << mods.getRawFlags();
        }
    }

    TEST (Learnable, APlainClickActsAndAPopupClickWithoutOnLearnDoesNothing)
    {
        LearnableButton b;
        test::click (b.button, { 10, 10 }, test::leftButton());
        EXPECT_EQ (b.counts.clicks, 1);
        EXPECT_EQ (b.counts.learns, 0);
        EXPECT_TRUE (b.button.getToggleState());

        // Without a callback the popup click is still swallowed. The click count stays at 1 and
        // the toggle stays on, both left from the plain click above; a click that got through
        // would give 2 and off.
        b.button.onLearn = nullptr;
        test::click (b.button, { 10, 10 }, test::rightButton());
        EXPECT_EQ (b.counts.clicks, 1);
        EXPECT_TRUE (b.button.getToggleState());
    }

    TEST (Learnable, ALeftPressDuringWhichCtrlGoesDownStaysAClick)
    {
        LearnableButton b;
        auto const ctrl = ModifierKeys::ctrlModifier;
        // (A button follows the real mouse while dragged, so no drag steps here.)
        test::drag (b.button, { 10, 10 }, {}, { test::leftButton(), test::leftButton (ctrl) });
        // The press had no CTRL but the release did. Deciding again at the release would turn this
        // click into a learn.
        EXPECT_EQ (b.counts.clicks, 1);
        EXPECT_EQ (b.counts.learns, 0);
    }

    //==========================================================================
    struct Sliders
    {
        Sliders()
        {
            // Both sliders get the same range, size and starting value, so that their values can
            // be compared after equal drags. The casts give the list one element type.
            for (auto* s : { (juce::Slider*) &plain, (juce::Slider*) &learnable })
            {
                s->setSliderStyle (juce::Slider::LinearHorizontal);
                s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
                s->setRange (0.0, 1.0);
                s->setValue (0.5, juce::dontSendNotification);
                s->setBounds (0, 0, 200, 20);
                s->setVisible (true);
            }
            // Only the learnable slider has callbacks; the plain one serves as the reference for
            // its value.
            learnable.onLearn = [this] { ++learns; };
            learnable.onDragEnd = [this] { ++dragEnds; };
        }

        juce::Slider plain;
        ui::Learnable<juce::Slider> learnable;
        int learns = 0;
        int dragEnds = 0;
    };

    TEST (Learnable, ARightDragLeavesTheSliderWhereItWas)
    {
        Sliders s;
        test::drag (s.learnable, { 100, 10 }, { P (150, 10), P (190, 10) },
                    { test::rightButton(), test::rightButton(), test::rightButton(), test::rightButton() });
        // One request for the whole gesture, not one per event. No drag end is reported because
        // the slider's own drag never began.
        EXPECT_EQ (s.learns, 1);
        EXPECT_DOUBLE_EQ (s.learnable.getValue(), 0.5);
        EXPECT_EQ (s.dragEnds, 0);
    }

    TEST (Learnable, APlainDragMovesTheSliderAsOnThePlainSlider)
    {
        Sliders s;
        for (auto* slider : { (juce::Slider*) &s.plain, (juce::Slider*) &s.learnable })
            test::drag (*slider, { 100, 10 }, { P (140, 10), P (160, 10) },
                        { test::leftButton(), test::leftButton(), test::leftButton(), test::leftButton() });
        // Checked first because the comparison below would also pass if neither slider had moved.
        EXPECT_NE (s.learnable.getValue(), 0.5);
        EXPECT_DOUBLE_EQ (s.learnable.getValue(), s.plain.getValue());
        EXPECT_EQ (s.learns, 0);
        EXPECT_EQ (s.dragEnds, 1);
    }

    TEST (Learnable, ALeftDragDuringWhichCtrlGoesDownKeepsItsDragAndRelease)
    {
        Sliders s;
        auto const ctrl = ModifierKeys::ctrlModifier;
        test::drag (s.learnable, { 100, 10 }, { P (140, 10), P (160, 10) },
                    { test::leftButton(), test::leftButton(), test::leftButton (ctrl), test::leftButton (ctrl) });
        EXPECT_EQ (s.learns, 0);
        EXPECT_GT (s.learnable.getValue(), 0.5);
        // CTRL goes down at the second move and is still held at the release. The drag must
        // nevertheless finish as an ordinary one, with its end reported, since the press had
        // settled what it was.
        EXPECT_EQ (s.dragEnds, 1);
    }

    //==========================================================================
    struct Field
    {
        Field()
        {
            field.setBounds (0, 0, 96, 28);
            field.setVisible (true);
            // Records each call in order with its flag, so a test can tell the change that opens a
            // new step from those that continue it.
            field.onChange = [this] (double bpm, bool newStep) { changes.push_back ({ bpm, newStep }); };
            field.onLearn = [this] { ++learns; };
        }

        // The offsets are measured from the press at y 14, not from the previous point, and a
        // negative one moves up. So -4 followed by -8 ends 8 pixels above the press, not 12.
        void dragBy (std::vector<float> const& dys, int extra = 0)
        {
            std::vector<P> path;
            for (auto const dy : dys)
                path.push_back ({ 40.0f, 14.0f + dy });
            // One set of modifiers for each event: the press, every point of the path and the
            // release. The extra key is thus held all the way through.
            std::vector<ModifierKeys> mods (path.size() + 2, test::leftButton (extra));
            test::drag (field, { 40, 14 }, path, mods);
        }

        TempoField field;
        std::vector<std::pair<double, bool>> changes;
        int learns = 0;
    };

    TEST (TempoField, DragsInQuarterOrFineSteps)
    {
        struct Row
        {
            float dy;
            int mods;
            double value;
        };
        // The field starts at 120, and a pixel up adds 0.25, or 0.025 with SHIFT: 4 pixels give
        // 121 or 120.1. Results are held to 30 to 300, so 1000 pixels, worth 250, stop at either
        // end. The -4.4 counts as 4 pixels; unrounded it would give 121.1.
        for (auto const& row : {
                 Row { -4.0f, 0, 121.0 },
                 Row { -4.0f, ModifierKeys::shiftModifier, 120.1 },
                 Row { 4.0f, 0, 119.0 },
                 Row { 1000.0f, 0, 30.0 },
                 Row { -1000.0f, 0, 300.0 },
                 Row { -4.4f, 0, 121.0 },  // whole pixels
             })
        {
            Field f;
            f.dragBy ({ row.dy }, row.mods);
            ASSERT_EQ (f.changes.size(), 1u) << row.dy;
            EXPECT_DOUBLE_EQ (f.changes[0].first, row.value) << row.dy;
            EXPECT_TRUE (f.changes[0].second);
            EXPECT_DOUBLE_EQ (f.field.value, row.value);
            EXPECT_FALSE (f.field.dragging);
        }
    }

    TEST (TempoField, ADragThatChangesNothingCallsNothingAndADragIsOneStep)
    {
        Field f;
        f.dragBy ({ 1.0f }, ModifierKeys::shiftModifier);  // 119.98 rounds back to 120.0
        EXPECT_TRUE (f.changes.empty());

        f.dragBy ({ -4.0f, -4.0f, -8.0f, -12.0f });
        ASSERT_EQ (f.changes.size(), 3u);  // 121, (121 again: nothing), 122, 123
        // Only the first change of a drag has the flag set, and the later ones continue the same
        // step. The drag before it changed nothing and so must not use up that flag.
        EXPECT_TRUE (f.changes[0].second);
        EXPECT_FALSE (f.changes[1].second);
        EXPECT_FALSE (f.changes[2].second);
        EXPECT_DOUBLE_EQ (f.field.value, 123.0);
    }

    TEST (TempoField, DoubleClickAndWheel)
    {
        Field f;
        f.field.mouseDoubleClick (test::mouseAt (f.field, { 40, 14 }, test::leftButton(), { 40, 14 }, 2));
        ASSERT_EQ (f.changes.size(), 1u);
        EXPECT_EQ (f.changes[0], std::make_pair (120.0, true));  // reported even at 120

        // Setting the value directly calls no callback; the total of 3 at the end counts only the
        // double click and the two wheel moves.
        f.field.value = 300.0;
        // Up at the upper limit leaves the value at 300, yet the wheel still reports it, unlike a
        // drag, which stays silent when nothing changes.
        f.field.mouseWheelMove (test::mouseAt (f.field, { 40, 14 }, {}, { 40, 14 }), { 0.0f, 0.5f, false, false, false });
        EXPECT_EQ (f.changes.back(), std::make_pair (300.0, true));

        f.field.mouseWheelMove (test::mouseAt (f.field, { 40, 14 }, {}, { 40, 14 }), { 0.5f, 0.0f, false, false, false });
        EXPECT_EQ (f.changes.back(), std::make_pair (299.0, true));  // sideways lowers
        EXPECT_EQ (f.changes.size(), 3u);
    }

    TEST (TempoField, APopupClickAsksForLearnAndStartsNoDrag)
    {
        for (auto const mods : { test::rightButton(), test::leftButton (ModifierKeys::ctrlModifier) })
        {
            Field f;
            auto const down = test::mouseAt (f.field, { 40, 14 }, mods, { 40, 14 });
            f.field.mouseDown (down);
            EXPECT_FALSE (f.field.dragging);
            // Fourteen pixels up would add 3.5 in a plain drag. After a popup press, the move and
            // the release must both be ignored, and the learn request still comes exactly once.
            f.field.mouseDrag (test::mouseAt (f.field, { 40, 0 }, mods, { 40, 14 }));
            f.field.mouseUp (test::mouseAt (f.field, { 40, 0 }, mods, { 40, 14 }));
            EXPECT_EQ (f.learns, 1);
            EXPECT_TRUE (f.changes.empty());
        }
    }

    TEST (TempoField, ADisabledFieldAnswersOnlyTheRightClick)
    {
        juce::Component parent;
        Field f;
        parent.addAndMakeVisible (f.field);
        parent.setEnabled (false);  // a disabled parent disables the field

        // On an enabled field this drag would give 122.
        f.dragBy ({ -8.0f });
        // The double click and the wheel are handed straight to the field's handlers, so the field
        // itself has to check whether it is enabled.
        f.field.mouseDoubleClick (test::mouseAt (f.field, { 40, 14 }, test::leftButton(), { 40, 14 }, 2));
        f.field.mouseWheelMove (test::mouseAt (f.field, { 40, 14 }, {}, { 40, 14 }), { 0.0f, 0.5f, false, false, false });
        EXPECT_TRUE (f.changes.empty());
        EXPECT_DOUBLE_EQ (f.field.value, 120.0);

        // The right click is still answered, so MIDI learn can be reached while the field is
        // disabled.
        test::click (f.field, { 40, 14 }, test::rightButton());
        EXPECT_EQ (f.learns, 1);
    }
} // namespace
} // namespace varo::moravel
