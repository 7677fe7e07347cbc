// UVRA, the MIDI tool: every message passes through, and while the host's
// transport runs, each step of the chosen rate rings a bell over one held
// note: a note one of a bell's partials above it (octave, twelfth, two
// octaves, ...), taking the held notes in turn. Fixed-size tables only: nothing allocates or locks
// on the audio thread.

#include <array>
#include <cmath>

#include "demo/DemoProcessor.h"

namespace varo::moravel::demo
{
namespace
{
    // Semitones above the held note: the partials of a bell, near enough.
    constexpr std::array<int, 6> partials { 12, 19, 24, 28, 31, 36 };

    class Uvra final : public DemoProcessor
    {
    public:
        Uvra()
            : DemoProcessor ({ BusesProperties(), true, true, true, 0.0,
                               { EditorStyle::Kind::fixed, 420, 240, juce::Colour (0xff25202e), juce::Colour (0xffc9a7f2) } }),
              rate (addChoice ("rate", "Rate", { "1/4", "1/8", "1/16" }, 1)),
              reach (addChoice ("reach", "Reach", { "1", "2", "3", "4", "5", "6" }, 3)),
              length (addFloat ("length", "Length", { 0.05f, 0.95f }, 0.35f)),
              strength (addFloat ("velocity", "Velocity", { 0.0f, 1.0f }, 0.8f))
        {
        }

        bool isBusesLayoutSupported (BusesLayout const& layouts) const override
        {
            return layouts.inputBuses.isEmpty() && layouts.outputBuses.isEmpty();
        }

        void prepareToPlay (double sampleRate, int) override
        {
            sr = sampleRate;
            heldCount = 0;
            ringingCount = 0;
            scratch.ensureSize (8192);
        }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            buffer.clear();
            scratch.clear();
            auto const samples = buffer.getNumSamples();

            // The steps of this block (a few at most: a step lasts thousands of samples).
            auto const t = readTransport (getPlayHead());
            static constexpr double stepBeats[] { 1.0, 0.5, 0.25 };
            auto const beats = stepBeats[juce::jlimit (0, 2, rate.getIndex())];
            auto const stepSamples = beats * sr * 60.0 / t.bpm;
            std::array<std::pair<int, juce::int64>, 16> steps;
            size_t stepCount = 0;
            forEachStep (t, sr, samples, beats, [&] (juce::int64 step, int at) {
                if (stepCount < steps.size())
                    steps[stepCount++] = { at, step };
            });

            // Notes and steps in time order: a key pressed on a step rings on it.
            size_t nextStep = 0;
            auto const ringUntil = [&] (int before) {
                for (; nextStep < stepCount && steps[nextStep].first < before; ++nextStep)
                    ring (steps[nextStep].second, steps[nextStep].first, length.get() * stepSamples);
            };
            for (auto const meta : midi)
            {
                ringUntil (meta.samplePosition);
                auto const m = meta.getMessage();
                scratch.addEvent (m, meta.samplePosition);
                if (m.isNoteOn())
                    hold (m.getChannel(), m.getNoteNumber(), m.getVelocity());
                else if (m.isNoteOff())
                    letGo (m.getChannel(), m.getNoteNumber());
                else if (m.isAllNotesOff())
                    heldCount = 0;
            }
            ringUntil (samples);

            if (t.playing)
                endRinging (samples);
            else
                silenceAll();

            midi.clear();
            midi.addEvents (scratch, 0, -1, 0);
        }

    private:
        struct Held
        {
            int channel, note, velocity;
        };

        struct Ringing
        {
            int channel, note;
            double samplesLeft;   // from the start of the current block
        };

        void hold (int channel, int note, int velocity)
        {
            letGo (channel, note);
            if (heldCount < held.size())
                held[heldCount++] = { channel, note, velocity };
        }

        void letGo (int channel, int note)
        {
            for (size_t i = 0; i < heldCount; ++i)
                if (held[i].channel == channel && held[i].note == note)
                {
                    for (auto j = i + 1; j < heldCount; ++j)
                        held[j - 1] = held[j];
                    --heldCount;
                    return;
                }
        }

        bool isHeld (int channel, int note) const
        {
            for (size_t i = 0; i < heldCount; ++i)
                if (held[i].channel == channel && held[i].note == note)
                    return true;
            return false;
        }

        void ring (juce::int64 step, int at, double lengthSamples)
        {
            if (heldCount == 0)
                return;

            auto const& source = held[(size_t) cycle (step, (int) heldCount)];
            auto const partCount = juce::jlimit (1, (int) partials.size(), reach.getIndex() + 1);
            auto const note = source.note + partials[(size_t) cycle (step, partCount)];
            if (note > 127 || isHeld (source.channel, note))
                return;   // a key the player holds already sounds

            // The same bell still ringing ends where the new one starts.
            for (size_t i = 0; i < ringingCount; ++i)
                if (ringing[i].channel == source.channel && ringing[i].note == note)
                {
                    scratch.addEvent (juce::MidiMessage::noteOff (source.channel, note), at);
                    ringing[i] = ringing[--ringingCount];
                    break;
                }

            if (ringingCount == ringing.size())
                return;

            auto const velocity = (juce::uint8) juce::jlimit (1, 127, (int) std::lround (source.velocity * strength.get()));
            scratch.addEvent (juce::MidiMessage::noteOn (source.channel, note, velocity), at);
            ringing[ringingCount++] = { source.channel, note, (double) at + juce::jmax (1.0, lengthSamples) };
        }

        void endRinging (int samples)
        {
            for (size_t i = 0; i < ringingCount;)
            {
                auto& r = ringing[i];
                if (r.samplesLeft < (double) samples)
                {
                    scratch.addEvent (juce::MidiMessage::noteOff (r.channel, r.note), (int) r.samplesLeft);
                    r = ringing[--ringingCount];
                }
                else
                {
                    r.samplesLeft -= (double) samples;
                    ++i;
                }
            }
        }

        void silenceAll()
        {
            for (size_t i = 0; i < ringingCount; ++i)
                scratch.addEvent (juce::MidiMessage::noteOff (ringing[i].channel, ringing[i].note), 0);
            ringingCount = 0;
        }

        juce::AudioParameterChoice& rate;
        juce::AudioParameterChoice& reach;   // how many of the partials take turns
        juce::AudioParameterFloat& length;
        juce::AudioParameterFloat& strength;

        double sr = 48000.0;
        std::array<Held, 32> held {};
        size_t heldCount = 0;
        std::array<Ringing, 64> ringing {};
        size_t ringingCount = 0;
        juce::MidiBuffer scratch;
    };
}

std::unique_ptr<juce::AudioProcessor> makeUvra() { return std::make_unique<Uvra>(); }

} // namespace varo::moravel::demo
