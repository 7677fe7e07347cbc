// THE DITCH page on the fakes: cards kept in step with the rig tree by its
// listener and timer, the lamp and the LEVEL bar, meters, gates that can't be
// placed, and pictures of the page in both skins.

#include <gtest/gtest.h>

#include "engine/graph/MoravelFieldNode.h"
#include "ui/Display.h"
#include "ui/MoravelLook.h"
#include "support/Snapshot.h"
#include "ui/SyntheticMouse.h"
#include "ui/UiRig.h"
#include "ui/views/DitchView.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::addGate;

    // Holds one engine rig and one page built on it. Tests that need fields or gates from the
    // start add them to the rig first and then call open(); later changes reach the cards through
    // the page's listener or a hand-made timerCallback(). The page is declared after the rig, so
    // it is destroyed first, while the engine it was built on still exists.
    class Ditch : public ::testing::Test
    {
    protected:
        // Builds the page after the rig has started, from whatever the tree holds by then: cards
        // are there at once, without a tick. The fixed size of 1144 by 608 is what the pixel
        // positions in the tests rest on. The page gets no window, so isShowing() stays false.
        void open (int ins = 2)
        {
            rig.start (ins);
            // Collects the uid the page hands over when a product is to be opened, so a test can
            // compare the whole list of requests and not just the last one.
            page = std::make_unique<DitchView> (rig.engine, rig.say(), [this] (juce::String const& uid) { opened.add (uid); });
            page->setBounds (0, 0, 1144, 608);
        }

        bool hasStone (juce::String const& id) const
        {
            for (auto const& s : page->stones)
                if (s.id == id)
                    return true;
            return false;
        }

        /** Paints the page once, as the toolkit would, which refills the gate hit areas. */
        void paintOnce()
        {
            test::SkinScope const scope (currentSkin());
            // The image is dropped; what counts is what painting leaves behind in the page, such
            // as the gateHits entries that tests read afterwards.
            page->createComponentSnapshot (page->getLocalBounds());
        }

        test::UiRig rig;
        std::unique_ptr<DitchView> page;
        juce::StringArray opened;
    };

    // The listener just raises the dirty flag; the next timerCallback() adds or removes cards and
    // clears the flag. The test calls the tick by hand, so it can look at the state between the
    // two.
    TEST_F (Ditch, StructuralChangesWaitForTheNextTick)
    {
        addField (rig.engine, "a", "VARO TONE");
        open();
        ASSERT_EQ (page->cards.size(), 1u);
        // Kept to compare addresses after the rebuild. A rebuild that made all cards afresh would
        // still give the right count, but would fail the identity check.
        auto* first = page->cards[0].get();

        ProductInfo fx;
        ASSERT_TRUE (rig.maker.find ("VARO STEREO FX", "VST3", fx));
        rig.engine.addField (fx);
        EXPECT_TRUE (page->dirty);
        EXPECT_EQ (page->cards.size(), 1u);
        page->timerCallback();
        EXPECT_FALSE (page->dirty);
        ASSERT_EQ (page->cards.size(), 2u);
        EXPECT_EQ (page->cards[0].get(), first);  // a card stays as long as its field

        // Undo takes back the field added above, so the removal reaches the page through the tree
        // as well, and again the card goes at the tick: two cards become one.
        rig.engine.undo.undo();
        page->timerCallback();
        EXPECT_EQ (page->cards.size(), 1u);
    }

    // Ports are not fields, yet their stones follow the same rule: the switch alone is not checked
    // for a result, the tick after it is. Both directions are tried, so a stone that stays behind
    // after switching off would fail.
    TEST_F (Ditch, ASwitchedOnMidiOutShowsItsStone)
    {
        open();
        EXPECT_FALSE (hasStone ("midiout:SYNTH OUT"));
        rig.engine.setPortOn ("out", "SYNTH OUT", true);
        page->timerCallback();
        EXPECT_TRUE (hasStone ("midiout:SYNTH OUT"));
        rig.engine.setPortOn ("out", "SYNTH OUT", false);
        page->timerCallback();
        EXPECT_FALSE (hasStone ("midiout:SYNTH OUT"));
    }

    TEST_F (Ditch, ALoopFlagMovesTheColumns)
    {
        for (auto const* uid : { "f1", "f2", "f3" })
            addField (rig.engine, uid, "VARO STEREO FX", rig::kEffect);
        addGate (rig.engine, "g1", rig::kAudio, "field:f1", "field:f2");
        addGate (rig.engine, "g2", rig::kAudio, "field:f2", "field:f3");
        // The last three arguments are open, amount and loop. With the loop flag set, this gate
        // back to f1 is left out when columns are counted, so f1, f2 and f3 take columns one, two
        // and three.
        auto back = addGate (rig.engine, "g3", rig::kAudio, "field:f3", "field:f1", true, 0.5, true);
        open();
        // Three cards of 176 with gaps of 80 take 3 * 176 + 2 * 80 = 688, and centred in 1144 they
        // start at (1144 - 688) / 2 = 228.
        EXPECT_EQ (page->cards[0]->getX(), 228);

        back.setProperty (rig::loop, false, nullptr);  // now it counts: the circle deepens on every pass
        EXPECT_TRUE (page->dirty);
        page->timerCallback();
        // More columns have to fit in the same width, so the cards become narrower than their
        // usual 176.
        EXPECT_LT (page->cardWidth, 176.0f);

        back.setProperty (rig::loop, true, nullptr);
        page->timerCallback();
        EXPECT_EQ (page->cardWidth, 176.0f);
        // Back to three columns: the third card starts at 228 + 2 * (176 + 80) = 740. The widths
        // must return exactly, not drift after a narrow layout.
        EXPECT_EQ (page->cards[2]->getX(), 740);
    }

    TEST_F (Ditch, ALampWithoutOnIsLitAndAClickTurnsItOff)
    {
        // Takes the property away altogether, which differs from setting it to false: a field
        // without it must read as switched on.
        addField (rig.engine, "a", "VARO TONE").removeProperty (rig::on, nullptr);
        open();
        auto& card = *page->cards[0];
        EXPECT_TRUE (card.light.getToggleState());
        auto const before = rig.steps();
        // Calls the handler directly, so the button does not flip its own toggle state. Whatever
        // the lamp shows afterwards has come from the tree by way of the listener, with no tick in
        // between.
        card.light.onClick();
        EXPECT_FALSE (rig::fieldOn (rig.engine.field ("a")));
        EXPECT_FALSE (card.light.getToggleState());  // the listener refreshed the card at once
        EXPECT_EQ (rig.steps(), before + 1);
        EXPECT_EQ (rig.lastStep(), "TONE OFF");
        // A depth of zero means the step opened by the click was closed again; left open, it would
        // swallow the changes that follow.
        EXPECT_EQ (rig.engine.stepDepth, 0);

        card.light.onClick();
        EXPECT_TRUE (rig::fieldOn (rig.engine.field ("a")));
        EXPECT_EQ (rig.lastStep(), "TONE ON");
    }

    TEST_F (Ditch, ALevelSetElsewhereMovesTheBarWithoutAStep)
    {
        addField (rig.engine, "a", "VARO TONE");
        open();
        auto const before = rig.steps();
        // Written with no undo manager, as a change from outside the card. The bar must follow at
        // once, and must not answer by writing the value back as a step of its own, which the
        // unchanged count shows.
        rig.engine.field ("a").setProperty (rig::level, 0.5, nullptr);
        EXPECT_DOUBLE_EQ (page->cards[0]->level.getValue(), 0.5);
        EXPECT_EQ (rig.steps(), before);
    }

    TEST_F (Ditch, ALevelDragIsOneStepAndTheResetAnother)
    {
        addField (rig.engine, "a", "VARO TONE");
        open();
        auto& level = page->cards[0]->level;
        auto const before = rig.steps();
        // Five modifier entries go with one press, three moves and one release. The three moves
        // change the level several times, yet the history may grow by one step, so the step has to
        // span the whole gesture.
        test::drag (level, { 10.0f, 5.0f }, { { 40.0f, 5.0f }, { 70.0f, 5.0f }, { 90.0f, 5.0f } },
                    std::vector<juce::ModifierKeys> (5, test::leftButton()));
        EXPECT_EQ (rig.steps(), before + 1);
        EXPECT_EQ (rig.engine.stepDepth, 0);
        EXPECT_NEAR (rig::fieldLevel (rig.engine.field ("a")), level.getValue(), 1.0e-6);
        // The drag must have left 1.0, or the reset below would change nothing: a slider that is
        // set to the value it already has sends no notification.
        EXPECT_NE (level.getValue(), 1.0);

        // The synchronous notification runs the handler before setValue returns, so the counts can
        // be read straight away. No drag surrounds this change, so it has to form a step by
        // itself.
        level.setValue (1.0, juce::sendNotificationSync);  // what a double-click does
        EXPECT_EQ (rig.steps(), before + 2);
        EXPECT_DOUBLE_EQ (rig::fieldLevel (rig.engine.field ("a")), 1.0);
    }

    TEST_F (Ditch, TheFlowMovesOnlyWhileTheTransportPlays)
    {
        open();
        page->timerCallback();
        EXPECT_EQ (page->flow, 0.0f);
        rig.engine.clock.playing = true;
        page->timerCallback();
        page->timerCallback();
        // Each tick while playing adds 1/30, so two ticks give 2/30. The earlier tick with the
        // transport stopped added nothing.
        EXPECT_FLOAT_EQ (page->flow, 2.0f / 30.0f);
        rig.engine.clock.playing = false;
    }

    TEST_F (Ditch, AMeterComesToRestAtZeroAndAnIdleCardHasNothingNewToShow)
    {
        addField (rig.engine, "a", "VARO TONE");
        open();
        auto* node = rig.engine.fieldNode ("a");
        ASSERT_NE (node, nullptr);
        auto& card = *page->cards[0];
        card.meter = 1.0f;
        for (int i = 0; i < 100; ++i)
            page->timerCallback();
        // An exact comparison on purpose: a fall that merely got smaller would leave a remainder
        // after 100 ticks and fail here.
        EXPECT_EQ (card.meter, 0.0f);

        // Once painted, the card shows what it would show now.
        paintOnce();
        card.createComponentSnapshot (card.getLocalBounds());
        // Compares what the last paint recorded in shown with what the card works out from its
        // present state. Equal values mean that another paint would change nothing.
        auto const now = card.shownNow();
        EXPECT_EQ (now.meterWidth, card.shown.meterWidth);
        EXPECT_EQ (now.load, card.shown.load);
        EXPECT_EQ (now.why, card.shown.why);
        card.meter = 0.5f;
        // The counterpart: with the meter at 0.5 the width differs from the painted one at rest,
        // so a real change is not mistaken for an idle card.
        EXPECT_NE (card.shownNow().meterWidth, card.shown.meterWidth);
    }

    TEST_F (Ditch, AGatesLabelNamesItsEnds)
    {
        addField (rig.engine, "t", "VARO TONE");
        addField (rig.engine, "fx", "VARO STEREO FX", rig::kEffect);
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        addGate (rig.engine, "main", rig::kAudio, "field:t", "out:1");
        addGate (rig.engine, "send", rig::kAudio, "field:t", "field:fx", true, 0.75);
        addGate (rig.engine, "shut", rig::kAudio, "field:fx", "out:1", false, 0.5);
        // A gate from a field to itself has to carry the loop flag here, and its label names the
        // same product at both ends.
        addGate (rig.engine, "back", rig::kAudio, "field:fx", "field:fx", true, 0.25, true);
        addGate (rig.engine, "keys", rig::kMidi, "midiin:all", "field:n");
        open();
        paintOnce();
        struct Case
        {
            char const* uid;
            char const* label;
        };
        Case const cases[] {
            { "main", "TONE > MAIN OUT  100 %" },
            { "send", "TONE > STEREO FX  75 %" },
            { "shut", "STEREO FX > MAIN OUT  50 %  CLOSED" },
            { "back", "STEREO FX > STEREO FX  25 %  LOOP (BACK UPHILL, ONE BLOCK LATE)" },
            { "keys", "EVERY MIDI IN > NOTES  MIDI" },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.uid);
            // Looks the gate up by uid, so the order in which the page keeps its drawn gates does
            // not matter to the table.
            auto const drawn = std::find_if (page->drawnGates.begin(), page->drawnGates.end(),
                                             [&c] (auto const& g) { return g.uid == c.uid; });
            ASSERT_NE (drawn, page->drawnGates.end());
            // The text for the MIDI gate ends in its shape, which is asked from the engine instead
            // of being spelled out in the table; the audio rows are compared as they stand.
            EXPECT_EQ (page->gateLabel (*drawn), juce::String (c.label) + (juce::String (c.uid) == "keys" ? rig.engine.describeShape ("keys") : ""));
        }
    }

    TEST_F (Ditch, AHiddenPageLeavesThePeak)
    {
        addField (rig.engine, "a", "VARO TONE");
        open();
        auto* node = rig.engine.fieldNode ("a");
        ASSERT_NE (node, nullptr);
        node->peak = 0.7f;
        ASSERT_FALSE (page->isShowing());
        page->timerCallback();
        // The peak is still 0.7 after the tick, so a page that isn't showing neither takes it nor
        // clears it, and the card's meter stays at rest.
        EXPECT_FLOAT_EQ (node->peak.load(), 0.7f);
        EXPECT_FLOAT_EQ (page->cards[0]->meter, 0.0f);
    }

    TEST_F (Ditch, CardFlagsFollowTheProductOrItsKind)
    {
        struct Case
        {
            char const* product;
            juce::String kind;
            bool alive, hasIn, hasSide, hasOut, takesMidi, makesMidi;
        };
        addField (rig.engine, "tone", "VARO TONE");
        addField (rig.engine, "fx", "VARO STEREO FX", rig::kEffect);
        addField (rig.engine, "notes", "VARO NOTES", rig::kMidiTool);
        // No such product is found, so the card is not alive and its flags come from the kind: an
        // effect gets audio in and out, but no side input, which the real effect in the row above
        // does have.
        addField (rig.engine, "gone", "VARO NOWHERE", rig::kEffect);
        open();
        for (auto const& c : { Case { "tone", rig::kInstrument, true, false, false, true, true, false },
                               Case { "fx", rig::kEffect, true, true, true, true, false, false },
                               Case { "notes", rig::kMidiTool, true, false, false, false, true, true },
                               Case { "gone", rig::kEffect, false, true, false, true, false, false } })
        {
            // The product column holds the field's uid, which is what cardFor looks for.
            auto const* card = page->cardFor (c.product);
            ASSERT_NE (card, nullptr);
            EXPECT_EQ (card->alive, c.alive) << c.product;
            EXPECT_EQ (card->hasIn, c.hasIn) << c.product;
            EXPECT_EQ (card->hasSide, c.hasSide) << c.product;
            EXPECT_EQ (card->hasOut, c.hasOut) << c.product;
            EXPECT_EQ (card->takesMidi, c.takesMidi) << c.product;
            EXPECT_EQ (card->makesMidi, c.makesMidi) << c.product;
            // The LEVEL bar goes with the audio output, so the MIDI tool's card hides it while the
            // card of the unknown effect still shows it.
            EXPECT_EQ (card->level.isVisible(), c.hasOut) << c.product;
        }
    }

    TEST_F (Ditch, AGateWithoutItsPlaceIsNotDrawn)
    {
        addField (rig.engine, "a", "VARO STEREO FX", rig::kEffect);
        // Input 3 does not exist on a rig started with two inputs, and the next gate names a field
        // that isn't there. Both must be passed over in painting, while the ordinary gate beside
        // them still gets its hit area.
        addGate (rig.engine, "in3", rig::kAudio, "in:3", "field:a");
        addGate (rig.engine, "ghost", rig::kAudio, "field:nobody", "out:1");
        addGate (rig.engine, "main", rig::kAudio, "field:a", "out:1");
        open (2);
        paintOnce();
        EXPECT_EQ (page->gateHits.count ("in3"), 0u);
        EXPECT_EQ (page->gateHits.count ("ghost"), 0u);
        EXPECT_EQ (page->gateHits.count ("main"), 1u);

        juce::Point<float> at;
        EXPECT_TRUE (page->endPoint ("field:a", true, rig::kAudio, at));
        // A lone card is centred at x = (1144 - 176) / 2 = 484 and ends at 660. The output sits on
        // its right edge; the side input sits on the left edge, 18 lower.
        EXPECT_EQ (at, juce::Point<float> (660.0f, 294.0f));
        EXPECT_TRUE (page->endPoint ("field:a:side", false, rig::kAudio, at));
        EXPECT_EQ (at, juce::Point<float> (484.0f, 312.0f));
    }

    TEST_F (Ditch, SpoutsOnCardsAndRiverStones)
    {
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        open();
        juce::String key, kind;
        juce::Point<float> at;
        ASSERT_TRUE (page->spoutAt ({ 665.0f, 330.0f }, key, kind, at));  // the MIDI spout at (660, 330)
        EXPECT_EQ (key, "field:n");
        EXPECT_EQ (kind, rig::kMidi);
        // This is where an effect's audio output would sit on a lone card. NOTES makes MIDI but no
        // audio, so nothing may answer here.
        EXPECT_FALSE (page->spoutAt ({ 660.0f, 294.0f }, key, kind, at));  // no audio out
        ASSERT_TRUE (page->spoutAt ({ 20.0f, 330.0f }, key, kind, at));
        EXPECT_EQ (key, "midiin:all");
        // The press at x = 20 lands on the stone, far from the spout, yet the point handed back is
        // the spout's own place, from where a gate would be drawn.
        EXPECT_EQ (at, juce::Point<float> (154.0f, 328.0f));
    }

    TEST_F (Ditch, APressOnACardTitleOpensItsProduct)
    {
        VARO_SKIP_WITHOUT_DISPLAY();  // the popup clicks open a menu
        addField (rig.engine, "a", "VARO TONE");
        open();
        auto const press = [this] (float x, float y, juce::ModifierKeys mods) { test::click (*page, { x, y }, mods); };
        press (500.0f, 300.0f, test::leftButton());  // the card's body
        press (520.0f, 270.0f, test::leftButton (juce::ModifierKeys::ctrlModifier));
        press (520.0f, 270.0f, test::rightButton());
        EXPECT_TRUE (opened.isEmpty());
        juce::PopupMenu::dismissAllActiveMenus();  // the popup clicks opened the card's menu
        // Lets the dismissal be worked through before the next press; an open menu could otherwise
        // take part in that click.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        press (520.0f, 270.0f, test::leftButton());
        // Exactly one entry: the press on the body and the two clicks with ctrl or the right
        // button added nothing, even after their menus were closed.
        EXPECT_EQ (opened, juce::StringArray { "a" });
    }

    //==========================================================================
    // Pictures, written to build/snapshots for a look.

    TEST_F (Ditch, Pictures)
    {
        // One row for the picture loop: the file name, a function that fills a fresh engine, and
        // the uid of the gate to be shown as hovered.
        struct Picture
        {
            char const* name;
            std::function<void (Engine&)> rig;
            char const* hover;
        };
        auto const chain = [] (Engine& e)
        {
            addField (e, "f1", "VARO TONE");
            addField (e, "f2", "VARO STEREO FX", rig::kEffect);
            addField (e, "f3", "VARO STEREO FX", rig::kEffect);
            addField (e, "n", "VARO NOTES", rig::kMidiTool);
            addGate (e, "a1", rig::kAudio, "field:f1", "field:f2", true, 0.5);
            addGate (e, "a2", rig::kAudio, "field:f2", "field:f3", false, 0.8);
            addGate (e, "a3", rig::kAudio, "field:f3", "out:1");
            auto m = addGate (e, "m1", rig::kMidi, "midiin:all", "field:n");
            m.setProperty (rig::lowest, 36, nullptr).setProperty (rig::highest, 59, nullptr).setProperty (rig::transpose, -12, nullptr);
            addGate (e, "m2", rig::kMidi, "field:n", "field:f1");
        };
        auto const missing = [] (Engine& e)
        {
            addField (e, "x", "VARO NOWHERE", rig::kEffect);
            addGate (e, "x1", rig::kAudio, "in:1", "field:x");
            addGate (e, "x2", rig::kAudio, "field:x", "out:1");
        };
        auto const circle = [] (Engine& e)
        {
            for (int i = 1; i <= 5; ++i)
                addField (e, "c" + juce::String (i), "VARO STEREO FX", rig::kEffect);
            // Four gates link the five cards in a row. The gate from c5 to c1 closes the circle
            // and carries the loop flag, so the row still has a first column.
            for (int i = 1; i < 5; ++i)
                addGate (e, "g" + juce::String (i), rig::kAudio, "field:c" + juce::String (i), "field:c" + juce::String (i + 1), true, 0.5);
            addGate (e, "back", rig::kAudio, "field:c5", "field:c1", true, 0.3, true);
            addGate (e, "out", rig::kAudio, "field:c5", "out:1");
        };

        auto const pastAChain = [] (Engine& e)
        {
            // Two gates from the first column to the main out, past a chain's later cards.
            for (int i = 1; i <= 4; ++i)
                addField (e, "c" + juce::String (i), "VARO STEREO FX", rig::kEffect);
            for (int i = 1; i < 4; ++i)
                addGate (e, "g" + juce::String (i), rig::kAudio, "field:c" + juce::String (i), "field:c" + juce::String (i + 1), true, 0.5);
            addGate (e, "out", rig::kAudio, "field:c4", "out:1");
            // Neither field has a gate coming in, so both start in the first column with c1, and
            // their gates to the main out have to find a way past c2, c3 and c4.
            addField (e, "p", "VARO TONE");
            addField (e, "b", "VARO TONE");
            addGate (e, "p-out", rig::kAudio, "field:p", "out:1", true, 0.7);
            addGate (e, "b-out", rig::kAudio, "field:b", "out:1", true, 0.4);
        };

        for (auto const& picture : { Picture { "ditch-chain-closed-gate-midi-shape", chain, "m1" },
                                     Picture { "ditch-past-a-chain", pastAChain, "" },
                                     Picture { "ditch-chain-hover-closed-gate", chain, "a2" },
                                     Picture { "ditch-missing-product", missing, "" },
                                     Picture { "ditch-circle-of-five", circle, "g2" },
                                     Picture { "ditch-empty", [] (Engine&) {}, "" } })
        {
            test::UiRig pictureRig;
            picture.rig (pictureRig.engine);
            pictureRig.start();
            DitchView view (pictureRig.engine, {}, {});
            view.setBounds (0, 0, 1144, 608);
            // Set by hand, since no mouse moves over the view here.
            view.hoverGate = picture.hover;
            for (auto skin : { Skin::varo, Skin::moravel })
            {
                test::SkinScope const scope (skin);
                test::Canvas ground (1144, 608, [] (juce::Graphics& g) { g.fillAll (juce::Colour (getPalette (currentSkin()).background)); });
                ground.addAndMakeVisible (view);
                test::snapshot (ground, juce::String (picture.name) + "-" + test::skinName (skin), 1.0f);
                // The view outlives this ground and goes into a new one for the next skin, so it
                // is taken out before the ground is destroyed.
                ground.removeChildComponent (&view);
            }
            // A hovered gate has to be among those painted, or the picture would show no hover at
            // all and nobody would notice.
            EXPECT_EQ (view.gateHits.count (picture.hover), juce::String (picture.hover).isEmpty() ? 0u : 1u);
        }
    }

} // namespace
} // namespace varo::moravel::ui
