#pragma once

// The engine: the one object that runs a rig. It owns the rig tree and its
// undo history, the audio graph built from the tree, the play head with the
// transport, the state that follows an outside MIDI clock, the queue of
// incoming control changes, the take writers, and the learn, macro, RANDOM and
// scene state.
//
// The class is declared here whole; its operations live in several source
// files, one per concern (the frame, the audio callback, the syncs, the edits,
// rig files, takes, ...). Each section below names what it holds.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "engine/MoravelInterfaces.h"
#include "engine/MoravelPlumbing.h"
#include "engine/MoravelRig.h"

namespace varo::moravel
{
class RiverIn;
class FieldNode;

class Engine final : public juce::AudioProcessor,
                     public juce::ValueTree::Listener,
                     public juce::AsyncUpdater,
                     public juce::Timer
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;

    //==========================================================================
    // Records

    /** The node built for one field, by field uid. */
    struct FieldEntry
    {
        NodeID node;
        juce::String signature;  // the field's identity when the node was built
        juce::String format;     // the plug-in format it was made from, or "HARDWARE"
    };

    /** The node built for one gate, by gate uid. */
    struct GateEntry
    {
        NodeID node;
        juce::String signature;  // the gate's kind and loop flag when the node was built
        NodeID loopIn;           // the loop's input node, 0 for a gate that is not a loop
    };

    /** One control change queued from the MIDI input thread to the timer. */
    struct CCEntry
    {
        int channel = 0;  // 1 to 16
        int number = 0;   // 0 to 127
        int value = 0;    // 0 to 127
    };

    /** A listener on one product parameter while a macro mapping is armed. */
    struct ParamWatch;

    //==========================================================================
    // Frame: construction, destruction, preparation, the graph's fixed nodes

    /** A running, unprepared engine holding the rig "NEW RIG". Both sources
        must outlive it. */
    Engine (Maker& maker, PortHub& ports);

    /** Ends a take, detaches from the port hub and the rig tree, empties the graph. */
    ~Engine() override;

    const juce::String getName() const override;
    void prepareToPlay (double rate, int block) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, juce::String const& name) override;
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (void const* data, int size) override;
    bool isBusesLayoutSupported (BusesLayout const& layout) const override;

    using juce::AudioProcessor::processBlock;

    /** Offline preparation: one input bus of `ins` and one output bus of `outs`
        discrete channels, then prepareToPlay. */
    void prepareFor (int ins, int outs, double rate, int block);

    /** Replaces the graph's audio input and output nodes (ids 1 and 2); their
        connections go with them until the next sync. */
    void createIONodes();

    /** Rebuilds the graph's render sequence at once from its nodes and
        connections. Graph edits are made with UpdateKind::async and end with one
        call of this; on the message thread it is synchronous. */
    void rebuildGraph();

    /** The rig's FIELD of that uid, or an invalid tree. */
    juce::ValueTree field (juce::String const& uid) const;

    //==========================================================================
    // Field sync and mix

    /** Reconciles the graph with the rig tree. While sampleRate is not above 0
        it makes and prepares no product. */
    void sync();

    //==========================================================================
    // Gate sync and endpoint resolution

    void syncGates();

    //==========================================================================
    // Rig listener and engine timer

    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    //==========================================================================
    // MIDI input path

    /** The port hub's callback, on the MIDI input thread. */
    void takePortMessage (juce::String const& port, juce::MidiMessage const& message);

    //==========================================================================
    // Rig files

    void captureStates();
    void loadRigTree (juce::ValueTree const& tree, juce::String const& title);

    //==========================================================================
    // Takes

    void finishTake();

    //==========================================================================
    // Members. A member without a note is used on the message thread only.

    juce::File rigFile;
    std::function<void (juce::String const&)> onStatus;
    std::function<void (juce::String const& uid)> onFieldGone;
    juce::File lastTake;
    Maker& maker;
    PortHub& ports;
    juce::UndoManager undo;
    juce::ValueTree rigTree;

    /** The graph's play head: transport requests, published values and the
        snapshot of the block being processed. */
    Clock clock;

    // Following an outside MIDI clock (MIDI input thread, under portLock).
    std::array<double, 24> pulseGaps {};
    int pulseGapCount = 0;
    int64_t clockPulses = 0;
    double lastPulseMs = -1.0;
    double followedBpm = 0.0;

    juce::AudioProcessorGraph graph;
    NodeID audioInNode;
    NodeID audioOutNode;
    NodeID masterNode { 3 };
    std::map<juce::String, FieldEntry> fieldNodes;
    std::map<juce::String, juce::String> fieldErrors;
    std::map<juce::String, GateEntry> gateNodes;
    std::map<juce::String, juce::String> gateErrors;
    std::map<juce::String, NodeID> riverNodes;
    std::map<juce::String, NodeID> outletNodes;

    // Shared with the MIDI input thread.
    juce::CriticalSection portLock;
    std::map<juce::String, RiverIn*> portRivers;  // under portLock; the nodes belong to the graph
    juce::String followPort;                      // under portLock

    /** One flag per channel and controller, at (channel - 1) * 128 + controller:
        a set flag marks a control change that drives the rig. */
    std::array<std::atomic<bool>, 2048> learnTable;

    // Control changes from the MIDI input thread to the timer.
    juce::AbstractFifo ccQueue { 512 };
    std::array<CCEntry, 512> ccSlots {};

    juce::String learnTarget;
    std::function<void (int note)> onKeyLearned;  // under portLock
    std::atomic<int> learnedKey { -1 };

    // RANDOM roll and ORIGINAL.
    juce::ValueTree randomOriginal;
    juce::ValueTree randomLast;
    bool showingOriginal = false;

    std::atomic<bool> prepared { false };
    double sampleRate = 44100.0;
    int blockSize = 512;
    int stepDepth = 0;
    double surfaceStepMs = 0.0;

    // Macros.
    int mappingMacro = 0;
    std::atomic<bool> settingMacro { false };
    std::atomic<int> touchedParam { -1 };
    juce::String touchedField;  // under paramLock
    juce::CriticalSection paramLock;
    std::vector<std::shared_ptr<ParamWatch>> paramWatches;

    // Takes.
    juce::TimeSliceThread takeThread;
    std::vector<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>> takeWriters;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> mainWriter;
    std::atomic<int> takeState { 0 };  // 0 idle, 1 armed, 2 recording, 3 stop at the next bar
    std::atomic<int64_t> takeSamples { 0 };
    std::atomic<bool> takeDone { false };
    std::atomic<int> blockCount { 0 };
    juce::File takeFolder;
    TakeWindow takeWindow;  // audio thread only

    // Scene recall; the seven from pendingScene to sceneTo are reset together.
    int pendingScene = 0;
    double sceneStartMs = 0.0;
    double sceneLengthMs = 0.0;
    double sceneAtBeat = -1.0;
    float sceneProgress = 0.0f;
    juce::ValueTree sceneFrom;
    juce::ValueTree sceneTo;
    int lastScene = 0;

    std::atomic<int> programChange { -1 };

private:
    //==========================================================================
    // Audio callback helpers (audio thread)

    /** One graph pass of at most the prepared block size. */
    void processPass (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void takeTransportRequests();
    void followOutsideClock();
    void openOrCloseTakeWindow (int numSamples);
    void writeWholeMix (juce::AudioBuffer<float> const& buffer);

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

} // namespace varo::moravel
