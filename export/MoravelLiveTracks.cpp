/*
 * Turns the rig's strips and the wires between them into tracks of the blank set. The wires are
 * read first, then effects fed by a single source are chained behind it, and the strips left over
 * are sorted into heads, returns and at most one effect for the main track. Each head or return
 * then becomes a copy of a prototype track, filled with the devices of its chain, its output and
 * its sends. MIDI routings and the main track come last. The steps share the builder's member
 * lists, so they work only in the order build() gives them.
 */
#include "export/MoravelLiveTracks.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "export/MoravelLiveDevice.h"
#include "export/MoravelLiveTemplate.h"
#include "export/MoravelLiveXml.h"

namespace varo::moravel::live
{
namespace
{
    // Amounts from here up count as full, so a wire at 0.995 can still join two strips into one
    // track.
    constexpr float kFullAmount = 0.99f;

    juce::String fieldKey (juce::String const& uid) { return "field:" + uid; }

    bool isField (juce::String const& key) { return rig::parse (key).kind == rig::End::field; }

    bool isMainOut (juce::String const& key)
    {
        auto const end = rig::parse (key);
        return end.kind == rig::End::audioOut && end.number == 1;
    }

    /** "S" and the pair's index from 0, and its channels ("3/4"). */
    juce::String pairTarget (juce::String const& prefix, int pair) { return prefix + juce::String (pair - 1); }
    juce::String pairChannels (int pair) { return juce::String (2 * pair - 1) + "/" + juce::String (2 * pair); }
}

//==============================================================================
void setMix (juce::XmlElement& track, float level, float pan, bool mute, bool solo)
{
    auto* mixer = child (&track, "DeviceChain/Mixer");
    if (mixer == nullptr)
        return;
    setValue (mixer, "Volume/Manual", number (juce::jlimit (kLowestGain, kHighestGain, level)));
    setValue (mixer, "Pan/Manual", number (juce::jlimit (-1.0f, 1.0f, pan)));
    // Live stores whether the track sounds, so the mute is inverted: a muted track gets "false".
    setValue (mixer, "Speaker/Manual", flag (! mute));
    setValue (mixer, "SoloSink", flag (solo));
}

void setRouting (juce::XmlElement& track, juce::StringRef routing, juce::String const& target,
                 juce::String const& upper, juce::String const& lower)
{
    // A routing the track lacks gives null here, and the three writes then do nothing.
    auto* r = firstChild (firstChild (&track, "DeviceChain"), routing);
    setValue (r, "Target", target);
    setValue (r, "UpperDisplayString", upper);
    setValue (r, "LowerDisplayString", lower);
}

//==============================================================================
TrackBuilder::TrackBuilder (Engine const& e, BlankSet& s, DeviceMaker& d, juce::StringArray& n, int& id)
    : engine (e), set (s), devices (d), notes (n), nextId (id)
{
}

// All returns must be known before the first track is filled, because fillTrack writes one send
// per return and addresses it by position. demoteMainHead may still add a return, so it too runs
// before any track is built.
void TrackBuilder::build()
{
    strips = readStrips (engine.rigTree);
    // Indexes rather than copies: strip() hands out pointers into strips, which must not change
    // once this is filled. Of two strips with the same uid, the first is the one found.
    for (size_t i = 0; i < strips.size(); ++i)
        stripIndex.emplace (strips[i].uid, i);

    readWires();
    findChains();
    sortStrips();
    demoteMainHead();

    for (auto const& uid : heads)
        addHeadTrack (uid);
    for (auto const& uid : returns)
        addReturnTrack (uid);

    routeMidi();
    editMainTrack();
    editSendsPre();
}

Strip const* TrackBuilder::strip (juce::String const& uid) const
{
    auto const found = stripIndex.find (uid);
    return found == stripIndex.end() ? nullptr : &strips[found->second];
}

std::vector<TrackBuilder::Wire const*> TrackBuilder::audioInto (juce::String const& uid) const
{
    return audioAt (uid, &Wire::dst);
}

std::vector<TrackBuilder::Wire const*> TrackBuilder::audioFrom (juce::String const& uid) const
{
    return audioAt (uid, &Wire::src);
}

// The pointers lead into audioWires, so they hold only because readWires has finished adding to
// it. The wires come back in the order of the rig's gates, which decides wherever a later wire
// overrides an earlier one.
std::vector<TrackBuilder::Wire const*> TrackBuilder::audioAt (juce::String const& uid, juce::String Wire::*end) const
{
    std::vector<Wire const*> wires;
    for (auto const& w : audioWires)
        if (w.*end == fieldKey (uid))
            wires.push_back (&w);
    return wires;
}

// The position in returns is also the position of the send in each track, so the result indexes
// "Sends" directly; -1 means the wire doesn't end at a return.
int TrackBuilder::returnIndex (juce::String const& dst) const
{
    auto const end = rig::parse (dst);
    if (end.kind != rig::End::field)
        return -1;
    auto const found = std::find (returns.begin(), returns.end(), end.name);
    return found == returns.end() ? -1 : (int) (found - returns.begin());
}

juce::String TrackBuilder::describePair (Wire const& wire) const
{
    return engine.describe (wire.src) + " > " + engine.describe (wire.dst);
}

//==============================================================================
void TrackBuilder::readWires()
{
    for (auto const& g : rig::container (engine.rigTree, rig::GATES))
    {
        if (! g.hasType (rig::GATE))
            continue;

        Wire w;
        w.src = rig::getString (g, rig::src);
        w.dst = rig::getString (g, rig::dst);
        auto const kind = rig::getString (g, rig::kind);

        // A loop ends up in neither wire list, so no later step sees it; the note is all that
        // remains of it.
        if (rig::gateLoop (g))
        {
            notes.add ("LOOP " + describePair (w)
                       + ": Live has no loops between tracks, so it is left out (a return sending to itself comes close)");
            continue;
        }

        w.amount = (float) rig::gateAmount (g);
        w.on = rig::gateOn (g);
        (kind == rig::kAudio ? audioWires : otherWires).push_back (w);

        // The wire is noted and also stays in audioWires.
        if (kind == rig::kAudio && rig::parse (w.dst).kind == rig::End::side)
            notes.add ("SIDE CHAIN " + describePair (w) + ": set it in Live (the device's side chain input)");

        if (kind == rig::kMidi)
            if (auto const shape = engine.describeShape (rig::getString (g, rig::uid)); shape.isNotEmpty())
                notes.add ("MIDI " + describePair (w) + ":" + shape
                           + "  (Live's MIDI routing has no shape: use a MIDI effect in Live for this)");
    }
}

void TrackBuilder::findChains()
{
    for (auto const& s : strips)
    {
        // Strips marked as returns are never chained behind another, so they keep a track of their
        // own.
        if (! s.isEffect() || s.ret)
            continue;
        auto const into = audioInto (s.uid);
        if (into.size() != 1)
            continue;
        auto const& w = *into.front();
        auto const source = rig::parse (w.src);
        // Each source has room for one follower, and the first effect in strip order takes it. If
        // A feeds B and C at full amount and B is listed first, chainNext[A] is B and C is not
        // absorbed.
        if (w.on && w.amount >= kFullAmount && source.kind == rig::End::field && chainNext.count (source.name) == 0)
        {
            chainNext[source.name] = s.uid;
            absorbed.insert (s.uid);
        }
    }
}

void TrackBuilder::sortStrips()
{
    for (auto const& s : strips)
    {
        // An absorbed effect travels as a device on its source's track. MIDI tools wait for the
        // second pass below, which places them after all other heads.
        if (absorbed.count (s.uid) > 0 || s.isMidiTool())
            continue;
        if (s.ret)
        {
            returns.push_back (s.uid);
            continue;
        }

        auto const into = audioInto (s.uid);
        // Two wires from fields make an effect a mixing one; wires from audio inputs don't count
        // towards that.
        auto const fromFields = std::count_if (into.begin(), into.end(), [] (Wire const* w) { return isField (w->src); });
        if (into.empty() || ! s.isEffect() || fromFields < 2)
        {
            heads.push_back (s.uid);
            continue;
        }

        // A mixing effect.
        auto const from = audioFrom (s.uid);
        auto const allFull = std::all_of (into.begin(), into.end(), [] (Wire const* w) { return w->amount >= kFullAmount; });
        auto const toMain = std::any_of (from.begin(), from.end(), [] (Wire const* w) { return isMainOut (w->dst); });
        // Only the first mixing effect that qualifies gets the main track. It needs full wires
        // alone, since the tracks that reach it there go to Main and have no send to carry an
        // amount.
        if (! from.empty() && allFull && toMain && mainHead.isEmpty())
            mainHead = s.uid;
        else
            returns.push_back (s.uid);
    }

    for (auto const& s : strips)
        if (s.isMidiTool())
            heads.push_back (s.uid);
}

// Effects on the main track process everything that is routed to Main. With drums going through a
// bus to the main out and bass going there directly, a bus on the main track would also colour the
// bass. One such direct head is therefore enough to turn the mixing effect into the last return.
void TrackBuilder::demoteMainHead()
{
    if (mainHead.isEmpty())
        return;

    for (auto const& h : heads)
    {
        // Copied, not held by reference: the chain is a temporary that is gone after this
        // statement.
        auto const last = chainFrom (h).back();
        auto const from = audioFrom (last);
        auto const toMain = std::any_of (from.begin(), from.end(), [] (Wire const* w) { return isMainOut (w->dst); });
        // A MIDI tool doesn't count, because its track gets no audio output.
        if (toMain && rig::getString (engine.field (h), rig::kind) != rig::kMidiTool)
        {
            returns.push_back (mainHead);
            mainHead.clear();
            return;
        }
    }
}

std::vector<juce::String> TrackBuilder::chainFrom (juce::String const& uid) const
{
    std::vector<juce::String> chain { uid };
    for (;;)
    {
        auto const next = chainNext.find (chain.back());
        // Stops before a uid would appear twice, so followers that form a ring can't keep this
        // running forever. The chain always holds at least the uid it started from.
        if (next == chainNext.end() || std::find (chain.begin(), chain.end(), next->second) != chain.end())
            return chain;
        chain.push_back (next->second);
    }
}

//==============================================================================
void TrackBuilder::addHeadTrack (juce::String const& uid)
{
    // Never null: heads, returns and the followers in chainNext are all filled with uids taken
    // from strips.
    auto const& s = *strip (uid);
    auto track = blank (s.isEffect() ? *set.audioTrack : *set.midiTrack);

    auto const chain = chainFrom (uid);
    juce::StringArray names;
    for (auto const& u : chain)
        names.add (strip (u)->shortName());
    setName (*track, names.joinIntoString (" > "));

    fillTrack (*track, chain);

    auto const& last = *strip (chain.back());
    // The chain is heard at its end, so the last strip gives level and pan, while a mute or solo
    // at either end applies to the whole track. A MIDI tool gets unity gain.
    setMix (*track, s.isMidiTool() ? 1.0f : last.level, last.pan, s.mute || last.mute, s.solo || last.solo);

    if (s.isEffect())
    {
        // Pairs count from 1, so 0 means no audio input is wired; with several, the last one
        // stays. Pair 2 gives the target "AudioIn/External/S1" with channels "3/4".
        int pair = 0;
        for (auto const* w : audioInto (uid))
            if (auto const end = rig::parse (w->src); end.kind == rig::End::audioIn)
                pair = end.number;
        if (pair > 0)
        {
            setRouting (*track, "AudioInputRouting", pairTarget ("AudioIn/External/S", pair), "Ext. In", pairChannels (pair));
            setValue (track.get(), "DeviceChain/MainSequencer/MonitoringEnum", "0");
        }
    }

    // Has to follow fillTrack, which has already written an output routing that this one replaces.
    if (s.isMidiTool())
        setRouting (*track, "AudioOutputRouting", "AudioOut/None", "No Output", {});

    appendTrack (std::move (track), uid);
}

void TrackBuilder::addReturnTrack (juce::String const& uid)
{
    auto const& s = *strip (uid);
    auto track = blank (*set.returnTrack);
    setName (*track, s.shortName());

    auto const chain = chainFrom (uid);
    fillTrack (*track, chain);

    auto const& last = *strip (chain.back());
    // A return takes its mute from its first strip and is never soloed.
    setMix (*track, last.level, last.pan, s.mute, false);
    appendTrack (std::move (track), uid);
}

void TrackBuilder::fillTrack (juce::XmlElement& track, std::vector<juce::String> const& chain)
{
    addDevices (child (&track, "DeviceChain/DeviceChain/Devices"), chain, false);

    // The audio output: the main out wins over any pair, a later pair over an earlier one.
    juce::String target = "AudioOut/None", upper = "No Output", lower;
    for (auto const* w : audioFrom (chain.back()))
    {
        auto const end = rig::parse (w->dst);
        // A wire into the mixing effect counts as one to the main out, because that effect sits on
        // the main track. The test for an empty mainHead keeps a field without a name from
        // matching.
        if (isMainOut (w->dst) || (end.kind == rig::End::field && end.name == mainHead && mainHead.isNotEmpty()))
        {
            target = "AudioOut/Main";
            upper = "Main";
            lower.clear();
            break;
        }
        if (end.kind == rig::End::audioOut && end.number >= 2)
        {
            target = pairTarget ("AudioOut/External/S", end.number);
            upper = "Ext. Out";
            lower = pairChannels (end.number);
        }
    }
    setRouting (track, "AudioOutputRouting", target, upper, lower);

    // One send per return, all at the lowest gain until a wire sets one.
    auto* sends = child (&track, "DeviceChain/Mixer/Sends");
    if (sends != nullptr && sends->getNumChildElements() > 0)
    {
        // A copy, since the next line deletes the original. The set's own send serves as the
        // pattern for all; without one, no sends are created and the writes further down find no
        // element.
        juce::XmlElement const holder (*sends->getChildElement (0));
        sends->deleteAllChildElements();
        for (size_t i = 0; i < returns.size(); ++i)
        {
            auto* send = new juce::XmlElement (holder);
            send->setAttribute ("Id", (int) i);
            setValue (send, "Send/Manual", number (kLowestGain));
            sends->addChildElement (send);
        }
    }

    for (auto const& u : chain)
        for (auto const* w : audioFrom (u))
        {
            // Sends are gathered from every strip of the chain, not just the last one as the
            // output is. When two wires reach the same return, the later one sets the value.
            auto const i = returnIndex (w->dst);
            if (i < 0)
                continue;
            if (sends != nullptr)
                setValue (sends->getChildElement (i), "Send/Manual",
                          number (juce::jlimit (kLowestGain, 1.0f, w->on ? w->amount : 0.0f)));
            if (u != chain.back())
                notes.add ("SEND " + describePair (*w) + ": in Live it leaves from the end of the track");
        }
}

void TrackBuilder::addDevices (juce::XmlElement* list, std::vector<juce::String> const& chain, bool renumberEach)
{
    for (auto const& u : chain)
        if (auto device = devices.make (*strip (u)); device != nullptr && list != nullptr)
        {
            // Needed for the main track, which is already in the set and never goes through
            // appendTrack. Devices on other tracks get their ids there, along with the whole
            // track.
            if (renumberEach)
                renumber (*device, nextId);
            list->addChildElement (device.release());
        }
}

void TrackBuilder::appendTrack (std::unique_ptr<juce::XmlElement> track, juce::String const& uid)
{
    // Track ids have a counter of their own, apart from nextId; renumber leaves them alone because
    // a track's tag doesn't mark an id element.
    track->setAttribute ("Id", trackCounter);
    if (uid.isNotEmpty())
        trackIds[uid] = trackCounter;
    ++trackCounter;

    // Copies of one prototype carry the same ids, so each track gets fresh ones, after its devices
    // are in and before it joins the set.
    renumber (*track, nextId);
    // The set owns the track from here; the raw pointer kept in placedTracks lets routeMidi edit
    // it in place.
    auto* placed = track.release();
    set.tracks->addChildElement (placed);
    if (uid.isNotEmpty())
        placedTracks.emplace_back (uid, placed);
}

//==============================================================================
void TrackBuilder::routeMidi()
{
    // Runs once all tracks have ids, because a source may be placed after its destination, as MIDI
    // tools are. A source with id 101 gives "MidiIn/Track.101/TrackOut". Absorbed effects and the
    // main track's effect have no id, so their wires are passed over, and the last wire into a
    // track wins.
    for (auto const& w : otherWires)
    {
        auto const src = rig::parse (w.src), dst = rig::parse (w.dst);
        if (src.kind != rig::End::field || dst.kind != rig::End::field)
            continue;
        auto const from = trackIds.find (src.name);
        if (from == trackIds.end() || trackIds.count (dst.name) == 0)
            continue;
        for (auto const& [uid, track] : placedTracks)
            if (uid == dst.name)
                setRouting (*track, "MidiInputRouting", "MidiIn/Track." + juce::String (from->second) + "/TrackOut",
                            rig::shortName (strip (src.name)->product), {});
    }

    for (auto const& w : otherWires)
        if (rig::parse (w.dst).kind == rig::End::midiOut)
            notes.add ("MIDI " + describePair (w) + ": set the track's MIDI To in Live");
}

void TrackBuilder::editMainTrack()
{
    auto* main = firstChild (set.liveSet, "MainTrack");
    auto* devicesList = child (main, "DeviceChain/DeviceChain/Devices");

    if (main != nullptr)
    {
        setValue (main, "DeviceChain/Mixer/Tempo/Manual", number (rig::tempoOf (engine.rigTree)));
        auto const master = (float) rig::masterLevelOf (engine.rigTree);
        setValue (main, "DeviceChain/Mixer/Volume/Manual", number (juce::jlimit (kLowestGain, kHighestGain, master)));
    }

    // Also empty when demoteMainHead made the effect a return, so it is not placed twice.
    if (mainHead.isEmpty())
        return;

    auto const chain = chainFrom (mainHead);
    if (devicesList == nullptr)
    {
        // The blank set has no place for them: say so rather than drop them.
        for (auto const& u : chain)
            devices.noPlaceFor (*strip (u),
                                ": Live's blank set has no devices on its main track, so it is left out (put it on the main track in Live)");
        return;
    }
    addDevices (devicesList, chain, true);
}

void TrackBuilder::editSendsPre()
{
    auto* pre = firstChild (set.liveSet, "SendsPre");
    if (pre == nullptr)
        return;
    // Rebuilt with one entry per return, numbered from 0 like the sends in fillTrack, so both
    // lists stay parallel.
    pre->deleteAllChildElements();
    for (size_t i = 0; i < returns.size(); ++i)
    {
        auto* e = pre->createNewChildElement ("SendPreBool");
        e->setAttribute ("Id", (int) i);
        e->setAttribute ("Value", "false");
    }
}

} // namespace varo::moravel::live
