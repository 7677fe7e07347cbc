// THE GATES on the fakes: the matrices a rig gives (tables of rigs, channel
// counts and ports), the sockets that can't be dug, the mouse gestures with
// their undo steps, a press held through a rebuild, and pictures in both skins.

#include <map>

#include <gtest/gtest.h>

#include "support/PaintRecorder.h"
#include "support/Snapshot.h"
#include "ui/SameImages.h"
#include "ui/PageFrame.h"
#include "ui/MoravelLook.h"
#include "ui/SyntheticMouse.h"
#include "ui/UiRig.h"
#include "ui/views/GatesView.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::addGate;
    using test::leftButton;
    using test::rightButton;

    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

    // The keys in display order, so a comparison checks the order of the lines as well as which
    // ones exist.
    juce::StringArray keysOf (std::vector<GateLine> const& lines)
    {
        juce::StringArray keys;
        for (auto const& l : lines)
            keys.add (l.key);
        return keys;
    }

    class Gates : public ::testing::Test
    {
    protected:
        /** Prepares the engine with those channel totals and builds the rig's nodes. */
        void start (int ins = 2, int outs = 2)
        {
            // The channel totals have to be set before the sync, which builds the nodes for them.
            rig.engine.prepareFor (ins, outs, 48000.0, 512);
            rig.engine.sync();
        }

        /** One effect "fx" with an open gate "g" from the first input pair at that amount, on the page. */
        void anEffectFedFromTheInputs (double amount)
        {
            // The gate needs its field, and the page is opened last so that it finds both already
            // in place.
            start();
            addField (rig.engine, "fx", "VARO STEREO FX", rig::kEffect);
            addGate (rig.engine, "g", rig::kAudio, "in:1", "field:fx", true, amount);
            rig.engine.sync();
            open();
        }

        void open (int width = 1128, int height = 592)
        {
            // A fresh page replaces the one before, so references and positions taken from the old
            // page must not be used after this.
            page = std::make_unique<GatesView> (rig.engine, rig.say());
            // Menu requests are written down by gate uid instead of popping up a real menu, which
            // would wait for a user.
            page->openGateMenu = [this] (juce::String const& uid) { menus.add (uid); };
            page->setBounds (0, 0, width, height);
        }

        // Looks a socket up by its kind and two ends, so tests don't depend on its index. An
        // unknown socket fails the test but still returns an empty cell, which avoids reading
        // outside the vector. The reference points into the page's cells and is only good until
        // the next rebuild.
        GateCell const& cell (juce::String const& kind, juce::String const& from, juce::String const& to) const
        {
            auto const i = page->indexOf ({ kind, from, to });
            EXPECT_GE (i, 0) << kind << " " << from << " > " << to;
            static GateCell const none;
            return i >= 0 ? page->cells[(size_t) i] : none;
        }

        juce::Point<float> centre (juce::String const& kind, juce::String const& from, juce::String const& to) const
        {
            return cell (kind, from, to).area.getCentre();
        }

        test::UiRig rig;
        std::unique_ptr<GatesView> page;
        juce::StringArray menus;
    };

    //==========================================================================
    // The matrices a rig gives.

    struct RigCase
    {
        char const* what;
        int ins, outs;
        // When false, the engine is never synced and the page has only the kinds of the fields to
        // go by.
        bool live;  // the rig's nodes are built
        std::function<void (test::UiRig&)> setUp;
        int width;
        juce::StringArray audioRows, audioCols, midiRows, midiCols;
        // Expected top left corner of the MIDI matrix, which moves with the size of the audio
        // matrix and the width of the page.
        juce::Point<float> midiAt;
    };

    TEST_F (Gates, RowsAndColumnsFollowTheRigTheNodesAndThePorts)
    {
        // One field of each kind and a box. Effects get an audio row and column, instruments an
        // audio row and a MIDI column, MIDI tools a MIDI row and column, and boxes an audio row
        // and a MIDI column.
        auto const fieldsWithoutNodes = [] (test::UiRig& r)
        {
            addField (r.engine, "e", "VARO GONE", rig::kEffect);
            addField (r.engine, "i", "VARO GONE", rig::kInstrument);
            addField (r.engine, "m", "VARO GONE", rig::kMidiTool);
            test::addBox (r.engine, "h", "SYNTH OUT", 2);
        };
        // With nodes present the real inputs count: "fx" gets a main and a side column, while "so"
        // gets a side column only.
        auto const liveFields = [] (test::UiRig& r)
        {
            addField (r.engine, "t", "VARO TONE", rig::kInstrument);
            addField (r.engine, "fx", "VARO STEREO FX", rig::kEffect);
            addField (r.engine, "n", "VARO NOTES", rig::kMidiTool);
            addField (r.engine, "so", "VARO SIDE ONLY", rig::kEffect);
            test::addBox (r.engine, "h", "SYNTH OUT", 2);
        };
        // Switches one input off and one output on, and leaves "SYNTH OUT" at its default, which
        // is off.
        auto const ports = [] (test::UiRig& r)
        {
            r.ports.setInputs ({ "KEYS", "PADS" });
            r.ports.setOutputs ({ "SYNTH OUT", "DRUMS" });
            r.engine.setPortOn ("in", "PADS", false);
            r.engine.setPortOn ("out", "DRUMS", true);
        };

        // The corner of the MIDI matrix follows from 6 px of margin, 150 px of row labels, 24 px a
        // column and a gap of 46 px: two audio columns give 6 + 150 + 48 + 46 = 250. When it goes
        // underneath, its top is 6 + 124 + 4 x 24 + 30 = 256, for a heading of 124 px and four
        // rows. Channels come in pairs, so 6 inputs make three rows and 16 outputs eight columns,
        // and with no input channels "in:1" still stays.
        std::vector<RigCase> const cases {
            { "kinds alone, no input channels, MIDI beside", 0, 2, false, fieldsWithoutNodes, 497,
              { "in:1", "field:e", "field:i", "field:h" },
              { "field:e", "out:1" },
              { "midiin:all", "midiin:KEYS", "field:m" },
              { "field:i", "field:m", "field:h", "midiout:SYNTH OUT" },
              { 250.0f, 6.0f } },
            { "kinds alone, one pixel too narrow: MIDI 30 px under", 0, 2, false, fieldsWithoutNodes, 496,
              { "in:1", "field:e", "field:i", "field:h" },
              { "field:e", "out:1" },
              { "midiin:all", "midiin:KEYS", "field:m" },
              { "field:i", "field:m", "field:h", "midiout:SYNTH OUT" },
              { 6.0f, 6.0f + 124.0f + 4 * 24.0f + 30.0f } },
            { "live nodes, 6 inputs, 16 outputs", 6, 16, true, liveFields, 1128,
              { "in:1", "in:2", "in:3", "field:t", "field:fx", "field:so", "field:h" },
              { "field:fx", "field:fx:side", "field:so:side", "out:1", "out:2", "out:3", "out:4", "out:5", "out:6",
                "out:7", "out:8" },
              { "midiin:all", "midiin:KEYS", "field:n" },
              { "field:t", "field:n", "field:h", "midiout:SYNTH OUT" },
              { 6.0f + 150.0f + 11 * 24.0f + 46.0f, 6.0f } },
            { "an input that is off has no row; outputs on and off have columns", 2, 2, true, ports, 1128,
              { "in:1" },
              { "out:1" },
              { "midiin:all", "midiin:KEYS" },
              { "midiout:SYNTH OUT", "midiout:DRUMS" },
              { 6.0f + 174.0f + 46.0f, 6.0f } },
        };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Each case gets its own rig, so fields and port switches don't leak into the next
            // one.
            test::UiRig r;
            // The side chain product must be known to the maker before the sync, which creates the
            // nodes.
            ProductInfo side = test::infoFromDescription (test::describeFake ("VARO SIDE ONLY", rig::kEffect, 2, 2), rig::kEffect);
            r.maker.addProduct (side, [] { return std::unique_ptr<juce::AudioPluginInstance> (test::makeFakeSideChainOnly()); });
            r.engine.prepareFor (c.ins, c.outs, 48000.0, 512);
            c.setUp (r);
            if (c.live)
                r.engine.sync();

            // Made only after the set-up, as a view builds its matrices from the rig it finds and
            // changes after that wait for the timer.
            GatesView view (r.engine, r.say());
            view.setBounds (0, 0, c.width, 592);

            EXPECT_EQ (keysOf (view.audio.rows), c.audioRows);
            EXPECT_EQ (keysOf (view.audio.cols), c.audioCols);
            EXPECT_EQ (keysOf (view.midi.rows), c.midiRows);
            EXPECT_EQ (keysOf (view.midi.cols), c.midiCols);
            EXPECT_EQ (view.audio.bounds.getPosition(), juce::Point<float> (6.0f, 6.0f));
            EXPECT_EQ (view.midi.bounds.getPosition(), c.midiAt);
            // Both matrices are filled completely, sockets that can't be dug included: the first
            // case has 4 x 2 + 3 x 4 = 20 cells.
            EXPECT_EQ (view.cells.size(), (size_t) (c.audioRows.size() * c.audioCols.size() + c.midiRows.size() * c.midiCols.size()));
        }
    }

    TEST_F (Gates, LabelsAndSocketPlaces)
    {
        // Four outputs make two output pairs, so with the two columns of "fx" there are four audio
        // columns.
        start (2, 4);
        addField (rig.engine, "fx", "VARO STEREO FX", rig::kEffect);
        rig.engine.sync();
        open();

        ASSERT_EQ (page->audio.cols.size(), 4u);
        EXPECT_EQ (page->audio.cols[0].label, "STEREO FX");
        EXPECT_EQ (page->audio.cols[1].label, "STEREO FX SIDE");
        EXPECT_EQ (page->audio.cols[2].label, "MAIN OUT");
        EXPECT_EQ (page->audio.cols[3].label, "OUTPUTS 3-4");
        EXPECT_EQ (page->audio.rows[0].label, "INPUTS 1-2");
        EXPECT_EQ (page->midi.rows[1].label, "MIDI IN KEYS");
        EXPECT_EQ (page->midi.cols[0].label, "MIDI OUT SYNTH OUT");

        // Rows outer, columns inner; right and bottom edges lie outside a socket.
        EXPECT_EQ (page->cells[1].area, juce::Rectangle<float> (6 + 150 + 24, 6 + 124, 24, 24));
        // With four columns, index 5 is 1 x 4 + 1, the second column of the second row.
        EXPECT_EQ (page->cells[5].area, juce::Rectangle<float> (6 + 150 + 24, 6 + 124 + 24, 24, 24));
        // x = 180 is the left edge of the second column and already belongs to it; x = 204 is its
        // right edge and belongs to the third.
        EXPECT_EQ (page->cellAt ({ 180.0f, 130.0f }), 1);
        EXPECT_EQ (page->cellAt ({ 204.0f, 130.0f }), 2);
        EXPECT_EQ (page->cellAt ({ 180.0f, 154.0f }), 5);
        // x = 100 lies among the row labels, left of the first socket at 156, so there is no cell
        // to find.
        EXPECT_EQ (page->cellAt ({ 100.0f, 130.0f }), -1);
    }

    // A change of the rig only marks the page dirty; the rebuild happens in the next timer
    // callback, which the test calls by hand. Until then the cells still describe the earlier rig.
    TEST_F (Gates, RigChangesWaitForTheTimer)
    {
        start();
        open();
        EXPECT_EQ (page->getTimerInterval(), 66);
        auto const before = page->rebuilds;
        addField (rig.engine, "t", "VARO TONE", rig::kInstrument);
        EXPECT_TRUE (page->dirty);
        EXPECT_EQ (page->rebuilds, before);
        page->timerCallback();
        EXPECT_FALSE (page->dirty);
        EXPECT_EQ (page->rebuilds, before + 1);
        EXPECT_TRUE (keysOf (page->audio.rows).contains ("field:t"));
        // A tick on a page that isn't dirty must not rebuild it again.
        page->timerCallback();
        EXPECT_EQ (page->rebuilds, before + 1);
    }

    //==========================================================================
    // Sockets that can't be dug.

    struct Refusal
    {
        // The two ends and the kind together name the socket; "field:fx:side" stands for the side
        // chain input of "fx".
        char const* kind;
        char const* from;
        char const* to;
        bool ok;
        char const* tooltip;
        // Rows that can be dug leave it empty, as it is read only for refusals.
        char const* why = "";  // what a click says after the two ends
    };

    TEST_F (Gates, SocketsThatCantBeDugAreCrossesThatSayWhy)
    {
        start();
        addField (rig.engine, "fx", "VARO STEREO FX", rig::kEffect);
        addField (rig.engine, "n1", "VARO NOTES", rig::kMidiTool);
        addField (rig.engine, "n2", "VARO NOTES", rig::kMidiTool);
        // The gate that makes the opposite direction a circle: with n1 running into n2, n2 into n1
        // is refused. For audio, a loop back into the side chain of the same field is allowed.
        addGate (rig.engine, "m", rig::kMidi, "field:n1", "field:n2");
        rig.engine.sync();
        open();

        Refusal const cases[] {
            { "midi", "field:n2", "field:n1", false, "NOTES > NOTES: CAN'T (MIDI CAN'T RUN IN A CIRCLE)",
              "THE WATER WOULD RUN BACK UPHILL" },
            { "midi", "field:n1", "field:n1", false, "NOTES > NOTES: CAN'T (A FIELD CAN'T RUN INTO ITSELF)",
              "A FIELD CAN'T RUN INTO ITSELF" },
            { "midi", "field:n1", "field:n2", true, "NOTES > NOTES  MIDI" },
            { "audio", "field:fx", "field:fx", false, "STEREO FX > STEREO FX: CAN'T (A FIELD CAN'T RUN INTO ITSELF)",
              "A FIELD CAN'T RUN INTO ITSELF" },
            { "audio", "field:fx", "field:fx:side", true,
              "STEREO FX > STEREO FX SIDE CHAIN: CLICK TO DIG A LOOP (BACK UPHILL, ONE BLOCK LATE, THROUGH A SAFETY)" },
            { "audio", "in:1", "field:fx", true, "INPUTS 1-2 > STEREO FX: CLICK TO DIG A GATE" },
        };

        auto const& p = getPalette (currentSkin());
        for (auto const& c : cases)
        {
            SCOPED_TRACE (juce::String (c.kind) + " " + c.from + " > " + c.to);
            // Fetched anew in each turn, because the timer callback at the end of the loop may
            // rebuild the cells and leave an older reference dangling.
            auto const& socket = cell (c.kind, c.from, c.to);
            EXPECT_EQ (socket.ok, c.ok);

            // The tooltip belongs to the socket last moved over, so the move has to come before it
            // is read.
            page->mouseMove (test::mouseAt (*page, socket.area.getCentre(), {}, socket.area.getCentre()));
            EXPECT_EQ (page->getTooltip(), c.tooltip);

            // Painted alone: a cross is two lines in the outline colour and nothing else.
            GatesView alone (rig.engine, rig.say());
            // A separate view is cut down to this one cell, so that lines of its neighbours can't
            // add to the count.
            alone.cells = { socket };
            alone.audio.kind = rig::kAudio;
            alone.midi.kind = rig::kMidi;
            test::PaintRecorder recorder (400, 400);
            alone.paint (recorder.graphics());
            auto const outlines = recorder.fillsOf (juce::Colour (p.outline));
            EXPECT_EQ (outlines, c.ok ? 0 : 2);

            auto const steps = rig.steps();
            rig.said.clear();
            test::click (*page, socket.area.getCentre(), leftButton());
            if (! c.ok)
            {
                // The ends are taken from the tooltip up to its colon, so the first row expects
                // "NO  |  NOTES > NOTES  |  THE WATER WOULD RUN BACK UPHILL".
                EXPECT_EQ (rig.said, juce::StringArray (juce::String ("NO  |  ") + juce::String (c.tooltip).upToFirstOccurrenceOf (":", false, false)
                                                        + "  |  " + c.why));
                EXPECT_EQ (rig.steps(), steps);
            }
            // A click on a socket that works changes the rig, for example by closing the gate "m"
            // that the circle depends on. It is undone here, and the timer callback then brings
            // the page up to date for the next row.
            if (rig.steps() > steps)
                rig.engine.undo.undo();
            page->timerCallback();
        }
    }

    //==========================================================================
    // Gestures.

    TEST_F (Gates, DraggingSixtyPixelsUpFromAQuarterGivesThreeQuartersInOneStep)
    {
        // Starts at 0.25, which leaves room for the drag to stay clear of both ends of the range.
        anEffectFedFromTheInputs (0.25);

        auto const at = centre ("audio", "in:1", "field:fx");
        auto const steps = rig.steps();
        std::vector<juce::Point<float>> path;
        // Twelve moves of 5 px each. The amount follows the total distance from the press, 120 px
        // for the full range, so 60 px add 0.5. The 1 px sideways must not count.
        for (int dy = 5; dy <= 60; dy += 5)
            path.push_back (at.translated (1.0f, (float) -dy));
        // One set of modifiers for the press, one for each move and one for the release, hence the
        // size plus 2.
        test::drag (*page, at, path, std::vector<juce::ModifierKeys> (path.size() + 2, leftButton()));

        EXPECT_NEAR (rig::gateAmount (rig.engine.gate ("g")), 0.75, 1.0e-6);
        EXPECT_TRUE (rig::gateOn (rig.engine.gate ("g")));
        // All twelve moves belong to one step, so a single undo takes back the whole drag.
        EXPECT_EQ (rig.steps(), steps + 1);
        EXPECT_EQ (rig.lastStep(), "GATE INPUTS 1-2 > STEREO FX");
        EXPECT_EQ (rig.engine.stepDepth, 0);
        EXPECT_EQ (rig.said.strings.getLast(), "GATE  |  INPUTS 1-2 > STEREO FX  |  75 %");

        // Further than the top clamps at 100 %, still one more step for the next drag.
        test::drag (*page, at, { at.translated (0, -200) }, { leftButton(), leftButton(), leftButton() });
        // 200 px would add about 1.67 to the 0.75, so this checks the clamp; the comparison can be
        // exact because the result is the limit itself.
        EXPECT_EQ (rig::gateAmount (rig.engine.gate ("g")), 1.0);
        EXPECT_EQ (rig.steps(), steps + 2);
        EXPECT_EQ (rig.said.strings.getLast(), "GATE  |  INPUTS 1-2 > STEREO FX  |  100 %");
    }

    TEST_F (Gates, AWobbleOfTwoPixelsTogglesTheGate)
    {
        anEffectFedFromTheInputs (0.25);

        auto const at = centre ("audio", "in:1", "field:fx");
        auto const steps = rig.steps();
        // Two pixels either way are too little to count as a drag, so the release is taken as a
        // click. The amount has to stay exactly at 0.25, since even a tiny change would show that
        // the drag had begun.
        test::drag (*page, at, { at.translated (0, 2), at.translated (0, -2) }, std::vector<juce::ModifierKeys> (4, leftButton()));
        EXPECT_FALSE (rig::gateOn (rig.engine.gate ("g")));
        EXPECT_EQ (rig::gateAmount (rig.engine.gate ("g")), 0.25);
        EXPECT_EQ (rig.steps(), steps + 1);
        EXPECT_EQ (rig.lastStep(), "CLOSE INPUTS 1-2 > STEREO FX");

        // Lets the page take in the closed gate before the second click, which should open it
        // again.
        page->timerCallback();
        test::click (*page, at, leftButton());
        EXPECT_TRUE (rig::gateOn (rig.engine.gate ("g")));
        EXPECT_EQ (rig.lastStep(), "OPEN INPUTS 1-2 > STEREO FX");
    }

    // The right button and ctrl with the left button must act alike. The menu belongs to an
    // existing gate, so an empty socket gets neither a menu nor a new gate.
    TEST_F (Gates, APopupClickOpensTheMenuOfAGateOnlyAndNeverToggles)
    {
        anEffectFedFromTheInputs (0.5);

        auto const gateAt = centre ("audio", "in:1", "field:fx");
        auto const emptyAt = centre ("audio", "in:1", "out:1");
        auto const steps = rig.steps();
        for (auto const mods : { rightButton(), leftButton (ctrl) })
        {
            test::click (*page, emptyAt, mods);
            EXPECT_TRUE (menus.isEmpty());

            // The drag of 40 px would add a third to the amount if it were taken for a plain one.
            // It must also ask for the menu only once, although it has a press, a move and a
            // release.
            test::drag (*page, gateAt, { gateAt.translated (0, -40) }, { mods, mods, mods });
            EXPECT_EQ (menus, juce::StringArray ("g"));
            menus.clear();
        }
        // The count was taken before the loop, so this covers both kinds of popup click on both
        // sockets.
        EXPECT_EQ (rig.steps(), steps);
        EXPECT_TRUE (rig::gateOn (rig.engine.gate ("g")));
        EXPECT_EQ (rig::gateAmount (rig.engine.gate ("g")), 0.5);
        EXPECT_FALSE (rig.engine.findGate (rig::kAudio, "in:1", "out:1").isValid());
        EXPECT_TRUE (rig.said.isEmpty());
    }

    TEST_F (Gates, DiggingIntoAnOutputThatIsOffTurnsItOnFirstInASecondStep)
    {
        start();
        open();
        // The test depends on the port being off at the start; if it were on, digging would take
        // one step instead of two.
        ASSERT_FALSE (rig.engine.portOn ("out", "SYNTH OUT"));
        auto const steps = rig.steps();

        test::click (*page, centre ("midi", "midiin:KEYS", "midiout:SYNTH OUT"), leftButton());
        EXPECT_TRUE (rig.engine.portOn ("out", "SYNTH OUT"));
        EXPECT_TRUE (rig.engine.findGate (rig::kMidi, "midiin:KEYS", "midiout:SYNTH OUT").isValid());
        // One step for switching the port on and one for the gate. The gate's step is the last, so
        // undoing once takes the gate away and not the port's switch.
        EXPECT_EQ (rig.steps(), steps + 2);
        EXPECT_EQ (rig.lastStep(), "DIG MIDI IN KEYS > MIDI OUT SYNTH OUT");
        EXPECT_EQ (rig.said.strings.getLast(), "DUG  |  MIDI IN KEYS > MIDI OUT SYNTH OUT");

        // The port is on now: the next dig is one step.
        page->timerCallback();
        test::click (*page, centre ("midi", "midiin:all", "midiout:SYNTH OUT"), leftButton());
        // Three in all since the start, so this dig added just one.
        EXPECT_EQ (rig.steps(), steps + 3);
    }

    // The usual amount depends on the ends: 1.0 into a main output or from an input, 0.5 from
    // field to field. A MIDI gate isn't touched by the double click and keeps its 0.2.
    TEST_F (Gates, ADoubleClickPutsAnAudioGateBackToItsUsualAmount)
    {
        start();
        addField (rig.engine, "a", "VARO STEREO FX", rig::kEffect);
        addField (rig.engine, "b", "VARO STEREO FX", rig::kEffect);
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        addGate (rig.engine, "toMain", rig::kAudio, "field:a", "out:1", true, 0.2);
        addGate (rig.engine, "fieldToField", rig::kAudio, "field:a", "field:b", true, 0.2);
        addGate (rig.engine, "inToField", rig::kAudio, "in:1", "field:b", true, 0.2);
        addGate (rig.engine, "midi", rig::kMidi, "midiin:all", "field:n", true, 0.2);
        rig.engine.sync();
        open();

        struct Case
        {
            char const* uid;
            double amount;
        } const cases[] { { "toMain", 1.0 }, { "fieldToField", 0.5 }, { "inToField", 1.0 }, { "midi", 0.2 } };

        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.uid);
            auto const g = rig.engine.gate (c.uid);
            // The gate's own kind, source and destination lead to its socket, so the table needs
            // only the uid.
            auto const at = centre (rig::getString (g, rig::kind), rig::getString (g, rig::src), rig::getString (g, rig::dst));
            auto const steps = rig.steps();
            // The handler is called directly with a click count of 2. No presses or releases come
            // with it, so no toggles add to the step count.
            page->mouseDoubleClick (test::mouseAt (*page, at, leftButton(), at, 2));
            EXPECT_NEAR (rig::gateAmount (rig.engine.gate (c.uid)), c.amount, 1.0e-6);
            // 0.2 is the amount every gate started with, so a row that expects it is one where
            // nothing may change and no step may be made.
            EXPECT_EQ (rig.steps(), steps + (c.amount != 0.2 ? 1 : 0));
        }
    }

    // The percentage is rounded, 0.333 to 33 %. A closed gate is marked as such, and an open one
    // at zero explains why nothing comes through.
    TEST_F (Gates, TooltipsOfGatesTellAmountStateAndTrouble)
    {
        start();
        addField (rig.engine, "fx", "VARO STEREO FX", rig::kEffect);
        addGate (rig.engine, "closed", rig::kAudio, "in:1", "field:fx", false, 0.333);
        addGate (rig.engine, "nowhere", rig::kAudio, "field:fx", "out:1", true, 0.0);
        rig.engine.sync();
        open();

        EXPECT_EQ (page->tooltipFor (cell ("audio", "in:1", "field:fx")), "INPUTS 1-2 > STEREO FX  33 %  CLOSED");
        EXPECT_EQ (page->tooltipFor (cell ("audio", "field:fx", "out:1")), "STEREO FX > MAIN OUT  0 %  |  AMOUNT AT ZERO");
    }

    //==========================================================================
    // A press held while the rig changes under it.

    TEST_F (Gates, APressHeldThroughARebuildActsOnNothingWhenItsSocketWent)
    {
        start();
        addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool);
        rig.engine.sync();
        open();

        // The last socket of the page: its index passes the end once the rig shrinks.
        auto const last = page->cells.back();
        ASSERT_EQ (last.socket(), (GateSocket { rig::kMidi, "field:n", "midiout:SYNTH OUT" }));
        auto const at = last.area.getCentre();

        page->mouseDown (test::mouseAt (*page, at, leftButton(), at));
        // Both ends of the pressed socket vanish: the new rig has no field "n" and the only output
        // port is now "DRUMS".
        rig.engine.loadRigTree (rig::empty ("ELSEWHERE"), "RIG ELSEWHERE");
        rig.ports.setOutputs ({ "DRUMS" });
        page->timerCallback();
        ASSERT_LT (page->cells.size(), 8u);
        // Read after the new rig was loaded, so that only steps made by the held press are
        // counted.
        auto const steps = rig.steps();

        // Goes on with the gesture at the old place. The page has to look the pressed socket up by
        // its ends, find nothing and leave alone whatever is there now.
        page->mouseDrag (test::mouseAt (*page, at.translated (0, -30), leftButton(), at));
        page->mouseUp (test::mouseAt (*page, at.translated (0, -30), leftButton(), at));
        EXPECT_EQ (rig.steps(), steps);
        EXPECT_EQ (rig::container (rig.engine.rigTree, rig::GATES).getNumChildren(), 0);
        // "DRUMS" took the place of the old output, and digging into an output that is off would
        // switch it on, so this shows that the press didn't slip over to it.
        EXPECT_FALSE (rig.engine.portOn ("out", "DRUMS"));
        EXPECT_TRUE (rig.said.isEmpty());
        // The release clears the press even when it did nothing; otherwise a later gesture could
        // start from a socket that is gone.
        EXPECT_TRUE (page->pressed.isEmpty());
    }

    TEST_F (Gates, APressHeldThroughARebuildStillActsOnItsSocketWhereverItMoved)
    {
        start();
        open();
        // Keeps the position as a value, so it still names the old place after the socket has
        // moved.
        auto const before = cell ("midi", "midiin:KEYS", "midiout:SYNTH OUT").area.getCentre();
        page->mouseDown (test::mouseAt (*page, before, leftButton(), before));

        // A new field adds a MIDI column before the outputs: the socket moves right.
        addField (rig.engine, "t", "VARO TONE", rig::kInstrument);
        rig.engine.sync();
        page->timerCallback();
        // Makes sure the rebuild really moved the socket by a column; without that the checks
        // below would prove nothing.
        ASSERT_NE (cell ("midi", "midiin:KEYS", "midiout:SYNTH OUT").area.getCentre(), before);

        // Released at the old place, which is now the socket into "field:t". The gate must still
        // be dug where the press began, as the second check confirms.
        page->mouseUp (test::mouseAt (*page, before, leftButton(), before));
        EXPECT_TRUE (rig.engine.findGate (rig::kMidi, "midiin:KEYS", "midiout:SYNTH OUT").isValid());
        EXPECT_FALSE (rig.engine.findGate (rig::kMidi, "midiin:KEYS", "field:t").isValid());
    }

    //==========================================================================
    TEST_F (Gates, PicturesShowTheSocketUnderTheMouse)
    {
        // The rig mixes open and closed gates, different amounts, and audio and MIDI chains, so
        // that the pictures show many states of a socket at once.
        start (4, 4);
        addField (rig.engine, "u", "VARO NOTES", rig::kMidiTool);
        addField (rig.engine, "t", "VARO TONE", rig::kInstrument);
        addField (rig.engine, "fx", "VARO STEREO FX", rig::kEffect);
        addField (rig.engine, "x", "VARO GONE", rig::kEffect);
        addGate (rig.engine, "m1", rig::kMidi, "midiin:all", "field:u");
        addGate (rig.engine, "m2", rig::kMidi, "field:u", "field:t");
        addGate (rig.engine, "a1", rig::kAudio, "field:t", "field:fx", true, 0.5);
        addGate (rig.engine, "a2", rig::kAudio, "field:fx", "out:1", true, 0.8);
        addGate (rig.engine, "a3", rig::kAudio, "in:1", "field:fx", false, 0.3);
        addGate (rig.engine, "a4", rig::kAudio, "field:x", "out:2", true, 1.0);
        rig.engine.sync();

        // The socket under the mouse shows it: its cell is the only place
        // where the picture differs from one taken before the mouse came.
        std::map<Skin, juce::Image> wides, narrows;
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            SCOPED_TRACE (test::skinName (skin));
            // The skin has to be set before the page is made and painted, and the scope keeps it
            // for both widths.
            test::SkinScope scope (skin);
            open();
            test::PageFrame wide (*page);
            // Taken before the mouse moves, as the reference without any hover.
            auto const still = wide.createComponentSnapshot (wide.getLocalBounds());
            // The cell's area is in the page's coordinates, while the pictures show the frame
            // around it, so the rectangle is shifted by the page's position and widened to whole
            // pixels.
            auto const hovered = cell ("audio", "field:t", "field:fx").area.getSmallestIntegerContainer().translated (page->getX(), page->getY());
            page->mouseMove (test::mouseAt (*page, centre ("audio", "field:t", "field:fx"), {}, {}));
            // Scale 1.0 gives the same size as the still picture, so the two can be compared pixel
            // by pixel.
            wides[skin] = test::snapshot (wide, "gates-" + test::skinName (skin), 1.0f);
            EXPECT_TRUE (test::differIn (still, wides[skin], hovered)) << "the hovered socket shows";
            // Covers the strip from just below the hovered socket down to the end of the picture;
            // the area above and beside it isn't compared.
            auto const outside = wides[skin].getBounds().withTrimmedTop (hovered.getBottom() + 1);
            EXPECT_FALSE (test::differIn (still, wides[skin], outside)) << "nothing below the hovered socket changed";

            // Replaces the page that the wide frame was holding, so the wide pictures must all be
            // taken by now.
            open (500, 592);
            test::PageFrame narrow (*page);
            narrows[skin] = test::snapshot (narrow, "gates-narrow-" + test::skinName (skin), 1.0f);
        }
        // Compared after the loop, when both skins have left their pictures in the maps.
        EXPECT_FALSE (test::sameImages (wides[Skin::varo], wides[Skin::moravel])) << "the skins paint differently";
        EXPECT_FALSE (test::sameImages (narrows[Skin::varo], narrows[Skin::moravel])) << "the skins paint differently";
    }

} // namespace
} // namespace varo::moravel::ui
