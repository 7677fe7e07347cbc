// The audio gate and the master: gains snapped at preparation, 20 ms ramps
// afterwards, untouched blocks at a settled gain of 1, MIDI dropped, and the
// master's peaks taken after the level.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/graph/MoravelAudioNodes.h"

namespace varo::moravel
{
namespace
{
    // Longer than the slowest ramp here, 960 samples at 48 kHz, so a single block shows the whole
    // ramp and its settled tail.
    constexpr int longBlock = 2048;

    /** A buffer of `channels` channels holding `value` everywhere. */
    juce::AudioBuffer<float> filled (int channels, int samples, float value)
    {
        // JUCE leaves the samples of a new buffer uninitialised, so each channel has to be filled
        // before use.
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
        return buffer;
    }

    /** The gains a node applies, sample by sample, measured on a block of ones. */
    template <typename Node>
    std::vector<float> gainsOf (Node& node, int samples)
    {
        // On ones the output equals the gain exactly, which lets callers compare with ==. The call
        // also advances the node's ramp, so a second call continues where the first one stopped.
        auto buffer = filled (2, samples, 1.0f);
        juce::MidiBuffer midi;
        node.processBlock (buffer, midi);
        for (int i = 0; i < samples; ++i)
            EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "both channels get one gain";
        // Copies channel 0 through a pointer pair, because the buffer ends with this function.
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + samples };
    }

    /** How many samples the gains take to reach `target` (-1 when they never do),
        checking that they move one way and stay there afterwards. */
    int samplesToReach (std::vector<float> const& gains, float target)
    {
        auto reached = -1;
        for (size_t i = 0; i < gains.size(); ++i)
        {
            // The match is exact, so a ramp that stops just short of the target counts as never
            // arriving. The result is a count, not an index: a target first met at index 479 gives
            // 480, and an immediate jump gives 1.
            if (reached < 0 && gains[i] == target)
                reached = (int) i + 1;
            if (reached >= 0)
            {
                EXPECT_EQ (gains[i], target) << "sample " << i;
            }
        }
        return reached;
    }

    //==========================================================================
    struct GateRampCase
    {
        char const* label;
        double rate;
        bool on;
        float amount;
        bool newOn;
        float newAmount;
        float before;   // the gain right after preparation
        float after;    // the gain it ramps to
        int samples;    // how long the ramp takes
    };

    class GateRamp : public ::testing::TestWithParam<GateRampCase> {};

    TEST_P (GateRamp, SnapsAtPreparationThenRampsOver20ms)
    {
        auto const& c = GetParam();
        Compuerta gate;
        // Set before prepareToPlay, which snaps the gain to these values. Set afterwards, they
        // would start a ramp and the first check would fail.
        gate.on = c.on;
        gate.amount = c.amount;
        gate.prepareToPlay (c.rate, longBlock);

        // A fatal assertion, since the ramp measured below has to start from a gain resting at
        // c.before.
        for (auto g : gainsOf (gate, 64))
            ASSERT_EQ (g, c.before) << "no ramp after preparation";

        // No second preparation here: the next block has to pick up the change and ramp to it.
        gate.on = c.newOn;
        gate.amount = c.newAmount;
        auto const gains = gainsOf (gate, longBlock);

        // One sample of slack for where the ramp lands. A gain that never arrives gives -1, which
        // fails even in the case expecting 1.
        EXPECT_NEAR (samplesToReach (gains, c.after), c.samples, 1);
        // The very first sample must already have moved, so the ramp may not begin by repeating
        // the old gain.
        EXPECT_NE (gains.front(), c.before);
    }

    // The 20 ms are for a full travel between 0 and 1, and smaller changes take their share:
    // samples = |after - before| * 0.02 * rate. From 1 to 0.25 at 48000 that is 0.75 * 960 = 720;
    // from 0.5 to 0 at 44100 it is 0.5 * 882 = 441.
    INSTANTIATE_TEST_SUITE_P (
        Compuerta, GateRamp,
        ::testing::Values (
            GateRampCase { "half open, switched off: 10 ms", 48000.0, true, 0.5f, false, 0.5f, 0.5f, 0.0f, 480 },
            GateRampCase { "closed, opened fully: 20 ms", 48000.0, false, 1.0f, true, 1.0f, 0.0f, 1.0f, 960 },
            GateRampCase { "amount 1 to 0.25", 48000.0, true, 1.0f, true, 0.25f, 1.0f, 0.25f, 720 },
            GateRampCase { "at 44100", 44100.0, true, 0.5f, false, 0.5f, 0.5f, 0.0f, 441 },
            GateRampCase { "rate not above 1 jumps", 0.0, true, 0.5f, true, 1.0f, 0.5f, 1.0f, 1 }),
        [] (auto const& info)
        {
            // GoogleTest accepts no spaces or punctuation in test names, so "at 44100" becomes
            // "at44100". Labels must still differ after this stripping.
            auto name = juce::String (info.param.label).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
            return name.toStdString();
        });

    //==========================================================================
    TEST (Compuerta, AmountOnePassesTheBlockUntouched)
    {
        Compuerta gate;
        gate.prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;

        auto noisy = filled (2, 8, 0.25f);
        // The NaN and the out-of-range -5 would reveal any clean-up or clipping on this path.
        noisy.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
        noisy.setSample (1, 7, -5.0f);
        gate.processBlock (noisy, midi);
        EXPECT_EQ (noisy.getSample (0, 0), 0.25f);
        EXPECT_TRUE (std::isnan (noisy.getSample (0, 3)));
        EXPECT_EQ (noisy.getSample (1, 7), -5.0f);

        auto cleared = filled (2, 8, 0.0f);
        cleared.clear();
        gate.processBlock (cleared, midi);
        // JUCE drops this flag once a write pointer is requested, so it also shows that the gate
        // did not ask for one.
        EXPECT_TRUE (cleared.hasBeenCleared());
    }

    TEST (Compuerta, ClosedGateIsSilentAndMidiIsDropped)
    {
        Compuerta gate;
        gate.on = false;
        gate.prepareToPlay (48000.0, 512);

        auto buffer = filled (2, 512, 0.7f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        gate.processBlock (buffer, midi);

        // Covers both channels from sample 0, so a fade down from an open gain would be caught.
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
        EXPECT_TRUE (midi.isEmpty());
    }

    TEST (Compuerta, WithoutChannelsTheRampStillMoves)
    {
        Compuerta gate;
        gate.prepareToPlay (48000.0, 512);
        // Switched off after preparation, so the ramp starts from the open gain of 1.
        gate.on = false;

        juce::AudioBuffer<float> none (0, 240);
        juce::MidiBuffer midi;
        gate.processBlock (none, midi);

        // The block length alone drives the ramp: 240 of 960 samples is a quarter of the travel, 1
        // - 0.25 = 0.75.
        EXPECT_NEAR (gate.ramp.current, 0.75f, 1e-4f);
    }

    //==========================================================================
    TEST (Master, LevelRaisesTheBlockAndPeaksAreTakenAfterIt)
    {
        Master master;
        master.level = 1.25f;
        master.prepareToPlay (48000.0, 512);

        auto buffer = filled (2, 512, 0.5f);
        buffer.setSample (0, 10, 0.8f);
        buffer.setSample (1, 20, -0.6f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        master.processBlock (buffer, midi);

        // With level 1.25, 0.5 becomes 0.625, and the two marked samples become 1.0 and -0.75.
        // Peaks are absolute values, hence 0.75 on the right.
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.625f);
        EXPECT_FLOAT_EQ (master.peakL.exchange (0.0f), 1.0f);
        EXPECT_FLOAT_EQ (master.peakR.exchange (0.0f), 0.75f);
        EXPECT_TRUE (midi.isEmpty());
    }

    TEST (Master, LevelChangeRampsOver20ms)
    {
        Master master;
        master.prepareToPlay (48000.0, 512);
        master.level = 0.5f;

        // From 1 to 0.5 is half the full travel, so 480 samples rather than 960.
        EXPECT_NEAR (samplesToReach (gainsOf (master, longBlock), 0.5f), 480, 1);
    }

    TEST (Master, MonoBufferGivesEqualPeaks)
    {
        Master master;
        master.prepareToPlay (48000.0, 512);

        auto buffer = filled (1, 256, 0.1f);
        buffer.setSample (0, 100, -0.9f);
        juce::MidiBuffer midi;
        master.processBlock (buffer, midi);

        EXPECT_FLOAT_EQ (master.peakL.load(), 0.9f);
        EXPECT_FLOAT_EQ (master.peakR.load(), 0.9f);
    }

    TEST (Master, PeaksHoldTheLargestUntilTaken)
    {
        Master master;
        master.prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;

        // The louder block comes first, so a peak that merely followed the latest block would read
        // 0.3.
        for (auto value : { 0.5f, 0.3f })
        {
            auto buffer = filled (2, 128, value);
            master.processBlock (buffer, midi);
        }
        // exchange returns the held peak and leaves 0, so the next block is measured afresh.
        EXPECT_FLOAT_EQ (master.peakL.exchange (0.0f), 0.5f);
        EXPECT_FLOAT_EQ (master.peakR.exchange (0.0f), 0.5f);

        auto quiet = filled (2, 128, 0.3f);
        master.processBlock (quiet, midi);
        // Only the left peak is taken here; the right keeps its 0.3 for the last check.
        EXPECT_FLOAT_EQ (master.peakL.exchange (0.0f), 0.3f);

        auto cleared = filled (2, 128, 0.3f);
        cleared.clear();
        master.processBlock (cleared, midi);
        // The cleared block adds nothing: the left stays at 0 after being taken, and the right
        // keeps the larger 0.3.
        EXPECT_EQ (master.peakL.load(), 0.0f);
        EXPECT_EQ (master.peakR.load(), 0.3f) << "not taken yet";
    }
}
} // namespace varo::moravel
