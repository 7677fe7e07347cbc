// The structural edits of a rig: adding a field with its default gates, digging
// a gate by the rules of what may run into what, telling whether a gate would
// close a circle, filling a gate in and removing a field with its gates.
//
// Each is one named undo step unless a compound edit is open, and each only
// changes the rig tree; the tree listener reconciles the graph afterwards.

#include "engine/MoravelEngine.h"
#include "engine/edits/MoravelEditing.h"

#include <map>
#include <set>
#include <vector>

#include "engine/graph/MoravelFieldNode.h"

namespace varo::moravel
{
namespace
{
    using End = rig::End;

    bool isFieldEnd (End const& e) { return e.kind == End::field; }
    bool isFieldOrSide (End const& e) { return e.kind == End::field || e.kind == End::side; }

    /** Whether a gate of that kind may run from src to dst at all. A kind that
        is not exactly "audio" follows the MIDI rules. */
    bool mayJoin (juce::String const& kind, End const& src, End const& dst)
    {
        if (kind == rig::kAudio)
            return (src.kind == End::audioIn || src.kind == End::field)
                && (dst.kind == End::audioOut || dst.kind == End::field || dst.kind == End::side);

        return (src.kind == End::midiIn || src.kind == End::field)
            && (dst.kind == End::field || dst.kind == End::midiOut);
    }

    juce::String fieldKey (juce::String const& uid) { return "field:" + uid; }
}

//==============================================================================
juce::ValueTree Engine::findGate (juce::String const& kind, juce::String const& src, juce::String const& dst) const
{
    for (auto const& g : rig::container (rigTree, rig::GATES))
        if (rig::getString (g, rig::kind) == kind && rig::getString (g, rig::src) == src
            && rig::getString (g, rig::dst) == dst)
            return g;
    return {};
}

//==============================================================================
juce::String Engine::addField (ProductInfo const& product)
{
    JUCE_ASSERT_MESSAGE_THREAD
    CompoundEdit edit (*this, "ADD " + rig::shortName (product.name));

    auto const uid = rig::newUid();

    juce::ValueTree f { rig::FIELD };
    f.setProperty (rig::uid, uid, nullptr);
    f.setProperty (rig::product, product.name, nullptr);
    f.setProperty (rig::format, product.format, nullptr);
    f.setProperty (rig::kind, product.kind, nullptr);
    f.setProperty (rig::on, true, nullptr);
    f.setProperty (rig::level, 1.0, nullptr);

    auto fields = rig::container (rigTree, rig::FIELDS);
    if (fields.isValid())
        fields.appendChild (f, &undo);

    auto const key = fieldKey (uid);

    if (product.kind != rig::kMidiTool && product.outs > 0)
        addGate (rig::kAudio, key, rig::kMain);

    if (product.kind == rig::kInstrument && product.takesMidi)
    {
        bool fedFromAll = false;
        for (auto const& g : rig::container (rigTree, rig::GATES))
            fedFromAll = fedFromAll || rig::getString (g, rig::src) == rig::kAllMidiIn;

        if (! fedFromAll)
            addGate (rig::kMidi, rig::kAllMidiIn, key);
    }

    return uid;
}

//==============================================================================
juce::String Engine::addGate (juce::String const& kind, juce::String const& src, juce::String const& dst)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto post = [this] (juce::String const& text)
    {
        if (onStatus)
            onStatus (text);
    };

    auto const from = rig::parse (src);
    auto const to = rig::parse (dst);

    if (from.kind == End::none || to.kind == End::none || src == dst)
        return {};

    if (! mayJoin (kind, from, to))
        return {};

    if (kind == rig::kAudio && isFieldOrSide (to))
    {
        auto const box = field (to.name);
        if (box.isValid() && rig::getString (box, rig::kind) == rig::kHardware)
        {
            post ("NO  |  " + describe (dst)
                  + " IS A BOX ON YOUR DESK: ITS AUDIO COMES IN ON ITS INPUTS (TO SEND IT AUDIO, DIG TO AN OUTPUT)");
            return {};
        }
    }

    auto const ends = describe (src) + " > " + describe (dst);
    auto const loop = wouldLoop (src, dst);

    if (loop && kind != rig::kAudio)
    {
        post ("NO  |  " + ends + "  |  MIDI CAN'T RUN IN A CIRCLE");
        return {};
    }

    if (auto existing = findGate (kind, src, dst); existing.isValid())
    {
        auto const existingUid = rig::getString (existing, rig::uid);
        if (! rig::getBool (existing, rig::on, false))
            setGateOn (existingUid, true);
        return existingUid;
    }

    // A rig without its gate container cannot hold the gate: refuse rather
    // than hand back a uid that names nothing.
    auto gates = rig::container (rigTree, rig::GATES);
    if (! gates.isValid())
        return {};

    auto amount = 1.0f;
    if (loop)
        amount = 0.4f;
    else if (kind == rig::kAudio && isFieldEnd (from) && isFieldEnd (to))
        amount = findGate (rig::kAudio, src, rig::kMain).isValid() ? 0.5f : 1.0f;

    if (stepDepth == 0)
        step (undo, "DIG " + ends);

    auto g = rig::makeGate (kind, src, dst, (double) amount);
    auto const uid = rig::getString (g, rig::uid);
    if (loop)
        g.setProperty (rig::loop, true, nullptr);

    gates.appendChild (g, &undo);

    if (loop)
        post ("A LOOP  |  " + ends
              + "  |  THE WATER RUNS BACK UPHILL, ONE BLOCK LATE, THROUGH A SAFETY (NEVER ABOVE 95 %)");

    return uid;
}

//==============================================================================
bool Engine::wouldLoop (juce::String const& src, juce::String const& dst) const
{
    auto const from = rig::parse (src);
    auto const to = rig::parse (dst);

    if (! isFieldEnd (from) || ! isFieldOrSide (to))
        return false;

    if (from.name == to.name)
        return true;

    // The gates that run downhill, of either kind and open or closed.
    std::multimap<juce::String, juce::String> edges;
    for (auto const& g : rig::container (rigTree, rig::GATES))
    {
        if (rig::gateLoop (g))
            continue;

        auto const a = rig::parse (rig::getString (g, rig::src));
        auto const b = rig::parse (rig::getString (g, rig::dst));
        if (isFieldEnd (a) && isFieldOrSide (b))
            edges.emplace (a.name, b.name);
    }

    // Can the water from the destination reach the source?
    std::vector<juce::String> stack { to.name };
    std::set<juce::String> visited;

    while (! stack.empty())
    {
        auto const uid = stack.back();
        stack.pop_back();

        if (uid == from.name)
            return true;

        if (! visited.insert (uid).second)
            continue;

        auto const [first, last] = edges.equal_range (uid);
        for (auto it = first; it != last; ++it)
            stack.push_back (it->second);
    }

    return false;
}

//==============================================================================
void Engine::removeGate (juce::String const& uid)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto g = gate (uid);
    if (! g.isValid())
        return;

    if (stepDepth == 0)
        step (undo, "FILL IN " + describe (rig::getString (g, rig::src)) + " > " + describe (rig::getString (g, rig::dst)));

    rig::container (rigTree, rig::GATES).removeChild (g, &undo);
}

void Engine::removeField (juce::String const& uid)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto f = field (uid);
    if (! f.isValid())
        return;

    // The product's last state goes into the element past the undo history, so
    // that undoing the removal brings the product back as it was.
    // A stored state that was refused stays as the field had it while the
    // product holds the state it started with.
    juce::MemoryBlock block;
    if (takeLiveState (uid, block))
    {
        f.setProperty (rig::state, block.toBase64Encoding(), nullptr);
        f.setProperty (rig::stateFormat, fieldNodes.at (uid).format, nullptr);
    }

    if (stepDepth == 0)
        step (undo, "REMOVE " + rig::shortName (rig::getString (f, rig::product)));

    auto const key = fieldKey (uid);
    auto const side = key + ":side";

    auto gates = rig::container (rigTree, rig::GATES);
    for (int i = gates.getNumChildren(); --i >= 0;)
    {
        auto const g = gates.getChild (i);
        auto const gateDst = rig::getString (g, rig::dst);
        if (rig::getString (g, rig::src) == key || gateDst == key || gateDst == side)
            gates.removeChild (i, &undo);
    }

    rig::container (rigTree, rig::FIELDS).removeChild (f, &undo);
}

} // namespace varo::moravel
