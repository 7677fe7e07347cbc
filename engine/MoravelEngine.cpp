// The engine's frame: construction and destruction, the audio processor's
// answers, preparation for play and for offline work, the graph's fixed nodes
// and its one synchronous rebuild.

#include "engine/MoravelEngine.h"

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/perform/MoravelTakeWriter.h"

namespace varo::moravel
{
namespace
{
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;

    constexpr int maxChannels = 32;

    /** The message thread, or a program without one (an offline caller). */
    bool onMessageThread()
    {
        auto* const messages = juce::MessageManager::getInstanceWithoutCreating();
        return messages == nullptr || messages->isThisTheMessageThread();
    }
}

//==============================================================================
Engine::Engine (Maker& makerToUse, PortHub& portsToUse)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      maker (makerToUse),
      ports (portsToUse),
      undo (30000, 50),
      rigTree (rig::empty ("NEW RIG")),
      takeThread ("VARO MORAVEL take")
{
    for (auto& flag : learnTable)
        flag.store (false);

    graph.setPlayHead (&clock);
    graph.addChangeListener (this);

    createIONodes();
    graph.addNode (std::make_unique<Master>(), masterNode, UpdateKind::async);
    rebuildGraph();

    rigTree.addListener (this);

    ports.onMessage = [this] (juce::String const& port, juce::MidiMessage const& message)
    {
        takePortMessage (port, message);
    };

    startTimer (kHeartbeatMs);
}

Engine::~Engine()
{
    stopTimer();
    paramWatches.clear();

    // A take that never started leaves nothing behind, as CANCEL leaves
    // nothing; a recording one is closed with what it holds.
    cancelTake();
    if (takeState.load() != TakeState::idle)
        takeState.store (TakeState::idle);
    finishTake();

    // The hub calls onMessage without a lock: close every input first.
    ports.listenTo ({});
    ports.onMessage = nullptr;

    {
        const juce::ScopedLock lock (portLock);
        portRivers.clear();
    }

    rigTree.removeListener (this);
    cancelPendingUpdate();

    graph.removeChangeListener (this);
    graph.clear();
    sequences.clear();  // the last references to the nodes
}

//==============================================================================
const juce::String Engine::getName() const { return "VARO MORAVEL"; }
double Engine::getTailLengthSeconds() const { return 0.0; }
bool Engine::acceptsMidi() const { return true; }
bool Engine::producesMidi() const { return false; }
juce::AudioProcessorEditor* Engine::createEditor() { return nullptr; }
bool Engine::hasEditor() const { return false; }
int Engine::getNumPrograms() { return 1; }
int Engine::getCurrentProgram() { return 0; }
void Engine::setCurrentProgram (int) {}
const juce::String Engine::getProgramName (int) { return {}; }
void Engine::changeProgramName (int, juce::String const&) {}

//==============================================================================
void Engine::prepareToPlay (double rate, int block)
{
    // A preparation overtakes a release handed over by a device that stopped
    // before it: the generation moves on when the preparation is done, so a
    // stop that arrives meanwhile belongs to the device before.
    auto const generation = preparation.load();

    sampleRate = rate;
    blockSize = block;
    clock.rate = rate > 0.0 ? rate : 44100.0;

    graph.setPlayConfigDetails (getTotalNumInputChannels(), getTotalNumOutputChannels(), rate, block);
    createIONodes();

    // A transport request made while no device played is not carried out
    // by the device that opens now: the rig never starts by itself.
    clock.transport.store (TransportRequest::none);

    if (rate > 0.0)
    {
        // The render buffers need room for at least one sample.
        renderSettings = RenderSettings { rate, juce::jmax (1, block) };
    }
    else
    {
        // No product and no MIDI collector is prepared at a rate that is not
        // above 0: the nodes stay unprepared and the engine plays silence.
        renderSettings.reset();
    }
    rebuildGraph();

    cancelPendingUpdate();
    sync();

    prepared = renderSettings.has_value();
    preparation.store (generation + 1);
}

void Engine::releaseResources()
{
    if (! onMessageThread())
    {
        deviceStopped (preparation.load());
        return;
    }

    releaseWanted = noRelease;
    renderSettings.reset();
    prepared = false;
    rebuildGraph();
}

void Engine::deviceStopped (std::uint32_t generation)
{
    if (generation != preparation.load())
        return;

    // The device's callbacks have ended: the audio side lets go of its
    // sequence, the MIDI input stops queueing, and the timer does the rest.
    prepared = false;
    sequences.leave();
    releaseWanted = (std::int64_t) generation;
}

juce::String Engine::noDeviceToPlayText()
{
    return "PLAY  |  NO AUDIO DEVICE IS OPEN  |  CHOOSE ONE ON THE RIVER, 01 THE INTERFACE";
}

juce::String Engine::noDeviceToRecordText()
{
    return "REC  |  NO AUDIO DEVICE IS OPEN  |  CHOOSE ONE ON THE RIVER, 01 THE INTERFACE";
}

bool Engine::deviceToRecord()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! deviceRuns || deviceRuns())
        return true;

    if (onStatus)
        onStatus (noDeviceToRecordText());
    return false;
}

void Engine::playOrStop (bool keepPosition)
{
    if (clock.playing.load())
    {
        clock.transport.store (TransportRequest::stop);
        return;
    }

    if (deviceRuns && ! deviceRuns())
    {
        if (onStatus)
            onStatus (noDeviceToPlayText());
        return;
    }

    if (! keepPosition)
        clock.locateTo.store (0.0);
    clock.transport.store (TransportRequest::play);
}

void Engine::stopWithoutDevice()
{
    clock.transport.store (TransportRequest::none);
    clock.playing.store (false);

    // No block runs that could end the take at a bar line: it ends here, and
    // the timer closes its files. An armed take waits for the next PLAY.
    auto const state = takeState.load();
    if (state == TakeState::recording || state == TakeState::ending)
    {
        takeState.store (TakeState::idle);
        takeDone.store (true);
    }
}

void Engine::prepareFor (int ins, int outs, double rate, int block)
{
    BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (ins));
    layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (outs));
    setBusesLayout (layout);
    setRateAndBufferSizeDetails (rate, block);
    prepareToPlay (rate, block);
}

bool Engine::isBusesLayoutSupported (BusesLayout const& layout) const
{
    if (! layout.inputBuses.isEmpty() && layout.getMainInputChannels() > maxChannels)
        return false;

    if (layout.outputBuses.isEmpty())
        return false;

    auto const outs = layout.getMainOutputChannels();
    return outs >= 1 && outs <= maxChannels;
}

//==============================================================================
void Engine::createIONodes()
{
    if (audioInNode.uid != 0)
        graph.removeNode (audioInNode, UpdateKind::async);
    if (audioOutNode.uid != 0)
        graph.removeNode (audioOutNode, UpdateKind::async);

    audioInNode = NodeID { 1 };
    audioOutNode = NodeID { 2 };

    graph.addNode (std::make_unique<IO> (IO::audioInputNode), audioInNode, UpdateKind::async);
    graph.addNode (std::make_unique<IO> (IO::audioOutputNode), audioOutNode, UpdateKind::async);
    rebuildGraph();
}

void Engine::rebuildGraph()
{
    // The graph is never prepared, so its own update (sync here) builds nothing.
    graph.removeIllegalConnections (UpdateKind::sync);
    prepareNodes();

    // After the preparation: a product may tell its latency only then.
    auto shape = shapeOfGraph();
    if (renderSettings.has_value())
    {
        for (auto* node : graph.getNodes())
            if (auto* io = dynamic_cast<IO*> (node->getProcessor()))
                io->setParentGraph (&graph);

        auto sequence = std::make_unique<RenderSequence> (graph.getNodes(), shape.connections, *renderSettings,
                                                          sequences.takeSpareBuffers());
        graph.setLatencySamples (sequence->getLatencySamples());
        sequences.offer (std::move (sequence));
    }
    else
    {
        sequences.offer (std::make_unique<RenderSequence>());
    }

    ++graphRebuilds;
    builtShape = std::move (shape);
}

void Engine::prepareNodes()
{
    if (nodesPreparedFor != renderSettings)
    {
        for (auto* node : graph.getNodes())
            if (preparedNodes.count (node->nodeID.uid) != 0)
                node->getProcessor()->releaseResources();
        preparedNodes.clear();
        nodesPreparedFor = renderSettings;
    }

    // Nodes that left the graph are forgotten, so that one added again under
    // the same id is prepared.
    for (auto it = preparedNodes.begin(); it != preparedNodes.end();)
    {
        auto const node = graph.getNodeForId (NodeID { it->first });
        it = node == nullptr || node->getProcessor() != it->second ? preparedNodes.erase (it) : std::next (it);
    }

    if (! renderSettings.has_value())
        return;

    auto const [rate, block] = *renderSettings;
    for (auto* node : graph.getNodes())
    {
        auto* processor = node->getProcessor();
        if (! preparedNodes.emplace (node->nodeID.uid, processor).second)
            continue;
        processor->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }
}

void Engine::finishGraphPass()
{
    if (shapeOfGraph() != builtShape)
        rebuildGraph();
}

void Engine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    finishGraphPass();
}

Engine::GraphShape Engine::shapeOfGraph() const
{
    GraphShape shape;
    shape.nodes.reserve ((size_t) graph.getNumNodes());
    for (auto* node : graph.getNodes())
        shape.nodes.emplace_back (node->nodeID.uid, node->getProcessor(), node->getProcessor()->getLatencySamples());
    shape.connections = graph.getConnections();
    return shape;
}

bool Engine::GraphShape::operator== (GraphShape const& other) const
{
    return nodes == other.nodes && connections == other.connections;
}

juce::ValueTree Engine::field (juce::String const& uid) const
{
    if (passFields != nullptr)
    {
        auto const found = passFields->find (uid);
        return found != passFields->end() ? found->second : juce::ValueTree();
    }
    return rig::findByUid (rig::container (rigTree, rig::FIELDS), uid);
}

//==============================================================================
void Engine::getStateInformation (juce::MemoryBlock& dest)
{
    captureStates();

    if (! rigTree.isValid())
        return;

    if (auto xml = rigTree.createXml())
        copyXmlToBinary (*xml, dest);
}

void Engine::setStateInformation (void const* data, int size)
{
    auto xml = getXmlFromBinary (data, size);
    if (xml == nullptr)
        return;

    auto const tree = juce::ValueTree::fromXml (*xml);
    if (tree.isValid())
        loadRigTree (tree, "OPENED");
}

} // namespace varo::moravel
