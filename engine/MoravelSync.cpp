// The field sync: one pass on the message thread that brings the graph in line
// with the rig tree. Fields become product nodes (kept while their signature
// holds), MIDI inputs become rivers and MIDI outputs outlets; then the gate
// pass connects everything and rebuilds the render sequence once. Also the
// mix, the line-up and the small readers the pages share.

#include "engine/MoravelEngine.h"

#include <cmath>
#include <limits>
#include <set>

#include "engine/graph/MoravelAudioNodes.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/graph/MoravelMidiNodes.h"
#include "engine/rig/MoravelState.h"

namespace varo::moravel
{
namespace
{
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

    juce::String const kNotOnThisComputer { "NOT ON THIS COMPUTER" };
    juce::String const kWouldNotOpen { "IT WOULD NOT OPEN" };
    juce::String const kStateRefused { "ITS STORED SOUND IS DAMAGED: IT PLAYS ITS START SOUND" };
    juce::String const kAll { "all" };
    juce::String const kIn { "in" };
    juce::String const kOut { "out" };

    bool isHardware (juce::ValueTree const& field)
    {
        return rig::getString (field, rig::kind) == rig::kHardware;
    }

    /** Every FIELD of the rig as Engine::field finds them, in the rig's order. */
    std::vector<juce::ValueTree> fieldsOf (juce::ValueTree const& rigTree)
    {
        return rig::firstOfEachUid (rig::container (rigTree, rig::FIELDS));
    }

    /** Milliseconds as whole samples, halves away from zero, never below 0. */
    int samplesFor (double ms, double rate)
    {
        auto const samples = ms * 0.001 * rate;
        if (! (samples > 0.0))
            return 0;
        return (int) std::llround (juce::jmin (samples, (double) std::numeric_limits<int>::max()));
    }
}

//==============================================================================
FieldNode* Engine::fieldNode (juce::String const& uid) const
{
    auto const entry = fieldNodes.find (uid);
    if (entry == fieldNodes.end())
        return nullptr;

    auto* node = graph.getNodeForId (entry->second.node);
    return node != nullptr ? dynamic_cast<FieldNode*> (node->getProcessor()) : nullptr;
}

juce::String Engine::signature (juce::ValueTree const& field) const
{
    if (isHardware (field))
        return "HW|" + rig::getString (field, rig::hwPort) + "|" + juce::String (rig::fieldHwChannel (field));
    return rig::getString (field, rig::product);
}

bool Engine::portOn (juce::String const& direction, juce::String const& name) const
{
    return rig::portOn (rigTree, direction, name);
}

bool Engine::portClock (juce::String const& output) const
{
    auto const port = rig::findPort (rigTree, kOut, output);
    return port.isValid() && rig::getBool (port, rig::clock, false);
}

double Engine::portLate (juce::String const& output) const
{
    auto const port = rig::findPort (rigTree, kOut, output);
    return port.isValid() ? rig::getDouble (port, rig::late, 0.0) : 0.0;
}

//==============================================================================
void Engine::sync()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // 1. Tempo.
    clock.tempoNow.store (rig::tempoOf (rigTree));

    // Ends a macro mapping in progress, tells the application, and takes the
    // field's node out of the graph.
    auto const dropField = [this] (std::map<juce::String, FieldEntry>::iterator entry)
    {
        auto const uid = entry->first;
        auto const node = entry->second.node;
        if (mappingMacro > 0)
        {
            paramWatches.clear();
            mappingMacro = 0;
        }
        if (onFieldGone)
            onFieldGone (uid);
        // The refused state's error goes with the node, so that a new product
        // in the field is made.
        if (entry->second.stateRefused)
            fieldErrors.erase (uid);
        // A take's file of the field ends here, before the node goes.
        if (auto* const gone = fieldNode (uid))
            endTakeFileOf (*gone, field (uid).isValid() ? "ITS PRODUCT WAS REPLACED" : "ITS FIELD WAS REMOVED");
        graph.removeNode (node, UpdateKind::async);
        fieldNodes.erase (uid);
    };

    // 2. Fields.
    std::set<juce::String> present;
    for (auto const& f : fieldsOf (rigTree))
    {
        auto const uid = rig::getString (f, rig::uid);
        present.insert (uid);
        auto const sig = signature (f);

        if (auto entry = fieldNodes.find (uid); entry != fieldNodes.end() && entry->second.signature != sig)
            dropField (entry);

        if (fieldNodes.find (uid) == fieldNodes.end())
        {
            if (isHardware (f))
            {
                // A box on the desk: its sound comes back on an input pair, its
                // MIDI goes out through its port.
                auto const port = rig::getString (f, rig::hwPort);
                auto sink = port.isNotEmpty() ? ports.openOutput (port) : std::unique_ptr<MidiSink>();
                auto box = std::make_unique<HardwareNode> (rig::shortName (rig::getString (f, rig::product)),
                                                           std::move (sink), rig::fieldHwChannel (f));
                if (auto node = graph.addNode (std::make_unique<FieldNode> (std::move (box)), {}, UpdateKind::async))
                    fieldNodes[uid] = { node->nodeID, sig, rig::kHardware, false };
            }
            else if (fieldErrors.find (uid) == fieldErrors.end() && sampleRate > 0.0)
            {
                // A field that failed waits until its error is cleared; no product
                // is made at a rate that is not above 0.
                ProductInfo info;
                if (! maker.find (rig::getString (f, rig::product), rig::getString (f, rig::format), info))
                {
                    fieldErrors[uid] = kNotOnThisComputer;
                }
                else
                {
                    juce::String error;
                    auto instance = maker.make (info, sampleRate, blockSize, error);
                    if (instance == nullptr)
                    {
                        fieldErrors[uid] = error.isEmpty() ? kWouldNotOpen : error.toUpperCase();
                    }
                    else
                    {
                        // A stored state that does not decode, or that the format's
                        // host can't be trusted with, is not given to the product:
                        // it plays with its defaults and the field says why.
                        auto const state = rig::getString (f, rig::state);
                        auto const refused = state.isNotEmpty()
                                             && rig::getString (f, rig::stateFormat) == info.format
                                             && ! state::restore (*instance, state);

                        // The state it starts with: the field keeps the refused
                        // text only while the product holds it.
                        juce::MemoryBlock startState;
                        if (refused)
                            instance->getStateInformation (startState);

                        if (auto node = graph.addNode (std::make_unique<FieldNode> (std::move (instance)), {},
                                                       UpdateKind::async))
                            fieldNodes[uid] = { node->nodeID, sig, info.format, refused, startState };
                        else
                            fieldErrors[uid] = kWouldNotOpen;
                    }
                }
            }
        }

        // Live values, for kept, rebuilt and new nodes alike.
        if (auto* node = fieldNode (uid))
        {
            // Said for as long as the node lives, also after a rescan emptied the errors.
            if (fieldNodes.at (uid).stateRefused)
                fieldErrors[uid] = kStateRefused;

            node->on.store (rig::fieldOn (f));
            node->level.store ((float) rig::fieldLevel (f));
        }
    }

    // 3. Gone fields, in key order.
    for (auto entry = fieldNodes.begin(); entry != fieldNodes.end();)
    {
        auto const next = std::next (entry);
        if (present.count (entry->first) == 0)
            dropField (entry);
        entry = next;
    }

    // 4. Gone errors.
    for (auto error = fieldErrors.begin(); error != fieldErrors.end();)
        error = present.count (error->first) == 0 ? fieldErrors.erase (error) : std::next (error);

    // 5. MIDI inputs wanted.
    std::set<juce::String> wantedRivers { kAll };
    juce::StringArray listen;
    for (auto const& name : ports.inputs())
        if (portOn (kIn, name))
        {
            wantedRivers.insert (name);
            listen.addIfNotAlreadyThere (name);
        }

    // 6. No river may be fed while rivers come and go.
    auto const follow = rig::followOf (rigTree);
    {
        const juce::ScopedLock lock (portLock);
        followPort = follow;
        portRivers.clear();
    }

    // 7. Rivers no longer wanted.
    for (auto river = riverNodes.begin(); river != riverNodes.end();)
    {
        if (wantedRivers.count (river->first) == 0)
        {
            graph.removeNode (river->second, UpdateKind::async);
            river = riverNodes.erase (river);
        }
        else
        {
            ++river;
        }
    }

    // 8. New rivers, in name order.
    for (auto const& name : wantedRivers)
        if (riverNodes.find (name) == riverNodes.end())
            if (auto node = graph.addNode (std::make_unique<RiverIn> (name, &learnTable, sampleRate), {},
                                           UpdateKind::async))
                riverNodes[name] = node->nodeID;

    // 9. The MIDI input thread may feed the rivers again.
    {
        const juce::ScopedLock lock (portLock);
        for (auto const& [name, id] : riverNodes)
            if (auto* node = graph.getNodeForId (id))
                if (auto* river = dynamic_cast<RiverIn*> (node->getProcessor()))
                    portRivers[name] = river;
    }

    // 10. The followed input is opened even when it is off.
    if (follow.isNotEmpty())
        listen.addIfNotAlreadyThere (follow);
    ports.listenTo (listen);

    // 11. MIDI outputs wanted.
    std::set<juce::String> wantedOutlets;
    for (auto const& name : ports.outputs())
        if (portOn (kOut, name))
            wantedOutlets.insert (name);

    // 12. Outlets no longer wanted.
    for (auto outlet = outletNodes.begin(); outlet != outletNodes.end();)
    {
        if (wantedOutlets.count (outlet->first) == 0)
        {
            graph.removeNode (outlet->second, UpdateKind::async);
            outlet = outletNodes.erase (outlet);
        }
        else
        {
            ++outlet;
        }
    }

    // 13. New outlets, in name order; the clock flag for every outlet.
    for (auto const& name : wantedOutlets)
    {
        if (outletNodes.find (name) == outletNodes.end())
            if (auto node = graph.addNode (std::make_unique<Outlet> (name, &clock, ports.openOutput (name)), {},
                                           UpdateKind::async))
                outletNodes[name] = node->nodeID;

        if (auto const found = outletNodes.find (name); found != outletNodes.end())
            if (auto* node = graph.getNodeForId (found->second))
                if (auto* outlet = dynamic_cast<Outlet*> (node->getProcessor()))
                    outlet->clock.store (portClock (name));
    }

    // 14. The mix and the line-up go into the nodes before the gate pass
    // rebuilds the render sequence, which prepares the new nodes: so a new node
    // starts at its own mute and delay instead of ramping there from the defaults.
    applyMix();
    applyLineUp();
    syncGates();
    syncLearnTable();
}

//==============================================================================
void Engine::applyMix()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto const fields = fieldsOf (rigTree);
    auto const anySolo = std::any_of (fields.begin(), fields.end(), [] (auto const& f) { return rig::fieldSolo (f); });

    for (auto const& f : fields)
    {
        auto* node = fieldNode (rig::getString (f, rig::uid));
        if (node == nullptr)
            continue;

        auto const silenced = anySolo && ! rig::fieldSolo (f) && ! rig::fieldIsReturn (f);
        node->mute.store (rig::fieldMute (f) || silenced);
        node->pan.store ((float) rig::fieldPan (f));
    }

    if (auto* node = graph.getNodeForId (masterNode))
        if (auto* master = dynamic_cast<Master*> (node->getProcessor()))
            master->level.store ((float) rig::masterLevelOf (rigTree));
}

void Engine::applyLineUp()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto const lookahead = rig::lookaheadOf (rigTree);

    for (auto const& f : fieldsOf (rigTree))
    {
        auto* node = fieldNode (rig::getString (f, rig::uid));
        if (node == nullptr)
            continue;

        // A box's sound already comes back late by its "late".
        auto const ms = isHardware (f) ? juce::jmax (lookahead - rig::fieldLate (f), 0.0) : lookahead;
        node->setLineUp (samplesFor (ms, sampleRate));
    }

    for (auto const& [name, id] : outletNodes)
        if (auto* node = graph.getNodeForId (id))
            if (auto* outlet = dynamic_cast<Outlet*> (node->getProcessor()))
                outlet->late.store (juce::jmax (lookahead - portLate (name), 0.0));
}

} // namespace varo::moravel
