// The five effects: FOSK (reverb), LORVENTA (delay), TRUVEL (gentle
// saturation), SIVORN (a ducker keyed by its side chain) and BRINDOSA (a
// filter). Buffers are sized in prepareToPlay; processBlock neither allocates
// nor locks.

#include <array>
#include <cmath>

#include "demo/DemoProcessor.h"

namespace varo::moravel::demo
{
namespace
{
    /** Clears output channels that have no input feeding them. */
    void clearUnfed (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        // Output channels beyond the inputs may arrive holding leftovers, which would otherwise be
        // heard. The loop does nothing when there are at least as many inputs as outputs.
        for (auto ch = p.getTotalNumInputChannels(); ch < p.getTotalNumOutputChannels(); ++ch)
            buffer.clear (ch, 0, buffer.getNumSamples());
    }

    //==========================================================================
    class Fosk final : public DemoProcessor
    {
    public:
        Fosk()
            : DemoProcessor ({ stereoInOut(), false, false, false, 8.0,
                               { EditorStyle::Kind::fixed, 420, 240, juce::Colour (0xff1b2530), juce::Colour (0xff7fc8b0) } }),
              size (addFloat ("size", "Size", { 0.0f, 1.0f }, 0.7f)),
              damping (addFloat ("damping", "Damping", { 0.0f, 1.0f }, 0.4f)),
              mix (addFloat ("mix", "Mix", { 0.0f, 1.0f }, 0.35f)),
              width (addFloat ("width", "Width", { 0.0f, 1.0f }, 1.0f))
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override { return isMatchedMonoOrStereo (layouts); }

        void prepareToPlay (double sampleRate, int) override
        {
            // Sizes the reverb's internal delay buffers for the rate, which may allocate and so
            // belongs here and not in processBlock. The reset then drops any tail left from an
            // earlier run.
            reverb.setSampleRate (sampleRate);
            reverb.reset();
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            juce::ScopedNoDenormals noDenormals;
            clearUnfed (*this, buffer);

            juce::Reverb::Parameters p;
            p.roomSize = size.get();
            p.damping = damping.get();
            p.wetLevel = mix.get();
            p.dryLevel = 1.0f - mix.get();
            p.width = width.get();
            // Set on the audio thread just before processing, because Reverb does not lock its
            // parameters against a process call running at the same time. It ramps its own gains,
            // so a value that changes between blocks needs no smoothing here.
            reverb.setParameters (p);

            auto const n = buffer.getNumSamples();
            // Reverb has separate mono and stereo calls, chosen by the width of the main bus. With
            // no input channels neither runs, so no channel pointer is requested.
            if (getMainBusNumInputChannels() >= 2)
                reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
            else if (getMainBusNumInputChannels() == 1)
                reverb.processMono (buffer.getWritePointer (0), n);
        }

    private:
        // Members are initialised in the order declared here, whatever the order of the
        // constructor's list, so moving one of these lines changes the order in which the
        // parameters are added. The same holds for the other products.
        juce::AudioParameterFloat& size;
        juce::AudioParameterFloat& damping;
        juce::AudioParameterFloat& mix;
        juce::AudioParameterFloat& width;
        juce::Reverb reverb;
    };

    //==========================================================================
    class Lorventa final : public DemoProcessor
    {
    public:
        // The longest time, 1.5 seconds, must stay below the 1.6 seconds of line that
        // prepareToPlay allocates; raise the two together. Feedback stops at 0.9, below 1, so the
        // repeats die away.
        Lorventa()
            : DemoProcessor ({ stereoInOut(), false, false, false, 10.0,
                               { EditorStyle::Kind::fixed, 420, 240, juce::Colour (0xff2a2320), juce::Colour (0xffe7c26b) } }),
              time (addFloat ("time", "Time", { 0.02f, 1.5f, 0.0f, 0.5f }, 0.375f, "s")),
              feedback (addFloat ("feedback", "Feedback", { 0.0f, 0.9f }, 0.4f)),
              mix (addFloat ("mix", "Mix", { 0.0f, 1.0f }, 0.35f))
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override { return isMatchedMonoOrStereo (layouts); }

        void prepareToPlay (double sampleRate, int) override
        {
            sr = sampleRate;
            // At 48000 Hz this makes 76802 samples, against a longest delay of 72000. Both
            // channels get a line even when the layout is mono.
            length = (int) std::ceil (sampleRate * 1.6) + 2;
            lines.setSize (2, length);
            lines.clear();
            writeAt = 0;
            delay.reset (sampleRate, 0.08);
            // Starts at the current time, so that playback does not open with a glide from an old
            // value. It follows reset(), which sets the length of later ramps to 80 ms.
            delay.setCurrentAndTargetValue (time.get() * sampleRate);
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            juce::ScopedNoDenormals noDenormals;
            clearUnfed (*this, buffer);

            // The delay is held in samples. A minimum of 1 keeps the interpolated read on samples
            // already written, because the cell at writeAt is filled after the read. Setting the
            // same target again does not restart a ramp.
            delay.setTargetValue (juce::jlimit (1.0, (double) length - 2.0, (double) time.get() * sr));
            auto const fb = feedback.get();
            auto const wet = mix.get();
            auto const channels = juce::jmin (2, getMainBusNumInputChannels());

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Taken once per sample, outside the channel loop, so both channels read at the
                // same distance. While the time changes this distance slides, which bends the
                // pitch of the echo instead of making it jump.
                auto const d = delay.getNextValue();
                // A position before the start wraps round to the end. With a length of 76802,
                // writeAt at 100 and a delay of 18000.5, -17900.5 becomes 58901.5: the echo is
                // then halfway between cells 58901 and 58902.
                auto readAt = (double) writeAt - d;
                if (readAt < 0.0)
                    readAt += length;
                auto const a = (int) readAt;
                auto const b = (a + 1) % length;
                auto const frac = (float) (readAt - a);

                for (int ch = 0; ch < channels; ++ch)
                {
                    auto* line = lines.getWritePointer (ch);
                    auto const echo = line[a] + frac * (line[b] - line[a]);
                    auto const dry = buffer.getSample (ch, i);
                    // The line stores the input plus the fed-back echo, not the mixed output, so
                    // mix does not affect how the repeats decay. At a feedback of 0.4 successive
                    // echoes of a unit click are 1, 0.4 and 0.16.
                    line[writeAt] = dry + fb * echo;
                    buffer.setSample (ch, i, dry * (1.0f - wet) + echo * wet);
                }
                // Moves on after both channels are done, since they share one write position.
                writeAt = (writeAt + 1) % length;
            }
        }

    private:
        juce::AudioParameterFloat& time;
        juce::AudioParameterFloat& feedback;
        juce::AudioParameterFloat& mix;

        double sr = 48000.0;
        int length = 1;
        int writeAt = 0;
        juce::AudioBuffer<float> lines;
        juce::SmoothedValue<double> delay;
    };

    //==========================================================================
    class Truvel final : public DemoProcessor
    {
    public:
        Truvel()
            : DemoProcessor ({ stereoInOut(), false, false, false, 0.0,
                               { EditorStyle::Kind::fixed, 420, 240, juce::Colour (0xff2b1d1d), juce::Colour (0xffef8f6a) } }),
              drive (addFloat ("drive", "Drive", { 0.0f, 24.0f }, 6.0f, "dB")),
              output (addFloat ("output", "Output", { -24.0f, 6.0f }, -3.0f, "dB")),
              mix (addFloat ("mix", "Mix", { 0.0f, 1.0f }, 1.0f))
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override { return isMatchedMonoOrStereo (layouts); }

        void prepareToPlay (double sampleRate, int) override
        {
            driveGain.reset (sampleRate, 0.03);
            outGain.reset (sampleRate, 0.03);
            // Jumps straight to the current settings so that the first block does not ramp up from
            // the initial gain of 1.
            driveGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (drive.get()));
            outGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (output.get()));
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            juce::ScopedNoDenormals noDenormals;
            clearUnfed (*this, buffer);

            driveGain.setTargetValue (juce::Decibels::decibelsToGain (drive.get()));
            outGain.setTargetValue (juce::Decibels::decibelsToGain (output.get()));
            auto const wet = mix.get();
            auto const channels = getMainBusNumInputChannels();

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // The gains advance once per sample, outside the channel loop; fetching them per
                // channel would make stereo ramps run twice as fast and differ between the sides.
                auto const g = driveGain.getNextValue();
                auto const o = outGain.getNextValue();
                for (int ch = 0; ch < channels; ++ch)
                {
                    auto const x = buffer.getSample (ch, i);
                    // Quiet samples are raised by nearly the full drive while loud ones bend
                    // towards 1. At 6 dB the gain is about 2, so 0.5 becomes tanh (1.0), about
                    // 0.76; with mix at 1 and the output at -3 dB it leaves at about 0.54.
                    auto const shaped = std::tanh (g * x);
                    buffer.setSample (ch, i, o * (x * (1.0f - wet) + shaped * wet));
                }
            }
        }

    private:
        juce::AudioParameterFloat& drive;
        juce::AudioParameterFloat& output;
        juce::AudioParameterFloat& mix;
        // Multiplicative ramps move in equal ratios, which is even in decibels, but they cannot
        // start at, reach or cross zero. The initial 1 and the decibel ranges above, whose lowest
        // value is -24 dB, keep both gains positive.
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> driveGain { 1.0f }, outGain { 1.0f };
    };

    //==========================================================================
    // SIVORN lowers its main input while its side chain is loud; with nothing
    // on the side chain its input passes unchanged.
    class Sivorn final : public DemoProcessor
    {
    public:
        Sivorn()
            : DemoProcessor ({ stereoInOut().withInput ("Side Chain", juce::AudioChannelSet::stereo(), true),
                               false, false, false, 0.0,
                               { EditorStyle::Kind::fixed, 420, 240, juce::Colour (0xff1f2a22), juce::Colour (0xffa6d36a) } }),
              depth (addFloat ("depth", "Depth", { 0.0f, 1.0f }, 0.8f)),
              attack (addFloat ("attack", "Attack", { 1.0f, 50.0f }, 5.0f, "ms")),
              release (addFloat ("release", "Release", { 20.0f, 1000.0f, 0.0f, 0.5f }, 200.0f, "ms"))
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override
        {
            // Both input buses must be present in the layout even when the side chain is switched
            // off; a disabled second bus is accepted below. The size is tested before bus 1 is
            // looked up.
            if (! isMatchedMonoOrStereo (layouts) || layouts.inputBuses.size() != 2)
                return false;
            auto const side = layouts.getChannelSet (true, 1);
            return side.isDisabled() || side == juce::AudioChannelSet::mono() || side == juce::AudioChannelSet::stereo();
        }

        void prepareToPlay (double sampleRate, int) override
        {
            sr = sampleRate;
            envelope = 0.0f;
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            juce::ScopedNoDenormals noDenormals;
            // Refers to the main channels inside the host's buffer, so writing to it changes the
            // output in place. The side chain's channels follow in the same buffer and are only
            // read.
            auto main = getBusBuffer (buffer, true, 0);
            auto const sideChannels = getBusCount (true) > 1 ? getChannelCountOfBus (true, 1) : 0;
            // The index is asked for only when the bus has a channel. With none, the key stays 0,
            // the envelope falls to 0 and the gain returns to 1.
            auto const sideStart = sideChannels > 0 ? getChannelIndexInProcessBlockBuffer (true, 1, 0) : 0;

            // One-pole coefficients: the envelope covers about 63% of a step in the time given. At
            // 48000 Hz a 5 ms attack is 240 samples, giving about 0.0042 per sample. The shortest
            // attack, 1 ms, keeps the divisor above zero.
            auto const rise = 1.0f - std::exp (-1.0f / (attack.get() * 0.001f * (float) sr));
            auto const fall = 1.0f - std::exp (-1.0f / (release.get() * 0.001f * (float) sr));
            auto const amount = depth.get();

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                auto key = 0.0f;
                // The loudest side channel sets the key, so one gain serves the whole main bus and
                // its stereo image does not shift.
                for (int ch = 0; ch < sideChannels; ++ch)
                    key = juce::jmax (key, std::abs (buffer.getSample (sideStart + ch, i)));
                envelope += (key > envelope ? rise : fall) * (key - envelope);

                // At a depth of 0.8 an envelope of 0.5 gives a gain of 0.6, and 1 gives 0.2. The
                // cap at 1 matters for keys over full scale: at full depth an envelope of 1.5
                // would otherwise give -0.5 and invert the signal.
                auto const gain = 1.0f - amount * juce::jmin (1.0f, envelope);
                for (int ch = 0; ch < main.getNumChannels(); ++ch)
                    main.setSample (ch, i, main.getSample (ch, i) * gain);
            }
        }

    private:
        juce::AudioParameterFloat& depth;
        juce::AudioParameterFloat& attack;
        juce::AudioParameterFloat& release;

        double sr = 48000.0;
        float envelope = 0.0f;
    };

    //==========================================================================
    // BRINDOSA: a state-variable filter (low, band or high) per channel.
    class Brindosa final : public DemoProcessor
    {
    public:
        Brindosa()
            : DemoProcessor ({ stereoInOut(), false, false, false, 0.0,
                               { EditorStyle::Kind::fixed, 420, 240, juce::Colour (0xff202833), juce::Colour (0xff8fb3ff) } }),
              cutoff (addFloat ("cutoff", "Cutoff", { 20.0f, 20000.0f, 0.0f, 0.25f }, 1200.0f, "Hz")),
              resonance (addFloat ("resonance", "Resonance", { 0.5f, 8.0f, 0.0f, 0.5f }, 0.8f)),
              mode (addChoice ("mode", "Mode", { "LOW", "BAND", "HIGH" }, 0))
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override { return isMatchedMonoOrStereo (layouts); }

        void prepareToPlay (double sampleRate, int) override
        {
            sr = sampleRate;
            // Starts at the cutoff asked for and with empty filters, so neither an old glide nor
            // an old tail carries into a new run.
            smoothed = cutoff.get();
            states = {};
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            juce::ScopedNoDenormals noDenormals;
            clearUnfed (*this, buffer);

            // Glide towards the cutoff asked for, once a block, to avoid steps.
            smoothed += 0.5 * ((double) cutoff.get() - smoothed);
            // The glide halves the distance in each block: from 1200 towards 2000 Hz it goes 1600,
            // 1800, 1900, so its speed depends on the block size. The cap at 0.45 of the rate
            // keeps tan() away from its pole at half the rate; at 44100 Hz it holds a cutoff of
            // 20000 Hz at 19845.
            auto const g = std::tan (juce::MathConstants<double>::pi * juce::jmin (smoothed, sr * 0.45) / sr);
            // The damping is the inverse of the resonance, from 2 at 0.5 down to 0.125 at 8. The
            // resonance must stay above zero.
            auto const k = 1.0 / (double) resonance.get();
            auto const a1 = 1.0 / (1.0 + g * (g + k));
            auto const kind = mode.getIndex();
            // Limited by the number of filter states as well as by the bus, so that states is not
            // indexed past its end.
            auto const channels = juce::jmin ((int) states.size(), getMainBusNumInputChannels());

            for (int ch = 0; ch < channels; ++ch)
            {
                auto& s = states[(size_t) ch];
                auto* data = buffer.getWritePointer (ch);
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    auto const x = (double) data[i];
                    // v1 is the band output and v2 the low one, both solved from the stored states
                    // and the new input in one step. The two states are updated only after both
                    // are known; updating s.low any earlier would spoil v2.
                    auto const v1 = a1 * (s.band + g * (x - s.low));
                    auto const v2 = s.low + g * v1;
                    s.band = 2.0 * v1 - s.band;
                    s.low = 2.0 * v2 - s.low;
                    // The order follows the mode's choices: 0 low, 1 band, anything else high. The
                    // three share the same states, so switching needs no reset. The band output is
                    // not normalised and peaks at the resonance value, 8 times at the highest
                    // setting.
                    auto const y = kind == 0 ? v2 : kind == 1 ? v1 : x - k * v1 - v2;
                    data[i] = (float) y;
                }
            }
        }

    private:
        struct State
        {
            double low = 0.0, band = 0.0;
        };

        juce::AudioParameterFloat& cutoff;
        juce::AudioParameterFloat& resonance;
        juce::AudioParameterChoice& mode;

        double sr = 48000.0;
        double smoothed = 1200.0;
        std::array<State, 2> states {};
    };
}

// These stand outside the unnamed namespace so that other files can link to them while the classes
// stay private to this one. Each call builds a new processor and hands its ownership to the
// caller.
std::unique_ptr<juce::AudioProcessor> makeFosk() { return std::make_unique<Fosk>(); }
std::unique_ptr<juce::AudioProcessor> makeLorventa() { return std::make_unique<Lorventa>(); }
std::unique_ptr<juce::AudioProcessor> makeTruvel() { return std::make_unique<Truvel>(); }
std::unique_ptr<juce::AudioProcessor> makeSivorn() { return std::make_unique<Sivorn>(); }
std::unique_ptr<juce::AudioProcessor> makeBrindosa() { return std::make_unique<Brindosa>(); }

} // namespace varo::moravel::demo
