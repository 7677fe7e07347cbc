// The six factory rigs: the list, and each rig's exact shape, levels and
// amounts as built from a product source.

#include <gtest/gtest.h>

#include <set>

#include "engine/rig/MoravelFactory.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakeProducts.h"

namespace varo::moravel
{
namespace
{
    // A gate end: "F1" to "F4" stand for the uids of the rig's fields in order;
    // anything else is a literal endpoint key.
    struct FieldRow
    {
        char const* product;
        char const* kind;
        // Compared with exact equality, so it must be the very double the rig stores.
        double level;
        // When true, the built field must carry a ret property. When false, the property must be
        // absent altogether, not stored as false.
        bool ret;
    };

    struct GateRow
    {
        char const* kind;
        char const* src;
        char const* dst;
        double amount;
    };

    // One expected rig. Fields and gates are compared by index, so their order in the table is
    // part of what is tested.
    struct RigRow
    {
        char const* name;
        double tempo;
        juce::StringArray needs;
        char const* description;
        std::vector<FieldRow> fields;
        std::vector<GateRow> gates;
    };

    // GoogleTest finds this overload by its name and argument type and uses it to print the
    // parameter. Without it, a failure would show the struct as raw bytes.
    void PrintTo (RigRow const& row, std::ostream* os)
    {
        *os << row.name;
    }

    // Levels and amounts as the single-precision values widened to double.
    constexpr double p60 = 0.6000000238418579;
    // A plain 0.35 is a different double from 0.35f widened, and the exact comparison would fail.
    // 0.25 and 1.0 are exact in both precisions, so the table writes them directly.
    constexpr double p35 = 0.3499999940395355;

    // The table is a function-local static, built on the first call and then shared. To read a
    // row, take AGUA PRIMERA: F1 is TELBAN and F2 is FOSK, so its gates send TELBAN to out:1 at
    // full amount, TELBAN to FOSK at p35, and FOSK to out:1.
    std::vector<RigRow> const& expectedRigs()
    {
        static std::vector<RigRow> const rows {
            { "AGUA PRIMERA", 112.0, { "VARO TELBAN", "VARO FOSK" },
              "TELBAN, AND FOSK OVER IT: TELBAN STRAIGHT OUT, A THIRD OF IT SENT UP INTO FOSK",
              { { "VARO TELBAN", "INSTRUMENT", p60, false }, { "VARO FOSK", "EFFECT", 1.0, true } },
              { { "audio", "F1", "out:1", 1.0 }, { "audio", "F1", "F2", p35 }, { "audio", "F2", "out:1", 1.0 } } },
            { "CAMPANARIO", 96.0, { "VARO UVRA", "VARO ZANT", "VARO LORVENTA" },
              "YOUR KEYBOARD RINGS UVRA'S BELLS, THE BELLS PLAY ZANT, ZANT RUNS DOWN LORVENTA",
              { { "VARO UVRA", "MIDI", 1.0, false }, { "VARO ZANT", "INSTRUMENT", 1.0, false },
                { "VARO LORVENTA", "EFFECT", 1.0, false } },
              { { "midi", "midiin:all", "F1", 1.0 }, { "midi", "F1", "F2", 1.0 }, { "audio", "F2", "F3", 1.0 },
                { "audio", "F3", "out:1", 1.0 } } },
            { "EL RIO", 120.0, { "VARO FOSK" },
              "WHATEVER COMES IN ON INPUTS 1-2 (A SYNTH, A MIC, A BOX) GOES INTO FOSK",
              { { "VARO FOSK", "EFFECT", 1.0, false } },
              { { "audio", "in:1", "F1", 1.0 }, { "audio", "F1", "out:1", 1.0 } } },
            { "NOCHE LARGA", 72.0, { "VARO PELTRA", "VARO FOSK", "VARO LORVENTA", "VARO TRUVEL" },
              "PELTRA'S TONES THROUGH FOSK AND LORVENTA, TRUVEL AT THE END OF THE DITCH",
              { { "VARO PELTRA", "INSTRUMENT", 1.0, false }, { "VARO FOSK", "EFFECT", 1.0, false },
                { "VARO LORVENTA", "EFFECT", 1.0, false }, { "VARO TRUVEL", "EFFECT", 1.0, false } },
              { { "midi", "midiin:all", "F1", 1.0 }, { "audio", "F1", "F2", 1.0 }, { "audio", "F2", "F3", 1.0 },
                { "audio", "F3", "F4", 1.0 }, { "audio", "F4", "out:1", 1.0 } } },
            { "DOS BUEYES", 124.0, { "VARO TELBAN", "VARO ZANT" },
              "A DRUM MACHINE AND A SYNTH ON ONE CLOCK; TICK CLOCK ON A MIDI OUT AND YOUR BOXES WALK WITH THEM",
              { { "VARO TELBAN", "INSTRUMENT", p60, false }, { "VARO ZANT", "INSTRUMENT", p60, false } },
              { { "audio", "F1", "out:1", 1.0 }, { "midi", "midiin:all", "F2", 1.0 }, { "audio", "F2", "out:1", 1.0 } } },
            { "TIERRA Y SAL", 128.0, { "VARO TELBAN", "VARO SIVORN", "VARO FOSK" },
              "TELBAN BROKEN BY SIVORN, A LITTLE OF IT LEFT TO RING IN FOSK",
              { { "VARO TELBAN", "INSTRUMENT", p60, false }, { "VARO SIVORN", "EFFECT", 1.0, false },
                { "VARO FOSK", "EFFECT", 1.0, true } },
              { { "audio", "F1", "F2", 1.0 }, { "audio", "F2", "out:1", 1.0 }, { "audio", "F2", "F3", 0.25 },
                { "audio", "F3", "out:1", 1.0 } } },
        };
        return rows;
    }

    // Returns a pointer into the factory's own list, which stays valid because rigs() gives the
    // same list on each call. An unknown name gives nullptr, so callers check before use.
    factory::Rig const* rigNamed (juce::String const& name)
    {
        for (auto const& r : factory::rigs())
            if (r.name == name)
                return &r;
        return nullptr;
    }

    // Keeps the order in which the tree stores its properties, so comparing the result checks
    // order as well as presence, and an extra property fails too.
    juce::StringArray propertyNames (juce::ValueTree const& v)
    {
        juce::StringArray names;
        for (int i = 0; i < v.getNumProperties(); ++i)
            names.add (v.getPropertyName (i).toString());
        return names;
    }

    // Lists children in tree order, so a rig with the right children in the wrong order does not
    // match.
    juce::StringArray childTypes (juce::ValueTree const& v)
    {
        juce::StringArray types;
        for (auto const& child : v)
            types.add (child.getType().toString());
        return types;
    }

    // Collects field uids and then gate uids into one list, because uids have to be distinct
    // across both kinds and not only within each.
    std::vector<juce::String> uidsOf (juce::ValueTree const& rigTree)
    {
        std::vector<juce::String> uids;
        for (auto const* type : { &rig::FIELDS, &rig::GATES })
            for (auto const& child : rigTree.getChildWithName (*type))
                uids.push_back (child[rig::uid].toString());
        return uids;
    }

    //==========================================================================
    TEST (FactoryRigs, TheListHoldsTheSixInOrderAndIsTheSameOnEveryCall)
    {
        auto const& list = factory::rigs();
        // Compares addresses, not contents: the list must be one lasting object, since rigNamed
        // hands out pointers to its entries.
        EXPECT_EQ (&list, &factory::rigs());

        juce::StringArray names;
        for (auto const& r : list)
            names.add (r.name);
        EXPECT_EQ (names, juce::StringArray ({ "AGUA PRIMERA", "CAMPANARIO", "EL RIO", "NOCHE LARGA", "DOS BUEYES",
                                               "TIERRA Y SAL" }));
    }

    //==========================================================================
    class FactoryRigShape : public ::testing::TestWithParam<RigRow>
    {
    };

    // With an empty maker no product can be looked up, so format and kind must come from the
    // factory's own defaults: VST3 for each field, and the kind given in the table.
    TEST_P (FactoryRigShape, BuildsExactlyAsTabledWhenNoProductIsInstalled)
    {
        auto const& row = GetParam();
        auto const* r = rigNamed (row.name);
        ASSERT_NE (r, nullptr);

        EXPECT_EQ (r->needs, row.needs);
        EXPECT_EQ (r->description, row.description);

        test::FakeMaker none { test::FakeMaker::Empty {} };
        auto const built = r->build (none);

        ASSERT_EQ (built.getType(), rig::RIG);
        EXPECT_EQ (propertyNames (built), juce::StringArray ({ "name", "tempo", "follow", "version" }));
        EXPECT_EQ (built[rig::name].toString(), row.name);
        // The stored type is checked apart from the value, because the cast to double on the next
        // line would also accept an integer or a numeric string.
        EXPECT_TRUE (built[rig::tempo].isDouble());
        EXPECT_EQ ((double) built[rig::tempo], row.tempo);
        EXPECT_EQ (built[rig::follow].toString(), "");
        EXPECT_EQ ((int) built[rig::version], 1);
        EXPECT_EQ (childTypes (built), juce::StringArray ({ "FIELDS", "GATES", "PORTS", "LEARN" }));
        EXPECT_EQ (built.getChildWithName (rig::PORTS).getNumChildren(), 0);
        EXPECT_EQ (built.getChildWithName (rig::LEARN).getNumChildren(), 0);

        auto const fields = built.getChildWithName (rig::FIELDS);
        // An ASSERT, because the loop indexes row.fields by the built tree's count and would run
        // past the end if the tree held more.
        ASSERT_EQ (fields.getNumChildren(), (int) row.fields.size());
        // Uids are new in each build, so the table cannot name them. This maps F1, F2 and so on to
        // the endpoint keys of the fields just built, and the gate checks use it afterwards.
        std::map<juce::String, juce::String> keys;
        for (int i = 0; i < fields.getNumChildren(); ++i)
        {
            // Adds the index to any failure inside the loop, which otherwise would not say which
            // field it concerns.
            SCOPED_TRACE (i);
            auto const f = fields.getChild (i);
            auto const& want = row.fields[(size_t) i];
            EXPECT_EQ (f.getType(), rig::FIELD);
            auto const expectedNames = want.ret ? juce::StringArray ({ "uid", "product", "format", "kind", "on", "level", "ret" })
                                                : juce::StringArray ({ "uid", "product", "format", "kind", "on", "level" });
            EXPECT_EQ (propertyNames (f), expectedNames);
            EXPECT_EQ (f[rig::uid].toString().length(), 10);
            EXPECT_EQ (f[rig::product].toString(), want.product);
            EXPECT_EQ (f[rig::format].toString(), "VST3");
            EXPECT_EQ (f[rig::kind].toString(), want.kind);
            EXPECT_TRUE (f[rig::on].isBool());
            EXPECT_TRUE ((bool) f[rig::on]);
            EXPECT_TRUE (f[rig::level].isDouble());
            EXPECT_EQ ((double) f[rig::level], want.level);
            // When the property is absent the tree returns a void var, which casts to false, so
            // this line holds for both kinds of row.
            EXPECT_EQ ((bool) f[rig::ret], want.ret);
            keys["F" + juce::String (i + 1)] = "field:" + f[rig::uid].toString();
        }

        // Turns a table end into the key expected in the tree: F1 becomes field: followed by that
        // field's uid, while out:1 or midiin:all passes through unchanged. It asks count first
        // because operator[] on a missing key would insert an empty entry.
        auto const key = [&keys] (char const* end) { return keys.count (end) > 0 ? keys[end] : juce::String (end); };

        auto const gates = built.getChildWithName (rig::GATES);
        ASSERT_EQ (gates.getNumChildren(), (int) row.gates.size());
        for (int i = 0; i < gates.getNumChildren(); ++i)
        {
            SCOPED_TRACE (i);
            auto const g = gates.getChild (i);
            auto const& want = row.gates[(size_t) i];
            EXPECT_EQ (g.getType(), rig::GATE);
            // Each gate carries the full set of properties, audio gates included, although channel
            // and transpose are at 0 throughout.
            EXPECT_EQ (propertyNames (g),
                       juce::StringArray ({ "uid", "kind", "src", "dst", "on", "amount", "channel", "transpose" }));
            EXPECT_EQ (g[rig::uid].toString().length(), 10);
            EXPECT_EQ (g[rig::kind].toString(), want.kind);
            EXPECT_EQ (g[rig::src].toString(), key (want.src));
            EXPECT_EQ (g[rig::dst].toString(), key (want.dst));
            EXPECT_TRUE ((bool) g[rig::on]);
            EXPECT_TRUE (g[rig::amount].isDouble());
            EXPECT_EQ ((double) g[rig::amount], want.amount);
            EXPECT_TRUE (g[rig::channel].isInt());
            EXPECT_EQ ((int) g[rig::channel], 0);
            EXPECT_TRUE (g[rig::transpose].isInt());
            EXPECT_EQ ((int) g[rig::transpose], 0);
        }
    }

    // Uids must differ between builds so that the same factory rig can be opened twice without its
    // fields or gates being mistaken for each other.
    TEST_P (FactoryRigShape, TwoBuildsShareNoUid)
    {
        auto const* r = rigNamed (GetParam().name);
        ASSERT_NE (r, nullptr);

        test::FakeMaker maker;
        auto const first = uidsOf (r->build (maker));
        auto const second = uidsOf (r->build (maker));

        std::set<juce::String> all (first.begin(), first.end());
        all.insert (second.begin(), second.end());
        // A set drops duplicates, so the sizes agree only if no uid repeats, within a build or
        // between the two. CAMPANARIO has 3 fields and 4 gates, so two builds must give 14.
        EXPECT_EQ (all.size(), first.size() + second.size());
    }

    // Test names may not contain spaces, so they are removed: AGUA PRIMERA runs as AGUAPRIMERA.
    INSTANTIATE_TEST_SUITE_P (EveryRig, FactoryRigShape, ::testing::ValuesIn (expectedRigs()),
                              [] (auto const& info)
                              { return juce::String (info.param.name).removeCharacters (" ").toStdString(); });

    //==========================================================================
    TEST (FactoryRigs, AFoundProductGivesItsFormatAndKindButKeepsTheRowsName)
    {
        test::FakeMaker maker { test::FakeMaker::Empty {} };

        // UVRA known only as an Audio Unit instrument; ZANT in both formats.
        ProductInfo uvra;
        uvra.name = "VARO UVRA";
        uvra.format = "AudioUnit";
        uvra.kind = rig::kInstrument;
        maker.addProduct (uvra, [] { return test::makeFakeTone ("VARO UVRA"); });

        ProductInfo zant;
        zant.name = "VARO ZANT";
        zant.kind = rig::kInstrument;
        // The Audio Unit entry is added before the VST3 one, so the VST3 expected below shows a
        // preference for that format and not just the first entry added.
        zant.format = "AudioUnit";
        maker.addProduct (zant, [] { return test::makeFakeTone ("VARO ZANT"); });
        zant.format = "VST3";
        maker.addProduct (zant, [] { return test::makeFakeTone ("VARO ZANT"); });

        auto const built = rigNamed ("CAMPANARIO")->build (maker);
        auto const fields = built.getChildWithName (rig::FIELDS);
        ASSERT_EQ (fields.getNumChildren(), 3);

        EXPECT_EQ (fields.getChild (0)[rig::product].toString(), "VARO UVRA");
        EXPECT_EQ (fields.getChild (0)[rig::format].toString(), "AudioUnit");
        EXPECT_EQ (fields.getChild (0)[rig::kind].toString(), "INSTRUMENT");

        EXPECT_EQ (fields.getChild (1)[rig::format].toString(), "VST3");
        EXPECT_EQ (fields.getChild (1)[rig::kind].toString(), "INSTRUMENT");

        // LORVENTA was not added to the maker, so this field shows the fallback beside two found
        // products: one missing product does not affect how the others are filled in.
        EXPECT_EQ (fields.getChild (2)[rig::format].toString(), "VST3");
        EXPECT_EQ (fields.getChild (2)[rig::kind].toString(), "EFFECT");
    }

    // Checks for the presence of the properties, not their values, so even an empty state or loop
    // would fail. A factory rig describes only its fields and how they are connected.
    TEST (FactoryRigs, ABuiltRigCarriesNoStateAndNothingButItsFieldsAndGates)
    {
        test::FakeMaker maker;
        for (auto const& r : factory::rigs())
        {
            // Names the rig in any failure, since a single test walks through the whole list.
            SCOPED_TRACE (r.name);
            auto const built = r.build (maker);
            for (auto const& f : built.getChildWithName (rig::FIELDS))
            {
                EXPECT_FALSE (f.hasProperty (rig::state));
                EXPECT_FALSE (f.hasProperty (rig::stateFormat));
            }
            for (auto const& g : built.getChildWithName (rig::GATES))
                EXPECT_FALSE (g.hasProperty (rig::loop));
        }
    }

} // namespace
} // namespace varo::moravel
