// Numbers that are not numbers. JUCE reads "nan", "inf", "-inf" and "1e999" as
// numbers; wherever the rig holds a number, each of them takes the value of a
// missing property, so a rig file that holds one plays to the end, its output
// is finite, and a product that follows the play head sees numbers only. The
// same holds for an edit handed such a value, and for the play head itself.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/graph/MoravelMidiNodes.h"
#include "fakes/FakeFollower.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/TemporaryHome.h"

namespace varo::moravel
{
namespace
{
    // Puts NaN, infinities and overflowing text in the places where the engine holds numbers, and
    // checks that finite values come out. The table of numbers is crossed with the odd texts; each
    // case rewrites one property of the rig text, loads the file, compares what the engine took
    // with the value for a missing property, and then plays. The edit tests reuse that fixture and
    // file, but hand the odd values to the setters. The last tests leave rig files out: one fills
    // a bare Clock, the other stores odd tempos in a running engine's clock.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // 100 blocks of 512 samples are 51200 samples, or about 1.07 s at 48000, so a little over two
    // beats pass and the follower has beats to tick on.
    constexpr int blocksToPlay = 100;  // a second: two beats at 120
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    // "1e999" is beyond the largest double, about 1.8e308, so it overflows to infinity although it
    // is spelled like an ordinary number.
    char const* const oddTexts[] = { "nan", "inf", "-inf", "1e999" };

    /** A rig with every number the rig schema holds: a product that follows
        the play head into the main out and through a return, a box on the desk
        behind an output with lateness, a MIDI gate with a whole shape, a learned
        link, a scene and a macro. */
    constexpr char const* rigText = R"(<?xml version="1.0" encoding="UTF-8"?>
<RIG name="ODD" tempo="120" follow="" version="1" masterLevel="1" lookahead="10" sceneBars="-1">
  <FIELDS>
    <FIELD uid="f1" product="VARO FOLLOWER" format="VST3" kind="INSTRUMENT" on="1" level="1" pan="0"/>
    <FIELD uid="fx" product="VARO STEREO FX" format="VST3" kind="EFFECT" on="1" level="1" ret="1"/>
    <FIELD uid="box" product="DESK SYNTH" format="" kind="HARDWARE" on="1" level="1" hwPort="SYNTH" hwChannel="2" hwPair="1" late="4"/>
  </FIELDS>
  <GATES>
    <GATE uid="g1" kind="audio" src="field:f1" dst="out:1" on="1" amount="1" channel="0" transpose="0"/>
    <GATE uid="g2" kind="audio" src="field:f1" dst="field:fx" on="1" amount="0.5" channel="0" transpose="0"/>
    <GATE uid="g3" kind="audio" src="field:fx" dst="out:1" on="1" amount="1" channel="0" transpose="0"/>
    <GATE uid="m1" kind="midi" src="midiin:all" dst="field:box" on="1" amount="1" channel="3" channelOut="4"
          transpose="5" lowest="10" highest="100" velLow="20" velHigh="110" velFixed="64"/>
  </GATES>
  <PORTS>
    <PORT dir="out" name="SYNTH" on="1" clock="1" late="3"/>
  </PORTS>
  <LEARN>
    <LINK cc="7" channel="1" target="master"/>
  </LEARN>
  <SCENES>
    <SCENE masterLevel="0.9" slot="1" name="SCENE 1">
      <FV uid="f1" level="0.8" pan="0.25" on="1"/>
      <GV uid="g1" amount="0.9" on="1"/>
    </SCENE>
  </SCENES>
  <MACROS>
    <MACRO slot="1" name="MACRO 1" value="0.5">
      <MAP target="field:f1:level" lo="0.2" hi="0.6"/>
    </MACRO>
  </MACROS>
</RIG>
)";

    using Find = std::function<juce::ValueTree (juce::ValueTree const&)>;
    using Took = std::function<double (Engine&)>;

    Find element (juce::Identifier const& container, juce::Identifier const& key, juce::String const& value)
    {
        // Captures by copy because the finder outlives this call: it is stored in the tables and
        // run later, when references to the arguments would be dangling.
        return [=] (juce::ValueTree const& r)
        {
            for (auto const& child : r.getChildWithName (container))
                if (child.getProperty (key).toString() == value)
                    return child;
            // No match gives an invalid tree, which has no properties, so the hasProperty check in
            // writeRig reports it.
            return juce::ValueTree();
        };
    }

    // The tables below copy these finders, so they must be defined first: objects in one file are
    // initialised from top to bottom.
    Find const theRig = [] (juce::ValueTree const& r) { return r; };
    Find const f1 = element (rig::FIELDS, rig::uid, "f1");
    Find const box = element (rig::FIELDS, rig::uid, "box");
    Find const g1 = element (rig::GATES, rig::uid, "g1");
    Find const m1 = element (rig::GATES, rig::uid, "m1");
    Find const port = element (rig::PORTS, rig::name, "SYNTH");
    Find const link = element (rig::LEARN, rig::target, "master");
    Find const scene = element (rig::SCENES, rig::name, "SCENE 1");
    Find const macro = element (rig::MACROS, rig::name, "MACRO 1");
    // Goes by position: FV is the first child of SCENE in the rig text and GV the second, so
    // changing their order there would swap what these two finders return.
    Find const fv = [] (juce::ValueTree const& r) { return scene (r).getChild (0); };
    Find const gv = [] (juce::ValueTree const& r) { return scene (r).getChild (1); };
    Find const map = [] (juce::ValueTree const& r) { return macro (r).getChild (0); };

    /** A value of a field's node; not a number without the node. */
    template <typename Value>
    double ofNode (Engine& e, juce::String const& uid, std::atomic<Value> FieldNode::*value)
    {
        auto* node = e.fieldNode (uid);
        // NaN compares equal to nothing, so a row whose node is missing fails its check instead of
        // passing by chance.
        return node != nullptr ? (double) (node->*value).load() : nan;
    }

    double masterLevel (Engine& e)
    {
        // Reads the level held by the running node, not the one in the tree, so the check covers
        // the way from the file to the audio graph. The cast to a reference throws if the node
        // holds another processor.
        auto* node = e.graph.getNodeForId (e.masterNode);
        return dynamic_cast<Master&> (*node->getProcessor()).level.load();
    }

    double outletLate (Engine& e)
    {
        // The key is the port's name in the rig text; at() throws if the engine made no outlet for
        // it.
        auto* node = e.graph.getNodeForId (e.outletNodes.at ("SYNTH"));
        return dynamic_cast<Outlet&> (*node->getProcessor()).late.load();
    }

    // Takes a pointer to a member, so one helper serves all the MidiShape rows. The gate is fixed
    // to "m1", the only MIDI gate in the rig.
    int shape (Engine& e, int MidiShape::*part) { return e.midiShape ("m1").*part; }

    /** One number of the rig, what the engine took for it, and the value it
        takes when the property is missing (none where nothing reads it). */
    struct Number
    {
        char const* name;
        Find find;
        juce::Identifier property;
        // Null where there is nothing to compare; such a row still goes through loading and
        // playing. Some of these functions change the engine first, by recalling a scene or moving
        // a macro.
        Took took;
        double whenAbsent = 0.0;
    };

    // The expected values follow from the rest of the rig text, so editing that can shift them.
    // BoxLate expects 480 because 10 ms of lookahead at 48 samples per ms is 480 samples.
    // MacroSlot expects 0 although the macro's value is 0.5: without its slot it no longer answers
    // as macro 1.
    Number const numbers[] = {
        { "RigTempo", theRig, rig::tempo, [] (Engine& e) { return e.clock.tempoNow.load(); }, 120.0 },
        { "RigVersion", theRig, rig::version, nullptr },
        { "RigMasterLevel", theRig, rig::masterLevel, masterLevel, 1.0 },
        { "RigLookahead", theRig, rig::lookahead, [] (Engine& e) { return ofNode (e, "f1", &FieldNode::lineUp); }, 0.0 },
        { "RigSceneBars", theRig, rig::sceneBars, [] (Engine& e) { return rig::sceneBarsOf (e.rigTree); }, 0.0 },
        { "FieldLevel", f1, rig::level, [] (Engine& e) { return ofNode (e, "f1", &FieldNode::level); }, 1.0 },
        { "FieldPan", f1, rig::pan, [] (Engine& e) { return ofNode (e, "f1", &FieldNode::pan); }, 0.0 },
        // The box's sound comes back 4 ms late of the 10 ms lookahead; without
        // its lateness it is held back the whole 10 ms.
        { "BoxLate", box, rig::late, [] (Engine& e) { return ofNode (e, "box", &FieldNode::lineUp); }, 480.0 },
        { "BoxChannel", box, rig::hwChannel, [] (Engine& e) { return (double) rig::fieldHwChannel (e.field ("box")); }, 0.0 },
        { "BoxPair", box, rig::hwPair, [] (Engine& e) { return (double) rig::fieldHwPair (e.field ("box")); }, 1.0 },
        { "GateAmount", g1, rig::amount, [] (Engine& e) { return rig::gateAmount (e.gate ("g1")); }, 0.0 },
        { "ShapeChannel", m1, rig::channel, [] (Engine& e) { return (double) shape (e, &MidiShape::channel); }, 0.0 },
        { "ShapeChannelOut", m1, rig::channelOut, [] (Engine& e) { return (double) shape (e, &MidiShape::channelOut); }, 0.0 },
        { "ShapeTranspose", m1, rig::transpose, [] (Engine& e) { return (double) shape (e, &MidiShape::transpose); }, 0.0 },
        { "ShapeLowest", m1, rig::lowest, [] (Engine& e) { return (double) shape (e, &MidiShape::lowest); }, 0.0 },
        { "ShapeHighest", m1, rig::highest, [] (Engine& e) { return (double) shape (e, &MidiShape::highest); }, 127.0 },
        { "ShapeVelLow", m1, rig::velLow, [] (Engine& e) { return (double) shape (e, &MidiShape::velLow); }, 1.0 },
        { "ShapeVelHigh", m1, rig::velHigh, [] (Engine& e) { return (double) shape (e, &MidiShape::velHigh); }, 127.0 },
        { "ShapeVelFixed", m1, rig::velFixed, [] (Engine& e) { return (double) shape (e, &MidiShape::velFixed); }, 0.0 },
        // The output's own lateness is taken off the lookahead.
        { "PortLate", port, rig::late, outletLate, 10.0 },
        { "LinkController", link, rig::cc, nullptr },
        { "LinkChannel", link, rig::channel, nullptr },
        { "SceneSlot", scene, rig::slot, [] (Engine& e) { return e.hasScene (1) ? 1.0 : 0.0; }, 0.0 },
        // A recalled scene without its master brings 1.0; without a field's
        // level or pan, or a gate's amount, it brings 0.
        { "SceneMasterLevel", scene, rig::masterLevel,
          [] (Engine& e) { e.recallScene (1, -1.0); return rig::masterLevelOf (e.rigTree); }, 1.0 },
        { "SceneFieldLevel", fv, rig::level, [] (Engine& e) { e.recallScene (1, -1.0); return rig::fieldLevel (e.field ("f1")); }, 0.0 },
        { "SceneFieldPan", fv, rig::pan, [] (Engine& e) { e.recallScene (1, -1.0); return rig::fieldPan (e.field ("f1")); }, 0.0 },
        { "SceneGateAmount", gv, rig::amount, [] (Engine& e) { e.recallScene (1, -1.0); return rig::gateAmount (e.gate ("g1")); }, 0.0 },
        { "MacroSlot", macro, rig::slot, [] (Engine& e) { return (double) e.macroValue (1); }, 0.0 },
        { "MacroValue", macro, rig::value, [] (Engine& e) { return (double) e.macroValue (1); }, 0.0 },
        // A map's missing end is 0: the level it drives goes to 0 there.
        { "MapLow", map, rig::lo, [] (Engine& e) { e.setMacro (1, 0.0f, true); return rig::fieldLevel (e.field ("f1")); }, 0.0 },
        { "MapHigh", map, rig::hi, [] (Engine& e) { e.setMacro (1, 1.0f, true); return rig::fieldLevel (e.field ("f1")); }, 0.0 },
    };

    struct Case
    {
        Number number;
        char const* odd;
    };

    // GoogleTest finds this by its name and argument type and uses it to show the parameter;
    // otherwise a failing case would be printed as raw bytes.
    void PrintTo (Case const& c, std::ostream* os) { *os << c.number.name << " = " << c.odd; }

    std::vector<Case> cases()
    {
        std::vector<Case> list;
        // The texts of one number stay together, so its cases run side by side in the report.
        for (auto const& n : numbers)
            for (auto const* odd : oddTexts)
                list.push_back ({ n, odd });
        return list;
    }

    class OddNumberInARigFile : public ::testing::TestWithParam<Case>
    {
    protected:
        OddNumberInARigFile()
        {
            auto const info = test::infoFromDescription (test::describeFake ("VARO FOLLOWER", rig::kInstrument, 0, 2),
                                                         rig::kInstrument);
            // The lambda holds its own shared pointer to the log, so a follower made by the engine
            // writes to the same log the test reads afterwards. The members declared further down
            // are already built when this body runs.
            maker.addProduct (info, [log = log] { return test::makeFakeFollower (log); });
            maker.addBuiltIn ("VARO STEREO FX");
        }

        /** The rig file with the number of this case written as its odd text. */
        juce::File writeRig() const
        {
            auto const xml = juce::parseXML (rigText);
            auto tree = juce::ValueTree::fromXml (*xml);
            auto target = GetParam().number.find (tree);
            // Without this check a wrong finder or property name would go unnoticed: setProperty
            // would add a new property, and the real number would stay as it was.
            EXPECT_TRUE (target.hasProperty (GetParam().number.property)) << "the rig holds the number";
            // Stored as text, so the file holds exactly "nan" or "1e999" and the engine has to do
            // the reading.
            target.setProperty (GetParam().number.property, GetParam().odd, nullptr);

            auto const file = home.folder.getChildFile (juce::String ("odd") + rig::kFileExtension);
            EXPECT_TRUE (tree.createXml()->writeTo (file));
            return file;
        }

        test::TemporaryHome home;
        std::shared_ptr<test::PlayHeadLog> log = std::make_shared<test::PlayHeadLog>();
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        // "SYNTH" has to match the PORT and the box's hwPort in the rig text, and the key used by
        // outletLate.
        test::FakePortHub ports { { "KEYS" }, { "SYNTH" } };
    };

    TEST_P (OddNumberInARigFile, TakesTheValueOfAMissingOneAndPlaysToTheEnd)
    {
        auto const& number = GetParam().number;
        Engine engine (maker, ports);
        engine.prepareFor (2, 2, rate, block);

        juce::String error;
        ASSERT_TRUE (engine.loadRig (writeRig(), error)) << error;
        // Runs a pending update at once, since no message loop turns here to deliver it. The
        // checks below need the nodes in place.
        engine.handleUpdateNowIfNeeded();
        ASSERT_NE (engine.fieldNode ("f1"), nullptr);

        // Comes before the rig is driven below, because those calls move the master, the levels
        // and the macro away from what was loaded.
        if (number.took)
        {
            EXPECT_DOUBLE_EQ (number.took (engine), number.whenAbsent) << number.name << " = " << GetParam().odd;
        }

        // Everything the rig stores is driven once, then the transport runs.
        engine.recallScene (1, -1.0);
        engine.setMacro (1, 0.5f, true);
        // Channel 1 and controller 7 are those of the LINK in the rig text, which targets the
        // master. In the link cases one of the two is odd, and the call must still do no harm to
        // the output.
        engine.handleController (1, 7, 100);
        // Called by hand for the same reason as the update: no timer fires without a message loop.
        engine.timerCallback();
        engine.handleUpdateNowIfNeeded();
        // The position is stored before the transport is switched on, so the run is asked to begin
        // at beat 0.
        engine.clock.locateTo.store (0.0);
        engine.clock.transport.store (1);

        juce::AudioBuffer<float> io (2, block);
        juce::MidiBuffer midi;
        auto peak = 0.0f;
        for (int b = 0; b < blocksToPlay; ++b)
        {
            // The buffer carries both input and output, so without clearing, each block's output
            // would be fed back in as the next input.
            io.clear();
            engine.processBlock (io, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    // An ASSERT rather than an EXPECT: once a bad value gets in it tends to stay,
                    // and up to 102400 samples would each report a failure.
                    ASSERT_TRUE (std::isfinite (io.getSample (c, i))) << "block " << b;
                    peak = juce::jmax (peak, std::abs (io.getSample (c, i)));
                }
        }

        EXPECT_EQ (log->problem(), "");
        EXPECT_GE (log->blocks(), blocksToPlay);
        // Silence is finite too, so the loop above would pass on a rig that plays nothing. A peak
        // above zero shows that sound really reached the output.
        EXPECT_GT (peak, 0.0f) << "the follower ticks on the beat";
        EXPECT_TRUE (std::isfinite (engine.clock.beatNow.load()));
    }

    INSTANTIATE_TEST_SUITE_P (EveryNumber, OddNumberInARigFile, ::testing::ValuesIn (cases()),
                              [] (auto const& info)
                              {
                                  // Test names may hold only letters, digits and underscores, so
                                  // the minus sign must go. "-inf" for the tempo gives
                                  // RigTempo_Minusinf.
                                  auto odd = juce::String (info.param.odd).replace ("-", "Minus").replace ("1e999", "Overflow");
                                  return std::string (info.param.number.name) + "_" + odd.toStdString();
                              });

    //==========================================================================
    /** An edit handed a value that is not finite stores the value of a missing property. */
    struct OddEdit
    {
        char const* name;
        std::function<void (Engine&, double)> edit;
        // Most rows read with -1.0 as the fallback, which is no row's expected value, so a
        // property that was removed or never written fails instead of looking right.
        std::function<double (Engine&)> stored;
        double whenAbsent;
    };

    // The casts to float keep the odd values odd: NaN stays NaN and an infinity keeps its sign, so
    // the setters really receive them.
    OddEdit const oddEdits[] = {
        { "Tempo", [] (Engine& e, double x) { e.setTempo (x, true); }, [] (Engine& e) { return rig::tempoOf (e.rigTree); }, 120.0 },
        { "MasterLevel", [] (Engine& e, double x) { e.setMasterLevel ((float) x, true); },
          [] (Engine& e) { return rig::getDouble (e.rigTree, rig::masterLevel, -1.0); }, 1.0 },
        { "FieldLevel", [] (Engine& e, double x) { e.setFieldLevel ("f1", (float) x, true); },
          [] (Engine& e) { return rig::getDouble (e.field ("f1"), rig::level, -1.0); }, 1.0 },
        { "FieldPan", [] (Engine& e, double x) { e.setFieldPan ("f1", (float) x, true); },
          [] (Engine& e) { return rig::getDouble (e.field ("f1"), rig::pan, -1.0); }, 0.0 },
        { "GateAmount", [] (Engine& e, double x) { e.setGateAmount ("g1", (float) x, true); },
          [] (Engine& e) { return rig::getDouble (e.gate ("g1"), rig::amount, -1.0); }, 0.0 },
        { "BoxLate", [] (Engine& e, double x) { e.setHardware ("box", "DESK SYNTH", "SYNTH", 0, 1, x); },
          [] (Engine& e) { return rig::getDouble (e.field ("box"), rig::late, -1.0); }, 0.0 },
    };

    class OddEdits : public OddNumberInARigFile
    {
    };

    TEST_P (OddEdits, StoreTheValueOfAMissingOne)
    {
        Engine engine (maker, ports);
        engine.prepareFor (2, 2, rate, block);
        juce::String error;
        ASSERT_TRUE (engine.loadRig (writeRig(), error)) << error;
        engine.handleUpdateNowIfNeeded();

        // One engine serves all the rows, so each edit meets the state left by the ones before it.
        for (auto const& row : oddEdits)
            for (auto const x : { nan, inf, -inf })
            {
                // 0.5 is no row's expected value. Without this step a setter that ignored the odd
                // value could pass, because the property might already hold the right number.
                row.edit (engine, 0.5);  // a value to move away from
                row.edit (engine, x);
                EXPECT_EQ (row.stored (engine), row.whenAbsent) << row.name << " given " << x;
            }
    }

    // One rig for the edits: its "version" is the odd number, which nothing reads.
    INSTANTIATE_TEST_SUITE_P (OnOneRig, OddEdits, ::testing::Values (Case { numbers[1], "nan" }));

    //==========================================================================
    /** What the clock reports for a block whatever its snapshot holds. */
    struct Snapshot
    {
        char const* name;
        double bpm, beat, rate;
        std::int64_t sample;
    };

    class PlayHead : public ::testing::TestWithParam<Snapshot>
    {
    };

    TEST_P (PlayHead, ReportsNumbersOnly)
    {
        // No engine is needed: the test writes the block's fields itself and then asks for the
        // position, as a product would during a block.
        Clock clock;
        clock.bpm = GetParam().bpm;
        clock.blockBeat = GetParam().beat;
        clock.blockRate = GetParam().rate;
        clock.blockSamplePos = GetParam().sample;
        clock.blockPlaying = true;

        auto const position = clock.getPosition();
        ASSERT_TRUE (position.hasValue());
        for (auto const value : { position->getBpm(), position->getPpqPosition(), position->getTimeInSeconds(),
                                  position->getPpqPositionOfLastBarStart() })
        {
            // Every one of these is optional, so it must be present before it is read; leaving a
            // value out does not count as reporting a number.
            ASSERT_TRUE (value.hasValue());
            EXPECT_TRUE (std::isfinite (*value));
        }
        // Finite is not enough for the tempo: the rows with zero and minus infinity must also come
        // out above zero.
        EXPECT_GT (*position->getBpm(), 0.0);
        EXPECT_EQ (position->getTimeSignature()->numerator, 4);
        EXPECT_EQ (position->getTimeSignature()->denominator, 4);
        // Bars have four beats, so beat 8 gives bar 2. At 1.0e300 the quotient would not fit a
        // 64-bit integer, so this cast is only defined once the reported beat has been brought
        // into range.
        EXPECT_EQ (*position->getBarCount(), (std::int64_t) std::floor (*position->getPpqPosition() / 4.0));
    }

    // Each row spoils one part and keeps ordinary values for the rest, such as 120 and beat 8, so
    // a failure points to the part that caused it.
    INSTANTIATE_TEST_SUITE_P (
        Snapshots, PlayHead,
        ::testing::Values (Snapshot { "TempoNotANumber", nan, 8.0, rate, 0 }, Snapshot { "TempoInfinite", inf, 8.0, rate, 0 },
                           Snapshot { "TempoBelowZero", -inf, 8.0, rate, 0 }, Snapshot { "TempoZero", 0.0, 8.0, rate, 0 },
                           Snapshot { "BeatNotANumber", 120.0, nan, rate, 0 }, Snapshot { "BeatInfinite", 120.0, inf, rate, 0 },
                           Snapshot { "BeatBeforeTheStart", 120.0, -inf, rate, 0 },
                           Snapshot { "BeatPastTheBarCount", 120.0, 1.0e300, rate, 0 },
                           Snapshot { "RateInfinite", 120.0, 8.0, inf, 48000 }),
        [] (auto const& info) { return std::string (info.param.name); });

    TEST (PlayHead, FollowsTheRigsTempoIntoTheBlockClamped)
    {
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine (maker, ports);
        engine.prepareFor (2, 2, rate, block);

        juce::AudioBuffer<float> io (2, block);
        juce::MidiBuffer midi;
        // 1000.0 is finite, so it tests the limits themselves, while the other three test values
        // that are not ordinary numbers.
        for (auto const tempo : { nan, inf, -inf, 1000.0 })
        {
            engine.clock.tempoNow.store (tempo);  // as if written past the readers
            engine.processBlock (io, midi);
            // NaN fails both comparisons, so these two lines also catch a tempo that passed
            // through unchanged.
            EXPECT_GE (engine.clock.bpm, rig::limits::tempoMin) << tempo;
            EXPECT_LE (engine.clock.bpm, rig::limits::tempoMax) << tempo;
        }
    }
} // namespace
} // namespace varo::moravel
