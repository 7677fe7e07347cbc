// THE DITCH under a synthesised mouse: digs and where they land, DIG INTO,
// the refused texts, dragging, clicking and double-clicking gates, the popup
// clicks and the spout tooltips, each checked against the rig and the status
// line. Menus go to a recorder instead of the screen.

#include <gtest/gtest.h>

#include <optional>

#include "support/PaintRecorder.h"
#include "support/Snapshot.h"
#include "ui/MoravelLook.h"
#include "ui/SyntheticMouse.h"
#include "ui/UiRig.h"
#include "ui/views/DitchCurves.h"
#include "ui/views/DitchView.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::addGate;
    using test::leftButton;
    using test::mouseAt;
    using test::rightButton;

    /** An instrument and a plain effect under names of their own. */
    void addPlainProducts (test::FakeMaker& maker)
    {
        // Described and made under one name, so a test can add a field by it. Tests call
        // addPlainProducts before the addField that names one of these products.
        maker.addProduct (test::infoFromDescription (test::describeFake ("VARO ZANT", rig::kInstrument, 0, 2),
                                                     rig::kInstrument),
                          [] { return test::makeFakeTone ("VARO ZANT"); });
        // FOSK is the effect without a side chain: ADigFromASpoutToAnotherCardIsDugAndSaid asserts
        // hasSide is false for it, while VARO STEREO FX has one. An audio dig dropped on FOSK
        // therefore lands at once, with no menu to answer.
        maker.addProduct (test::infoFromDescription (test::describeFake ("VARO FOSK", rig::kEffect, 2, 2), rig::kEffect),
                          [] { return test::makeFakeStereoFx ("VARO FOSK", false); });
    }

    // Each test fills the rig through the engine, calls open(), then sends mouse events straight
    // to the page and reads the result from the rig tree, from rig.said, or from the menus kept in
    // shown. Mouse positions come from the page's own cards, stones and drawn gates, so most tests
    // do not depend on where the layout puts things.
    class DitchGestures : public ::testing::Test
    {
    protected:
        // One menu the page asked for, with the callback that takes the answer. A test plays the
        // user by calling handler with an item's number, or with 0 for a menu closed without a
        // choice.
        struct Shown
        {
            juce::PopupMenu menu;
            std::function<void (int)> handler;
        };

        // Call it once the rig holds the cards the test needs. The paint comes last because it
        // needs the page's size, and because the gate helpers find nothing until the page has been
        // painted.
        void open()
        {
            rig.start();
            rig.engine.onStatus = rig.say();  // the engine and the page share the status line
            page = std::make_unique<DitchView> (rig.engine, rig.say(), [this] (juce::String const& uid) { opened.add (uid); });
            // A fixed size: the bare coordinates in the tests, such as the empty ground at (600,
            // 590), and the 1144 x 608 paint recorders count on it.
            page->setBounds (0, 0, 1144, 608);
            // Set before any click, so that no menu opens on the screen or waits for an answer.
            // Each request is appended, so shown.size() also tells how many menus a gesture asked
            // for.
            page->showMenu = [this] (juce::PopupMenu menu, std::function<void (int)> handler)
            { shown.push_back ({ std::move (menu), std::move (handler) }); };
            paint();
        }

        /** Paints the page once, which refills the gate hit areas. */
        void paint()
        {
            test::SkinScope const scope (currentSkin());
            // The picture itself is thrown away; only what painting leaves behind in the page
            // matters. It must be repeated after a change to the gates, before their curves or
            // knobs are looked up again.
            page->createComponentSnapshot (page->getLocalBounds());
        }

        // A missing card is reported with EXPECT, since ASSERT returns without a value and can't
        // be used in a function that returns one. The caller then goes on with an empty rectangle.
        juce::Rectangle<float> card (juce::String const& uid) const
        {
            auto* c = page->cardFor (uid);
            EXPECT_NE (c, nullptr) << uid;
            return c != nullptr ? c->getBounds().toFloat() : juce::Rectangle<float>();
        }

        // On the card's right edge, 38 px below its top, the same height the curve tests use for
        // the audio sockets.
        juce::Point<float> audioSpout (juce::String const& uid) const
        {
            auto const b = card (uid);
            return { b.getRight(), b.getY() + 38.0f };
        }

        // 74 px below the card's top, but never nearer than 8 px to its foot. A card 96 px high
        // gives min(88, 74) = 74; one 70 px high gives min(62, 74) = 62.
        juce::Point<float> midiSpout (juce::String const& uid) const
        {
            auto const b = card (uid);
            return { b.getRight(), b.getY() + juce::jmin (b.getHeight() - 8.0f, 74.0f) };
        }

        // Looks up a stone by the id a gate uses for that end, such as "in:1" or "out:1". An
        // unknown id fails the test and gives an empty rectangle, so later positions from it mean
        // nothing.
        juce::Rectangle<float> stone (juce::String const& id) const
        {
            for (auto const& s : page->stones)
                if (s.id == id)
                    return s.bounds;
            ADD_FAILURE() << "no stone " << id;
            return {};
        }

        /** A drawn gate's knob: where the user sees and takes the gate. */
        juce::Point<float> knob (juce::String const& uid) const
        {
            // Reads the page's list of drawn gates, not the rig: a gate added since the last paint
            // may not be in it yet.
            for (auto const& drawn : page->drawnGates)
                if (drawn.uid == uid)
                    return drawn.knob;
            ADD_FAILURE() << "no gate " << uid;
            return {};
        }

        // Presses at from, passes through the halfway point and lets go at to. The halfway point
        // gives the page a real drag before the release.
        void dig (juce::Point<float> from, juce::Point<float> to)
        {
            // Four sets of modifiers for a path of two points: always two more than the points,
            // counted as in dragGate.
            test::drag (*page, from, { (from + to) / 2.0f, to }, std::vector<juce::ModifierKeys> (4, leftButton()));
        }

        // Drags a gate by its knob. Each rise is measured in pixels from the knob, not from the
        // rise before it, and is positive upwards; hence the minus sign, as y grows downwards on
        // the page.
        void dragGate (juce::String const& uid, std::initializer_list<float> rises)
        {
            auto const m = knob (uid);
            std::vector<juce::Point<float>> path;
            for (auto rise : rises)
                path.push_back (m.translated (0.0f, -rise));
            test::drag (*page, m, path, std::vector<juce::ModifierKeys> (path.size() + 2, leftButton()));
        }

        // Counts open and closed gates alike, so an unchanged number means nothing was dug or
        // removed, not that no gate was toggled.
        int gates() const { return rig::container (rig.engine.rigTree, rig::GATES).getNumChildren(); }

        /** Every gate's uid and whether it is open, in the rig's order. */
        juce::StringArray gateStates() const
        {
            // Comparing the whole list before and after a click also catches a click that toggled
            // some other gate.
            juce::StringArray states;
            for (auto const& g : rig::container (rig.engine.rigTree, rig::GATES))
                states.add (rig::getString (g, rig::uid) + (rig::gateOn (g) ? " open" : " closed"));
            return states;
        }

        /** A point of a gate's curve well inside a card (8 px in from its
            edges), the one nearest its middle; none when it runs behind none. */
        std::optional<juce::Point<float>> insideOf (juce::String const& uid, juce::Rectangle<float> cardBounds) const
        {
            // gateHits holds each gate's clickable area by uid. A gate that has no entry gives no
            // point, the same answer as one that misses the card.
            auto const area = page->gateHits.find (uid);
            std::optional<juce::Point<float>> best;
            if (area == page->gateHits.end())
                return best;
            // The 8 px margin keeps the point off the card's edges, where its sockets sit, so that
            // a press there is plainly a press on the card. The scan then steps 2 px across and 1
            // px down and keeps the hit closest to the card's centre.
            auto const inner = cardBounds.reduced (8.0f);
            for (auto x = inner.getX(); x < inner.getRight(); x += 2.0f)
                for (auto y = inner.getY(); y < inner.getBottom(); y += 1.0f)
                    if (juce::Point<float> const p { x, y }; area->second.contains (p)
                        && (! best || p.getDistanceFrom (cardBounds.getCentre()) < best->getDistanceFrom (cardBounds.getCentre())))
                        best = p;
            return best;
        }

        /** A point of a gate's curve inside a card: down the card's middle. */
        juce::Point<float> behind (juce::String const& uid, juce::Rectangle<float> cardBounds) const
        {
            auto const area = page->gateHits.find (uid);
            EXPECT_NE (area, page->gateHits.end()) << uid;
            for (auto y = cardBounds.getY() + 30.0f; area != page->gateHits.end() && y < cardBounds.getBottom() - 30.0f; y += 1.0f)
                if (juce::Point<float> const p { cardBounds.getCentreX(), y }; area->second.contains (p))
                    return p;
            ADD_FAILURE() << uid << " does not run behind " << cardBounds.toString();
            return {};
        }
        // Empty when nothing was said, so a comparison with an expected text fails instead of
        // reading past the end.
        juce::String lastSaid() const { return rig.said.isEmpty() ? juce::String() : rig.said[rig.said.size() - 1]; }

        static juce::String header (juce::PopupMenu const& menu)
        {
            // The iterator stands before the first item until next() is called. The page puts a
            // menu's title first, so the first item's text tells which menu was opened.
            juce::PopupMenu::MenuItemIterator items (menu);
            return items.next() ? items.getItem().text : juce::String();
        }

        // Declared before page and so destroyed after it: the page is built on rig.engine and must
        // not outlive it.
        test::UiRig rig;
        std::unique_ptr<DitchView> page;
        juce::StringArray opened;
        std::vector<Shown> shown;
    };

    // Sends the press, the drag and the release one by one, because digging and digEnd can only be
    // seen while the button is still down.
    TEST_F (DitchGestures, ADigFromASpoutToAnotherCardIsDugAndSaid)
    {
        addPlainProducts (rig.maker);
        addField (rig.engine, "z", "VARO ZANT");
        addField (rig.engine, "f", "VARO FOSK", rig::kEffect);
        open();
        // With a side chain the drop would ask which input to use, and no gate would exist yet
        // when the test looks for it.
        ASSERT_FALSE (page->cardFor ("f")->hasSide);

        page->mouseDown (mouseAt (*page, audioSpout ("z"), leftButton(), audioSpout ("z")));
        page->mouseDrag (mouseAt (*page, { 400.0f, 300.0f }, leftButton(), audioSpout ("z")));
        EXPECT_TRUE (page->digging);
        EXPECT_EQ (page->digEnd, juce::Point<float> (400.0f, 300.0f));
        // The fourth argument stays at the spout in all three events: it is where the press began,
        // whatever the current position.
        page->mouseUp (mouseAt (*page, card ("f").getCentre(), leftButton(), audioSpout ("z")));

        EXPECT_FALSE (page->digging);
        EXPECT_TRUE (rig.engine.findGate (rig::kAudio, "field:z", "field:f").isValid());
        EXPECT_EQ (lastSaid(), "DUG  |  ZANT > FOSK");
        // Back at 0, every step the gesture opened has been closed. A step left open would swallow
        // the changes that follow into the same undo.
        EXPECT_EQ (rig.engine.stepDepth, 0);
    }

    // Three drops without a target: the card the dig came from, bare ground near the page's top,
    // and an input stone, which is a source and not an end. They differ from refused digs, which
    // do say a text.
    TEST_F (DitchGestures, DigsThatFindNoTargetDigNothingAndSayNothing)
    {
        addField (rig.engine, "t", "VARO TONE");
        open();
        auto const from = audioSpout ("t");
        auto const self = card ("t").getCentre();
        auto const ground = juce::Point<float> (from.x + 40.0f, 20.0f);
        auto const river = stone ("in:1").getCentre();

        for (auto to : { self, ground, river })
        {
            auto const before = gates();
            dig (from, to);
            EXPECT_EQ (gates(), before) << to.toString();
        }
        EXPECT_TRUE (rig.said.isEmpty()) << rig.said.joinIntoString ("\n");
        EXPECT_TRUE (shown.empty());
    }

    // Pins the reach around a target from both sides: 5.5 px off still lands, 7 px off does not.
    TEST_F (DitchGestures, ADropJustBesideACardOrAroundAnOutletLandsThere)
    {
        addPlainProducts (rig.maker);
        addField (rig.engine, "z", "VARO ZANT");
        addField (rig.engine, "f", "VARO FOSK", rig::kEffect);
        open();
        auto const f = card ("f");
        auto const out = stone ("out:1");

        struct Case
        {
            juce::Point<float> drop;
            juce::String dst;
        };
        // The outlet drops are 5.5 px off on both axes, which is about 7.8 px from the corner in a
        // straight line. They must still land, so the reach there is a margin added to each side
        // and not a circle of 7 px.
        for (auto const& c : { Case { { f.getX() - 5.5f, f.getCentreY() }, "field:f" },
                               Case { { f.getRight() + 5.5f, f.getCentreY() }, "field:f" },
                               Case { { out.getX() - 5.5f, out.getY() - 5.5f }, "out:1" },
                               Case { { out.getRight() + 5.5f, out.getBottom() + 5.5f }, "out:1" } })
        {
            // Cleared before every drop, or the gate dug by the case before would satisfy findGate
            // for the same target.
            rig::container (rig.engine.rigTree, rig::GATES).removeAllChildren (nullptr);
            dig (audioSpout ("z"), c.drop);
            EXPECT_TRUE (rig.engine.findGate (rig::kAudio, "field:z", c.dst).isValid()) << c.drop.toString();
        }

        // Beyond the reach the drop finds nothing.
        rig::container (rig.engine.rigTree, rig::GATES).removeAllChildren (nullptr);
        // The gates were cleared just before, so 0 shows that this drop dug nothing at all.
        dig (audioSpout ("z"), { f.getX() - 7.0f, f.getCentreY() });
        EXPECT_EQ (gates(), 0);
    }

    // An effect with a side chain has two places for audio, so the drop only opens a menu; the
    // gate is dug from the menu's handler.
    TEST_F (DitchGestures, AnAudioDigOntoASideChainAsksWhichInput)
    {
        addField (rig.engine, "t", "VARO TONE");
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        addField (rig.engine, "x", "VARO STEREO FX", rig::kEffect);
        open();
        ASSERT_TRUE (page->cardFor ("x")->hasSide);

        dig (audioSpout ("t"), card ("x").getCentre());
        ASSERT_EQ (shown.size(), 1u);
        EXPECT_EQ (header (shown[0].menu), "DIG INTO STEREO FX");
        EXPECT_EQ (gates(), 0);  // nothing until the answer

        // The recorder keeps the handler, so one menu can be answered three times here: 0 leaves
        // the rig alone, 2 digs into the side chain, 1 into the main input. The two gates have
        // different ends and can stand side by side.
        shown[0].handler (0);
        EXPECT_EQ (gates(), 0);
        shown[0].handler (2);
        EXPECT_TRUE (rig.engine.findGate (rig::kAudio, "field:t", "field:x:side").isValid());
        shown[0].handler (1);
        EXPECT_TRUE (rig.engine.findGate (rig::kAudio, "field:t", "field:x").isValid());

        // A MIDI dig asks nothing: it goes straight to the product.
        shown.clear();
        // Emptied so that the check below counts only what the MIDI dig says, not the lines from
        // the audio gates above.
        rig.said.clear();
        dig (midiSpout ("n"), card ("x").getCentre());
        EXPECT_TRUE (shown.empty());
        EXPECT_FALSE (rig.said.isEmpty());
    }

    // A drop on a real target that can't take the signal digs nothing, but names both ends and
    // says where that kind of signal may go. The hint differs for MIDI and audio.
    TEST_F (DitchGestures, RefusedDigsSayWhatEachKindMayRunInto)
    {
        addField (rig.engine, "t", "VARO TONE");
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        test::addBox (rig.engine, "b", "", 1);
        addField (rig.engine, "x", "VARO STEREO FX", rig::kEffect);
        open();

        dig (midiSpout ("n"), stone ("out:1").getCentre());
        EXPECT_EQ (lastSaid(), "NO  |  NOTES CAN'T RUN INTO MAIN OUT  (MIDI GOES TO A PRODUCT THAT TAKES MIDI, OR A MIDI OUT)");

        // The lines are checked by index below, so the count has to start from this dig.
        rig.said.clear();
        dig (audioSpout ("t"), card ("b").getCentre());
        // A box on the desk gets two lines for one drop, and their order matters: the explanation
        // comes first and the refusal last, where it stays on the status line.
        ASSERT_EQ (rig.said.size(), 2) << rig.said.joinIntoString ("\n");
        EXPECT_TRUE (rig.said[0].contains ("IS A BOX ON YOUR DESK")) << rig.said[0];
        EXPECT_EQ (rig.said[1], "NO  |  TONE CAN'T RUN INTO DESK SYNTH  (AUDIO GOES TO A PRODUCT'S IN, A SIDE CHAIN, OR AN OUTPUT)");
        EXPECT_EQ (gates(), 0);
    }

    // The amount follows the distance from the press at 160 px for the whole range, and the first
    // 2 px either way count as a still hand. The whole drag, however many events it has, is one
    // undo step.
    TEST_F (DitchGestures, DraggingAnAudioGateSetsItsAmountInOneStep)
    {
        addField (rig.engine, "t", "VARO TONE");
        addGate (rig.engine, "g", rig::kAudio, "field:t", rig::kMain, true, 0.5);
        open();
        auto const m = knob ("g");
        // Every event carries the same starting point m, so dy is the total distance from the
        // press and not the distance since the event before.
        auto const at = [&] (float dy) { return mouseAt (*page, m.translated (0.0f, dy), leftButton(), m); };

        page->mouseDown (at (0.0f));
        page->mouseDrag (at (2.0f));
        page->mouseDrag (at (-2.0f));
        EXPECT_DOUBLE_EQ (rig::gateAmount (rig.engine.gate ("g")), 0.5);
        // No step may be opened before the drag passes 2 px, or a plain press would leave an empty
        // step in the undo list.
        EXPECT_EQ (rig.steps(), 0);

        page->mouseDrag (at (3.0f));
        // Downwards closes the gate: 3 px give 0.5 - 3/160 = 0.48125. The 2 px of slack are not
        // taken off once the drag has begun.
        EXPECT_NEAR (rig::gateAmount (rig.engine.gate ("g")), 0.5 - 3.0 / 160.0, 1.0e-6);
        EXPECT_EQ (rig.steps(), 1);

        page->mouseDrag (at (1.0f));  // back within 2 px: the drag goes on
        page->mouseDrag (at (-10.0f));
        page->mouseUp (at (-10.0f));
        // Measured from the amount at the press, 0.5 + 10/160 = 0.5625, so the earlier moves leave
        // no trace in the result. The status line shows it as 56 %.
        EXPECT_NEAR (rig::gateAmount (rig.engine.gate ("g")), 0.5 + 10.0 / 160.0, 1.0e-6);
        EXPECT_EQ (rig.steps(), 1);
        EXPECT_TRUE (rig::gateOn (rig.engine.gate ("g")));  // a drag is no click
        EXPECT_EQ (lastSaid(), "GATE  |  TONE > MAIN OUT  |  56 %");
        EXPECT_EQ (rig.engine.stepDepth, 0);
    }

    // Starts from 0 so that 160 px must cover the full range exactly. The second drag begins at
    // 1.0 and asks for 1.25, which has to be held at 1.0.
    TEST_F (DitchGestures, A160PixelRiseFillsAGateAndTheClampHoldsAt100)
    {
        addField (rig.engine, "t", "VARO TONE");
        addGate (rig.engine, "g", rig::kAudio, "field:t", rig::kMain, true, 0.0);
        open();
        dragGate ("g", { 160.0f });
        EXPECT_NEAR (rig::gateAmount (rig.engine.gate ("g")), 1.0, 1.0e-6);
        dragGate ("g", { 40.0f });
        EXPECT_NEAR (rig::gateAmount (rig.engine.gate ("g")), 1.0, 1.0e-6);
        EXPECT_TRUE (lastSaid().endsWith ("|  100 %")) << lastSaid();
    }

    // A MIDI gate is only open or closed. Dragging an audio gate leaves a line beginning with GATE
    // on the status line; here there must be none.
    TEST_F (DitchGestures, AMidiGateDoesNotDrag)
    {
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        addField (rig.engine, "t", "VARO TONE");
        addGate (rig.engine, "m", rig::kMidi, "field:n", "field:t", true, 1.0);
        open();
        dragGate ("m", { 30.0f });
        EXPECT_DOUBLE_EQ (rig::gateAmount (rig.engine.gate ("m")), 1.0);
        for (auto const& text : rig.said)
            EXPECT_FALSE (text.startsWith ("GATE")) << text;
    }

    // One gate starts open and the other closed, so the click is tried in both directions, on an
    // audio gate and on a MIDI gate.
    TEST_F (DitchGestures, AClickTogglesAGateInOneStep)
    {
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        addField (rig.engine, "t", "VARO TONE");
        addGate (rig.engine, "a", rig::kAudio, "field:t", rig::kMain, true, 0.5);
        addGate (rig.engine, "m", rig::kMidi, "field:n", "field:t", false, 1.0);
        open();

        for (auto const* uid : { "a", "m" })
        {
            auto const was = rig::gateOn (rig.engine.gate (uid));
            auto const before = rig.steps();
            test::click (*page, knob (uid), leftButton());
            EXPECT_NE (rig::gateOn (rig.engine.gate (uid)), was) << uid;
            EXPECT_EQ (rig.steps(), before + 1) << uid;
            // The release must let go of the gate, or the next mouse move could still be taken as
            // a drag of it.
            EXPECT_TRUE (page->grabbedGate.isEmpty());
        }
    }

    // The usual amount depends on the ends: 1.0 into the main out, 0.5 from one field to another,
    // 1.0 from an input into a field.
    TEST_F (DitchGestures, ADoubleClickOpensAGateAtItsUsualAmount)
    {
        addField (rig.engine, "t", "VARO TONE");
        addField (rig.engine, "x", "VARO STEREO FX", rig::kEffect);
        struct Case
        {
            char const* uid;
            char const* src;
            char const* dst;
            double usual;
        };
        Case const cases[] { { "main", "field:t", "out:1", 1.0 },
                             { "fields", "field:t", "field:x", 0.5 },
                             { "input", "in:1", "field:x", 1.0 } };
        // Closed and at 0.2, which is no gate's usual amount, so both the opening and the amount
        // have to come from the double-click.
        for (auto const& c : cases)
            addGate (rig.engine, c.uid, rig::kAudio, c.src, c.dst, false, 0.2);
        open();

        for (auto const& c : cases)
        {
            auto const m = knob (c.uid);
            // JUCE delivers both clicks before it calls mouseDoubleClick, so the gate is toggled
            // twice and stands closed again when the double-click arrives. The double-click must
            // therefore open the gate itself.
            test::click (*page, m, leftButton());
            test::click (*page, m, leftButton());
            page->mouseDoubleClick (mouseAt (*page, m, leftButton(), m, 2));
            EXPECT_TRUE (rig::gateOn (rig.engine.gate (c.uid))) << c.uid;
            EXPECT_NEAR (rig::gateAmount (rig.engine.gate (c.uid)), c.usual, 1.0e-6) << c.uid;
        }
    }

    TEST_F (DitchGestures, PopupClicksOpenTheMenuOfWhatLiesUnderThem)
    {
        addField (rig.engine, "t", "VARO TONE");
        addGate (rig.engine, "g", rig::kAudio, "field:t", rig::kMain, true, 1.0);
        open();

        struct Case
        {
            juce::Point<float> at;
            juce::String header;  // empty: no menu
        };
        auto const t = card ("t");
        // One point for each kind of thing on the page: a gate's knob, a card's body, an input
        // stone, which has no menu, and empty ground, which offers products to add.
        Case const cases[] { { knob ("g"), "GATE  TONE > MAIN OUT" },
                             { { t.getCentreX(), t.getCentreY() + 10.0f }, "TONE" },
                             { stone ("in:1").getCentre(), {} },
                             { { 600.0f, 590.0f }, "INSTRUMENTS" } };
        // The right button and the left button with Ctrl held must both act as a popup click, with
        // the same menus.
        for (auto mods : { rightButton(), leftButton (juce::ModifierKeys::ctrlModifier) })
        {
            for (auto const& c : cases)
            {
                shown.clear();
                test::click (*page, c.at, mods);
                if (c.header.isEmpty())
                {
                    EXPECT_TRUE (shown.empty()) << c.at.toString();
                    continue;
                }
                ASSERT_EQ (shown.size(), 1u) << c.at.toString();
                EXPECT_EQ (header (shown[0].menu), c.header);
            }
        }
        EXPECT_TRUE (rig::gateOn (rig.engine.gate ("g")));  // a popup click is no click
        EXPECT_TRUE (opened.isEmpty());
    }

    // The tooltip and the highlighted gate are separate answers. On an audio spout the tooltip
    // speaks of digging, which is what a press does there, while the gate that starts at the spout
    // is highlighted as well.
    TEST_F (DitchGestures, HoverShowsWhatAPressWouldDo)
    {
        addField (rig.engine, "t", "VARO TONE");
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        addGate (rig.engine, "g", rig::kAudio, "field:t", rig::kMain, true, 1.0);
        open();

        struct Case
        {
            juce::Point<float> at;
            juce::String tooltip;
            juce::String hover;
        };
        auto const t = card ("t");
        Case const cases[] {
            { audioSpout ("t"), "DRAG FROM HERE TO DIG A  GATE: to a field or an outlet stone", "g" },  // the gate starts there
            { midiSpout ("n"), "DRAG FROM HERE TO DIG A MIDI GATE: to a field or an outlet stone", {} },
            { knob ("g"),
              "A GATE: drag up / down for its AMOUNT, click to OPEN / CLOSE, double-click: back to default, right-click for more",
              "g" },
            { { t.getX() + 40.0f, t.getY() + 10.0f },
              "Open TONE's own window (right-click: TURN OFF, RESET, ADD AFTER, SEND TO, REMOVE)", {} },
            { { t.getX() + 40.0f, t.getY() + 50.0f }, {}, {} },
        };
        for (auto const& c : cases)
        {
            page->mouseMove (mouseAt (*page, c.at, {}, c.at));
            EXPECT_EQ (page->getTooltip(), c.tooltip) << c.at.toString();
            EXPECT_EQ (page->hoverGate, c.hover);
        }
        // The last case left no gate highlighted, so the mouse goes back onto the knob first;
        // otherwise mouseExit would have nothing to clear.
        page->mouseMove (mouseAt (*page, knob ("g"), {}, {}));
        page->mouseExit (mouseAt (*page, {}, {}, {}));
        EXPECT_TRUE (page->hoverGate.isEmpty());
    }

    // Only the strip beside the lamp opens the window. Both other clicks come first, so the final
    // list with a single "t" also shows that they opened nothing.
    TEST_F (DitchGestures, APressOnTheTitleStripOpensTheProduct)
    {
        addField (rig.engine, "t", "VARO TONE");
        open();
        auto const t = card ("t");
        test::click (*page, { t.getX() + 10.0f, t.getY() + 10.0f }, leftButton());  // the lamp's corner
        test::click (*page, { t.getX() + 40.0f, t.getY() + 50.0f }, leftButton());  // the body
        EXPECT_TRUE (opened.isEmpty());
        test::click (*page, { t.getX() + 40.0f, t.getY() + 10.0f }, leftButton());
        EXPECT_EQ (opened, juce::StringArray ("t"));
    }

    //==========================================================================
    // What a click hits is what the user sees.

    TEST_F (DitchGestures, ACardHidesTheGateBehindIt)
    {
        // Seven effects stacked from the page's top to its foot, 8 px apart,
        // between TONE and the main out: the page leaves TONE > MAIN OUT no
        // way round them, and it runs behind one.
        addField (rig.engine, "t", "VARO TONE");
        for (int i = 1; i <= 7; ++i)
        {
            auto const f = "f" + juce::String (i);
            addField (rig.engine, f, "VARO STEREO FX", rig::kEffect);
            addGate (rig.engine, "in" + juce::String (i), rig::kAudio, "field:t", "field:" + f, true, 0.5);
        }
        addGate (rig.engine, "a-past", rig::kAudio, "field:t", rig::kMain, true, 1.0);
        open();

        // It runs behind one of them (never through a card's sockets).
        std::optional<juce::Point<float>> inside;
        // Takes the first card that the curve runs behind. TONE is passed over because the gate
        // starts at its edge. Which effect it turns out to be does not matter, as all seven have
        // the same title.
        for (auto const& c : page->cards)
            if (c->uid != "t" && ! inside)
                inside = insideOf ("a-past", c->getBounds().toFloat());
        ASSERT_TRUE (inside.has_value()) << "a-past runs behind none of the seven effects";
        // This point lies in the gate's own hit area, so the area alone would claim the click; the
        // page has to let the card on top win.
        auto const hidden = *inside;
        // The knob must be clear of every card, since it is the one place where this gate can
        // surely be taken.
        for (auto const& c : page->cards)
            EXPECT_FALSE (c->getBounds().toFloat().intersects (ditch::knobBox (knob ("a-past")))) << c->uid;

        // Under the mouse, pressed, popup-clicked: the card's body, not the gate.
        auto const before = gateStates();
        page->mouseMove (mouseAt (*page, hidden, {}, hidden));
        EXPECT_TRUE (page->hoverGate.isEmpty());
        test::click (*page, hidden, leftButton());
        EXPECT_EQ (gateStates(), before);
        test::click (*page, hidden, rightButton());
        ASSERT_EQ (shown.size(), 1u);
        EXPECT_EQ (header (shown[0].menu), "STEREO FX");

        // Its knob, where it shows, takes the click.
        test::click (*page, knob ("a-past"), leftButton());
        EXPECT_FALSE (rig::gateOn (rig.engine.gate ("a-past")));
    }

    // Both orders are tried with the same two uids, so neither the name nor the target can decide
    // the winner: only the place in the rig's order can.
    TEST_F (DitchGestures, OfOverlappingGatesTheOneDrawnLastTakesThePoint)
    {
        // Two gates out of one spout lie over each other as they leave it.
        addPlainProducts (rig.maker);
        addField (rig.engine, "z", "VARO ZANT");
        addField (rig.engine, "f", "VARO FOSK", rig::kEffect);
        for (auto const& order : { juce::StringArray { "x", "y" }, juce::StringArray { "y", "x" } })
        {
            for (auto const& uid : { "x", "y" })
                rig.engine.removeGate (uid);
            for (auto const& uid : order)
                addGate (rig.engine, uid, rig::kAudio, "field:z", uid == juce::String ("x") ? "field:f" : rig::kMain);
            // The page is built on the first pass only. On the second it already exists, and
            // paint() brings its hit areas up to date with the gates just added again.
            if (page == nullptr)
                open();
            paint();
            // A point both cover, right of the spout (where a press would dig).
            auto const spout = audioSpout ("z");
            // The origin stands for "not found yet" and ends both loops once p is set. The search
            // starts 12 px right of the spout, since nearer to it a press would start a dig.
            juce::Point<float> p;
            for (auto dx = 12.0f; dx < 40.0f && p.isOrigin(); dx += 1.0f)
                for (auto dy = -4.0f; dy <= 8.0f && p.isOrigin(); dy += 1.0f)
                    if (auto const q = spout.translated (dx, dy);
                        page->gateHits.at ("x").contains (q) && page->gateHits.at ("y").contains (q))
                        p = q;
            ASSERT_FALSE (p.isOrigin());
            EXPECT_EQ (page->gateAt (p), order[1]) << order.joinIntoString (", ");
        }
    }

    // The gate back from f3 to f1 passes the whole chain, so its curve must keep off the knobs of
    // b1 and b2, and theirs off its own.
    TEST_F (DitchGestures, ALoopDugBackAlongAChainIsDrawnAndClickedApart)
    {
        for (auto const& f : { "f1", "f2", "f3" })
            addField (rig.engine, f, "VARO STEREO FX", rig::kEffect);
        addGate (rig.engine, "b1", rig::kAudio, "field:f1", "field:f2", true, 0.5);
        addGate (rig.engine, "b2", rig::kAudio, "field:f2", "field:f3", true, 0.5);
        addGate (rig.engine, "a-back", rig::kAudio, "field:f3", "field:f1", true, 0.4, true);  // first by uid
        open();

        for (auto const& uid : { "b1", "b2" })
        {
            EXPECT_FALSE (page->gateHits.at ("a-back").contains (knob (uid))) << uid;
            EXPECT_FALSE (page->gateHits.at (uid).contains (knob ("a-back"))) << uid;
        }
        for (auto const& uid : { "b1", "b2", "a-back" })
        {
            // Only the clicked gate's line is changed, say "b1 open" to "b1 closed", and the full
            // list is compared. The space after the uid keeps a longer uid with the same beginning
            // from matching.
            auto expected = gateStates();
            for (auto& state : expected)
                if (state.startsWith (juce::String (uid) + " "))
                    state = juce::String (uid) + " closed";
            test::click (*page, knob (uid), leftButton());
            EXPECT_EQ (gateStates(), expected) << uid;
            // Opened again and repainted, so that each round starts with all three gates open.
            rig.engine.setGateOn (uid, true);
            paint();
        }
    }

    // JUCE paints the page, then its children, then paintOverChildren. A knob filled in the first
    // pass could be hidden by a card, so it has to come in the last one.
    TEST_F (DitchGestures, KnobsAndTheLabelArePaintedOverTheCards)
    {
        addField (rig.engine, "t", "VARO TONE");
        addField (rig.engine, "f", "VARO STEREO FX", rig::kEffect);
        addGate (rig.engine, "g1", rig::kAudio, "field:t", "field:f", true, 0.5);
        addGate (rig.engine, "g2", rig::kAudio, "field:f", rig::kMain, true, 1.0);
        open();
        // Set by hand, as the label is drawn only for the gate under the mouse.
        page->hoverGate = "g2";

        test::PaintRecorder under (1144, 608), over (1144, 608);
        page->paint (under.graphics());
        page->paintOverChildren (over.graphics());
        auto const deep = juce::Colour (getPalette (currentSkin()).deep);
        auto const knobPainted = [&deep] (test::PaintRecorder const& recorder, juce::Rectangle<float> box)
        {
            // Looks for a fill of exactly the knob's box in the skin's deep colour. A fill of the
            // same colour elsewhere, such as a background, does not count.
            for (auto const& op : recorder.ops())
                if (op.kind == test::PaintRecorder::Op::fill && op.colour == deep && op.bounds == box)
                    return true;
            return false;
        };
        for (auto const& uid : { "g1", "g2" })
        {
            EXPECT_FALSE (knobPainted (under, ditch::knobBox (knob (uid)))) << uid;
            EXPECT_TRUE (knobPainted (over, ditch::knobBox (knob (uid)))) << uid;
        }
        EXPECT_TRUE (under.glyphs().size() > 0);             // the titles and stones
        EXPECT_FALSE (over.glyphs().empty());                // the label of g2
        page->hoverGate = {};
        // A fresh recorder, so the label recorded in over can't be taken for one painted now that
        // no gate is under the mouse.
        test::PaintRecorder plain (1144, 608);
        page->paintOverChildren (plain.graphics());
        EXPECT_TRUE (plain.glyphs().empty());
    }

} // namespace
} // namespace varo::moravel::ui
