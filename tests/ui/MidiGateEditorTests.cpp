// The MIDI gate editor on a MIDI gate into a fake instrument: its geometry, its
// texts, drags and clicks as undo steps, the buttons, and keys learned.

#include <map>

#include <gtest/gtest.h>

#include "support/Snapshot.h"
#include "ui/SameImages.h"
#include "ui/Display.h"
#include "ui/MessageLoop.h"
#include "ui/SyntheticMouse.h"
#include "ui/UiRig.h"
#include "ui/panels/MidiGateEditor.h"
#include "ui/MoravelLook.h"
#include "ui/MoravelMain.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::addGate;

    /** A left-button press at x on the slider, moved through xs, released at the last. */
    void drag (juce::Slider& slider, float x, std::vector<float> const& xs)
    {
        std::vector<juce::Point<float>> path;
        // The sliders are 22 high, so y = 11 keeps the mouse on the middle of the bar.
        for (auto at : xs)
            path.push_back ({ at, 11.0f });
        // One set of modifiers for each event: the press, the moves and the release. With four
        // moves that makes six.
        test::drag (slider, { x, 11.0f }, path, std::vector<juce::ModifierKeys> (xs.size() + 2, test::leftButton()));
    }

    // Joins a rig, one MIDI gate from all inputs into an instrument, and an editor bound to that
    // gate by its id "m". The tests act on the editor's controls and read the result from the
    // engine, or change the engine and read the controls.
    class Editor : public ::testing::Test
    {
    protected:
        Editor()
        {
            // The field comes before the gate because the gate names it as its destination,
            // field:t.
            addField (rig.engine, "t", "VARO TONE");
            gate = addGate (rig.engine, "m", rig::kMidi, "midiin:all", "field:t");
            rig.start();
            // The editor is made without its box, so these tests need no window on a screen.
            editor = MidiGateEditor::create (rig.engine, "m", rig.say());
        }

        juce::Slider& slider (int row) { return *editor->rows[(size_t) row].slider; }

        test::UiRig rig;
        juce::ValueTree gate;
        // Declared after the rig and so destroyed before it: the editor goes while the engine it
        // was given still exists.
        std::unique_ptr<MidiGateEditor> editor;
    };

    TEST_F (Editor, Geometry)
    {
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 380, 328));
        // Rows are 28 apart: CHANNEL IN is at 35, LOWEST KEY two rows down at 35 + 56 = 91 and
        // HIGHEST KEY at 119.
        EXPECT_EQ (slider (MidiGateEditor::channelIn).getBounds(), juce::Rectangle<int> (124, 35, 244, 22));
        // The key rows have a shorter bar, 170 instead of 244, which ends at 294 and leaves room
        // for the key button at 296.
        EXPECT_EQ (slider (MidiGateEditor::lowest).getBounds(), juce::Rectangle<int> (124, 91, 170, 22));
        EXPECT_EQ (editor->rows[MidiGateEditor::highest].key->getBounds(), juce::Rectangle<int> (296, 119, 70, 22));
        // Rows that take no played key hold a null button, so code that walks the rows has to
        // check before using it.
        EXPECT_EQ (editor->rows[MidiGateEditor::transpose].key, nullptr);
        EXPECT_EQ (editor->octaveBelow.getBounds(), juce::Rectangle<int> (12, 262, 150, 24));
        EXPECT_EQ (editor->octaveAbove.getBounds(), juce::Rectangle<int> (170, 262, 150, 24));
        EXPECT_EQ (editor->allKeys.getBounds(), juce::Rectangle<int> (12, 294, 100, 24));
        EXPECT_EQ (editor->plain.getBounds(), juce::Rectangle<int> (120, 294, 248, 24));
    }

    TEST_F (Editor, RowTexts)
    {
        struct Case
        {
            int row;
            double value;
            char const* text;
        };
        // Zero has its own words where it means no filter or no change, and TRANSPOSE shows a plus
        // sign above zero. Notes are named with 60 as C3, so 127 is five octaves and seven
        // semitones higher: G8.
        for (auto const c : { Case { MidiGateEditor::channelIn, 0, "ALL" }, Case { MidiGateEditor::channelIn, 10, "10" },
                              Case { MidiGateEditor::channelOut, 0, "AS IT CAME" },
                              Case { MidiGateEditor::fixedVelocity, 0, "AS PLAYED" },
                              Case { MidiGateEditor::transpose, 5, "+5" }, Case { MidiGateEditor::transpose, -12, "-12" },
                              Case { MidiGateEditor::transpose, 0, "0" }, Case { MidiGateEditor::lowest, 60, "C3" },
                              Case { MidiGateEditor::highest, 127, "G8" }, Case { MidiGateEditor::softest, 1, "1" } })
            EXPECT_EQ (slider (c.row).getTextFromValue (c.value), juce::String (c.text)) << c.row << " " << c.value;
    }

    TEST_F (Editor, ADragIsOneStepAndATypedValueIsOne)
    {
        auto const before = rig.steps();
        // Starts at the middle of the 244 wide bar and makes four moves. Each move changes the
        // value, yet the history may grow by one step only.
        drag (slider (MidiGateEditor::transpose), 122.0f, { 140.0f, 170.0f, 200.0f, 230.0f });
        EXPECT_EQ (rig.steps(), before + 1);
        EXPECT_EQ (rig.lastStep(), "MIDI EVERY MIDI IN > TONE");
        // The step opened by the press has to be closed by the release; a depth left above zero
        // would draw later edits into the same step.
        EXPECT_EQ (rig.engine.stepDepth, 0);
        EXPECT_EQ (rig.engine.midiShape ("m").transpose, (int) slider (MidiGateEditor::transpose).getValue());
        EXPECT_GT (rig.engine.midiShape ("m").transpose, 20);

        // A click on the bar opens its text for typing; the value typed is a step of its own.
        drag (slider (MidiGateEditor::channelIn), 60.0f, {});
        // A press and release without a move changes nothing, so it must not leave an empty step
        // in the history.
        EXPECT_EQ (rig.steps(), before + 1);
        EXPECT_EQ (rig.engine.stepDepth, 0);
        // The synchronous notification runs the slider's handlers before this call returns, so the
        // engine can be read on the next line.
        slider (MidiGateEditor::channelIn).setValue (9, juce::sendNotificationSync);
        EXPECT_EQ (rig.engine.midiShape ("m").channel, 9);
        EXPECT_EQ (rig.steps(), before + 2);
        EXPECT_EQ (rig.engine.stepDepth, 0);
    }

    TEST_F (Editor, LowestDraggedAboveHighestIsStoredSorted)
    {
        // Starts from the current shape so that the fields other than the zone keep their values.
        auto shape = rig.engine.midiShape ("m");
        shape.lowest = 36;
        shape.highest = 72;
        rig.engine.setMidiShape ("m", shape, "SET UP");
        EXPECT_EQ (slider (MidiGateEditor::highest).getValue(), 72.0);

        // While the mouse holds LOWEST KEY it follows the mouse, and HIGHEST KEY
        // jumps to the stored pair.
        auto& lowestKey = slider (MidiGateEditor::lowest);
        // The events are sent by hand because the drag helper would also release the button, and
        // the state between press and release is what matters here. The last argument is the place
        // of the press, which stays the same in all three events.
        lowestKey.mouseDown (test::mouseAt (lowestKey, { 20.0f, 11.0f }, test::leftButton(), { 20.0f, 11.0f }));
        lowestKey.mouseDrag (test::mouseAt (lowestKey, { 160.0f, 11.0f }, test::leftButton(), { 20.0f, 11.0f }));
        auto const lowestShown = (int) lowestKey.getValue();
        // The checks below mean something only if the drag really passed the old highest key.
        ASSERT_GT (lowestShown, 72);
        // The engine stores the pair in order. If the mouse has brought LOWEST KEY to 100, the
        // zone is 72 to 100: the old highest key is now the lower end, and the dragged value is
        // the upper one.
        EXPECT_EQ (rig.engine.midiShape ("m").lowest, 72);
        EXPECT_EQ (rig.engine.midiShape ("m").highest, lowestShown);
        EXPECT_EQ ((int) slider (MidiGateEditor::highest).getValue(), lowestShown);

        // Released, it shows what is stored.
        lowestKey.mouseUp (test::mouseAt (lowestKey, { 160.0f, 11.0f }, test::leftButton(), { 20.0f, 11.0f }));
        // The release drops the mouse's value. Until then the slider must not be set to the stored
        // 72, or it would jump away under the mouse.
        EXPECT_EQ (lowestKey.getValue(), 72.0);
    }

    /** The shape the editor shows. */
    MidiShape shown (MidiGateEditor& editor)
    {
        // Reads the controls and not the engine, so that comparing the result with midiShape shows
        // whether the two agree.
        auto const value = [&editor] (int row) { return (int) editor.rows[(size_t) row].slider->getValue(); };
        MidiShape s;
        s.channel = value (MidiGateEditor::channelIn);
        s.channelOut = value (MidiGateEditor::channelOut);
        s.lowest = value (MidiGateEditor::lowest);
        s.highest = value (MidiGateEditor::highest);
        s.transpose = value (MidiGateEditor::transpose);
        s.velLow = value (MidiGateEditor::softest);
        s.velHigh = value (MidiGateEditor::hardest);
        s.velFixed = value (MidiGateEditor::fixedVelocity);
        s.octDown = editor.octaveBelow.getToggleState();
        s.octUp = editor.octaveAbove.getToggleState();
        return s;
    }

    juce::String text (MidiShape const& s)
    {
        // One line with all ten values, so that a failed comparison prints both shapes in full and
        // shows which field differs.
        return juce::StringArray { juce::String (s.channel), juce::String (s.channelOut), juce::String (s.lowest),
                                   juce::String (s.highest), juce::String (s.transpose), juce::String (s.velLow),
                                   juce::String (s.velHigh), juce::String (s.velFixed), juce::String ((int) s.octDown),
                                   juce::String ((int) s.octUp) }
            .joinIntoString (" ");
    }

    TEST_F (Editor, AtTheEndOfADragAndAfterUndoAndRedoItShowsWhatTheRigHolds)
    {
        struct Case
        {
            char const* what;
            int row;
            // The limits before the drag; the other fields keep the defaults of a new MidiShape.
            int lowest, highest, velLow, velHigh;
            std::vector<float> xs;  // the drag, from the bar's left end, in steps as a mouse gives them
        };
        // Each drag crosses the other end of its pair and then leaves the bar: 400 lies beyond a
        // bar of 170, and -300 left of it. The many small moves matter because each one may store
        // a sorted pair again, and the next move has to carry on from the right end.
        Case const cases[] {
            { "zone 0-59, LOWEST KEY dragged all the way right", MidiGateEditor::lowest, 0, 59, 1, 127,
              { 40.0f, 80.0f, 120.0f, 150.0f, 165.0f, 400.0f } },
            { "zone 60-127, HIGHEST KEY dragged all the way left", MidiGateEditor::highest, 60, 127, 1, 127,
              { 120.0f, 80.0f, 40.0f, 10.0f, -300.0f } },
            { "velocity 1-64, SOFTEST dragged past HARDEST", MidiGateEditor::softest, 0, 127, 1, 64,
              { 80.0f, 160.0f, 240.0f, 600.0f } },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            MidiShape start;
            start.lowest = c.lowest;
            start.highest = c.highest;
            start.velLow = c.velLow;
            start.velHigh = c.velHigh;
            // Goes through the engine, so each case starts from its own limits whatever the case
            // before it left.
            rig.engine.setMidiShape ("m", start, "SET UP");
            // The editor has to follow the set-up first, or the drag would start from the values
            // of the case before.
            ASSERT_EQ (text (shown (*editor)), text (start));

            drag (slider (c.row), 2.0f, c.xs);
            auto const stored = rig.engine.midiShape ("m");
            // Without this a drag that did nothing would pass all the comparisons below.
            EXPECT_NE (text (stored), text (start));
            // After the release no slider may keep the value that the mouse gave it; both ends
            // show the sorted pair.
            EXPECT_EQ (text (shown (*editor)), text (stored));

            // One undo has to bring back the whole starting shape, which also shows that the many
            // moves were stored as a single step.
            rig.engine.undo.undo();
            EXPECT_EQ (text (rig.engine.midiShape ("m")), text (start));
            EXPECT_EQ (text (shown (*editor)), text (start));
            // The redo has to bring back both ends of the pair together, in the engine and on the
            // sliders.
            rig.engine.undo.redo();
            EXPECT_EQ (text (rig.engine.midiShape ("m")), text (stored));
            EXPECT_EQ (text (shown (*editor)), text (stored));
        }
    }

    TEST_F (Editor, AllKeysAndPlainAreOneStepEach)
    {
        // Sets values outside the key zone as well, so that the two buttons can be told apart by
        // what they leave alone.
        MidiShape shape;
        shape.channel = 10;
        shape.transpose = 12;
        shape.lowest = 36;
        shape.highest = 72;
        shape.octDown = true;
        rig.engine.setMidiShape ("m", shape, "SET UP");

        auto before = rig.steps();
        // Calls the handler directly, so no mouse event and no message loop is needed.
        editor->allKeys.onClick();
        auto stored = rig.engine.midiShape ("m");
        EXPECT_EQ (rig.steps(), before + 1);
        // ALL KEYS opens the zone to 0 to 127 and nothing else: the channel, the transposition and
        // the octave stay as they were set.
        EXPECT_EQ (stored.lowest, 0);
        EXPECT_EQ (stored.highest, 127);
        EXPECT_EQ (stored.channel, 10);
        EXPECT_EQ (stored.transpose, 12);
        EXPECT_TRUE (stored.octDown);

        // Counted again, so that PLAIN is measured by itself.
        before = rig.steps();
        editor->plain.onClick();
        stored = rig.engine.midiShape ("m");
        EXPECT_EQ (rig.steps(), before + 1);
        EXPECT_EQ (rig.lastStep(), "MIDI GATE PLAIN");
        // PLAIN goes further than ALL KEYS and also clears the channel, the transposition and the
        // octave.
        EXPECT_EQ (stored.channel, 0);
        EXPECT_EQ (stored.transpose, 0);
        EXPECT_FALSE (stored.octDown);
        // Reads the text through the slider, so it checks both that the control moved to 0 and
        // that 0 reads as ALL.
        EXPECT_EQ (slider (MidiGateEditor::channelIn).getTextFromValue (slider (MidiGateEditor::channelIn).getValue()), "ALL");
        EXPECT_FALSE (editor->octaveBelow.getToggleState());
    }

    TEST_F (Editor, AnOctaveToggleIsOneStep)
    {
        auto const before = rig.steps();
        // Sets the state without a notification and then calls the handler by hand, so that it
        // runs once and the step count is exact.
        editor->octaveAbove.setToggleState (true, juce::dontSendNotification);
        editor->octaveAbove.onClick();
        EXPECT_TRUE (rig.engine.midiShape ("m").octUp);
        EXPECT_EQ (rig.steps(), before + 1);
    }

    TEST_F (Editor, NextKeyTakesThePlayedKey)
    {
        // The click only arms the row: it says what to do, and the key played next supplies the
        // value.
        editor->rows[MidiGateEditor::lowest].key->onClick();
        EXPECT_EQ (rig.said, juce::StringArray { "SPLIT  |  PLAY A KEY: IT BECOMES THE LOWEST KEY" });
        // Counted after the click, so the one step expected below comes from the key.
        auto const before = rig.steps();
        rig.playKey (60);
        // The first message was the request to play, so the result is the second one.
        EXPECT_EQ (rig.said[1], "SPLIT  |  LOWEST KEY = C3");
        EXPECT_EQ (rig.engine.midiShape ("m").lowest, 60);
        EXPECT_EQ (slider (MidiGateEditor::lowest).getTextFromValue (slider (MidiGateEditor::lowest).getValue()), "C3");
        EXPECT_EQ (rig.steps(), before + 1);
    }

    TEST_F (Editor, TheSecondNextKeyWins)
    {
        // Two rows are armed one after the other. The second click has to replace the first, or
        // one key would set both ends of the zone.
        editor->rows[MidiGateEditor::lowest].key->onClick();
        editor->rows[MidiGateEditor::highest].key->onClick();
        rig.playKey (50);
        auto const shape = rig.engine.midiShape ("m");
        // LOWEST KEY keeps its default of 0, although its button was pressed first.
        EXPECT_EQ (shape.lowest, 0);
        EXPECT_EQ (shape.highest, 50);
    }

    TEST_F (Editor, AKeyAfterTheEditorOrItsGateWentDoesNothing)
    {
        editor->rows[MidiGateEditor::lowest].key->onClick();
        // The editor goes while a key is still awaited, so whatever waits in the engine must not
        // reach into the destroyed editor.
        editor.reset();
        auto const before = rig.steps();
        rig.playKey (60);
        // The gate is still there and could take the key, so 0 shows that the request ended with
        // the editor.
        EXPECT_EQ (rig.engine.midiShape ("m").lowest, 0);
        EXPECT_EQ (rig.steps(), before);

        editor = MidiGateEditor::create (rig.engine, "m", rig.say());
        editor->rows[MidiGateEditor::lowest].key->onClick();
        // This time the editor stays and the gate it edits goes, so the key finds no shape to
        // change.
        rig.engine.removeGate ("m");
        // Drops the request to play, so that an empty list means that the key itself caused no
        // message.
        rig.said.clear();
        // Counted after the removal, which may have left a step of its own.
        auto const after = rig.steps();
        rig.playKey (60);
        EXPECT_TRUE (rig.said.isEmpty());
        EXPECT_EQ (rig.steps(), after);
    }

    TEST_F (Editor, FollowsChangesMadeElsewhere)
    {
        // Sets channel 4 and a transposition of -7 in the engine, past the editor; both sliders
        // have to follow without a click.
        rig.engine.setGateMidi ("m", 4, -7);
        EXPECT_EQ (slider (MidiGateEditor::channelIn).getValue(), 4.0);
        EXPECT_EQ (slider (MidiGateEditor::transpose).getValue(), -7.0);
        // An undo changes the rig without the editor taking part, so it has to be noticed in the
        // same way.
        rig.engine.undo.undo();
        EXPECT_EQ (slider (MidiGateEditor::transpose).getValue(), 0.0);
    }

    TEST_F (Editor, PicturesShowTheShapeRowByRow)
    {
        // Taken before the shape is set, one picture for each skin, because a comparison makes
        // sense only within the same skin.
        std::map<Skin, juce::Image> plain;
        for (auto skin : { Skin::varo, Skin::moravel })
        {
            // The scope lasts for one turn of the loop, so the skin is chosen anew for each
            // picture.
            test::SkinScope const scope (skin);
            plain[skin] = editor->createComponentSnapshot (editor->getLocalBounds());
        }

        MidiShape shape;
        // Five fields leave their defaults, and they are the five parts marked as changed in the
        // table below; the others have to look exactly as before.
        shape.channel = 2;
        shape.lowest = 36;
        shape.highest = 59;
        shape.transpose = -12;
        shape.octUp = true;
        rig.engine.setMidiShape ("m", shape, "SET UP");

        std::map<Skin, juce::Image> shaped;
        for (auto skin : { Skin::varo, Skin::moravel })
        {
            test::SkinScope const scope (skin);
            shaped[skin] = test::snapshot (*editor, "midi-gate-editor-" + test::skinName (skin), 1.0f);
        }

        // If the skins painted alike, checking both of them below would prove no more than
        // checking one.
        EXPECT_FALSE (test::sameImages (shaped[Skin::varo], shaped[Skin::moravel])) << "the skins paint differently";

        // Against the editor of a plain gate, only the rows the shape changed look different.
        struct Part
        {
            char const* name;
            juce::Component& component;
            bool changed;
        };
        // Each part is compared inside its own bounds, so a change that spills into a neighbour
        // fails there. OCTAVE BELOW and OCTAVE ABOVE sit side by side and differ in the expected
        // result, which would show the two flags being mixed up.
        for (auto const& part : { Part { "CHANNEL IN", slider (MidiGateEditor::channelIn), true },
                                  Part { "CHANNEL OUT", slider (MidiGateEditor::channelOut), false },
                                  Part { "LOWEST KEY", slider (MidiGateEditor::lowest), true },
                                  Part { "HIGHEST KEY", slider (MidiGateEditor::highest), true },
                                  Part { "TRANSPOSE", slider (MidiGateEditor::transpose), true },
                                  Part { "SOFTEST", slider (MidiGateEditor::softest), false },
                                  Part { "HARDEST", slider (MidiGateEditor::hardest), false },
                                  Part { "FIXED VELOCITY", slider (MidiGateEditor::fixedVelocity), false },
                                  Part { "OCTAVE BELOW", editor->octaveBelow, false },
                                  Part { "OCTAVE ABOVE", editor->octaveAbove, true } })
            for (auto skin : { Skin::varo, Skin::moravel })
                EXPECT_EQ (test::differIn (plain[skin], shaped[skin], part.component.getBounds()), part.changed)
                    << part.name << " in " << test::skinName (skin);
    }

    //==========================================================================
    // The editor opened in its box over a main window on the display: the
    // main window's UNDO and REDO, pressed on the keyboard or clicked, act.

    class OpenEditor : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Comes first, so a skipped test has made neither the gate nor a window.
            VARO_SKIP_WITHOUT_DISPLAY();
            addField (rig.engine, "t", "VARO TONE");
            addGate (rig.engine, "m", rig::kMidi, "midiin:all", "field:t");
            rig.start();
            main = std::make_unique<MainComponent> (rig.engine, MainComponent::Hooks {});
            main->setTopLeftPosition (0, 0);
            // Gives the component a native window and with it the peer that the tests send their
            // keys and clicks to.
            main->addToDesktop (0);
            main->setVisible (true);
            // The window system may take a while to show the window, so the test waits for it
            // instead of relying on the call above.
            ASSERT_TRUE (waitFor ([this] { return main->getPeer() != nullptr && main->isShowing(); }));
        }

        void TearDown() override
        {
            // GoogleTest runs TearDown after a skip in SetUp too, and then there is no main
            // component.
            if (main == nullptr)
                return;
            // The boxes are closed before the window under them goes; the messages run next let
            // the closing finish.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            test::runMessages (50);
            main->removeFromDesktop();
            main.reset();
        }

        /** Runs the message loop until the condition holds, for 5 s at most. */
        static bool waitFor (std::function<bool()> const& condition)
        {
            // The condition is tested before the clock, so one that already holds returns at once
            // without running any messages.
            auto const deadline = juce::Time::getMillisecondCounter() + 5000;
            while (! condition())
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                    return false;
                // Short turns of 10 ms, so that the wait ends soon after the condition becomes
                // true.
                test::runMessages (10);
            }
            return true;
        }

        /** The editor in its box at (400, 400) of the screen, over THE DITCH. */
        void openEditor()
        {
            // A box left from an earlier case has to be gone first, or the wait for an open box
            // below would be satisfied by the old one.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            ASSERT_TRUE (waitFor ([] { return juce::Component::getNumCurrentlyModalComponents() == 0; }));
            // The pointer is set before the box opens, so that the box's place does not depend on
            // where the mouse happens to be.
            juce::Desktop::setMousePosition (main->localPointToGlobal (juce::Point<int> (400, 400)));
            MidiGateEditor::open (rig.engine, "m", rig.say());
            ASSERT_TRUE (waitFor ([] { return juce::Component::getNumCurrentlyModalComponents() > 0; }));
            // The case has a point only while the box really blocks the main window; otherwise the
            // header keys would work in the ordinary way.
            ASSERT_TRUE (main->isCurrentlyBlockedByAnotherModalComponent());
        }

        /** A left click handed to the main window's peer at the middle of a header key. */
        void click (juce::Component& key)
        {
            // The click goes in through the peer and not to the button itself, so it passes JUCE's
            // check for modal components as a real click does.
            auto* peer = main->getPeer();
            ASSERT_NE (peer, nullptr);
            // The main component is itself the desktop window, so a point in its coordinates is
            // also one in the peer's.
            auto const at = main->getLocalPoint (&key, key.getLocalBounds().getCentre().toFloat());
            juce::Desktop::setMousePosition (main->localPointToGlobal (at).roundToInt());
            // Three events: a move without a button to bring the mouse over the key, the press,
            // and the release that completes the click.
            for (auto const mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                     juce::ModifierKeys() })
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        }

        test::UiRig rig;
        std::unique_ptr<MainComponent> main;
    };

    TEST_F (OpenEditor, UndoAndRedoCloseTheEditorAndAct)
    {
        constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
        constexpr int shift = juce::ModifierKeys::shiftModifier;
        struct Case
        {
            char const* what;
            int mods;          // CTRL-Z with these modifiers, or
            bool clickRedo;    // a click on UNDO (false) or REDO (true) when mods is -1
            double tempo;      // the tempo after it
        };
        // The cases build on each other: each undo takes the tempo from 140 to 120 and the redo
        // after it brings 140 back. Changing their order would leave a case with nothing to undo
        // or redo.
        Case const cases[] {
            { "CTRL-Z", ctrl, false, 120.0 },
            { "CTRL-SHIFT-Z", ctrl | shift, false, 140.0 },
            { "a click on UNDO", -1, false, 120.0 },
            { "a click on REDO", -1, true, 140.0 },
        };

        // Makes the tempo the latest step, so that the first undo reaches it and not the field or
        // the gate added in SetUp.
        rig.engine.setTempo (140.0, true);
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Called by hand so that UNDO and REDO are up to date before the box opens, without
            // waiting for the timer.
            main->timerCallback();  // the header keys follow the undo history
            openEditor();
            if (c.mods >= 0)
                main->getPeer()->handleKeyPress (juce::KeyPress ('z', juce::ModifierKeys (c.mods), 0));
            else
                click (c.clickRedo ? (juce::Component&) main->redoKey : (juce::Component&) main->undoKey);
            // Both have to come true: the tempo shows that the command acted, and the count of
            // zero that the editor closed. They are waited for together because the closing needs
            // the message loop.
            EXPECT_TRUE (waitFor ([&]
                                  { return (double) rig.engine.rigTree.getProperty (rig::tempo) == c.tempo
                                           && juce::Component::getNumCurrentlyModalComponents() == 0; }))
                << "tempo " << (double) rig.engine.rigTree.getProperty (rig::tempo) << ", modal "
                << juce::Component::getNumCurrentlyModalComponents();
            // The status names the step, which shows that the tempo changed through the main
            // window's own undo and redo.
            EXPECT_EQ (main->statusText, c.tempo == 120.0 ? "UNDO  |  TEMPO" : "REDO  |  TEMPO");
        }
    }

} // namespace
} // namespace varo::moravel::ui
