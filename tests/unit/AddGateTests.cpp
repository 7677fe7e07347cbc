// Adding and removing fields and gates: a new field's default gates, the dig
// matrix of kinds and endpoints with its refusals, amounts and loops, the loop
// test, reopening a closed gate, filling a gate in and removing a field.

#include <gtest/gtest.h>

#include <vector>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{

    // Follows the destination's name in a refusal, so a whole status begins NO  |  MY SYNTH IS A
    // BOX ON YOUR DESK. The table of digs holds only the part before it, and the test adds the
    // rest.
    juce::String const boxText
        = " IS A BOX ON YOUR DESK: ITS AUDIO COMES IN ON ITS INPUTS (TO SEND IT AUDIO, DIG TO AN OUTPUT)";
    // Ends the message about an audio gate that closes a loop, after the names of its two ends.
    juce::String const loopText
        = "  |  THE WATER RUNS BACK UPHILL, ONE BLOCK LATE, THROUGH A SAFETY (NEVER ABOVE 95 %)";
    // Ends the refusal of a MIDI gate that would close a loop. MIDI gets no delayed loop as audio
    // does.
    juce::String const circleText = "  |  MIDI CAN'T RUN IN A CIRCLE";

    ProductInfo productNamed (test::FakeMaker const& maker, juce::String const& name)
    {
        ProductInfo info;
        maker.find (name, {}, info);
        return info;
    }

    // The names come in the order the tree keeps them, so comparing the lists checks the order and
    // also that no further property was written.
    juce::StringArray propertyNames (juce::ValueTree const& tree)
    {
        juce::StringArray names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());
        return names;
    }

    // An engine that is neither prepared nor synced, so these tests work on the rig tree alone and
    // no products are made. Every status the engine posts is collected in order.
    class Digging : public ::testing::Test
    {
    protected:
        Digging()
        {
            engine.onStatus = [this] (juce::String const& text) { statuses.add (text); };
        }

        // A ValueTree is a handle on shared data, so what these two return also shows edits made
        // later.
        juce::ValueTree fields() const { return engine.rigTree.getChildWithName (rig::FIELDS); }
        juce::ValueTree gates() const { return engine.rigTree.getChildWithName (rig::GATES); }

        // Writes the element through the rig builder and not through Engine::addField, so it
        // brings no default gates and leaves nothing to undo. The refused digs rely on that when
        // they expect canUndo() to be false.
        void addFieldElement (juce::String const& uid, juce::String const& product, juce::String const& kind)
        {
            test::addField (engine, uid, product, kind);
        }

        // Lays a gate as given, without the checks of Engine::addGate, so a test can set up closed
        // gates, loop gates and ends that name no field. The amount is always 1.0.
        juce::ValueTree addGateElement (juce::String const& uid, juce::String const& kind, juce::String const& src,
                                        juce::String const& dst, bool on = true, bool loop = false)
        {
            return test::addGate (engine, uid, kind, src, dst, on, 1.0, loop);
        }

        // The whole rig as text. Two equal texts mean that no element, property or order has
        // changed.
        juce::String xml() const { return engine.rigTree.toXmlString(); }

        juce::StringArray titles() const { return test::undoTitles (engine); }

        // The engine is built from the maker and the ports, so they are declared before it and
        // outlive it.
        test::FakeMaker maker;
        NoPorts ports;
        Engine engine { maker, ports };
        juce::StringArray statuses;
    };

    //==========================================================================
    // The dig matrix, in a rig of four fields and one gate:
    //   fa TONE (instrument), fb STEREO FX (effect), fh MY SYNTH (a box on the
    //   desk), fm NOTES (MIDI tool); audio field:fa > out:1.

    class DigMatrix : public Digging
    {
    protected:
        void SetUp() override
        {
            addFieldElement ("fa", "VARO TONE", rig::kInstrument);
            addFieldElement ("fb", "VARO STEREO FX", rig::kEffect);
            addFieldElement ("fh", "MY SYNTH", rig::kHardware);
            addFieldElement ("fm", "VARO NOTES", rig::kMidiTool);
            // Makes fa a field that already runs to the main out, which is why some digs from fa
            // into another field get an amount of 0.5.
            addGateElement ("ga", rig::kAudio, "field:fa", rig::kMain);
        }
    };

    struct DigCase
    {
        char const* name;
        char const* kind;
        char const* src;
        char const* dst;
        bool dug;
        double amount;      // of a dug gate
        bool loop;          // a dug gate closes a loop
        char const* status; // what is posted, empty for nothing
    };

    // The amount given for a refused dig. It is not compared, as the test returns before it looks
    // at a gate.
    constexpr double none = 0.0;

    // A dug gate gets 1.0, with two exceptions. From a field that already runs to the main out
    // into another field it gets 0.5, even when the destination names nothing, and an audio gate
    // that closes a loop gets 0.4f. The kind is matched by its exact text: "MIDI" and "Audio" both
    // follow the MIDI rules. No dug row may repeat the kind and ends of ga, because addGate would
    // return ga itself instead of a new gate.
    DigCase const digCases[] = {
        // Audio from an input pair or a field, into an output pair, a field or a side chain.
        { "AudioInputToField", "audio", "in:1", "field:fb", true, 1.0, false, "" },
        { "AudioInputToOutput", "audio", "in:1", "out:2", true, 1.0, false, "" },
        { "AudioFieldToMain", "audio", "field:fb", "out:1", true, 1.0, false, "" },
        { "AudioFieldToOutput", "audio", "field:fa", "out:3", true, 1.0, false, "" },
        { "AudioToFieldFromAFieldHeardOnMain", "audio", "field:fa", "field:fb", true, 0.5, false, "" },
        { "AudioToFieldFromAFieldNotOnMain", "audio", "field:fb", "field:fa", true, 1.0, false, "" },
        { "AudioToSideChainStaysWhole", "audio", "field:fa", "field:fb:side", true, 1.0, false, "" },
        { "AudioToAFieldNamingNothing", "audio", "field:fa", "field:nobody", true, 0.5, false, "" },
        { "AudioFromAFieldNamingNothing", "audio", "field:nobody", "out:1", true, 1.0, false, "" },
        { "AudioIntoItsOwnSideChainLoops", "audio", "field:fa", "field:fa:side", true, (double) 0.4f, true,
          "A LOOP  |  TONE > TONE SIDE CHAIN  |  THE WATER RUNS BACK UPHILL, ONE BLOCK LATE, THROUGH A SAFETY (NEVER ABOVE 95 %)" },
        // Audio refused silently.
        { "AudioFieldToItself", "audio", "field:fa", "field:fa", false, none, false, "" },
        { "AudioFromMidiIn", "audio", "midiin:all", "field:fa", false, none, false, "" },
        { "AudioFromOutput", "audio", "out:1", "field:fa", false, none, false, "" },
        { "AudioFromSideChain", "audio", "field:fa:side", "out:1", false, none, false, "" },
        { "AudioToInput", "audio", "field:fa", "in:1", false, none, false, "" },
        { "AudioToMidiOut", "audio", "field:fa", "midiout:Synth", false, none, false, "" },
        { "AudioFromUnparsedPair", "audio", "in:0", "field:fa", false, none, false, "" },
        { "AudioToUnparsedPair", "audio", "field:fa", "out:17", false, none, false, "" },
        { "AudioFromNothing", "audio", "", "out:1", false, none, false, "" },
        // Audio into a box on the desk.
        { "AudioIntoABox", "audio", "field:fa", "field:fh", false, none, false, "NO  |  MY SYNTH" },
        { "AudioIntoABoxSideChain", "audio", "field:fa", "field:fh:side", false, none, false, "NO  |  MY SYNTH SIDE CHAIN" },
        { "AudioFromAnInputIntoABox", "audio", "in:1", "field:fh", false, none, false, "NO  |  MY SYNTH" },
        // MIDI from a MIDI input or a field, into a field or a MIDI output.
        { "MidiEveryInputToField", "midi", "midiin:all", "field:fa", true, 1.0, false, "" },
        { "MidiInputToField", "midi", "midiin:Keys", "field:fa", true, 1.0, false, "" },
        { "MidiFieldToField", "midi", "field:fm", "field:fa", true, 1.0, false, "" },
        { "MidiFieldToMidiOut", "midi", "field:fa", "midiout:Synth", true, 1.0, false, "" },
        { "MidiInputToMidiOut", "midi", "midiin:Keys", "midiout:Synth", true, 1.0, false, "" },
        { "MidiIntoABox", "midi", "field:fm", "field:fh", true, 1.0, false, "" },
        { "AnyOtherKindFollowsMidi", "MIDI", "midiin:all", "field:fa", true, 1.0, false, "" },
        // MIDI refused silently.
        { "MidiEveryInputToMain", "midi", "midiin:all", "out:1", false, none, false, "" },
        { "MidiIntoSideChain", "midi", "field:fm", "field:fa:side", false, none, false, "" },
        { "MidiFromInputPair", "midi", "in:1", "field:fa", false, none, false, "" },
        { "MidiFieldToItself", "midi", "field:fa", "field:fa", false, none, false, "" },
        { "AnyOtherKindRefusedToMain", "Audio", "field:fa", "out:1", false, none, false, "" },
        // A MIDI gate into its own field's side chain is outside the table.
        { "MidiIntoOwnSideChain", "midi", "field:fa", "field:fa:side", false, none, false, "" },
    };

    // Each row runs on a fixture of its own, so a gate dug by one row cannot change the amount or
    // the loop test of another.
    class DigCases : public DigMatrix, public ::testing::WithParamInterface<DigCase>
    {
    };

    TEST_P (DigCases, DigsOrRefusesByTheTable)
    {
        auto const& c = GetParam();
        auto const before = xml();

        auto const uid = engine.addGate (c.kind, c.src, c.dst);

        // Only the refusals for a box are cut short in the table. Other texts, such as the loop
        // message, stand there in full and are compared as they are.
        juce::String expectedStatus { c.status };
        if (expectedStatus.startsWith ("NO  |  "))
            expectedStatus << boxText;
        // With no status expected the list itself has to be empty, so posting an empty text would
        // fail as well.
        EXPECT_EQ (statuses, expectedStatus.isEmpty() ? juce::StringArray() : juce::StringArray { expectedStatus });

        // A refusal returns an empty uid, leaves the rig as it was and opens no undo step. The
        // checks after this block need a gate, hence the return.
        if (! c.dug)
        {
            EXPECT_TRUE (uid.isEmpty());
            EXPECT_EQ (xml(), before);
            EXPECT_FALSE (engine.undo.canUndo());
            return;
        }

        // New uids have ten characters, while those laid by hand have two, so this also shows that
        // a gate was made and not an old one returned.
        ASSERT_EQ (uid.length(), 10);
        // A new gate is appended, so it is the last child.
        auto const g = gates().getChild (gates().getNumChildren() - 1);
        EXPECT_EQ (rig::getString (g, rig::uid), uid);

        // The loop property is written only for a gate that closes a loop; on any other gate it is
        // absent, not false.
        juce::StringArray expectedNames { "uid", "kind", "src", "dst", "on", "amount", "channel", "transpose" };
        if (c.loop)
            expectedNames.add ("loop");
        EXPECT_EQ (propertyNames (g), expectedNames);

        EXPECT_EQ (g[rig::kind].toString(), c.kind);
        EXPECT_EQ (g[rig::src].toString(), c.src);
        EXPECT_EQ (g[rig::dst].toString(), c.dst);
        // The type is checked as well as the value, because the casts would also accept an int or
        // a text that converts to the same thing.
        EXPECT_TRUE (g[rig::on].isBool());
        EXPECT_TRUE ((bool) g[rig::on]);
        EXPECT_TRUE (g[rig::amount].isDouble());
        EXPECT_EQ ((double) g[rig::amount], c.amount);
        EXPECT_TRUE (g[rig::channel].isInt());
        EXPECT_EQ ((int) g[rig::channel], 0);
        EXPECT_EQ ((int) g[rig::transpose], 0);

        // The dig is the only step in the history, since laying the rig left none.
        EXPECT_EQ (titles().size(), 1);
        EXPECT_TRUE (titles()[0].startsWith ("DIG "));
    }

    // GoogleTest wants unique names of letters, digits and underscores for the cases, so each row
    // carries one in that form.
    INSTANTIATE_TEST_SUITE_P (KindsAndEnds, DigCases, ::testing::ValuesIn (digCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    TEST_F (DigMatrix, DiggingBackUphillMakesALoopForAudioAndRefusesMidi)
    {
        auto const forward = engine.addGate (rig::kAudio, "field:fa", "field:fb");
        ASSERT_FALSE (forward.isEmpty());
        EXPECT_TRUE (statuses.isEmpty());

        auto const before = xml();
        // With fa running into fb, a gate from fb to fa closes a circle. For MIDI that is refused
        // outright, with a message but no step and no change to the rig.
        auto const midi = engine.addGate (rig::kMidi, "field:fb", "field:fa");
        EXPECT_TRUE (midi.isEmpty());
        EXPECT_EQ (xml(), before);
        EXPECT_EQ (statuses, juce::StringArray { "NO  |  STEREO FX > TONE" + circleText });

        // The same two ends in audio are dug, marked as a loop and given the low amount. The
        // refused MIDI dig before must have left nothing behind that would get in the way.
        auto const back = engine.addGate (rig::kAudio, "field:fb", "field:fa");
        ASSERT_FALSE (back.isEmpty());
        auto const g = engine.gate (back);
        EXPECT_TRUE ((bool) g[rig::loop]);
        EXPECT_EQ ((double) g[rig::amount], (double) 0.4f);
        // The amount is the float 0.4f widened to double, about 0.400000006. It is therefore just
        // above the double 0.4, and a comparison with plain 0.4 would fail.
        EXPECT_GT ((double) g[rig::amount], 0.4);
        // The forward dig said nothing and the MIDI refusal took the first place, so the loop
        // message is the second. The titles on the next line run newest first.
        EXPECT_EQ (statuses[1], "A LOOP  |  STEREO FX > TONE" + loopText);
        EXPECT_EQ (titles().joinIntoString ("|"), "DIG STEREO FX > TONE|DIG TONE > STEREO FX");
    }

    TEST_F (DigMatrix, WithoutAStatusCallbackTheRefusalIsTheSame)
    {
        // Calling an empty std::function throws, so the engine has to test the callback before it
        // posts. The digs below go through both places that have something to say: the refusal for
        // a box and the loop message.
        engine.onStatus = nullptr;
        auto const before = xml();

        EXPECT_TRUE (engine.addGate (rig::kAudio, "field:fa", "field:fh").isEmpty());
        EXPECT_EQ (xml(), before);
        EXPECT_FALSE (engine.addGate (rig::kAudio, "field:fa", "field:fa:side").isEmpty());
    }

    TEST_F (DigMatrix, AClosedGateIsReopenedAndAnOpenOneReturned)
    {
        // The handle refers to the same element the engine edits, so reopening the gate can be
        // read through it below.
        auto closed = addGateElement ("gc", rig::kAudio, "field:fa", "field:fb:side", false);
        auto const before = xml();

        EXPECT_EQ (engine.addGate (rig::kAudio, "field:fa", "field:fb:side"), "gc");
        EXPECT_TRUE ((bool) closed[rig::on]);
        EXPECT_EQ (gates().getNumChildren(), 2);
        EXPECT_EQ (titles(), juce::StringArray { "OPEN TONE > STEREO FX SIDE CHAIN" });

        // The gate is open by now, so digging it again returns its uid without a change or a
        // second step. The single undo below therefore has to close it again.
        EXPECT_EQ (engine.addGate (rig::kAudio, "field:fa", "field:fb:side"), "gc");
        EXPECT_EQ (titles().size(), 1);

        engine.undo.undo();
        EXPECT_EQ (xml(), before);
    }

    TEST_F (DigMatrix, AGateOfAnotherKindBetweenTheSameEndsIsNotReused)
    {
        addGateElement ("gm", rig::kMidi, "field:fm", "field:fa", false);

        // The kind is compared as text when a gate is looked for, so "MIDI" does not find gm,
        // which is of kind "midi". A new gate is made and gm stays closed.
        auto const uid = engine.addGate ("MIDI", "field:fm", "field:fa");
        EXPECT_NE (uid, "gm");
        EXPECT_FALSE ((bool) engine.gate ("gm")[rig::on]);
    }

    TEST_F (DigMatrix, InsideACompoundEditADigOpensNoStep)
    {
        // Gives the history a first step. With stepDepth above 0 an edit opens no step of its own
        // but joins the last one, so TEMPO stays the only title.
        engine.setTempo (140.0, true);
        engine.stepDepth = 1;
        engine.addGate (rig::kAudio, "in:1", "field:fb");
        engine.addGate (rig::kAudio, "field:fa", "field:fb");
        engine.stepDepth = 0;

        EXPECT_EQ (titles(), juce::StringArray { "TEMPO" });
        // The gate laid by SetUp and the two dug here, so the digs took effect although they
        // opened no step.
        EXPECT_EQ (gates().getNumChildren(), 3);
    }

    TEST_F (DigMatrix, AmountIsHalfOnlyWhenTheSourceRunsToTheMainOut)
    {
        // A closed gate to the main out counts; a gate to another output does not.
        addGateElement ("g1", rig::kAudio, "field:fb", rig::kMain, false);
        addGateElement ("g2", rig::kAudio, "field:fm", "out:2");

        // Neither dig closes a loop, as no gate leads from fa to another field; a loop would give
        // 0.4 instead. fb gets 0.5 from its gate to the main out although that gate is closed, and
        // fm keeps 1.0 because out:2 is not the main out.
        EXPECT_EQ ((double) engine.gate (engine.addGate (rig::kAudio, "field:fb", "field:fa"))[rig::amount], 0.5);
        EXPECT_EQ ((double) engine.gate (engine.addGate (rig::kAudio, "field:fm", "field:fa"))[rig::amount], 1.0);
    }

    //==========================================================================
    // wouldLoop over gates laid by hand: fields a, b, c, d.

    struct GateSpec
    {
        // A gate laid by hand before the call under test, used by both the loop table and the
        // table of added fields.
        char const* kind;
        char const* src;
        char const* dst;
        bool on;
        bool loop;
    };

    // The gates already laid, then the ends of the gate asked about. No field elements are made
    // for a to d, so the answer has to come from the gates alone.
    struct LoopCase
    {
        char const* name;
        std::vector<GateSpec> gates;
        char const* src;
        char const* dst;
        bool loops;
    };

    // A new gate loops when its source can be reached from its destination along the laid gates.
    // For c to a in AroundAChain the walk goes from a to b and from b to c, which is the source.
    // Closed gates, MIDI gates and gates into side chains count, gates already marked as loops do
    // not. In ACircleElsewhereEnds the walk from b comes round to b without meeting a, so it has
    // to remember where it has been or it would not end. Ends that are not fields cannot loop, not
    // even midiout:a, which shares a name with field a.
    std::vector<LoopCase> const loopCases = {
        { "BackAfterForward", { { "audio", "field:a", "field:b", true, false } }, "field:b", "field:a", true },
        { "ClosedGatesCount", { { "audio", "field:a", "field:b", false, false } }, "field:b", "field:a", true },
        { "LoopGatesDoNot", { { "audio", "field:a", "field:b", true, true } }, "field:b", "field:a", false },
        { "MidiGatesCount", { { "midi", "field:a", "field:b", true, false } }, "field:b", "field:a", true },
        { "SideChainsCount", { { "audio", "field:a", "field:b:side", true, false } }, "field:b", "field:a", true },
        { "BackIntoTheSideChain", { { "audio", "field:a", "field:b", true, false } }, "field:b", "field:a:side", true },
        { "OwnSideChain", {}, "field:a", "field:a:side", true },
        { "AroundAChain",
          { { "audio", "field:a", "field:b", true, false }, { "midi", "field:b", "field:c", true, false } },
          "field:c", "field:a", true },
        { "DownAChain",
          { { "audio", "field:a", "field:b", true, false }, { "audio", "field:b", "field:c", true, false } },
          "field:a", "field:c", false },
        { "ACircleElsewhereEnds",
          { { "audio", "field:b", "field:c", true, false },
            { "audio", "field:c", "field:d", true, false },
            { "audio", "field:d", "field:b", true, false } },
          "field:a", "field:b", false },
        { "OutputsAndInputsBreakNothing",
          { { "audio", "field:a", "out:1", true, false }, { "audio", "in:1", "field:a", true, false } },
          "field:a", "field:a", true },
        { "FromAnInput", { { "audio", "field:a", "field:b", true, false } }, "in:1", "field:a", false },
        { "ToTheMain", { { "audio", "field:a", "field:b", true, false } }, "field:b", "out:1", false },
        { "FromEveryMidiIn", {}, "midiin:all", "field:a", false },
        { "FromASideChain", { { "audio", "field:a", "field:b", true, false } }, "field:b:side", "field:a", false },
        { "ToAMidiOut", {}, "field:a", "midiout:a", false },
    };

    class WouldLoop : public Digging, public ::testing::WithParamInterface<LoopCase>
    {
    };

    TEST_P (WouldLoop, FollowsTheGatesThatRunDownhill)
    {
        int n = 0;
        for (auto const& g : GetParam().gates)
            addGateElement ("g" + juce::String (++n), g.kind, g.src, g.dst, g.on, g.loop);

        // Only asks the question: no gate is dug, so the source and destination need not make a
        // gate that addGate would accept.
        EXPECT_EQ (engine.wouldLoop (GetParam().src, GetParam().dst), GetParam().loops);
    }

    INSTANTIATE_TEST_SUITE_P (Graphs, WouldLoop, ::testing::ValuesIn (loopCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    // addField and its default gates.

    struct AddCase
    {
        char const* name;
        char const* product;
        std::vector<GateSpec> already;               // gates in the rig before
        std::vector<std::pair<char const*, char const*>> newGates;  // kind and destination or source
    };

    // An instrument gets an audio gate to the main out, and a MIDI gate from every input unless
    // some gate already starts at midiin:all. That gate counts whatever its kind or destination
    // and even when it is closed; one from a single named input does not. "out" and "in" in the
    // last column name the two default gates, in the order they are expected.
    std::vector<AddCase> const addCases = {
        { "InstrumentGetsAudioAndMidi", "VARO TONE", {}, { { "audio", "out" }, { "midi", "in" } } },
        { "MonoInstrumentGetsAudioAndMidi", "VARO MONO", {}, { { "audio", "out" }, { "midi", "in" } } },
        { "InstrumentAfterAGateFromEveryInput", "VARO TONE",
          { { "midi", "midiin:all", "field:x", true, false } }, { { "audio", "out" } } },
        { "AnyGateFromEveryInputCounts", "VARO TONE",
          { { "audio", "midiin:all", "midiout:Synth", false, false } }, { { "audio", "out" } } },
        { "AGateFromOneInputDoesNot", "VARO TONE",
          { { "midi", "midiin:Keys", "field:x", true, false } }, { { "audio", "out" }, { "midi", "in" } } },
        { "EffectGetsTheMainOut", "VARO STEREO FX", {}, { { "audio", "out" } } },
        { "MidiToolGetsNothing", "VARO NOTES", {}, {} },
    };

    class AddField : public Digging, public ::testing::WithParamInterface<AddCase>
    {
    };

    TEST_P (AddField, AddsTheFieldWithItsDefaultGatesInOneStep)
    {
        int n = 0;
        for (auto const& g : GetParam().already)
            addGateElement ("g" + juce::String (++n), g.kind, g.src, g.dst, g.on, g.loop);
        // Taken after the rows' own gates are laid, so that the new ones can be found behind them
        // by index.
        auto const gatesBefore = gates().getNumChildren();
        auto const before = xml();

        auto const product = productNamed (maker, GetParam().product);
        auto const uid = engine.addField (product);

        ASSERT_EQ (uid.length(), 10);
        auto const f = engine.field (uid);
        ASSERT_TRUE (f.isValid());
        EXPECT_EQ (fields().indexOf (f), fields().getNumChildren() - 1);
        // The complete list: a field fresh from addField carries no state, as that is written when
        // a field with a product is removed.
        EXPECT_EQ (propertyNames (f), (juce::StringArray { "uid", "product", "format", "kind", "on", "level" }));
        EXPECT_EQ (f[rig::product].toString(), product.name);
        EXPECT_EQ (f[rig::format].toString(), "VST3");
        EXPECT_EQ (f[rig::kind].toString(), product.kind);
        EXPECT_TRUE ((bool) f[rig::on]);
        EXPECT_EQ ((double) f[rig::level], 1.0);

        auto const& expected = GetParam().newGates;
        // An assertion, so that the loop below does not read past the gates that are there.
        // Comparing by index checks their order too.
        ASSERT_EQ (gates().getNumChildren() - gatesBefore, (int) expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            auto const g = gates().getChild (gatesBefore + (int) i);
            auto const [kind, end] = expected[i];
            EXPECT_EQ (g[rig::kind].toString(), kind);
            // Made into a String because == between two char pointers would compare addresses and
            // not text.
            if (juce::String (end) == "out")
            {
                EXPECT_EQ (g[rig::src].toString(), "field:" + uid);
                EXPECT_EQ (g[rig::dst].toString(), rig::kMain);
            }
            else
            {
                EXPECT_EQ (g[rig::src].toString(), rig::kAllMidiIn);
                EXPECT_EQ (g[rig::dst].toString(), "field:" + uid);
            }
            EXPECT_EQ ((double) g[rig::amount], 1.0);
            EXPECT_TRUE ((bool) g[rig::on]);
        }

        // The field and its gates make one step, titled after the field alone, so a single undo
        // below takes all of them back.
        EXPECT_EQ (titles(), juce::StringArray { "ADD " + rig::shortName (product.name) });
        // Has to be back at 0 after the call, or the next edit would join this step instead of
        // opening its own.
        EXPECT_EQ (engine.stepDepth, 0);

        engine.undo.undo();
        EXPECT_EQ (xml(), before);
    }

    INSTANTIATE_TEST_SUITE_P (Products, AddField, ::testing::ValuesIn (addCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Digging, ASecondInstrumentGetsOnlyItsAudioGate)
    {
        auto const tone = productNamed (maker, "VARO TONE");
        engine.addField (tone);
        auto const second = engine.addField (tone);

        // Two gates for the first instrument and one for the second: the first one's gate from
        // every MIDI input means the second gets none.
        EXPECT_EQ (gates().getNumChildren(), 3);
        EXPECT_EQ (engine.findGate (rig::kMidi, rig::kAllMidiIn, "field:" + second).isValid(), false);
        EXPECT_TRUE (engine.findGate (rig::kAudio, "field:" + second, rig::kMain).isValid());
    }

    TEST_F (Digging, AFieldAddedInsideACompoundEditOpensNoStep)
    {
        engine.setTempo (140.0, true);
        engine.stepDepth = 1;
        engine.addField (productNamed (maker, "VARO TONE"));
        // addField must hand back the depth it found. Resetting it to 0 would end the caller's
        // compound edit halfway.
        EXPECT_EQ (engine.stepDepth, 1);
        engine.stepDepth = 0;

        EXPECT_EQ (titles(), juce::StringArray { "TEMPO" });
    }

    TEST_F (Digging, AnyProductIsWrittenUnchecked)
    {
        // A name, format and kind that the maker was never asked about. addField copies them into
        // the rig as they are.
        ProductInfo odd;
        odd.name = "SOMETHING ELSE";
        odd.format = "LV2";
        odd.kind = "GADGET";
        odd.outs = 2;

        auto const uid = engine.addField (odd);
        auto const f = engine.field (uid);
        EXPECT_EQ (f[rig::product].toString(), "SOMETHING ELSE");
        EXPECT_EQ (f[rig::format].toString(), "LV2");
        EXPECT_EQ (f[rig::kind].toString(), "GADGET");
        // One gate, where an instrument in an empty rig gets two and a MIDI tool none.
        EXPECT_EQ (gates().getNumChildren(), 1);
        EXPECT_EQ (titles(), juce::StringArray { "ADD SOMETHING ELSE" });
    }

    TEST_F (Digging, FindGateTakesTheFirstMatchInChildOrder)
    {
        // g1 and g2 are equal but for their uid, which addGate itself would not allow as it
        // returns the gate already there.
        addGateElement ("g1", rig::kAudio, "field:a", "field:b");
        addGateElement ("g2", rig::kAudio, "field:a", "field:b");
        addGateElement ("g3", rig::kMidi, "field:a", "field:b");

        EXPECT_EQ (engine.findGate (rig::kAudio, "field:a", "field:b")[rig::uid].toString(), "g1");
        EXPECT_EQ (engine.findGate (rig::kMidi, "field:a", "field:b")[rig::uid].toString(), "g3");
        // The ends have a direction, so the reverse pair finds nothing. As with an unknown uid
        // further down, the result is then an invalid tree.
        EXPECT_FALSE (engine.findGate (rig::kAudio, "field:b", "field:a").isValid());
        EXPECT_EQ (engine.gate ("g2")[rig::uid].toString(), "g2");
        EXPECT_FALSE (engine.gate ("g9").isValid());
    }

    //==========================================================================
    // Removing.

    class Removing : public Digging
    {
    protected:
        // Around fb there is a gate of each sort: g1 and g2 run into it, g5 is a closed one into
        // its side chain, and g4 and g7 run out of it, g7 as a loop. g3 and g6 do not touch it.
        void SetUp() override
        {
            addFieldElement ("fa", "VARO TONE", rig::kInstrument);
            addFieldElement ("fb", "VARO STEREO FX", rig::kEffect);
            addFieldElement ("fc", "VARO MONO", rig::kInstrument);
            addGateElement ("g1", rig::kMidi, rig::kAllMidiIn, "field:fb");
            addGateElement ("g2", rig::kAudio, "field:fa", "field:fb");
            addGateElement ("g3", rig::kAudio, "field:fa", rig::kMain);
            addGateElement ("g4", rig::kAudio, "field:fb", rig::kMain);
            addGateElement ("g5", rig::kAudio, "field:fc", "field:fb:side", false);
            addGateElement ("g6", rig::kAudio, "field:fc", "field:fa");
            addGateElement ("g7", rig::kAudio, "field:fb", "field:fa", true, true);
        }

        // In child order, so that a comparison also shows whether the gates left over kept their
        // places.
        juce::StringArray gateUids() const
        {
            juce::StringArray uids;
            for (auto const& g : gates())
                uids.add (g[rig::uid].toString());
            return uids;
        }
    };

    TEST_F (Removing, ARemovedFieldTakesEveryGateFromToAndIntoItsSideChain)
    {
        auto const before = xml();

        engine.removeField ("fb");

        EXPECT_FALSE (engine.field ("fb").isValid());
        // g1 and g2 are neighbours, as are g4 and g5. A forward walk that steps on after each
        // removal would skip the second of such a pair and leave it in the rig.
        EXPECT_EQ (gateUids(), (juce::StringArray { "g3", "g6" }));
        EXPECT_EQ (titles(), juce::StringArray { "REMOVE STEREO FX" });
        EXPECT_TRUE (statuses.isEmpty());

        // Undo has to put the field and its five gates back in their old places, since the text
        // shows the order, and redo has to reach the same rig again.
        auto const after = xml();
        engine.undo.undo();
        EXPECT_EQ (xml(), before);
        engine.undo.redo();
        EXPECT_EQ (xml(), after);
    }

    TEST_F (Removing, FillingAGateInRemovesOnlyIt)
    {
        auto const before = xml();
        engine.removeGate ("g5");

        // g5 goes from the middle of the list, so the undo below must put it back between g4 and
        // g6, not at the end.
        EXPECT_EQ (gateUids(), (juce::StringArray { "g1", "g2", "g3", "g4", "g6", "g7" }));
        EXPECT_EQ (titles(), juce::StringArray { "FILL IN MONO > STEREO FX SIDE CHAIN" });
        engine.undo.undo();
        EXPECT_EQ (xml(), before);
    }

    TEST_F (Removing, InsideACompoundEditNeitherOpensAStep)
    {
        engine.setTempo (140.0, true);
        // A depth of 2 shows that the removals leave the caller's value alone and do not just set
        // it to 1 or 0. Both edits join the TEMPO step.
        engine.stepDepth = 2;
        engine.removeGate ("g1");
        engine.removeField ("fa");
        EXPECT_EQ (engine.stepDepth, 2);
        engine.stepDepth = 0;

        EXPECT_EQ (titles(), juce::StringArray { "TEMPO" });
    }

    //==========================================================================
    // The product's state goes with the removed field and comes back on undo.
    // This needs the tree listener and the field sync to make the products.

    TEST (RemoveFieldWithProduct, BringsTheProductBackWholeOnUndo)
    {
        test::FakeMaker maker;
        NoPorts ports;
        Engine engine { maker, ports };
        engine.prepareToPlay (44100.0, 512);

        ProductInfo tone;
        ASSERT_TRUE (maker.find ("VARO TONE", {}, tone));
        auto const uid = engine.addField (tone);
        // Makes the node and the product for the field; until then the field is only an element in
        // the tree.
        engine.sync();

        // Borrowed from the engine, as is the product below. Neither may be used after the sync
        // that follows the removal, which drops the node.
        auto* node = engine.fieldNode (uid);
        ASSERT_NE (node, nullptr);
        auto* product = dynamic_cast<test::FakeProduct*> (node->instance.get());
        ASSERT_NE (product, nullptr);
        // Two values set by hand, so that at the end a product given its state back can be told
        // from one made afresh.
        product->stateText = "TURNED DOWN";
        product->setParameter ("level", 0.25f);

        // A deep copy, taken while the field has no state written, so later edits to the rig do
        // not reach it.
        auto const before = engine.rigTree.createCopy();
        // This handle keeps the element alive once it has left the tree, so the state written into
        // it during the removal can still be read.
        auto removed = engine.field (uid);

        engine.removeField (uid);
        EXPECT_TRUE (removed[rig::state].toString().isNotEmpty());
        EXPECT_EQ (removed[rig::stateFormat].toString(), "VST3");
        engine.sync();
        EXPECT_EQ (engine.fieldNode (uid), nullptr);

        // Brings back the field's element but not its product, which has to wait for the next
        // sync.
        engine.undo.undo();

        // Only the state written past the undo history differs.
        auto back = engine.rigTree.createCopy();
        // Looked up in the copy, so that taking the two state properties out for the comparison
        // leaves the engine's rig with the state that the sync below needs.
        auto backField = rig::findByUid (back.getChildWithName (rig::FIELDS), uid);
        EXPECT_TRUE (backField.hasProperty (rig::state));
        EXPECT_TRUE (backField.hasProperty (rig::stateFormat));
        backField.removeProperty (rig::state, nullptr);
        backField.removeProperty (rig::stateFormat, nullptr);
        EXPECT_EQ (back.toXmlString(), before.toXmlString());

        // Makes a new node and a new product, which gets its text and its level back from the
        // state kept in the element.
        engine.sync();
        auto* again = engine.fieldNode (uid);
        ASSERT_NE (again, nullptr);
        auto* restored = dynamic_cast<test::FakeProduct*> (again->instance.get());
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->stateText, "TURNED DOWN");
        EXPECT_FLOAT_EQ (restored->parameterValue ("level"), 0.25f);
    }

} // namespace
} // namespace varo::moravel
