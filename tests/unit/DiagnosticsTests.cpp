// Why a field is silent and why a gate carries nothing: every rule, in its
// order, with the first one that applies giving the answer.

#include <gtest/gtest.h>

#include <functional>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using test::addBox;
    using test::addField;
    using test::addGate;

    // One row of the rule table: setup writes the rig, ins sets how many inputs the interface has,
    // and expected is the whole answer, compared letter by letter. An empty expected text means
    // that no rule applies, so the field has nothing to report.
    struct FieldCase
    {
        char const* name;
        int ins;  // the interface's inputs
        std::function<void (Engine&)> setup;  // writes the FIELD "f" and what goes with it
        char const* expected;
    };

    class FieldWhy : public ::testing::TestWithParam<FieldCase>
    {
    protected:
        test::FakeMaker maker;
        // DESK is the only port the hub knows, so a box on another name, or on the same name in
        // other letters, counts as unplugged. Hub and maker stand before the engine because it is
        // built from them: members are constructed in this order and destroyed in reverse.
        test::FakePortHub ports { {}, { "DESK" } };
        Engine engine { maker, ports };
    };

    TEST_P (FieldWhy, TheFirstRuleThatAppliesAnswers)
    {
        auto const& c = GetParam();
        // The rig is written first and the engine is prepared afterwards, so opening errors and
        // the input count are both known when the answer is read.
        c.setup (engine);
        engine.prepareFor (c.ins, 2, 48000.0, 512);
        EXPECT_EQ (engine.fieldWhy ("f"), juce::String (c.expected));
    }

    // A box on the desk that plays: its port is there, its pair is there, one gate is open.
    juce::ValueTree playingBox (Engine& e, int pair = 1, double late = 0.0)
    {
        // Passes every box rule at its defaults, so a case breaks just the one rule it is about.
        // The tree is returned for cases that change a property afterwards, such as switching the
        // box off.
        auto box = addBox (e, "f", "DESK", pair, late);
        addGate (e, "g", rig::kAudio, "field:f", "out:1");
        return box;
    }

    // Written without an undo manager, so the rig changes and the history does not.
    void lookahead (Engine& e, double ms) { e.rigTree.setProperty (rig::lookahead, ms, nullptr); }

    // The boxes show the order and the limits. Pair n needs inputs 2n-1 and 2n, so pair 2 asks for
    // 3-4 and fails on an interface with two. Lateness counts only when a lookahead is set, and
    // half a millisecond is let through: 20.4 against 20 gives no answer, 30 against 20 does. The
    // advised value is rounded to whole milliseconds with halves going to the even number, so 22.5
    // reads 22 and 23.5 reads 24.
    INSTANTIATE_TEST_SUITE_P (
        Rules, FieldWhy,
        ::testing::Values (
            FieldCase { "box_port_unplugged_first", 2,
                        [] (Engine& e)
                        {
                            // Several later rules would apply to this box as well: pair 5 needs
                            // inputs 9-10 of an interface with two, 100 ms is later than the 10 ms
                            // lookahead, the box is off and it has no gate. The answer must still
                            // be the port.
                            auto box = addBox (e, "f", "GONE", 5, 100.0);
                            box.setProperty (rig::on, false, nullptr);
                            lookahead (e, 10.0);
                        },
                        "MIDI OUT GONE IS UNPLUGGED" },
            FieldCase { "box_port_names_compare_exactly", 2, [] (Engine& e) { addBox (e, "f", "desk", 1); },
                        "MIDI OUT desk IS UNPLUGGED" },
            FieldCase { "box_pair_two_on_two_inputs", 2, [] (Engine& e) { playingBox (e, 2); },
                        "THE INTERFACE HAS NO INPUTS 3-4" },
            FieldCase { "box_pair_one_on_two_inputs", 2, [] (Engine& e) { playingBox (e, 1); }, "" },
            FieldCase { "box_without_a_port", 2, [] (Engine& e) { addBox (e, "f", {}, 1); addGate (e, "g", "audio", "field:f", "out:1"); }, "" },
            FieldCase { "box_without_inputs", 0, [] (Engine& e) { playingBox (e, 1); },
                        "THE INTERFACE HAS NO INPUTS 1-2" },
            FieldCase { "box_later_than_lookahead", 2, [] (Engine& e) { playingBox (e, 1, 30.0); lookahead (e, 20.0); },
                        "LATER THAN THE LOOKAHEAD: RAISE IT TO 30 ms (THE RIVER)" },
            FieldCase { "box_within_half_a_millisecond", 2, [] (Engine& e) { playingBox (e, 1, 20.4); lookahead (e, 20.0); }, "" },
            FieldCase { "box_late_without_lookahead", 2, [] (Engine& e) { playingBox (e, 1, 30.0); }, "" },
            FieldCase { "box_lateness_halves_to_even_down", 2, [] (Engine& e) { playingBox (e, 1, 22.5); lookahead (e, 20.0); },
                        "LATER THAN THE LOOKAHEAD: RAISE IT TO 22 ms (THE RIVER)" },
            FieldCase { "box_lateness_halves_to_even_up", 2, [] (Engine& e) { playingBox (e, 1, 23.5); lookahead (e, 20.0); },
                        "LATER THAN THE LOOKAHEAD: RAISE IT TO 24 ms (THE RIVER)" },
            FieldCase { "box_off", 2, [] (Engine& e) { playingBox (e).setProperty (rig::on, false, nullptr); },
                        "OFF  (EVERY SETTING STAYS)" },
            FieldCase { "not_installed_even_when_off", 2,
                        [] (Engine& e) { addField (e, "f", "VARO GHOST").setProperty (rig::on, false, nullptr); },
                        "NOT ON THIS COMPUTER" },
            FieldCase { "would_not_open", 2, [] (Engine& e) { addField (e, "f", "VARO BROKEN"); },
                        "THE FAKE REFUSES TO LOAD" },
            FieldCase { "off_without_an_open_gate", 2,
                        [] (Engine& e) { addField (e, "f", "VARO TONE").setProperty (rig::on, false, nullptr); },
                        "OFF  (EVERY SETTING STAYS)" },
            FieldCase { "on_absent_counts_as_on", 2,
                        [] (Engine& e)
                        {
                            // A field without the property counts as on. The open gate below is
                            // needed, or the rule about gates would answer instead and hide what
                            // is tested.
                            addField (e, "f", "VARO TONE").removeProperty (rig::on, nullptr);
                            addGate (e, "g", "audio", "field:f", "out:1");
                        },
                        "" },
            FieldCase { "only_gate_closed", 2,
                        [] (Engine& e)
                        {
                            addField (e, "f", "VARO TONE");
                            // The last argument leaves the gate closed, and a closed gate does not
                            // save the field from the answer.
                            addGate (e, "g", "audio", "field:f", "out:1", false);
                        },
                        "NO GATE OPEN: ITS WATER GOES NOWHERE" },
            FieldCase { "gate_open", 2,
                        [] (Engine& e)
                        {
                            addField (e, "f", "VARO TONE");
                            addGate (e, "g", "audio", "field:f", "out:1", true);
                        },
                        "" },
            FieldCase { "gate_on_absent_counts_as_closed", 2,
                        [] (Engine& e)
                        {
                            addField (e, "f", "VARO TONE");
                            // The opposite default from a field: a gate without the property
                            // counts as closed.
                            addGate (e, "g", "audio", "field:f", "out:1").removeProperty (rig::on, nullptr);
                        },
                        "NO GATE OPEN: ITS WATER GOES NOWHERE" },
            FieldCase { "a_midi_gate_counts", 2,
                        [] (Engine& e)
                        {
                            addField (e, "f", "VARO TONE");
                            // The gate's source is what counts, not its kind or where it leads;
                            // here it even leads back to the same field.
                            addGate (e, "g", "midi", "field:f", "field:f");
                        },
                        "" },
            FieldCase { "only_the_exact_source_key", 2,
                        [] (Engine& e)
                        {
                            // Neither gate has exactly "field:f" as its source: the first starts
                            // at the side key, and the second has the field as its destination.
                            addField (e, "f", "VARO STEREO FX", rig::kEffect);
                            addGate (e, "g", "audio", "field:f:side", "out:1");
                            addGate (e, "h", "audio", "out:1", "field:f");
                        },
                        "NO GATE OPEN: ITS WATER GOES NOWHERE" },
            FieldCase { "midi_tool_without_gates", 2,
                        [] (Engine& e) { addField (e, "f", "VARO NOTES", rig::kMidiTool); }, "" },
            FieldCase { "no_such_field", 2, [] (Engine& e) { addField (e, "other", "VARO TONE"); }, "" }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST (FieldWhyText, ATextRecordedUnderAnUnknownUidIsStillGiven)
    {
        test::FakeMaker maker;
        NoPorts ports;
        Engine engine { maker, ports };
        // Only the error text is recorded and no field is added, so the answer must come from the
        // record without the field being found. A uid with neither gives an empty text.
        engine.fieldErrors["nobody"] = "NOT ON THIS COMPUTER";
        EXPECT_EQ (engine.fieldWhy ("nobody"), "NOT ON THIS COMPUTER");
        EXPECT_EQ (engine.fieldWhy ("somebody"), "");
    }

    //==========================================================================
    struct GateCase
    {
        char const* name;
        juce::var on;      // void: absent
        juce::var amount;  // void: absent
        char const* error; // recorded by the gate pass; none when null
        char const* expected;
    };

    class GateWhy : public ::testing::TestWithParam<GateCase> {};

    TEST_P (GateWhy, TheFirstRuleThatAppliesAnswers)
    {
        auto const& c = GetParam();
        test::FakeMaker maker;
        NoPorts ports;
        Engine engine { maker, ports };
        auto gate = addGate (engine, "g", rig::kAudio, "field:a", "out:1");
        // Both properties are taken off first, so that a void value in the case really means
        // absent and not whatever addGate wrote.
        gate.removeProperty (rig::on, nullptr);
        gate.removeProperty (rig::amount, nullptr);
        if (! c.on.isVoid())
            gate.setProperty (rig::on, c.on, nullptr);
        if (! c.amount.isVoid())
            gate.setProperty (rig::amount, c.amount, nullptr);
        // Entered by hand, so the case needs no real loop in the rig to get the text.
        if (c.error != nullptr)
            engine.gateErrors["g"] = c.error;

        EXPECT_EQ (engine.gateWhy ("g"), juce::String (c.expected));
    }

    // The order is a recorded error, then closed, then an amount of zero or less. The first case
    // meets all three and the error wins; the second drops the error and closed wins. Text values
    // must work like real ones: "1" opens the gate and "0.5" is an amount above zero.
    INSTANTIATE_TEST_SUITE_P (
        Rules, GateWhy,
        ::testing::Values (GateCase { "error_first", false, 0.0, "A LOOP: THE WATER WOULD RUN BACK UPHILL",
                                      "A LOOP: THE WATER WOULD RUN BACK UPHILL" },
                           GateCase { "closed_at_zero", false, 0.0, nullptr, "CLOSED  (ITS AMOUNT STAYS)" },
                           GateCase { "on_absent", {}, 1.0, nullptr, "CLOSED  (ITS AMOUNT STAYS)" },
                           GateCase { "open_at_zero", true, 0.0, nullptr, "AMOUNT AT ZERO" },
                           GateCase { "amount_absent", true, {}, nullptr, "AMOUNT AT ZERO" },
                           GateCase { "below_zero", true, -0.25, nullptr, "AMOUNT AT ZERO" },
                           GateCase { "read_from_a_file", "1", "0.5", nullptr, "" },
                           GateCase { "open", true, 0.5, nullptr, "" }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST (GateWhyText, AGateThatIsNotThereAnswersNothing)
    {
        test::FakeMaker maker;
        NoPorts ports;
        Engine engine { maker, ports };
        // The same empty answer as for a gate that carries, so the text alone does not tell
        // whether the gate exists.
        EXPECT_EQ (engine.gateWhy ("nobody"), "");
    }
}
} // namespace varo::moravel
