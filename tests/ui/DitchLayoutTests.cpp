// Where THE DITCH puts its stones and cards on the 1144 x 608 page, for rigs
// of every shape, loops included.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ui/UiRig.h"
#include "ui/views/DitchCurves.h"
#include "ui/views/DitchLayout.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::addGate;

    // A stone the page must hold, looked up by its label. Its bounds are whole pixels; the plan
    // keeps stone bounds as floats, so they are rounded before the comparison.
    struct StoneAt
    {
        char const* label;
        juce::Rectangle<int> bounds;
    };

    // One row of the table. It holds a function that builds the rig instead of a finished rig,
    // because the engine to build on belongs to the fixture and doesn't exist yet when the table
    // is written.
    struct LayoutCase
    {
        // Becomes the end of the GoogleTest name through the lambda that closes the suite below,
        // so it must be unique and keep to letters, digits and underscores.
        char const* name;
        // The number of inputs given to prepareFor. The two rows with a gate from in:3 differ in
        // it: with 6 the stone INPUTS 5-6 stands, with 2 it must not.
        int ins;
        std::function<juce::StringArray (Engine&)> rig;  // builds the rig, gives the card uids
        std::vector<StoneAt> stones;                    // stones that must stand there (others may too)
        // Compared by count and by index, so they follow the order of the uids that `rig` returns.
        // An empty list means that no card may stand.
        std::vector<juce::Rectangle<int>> cards;
        std::vector<char const*> absent;                // labels of stones that must not stand
    };

    // Adds n effect fields without gates and returns their uids in the order they were added. The
    // uids count from 1 and the array from 0, so f3 is uids[2].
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

    // Joins neighbours only, so n fields get n - 1 gates: three fields give g1 from f1 to f2 and
    // g2 from f2 to f3. With n = 1 the loop doesn't run and one free field is left.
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
        // Leads from the last field back to the first, for n = 3 from f3 to f1. The final `true`
        // is passed here and by the gate "self" below, the two gates in this table that close a
        // loop.
        addGate (e, "back", rig::kAudio, "field:" + uids[n - 1], "field:" + uids[0], true, 0.5, true);
        return uids;
    }

    // The default y centres a card 96 high on the page of 608: (608 - 96) / 2 = 256.
    std::vector<juce::Rectangle<int>> row (std::vector<int> const& xs, int w, int h, int y = 256)
    {
        std::vector<juce::Rectangle<int>> r;
        for (auto x : xs)
            r.push_back ({ x, y, w, h });
        return r;
    }

    // Twelve cards keep their least height, 94, and need a page of 1260:
    // they stand from the titles down, 8 apart.
    std::vector<juce::Rectangle<int>> twelveInOneColumn()
    {
        std::vector<juce::Rectangle<int>> r;
        // The step is 94 + 8 = 102. The last card starts at 22 + 102 * 11 = 1144 and ends at 1238,
        // which leaves the same 22 below it on a page of 1260.
        for (int i = 0; i < 12; ++i)
            r.push_back ({ 484, 22 + 102 * i, 176, 94 });
        return r;
    }

    class DitchLayoutTable : public ::testing::TestWithParam<LayoutCase>
    {
    protected:
        // GoogleTest makes a new fixture for each row, so no field or gate carries over from one
        // rig to the next.
        test::UiRig rig;
    };

    TEST_P (DitchLayoutTable, PlacesStonesAndCards)
    {
        auto const& c = GetParam();
        auto const uids = c.rig (rig.engine);
        rig.engine.prepareFor (c.ins, 2, 48000.0, 512);
        // The plan is drawn from the engine, so the rig and the prepared inputs must both be in
        // place before this call.
        auto const plan = planDitch (rig.engine, uids, 1144, 608);

        for (auto const& expected : c.stones)
        {
            auto const found = std::find_if (plan.stones.begin(), plan.stones.end(),
                                             [&] (auto const& s) { return s.label == expected.label; });
            // Ends the test when the stone is missing, as the next line would otherwise read
            // through the end iterator.
            ASSERT_NE (found, plan.stones.end()) << expected.label;
            EXPECT_EQ (found->bounds.toNearestInt(), expected.bounds) << expected.label;
        }
        for (auto const* label : c.absent)
            for (auto const& s : plan.stones)
                EXPECT_NE (s.label, juce::String (label));

        // Must stop the test on a wrong count, since the loop below indexes plan.cards by the size
        // of the expected list.
        ASSERT_EQ (plan.cards.size(), c.cards.size());
        for (size_t i = 0; i < c.cards.size(); ++i)
            EXPECT_EQ (plan.cards[i], c.cards[i]) << "card " << i;
    }

    // Stones are 136 x 34, stand 18 from the page's edge and follow each other in steps of 48. The
    // two on the left reach from 263 to 345, and the middle of that is 304, half of 608.
    StoneAt const inputs { "INPUTS 1-2", { 18, 263, 136, 34 } };
    StoneAt const everyMidi { "EVERY MIDI IN", { 18, 311, 136, 34 } };
    // A stone alone on its side is centred too: 287 + 17 = 304. Its right edge is 990 + 136 =
    // 1126, which is 18 short of 1144.
    StoneAt const mainOut { "MAIN OUT", { 990, 287, 136, 34 } };

    // The rows are centred on x = 572, half of 1144: one card gives 484 + 88. A chain of three
    // adds a card 256 to either side. Five cards shrink to a width of 120 and step by 153.5, so
    // 358.5 and 665.5 are rounded up to 359 and 666. The rows with loops expect plain columns from
    // first to last, so a gate leading back must not move a card.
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
                             // A field gated into its own side chain is still a single column, so
                             // its card stands where one_field has it.
                             auto const uids = fields (e, 1);
                             addGate (e, "self", rig::kAudio, "field:f1", "field:f1:side", true, 0.5, true);
                             return uids;
                         },
                         {}, row ({ 484 }, 176, 96), {} },
            LayoutCase { "twelve_in_one_column", 2, [] (Engine& e) { return fields (e, 12); }, {}, twelveInOneColumn(), {} },
            LayoutCase { "third_input_pair_with_six_inputs", 6,
                         [] (Engine& e)
                         {
                             // Pair 3 covers inputs 5 and 6. The three stones listed reach from
                             // 239 to 369, again centred on 304, and their steps of 48 leave no
                             // place between them for the pair 3-4, which has no gate.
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
                             // The same gate with two inputs prepared brings no stone, and the
                             // left side keeps the places it has with two stones.
                             auto const uids = fields (e, 1);
                             addGate (e, "in3", rig::kAudio, "in:3", "field:f1");
                             return uids;
                         },
                         { inputs, everyMidi }, row ({ 484 }, 176, 96), { "INPUTS 5-6" } }),
        [] (auto const& info) { return std::string (info.param.name); });

    // Chains of fields side by side: `chains` of `length` each, chain by chain.
    juce::StringArray chains (Engine& e, int chains, int length)
    {
        // The fields are made in one run, so chain c starts at index c * length. With 8 chains of
        // 8, f8 ends the first chain and f9 heads the second: g8 is never made, and g9 joins f9 to
        // f10.
        auto const uids = fields (e, chains * length);
        for (int c = 0; c < chains; ++c)
            for (int i = 1; i < length; ++i)
                addGate (e, "g" + juce::String (c * length + i), rig::kAudio, "field:" + uids[c * length + i - 1],
                         "field:" + uids[c * length + i]);
        return uids;
    }

    // The expected extents follow two sums. The height is 94 for each card, 8 between cards and 22
    // at both ends: five cards give 470 + 32 + 44 = 546, six give 648. The width is 504 for one
    // column and 128 more for each further one: six columns give exactly 1144, seven give 1272.
    TEST (DitchLayout, BigRigsKeepReadableCardsAndSayHowBigAPageTheyNeed)
    {
        // Up to five cards in a column and six columns fit the window's page;
        // beyond that the cards keep their least size (94 x 94) and the page
        // the rig needs grows past 1144 x 608.
        struct Case
        {
            char const* name;
            int chains, length;
            juce::Point<int> extent;
            // True only if both sides fit: six cards in a column are just 504 wide but 648 high,
            // so that row says false.
            bool fits;
        };
        for (auto const& c : { Case { "5 in a column", 5, 1, { 504, 546 }, true },
                               Case { "6 in a column", 6, 1, { 504, 648 }, false },
                               Case { "a chain of 6", 1, 6, { 1144, 138 }, true },
                               Case { "a chain of 7", 1, 7, { 1272, 138 }, false },
                               Case { "64 in a column", 64, 1, { 504, 6564 }, false },
                               Case { "64 in a grid of 8 by 8", 8, 8, { 1400, 852 }, false },
                               Case { "a chain of 64", 1, 64, { 8568, 138 }, false } })
        {
            test::UiRig rig;
            auto const uids = chains (rig.engine, c.chains, c.length);
            rig.engine.prepareFor (2, 2, 48000.0, 512);
            auto const small = planDitch (rig.engine, uids, 1144, 608);
            EXPECT_EQ (small.extent, c.extent) << c.name;
            EXPECT_EQ (small.extent.x <= 1144 && small.extent.y <= 608, c.fits) << c.name;

            // On the page a viewport gives it: the larger of the two.
            juce::Rectangle<int> const page (0, 0, juce::jmax (1144, c.extent.x), juce::jmax (608, c.extent.y));
            auto const plan = planDitch (rig.engine, uids, page.getWidth(), page.getHeight());
            // The extent has to depend on the rig and not on the page given, or a page sized by it
            // would ask for yet another size.
            EXPECT_EQ (plan.extent, c.extent) << c.name;
            ASSERT_EQ (plan.cards.size(), (size_t) uids.size());
            for (size_t i = 0; i < plan.cards.size(); ++i)
            {
                auto const& card = plan.cards[i];
                EXPECT_GE (card.getWidth(), 94) << c.name << " card " << i;
                EXPECT_GE (card.getHeight(), 94) << c.name << " card " << i;
                EXPECT_GE (card.getY(), 20) << c.name << " card " << i << " under the titles";
                EXPECT_TRUE (page.contains (card)) << c.name << " card " << i;
                // Starting at i + 1 checks each pair once and never a card against itself.
                for (size_t j = i + 1; j < plan.cards.size(); ++j)
                    EXPECT_FALSE (card.intersects (plan.cards[j])) << c.name << " cards " << i << " and " << j;
                for (auto const& stone : plan.stones)
                    EXPECT_FALSE (card.toFloat().intersects (stone.bounds)) << c.name << " card " << i << " " << stone.label;
            }
            for (auto const& stone : plan.stones)
                EXPECT_TRUE (page.toFloat().contains (stone.bounds)) << c.name << " " << stone.label;

            // The same rig on a smaller page lays out the same, cut off.
            EXPECT_EQ (small.cards, plan.cards) << c.name;
        }
    }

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
            // Counts on the outlet being planned as the last stone. In the row where it must not
            // stand, another stone is last and the label doesn't match.
            auto const& last = plan.stones.back();
            EXPECT_EQ (last.label == "MIDI OUT SYNTH OUT", c.stands) << c.on << c.gate;
            if (c.stands)
            {
                EXPECT_TRUE (last.outlet && last.midi && ! last.spout);
                EXPECT_EQ (last.id, "midiout:SYNTH OUT");
            }
        }
    }


    TEST (DitchLayout, GatesKeepOffTheFacesOfCardsTheyDontJoin)
    {
        // Gates from the first column to MAIN OUT past a chain's later
        // cards, and between cards with others in between: wherever the
        // page leaves a way round a card, its gates take it, and every knob
        // stands off the cards.
        struct Case
        {
            char const* name;
            int lone;    // cards in the first column beside the chain's head, each gated to MAIN OUT
            int length;  // the chain's length
        };
        for (auto const& c : { Case { "two beside a chain of four", 2, 4 }, Case { "one beside a chain of five", 1, 5 },
                               Case { "three beside a chain of three", 3, 3 }, Case { "four beside a chain of two", 4, 2 } })
        {
            SCOPED_TRACE (c.name);
            test::UiRig rig;
            auto const uids = chains (rig.engine, 1, c.length);
            juce::StringArray all (uids);
            // The loose cards go behind the chain in `all`, so loose card i is plan.cards[length +
            // i]: beside a chain of four, lone0 is card 4.
            for (int i = 0; i < c.lone; ++i)
            {
                auto const uid = "lone" + juce::String (i);
                addField (rig.engine, uid, "VARO STEREO FX", rig::kEffect);
                addGate (rig.engine, "out" + juce::String (i), rig::kAudio, "field:" + uid, rig::kMain);
                all.add (uid);
            }
            rig.engine.prepareFor (2, 2, 48000.0, 512);
            auto const plan = planDitch (rig.engine, all, 1144, 608);

            std::vector<juce::Rectangle<float>> cards;
            for (auto const& card : plan.cards)
                cards.push_back (card.toFloat());
            auto const out = std::find_if (plan.stones.begin(), plan.stones.end(), [] (auto const& s) { return s.id == rig::kMain; });
            ASSERT_NE (out, plan.stones.end());

            std::vector<juce::Rectangle<float>> knobs;
            for (int i = 0; i < c.lone; ++i)
            {
                auto const& from = cards[(size_t) (c.length + i)];
                // The gate leaves the card's right edge, kMainSocket below its top, and ends in
                // the middle of the left edge of MAIN OUT.
                juce::Point<float> const a { from.getRight(), from.getY() + ditch::kMainSocket };
                juce::Point<float> const b { out->bounds.getX(), out->bounds.getCentreY() };
                auto const curve = ditch::gateCurve (a, b, cards, { 0.0f, 0.0f, 1144.0f, 608.0f });
                auto const length = curve.getLength();
                // Samples the curve every 2 pixels against all cards, its own included. The first
                // and last 2 pixels are left out because the curve starts on its card's edge, and
                // each card is shrunk by 1 so that a curve that just touches an edge passes.
                for (size_t k = 0; k < cards.size(); ++k)
                    for (float s = 2.0f; s <= length - 2.0f; s += 2.0f)
                        ASSERT_FALSE (cards[k].reduced (1.0f).contains (curve.getPointAlongPath (s)))
                            << "gate " << i << " over card " << k << " at " << curve.getPointAlongPath (s).toString();
                // knobPoint is given the boxes of the knobs placed so far, so each box has to be
                // added to `knobs` before the next gate's turn.
                auto const knob = ditch::knobBox (ditch::knobPoint (curve, cards, knobs));
                for (size_t k = 0; k < cards.size(); ++k)
                    EXPECT_FALSE (cards[k].intersects (knob)) << "knob " << i << " on card " << k;
                knobs.push_back (knob);
            }
        }
    }

} // namespace
} // namespace varo::moravel::ui
