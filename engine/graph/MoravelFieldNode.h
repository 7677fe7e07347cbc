#pragma once

// The graph node of one field. It owns the field's product (or, for a box on
// the desk, its HardwareNode) and adds what every field has: the on/off fade,
// level and pan, the meters, the line-up delay, the export tap and the take stem.

#include <atomic>
#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/graph/MoravelMidiNodes.h"
#include "engine/graph/MoravelPlumbing.h"

namespace varo::moravel
{
class TakeWriter;

class FieldNode final : public Plumbing
{
public:
    using Writer = TakeWriter;

    /** Takes the product, enables all its buses and gives the node one input bus
        "In" and one output bus "Out" with the product's total channel counts
        (each only when the product has such channels). */
    explicit FieldNode (std::unique_ptr<juce::AudioProcessor> product);
    ~FieldNode() override;

    juce::String const getName() const override;
    void prepareToPlay (double rate, int block) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void getStateInformation (juce::MemoryBlock& block) override;
    void setStateInformation (void const* data, int size) override;

    using Plumbing::processBlock;

    std::unique_ptr<juce::AudioProcessor> const instance;

    // Written by the engine on the message thread.
    std::atomic<bool> on { true };
    std::atomic<float> level { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<bool> mute { false };
    std::atomic<int> lineUp { 0 };  // samples; set it with setLineUp

    /** The line-up delay, on the message thread. A ring big enough for it is
        made here when the one in use is too small, and handed to the audio
        thread without a lock; the audio thread carries what the ring holds
        over and never allocates. Rings only grow until the next prepareToPlay.
        The ring holds exactly the last line-up's worth of samples: a shorter
        line-up forgets the oldest, a longer one starts with silence. */
    void setLineUp (int samples);

    // The export's tap, set and cleared on the thread that renders.
    juce::AudioBuffer<float>* tap = nullptr;
    std::atomic<int> tapPosition { 0 };

    // The take: the engine's window is set before the writer slot is published,
    // and cleared only after the slot was taken back.
    std::atomic<TakeWindow const*> takeWindow { nullptr };
    std::atomic<std::unique_ptr<Writer>*> takeWriter { nullptr };

    // Meters: the pages take `peak` by exchanging it with 0 and read `cpu`.
    std::atomic<float> peak { 0.0f };
    std::atomic<float> cpu { 0.0f };

    // Audio thread only.
    juce::AudioBuffer<float> dry;
    Ramp fade;
    Ramp gain;
    Ramp leftGain;
    Ramp rightGain;
    juce::AudioBuffer<float>* line = nullptr;  // the ring in use
    int lineWrite = 0;                          // its oldest sample
    int held = 0;                               // samples it holds: the last block's delay
    juce::AudioBuffer<float> lineScratch;       // the block's own end, on its way into the ring
    bool silent = false;
    double sampleRate = 44100.0;

    /** Notes that reached the product and notes the product sent on, not yet ended.
        When the fade ends they are ended with explicit note-offs, on both sides. */
    NoteFlags heardOn {};
    NoteFlags sentOn {};

private:
    static BusesProperties busesOf (juce::AudioProcessor* product);

    void passOrSilence (juce::AudioBuffer<float>& buffer) const;
    void endWhatWasSent (juce::MidiBuffer& midi, int time);
    void mixWithDry (juce::AudioBuffer<float>& buffer, int n);
    float applyLevelAndPan (juce::AudioBuffer<float>& buffer, int n);
    void delay (juce::AudioBuffer<float>& buffer, int n);
    int ringLengthFor (int lineUpSamples) const;
    void takeNewestRing();
    void holdExactly (int samples);
    void feedTap (juce::AudioBuffer<float> const& buffer, int n);
    void feedTake (juce::AudioBuffer<float> const& buffer, int n);

    int ins = 0;
    int outs = 0;
    bool productReady = false;
    bool mayHaveSent = false;
    juce::MidiBuffer kept;

    // The line-up rings: made and freed on the message thread, oldest first;
    // the newest is offered to the audio thread, which says which it uses.
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> rings;
    std::atomic<juce::AudioBuffer<float>*> newestRing { nullptr };
    std::atomic<juce::AudioBuffer<float>*> ringInUse { nullptr };
    int preparedBlock = 0;
    int halfSecond = 0;

    JUCE_DECLARE_NON_COPYABLE (FieldNode)
};

} // namespace varo::moravel
