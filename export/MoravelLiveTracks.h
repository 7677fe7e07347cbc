#pragma once

// The rig as Live tracks: chains of a source and the effects that hang on it
// alone become tracks, shared effects become returns, the one mixing effect
// into the main out goes on the main track; levels, pans, routings, sends and
// MIDI between tracks go over, and what Live cannot express becomes a note.

#include <map>
#include <set>
#include <vector>

#include <juce_core/juce_core.h>

#include "export/MoravelStrip.h"

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::live
{
struct BlankSet;
class DeviceMaker;

class TrackBuilder
{
public:
    /** Works on the blank set (its "Tracks" already emptied) and hands out ids
        from nextId. */
    TrackBuilder (Engine const& engine, BlankSet& set, DeviceMaker& devices, juce::StringArray& notes, int& nextId);

    /** Adds the tracks, routes MIDI, edits the main track and "SendsPre". */
    void build();

    std::vector<Strip> const& getStrips() const { return strips; }

    /** The tracks built: heads (MIDI tools among them) and returns. */
    int trackCount() const { return (int) heads.size(); }
    int returnCount() const { return (int) returns.size(); }

private:
    struct Wire
    {
        juce::String src, dst;
        float amount = 0.0f;
        bool on = false;
    };

    void readWires();
    void findChains();
    void sortStrips();
    void demoteMainHead();
    void addHeadTrack (juce::String const& uid);
    void addReturnTrack (juce::String const& uid);
    void routeMidi();
    void editMainTrack();
    void editSendsPre();

    std::vector<juce::String> chainFrom (juce::String const& uid) const;
    void fillTrack (juce::XmlElement& track, std::vector<juce::String> const& chain);
    void appendTrack (std::unique_ptr<juce::XmlElement> track, juce::String const& uid);
    void addDevices (juce::XmlElement* devices, std::vector<juce::String> const& chain, bool renumberEach);

    Strip const* strip (juce::String const& uid) const;
    std::vector<Wire const*> audioInto (juce::String const& uid) const;
    std::vector<Wire const*> audioFrom (juce::String const& uid) const;
    /** The audio wires whose end (src or dst) is exactly the field. */
    std::vector<Wire const*> audioAt (juce::String const& uid, juce::String Wire::*end) const;
    int returnIndex (juce::String const& dst) const;
    juce::String describePair (Wire const& wire) const;

    Engine const& engine;
    BlankSet& set;
    DeviceMaker& devices;
    juce::StringArray& notes;
    int& nextId;

    std::vector<Strip> strips;
    std::map<juce::String, size_t> stripIndex;
    std::vector<Wire> audioWires, otherWires;
    std::map<juce::String, juce::String> chainNext;
    std::set<juce::String> absorbed;
    std::vector<juce::String> heads, returns;
    juce::String mainHead;
    int trackCounter = 100;
    std::map<juce::String, int> trackIds;
    std::vector<std::pair<juce::String, juce::XmlElement*>> placedTracks;
};

/** Writes level, pan, mute and solo into the track's mixer. */
void setMix (juce::XmlElement& track, float level, float pan, bool mute, bool solo);

/** Writes one of the track's routings: its target and two display texts. */
void setRouting (juce::XmlElement& track, juce::StringRef routing, juce::String const& target,
                 juce::String const& upper, juce::String const& lower);

} // namespace varo::moravel::live
