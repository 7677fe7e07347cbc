#include "fakes/FakeFollower.h"

#include <cmath>

#include "engine/rig/MoravelRig.h"

namespace varo::moravel::test
{
juce::String PlayHeadLog::problem() const
{
    return odd.load() ? first : juce::String();
}

void PlayHeadLog::sawOdd (juce::String const& what)
{
    if (! odd.exchange (true))
        first = what;
}

namespace
{
    constexpr float kTick = 0.25f;
    constexpr int kTickSamples = 32;

    class Follower final : public FakeProduct
    {
    public:
        Follower (std::shared_ptr<PlayHeadLog> l, juce::String const& name)
            : FakeProduct (name, rig::kInstrument,
                           BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
              log (std::move (l))
        {
        }

        using AudioProcessor::processBlock;

        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return false; }

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            countBlock();
            log->sawBlock();
            midi.clear();
            buffer.clear();

            auto* head = getPlayHead();
            if (head == nullptr)
                return;
            auto const position = head->getPosition();
            if (! position.hasValue())
                return;

            auto const ppq = position->getPpqPosition();
            auto const bpm = position->getBpm();
            auto const sound = check ("position", ppq) && check ("tempo", bpm)
                               && check ("time in seconds", position->getTimeInSeconds())
                               && check ("bar start", position->getPpqPositionOfLastBarStart())
                               && checkSignature (*position);
            if (! sound)
                return;

            if (! position->getIsPlaying() || ! ppq.hasValue() || ! bpm.hasValue() || *bpm <= 0.0)
                return;

            // A tick on every beat that starts in this block; at most one a
            // sample, whatever the tempo.
            auto const n = buffer.getNumSamples();
            auto const samplesPerBeat = getSampleRate() * 60.0 / *bpm;
            auto beat = std::ceil (*ppq);
            for (int count = 0; count <= n; ++count, beat += 1.0)
            {
                auto const at = (beat - *ppq) * samplesPerBeat;
                if (! (at < n))
                    break;
                for (int i = (int) at; i < juce::jmin (n, (int) at + kTickSamples); ++i)
                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        buffer.setSample (ch, i, kTick);
            }
        }

    private:
        bool check (char const* what, juce::Optional<double> const& value)
        {
            if (! value.hasValue() || std::isfinite (*value))
                return true;
            log->sawOdd (juce::String ("the play head's ") + what + " was " + juce::String (*value));
            return false;
        }

        bool checkSignature (juce::AudioPlayHead::PositionInfo const& position)
        {
            auto const signature = position.getTimeSignature();
            if (! signature.hasValue() || (signature->numerator > 0 && signature->denominator > 0))
                return true;
            log->sawOdd ("the play head's time signature was " + juce::String (signature->numerator) + "/"
                         + juce::String (signature->denominator));
            return false;
        }

        std::shared_ptr<PlayHeadLog> log;
    };
} // namespace

std::unique_ptr<FakeProduct> makeFakeFollower (std::shared_ptr<PlayHeadLog> log, juce::String const& name)
{
    return std::make_unique<Follower> (std::move (log), name);
}

} // namespace varo::moravel::test
