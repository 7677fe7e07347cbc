#include "demo/misbehaving/MisbehavingProducts.h"

#include <array>
#include <chrono>
#include <csignal>
#include <limits>
#include <thread>

#include "demo/DemoProcessor.h"
#include "demo/misbehaving/MisbehavingDisplay.h"

namespace varo::moravel::demo
{
namespace
{
    /** An instrument with one stereo output and no editor of its own. */
    class Instrument : public DemoProcessor
    {
    public:
        Instrument() : DemoProcessor ({ BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                                        true, false, false, 0.0, { EditorStyle::Kind::none } })
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override
        {
            return layouts.inputBuses.isEmpty() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
        }
    };

    //==========================================================================
    // WILD: every sample from a fixed cycle of NaN, both infinities, values far
    // past full scale, a denormal and plain ones, each channel a step apart.
    class Wild final : public Instrument
    {
    public:
        void prepareToPlay (double, int) override { position = 0; }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            static constexpr std::array<float, 10> cycle {
                std::numeric_limits<float>::quiet_NaN(),
                std::numeric_limits<float>::infinity(),
                -std::numeric_limits<float>::infinity(),
                1.0e30f,
                -1.0e30f,
                3.0f,
                -2.5f,
                std::numeric_limits<float>::denorm_min(),
                0.5f,
                -std::numeric_limits<float>::quiet_NaN(),
            };

            for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, cycle[(size_t) ((position + (juce::uint64) ch) % cycle.size())]);
        }

    private:
        juce::uint64 position = 0;
    };

    /** An instrument that plays silence. */
    class Silent : public Instrument
    {
    public:
        void prepareToPlay (double, int) override {}
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    };

    //==========================================================================
    // THOUSAND: silence, and a great many parameters.
    class Thousand final : public Silent
    {
    public:
        Thousand()
        {
            for (int i = 0; i < kThousandParameters; ++i)
                addFloat ("p" + juce::String (i).paddedLeft ('0', 4), "Control " + juce::String (i + 1), { 0.0f, 1.0f }, 0.5f);
        }
    };

    //==========================================================================
    // REFUSE: a plain quiet instrument with one Level; its module refuses the
    // controller. The products below misbehave on the same plain ground.
    class Quiet : public Silent
    {
    public:
        Quiet() { addFloat ("level", "Level", { 0.0f, 1.0f }, 0.5f); }
    };

    //==========================================================================
    // TOPPLE: quiet, until a host hands it a stored state.
    class Topple final : public Quiet
    {
    public:
        void setStateInformation (void const*, int) override
        {
            // A crash of the kind a product causes on a state it can't read.
            std::raise (SIGSEGV);
        }
    };

    //==========================================================================
    // DAWDLE: quiet, and slow to be made.
    class Dawdle final : public Quiet
    {
    public:
        Dawdle() { std::this_thread::sleep_for (std::chrono::milliseconds (kDawdleMs)); }
    };

    //==========================================================================
    // SEVER: quiet, until a host hands it a stored state.
    class Sever final : public Quiet
    {
    public:
        void setStateInformation (void const*, int) override { display::breakOwnConnection(); }
    };

    //==========================================================================
    // GRASP: quiet, until a host hands it a stored state.
    class Grasp final : public Quiet
    {
    public:
        void setStateInformation (void const*, int) override
        {
            display::holdOwnIOErrorHandler (kGraspWaitsMs, kGraspThenMs);
        }
    };
} // namespace

juce::AudioProcessor* newMisbehaving (Misbehaving product)
{
    switch (product)
    {
        case Misbehaving::wild:     return new Wild();
        case Misbehaving::thousand: return new Thousand();
        case Misbehaving::refuse:   return new Quiet();
        case Misbehaving::topple:   return new Topple();
        case Misbehaving::dawdle:   return new Dawdle();
        case Misbehaving::sever:    return new Sever();
        case Misbehaving::grasp:    return new Grasp();
        case Misbehaving::crash:
            // A crash of the kind a broken plug-in causes while it is scanned.
            std::raise (SIGSEGV);
            break;
    }
    return nullptr;
}

} // namespace varo::moravel::demo
