// The loop pair driven alone: one block late, never above 0.95, through tanh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/graph/MoravelLoopNodes.h"
#include "support/AllocationCounter.h"
#include "support/BlockSetups.h"

namespace
{
using namespace varo::moravel;

using test::heapInUse;

// One loop gate: the pair, its water and the engine's block counter, run as the
// engine's graph would, in either order, the counter raised after each block.
struct Loop
{
    // The water receives the address of the block counter and both nodes share the water, so the
    // members below must stay in this order: counter, water, then the nodes.
    explicit Loop (int block, double rate = 48000.0, bool inFirst = true)
        : water (std::make_shared<LoopWater> (&blocks)),
          in (water),
          out (water),
          inRunsFirst (inFirst),
          source (2, block),
          dest (2, block)
    {
        // Both nodes are prepared before the first pass, which is also when the water gets its
        // size.
        in.prepareToPlay (rate, block);
        out.prepareToPlay (rate, block);
    }

    /** One block with `source` as the LoopIn's input; `dest` holds the LoopOut's output. */
    void pass()
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> through;
        // LoopIn clears the buffer it is given, so it gets a copy. The source stays intact and a
        // steady input need not be filled again for each block.
        through.makeCopyOf (source);
        // The size follows the source but the content is not cleared, so the last output may still
        // be in the buffer. LoopOut has to write every sample itself, and one it left out would
        // show in the tests.
        dest.setSize (2, source.getNumSamples(), false, false, true);
        // Both nodes see the same counter value within a pass. That is what makes the delay one
        // block in either order: neither depends on whether the other has already run.
        if (inRunsFirst)
        {
            in.processBlock (through, midi);
            out.processBlock (dest, midi);
        }
        else
        {
            out.processBlock (dest, midi);
            in.processBlock (through, midi);
        }
        EXPECT_TRUE (through.hasBeenCleared());   // nothing passes through a LoopIn
        // Raised only once both nodes have run. The counter's lowest bit selects the half of the
        // water to write, so block n fills half n & 1 while LoopOut plays the other one.
        blocks.fetch_add (1);
    }

    // Follows the source's current channel count and length, so tests may resize the source before
    // calling it.
    void feed (float value)
    {
        for (int c = 0; c < source.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (source.getWritePointer (c), value, source.getNumSamples());
    }

    /** Runs blocks of a steady input until `count` samples of channel 0 were collected. */
    std::vector<float> collect (int count, float value)
    {
        // Works in whole blocks and cuts the surplus at the end: 2000 samples at a block of 64
        // take 32 passes, or 2048 samples. dest keeps the last block uncut, and several tests read
        // it afterwards.
        std::vector<float> samples;
        feed (value);
        while ((int) samples.size() < count)
        {
            pass();
            samples.insert (samples.end(), dest.getReadPointer (0), dest.getReadPointer (0) + dest.getNumSamples());
        }
        samples.resize ((size_t) count);
        return samples;
    }

    std::atomic<int> blocks { 0 };
    std::shared_ptr<LoopWater> water;
    LoopIn in;
    LoopOut out;
    bool inRunsFirst;
    juce::AudioBuffer<float> source, dest;
};

TEST (LoopNodes, NamesAndBuses)
{
    // A null counter is enough here because no block is processed.
    auto water = std::make_shared<LoopWater> (nullptr);
    LoopIn in (water);
    LoopOut out (water);
    EXPECT_EQ (in.getName(), "LOOP IN");
    EXPECT_EQ (out.getName(), "LOOP OUT");
    EXPECT_EQ (in.getTotalNumInputChannels(), 2);
    EXPECT_EQ (in.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (out.getTotalNumInputChannels(), 0);
    EXPECT_EQ (out.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (out.getBus (false, 0)->getName(), "Out");
    // One reference is held here and one by each node, so the water lives on for as long as either
    // node does.
    EXPECT_EQ (water.use_count(), 3);
}

//==============================================================================
struct LateCase
{
    // The click's place must lie inside the block, from 0 to block - 1.
    int block;
    bool inFirst;
    int clickAt;
};

class LoopLate : public ::testing::TestWithParam<LateCase> {};

TEST_P (LoopLate, AClickComesOutAtTheSamePlaceOneBlockLater)
{
    auto const& c = GetParam();
    Loop loop (c.block, 48000.0, c.inFirst);
    loop.out.amount = 1.0f;
    // Silence is enough for this, as the gain moves whatever the signal is. With the largest
    // blocks this is a single pass, and the gain has the block that takes the click in as well to
    // finish its climb before the click is played.
    loop.collect (2000, 0.0f);   // the opened loop reaches its gain

    loop.source.clear();
    loop.source.setSample (0, c.clickAt, 1.0f);
    loop.source.setSample (1, c.clickAt, -0.5f);
    loop.pass();
    // Holds for both orders: even when LoopIn has run first, LoopOut must not play what was stored
    // in the same block.
    EXPECT_EQ (loop.dest.getMagnitude (0, c.block), 0.0f);

    loop.source.clear();
    loop.pass();
    for (int i = 0; i < c.block; ++i)
    {
        // An amount of 1 plays at 0.95, so the channels expect tanh(0.95) and tanh(-0.475). The
        // different values per channel would reveal swapped channels, and the zeros elsewhere a
        // shifted or smeared click.
        ASSERT_FLOAT_EQ (loop.dest.getSample (0, i), i == c.clickAt ? std::tanh (0.95f) : 0.0f) << i;
        ASSERT_FLOAT_EQ (loop.dest.getSample (1, i), i == c.clickAt ? std::tanh (-0.5f * 0.95f) : 0.0f) << i;
    }

    // A third pass shows that the click is played once and is not left behind in the half that is
    // written next.
    loop.pass();
    EXPECT_EQ (loop.dest.getMagnitude (0, c.block), 0.0f);
}

// The clicks sit on the first, an inner and the last sample of a block, in both orders. The 8192
// case needs water longer than its usual 4096 samples.
INSTANTIATE_TEST_SUITE_P (Cases, LoopLate,
                          ::testing::Values (LateCase { 64, true, 0 }, LateCase { 64, false, 63 }, LateCase { 512, true, 300 },
                                             LateCase { 512, false, 300 }, LateCase { 4096, false, 4095 }, LateCase { 8192, true, 8000 }));

//==============================================================================
struct GainCase
{
    char const* name;
    bool on;
    float amount;
    float gain;
};

// Each row states the gain expected once the fade is over, not the amount that was asked for.
class LoopGain : public ::testing::TestWithParam<GainCase> {};

TEST_P (LoopGain, NeverAboveNinetyFiveHundredthsAndThroughTanh)
{
    auto const& c = GetParam();
    Loop loop (256);
    loop.out.on = c.on;
    loop.out.amount = c.amount;
    // With an input of 1.0 the settled output is simply tanh(gain). The 4096 samples leave ample
    // time for the fade, and the last sample of each channel is compared.
    auto const out = loop.collect (4096, 1.0f);
    EXPECT_FLOAT_EQ (out.back(), std::tanh (c.gain));
    EXPECT_FLOAT_EQ (loop.dest.getSample (1, 255), std::tanh (c.gain));
}

// Amounts outside the range are limited to 0 and 0.95, and one that is not a number counts as 0 so
// that it cannot enter the loop. The names contain spaces, which test names may not, so the tests
// are numbered instead.
INSTANTIATE_TEST_SUITE_P (Cases, LoopGain,
                          ::testing::Values (GainCase { "full amount plays at 0.95", true, 1.0f, 0.95f },
                                             GainCase { "half", true, 0.5f, 0.5f },
                                             GainCase { "beyond 1", true, 4.0f, 0.95f },
                                             GainCase { "negative", true, -1.0f, 0.0f },
                                             GainCase { "not a number", true, std::nanf (""), 0.0f },
                                             GainCase { "closed", false, 1.0f, 0.0f }),
                          [] (auto const& info) { return std::string ("case") + std::to_string (info.index); });

TEST (LoopNodes, FullScaleComesBackAtAbout0_7398)
{
    Loop loop (512);
    loop.out.amount = 1.0f;
    auto const out = loop.collect (4096, 1.0f);
    // A fixed figure for tanh(0.95), so this check does not rest on the std::tanh the other tests
    // compare with.
    EXPECT_NEAR (out.back(), 0.7398f, 0.0001f);
}

//==============================================================================
TEST (LoopNodes, StartsSilentAndFadesInOverNineteenMilliseconds)
{
    Loop loop (128);
    loop.out.amount = 1.0f;
    auto const out = loop.collect (2048, 1.0f);

    // The first block reads water nobody wrote yet.
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f);

    // Then a ramp from 0 at 1/960 per sample (48 kHz), to 0.95 after 912 samples.
    auto const step = 1.0f / 960.0f;
    // The ramp starts only with the second block, at index 128: step 1 gives 1/960, and step 912,
    // at index 1039, gives 912/960 = 0.95. From there the limit holds.
    for (int i = 128; i < 2048; ++i)
        ASSERT_NEAR (out[(size_t) i], std::tanh (juce::jmin (0.95f, (float) (i - 127) * step)), 1.0e-5f) << i;
    // Index 1038 is step 911 and still below the limit, while index 1040 is one step past reaching
    // it.
    EXPECT_LT (out[128 + 910], std::tanh (0.95f));
    EXPECT_FLOAT_EQ (out[128 + 912], std::tanh (0.95f));
}

TEST (LoopNodes, ClosingFadesToSilenceWhileTheWaterKeepsFlowing)
{
    Loop loop (256);
    loop.out.amount = 1.0f;
    loop.collect (2048, 1.0f);

    loop.out.on = false;
    // Five more blocks make 1280 samples, which leaves room for the whole fade of about 912.
    auto const out = loop.collect (1280, 1.0f);
    int reached = 0;
    // Looks for an exact zero: the fade has to land on 0, not merely come close to it. The index
    // counts from 0, so one is added below to get the number of samples.
    while (out[(size_t) reached] != 0.0f)
        ++reached;
    EXPECT_NEAR (reached + 1, 912, 1);
    for (auto i = (size_t) reached; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f);
    // LoopIn keeps storing full blocks while the gate is closed, so reopening it finds current
    // sound in the water and not what was there at the closing.
    EXPECT_EQ (loop.water->filled[0], 256);
    EXPECT_EQ (loop.water->filled[1], 256);
    // The half written last: 8 and 5 passes leave the counter at 13, the last block was number 12,
    // and (13 + 1) & 1 gives its half, 0.
    EXPECT_EQ (loop.water->water[(size_t) (loop.blocks.load() + 1) & 1].getSample (0, 10), 1.0f);
}

TEST (LoopNodes, AMonoSourceFillsBothChannels)
{
    Loop loop (64);
    loop.out.amount = 0.5f;
    // LoopIn now gets a buffer with a single channel, which it must copy into both halves of the
    // stereo water. Otherwise the right side would stay empty or keep old sound: 0.6 * 0.5 = 0.3
    // is expected on both.
    loop.source.setSize (1, 64);
    loop.collect (2048, 0.6f);
    EXPECT_FLOAT_EQ (loop.dest.getSample (0, 10), std::tanh (0.3f));
    EXPECT_FLOAT_EQ (loop.dest.getSample (1, 10), std::tanh (0.3f));
}

TEST (LoopNodes, ASilentInputClearsTheWater)
{
    Loop loop (64);
    loop.out.amount = 0.5f;
    loop.collect (2048, 0.6f);
    loop.source.clear();   // marked clear
    // The first pass still plays the sound of the block before while it takes in the silence, and
    // the second plays that silence. An input marked clear must overwrite the water too, or the
    // old sound would return.
    loop.pass();
    loop.pass();
    EXPECT_EQ (loop.dest.getMagnitude (0, 64), 0.0f);
}

TEST (LoopNodes, ABlockLongerThanTheWaterCarriesOnlyWhatTheWaterHolds)
{
    Loop loop (512);   // buffers of 4096
    loop.out.amount = 1.0f;
    loop.collect (2048, 1.0f);

    // The host's block is now longer than the prepared 512 and than the water itself, so both
    // nodes have to limit their copying to 4096 samples.
    loop.source.setSize (2, 5000);
    loop.feed (1.0f);
    loop.pass();
    EXPECT_EQ (loop.water->filled[(size_t) (loop.blocks.load() + 1) & 1], 4096);
    // Plays back the long block: sound up to index 4095, then 5000 - 4096 = 904 samples of
    // silence, which LoopOut has to write because dest is not cleared beforehand.
    loop.pass();
    EXPECT_FLOAT_EQ (loop.dest.getSample (0, 4095), std::tanh (0.95f));
    EXPECT_EQ (loop.dest.getMagnitude (0, 4096, 904), 0.0f);
    EXPECT_EQ (loop.dest.getMagnitude (1, 4096, 904), 0.0f);
}

TEST (LoopNodes, APreparedBlockAbove4096SizesTheWater)
{
    Loop loop (6000);
    // The water holds the larger of 4096 and the prepared block: 6000 stays 6000, and 100 becomes
    // 4096.
    EXPECT_EQ (loop.water->water[0].getNumSamples(), 6000);
    EXPECT_EQ (loop.water->water[1].getNumChannels(), 2);
    Loop small (100);
    EXPECT_EQ (small.water->water[1].getNumSamples(), 4096);
}

//==============================================================================
TEST (LoopNodes, ProcessBlockAllocatesNothingAfterPrepareToPlay)
{
    // Uses the nodes without the Loop helper, whose copying of buffers could allocate and spoil
    // the count.
    std::atomic<int> blocks { 0 };
    auto water = std::make_shared<LoopWater> (&blocks);
    LoopIn in (water);
    LoopOut out (water);
    in.prepareToPlay (48000.0, 512);
    out.prepareToPlay (48000.0, 512);
    out.amount = 0.8f;

    // All buffers are made before the counting starts, so that only processBlock is measured.
    juce::AudioBuffer<float> source (2, 512), dest (2, 512), mono (1, 512);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    auto const heapBefore = heapInUse();
    {
        varo::moravel::test::CountAllocations count;
        for (int b = 0; b < 16; ++b)
        {
            // The blocks vary so that the count covers several paths: mono in every third block,
            // and at block 9 a mono input marked clear. The buffers are filled anew each time
            // because LoopIn empties them.
            auto& input = b % 3 == 0 ? mono : source;
            for (int c = 0; c < input.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (input.getWritePointer (c), 0.5f, 512);
            if (b == 9)
                input.clear();
            // Closed for blocks 11 and 12 only. Their 1024 samples exceed the 768 that a fade from
            // 0.8 takes at 1/960 per sample, so the loop reaches silence and then opens again.
            out.on = b < 11 || b > 12;
            in.processBlock (input, midi);
            out.processBlock (dest, midi);
            blocks.fetch_add (1);
        }
        // Read while the counter is still alive, and kept in a variable so that the test macros
        // run outside the counted scope.
        allocations = count.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (heapInUse(), heapBefore);
    // Makes sure the loop was really playing, since nodes that did nothing would allocate nothing
    // either.
    EXPECT_GT (dest.getMagnitude (0, 512), 0.0f);
}

//==============================================================================
// Exactly one block late at every rate and steady block size. (Blocks of
// changing sizes give back at most what the previous block took.)
std::vector<test::BlockSetup> steadySetups()
{
    auto list = test::blockSetups();
    // The test takes the block as buffer length and as the delay to expect, so setups with a block
    // of 0 cannot be used.
    list.erase (std::remove_if (list.begin(), list.end(), [] (auto const& s) { return s.block == 0; }), list.end());
    return list;
}

class LoopAcrossBlocks : public ::testing::TestWithParam<test::BlockSetup> {};

TEST_P (LoopAcrossBlocks, GivesBackTheSourceOfThePreviousBlock)
{
    auto const setup = GetParam();
    Loop loop (setup.block, setup.rate);
    loop.out.amount = 0.5f;

    // Steps through 101 different values between -1 and 1 before it repeats: -1 for i = 0, -0.26
    // for i = 1, -0.8 for i = 3. A delay that is off by a few samples therefore cannot match by
    // chance.
    auto const signal = [] (juce::int64 i) { return (float) ((i * 37) % 101) / 50.0f - 1.0f; };
    std::vector<float> in, out;
    // 30 ms and four blocks, or 3488 samples at 48000 Hz and a block of 512, leave plenty to
    // compare after the gain has settled.
    while ((int) out.size() < (int) (0.03 * setup.rate) + 4 * setup.block)
    {
        for (int i = 0; i < setup.block; ++i)
        {
            auto const x = signal ((juce::int64) in.size());
            in.push_back (x);
            loop.source.setSample (0, i, x);
            // The right channel is the left one negated. As tanh is odd, the outputs must be exact
            // opposites too, which the last check uses.
            loop.source.setSample (1, i, -x);
        }
        loop.pass();
        out.insert (out.end(), loop.dest.getReadPointer (0), loop.dest.getReadPointer (0) + setup.block);
    }

    // Once the gain has reached its amount (10 ms), sample i is the source's i - block.
    auto const settled = (size_t) (0.01 * setup.rate) + (size_t) setup.block + 1;
    // Starting beyond one block also keeps the index i - block from going below zero.
    for (auto i = settled; i < out.size(); ++i)
        ASSERT_FLOAT_EQ (out[i], std::tanh (in[i - (size_t) setup.block] * 0.5f)) << "sample " << i;
    EXPECT_EQ (loop.dest.getSample (1, 0), -loop.dest.getSample (0, 0));
}

INSTANTIATE_TEST_SUITE_P (Setups, LoopAcrossBlocks, ::testing::ValuesIn (steadySetups()),
                          [] (auto const& info) { return info.param.name(); });

} // namespace

//==============================================================================
// The loop's saturation against tanh itself, and at the edges of the numbers.
TEST (LoopSaturation, StaysWithinFourTenMillionthsOfTanh)
{
    // The worst error over about 240000 points is kept, so the test fails once with the largest
    // value rather than at many points.
    auto worst = 0.0;
    for (auto x = -12.0; x <= 12.0; x += 1.0e-4)
    {
        // The input is rounded to float first and both sides get that same number. Otherwise the
        // rounding of x would count as an error of the curve.
        auto const xf = (float) x;
        worst = std::max (worst, std::abs ((double) LoopOut::saturate (xf) - std::tanh ((double) xf)));
    }
    EXPECT_LT (worst, 4.1e-7);

    struct Edge
    {
        float in, out;
    };
    // From 8 upwards the result must be exactly 1, infinity included, so no input, however large,
    // can leave the range.
    Edge const edges[] = { { 0.0f, 0.0f },   { -0.0f, -0.0f },   { 8.0f, 1.0f },
                           { -8.0f, -1.0f }, { 1.0e30f, 1.0f }, { std::numeric_limits<float>::infinity(), 1.0f },
                           { -std::numeric_limits<float>::infinity(), -1.0f } };
    for (auto const& e : edges)
        EXPECT_EQ (LoopOut::saturate (e.in), e.out) << e.in;
    // Tiny inputs must come through almost unchanged and not be flushed to zero.
    EXPECT_NEAR (LoopOut::saturate (1.0e-30f), 1.0e-30f, 1.0e-36f);
    // A sample that is not a number is passed on as such, unlike an amount that is not a number,
    // which counts as 0.
    EXPECT_TRUE (std::isnan (LoopOut::saturate (std::numeric_limits<float>::quiet_NaN())));

    // The block form gives what the sample form gives, gain included.
    float in[5] = { 0.5f, -3.0f, 7.0f, 0.0001f, -0.2f }, gains[5] = { 1.0f, 0.5f, 0.95f, 2.0f, 0.0f }, out[5];
    // Each input is multiplied by its own gain before the curve: -3 * 0.5 enters as -1.5, and 7 *
    // 0.95 as 6.65. The results are compared for equality, so a change to the arithmetic of one
    // form has to be made in the other as well.
    LoopOut::saturate (in, gains, out, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (out[i], LoopOut::saturate (in[i] * gains[i])) << i;
}
