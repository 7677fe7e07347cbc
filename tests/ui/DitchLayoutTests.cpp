// Where THE DITCH puts its stones and cards on the 1144 x 608 page, for rigs
// of every shape, loops included.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ui/UiRig.h"
#include "ui/views/DitchLayout.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::addGate;

    struct StoneAt
    {
        char const* label;
        juce::Rectangle<int> bounds;
    };

    struct LayoutCase
    {
        char const* name;
        int ins;
        std::function<juce::StringArray (Engine&)> rig;  // builds the rig, gives the card uids
        std::vector<StoneAt> stones;                    // stones that must stand there (others may too)
        std::vector<juce::Rectangle<int>> cards;
        std::vector<char const*> absent;                // labels of stones that must not stand
    };

    juce::StringArray fields (Engine& e, int n)
    {
        juce::StringArray uids;
        for (int i = 1; i <= n; ++i)
        {
            uids.add ("f" + juce::String (i));
            addField (e, uids[i - 1], "VARO STEREO FX", rig::kEffect);
        }
        return uids;
    }

    juce::StringArray chain (Engine& e, int n)
    {
        auto const uids = fields (e, n);
        for (int i = 1; i < n; ++i)
            addGate (e, "g" + juce::String (i), rig::kAudio, "field:" + uids[i - 1], "field:" + uids[i]);
        return uids;
    }

    juce::StringArray circle (Engine& e, int n)
    {
        auto const uids = chain (e, n);
        addGate (e, "back", rig::kAudio, "field:" + uids[n - 1], "field:" + uids[0], true, 0.5, true);
        return uids;
    }

    std::vector<juce::Rectangle<int>> row (std::vector<int> const& xs, int w, int h, int y = 256)
    {
        std::vector<juce::Rectangle<int>> r;
        for (auto x : xs)
            r.push_back ({ x, y, w, h });
        return r;
    }

    std::vector<juce::Rectangle<int>> twelveInOneColumn()
    {
        std::vector<juce::Rectangle<int>> r;
        for (int y : { 22, 70, 117, 165, 213, 260, 308, 356, 403, 451, 499, 546 })
            r.push_back ({ 484, y, 176, 40 });
        return r;
    }

    class DitchLayoutTable : public ::testing::TestWithParam<LayoutCase>
    {
    protected:
        test::UiRig rig;
    };

    TEST_P (DitchLayoutTable, PlacesStonesAndCards)
    {
        auto const& c = GetParam();
        auto const uids = c.rig (rig.engine);
        rig.engine.prepareFor (c.ins, 2, 48000.0, 512);
        auto const plan = planDitch (rig.engine, uids, 1144, 608);

        for (auto const& expected : c.stones)
        {
            auto const found = std::find_if (plan.stones.begin(), plan.stones.end(),
                                             [&] (auto const& s) { return s.label == expected.label; });
            ASSERT_NE (found, plan.stones.end()) << expected.label;
            EXPECT_EQ (found->bounds.toNearestInt(), expected.bounds) << expected.label;
        }
        for (auto const* label : c.absent)
            for (auto const& s : plan.stones)
                EXPECT_NE (s.label, juce::String (label));

        ASSERT_EQ (plan.cards.size(), c.cards.size());
        for (size_t i = 0; i < c.cards.size(); ++i)
            EXPECT_EQ (plan.cards[i], c.cards[i]) << "card " << i;
    }

    StoneAt const inputs { "INPUTS 1-2", { 18, 263, 136, 34 } };
    StoneAt const everyMidi { "EVERY MIDI IN", { 18, 311, 136, 34 } };
    StoneAt const mainOut { "MAIN OUT", { 990, 287, 136, 34 } };

    INSTANTIATE_TEST_SUITE_P (
        Rigs, DitchLayoutTable,
        ::testing::Values (
            LayoutCase { "no_fields", 2, [] (Engine&) { return juce::StringArray(); }, { inputs, everyMidi, mainOut }, {}, {} },
            LayoutCase { "one_field", 2, [] (Engine& e) { return fields (e, 1); }, { mainOut }, row ({ 484 }, 176, 96), {} },
            LayoutCase { "chain_of_three", 2, [] (Engine& e) { return chain (e, 3); }, {}, row ({ 228, 484, 740 }, 176, 96), {} },
            LayoutCase { "chain_of_three_with_a_loop_back", 2, [] (Engine& e) { return circle (e, 3); }, {},
                         row ({ 228, 484, 740 }, 176, 96), {} },
            LayoutCase { "circle_of_five", 2, [] (Engine& e) { return circle (e, 5); }, {},
                         row ({ 205, 359, 512, 666, 819 }, 120, 96), {} },
            LayoutCase { "loop_into_its_own_side_chain", 2,
                         [] (Engine& e)
                         {
                             auto const uids = fields (e, 1);
                             addGate (e, "self", rig::kAudio, "field:f1", "field:f1:side", true, 0.5, true);
                             return uids;
                         },
                         {}, row ({ 484 }, 176, 96), {} },
            LayoutCase { "twelve_in_one_column", 2, [] (Engine& e) { return fields (e, 12); }, {}, twelveInOneColumn(), {} },
            LayoutCase { "third_input_pair_with_six_inputs", 6,
                         [] (Engine& e)
                         {
                             auto const uids = fields (e, 1);
                             addGate (e, "in3", rig::kAudio, "in:3", "field:f1");
                             return uids;
                         },
                         { { "INPUTS 1-2", { 18, 239, 136, 34 } }, { "INPUTS 5-6", { 18, 287, 136, 34 } },
                           { "EVERY MIDI IN", { 18, 335, 136, 34 } } },
                         row ({ 484 }, 176, 96), {} },
            LayoutCase { "third_input_pair_with_two_inputs", 2,
                         [] (Engine& e)
                         {
                             auto const uids = fields (e, 1);
                             addGate (e, "in3", rig::kAudio, "in:3", "field:f1");
                             return uids;
                         },
                         { inputs, everyMidi }, row ({ 484 }, 176, 96), { "INPUTS 5-6" } }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST (DitchLayout, MidiOutletsStandWhenSwitchedOnOrReached)
    {
        struct Case
        {
            bool on;
            bool gate;
            bool stands;
        };
        for (auto const c : { Case { false, false, false }, Case { true, false, true }, Case { false, true, true } })
        {
            test::UiRig rig;
            auto const uids = juce::StringArray { addField (rig.engine, "n", "VARO NOTES", rig::kMidiTool)
                                                      .getProperty (rig::uid).toString() };
            test::addPort (rig.engine, "out", "SYNTH OUT", c.on);
            if (c.gate)
                addGate (rig.engine, "m", rig::kMidi, "field:n", "midiout:SYNTH OUT");
            auto const plan = planDitch (rig.engine, uids, 1144, 608);
            auto const& last = plan.stones.back();
            EXPECT_EQ (last.label == "MIDI OUT SYNTH OUT", c.stands) << c.on << c.gate;
            if (c.stands)
            {
                EXPECT_TRUE (last.outlet && last.midi && ! last.spout);
                EXPECT_EQ (last.id, "midiout:SYNTH OUT");
            }
        }
    }

} // namespace
} // namespace varo::moravel::ui
