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
#include <optional>
#include <tuple>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "engine/MoravelInterfaces.h"
#include "engine/rig/MoravelMidiShape.h"
#include "engine/graph/MoravelPlumbing.h"
#include "engine/graph/MoravelRenderSequence.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel
{
class RiverIn;
class FieldNode;
class TakeWriter;

/** Where a take stands (Engine::takeState). The audio thread moves an armed
    take to recording and a recording or ending one to idle; the message thread
    moves armed to idle and recording to ending. */
struct TakeState
{
    enum : int
    {
        idle = 0,
        armed = 1,
        recording = 2,
        ending = 3   // stops at the next bar line
    };
};

class Engine final : public juce::AudioProcessor,
                     public juce::ValueTree::Listener,
                     public juce::AsyncUpdater,
                     public juce::ChangeListener,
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
        bool stateRefused = false;  // its stored state did not decode or fit: the product started
                                    // with its defaults, and the field keeps the text it had
                                    // while the product still holds startState
        juce::MemoryBlock startState;  // a refused field's product's state as it started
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

    /** On the message thread: the nodes are released and the engine plays
        silence. A device may stop on a thread of its own (JACK's, when its
        server goes): there the audio side only lets go of its sequence and
        the engine's timer releases on the message thread, so that the graph,
        the sequences and the products are never touched from that thread. */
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

    /** Prepares the nodes not prepared yet and builds the render sequence at
        once from the graph's nodes and connections, for the audio thread to
        take at its next block. The graph itself is never prepared and builds
        no sequence of its own. */
    void rebuildGraph();

    /** Ends a pass of graph edits: builds the render sequence once when a
        node, a connection or a node's latency differs from what the last
        build saw, and not at all otherwise. */
    void finishGraphPass();

    /** How many times rebuildGraph ran. */
    int graphRebuilds = 0;

    /** Releases every node when the settings differ from the ones the nodes
        were prepared with, then prepares each node not prepared yet (none
        while renderSettings is empty). */
    void prepareNodes();

    /** What the nodes are prepared for and the sequence is built for; empty
        while the engine is not prepared. */
    std::optional<RenderSettings> renderSettings;

    /** The sequences on their way to the audio thread and in use there. */
    SequenceExchange sequences;

    /** What a render-sequence build depends on: each node (id, processor,
        latency) and each connection, in the graph's order. */
    struct GraphShape
    {
        std::vector<std::tuple<juce::uint32, void const*, int>> nodes;
        std::vector<juce::AudioProcessorGraph::Connection> connections;

        bool operator== (GraphShape const& other) const;
        bool operator!= (GraphShape const& other) const { return ! operator== (other); }
    };

    /** The graph's shape now. */
    GraphShape shapeOfGraph() const;

    /** The shape the last build was made from. */
    GraphShape builtShape;

    /** The rig's FIELD of that uid, or an invalid tree. */
    juce::ValueTree field (juce::String const& uid) const;

    /** While the gate pass runs: every FIELD by uid (the first of a uid), so
        that field() answers by look-up instead of a walk over the rig. */
    std::map<juce::String, juce::ValueTree> const* passFields = nullptr;

    //==========================================================================
    // Field sync and mix

    /** Reconciles the graph with the rig tree. While sampleRate is not above 0
        it makes and prepares no product. */
    void sync();

    /** The live node of a field, or null. */
    FieldNode* fieldNode (juce::String const& uid) const;

    /** Mute (with the solo rule), pan and the master level into the nodes. */
    void applyMix();

    /** The lookahead into the field nodes (samples) and the outlets (ms). */
    void applyLineUp();

    /** A field's node identity: its product, or "HW|" port "|" channel for a box. */
    juce::String signature (juce::ValueTree const& field) const;

    /** A MIDI port's settings as the rig stores them. */
    bool portOn (juce::String const& direction, juce::String const& name) const;
    bool portClock (juce::String const& output) const;
    double portLate (juce::String const& output) const;

    //==========================================================================
    // Gate sync and endpoint resolution

    /** A resolved audio place: a node, its first channel used and how many (at most 2). */
    struct Pin
    {
        NodeID node;
        int first = 0;
        int count = 0;
    };

    /** Builds the gates' nodes, reconciles every connection of the graph by
        difference and rebuilds the render sequence once. */
    void syncGates();

    /** The audio place a parsed key stands for at that end, or false with the reason. */
    bool resolveAudio (rig::End const& end, bool asSource, Pin& pin, juce::String& reason) const;

    /** The MIDI node a parsed key stands for at that end, or false with the reason. */
    bool resolveMidi (rig::End const& end, bool asSource, NodeID& node, juce::String& reason) const;

    /** Pushes a GATE's on, amount or MIDI shape straight into its live node. */
    void applyGateValues (juce::ValueTree const& gate);

    /** A MIDI gate on its way out: closed, so that it ends the notes it holds at
        its destination, and removed by a pass once two blocks have run since. */
    struct ClosingGate
    {
        NodeID node;
        int closedAt = 0;  // blockCount when it was closed
    };
    std::vector<ClosingGate> closingGates;

    /** True when a closing MIDI gate may leave the graph now. */
    bool mayRemove (ClosingGate const& gate) const;

    //==========================================================================
    // Diagnostics

    /** Why a field is silent, in one upper-case line; empty when it plays. */
    juce::String fieldWhy (juce::String const& uid) const;

    /** Why a gate carries nothing, in one upper-case line; empty when it works. */
    juce::String gateWhy (juce::String const& uid) const;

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
    // Undo steps and mix edits

    /** Begins a new transaction named by the title, the unit separator
        (character 31) and the wall-clock time in ms since 1970. */
    static void step (juce::UndoManager& manager, juce::String const& title);

    /** The display text of an endpoint key ("MAIN OUT", "INPUTS 1-2", ...). */
    juce::String describe (juce::String const& key) const;

    /** The rig's GATE of that uid, or an invalid tree. */
    juce::ValueTree gate (juce::String const& uid) const;

    void setTempo (double bpm, bool newStep);
    void setMasterLevel (float level, bool newStep);
    void setFieldOn (juce::String const& uid, bool on);
    void setFieldPan (juce::String const& uid, float pan, bool newStep);
    void setFieldLevel (juce::String const& uid, float level, bool newStep);
    void setFieldMute (juce::String const& uid, bool mute);  // never an undo step
    void setFieldSolo (juce::String const& uid, bool solo);  // never an undo step
    void setGateOn (juce::String const& uid, bool on);
    void setGateAmount (juce::String const& uid, float amount, bool newStep);

    //==========================================================================
    // Adding and removing fields and gates

    /** The first GATE, in child order, with that kind, source and destination. */
    juce::ValueTree findGate (juce::String const& kind, juce::String const& src, juce::String const& dst) const;

    /** Adds a field for the product with its default gates; gives its uid. */
    juce::String addField (ProductInfo const& product);

    /** Digs a gate ("audio" or "midi"), or reopens the one there is; gives its
        uid, or an empty string when the dig is refused. */
    juce::String addGate (juce::String const& kind, juce::String const& src, juce::String const& dst);

    /** A gate from src to dst would close a circle of fields. */
    bool wouldLoop (juce::String const& src, juce::String const& dst) const;

    void removeGate (juce::String const& uid);

    /** Removes the field with every gate from, to or into its side chain. */
    void removeField (juce::String const& uid);

    //==========================================================================
    // Returns, sends and hardware fields

    /** The uids of the fields marked as returns, in the order of "FIELDS". */
    juce::StringArray returns() const;

    /** The level of the send from a field into a return: 0 when there is none or it is closed. */
    float sendAmount (juce::String const& fieldUid, juce::String const& returnUid) const;

    /** Sets a send's level, digging the send when the level is above 0 and
        there is none; an amount of 0 neither digs nor closes one. */
    void setSend (juce::String const& fieldUid, juce::String const& returnUid, float amount, bool newStep);

    /** Marks a field as a return or not; its gates stay as they are. */
    void setReturn (juce::String const& fieldUid, bool isReturn);

    /** Adds the product as a new field marked as a return, in one step. */
    void addReturn (ProductInfo const& product);

    /** Adds a box on the desk heard on the main out, and switches its MIDI
        output on; gives the new field's uid. */
    juce::String addHardware (juce::String const& name, juce::String const& port, int channel, int pair, double late);

    /** Changes a box's name, port, channel, input pair and lateness. */
    void setHardware (juce::String const& fieldUid, juce::String const& name, juce::String const& port, int channel,
                      int pair, double late);

    //==========================================================================
    // MIDI shapes

    using MidiShape = varo::moravel::MidiShape;

    /** The shape of the GATE of that uid; the defaults when there is none. */
    MidiShape midiShape (juce::String const& uid) const;

    /** The short text of a gate's shape: empty for the defaults, else each part
        led by two blanks ("  ONLY CH 2  C1..B2  -12"). */
    juce::String describeShape (juce::String const& uid) const;

    /** Writes a whole shape, clamped, as one undo step; an empty title gives
        "MIDI " and the gate's two ends. */
    void setMidiShape (juce::String const& uid, MidiShape const& shape, juce::String const& title);

    /** Writes only channel and transpose, as one undo step. */
    void setGateMidi (juce::String const& uid, int channel, int transpose);

    /** Asks for the next key played on any input: the timer calls answer once,
        on the message thread, with the key's number. A later request replaces
        one still waiting. */
    void requestKey (std::function<void (int note)> answer);

    //==========================================================================
    // Port edits, clock follow and lookahead

    /** Switches a MIDI input ("in") or output (any other direction) on or off. */
    void setPortOn (juce::String const& direction, juce::String const& name, bool on);

    /** The input whose clock the rig follows; empty for the rig's own clock. */
    void setFollow (juce::String const& port);

    /** Switches MIDI clock on an output on (opening the output) or off. */
    void setPortClock (juce::String const& port);

    /** The rig's lookahead in ms, clamped to 0 ... 200. */
    void setLookahead (double ms);

    /** How late an output's messages arrive, in ms, clamped to 0 ... 250. */
    void setPortLate (juce::String const& port, double ms);

    //==========================================================================
    // Rig files

    /** Writes each live product's state into its FIELD ("state", "stateFormat",
        "format"), without undo. */
    void captureStates();

    /** The field's node's present state into bytes, when the field is to
        keep it. False without a node, and for a product whose stored state
        was refused while it still holds the state it started with: the field
        keeps the text it had. A refused product whose state has changed
        since (a sound shaped on it) is done with its refusal: its state is
        kept from then on, and the field no longer says it was refused. */
    bool takeLiveState (juce::String const& uid, juce::MemoryBlock& bytes);

    /** Fields whose refused stored text is kept as it was, their products
        still holding the state they started with. */
    int damagedStatesKept();

    /** Writes the rig with its products' states to the file, whole or not at
        all; on success the file becomes rigFile. A failure gives why in `why`
        when one is asked for, in the status line's capitals (see
        files::replaceWithBytes). */
    bool saveRig (juce::File const& file, juce::String* why = nullptr);

    /** Loads a rig file as one undo step; false with the error "NOT A RIG FILE"
        when the file holds no "RIG", and then nothing changes. */
    bool loadRig (juce::File const& file, juce::String& error);

    /** Replaces the whole rig as one undo step and builds every product anew.
        The rig's file (none for a rig built here) becomes rigFile in the same
        step: undoing the load brings back the file of the rig that returns,
        redoing it the file of the loaded rig, so that SAVE writes a rig only
        to the file it came from. */
    void loadRigTree (juce::ValueTree const& tree, juce::String const& title, juce::File const& file = {});

    //==========================================================================
    // Takes

    /** The user's Music folder, then "Quillmoor", "VARO MORAVEL", "Takes". */
    static juce::File takesFolder();

    /** The folder a take of the rig named so, armed at that time, is given in
        takesFolder(): the name in capitals made a legal file name (room left
        for the time and a number behind it; never hidden), a blank and the
        local time as "%Y-%m-%d %H.%M.%S". */
    static juce::File takeFolderFor (juce::String const& rigName, juce::Time const& time);

    /** Message thread, before the rig is replaced: an armed take is cancelled
        and a recording one ends here, every file whole up to this point. What
        the take says comes on the status line at the next tick, after what
        replaced the rig said, with "THE RIG CHANGED" behind it. */
    void endTakeForRigChange();

    /** What a take says (armed, cancelled, ended): through onStatus, or held
        behind the lines that wait for the next tick. */
    void sayOfTake (juce::String const& text);

    /** Message thread, before a field's node leaves the graph during a take
        (the field removed, or its product replaced; `why` says which): its
        file ends here, whole, once the audio pass under way is over, and the
        take's report names it with the bar and the reason. */
    void endTakeFileOf (FieldNode& node, juce::String const& why);

    /** Arms a take into the folder (a later take of the same name gets a number
        behind it) when idle; otherwise does nothing. */
    void armTake (juce::File const& folder);

    /** Cancels an armed take and removes the files it made; otherwise does nothing. */
    void cancelTake();

    /** A recording take stops on the next bar line; false when it wasn't recording
        (the audio thread may have ended it just now). */
    bool endTakeOnNextBar();

    /** Closes the writers of the current or ended take and reports a take that
        holds samples, and which of its files couldn't be written whole. */
    void finishTake();

    /** Takes left unfinished by a program that ended without closing them (a
        crash, a kill): in each take folder that still holds the mark of an
        open take, the files the mark names get the sizes their lengths give
        (whole files stay as they are), and the mark goes once all are whole.
        No other folder or file is touched. The names of the take folders
        mended, oldest first; into `lines`, when given, what the start says
        of them on the status line: the takes mended (each whose files end
        apart with how far apart), and those whose files couldn't be put
        right, with the reason (they stay as they are, marked, for a later
        start). */
    static juce::StringArray mendCutTakes (juce::StringArray* lines = nullptr);

    /** Message thread, while no audio device runs the engine (it stopped, or
        has no output): the transport shows stopped, a request that no block
        will take is dropped, and a recording take ends as a stop ends it. */
    void stopWithoutDevice();

    /** Whether an audio device plays the engine now; the application asks
        its player. Unset, the engine counts as played (an offline caller). */
    std::function<bool()> deviceRuns;

    /** The heartbeat's period (timerCallback) while a device plays; slower while none does. */
    static constexpr int kHeartbeatMs = 33;

    /** PLAY, SPACE and a controller's play, on the message thread: stops
        while playing; else starts, from bar 1 unless keepPosition. While no
        audio device plays the engine it changes nothing and says so on the
        status line: a request left waiting would start the rig by itself
        once a device opens. */
    void playOrStop (bool keepPosition);

    /** What PLAY says while no audio device plays the engine. */
    static juce::String noDeviceToPlayText();

    /** REC from the header or a controller, on the message thread, before it
        arms a take: false while no audio device plays the engine, saying so
        as PLAY does (a take armed then would wait for a PLAY that can't
        start); else true. */
    bool deviceToRecord();

    /** What REC says while no audio device plays the engine. */
    static juce::String noDeviceToRecordText();

    //==========================================================================
    // Controller input and MIDI learn

    /** Applies one control change (channel 1 to 16, value 0 to 127): a waiting
        learn captures it, else every learned link of that channel and controller
        drives its target, else channel 13 drives the fixed mixer surface. */
    void handleController (int channel, int number, int value);

    /** The fixed channel-13 surface; true when the controller is one of its
        own (5 to 56), which it then has handled. */
    bool controllerCC (int channel, int number, int value, int previous);

    /** Removes every learned link of that target, then rebuilds the table. */
    void forget (juce::String const& target);

    /** Ends a waiting learn without a link. */
    void cancelLearn();

    /** The display text of a learn target ("TEMPO", "BRINDOSA PAN", ...). */
    juce::String describeTarget (juce::String const& target) const;

    /** Rebuilds learnTable from the learned links and the fixed surface. */
    void syncLearnTable();

    /** The last value seen of each channel and controller, indexed like
        learnTable, -1 before the first: kept for the life of the program,
        whichever port or engine it came through. Message thread only. */
    static std::array<int, 2048> last;

    /** When a learned link's move last reached the value dispatch, on the
        clock's millisecond counter; kept for the life of the program. */
    static double lastStepMs;

    //==========================================================================
    // Launch Control XL 3 custom mode

    /** The custom mode that puts the fixed channel-13 surface on a Novation
        Launch Control XL 3: two system-exclusive messages, 996 bytes. Reads no
        state; any thread. */
    static juce::MemoryBlock launchControlXL3Mode();

    /** A text as the controller shows it: in capitals, at most `maximum` bytes,
        every character outside 32 ... 125 a blank. */
    static juce::MemoryBlock encodeLabel (juce::String const& text, int maximum);

    //==========================================================================
    // Scenes

    /** Whether "SCENES" holds a scene of that slot. */
    bool hasScene (int slot) const;

    /** A stored scene's name; empty when the slot is not stored. */
    juce::String sceneName (int slot) const;

    /** A new, unattached "SCENE" of the present mix: the master level, an "FV"
        per field and a "GV" per gate (no slot, no name). */
    juce::ValueTree snapshotMix() const;

    /** Stores the present mix into slot 1 to 8, as one undo step. */
    void storeScene (int slot);

    /** Recalls a stored scene: bars < 0 now, 0 on the next bar line, above 0 a
        crossfade over that many bars, which becomes one undo step when it ends. */
    void recallScene (int slot, double bars);

    /** Recalls a scene the way the rig's "sceneBars" says. */
    void recallScene (int slot);

    /** Advances the recall in progress to the time given (high-resolution ms). */
    void tickScenes (double nowMs);

    /** Forgets the recall in progress; what it wrote stays. */
    void dropRecall();

    /** Another rig takes the place of this one (a load, or the undo or redo
        of one): the recall under way ends where it is, outside the history
        (it belongs to the rig that goes), and the last scene becomes
        `coming`, the one of the rig that comes. Gives the last scene of the
        rig that goes. */
    int swapScenesForRigChange (int coming);

    /** Writes the mix that lies the fraction of the way from one "SCENE" to the
        other into the rig, through the undo manager given (none when null). */
    void applyMix (juce::ValueTree const& from, juce::ValueTree const& to, float fraction, juce::UndoManager* undoManager);

    /** Removes a stored slot, as one undo step. */
    void clearScene (int slot);

    /** Names a stored slot with the trimmed text in capitals, as one undo step. */
    void nameScene (int slot, juce::String const& text);

    /** The rig listener's part for scenes: a scene that an undo or redo takes
        away stops being the last scene or the one being recalled, and the same
        scene brought back by a later undo or redo is the last scene again. A
        whole rig's coming and going is the load's own (loadRigTree). */
    void followScenes (juce::ValueTree const& parent, juce::ValueTree const& child, bool added);

    //==========================================================================
    // RANDOM roll, ORIGINAL and RESET

    /** Rolls the chosen parts ("LEVELS", "SENDS", "ROUTES") of the mix at random
        by an amount 0 to 1, as one undo step. */
    void roll (juce::StringArray const& parts, float amount);

    /** Switches the mix between the rig from before the first roll and the one
        after the last roll, as one undo step; nothing before any roll. */
    void toggleOriginal();

    /** Puts the chosen parts ("FIELDS", "LEVELS", "WIRING", "GATES", "CLOCK")
        back to plain defaults in that fixed order, as one undo step. */
    void reset (juce::StringArray const& parts);

    //==========================================================================
    // Macros

    /** The "MACRO" of a slot; with create a missing "MACROS" and "MACRO" are
        made outside the undo history, else it may be invalid. */
    juce::ValueTree macroTree (int slot, bool create);

    /** The macro's value, 0 when there is no such macro. */
    float macroValue (int slot) const;

    /** The macro's name, or "MACRO" and the slot when there is no such macro. */
    juce::String macroName (int slot) const;

    /** The targets the macro maps, in order. */
    juce::StringArray macroTargets (int slot) const;

    /** A macro target's present value, normalised to 0 ... 1. */
    float targetValue (juce::String const& target) const;

    /** The text that names a macro target to the user. */
    juce::String describeMacroTarget (juce::String const& target) const;

    /** Sets a macro (clamped to 0 ... 1) and moves every target it maps. */
    void setMacro (int slot, float value, bool newStep);

    /** AT 100 (top) or AT 0: every mapping's end takes its target's present value. */
    void macroEndsHere (int slot, bool top);

    /** Arms the mapping of a slot, watching every product parameter; 0 disarms. */
    void armMacroMap (int slot);

    /** The control that moved while armed becomes a mapping of the armed macro,
        and the mapping disarms. */
    void macroCapture (juce::String const& target);

    /** Names a macro with the trimmed text in capitals, as one undo step. */
    void nameMacro (int slot, juce::String const& text);

    /** Names the rig with the trimmed text in capitals, as one undo step
        "NAME " and that name; a blank text changes nothing. */
    void nameRig (juce::String const& text);

    /** Removes every mapping of a macro, as one undo step. */
    void clearMacro (int slot);

    /** Removes one mapping of a macro, as one undo step. */
    void unmapMacro (int slot, juce::String const& target);

    //==========================================================================
    // Members. A member without a note is used on the message thread only.

    /** The file the rig on show came from or was last saved to; none for a
        rig built here. A save sets it, a load sets it as part of its undo step. */
    juce::File rigFile;
    std::function<void (juce::String const&)> onStatus;
    juce::StringArray heldStatus;  // said through onStatus as one line, in order, at the timer's next tick
    bool holdingTakeLines = false;  // a take's lines go to heldStatus while it is ended for a rig change
    std::function<void (juce::String const& uid)> onFieldGone;

    /** Told by loadRig before the products of the rig file it opens are built
        (that file) and once every one is (no file). */
    std::function<void (juce::File const&)> onOpeningRig;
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

    /** The nodes and connections; played by the engine's own render sequence. */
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

    /** Each prepareToPlay advances the preparation's generation when it is
        done. A device that stops on a thread of its own hands its release
        to the timer with the generation it stopped: the timer releases only
        when no preparation came since, so that a stop handed over late
        never silences the device that plays now. */
    std::atomic<std::uint32_t> preparation { 0 };
    static constexpr std::int64_t noRelease = -1;
    std::atomic<std::int64_t> releaseWanted { noRelease };

    /** The hand-over of a stop of the device prepared at that generation
        (any thread); a stale one changes nothing. */
    void deviceStopped (std::uint32_t generation);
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
    std::vector<std::unique_ptr<TakeWriter>> takeWriters;
    std::unique_ptr<TakeWriter> mainWriter;
    std::atomic<int> takeState { TakeState::idle };
    double passWaitMs = 1000.0;  // how long finishTake waits for an audio pass under way

    /** Waits for an audio pass that began before this call to end, for at
        most passWaitMs; true when none is left. A pass that begins later finds
        the take's writers detached, so only one under way now can still hold
        one. An engine that plays no blocks (offline between blocks, stopped,
        being destroyed) is never waited for. */
    bool audioPassOver() const;
    std::atomic<int64_t> takeSamples { 0 };
    std::atomic<bool> takeDone { false };
    std::atomic<int> blockCount { 0 };
    std::atomic<int> blockStarts { 0 };  // audio blocks begun, wrapping: a block runs while it differs from blockCount
    juce::File takeFolder;
    juce::Array<juce::File> takeFiles;  // the files the current take made, for its cancel
    std::vector<std::pair<size_t, juce::String>> takeFilesEnded;  // by their place in takeWriters, with what the report says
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
    int undoneScene = 0;  // the last scene while an undo or redo keeps its slot empty

    std::atomic<int> programChange { -1 };

private:
    /** A graph edit made outside a pass still reaches the sound: the graph's
        change message finds the shape moved and builds. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::optional<RenderSettings> nodesPreparedFor;
    std::map<juce::uint32, juce::AudioProcessor*> preparedNodes;  // node id -> the processor prepared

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
