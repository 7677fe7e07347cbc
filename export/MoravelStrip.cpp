/*
 * Copies the rig's fields out of the value tree into plain Strip records. Later changes to the
 * tree don't reach them, so a caller needing current values must read again.
 */
#include "export/MoravelStrip.h"

#include "engine/rig/MoravelRig.h"

namespace varo::moravel::live
{
bool Strip::isEffect() const { return kind == rig::kEffect; }
bool Strip::isMidiTool() const { return kind == rig::kMidiTool; }
juce::String Strip::shortName() const { return rig::shortName (product); }

std::vector<Strip> readStrips (juce::ValueTree const& rigTree)
{
    std::vector<Strip> strips;
    for (auto const& f : rig::container (rigTree, rig::FIELDS))
    {
        // Children of other types are skipped, so a strip's index can be lower than its child
        // index in the tree.
        if (! f.hasType (rig::FIELD))
            continue;
        Strip s;
        s.uid = rig::getString (f, rig::uid);
        s.product = rig::getString (f, rig::product);
        s.kind = rig::getString (f, rig::kind);
        s.ret = rig::fieldIsReturn (f);
        s.on = rig::fieldOn (f);
        s.mute = rig::fieldMute (f);
        s.solo = rig::fieldSolo (f);
        s.level = (float) rig::fieldLevel (f);
        s.pan = (float) rig::fieldPan (f);
        strips.push_back (s);
    }
    return strips;
}

} // namespace varo::moravel::live
