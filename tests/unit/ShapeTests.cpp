// MIDI shapes: reading a gate's shape with its defaults, the short text of a
// shape, writing a whole shape with its clamps and swaps, and the quick
// channel and transpose edit.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine/MoravelEngine.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{

    /** Every field of a shape as text, so that two shapes compare and print whole. */
    std::string fieldsOf (MidiShape const& s)
    {
        // The two octave flags print side by side as 0 or 1, so "oct 01" means octDown is off and
        // octUp is on. A field added to MidiShape has to be added here as well, or the comparisons
        // in these tests will not notice it.
        std::ostringstream os;
        os << "ch " << s.channel << " out " << s.channelOut << " tr " << s.transpose << " keys " << s.lowest << ".."
           << s.highest << " vel " << s.velLow << ".." << s.velHigh << " fixed " << s.velFixed << " oct "
           << s.octDown << s.octUp;
        return os.str();
    }

    /** A shape built field by field: { channel, channelOut, transpose, lowest,
        highest, velLow, velHigh, velFixed, octDown, octUp }. */
    MidiShape shapeOf (int channel, int channelOut, int transpose, int lowest, int highest, int velLow,
                       int velHigh, int velFixed, bool octDown = false, bool octUp = false)
    {
        MidiShape s;
        s.channel = channel;
        s.channelOut = channelOut;
        s.transpose = transpose;
        s.lowest = lowest;
        s.highest = highest;
        s.velLow = velLow;
        s.velHigh = velHigh;
        s.velFixed = velFixed;
        s.octDown = octDown;
        s.octUp = octUp;
        return s;
    }

    /** A rig with one field, TONE, played from every MIDI input through "gm"
        and heard through the audio gate "ga". */
    class Shapes : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            test::addField (engine, "fa", "VARO TONE");

            // The endpoints are written as "field:" plus the id given to addField, so "field:fa"
            // has to match the "fa" above. The step titles expected further down, such as "MIDI
            // EVERY MIDI IN > TONE", name these same two ends.
            gm = test::addGate (engine, "gm", rig::kMidi, rig::kAllMidiIn, "field:fa");
            ga = test::addGate (engine, "ga", rig::kAudio, "field:fa", rig::kMain);
        }

        /** Writes a shape into the gate as it stands, without clamps or undo. */
        void writeRaw (juce::ValueTree g, MidiShape const& s)
        {
            // A ValueTree is a handle to shared data, so writing through the by-value copy changes
            // the caller's gate. The null undo manager keeps these writes out of the undo history,
            // which lets a test prepare a gate and still expect only the titles of its own edits.
            g.setProperty (rig::channel, s.channel, nullptr);
            g.setProperty (rig::channelOut, s.channelOut, nullptr);
            g.setProperty (rig::transpose, s.transpose, nullptr);
            g.setProperty (rig::lowest, s.lowest, nullptr);
            g.setProperty (rig::highest, s.highest, nullptr);
            g.setProperty (rig::velLow, s.velLow, nullptr);
            g.setProperty (rig::velHigh, s.velHigh, nullptr);
            g.setProperty (rig::velFixed, s.velFixed, nullptr);
            g.setProperty (rig::octDown, s.octDown, nullptr);
            g.setProperty (rig::octUp, s.octUp, nullptr);
        }

        juce::StringArray titles() const { return test::undoTitles (engine); }

        test::FakeMaker maker;
        NoPorts ports;
        // The engine is built from maker and ports, so both have to be declared before it. Members
        // are destroyed in reverse order, so they also outlive it.
        Engine engine { maker, ports };
        juce::ValueTree gm, ga;
    };

    //==========================================================================
    TEST_F (Shapes, AGateWithoutShapePropertiesReadsTheDefaults)
    {
        EXPECT_EQ (fieldsOf (engine.midiShape ("gm")), fieldsOf (MidiShape {}));
        // An id that matches no gate reads as a default shape instead of failing, and its short
        // text is empty.
        EXPECT_EQ (fieldsOf (engine.midiShape ("nobody")), fieldsOf (MidiShape {}));
        EXPECT_EQ (engine.describeShape ("nobody"), "");
    }

    TEST_F (Shapes, ReadingTakesEachPropertyUnclampedAndTextFromAFile)
    {
        // Channel, octUp and transpose are set as strings, the form that properties have after
        // loading from XML, and must still read as 3, true and -7.
        gm.setProperty (rig::channel, "3", nullptr);
        // Key 200 and velocity 0 lie outside what setMidiShape would store, yet reading hands them
        // back unchanged. Clamping belongs to writing only.
        gm.setProperty (rig::highest, 200, nullptr);
        gm.setProperty (rig::velLow, 0, nullptr);
        gm.setProperty (rig::octUp, "1", nullptr);
        gm.setProperty (rig::transpose, "-7", nullptr);

        // The properties left unset come back as their defaults: lowest 0, velHigh 127, velFixed
        // 0, channelOut 0 and octDown false.
        EXPECT_EQ (fieldsOf (engine.midiShape ("gm")), fieldsOf (shapeOf (3, 0, -7, 0, 200, 0, 127, 0, false, true)));
    }

    //==========================================================================
    struct DescribeCase
    {
        // Becomes the last part of the test's name, so it must be unique within the table and hold
        // only characters that GoogleTest accepts there.
        char const* name;
        MidiShape shape;
        char const* text;
    };

    // A part shows up only when it differs from the default, and each part brings its own two
    // leading spaces. Key names put key 60 at C3: the octave is key / 12 - 2, so 59 gives 4 - 2 =
    // 2 with remainder 11, which is B2, and 126 gives 10 - 2 = 8 with remainder 6, which is F#8.
    // The cases with 126, 62 and 2 check that moving just one end of a range is enough to show it.
    DescribeCase const describeCases[] = {
        { "Defaults", MidiShape {}, "" },
        { "SplitBelowMiddleC", shapeOf (2, 0, -12, 36, 59, 1, 127, 0), "  ONLY CH 2  C1..B2  -12" },
        { "RangeUpTo126", shapeOf (0, 0, 0, 0, 126, 1, 127, 0), "  C-2..F#8" },
        { "RangeOfEveryKey", shapeOf (0, 0, 0, 0, 127, 1, 127, 0), "" },
        { "RangeFromD3", shapeOf (0, 0, 0, 62, 127, 1, 127, 0), "  D3..G8" },
        { "VelocityFrom2", shapeOf (0, 0, 0, 0, 127, 2, 127, 0), "  VEL 2..127" },
        { "VelocityUpTo126", shapeOf (0, 0, 0, 0, 127, 1, 126, 0), "  VEL 1..126" },
        { "TransposeUp", shapeOf (0, 0, 7, 0, 127, 1, 127, 0), "  +7" },
        { "TransposeDown", shapeOf (0, 0, -5, 0, 127, 1, 127, 0), "  -5" },
        { "OctaveBelow", shapeOf (0, 0, 0, 0, 127, 1, 127, 0, true, false), "  OCT BELOW" },
        { "OctaveAbove", shapeOf (0, 0, 0, 0, 127, 1, 127, 0, false, true), "  OCT ABOVE" },
        { "FixedVelocity", shapeOf (0, 0, 0, 0, 127, 1, 127, 100), "  FIXED 100" },
        { "OutputChannel", shapeOf (0, 10, 0, 0, 127, 1, 127, 0), "  TO CH 10" },
        { "EveryPartInOrder", shapeOf (3, 4, 12, 60, 72, 10, 100, 90, true, true),
          "  ONLY CH 3  C3..C4  VEL 10..100  +12  OCT BELOW  OCT ABOVE  FIXED 90  TO CH 4" },
    };

    class DescribeShape : public Shapes, public ::testing::WithParamInterface<DescribeCase>
    {
    };

    TEST_P (DescribeShape, GivesTheShortText)
    {
        // Writing the properties directly keeps the clamps and swaps of setMidiShape out of this
        // test, so a failure points at the text or the reading.
        writeRaw (gm, GetParam().shape);
        EXPECT_EQ (engine.describeShape ("gm"), GetParam().text);
    }

    INSTANTIATE_TEST_SUITE_P (Shapes, DescribeShape, ::testing::ValuesIn (describeCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    //==========================================================================
    struct StoreCase
    {
        char const* name;
        MidiShape given;
        MidiShape stored;
    };

    // Stored channels run from 0 to 16, transpose from -48 to 48, keys from 0 to 127, range
    // velocities from 1 to 127 and the fixed velocity from 0 to 127. Reversed pairs are swapped:
    // velocities 130 and 5 end as 5..127, with 130 clamped to 127. Velocities 0 and 0 both rise to
    // 1, while a fixed velocity of 0 stays 0.
    StoreCase const storeCases[] = {
        { "AsGiven", shapeOf (5, 6, 3, 10, 20, 30, 40, 50, true, false), shapeOf (5, 6, 3, 10, 20, 30, 40, 50, true, false) },
        { "KeysUpsideDown", shapeOf (0, 0, 0, 72, 60, 1, 127, 0), shapeOf (0, 0, 0, 60, 72, 1, 127, 0) },
        { "VelocitiesOfZero", shapeOf (0, 0, 0, 0, 127, 0, 0, 0), shapeOf (0, 0, 0, 0, 127, 1, 1, 0) },
        { "VelocitiesUpsideDown", shapeOf (0, 0, 0, 0, 127, 130, 5, 0), shapeOf (0, 0, 0, 0, 127, 5, 127, 0) },
        { "ChannelAbove", shapeOf (17, 20, 0, 0, 127, 1, 127, 0), shapeOf (16, 16, 0, 0, 127, 1, 127, 0) },
        { "ChannelBelow", shapeOf (-3, -1, 0, 0, 127, 1, 127, 0), shapeOf (0, 0, 0, 0, 127, 1, 127, 0) },
        { "TransposeAbove", shapeOf (0, 0, 60, 0, 127, 1, 127, 0), shapeOf (0, 0, 48, 0, 127, 1, 127, 0) },
        { "TransposeBelow", shapeOf (0, 0, -60, 0, 127, 1, 127, 0), shapeOf (0, 0, -48, 0, 127, 1, 127, 0) },
        { "FixedAbove", shapeOf (0, 0, 0, 0, 127, 1, 127, 200), shapeOf (0, 0, 0, 0, 127, 1, 127, 127) },
        { "FixedBelow", shapeOf (0, 0, 0, 0, 127, 1, 127, -5), shapeOf (0, 0, 0, 0, 127, 1, 127, 0) },
        { "KeysOutside", shapeOf (0, 0, 0, -10, 200, 1, 127, 0), shapeOf (0, 0, 0, 0, 127, 1, 127, 0) },
    };

    class StoreShape : public Shapes, public ::testing::WithParamInterface<StoreCase>
    {
    };

    TEST_P (StoreShape, ClampsAndSwapsInOneStep)
    {
        // No title is passed, so the step takes one made from the gate's two ends.
        engine.setMidiShape ("gm", GetParam().given, {});

        EXPECT_EQ (fieldsOf (engine.midiShape ("gm")), fieldsOf (GetParam().stored));
        // fieldsOf compares values after reading, which also accepts text, so the stored types
        // need checks of their own.
        EXPECT_TRUE (gm[rig::lowest].isInt());
        EXPECT_TRUE (gm[rig::octUp].isBool());
        // A single title shows that all the property writes of one call share one undo step.
        EXPECT_EQ (titles(), juce::StringArray { "MIDI EVERY MIDI IN > TONE" });
    }

    INSTANTIATE_TEST_SUITE_P (Shapes, StoreShape, ::testing::ValuesIn (storeCases),
                              [] (auto const& info) { return std::string (info.param.name); });

    TEST_F (Shapes, AWholeShapeIsWrittenInItsOrder)
    {
        // The shape is all defaults, yet each of its properties must appear in the tree: default
        // values are written out, not skipped.
        engine.setMidiShape ("gm", MidiShape {}, "KEYS");

        juce::StringArray names;
        for (int i = 0; i < gm.getNumProperties(); ++i)
            names.add (gm.getPropertyName (i).toString());
        // A ValueTree lists properties in the order they were first added, and setting one again
        // keeps its place. Changing the order of the writes in the engine can therefore break this
        // expectation.
        EXPECT_EQ (names.joinIntoString (" "),
                   "uid kind src dst on amount channel transpose "
                   "channelOut lowest highest velLow velHigh velFixed octDown octUp");
        EXPECT_EQ (titles(), juce::StringArray { "KEYS" });
    }

    TEST_F (Shapes, InsideACompoundEditTheWritesJoinTheOpenStep)
    {
        engine.setTempo (140.0, true);
        // While stepDepth is above zero, the edits open no step of their own. They land in the one
        // that setTempo opened, and the title "SPLIT" is dropped.
        engine.stepDepth = 1;
        engine.setMidiShape ("gm", shapeOf (2, 0, 0, 0, 127, 1, 127, 0), "SPLIT");
        engine.setGateMidi ("gm", 3, 4);
        engine.stepDepth = 0;

        EXPECT_EQ (titles(), juce::StringArray { "TEMPO" });
        EXPECT_EQ (engine.midiShape ("gm").channel, 3);
        // One undo takes back both shape edits, the one that set channel 2 and the one that set
        // channel 3, so the gate reads as defaults again.
        engine.undo.undo();
        EXPECT_EQ (fieldsOf (engine.midiShape ("gm")), fieldsOf (MidiShape {}));
    }

    TEST_F (Shapes, AnAudioGateTakesAShapeAllTheSame)
    {
        // The gate's kind is not checked on writing: the shape is stored and the step title still
        // begins with MIDI, although "ga" is an audio gate.
        engine.setMidiShape ("ga", shapeOf (1, 0, 0, 0, 127, 1, 127, 0), {});

        EXPECT_EQ (engine.midiShape ("ga").channel, 1);
        EXPECT_EQ (titles(), juce::StringArray { "MIDI TONE > MAIN OUT" });
    }

    //==========================================================================
    struct QuickCase
    {
        int channel;
        int transpose;
        // The stored pair is what the gate must read back after the given pair has been clamped.
        int storedChannel;
        int storedTranspose;
    };

    class QuickEdit : public Shapes, public ::testing::WithParamInterface<QuickCase>
    {
    };

    TEST_P (QuickEdit, WritesOnlyChannelAndTranspose)
    {
        // The key range 36..48 and octDown differ from the defaults, so a quick edit that reset
        // the rest of the shape would show up in the comparison.
        auto shape = shapeOf (0, 5, 0, 36, 48, 1, 127, 0, true, false);
        writeRaw (gm, shape);

        engine.setGateMidi ("gm", GetParam().channel, GetParam().transpose);

        // Only these two fields of the expected shape are replaced; the others must match what
        // writeRaw put there.
        shape.channel = GetParam().storedChannel;
        shape.transpose = GetParam().storedTranspose;
        EXPECT_EQ (fieldsOf (engine.midiShape ("gm")), fieldsOf (shape));
        EXPECT_EQ (titles(), juce::StringArray { "MIDI EVERY MIDI IN > TONE" });
    }

    // The limits match those of a whole shape: 17 and 60 become 16 and 48, -3 and -60 become 0 and
    // -48, and the pair 16 and 48, right on the upper limits, passes unchanged.
    INSTANTIATE_TEST_SUITE_P (Values, QuickEdit,
                              ::testing::Values (QuickCase { 2, -12, 2, -12 }, QuickCase { 17, 60, 16, 48 },
                                                 QuickCase { -3, -60, 0, -48 }, QuickCase { 16, 48, 16, 48 }));

} // namespace
} // namespace varo::moravel
