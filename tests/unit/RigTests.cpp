/*
 * Checks the rig layer's free functions by calling them directly, with no engine. Endpoint keys
 * are parsed into an End, uids are drawn in bulk, and trees are built by rig::empty or read from
 * small XML texts. The XML cases look elements up through container and findByUid and hand them to
 * the typed readers, which must convert text, clamp it and fill in what is absent. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "engine/rig/MoravelMidiShape.h"
#include "engine/rig/MoravelRig.h"

namespace rig = varo::moravel::rig;
using End = rig::End;

namespace
{
    // One key and the complete End expected from it. The parts that a kind does not use are
    // expected too, as an empty name and a number of 0, so leftovers from a partial parse show up.
    struct ParseCase
    {
        const char* key;
        int kind;
        const char* name;
        int number;
    };

    class ParseTable : public ::testing::TestWithParam<ParseCase> {};
}

TEST_P (ParseTable, ParsesKey)
{
    auto const& c = GetParam();
    auto const e = rig::parse (juce::String::fromUTF8 (c.key));
    EXPECT_EQ (e.kind, c.kind) << c.key;
    EXPECT_EQ (e.name, juce::String::fromUTF8 (c.name)) << c.key;
    EXPECT_EQ (e.number, c.number) << c.key;
}

// Audio numbers run from 1 to 16: 0, 17 and -1 give none, with the number back at 0. The number is
// read from the leading digits, so "3abc" gives 3, and a space before it is skipped. Prefixes are
// case-sensitive. A MIDI name keeps its own colons, as in "My Synth: Port 2", while ":side" after
// a field's uid changes the kind to side.
INSTANTIATE_TEST_SUITE_P (Keys, ParseTable, ::testing::Values (
    ParseCase { "in:0", End::none, "", 0 },
    ParseCase { "out:17", End::none, "", 0 },
    ParseCase { "in:", End::none, "", 0 },
    ParseCase { "out:x", End::none, "", 0 },
    ParseCase { "out:16", End::audioOut, "", 16 },
    ParseCase { "out:1", End::audioOut, "", 1 },
    ParseCase { "in:3abc", End::audioIn, "", 3 },
    ParseCase { "in: 2", End::audioIn, "", 2 },
    ParseCase { "in:-1", End::none, "", 0 },
    ParseCase { "field:0a1b2c3d4e", End::field, "0a1b2c3d4e", 0 },
    ParseCase { "field:0a1b2c3d4e:side", End::side, "0a1b2c3d4e", 0 },
    ParseCase { "field::side", End::side, "", 0 },
    ParseCase { "field:", End::field, "", 0 },
    ParseCase { "midiin:all", End::midiIn, "all", 0 },
    ParseCase { "midiin:Launch Control XL", End::midiIn, "Launch Control XL", 0 },
    ParseCase { "midiout:My Synth: Port 2", End::midiOut, "My Synth: Port 2", 0 },
    ParseCase { "MIDIIN:all", End::none, "", 0 },
    ParseCase { "Field:abc", End::none, "", 0 },
    ParseCase { "", End::none, "", 0 },
    ParseCase { "nowhere", End::none, "", 0 }));

TEST (Rig, ConstantsParseAsTheirKinds)
{
    EXPECT_EQ (rig::parse (rig::kAllMidiIn).kind, End::midiIn);
    EXPECT_EQ (rig::parse (rig::kAllMidiIn).name, "all");
    // kMain is the first audio output, the same end as the key "out:1".
    EXPECT_EQ (rig::parse (rig::kMain).kind, End::audioOut);
    EXPECT_EQ (rig::parse (rig::kMain).number, 1);
}

TEST (Rig, ShortName)
{
    // The prefix to cut is "VARO " with its space, in capitals. A name that lacks the space or
    // uses small letters comes back unchanged, and the bare prefix leaves an empty name.
    EXPECT_EQ (rig::shortName ("VARO ZANT"), "ZANT");
    EXPECT_EQ (rig::shortName ("VARO "), "");
    EXPECT_EQ (rig::shortName ("varo ZANT"), "varo ZANT");
    EXPECT_EQ (rig::shortName ("VAROZANT"), "VAROZANT");
    EXPECT_EQ (rig::shortName ("VARO"), "VARO");
    EXPECT_EQ (rig::shortName ("Other Synth"), "Other Synth");
}

TEST (Rig, UidsAreTenLowerCaseHexDigits)
{
    std::set<juce::String> seen;
    for (int i = 0; i < 2000; ++i)
    {
        auto const u = rig::newUid();
        ASSERT_EQ (u.length(), 10) << u;
        ASSERT_TRUE (u.containsOnly ("0123456789abcdef")) << u;
        seen.insert (u);
    }
    // Ten hex digits give about 1.1 million million values, so 2000 even draws should hardly ever
    // repeat. The margin of ten keeps a chance repeat from failing the test, while a poor
    // generator still would.
    EXPECT_GT (seen.size(), 1990u);
}

TEST (Rig, UidKeepsLeadingZeros)
{
    // Over many draws the first digit must sometimes be '0' (one in sixteen):
    // a uid built without padding would never start with it.
    int zeros = 0;
    for (int i = 0; i < 4000; ++i)
        zeros += rig::newUid()[0] == '0' ? 1 : 0;
    // About 250 of the 4000 are expected (4000 / 16). The bound of 100 lies far enough below that
    // chance won't fail it.
    EXPECT_GT (zeros, 100);
}

TEST (Rig, EmptyRigShape)
{
    auto const t = rig::empty ("NEW RIG");
    EXPECT_EQ (t.getType(), rig::RIG);
    EXPECT_EQ (t[rig::name].toString(), "NEW RIG");
    EXPECT_EQ ((double) t[rig::tempo], 120.0);
    // An absent property would read as an empty string as well, so its presence is checked apart
    // from its value.
    EXPECT_TRUE (t.hasProperty (rig::follow));
    EXPECT_EQ (t[rig::follow].toString(), "");
    EXPECT_EQ ((int) t[rig::version], 1);
    ASSERT_EQ (t.getNumChildren(), 4);
    EXPECT_EQ (t.getChild (0).getType(), rig::FIELDS);
    EXPECT_EQ (t.getChild (1).getType(), rig::GATES);
    EXPECT_EQ (t.getChild (2).getType(), rig::PORTS);
    EXPECT_EQ (t.getChild (3).getType(), rig::LEARN);
    EXPECT_FALSE (t.hasProperty (rig::masterLevel));
}

TEST (Rig, ReadersTakeTextAsFromAFile)
{
    // A tree read back from XML holds every property as text.
    auto const xml = juce::parseXML (R"(<RIG tempo="400" masterLevel="0.5">
        <FIELDS><FIELD uid="a" on="0" level="0.25" ret="1" hwPair="3"/><FIELD uid="b"/></FIELDS>
        <GATES><GATE uid="g" on="1" amount="0.75" loop="1"/><GATE uid="h"/></GATES>
        <PORTS><PORT dir="out" name="X" on="1"/></PORTS></RIG>)");
    auto const t = juce::ValueTree::fromXml (*xml);
    // The text "400" is converted and then clamped to the highest tempo, 300. The lookahead is
    // absent from the XML and reads as 0.
    EXPECT_EQ (rig::tempoOf (t), 300.0);
    EXPECT_EQ (rig::masterLevelOf (t), 0.5);
    EXPECT_EQ (rig::lookaheadOf (t), 0.0);

    auto const fields = rig::container (t, rig::FIELDS);
    auto const a = rig::findByUid (fields, "a");
    auto const b = rig::findByUid (fields, "b");
    EXPECT_FALSE (rig::fieldOn (a));
    EXPECT_EQ (rig::fieldLevel (a), 0.25);
    EXPECT_TRUE (rig::fieldIsReturn (a));
    EXPECT_EQ (rig::fieldHwPair (a), 3);
    EXPECT_TRUE (rig::fieldOn (b));     // absent: sounding
    EXPECT_EQ (rig::fieldLevel (b), 1.0);
    EXPECT_EQ (rig::fieldHwPair (b), 1);

    auto const gates = rig::container (t, rig::GATES);
    auto const g = rig::findByUid (gates, "g");
    auto const h = rig::findByUid (gates, "h");
    EXPECT_TRUE (rig::gateOn (g));
    EXPECT_EQ (rig::gateAmount (g), 0.75);
    EXPECT_TRUE (rig::gateLoop (g));
    EXPECT_FALSE (rig::gateOn (h));     // absent: closed
    EXPECT_EQ (rig::gateAmount (h), 0.0);

    EXPECT_TRUE (rig::portOn (t, "out", "X"));
    EXPECT_FALSE (rig::portOn (t, "out", "Y"));   // no PORT: outputs are off
    EXPECT_TRUE (rig::portOn (t, "in", "Y"));     // ...and inputs on
}

TEST (Rig, EachUidCountsOnceAndOnlyInItsOwnKind)
{
    // A FIELD among the gates, a GATE among the fields, a uid twice: the list
    // holds exactly the elements findByUid finds.
    auto const xml = juce::parseXML (R"(<RIG>
        <FIELDS><FIELD uid="a" n="1"/><GATE uid="b"/><FIELD uid="a" n="2"/><FIELD uid="c"/></FIELDS>
        <GATES><FIELD uid="g"/><GATE uid="g" n="1"/><GATE uid="h"/><GATE uid="g" n="2"/></GATES></RIG>)");
    auto const t = juce::ValueTree::fromXml (*xml);

    for (auto const& [kind, expected] : { std::pair { rig::FIELDS, juce::StringArray { "a", "c" } },
                                          std::pair { rig::GATES, juce::StringArray { "g", "h" } } })
    {
        auto const c = rig::container (t, kind);
        juce::StringArray uids;
        for (auto const& e : rig::firstOfEachUid (c))
        {
            uids.add (rig::getString (e, rig::uid));
            // ValueTree's == asks whether both refer to the same node, not whether their contents
            // match. For "a" this means the element with n="1", the first of the two.
            EXPECT_EQ (e, rig::findByUid (c, uids[uids.size() - 1]));
        }
        EXPECT_EQ (uids, expected) << kind.toString();
    }
    // The "b" among the fields is a GATE, so a search of that container must pass over it.
    EXPECT_FALSE (rig::findByUid (rig::container (t, rig::FIELDS), "b").isValid());
}

TEST (Rig, AGateShapeReadsTextAndFillsWhatIsMissing)
{
    auto const xml = juce::parseXML (R"(<GATES><GATE channel="3" transpose="-12" highest="96" velFixed="100" octUp="1"/><GATE/></GATES>)");
    auto const gates = juce::ValueTree::fromXml (*xml);

    auto const written = rig::shapeOf (gates.getChild (0));
    EXPECT_EQ (written.channel, 3);
    EXPECT_EQ (written.transpose, -12);
    EXPECT_EQ (written.highest, 96);
    EXPECT_EQ (written.velFixed, 100);
    EXPECT_TRUE (written.octUp);
    EXPECT_EQ (written.lowest, 0);
    EXPECT_EQ (written.velLow, 1);

    // The expected values come from a default-made MidiShape, so the reader is held to the
    // struct's own defaults and not to a second list of numbers.
    varo::moravel::MidiShape const defaults;
    // A GATE without properties and an invalid tree must give the same shape, so shapeOf can be
    // called on a lookup that found nothing.
    for (auto const& bare : { gates.getChild (1), juce::ValueTree() })
    {
        auto const s = rig::shapeOf (bare);
        EXPECT_EQ (std::tie (s.channel, s.channelOut, s.transpose, s.lowest, s.highest, s.velLow, s.velHigh, s.velFixed,
                             s.octDown, s.octUp),
                   std::tie (defaults.channel, defaults.channelOut, defaults.transpose, defaults.lowest, defaults.highest,
                             defaults.velLow, defaults.velHigh, defaults.velFixed, defaults.octDown, defaults.octUp));
    }
}

TEST (Rig, Clamps)
{
    // Each call goes past one end of a range and must come back at that end: tempo at 30 and 300,
    // level at 1.25, pan at -1, amount at 1, lookahead at 200 and lateness at 0.
    EXPECT_EQ (rig::clampTempo (20.0), 30.0);
    EXPECT_EQ (rig::clampTempo (400.0), 300.0);
    EXPECT_EQ (rig::clampLevel (2.0f), 1.25f);
    EXPECT_EQ (rig::clampPan (-3.0f), -1.0f);
    EXPECT_EQ (rig::clampAmount (1.5f), 1.0f);
    EXPECT_EQ (rig::clampLookahead (500.0), 200.0);
    EXPECT_EQ (rig::clampLate (-1.0), 0.0);
}
