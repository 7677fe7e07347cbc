// The rig as Live tracks: chains, heads, returns, the main track, routings,
// sends, MIDI between tracks and the notes, on small rigs and the six
// factory rigs.

#include <gtest/gtest.h>

#include "ExportWorld.h"
#include "engine/rig/MoravelFactory.h"
#include "export/MoravelLiveXml.h"
#include "unit/RigBuilder.h"

using namespace varo::moravel;
using namespace varo::moravel::test;

namespace
{
/** One field: uid "a" plays the product "VARO A". */
struct F
{
    // Cases fill these members by position, so their order is part of each table entry. The uid
    // also gives the expected track name: "a" becomes the product "VARO A", and the track is then
    // called "A", without the prefix.
    const char* uid;
    const char* kind = "INSTRUMENT";
    // True makes the field a return track, whatever its kind; the cases use it with an instrument
    // and with effects. A MIDI tool is the exception and stays a MidiTrack.
    bool ret = false;
    double level = 1.0;
    double pan = 0.0;
    bool mute = false;
    bool solo = false;
};

/** One gate; an end without ":" is a field's uid. */
struct G
{
    // Written short in the tables: "a" is a field, while "out:1", "in:2", "midiin:all" or
    // "field:fx:side" already carry a prefix and pass through keyOf unchanged.
    const char* src;
    const char* dst;
    // Decides between a chain and a send: at 1.0 an effect can be absorbed into its source's
    // chain, at 0.5 it gets a track of its own or is fed through a send.
    double amount = 1.0;
    bool on = true;
    const char* kind = "audio";
    // Last because few gates need it; a case that sets it must spell out amount, on and kind
    // first.
    bool loop = false;
};

// The colon alone decides: "fx" turns into "field:fx", whereas "field:fx:side" stays whole, which
// is how a case reaches a side chain end.
juce::String keyOf (juce::String const& end) { return end.containsChar (':') ? end : "field:" + end; }

// Adds the fields before the gates, so both ends of a gate between fields exist by the time it is
// added.
void build (Engine& engine, std::vector<F> const& fields, std::vector<G> const& gates)
{
    // Incremented before use, so the first gate is "g1". Tests that fetch a gate by id rely on
    // this numbering following the order of the list.
    int n = 0;
    for (auto const& f : fields)
    {
        auto field = addField (engine, f.uid, "VARO " + juce::String (f.uid).toUpperCase(), f.kind);
        // Every mix property is written, defaults included, so the expected tracks don't depend on
        // what addField sets by itself.
        field.setProperty (rig::ret, f.ret, nullptr);
        field.setProperty (rig::level, f.level, nullptr);
        field.setProperty (rig::pan, f.pan, nullptr);
        field.setProperty (rig::mute, f.mute, nullptr);
        field.setProperty (rig::solo, f.solo, nullptr);
    }
    for (auto const& g : gates)
        addGate (engine, "g" + juce::String (++n), g.kind, keyOf (g.src), keyOf (g.dst), g.on, g.amount, g.loop);
}

/** A track in one line: tag, id, name, output, input (when monitoring is
    "0"), MIDI input (when from a track), mix, sends and devices. */
juce::String summary (juce::XmlElement& t)
{
    // Keeps the paths below relative to the track element, so one summary serves MIDI, audio and
    // return tracks alike.
    auto const v = [&t] (juce::StringRef path) { return valueAt (&t, path); };
    juce::String s;
    s << t.getTagName() << " " << t.getStringAttribute ("Id") << " \"" << v ("Name/EffectiveName") << "\"";
    // The lower display string is appended even when empty. That is why expected lines read
    // "AudioOut/Main Main  | vol" with two spaces, while a hardware output fills the place with
    // "5/6".
    s << " | out " << v ("DeviceChain/AudioOutputRouting/Target") << " " << v ("DeviceChain/AudioOutputRouting/UpperDisplayString")
      << " " << v ("DeviceChain/AudioOutputRouting/LowerDisplayString");
    // The input is shown just for tracks that monitor it, which keeps the routing of the other
    // tracks out of the expected lines. In the tables these are the effects fed from an "in:" end.
    if (v ("DeviceChain/MainSequencer/MonitoringEnum") == "0")
        s << " | in " << v ("DeviceChain/AudioInputRouting/Target") << " " << v ("DeviceChain/AudioInputRouting/UpperDisplayString")
          << " " << v ("DeviceChain/AudioInputRouting/LowerDisplayString");
    // A MIDI input that isn't another track is left out. The number after "Track." is the source
    // track's Id, so "MidiIn/Track.101/TrackOut" must match a track listed with 101.
    if (v ("DeviceChain/MidiInputRouting/Target").startsWith ("MidiIn/Track."))
        s << " | midi " << v ("DeviceChain/MidiInputRouting/Target") << " " << v ("DeviceChain/MidiInputRouting/UpperDisplayString");
    // Values are compared as the text in the set, so the seven decimals are part of what the tests
    // hold the exporter to.
    s << " | vol " << v ("DeviceChain/Mixer/Volume/Manual") << " pan " << v ("DeviceChain/Mixer/Pan/Manual");
    // The speaker switch is the reverse of mute: "false" means the track is silent.
    if (v ("DeviceChain/Mixer/Speaker/Manual") == "false")
        s << " muted";
    if (v ("DeviceChain/Mixer/SoloSink") == "true")
        s << " solo";
    juce::StringArray sends;
    // Each holder's Id is the position of the return it feeds, counted from 0. With two returns a
    // line can read "sends 0=0.0003162,1=1.0000000".
    if (auto* list = live::child (&t, "DeviceChain/Mixer/Sends"))
        for (auto* holder : list->getChildIterator())
            sends.add (holder->getStringAttribute ("Id") + "=" + valueAt (holder, "Send/Manual"));
    // Rigs without returns show no sends part at all, so its absence in an expected line is itself
    // a check.
    if (! sends.isEmpty())
        s << " | sends " << sends.joinIntoString (",");
    // Left out at zero devices. The factory lines therefore end without "dev", since no Audio
    // Units are installed there.
    if (auto* devices = live::child (&t, "DeviceChain/DeviceChain/Devices"); devices != nullptr && devices->getNumChildElements() > 0)
        s << " | dev " << devices->getNumChildElements();
    return s;
}

// What one export leaves for the tests to compare: the exporter's own result, the set read back
// from disk, and flat summaries of it.
struct Written
{
    exporter::Result result;
    // Owns the whole XML tree. Element pointers taken from it, such as tracks or devices, are
    // valid only while this Written lives.
    std::unique_ptr<juce::XmlElement> set;
    juce::StringArray tracks;
    // Stays 0 both when the main track's device list is empty and when the list is missing, so a
    // test that cares about the difference has to look at the set itself.
    int mainDevices = 0;
    juce::StringArray sendsPre;
};

// Runs the export and reads the written set back, so the tests check the file's content and not
// the exporter's inner state. Whatever has to be installed, or changed in the blank set, must be
// in place before this call.
Written exportOf (ExportWorld& world)
{
    Written w;
    w.result = world.run();
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns without a value and
    // can't be used in a function that returns one.
    EXPECT_TRUE (w.result.ok) << w.result.message;
    w.set = world.readSet (w.result);
    // The summaries stay empty when there is no set. Callers that go on to dereference the set
    // check it for null with ASSERT first.
    if (w.set == nullptr)
        return w;
    for (auto* t : ExportWorld::tracksOf (*w.set))
    {
        w.tracks.add (summary (*t));
        // Checked here for every track of every rig that passes through, so the summary needs to
        // show only one of the two names.
        EXPECT_EQ (valueAt (t, "Name/UserName"), valueAt (t, "Name/EffectiveName"));
    }
    if (auto* devices = live::child (w.set.get(), "LiveSet/MainTrack/DeviceChain/DeviceChain/Devices"))
        w.mainDevices = devices->getNumChildElements();
    // Each entry is flattened to tag, id and value, for example "SendPreBool 0 false", so that one
    // comparison covers all three.
    if (auto* pre = live::child (w.set.get(), "LiveSet/SendsPre"))
        for (auto* e : pre->getChildIterator())
            w.sendsPre.add (e->getTagName() + " " + e->getStringAttribute ("Id") + " " + e->getStringAttribute ("Value"));
    return w;
}

/** Every product of these rigs has its Audio Unit. */
void installAus (ExportWorld& world, std::vector<F> const& fields)
{
    // Builds the product names the same way as build does; the two must stay in step, or the
    // exporter would find no unit and add a "no AU on this computer" note.
    for (auto const& f : fields)
    {
        auto const name = "VARO " + juce::String (f.uid).toUpperCase();
        // The middle code needs four characters, so short uids are padded: "a" gives "Axxx" and
        // "mix" gives "MIXx". Two uids that differ within their first four letters stay apart.
        world.installAu (name, "AudioUnit:Synths/aumu," + juce::String (f.uid).toUpperCase().paddedRight ('x', 4) + ",Qlmr");
    }
}

//==============================================================================
struct RigCase
{
    // Also becomes the test's name: characters other than letters, digits and spaces are dropped,
    // then spaces turn into underscores. "sends: off at the lowest gain, above 1 at 1" runs as
    // "sends_off_at_the_lowest_gain_above_1_at_1". GoogleTest needs these names to be unique after
    // that change.
    const char* what;
    std::vector<F> fields;
    std::vector<G> gates;
    // The complete list in file order, returns last. An extra, missing or reordered track fails
    // the case.
    std::vector<const char*> tracks;
    // Comes before the notes, so a case with notes has to write its 0 explicitly.
    int mainDevices = 0;
    // Left empty, it demands that the export asks for nothing to be done by hand.
    std::vector<const char*> notes = {};
};

// The table's tests run under the suite name "SmallRigs/Tracks"; the plain TEST cases named Tracks
// further down don't use this fixture or its parameter.
class Tracks : public ::testing::TestWithParam<RigCase> {};

TEST_P (Tracks, AreTheRigsChainsReturnsAndMainTrack)
{
    auto const& c = GetParam();
    ExportWorld world;
    // With a unit for each product, the notes that remain come from the rig's shape alone and the
    // device counts match the chain lengths.
    installAus (world, c.fields);
    build (*world.engine, c.fields, c.gates);

    auto const w = exportOf (world);
    // Copied into a StringArray so that texts are compared, not the addresses of the literals.
    juce::StringArray expected;
    for (auto const* t : c.tracks)
        expected.add (t);
    EXPECT_EQ (w.tracks, expected) << "got:\n" << w.tracks.joinIntoString ("\n");
    EXPECT_EQ (w.mainDevices, c.mainDevices);

    juce::StringArray notes;
    for (auto const* n : c.notes)
        notes.add (n);
    EXPECT_EQ (w.result.byHand, notes) << "got:\n" << w.result.byHand.joinIntoString ("\n");
}

constexpr auto kReturnSend = "0=0.0003162";

// Cases differ by one step at a time. An effect fed by "a" and "b" at full amount sits on the main
// track; once "c" also goes to the main out it would be processed there too, so the effect becomes
// a return with sends of 1. Pairs count from 1 in the rig and from 0 in Live: "out:3" is S2,
// channels 5/6. Send amounts pass through as they are: 0.5 gives 0.5000000, 1.4 is held at 1, and
// a closed gate gives 0.0003162. Instruments take their ids before MIDI tools, even when the tool
// is the first field.
INSTANTIATE_TEST_SUITE_P (SmallRigs, Tracks, ::testing::Values (
    RigCase { "an instrument into an effect at full amount is one chain",
              { { "a" }, { "fx", "EFFECT" } }, { { "a", "fx" }, { "fx", "out:1" } },
              { "MidiTrack 100 \"A > FX\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | dev 2" } },
    RigCase { "at half amount the effect is a head of its own",
              { { "a" }, { "fx", "EFFECT" } }, { { "a", "fx", 0.5 }, { "fx", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | dev 1",
                "AudioTrack 101 \"FX\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | dev 1" } },
    RigCase { "a closed gate absorbs nothing",
              { { "a" }, { "fx", "EFFECT" } }, { { "a", "fx", 1.0, false }, { "fx", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | dev 1",
                "AudioTrack 101 \"FX\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | dev 1" } },
    RigCase { "of two effects on one source only the first is absorbed",
              { { "a" }, { "e1", "EFFECT" }, { "e2", "EFFECT" } },
              { { "a", "e1" }, { "a", "e2" }, { "e1", "out:1" }, { "e2", "out:1" } },
              { "MidiTrack 100 \"A > E1\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | dev 2",
                "AudioTrack 101 \"E2\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | dev 1" } },
    RigCase { "chains grow one effect at a time",
              { { "a" }, { "e1", "EFFECT" }, { "e2", "EFFECT" } },
              { { "a", "e1" }, { "e1", "e2" }, { "e2", "out:1" } },
              { "MidiTrack 100 \"A > E1 > E2\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | dev 3" } },
    RigCase { "a return of any kind is a return track, a MIDI tool keeps a MIDI track",
              { { "a", "INSTRUMENT", true }, { "t", "MIDI", true }, { "b" } },
              { { "a", "out:1" }, { "b", "out:1" } },
              { "MidiTrack 100 \"B\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1",
                "MidiTrack 101 \"T\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1",
                "ReturnTrack 102 \"A\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1" } },
    RigCase { "an effect fed by two instruments at full amount goes on the main track",
              { { "a" }, { "b" }, { "mix", "EFFECT" } },
              { { "a", "mix" }, { "b", "mix" }, { "mix", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | dev 1",
                "MidiTrack 101 \"B\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | dev 1" }, 1 },
    RigCase { "a third instrument straight to the main out makes the mixing effect a return",
              { { "a" }, { "b" }, { "mix", "EFFECT" }, { "c" }, { "r", "EFFECT", true } },
              { { "a", "mix", 1.0 }, { "b", "mix", 1.0 }, { "mix", "out:1" }, { "c", "out:1" }, { "r", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162,1=1.0000000 | dev 1",
                "MidiTrack 101 \"B\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162,1=1.0000000 | dev 1",
                "MidiTrack 102 \"C\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162,1=0.0003162 | dev 1",
                "ReturnTrack 103 \"R\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162,1=0.0003162 | dev 1",
                "ReturnTrack 104 \"MIX\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162,1=0.0003162 | dev 1" } },
    RigCase { "a fourth instrument changes nothing further",
              { { "a" }, { "b" }, { "mix", "EFFECT" }, { "c" }, { "d" } },
              { { "a", "mix" }, { "b", "mix" }, { "mix", "out:1" }, { "c", "out:1" }, { "d", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=1.0000000 | dev 1",
                "MidiTrack 101 \"B\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=1.0000000 | dev 1",
                "MidiTrack 102 \"C\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1",
                "MidiTrack 103 \"D\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1",
                "ReturnTrack 104 \"MIX\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1" } },
    RigCase { "a mixing effect fed at less than full amount is a return",
              { { "a" }, { "b" }, { "mix", "EFFECT" } },
              { { "a", "mix", 0.5 }, { "b", "mix" }, { "mix", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=0.5000000 | dev 1",
                "MidiTrack 101 \"B\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=1.0000000 | dev 1",
                "ReturnTrack 102 \"MIX\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1" } },
    RigCase { "an effect fed only by input pair 2",
              { { "fx", "EFFECT" } }, { { "in:2", "fx" }, { "fx", "out:1" } },
              { "AudioTrack 100 \"FX\" | out AudioOut/Main Main  | in AudioIn/External/S1 Ext. In 3/4 | vol 1.0000000 pan 0.0000000 | dev 1" } },
    RigCase { "the output pair, and the main out over any pair whatever the order",
              { { "a" }, { "b" } }, { { "a", "out:3" }, { "b", "out:3" }, { "b", "out:1" }, { "b", "out:4" } },
              { "MidiTrack 100 \"A\" | out AudioOut/External/S2 Ext. Out 5/6 | vol 1.0000000 pan 0.0000000 | dev 1",
                "MidiTrack 101 \"B\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | dev 1" } },
    RigCase { "sends: off at the lowest gain, above 1 at 1",
              { { "a" }, { "b" }, { "r", "EFFECT", true } },
              { { "a", "r", 0.7, false }, { "b", "r", 1.4 }, { "r", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1",
                "MidiTrack 101 \"B\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=1.0000000 | dev 1",
                "ReturnTrack 102 \"R\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1" } },
    RigCase { "mute and solo or-ed over the chain, level and pan from its end",
              { { "a", "INSTRUMENT", false, 0.3, -0.4, true, false }, { "fx", "EFFECT", false, 0.8, 0.25, false, true } },
              { { "a", "fx" }, { "fx", "out:1" } },
              { "MidiTrack 100 \"A > FX\" | out AudioOut/Main Main  | vol 0.8000000 pan 0.2500000 muted solo | dev 2" } },
    RigCase { "levels and pans are limited",
              { { "a", "INSTRUMENT", false, 3.0, -2.0 }, { "b", "INSTRUMENT", false, 0.0, 2.0 } },
              { { "a", "out:1" }, { "b", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/Main Main  | vol 1.9952624 pan -1.0000000 | dev 1",
                "MidiTrack 101 \"B\" | out AudioOut/Main Main  | vol 0.0003162 pan 1.0000000 | dev 1" } },
    RigCase { "a return keeps its own mute and never solos",
              { { "a" }, { "r", "EFFECT", true, 0.5, 0.1, true, true } }, { { "a", "r" }, { "r", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | sends 0=1.0000000 | dev 1",
                "ReturnTrack 101 \"R\" | out AudioOut/Main Main  | vol 0.5000000 pan 0.1000000 muted | sends 0=0.0003162 | dev 1" } },
    RigCase { "MIDI from a tool routes the instrument's track from the tool's",
              { { "t", "MIDI" }, { "a" } }, { { "midiin:all", "t", 1.0, true, "midi" }, { "t", "a", 1.0, true, "midi" }, { "a", "out:1" } },
              { "MidiTrack 100 \"A\" | out AudioOut/Main Main  | midi MidiIn/Track.101/TrackOut T | vol 1.0000000 pan 0.0000000 | dev 1",
                "MidiTrack 101 \"T\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000 | dev 1" } },
    RigCase { "the notes, in their order",
              { { "a" }, { "fx", "EFFECT" }, { "r", "EFFECT", true } },
              { { "a", "fx" }, { "a", "r", 0.5 }, { "fx", "out:1" }, { "fx", "a", 1.0, true, "audio", true },
                { "a", "field:fx:side" }, { "a", "midiout:Desk", 1.0, true, "midi" }, { "r", "out:1" } },
              { "MidiTrack 100 \"A > FX\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.5000000 | dev 2",
                "ReturnTrack 101 \"R\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162 | dev 1" },
              0,
              { "LOOP FX > A: Live has no loops between tracks, so it is left out (a return sending to itself comes close)",
                "SIDE CHAIN A > FX SIDE CHAIN: set it in Live (the device's side chain input)",
                "SEND A > R: in Live it leaves from the end of the track",
                "MIDI A > MIDI OUT Desk: set the track's MIDI To in Live" } }),
    [] (auto const& info) { return juce::String (info.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ").replaceCharacters (" ", "_").toStdString(); });

//==============================================================================
TEST (Tracks, AMidiShapeIsNotedInGatesOrder)
{
    // No units are installed on purpose: the notes about missing devices then show where the
    // gate's note stands among them.
    ExportWorld world;
    build (*world.engine, { { "t", "MIDI" }, { "a" } }, { { "t", "a", 1.0, true, "midi" } });
    // These two properties give the gate a shape that Live's track routing can't carry, which is
    // what brings the note about.
    world.engine->gate ("g1").setProperty (rig::transpose, 12, nullptr);
    world.engine->gate ("g1").setProperty (rig::channel, 3, nullptr);
    // The engine's own wording is taken over, so this test fixes where the shape appears in the
    // note but not how it is phrased.
    auto const shape = world.engine->describeShape ("g1");
    // Without this an empty description would let the comparison pass with no shape in the note.
    ASSERT_TRUE (shape.isNotEmpty());

    auto const result = world.run();
    ASSERT_TRUE (result.ok);
    // A StringArray returns an empty string for an index past its end, so a missing note fails the
    // comparison here instead of crashing.
    EXPECT_EQ (result.byHand[0], "MIDI T > A:" + shape + "  (Live's MIDI routing has no shape: use a MIDI effect in Live for this)");
    EXPECT_EQ (result.byHand[1], "A: no AU on this computer, left out") << "then the devices, track by track";
    // "T" was added first but comes second, because device notes follow the exported tracks, where
    // the instrument precedes the tool.
    EXPECT_EQ (result.byHand[2], "T: no AU on this computer, left out");
}

TEST (Tracks, WithoutReturnsSendsAndSendsPreStayEmpty)
{
    ExportWorld world;
    build (*world.engine, { { "a" } }, { { "a", "out:1" } });
    auto const w = exportOf (world);
    ASSERT_NE (w.set, nullptr);
    EXPECT_TRUE (w.sendsPre.isEmpty());
    // The Sends element itself has to remain in the track; only its content must be gone.
    EXPECT_EQ (live::child (ExportWorld::tracksOf (*w.set)[0], "DeviceChain/Mixer/Sends")->getNumChildElements(), 0);
}

TEST (Tracks, SendsPreHoldsOneFalsePerReturn)
{
    // There are no gates at all: the return flag alone is enough for r1 and r2 to count, with ids
    // 0 and 1.
    ExportWorld world;
    build (*world.engine, { { "a" }, { "r1", "EFFECT", true }, { "r2", "EFFECT", true } }, {});
    auto const w = exportOf (world);
    EXPECT_EQ (w.sendsPre, juce::StringArray ({ "SendPreBool 0 false", "SendPreBool 1 false" }));
}

TEST (Tracks, EmptiedTracksKeepTheirSlotsButNoClipsDevicesOrEnvelopes)
{
    ExportWorld world;
    // Gives one track of each type: the half amount keeps "fx" out of the chain of "a" and makes
    // it an AudioTrack, next to a MidiTrack and a ReturnTrack.
    build (*world.engine, { { "a" }, { "fx", "EFFECT" }, { "r", "EFFECT", true } }, { { "a", "fx", 0.5 } });
    auto const w = exportOf (world);
    ASSERT_NE (w.set, nullptr);
    for (auto* t : ExportWorld::tracksOf (*w.set))
    {
        // The containers must still be there, as each is dereferenced; only their children are
        // removed.
        for (auto const* path : { "AutomationEnvelopes/Envelopes", "DeviceChain/DeviceChain/Devices",
                                  "DeviceChain/MainSequencer/Sample/ArrangerAutomation/Events",
                                  "DeviceChain/MainSequencer/ClipTimeable/ArrangerAutomation/Events" })
            EXPECT_EQ (live::child (t, path)->getNumChildElements(), 0) << path;
        auto* slots = live::child (t, "DeviceChain/MainSequencer/ClipSlotList");
        // Fatal, since the first slot is opened right after. The slots survive the emptying, while
        // the clip inside is taken out.
        ASSERT_EQ (slots->getNumChildElements(), 2);
        EXPECT_EQ (live::child (slots->getChildElement (0), "ClipSlot/Value")->getNumChildElements(), 0);
        EXPECT_EQ (valueAt (slots->getChildElement (0), "HasStop"), "true");
        // The freeze sequencer has a slot list of its own, so a clip could be left behind there
        // even with the main slots empty.
        EXPECT_EQ (live::child (t, "DeviceChain/FreezeSequencer/ClipSlotList/ClipSlot/ClipSlot/Value")->getNumChildElements(), 0);
        EXPECT_EQ (valueAt (t, "Color"), "3");
    }
}

//==============================================================================
// The main track.
struct MainCase
{
    const char* what;
    // A void value means the rig doesn't have the property. A plain 0.0 isn't void, so "too slow"
    // really sets a tempo of 0.
    juce::var tempo;
    juce::var master;
    // Text with seven decimals, compared as it stands in the set.
    const char* expectedTempo;
    const char* expectedVolume;
};

class MainTrack : public ::testing::TestWithParam<MainCase> {};

TEST_P (MainTrack, TakesTheTempoAndTheMasterLevel)
{
    ExportWorld world;
    auto& r = world.engine->rigTree;
    // Clears any tempo the new rig already carries, so that the "absent" case tests the exporter's
    // fallback of 120.
    r.removeProperty (rig::tempo, nullptr);
    if (! GetParam().tempo.isVoid())
        r.setProperty (rig::tempo, GetParam().tempo, nullptr);
    if (! GetParam().master.isVoid())
        r.setProperty (rig::masterLevel, GetParam().master, nullptr);

    auto const w = exportOf (world);
    ASSERT_NE (w.set, nullptr);
    EXPECT_EQ (valueAt (w.set.get(), "LiveSet/MainTrack/DeviceChain/Mixer/Tempo/Manual"), GetParam().expectedTempo);
    EXPECT_EQ (valueAt (w.set.get(), "LiveSet/MainTrack/DeviceChain/Mixer/Volume/Manual"), GetParam().expectedVolume);
}

// The tempo is held between 30 and 300 and the level between 0.0003162 and 1.9952624: 500 becomes
// 300.0000000, and a level of 0 becomes the lowest gain, not silence. Numbers stored as text are
// read as numbers.
INSTANTIATE_TEST_SUITE_P (Table, MainTrack, ::testing::Values (
    MainCase { "absent", {}, {}, "120.0000000", "1.0000000" },
    MainCase { "plain", 112.0, 0.5, "112.0000000", "0.5000000" },
    MainCase { "a fraction", 97.25, 1.25, "97.2500000", "1.2500000" },
    MainCase { "too slow", 0.0, 0.0, "30.0000000", "0.0003162" },
    MainCase { "too fast", 500.0, 3.0, "300.0000000", "1.9952624" },
    MainCase { "as text", "90", "0.25", "90.0000000", "0.2500000" }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ", "_").toStdString(); });

TEST (MainTrack, TheMainChainsDevicesAreNumberedAlone)
{
    ExportWorld world;
    // "e" hangs on "mix" at full amount, so it is absorbed after it and follows it to the main
    // track, even though "mix" also has a gate to the main out.
    std::vector<F> fields { { "a" }, { "b" }, { "mix", "EFFECT" }, { "e", "EFFECT" } };
    installAus (world, fields);
    build (*world.engine, fields, { { "a", "mix" }, { "b", "mix" }, { "mix", "out:1" }, { "mix", "e" } });

    auto const w = exportOf (world);
    // Fatal, because both devices are opened by index below.
    ASSERT_EQ (w.mainDevices, 2) << "the mixing effect and the effect absorbed after it";
    auto* devices = live::child (w.set.get(), "LiveSet/MainTrack/DeviceChain/DeviceChain/Devices");
    // Two tracks of five ids each and a device of two each: the main devices come last.
    EXPECT_EQ (live::child (devices->getChildElement (0), "On/AutomationTarget")->getIntAttribute ("Id"), 64);
    // Each device takes two ids in a row, the switch's target and then the pointee: 64 and 65 for
    // the first, 66 and 67 for the second.
    EXPECT_EQ (live::child (devices->getChildElement (0), "Pointee")->getIntAttribute ("Id"), 65);
    EXPECT_EQ (live::child (devices->getChildElement (1), "On/AutomationTarget")->getIntAttribute ("Id"), 66);
    // Has to lie above every id handed out, the main devices' included, or ids given later could
    // collide with them.
    EXPECT_EQ (valueAt (w.set.get(), "LiveSet/NextPointeeId"), "69");
}

TEST (MainTrack, DevicesWithNowhereToGoAreNoted)
{
    ExportWorld world;
    auto set = blankSetXml();
    auto* chain = live::child (set.get(), "LiveSet/MainTrack/DeviceChain/DeviceChain");
    // The second argument deletes the element; with false its ownership would pass to the caller.
    chain->removeChildElement (live::firstChild (chain, "Devices"), true);
    // Replaces the world's blank set, so it must happen before the export reads it.
    writeGzip (world.blankSet, set->toString());
    std::vector<F> fields { { "a" }, { "b" }, { "mix", "EFFECT" } };
    installAus (world, fields);
    build (*world.engine, fields, { { "a", "mix" }, { "b", "mix" }, { "mix", "out:1" } });

    auto const w = exportOf (world);
    // This is the only note: "a" and "b" are exported as usual, and the missing list costs just
    // the main track's device.
    EXPECT_EQ (w.result.byHand, juce::StringArray (
        "MIX: Live's blank set has no devices on its main track, so it is left out (put it on the main track in Live)"));
    // The exporter must not create the list by itself.
    EXPECT_EQ (live::child (w.set.get(), "LiveSet/MainTrack/DeviceChain/DeviceChain/Devices"), nullptr);
}

//==============================================================================
// The six factory rigs.
struct FactoryCase
{
    // Must equal the factory rig's name exactly, as it is the key for finding the rig.
    const char* rig;
    std::vector<const char*> tracks;
    const char* tempo;
    // Compared with the number of SendsPre entries, one per return track.
    int returns;
    // Follows from the number of tracks and sends, as no devices are written: one track gives 56,
    // a second adds five for 61, and one send on each of two tracks brings it to 63.
    const char* nextPointee;
    std::vector<const char*> notes;
};

class FactoryRigs : public ::testing::TestWithParam<FactoryCase> {};

TEST_P (FactoryRigs, BecomeTheseTracks)
{
    auto const& c = GetParam();
    ExportWorld world;
    // Loads the rig whose name matches; a name that isn't in the list loads nothing.
    for (auto const& r : factory::rigs())
        if (r.name == c.rig)
            world.engine->loadRigTree (r.build (*world.catalog), r.name);
    // Stops the test if the rig wasn't found, so that the tracks of some other rig are never
    // compared.
    ASSERT_EQ (rig::getString (world.engine->rigTree, rig::name), c.rig);

    auto const w = exportOf (world);
    juce::StringArray tracks, notes;
    for (auto const* t : c.tracks)
        tracks.add (t);
    for (auto const* n : c.notes)
        notes.add (n);
    EXPECT_EQ (w.tracks, tracks) << "got:\n" << w.tracks.joinIntoString ("\n");
    EXPECT_EQ (w.result.byHand, notes) << "got:\n" << w.result.byHand.joinIntoString ("\n");
    EXPECT_EQ (valueAt (w.set.get(), "LiveSet/MainTrack/DeviceChain/Mixer/Tempo/Manual"), c.tempo);
    EXPECT_EQ (w.sendsPre.size(), c.returns);
    EXPECT_EQ (valueAt (w.set.get(), "LiveSet/NextPointeeId"), c.nextPointee);
    // None of the factory rigs has an effect that belongs on the main track, and a misplaced one
    // would show up here.
    EXPECT_EQ (w.mainDevices, 0);
}

// No units are installed, so each rig's notes name every device in chain order, track by track.
// "NOCHE LARGA" has a single track and four notes, one for each link of its chain. Spaces in the
// rig names become underscores, since GoogleTest doesn't accept spaces in test names.
INSTANTIATE_TEST_SUITE_P (Table, FactoryRigs, ::testing::Values (
    FactoryCase { "AGUA PRIMERA",
                  { "MidiTrack 100 \"TELBAN\" | out AudioOut/Main Main  | vol 0.6000000 pan 0.0000000 | sends 0=0.3500000",
                    "ReturnTrack 101 \"FOSK\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162" },
                  "112.0000000", 1, "63",
                  { "TELBAN: no AU on this computer, left out", "FOSK: no AU on this computer, left out" } },
    FactoryCase { "CAMPANARIO",
                  { "MidiTrack 100 \"ZANT > LORVENTA\" | out AudioOut/Main Main  | midi MidiIn/Track.101/TrackOut UVRA | vol 1.0000000 pan 0.0000000",
                    "MidiTrack 101 \"UVRA\" | out AudioOut/None No Output  | vol 1.0000000 pan 0.0000000" },
                  "96.0000000", 0, "61",
                  { "ZANT: no AU on this computer, left out", "LORVENTA: no AU on this computer, left out",
                    "UVRA: no AU on this computer, left out" } },
    FactoryCase { "EL RIO",
                  { "AudioTrack 100 \"FOSK\" | out AudioOut/Main Main  | in AudioIn/External/S0 Ext. In 1/2 | vol 1.0000000 pan 0.0000000" },
                  "120.0000000", 0, "56",
                  { "FOSK: no AU on this computer, left out" } },
    FactoryCase { "NOCHE LARGA",
                  { "MidiTrack 100 \"PELTRA > FOSK > LORVENTA > TRUVEL\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000" },
                  "72.0000000", 0, "56",
                  { "PELTRA: no AU on this computer, left out", "FOSK: no AU on this computer, left out",
                    "LORVENTA: no AU on this computer, left out", "TRUVEL: no AU on this computer, left out" } },
    FactoryCase { "DOS BUEYES",
                  { "MidiTrack 100 \"TELBAN\" | out AudioOut/Main Main  | vol 0.6000000 pan 0.0000000",
                    "MidiTrack 101 \"ZANT\" | out AudioOut/Main Main  | vol 0.6000000 pan 0.0000000" },
                  "124.0000000", 0, "61",
                  { "TELBAN: no AU on this computer, left out", "ZANT: no AU on this computer, left out" } },
    FactoryCase { "TIERRA Y SAL",
                  { "MidiTrack 100 \"TELBAN > SIVORN\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.2500000",
                    "ReturnTrack 101 \"FOSK\" | out AudioOut/Main Main  | vol 1.0000000 pan 0.0000000 | sends 0=0.0003162" },
                  "128.0000000", 1, "63",
                  { "TELBAN: no AU on this computer, left out", "SIVORN: no AU on this computer, left out",
                    "FOSK: no AU on this computer, left out" } }),
    [] (auto const& info) { return juce::String (info.param.rig).replaceCharacters (" ", "_").toStdString(); });
} // namespace
