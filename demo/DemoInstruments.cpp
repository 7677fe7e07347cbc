// The three instruments: TELBAN (a drum machine on the host's transport), ZANT
// (a small polyphonic synth) and PELTRA (slow tones, mono). Nothing here
// allocates or locks once prepareToPlay has run.

#include <array>
#include <cmath>

#include "demo/DemoProcessor.h"

namespace varo::moravel::demo
{
namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** Multiplier that makes a level fall by 1/e over the given time. */
    double decayPerSample (double seconds, double sampleRate)
    {
        // At 48000 Hz, 0.3 seconds is 14400 samples and gives about 0.99993. The floor of one
        // sample avoids a division by zero and limits the fastest fall to 1/e per sample.
        return std::exp (-1.0 / juce::jmax (1.0, seconds * sampleRate));
    }

    void writeToAll (juce::AudioBuffer<float>& buffer, int sample, float value)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, sample, value);
    }

    //==========================================================================
    // TELBAN: kick on every beat, hats on the off-beats with soft sixteenths in
    // between, played while the host's transport runs. MIDI notes below 40
    // strike the kick, the others the hat.
    class Telban final : public DemoProcessor
    {
    public:
        Telban()
            : DemoProcessor ({ BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                               true, false, false, 0.0,
                               { EditorStyle::Kind::fixed, 1500, 1000, juce::Colour (0xff1d2421), juce::Colour (0xffe0783a) } }),
              level (addFloat ("level", "Level", { 0.0f, 1.0f }, 0.8f)),
              kickDecay (addFloat ("kickDecay", "Kick Decay", { 0.05f, 0.8f }, 0.3f, "s")),
              tone (addFloat ("tone", "Kick Tone", { 35.0f, 90.0f }, 50.0f, "Hz")),
              hat (addFloat ("hat", "Hat", { 0.0f, 1.0f }, 0.45f))
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override
        {
            // Accepts exactly stereo with no input buses, so a host cannot add an input or narrow
            // the output.
            return layouts.inputBuses.isEmpty() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
        }

        void prepareToPlay (double sampleRate, int) override
        {
            rate = sampleRate;
            // Silences both sounds and clears the hat's filter, so a hit cut off by a stop does
            // not resume on the next start.
            kickAmp = kickSweep = hatAmp = 0.0;
            kickPhase = hatLast = hatHigh = 0.0;
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            juce::ScopedNoDenormals noDenormals;
            buffer.clear();

            // This block's steps, in order (a few at most: a sixteenth lasts thousands of samples).
            std::array<std::pair<int, juce::int64>, 16> steps;
            // The steps are gathered before rendering into a fixed array, which avoids allocating
            // on the audio thread. A spacing of 0.25 beat gives sixteenths; steps beyond the
            // array's 16 places would be dropped.
            size_t stepCount = 0;
            forEachStep (readTransport (getPlayHead()), rate, buffer.getNumSamples(), 0.25, [&] (juce::int64 step, int at) {
                if (stepCount < steps.size())
                    steps[stepCount++] = { at, step };
            });
            size_t nextStep = 0;

            auto const kickFall = decayPerSample (kickDecay.get(), rate);
            auto const sweepFall = decayPerSample (0.025, rate);
            auto const hatFall = decayPerSample (0.045, rate);
            auto const base = (double) tone.get();
            auto const gain = (double) level.get();
            auto const hatGain = (double) hat.get();

            auto event = midi.cbegin();
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Steps and MIDI events are merged into the sample loop, each through its own
                // cursor, so a hit lands on its own sample and not at the start of the block.
                // Steps go first: a note on the same sample overrides the step's strength for that
                // drum.
                for (; nextStep < stepCount && steps[nextStep].first <= i; ++nextStep)
                    strikeStep (steps[nextStep].second);
                for (; event != midi.cend() && (*event).samplePosition <= i; ++event)
                {
                    auto const m = (*event).getMessage();
                    // JUCE does not count a note-on with velocity 0 as a note-on. Note-offs are
                    // ignored, since a hit dies away by its own decay.
                    if (m.isNoteOn())
                        strike (m.getNoteNumber() < 40, m.getFloatVelocity());
                }

                double out = 0.0;
                // Below 1.0e-5, which is -100 dB, the sound counts as over and its work is
                // skipped. A full hit gets there after about 11.5 decay times, some 3.5 seconds at
                // a decay of 0.3.
                if (kickAmp > 1.0e-5)
                {
                    // The pitch drops after the strike: with the tone at 50 Hz it starts at 190
                    // and is near 101 Hz after 25 ms, the time constant of the sweep.
                    kickPhase += (base + 140.0 * kickSweep) / rate;
                    kickPhase -= std::floor (kickPhase);
                    out += 0.9 * kickAmp * std::sin (twoPi * kickPhase);
                    kickAmp *= kickFall;
                    kickSweep *= sweepFall;
                }
                if (hatAmp > 1.0e-5)
                {
                    auto const white = (double) noise.nextFloat() * 2.0 - 1.0;
                    // Keeps the change between neighbouring noise samples and little of their slow
                    // drift. It needs the previous noise value, so hatLast is updated afterwards.
                    hatHigh = 0.6 * (hatHigh + white - hatLast);   // a plain high-pass
                    hatLast = white;
                    out += 0.35 * hatGain * hatAmp * hatHigh;
                    hatAmp *= hatFall;
                }
                writeToAll (buffer, i, (float) (gain * out));
            }
        }

    private:
        void strikeStep (juce::int64 step)
        {
            // Position within sixteen sixteenths. Multiples of 4 are the beats and strike the
            // kick; 2, 6, 10 and 14 are the off-beats with a full hat; the odd ones get the hat at
            // 0.35.
            auto const inBar = cycle (step, 16);
            if (inBar % 4 == 0)
                strike (true, 1.0f);
            else if (inBar % 4 == 2)
                strike (false, 1.0f);
            else
                strike (false, 0.35f);
        }

        void strike (bool kick, float velocity)
        {
            if (kick)
            {
                // A strike replaces the level and does not add to it, so hits in quick succession
                // cannot pile up. Restarting the phase makes each kick begin at the same point of
                // its sine, and the sweep returns to its top.
                kickAmp = velocity;
                kickSweep = 1.0;
                kickPhase = 0.0;
            }
            else
            {
                hatAmp = velocity;
            }
        }

        juce::AudioParameterFloat& level;
        juce::AudioParameterFloat& kickDecay;
        juce::AudioParameterFloat& tone;
        juce::AudioParameterFloat& hat;

        double rate = 48000.0;
        double kickAmp = 0.0, kickSweep = 0.0, kickPhase = 0.0;
        double hatAmp = 0.0, hatLast = 0.0, hatHigh = 0.0;
        // A constant seed gives each new instance the same run of noise. prepareToPlay does not
        // rewind it, so a second run of one instance uses different noise.
        juce::Random noise { 0x51c0 };
    };

    //==========================================================================
    // A voice that follows note-on and note-off, shared by ZANT and PELTRA.
    struct Voice
    {
        // Stays at -1 until the voice is first started. It keeps its value through the release,
        // when Zant still needs it to place the note between the channels.
        int note = -1;
        int channel = 0;
        // True between note-on and note-off. A voice that is no longer held may still sound while
        // its envelope fades, so envelope.isActive() decides whether it is rendered.
        bool held = false;
        float velocity = 0.0f;
        double hz = 440.0;
        double phaseA = 0.0, phaseB = 0.0, phaseC = 0.0;
        double low = 0.0, band = 0.0;        // filter state
        // The bank's clock at the last start; a lower value means an earlier note.
        juce::uint32 age = 0;
        juce::ADSR envelope;
    };

    template <size_t N>
    class VoiceBank
    {
    public:
        // Must run before the first block, as the envelopes turn their times into per-sample steps
        // with this rate. Phases and filter states are left alone; start() clears the filter.
        void prepare (double sampleRate)
        {
            for (auto& v : voices)
            {
                v.envelope.setSampleRate (sampleRate);
                v.envelope.reset();
                v.note = -1;
                v.held = false;
            }
        }

        // Called at the top of each block by both instruments, so a change of release time also
        // reaches notes that are already sounding.
        void setEnvelope (juce::ADSR::Parameters const& p)
        {
            for (auto& v : voices)
                v.envelope.setParameters (p);
        }

        void handle (juce::MidiMessage const& m)
        {
            if (m.isNoteOn())
                start (m.getChannel(), m.getNoteNumber(), m.getFloatVelocity());
            else if (m.isNoteOff())
                release (m.getChannel(), m.getNoteNumber());
            else if (m.isAllNotesOff() || m.isAllSoundOff())
                for (auto& v : voices)
                    stop (v);
        }

        std::array<Voice, N> voices;

    private:
        // Prefers a silent voice, taking the one started longest ago: of idle voices aged 3 and 7
        // it picks 3. If none is silent, the second loop takes over the oldest note, held or not.
        // N must be at least 1, or chosen would stay null.
        void start (int channel, int note, float velocity)
        {
            Voice* chosen = nullptr;
            for (auto& v : voices)
                if (! v.envelope.isActive() && (chosen == nullptr || v.age < chosen->age))
                    chosen = &v;
            if (chosen == nullptr)
                for (auto& v : voices)
                    if (chosen == nullptr || v.age < chosen->age)
                        chosen = &v;

            auto& v = *chosen;
            v.note = note;
            v.channel = channel;
            v.held = true;
            v.velocity = velocity;
            v.hz = juce::MidiMessage::getMidiNoteInHertz (note);
            // Clears the filter so that the ringing of the voice's previous note does not leak
            // into the new one. The oscillator phases are kept and carry on from where they
            // stopped.
            v.low = v.band = 0.0;
            v.age = ++clock;
            // noteOn() begins its attack from the current level, so a voice taken over while
            // sounding must be reset first to rise from zero.
            v.envelope.reset();
            v.envelope.noteOn();
        }

        void release (int channel, int note)
        {
            // The same key may hold several voices if it was struck again without a note-off, and
            // all of them are let go. Voices already released are passed over, so a further
            // note-off does not restart their fade.
            for (auto& v : voices)
                if (v.held && v.note == note && v.channel == channel)
                    stop (v);
        }

        static void stop (Voice& v)
        {
            v.held = false;
            v.envelope.noteOff();
        }

        juce::uint32 clock = 0;
    };

    /** A saw with its step smoothed (polyBLEP); phase in [0, 1). */
    double saw (double phase, double increment)
    {
        auto value = 2.0 * phase - 1.0;
        // Rounds off the jump from +1 to -1 over one sample on either side, which reduces
        // aliasing. With an increment of 0.01, phase 0.995 gives 0.74 in place of 0.99 and phase
        // 0.005 gives -0.74; both curves meet at 0. The increment must stay below 0.5 or the two
        // zones overlap.
        if (phase < increment)
        {
            auto const t = phase / increment;
            value -= t + t - t * t - 1.0;
        }
        else if (phase > 1.0 - increment)
        {
            auto const t = (phase - 1.0) / increment;
            value -= t * t + t + t + 1.0;
        }
        return value;
    }

    void advance (double& phase, double increment)
    {
        phase += increment;
        // One subtraction is enough as long as the increment is below 1; callers must keep to that
        // for the phase to stay in [0, 1).
        if (phase >= 1.0)
            phase -= 1.0;
    }

    //==========================================================================
    // ZANT: two detuned saws per voice through a resonant low-pass, eight voices.
    class Zant final : public DemoProcessor
    {
    public:
        Zant()
            : DemoProcessor ({ BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                               true, false, false, 0.0,
                               { EditorStyle::Kind::resizable, 1500, 1000, juce::Colour (0xff17202b), juce::Colour (0xff5fb7d4) } }),
              cutoff (addFloat ("cutoff", "Cutoff", { 100.0f, 12000.0f, 0.0f, 0.3f }, 2400.0f, "Hz")),
              resonance (addFloat ("resonance", "Resonance", { 0.5f, 5.0f }, 0.9f)),
              releaseTime (addFloat ("release", "Release", { 0.01f, 3.0f, 0.0f, 0.5f }, 0.35f, "s")),
              detune (addFloat ("detune", "Detune", { 0.0f, 30.0f }, 8.0f, "ct")),
              level (addFloat ("level", "Level", { 0.0f, 1.0f }, 0.7f))
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override
        {
            return layouts.inputBuses.isEmpty() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
        }

        void prepareToPlay (double sampleRate, int) override
        {
            rate = sampleRate;
            bank.prepare (sampleRate);
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            juce::ScopedNoDenormals noDenormals;
            buffer.clear();
            // In ADSR order: an attack of 4 ms, a decay of 250 ms, a sustain level of 0.6 and the
            // release from its parameter.
            bank.setEnvelope ({ 0.004f, 0.25f, 0.6f, releaseTime.get() });

            // Cytomic's state-variable low-pass, coefficients once a block.
            auto const g = std::tan (juce::MathConstants<double>::pi * juce::jmin ((double) cutoff.get(), rate * 0.45) / rate);
            auto const k = 1.0 / (double) resonance.get();
            auto const a1 = 1.0 / (1.0 + g * (g + k));
            // Applied upwards to one saw and downwards to the other, so they lie twice the setting
            // apart. At 8 cents a 440 Hz note gives about 442.0 and 438.0 Hz, beating some four
            // times a second.
            auto const spread = std::pow (2.0, (double) detune.get() / 1200.0);
            auto const gain = 0.2 * (double) level.get();

            auto event = midi.cbegin();
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                for (; event != midi.cend() && (*event).samplePosition <= i; ++event)
                    bank.handle ((*event).getMessage());

                double left = 0.0, right = 0.0;
                for (auto& v : bank.voices)
                {
                    // Idle voices cost nothing, and their phases and filters stand still. The
                    // envelope must be stepped exactly once per sample for each voice that is
                    // rendered.
                    if (! v.envelope.isActive())
                        continue;
                    auto const incA = v.hz * spread / rate;
                    auto const incB = v.hz / spread / rate;
                    auto const a = saw (v.phaseA, incA);
                    auto const b = saw (v.phaseB, incB);
                    advance (v.phaseA, incA);
                    advance (v.phaseB, incB);

                    auto const x = 0.5 * (a + b);
                    // The coefficients are common to the voices but the states belong to each one,
                    // so notes do not disturb one another's filter. The low output v2 is the one
                    // used; the envelope scales it after the filter.
                    auto const v1 = a1 * (v.band + g * (x - v.low));
                    auto const v2 = v.low + g * v1;
                    v.band = 2.0 * v1 - v.band;
                    v.low = 2.0 * v2 - v.low;

                    auto const out = v2 * (double) v.envelope.getNextSample() * (double) v.velocity;
                    // Gives -0.25, 0 or 0.25 by note number: 60 leans left with gains of 1.25 and
                    // 0.75, 61 sits in the centre and 62 leans right. The two gains add up to 2 in
                    // each case.
                    auto const side = 0.25 * (double) ((v.note % 3) - 1);   // notes spread a little
                    left += out * (1.0 - side);
                    right += out * (1.0 + side);
                }
                buffer.setSample (0, i, (float) (gain * left));
                if (buffer.getNumChannels() > 1)
                    buffer.setSample (1, i, (float) (gain * right));
            }
        }

    private:
        juce::AudioParameterFloat& cutoff;
        juce::AudioParameterFloat& resonance;
        juce::AudioParameterFloat& releaseTime;
        juce::AudioParameterFloat& detune;
        juce::AudioParameterFloat& level;

        double rate = 48000.0;
        VoiceBank<8> bank;
    };

    //==========================================================================
    // PELTRA: soft sine tones with a little of their second and third partials,
    // slow to rise and slow to fade, on one channel.
    class Peltra final : public DemoProcessor
    {
    public:
        Peltra()
            : DemoProcessor ({ BusesProperties().withOutput ("Output", juce::AudioChannelSet::mono(), true),
                               true, false, false, 8.0,
                               { EditorStyle::Kind::none } }),
              attack (addFloat ("attack", "Attack", { 0.05f, 5.0f, 0.0f, 0.5f }, 1.5f, "s")),
              releaseTime (addFloat ("release", "Release", { 0.1f, 8.0f, 0.0f, 0.5f }, 3.0f, "s")),
              brightness (addFloat ("brightness", "Brightness", { 0.0f, 1.0f }, 0.4f)),
              level (addFloat ("level", "Level", { 0.0f, 1.0f }, 0.7f))
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override
        {
            return layouts.inputBuses.isEmpty() && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::mono();
        }

        void prepareToPlay (double sampleRate, int) override
        {
            rate = sampleRate;
            bank.prepare (sampleRate);
            wobble = 0.0;
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            juce::ScopedNoDenormals noDenormals;
            buffer.clear();
            // The attack and release come from the parameters; between them lie a decay of half a
            // second and a sustain level of 0.85.
            bank.setEnvelope ({ attack.get(), 0.5f, 0.85f, releaseTime.get() });

            auto const bright = (double) brightness.get();
            auto const gain = 0.18 * (double) level.get();
            // A phase step for 0.2 Hz, one slow swing in five seconds at whatever rate is set.
            auto const wobbleStep = 0.2 / rate;

            auto event = midi.cbegin();
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                for (; event != midi.cend() && (*event).samplePosition <= i; ++event)
                    bank.handle ((*event).getMessage());

                // Advanced once per sample, outside the voice loop, so the notes drift together. A
                // depth of 0.0017 moves the pitch by about 3 cents each way.
                advance (wobble, wobbleStep);
                auto const vibrato = 1.0 + 0.0017 * std::sin (twoPi * wobble);

                double out = 0.0;
                for (auto& v : bank.voices)
                {
                    if (! v.envelope.isActive())
                        continue;
                    auto const inc = v.hz * vibrato / rate;
                    // Brightness scales the two upper partials together: 0 leaves a pure sine, and
                    // at 0.4 they sound at 0.2 and 0.1 of the fundamental's strength.
                    auto const tone = std::sin (twoPi * v.phaseA)
                                    + bright * (0.5 * std::sin (twoPi * v.phaseB) + 0.25 * std::sin (twoPi * v.phaseC));
                    advance (v.phaseA, inc);
                    // The upper partials are held below half the sample rate, past which they
                    // would fold back as lower tones. At 48000 Hz the third partial reaches this
                    // cap for notes above about 7840 Hz and then stays at 23520. The cap also
                    // keeps the step within what advance() can wrap.
                    advance (v.phaseB, juce::jmin (0.49, 2.0 * inc));
                    advance (v.phaseC, juce::jmin (0.49, 3.0 * inc));
                    out += tone * (double) v.envelope.getNextSample() * (double) v.velocity;
                }
                writeToAll (buffer, i, (float) (gain * out));
            }
        }

    private:
        juce::AudioParameterFloat& attack;
        juce::AudioParameterFloat& releaseTime;
        juce::AudioParameterFloat& brightness;
        juce::AudioParameterFloat& level;

        double rate = 48000.0;
        double wobble = 0.0;
        VoiceBank<6> bank;
    };
}

// The link between these instruments and the rest of the program, since the classes themselves are
// visible in this file only. The caller owns what it receives and has to prepare it before
// processing.
std::unique_ptr<juce::AudioProcessor> makeTelban() { return std::make_unique<Telban>(); }
std::unique_ptr<juce::AudioProcessor> makeZant() { return std::make_unique<Zant>(); }
std::unique_ptr<juce::AudioProcessor> makePeltra() { return std::make_unique<Peltra>(); }

} // namespace varo::moravel::demo
