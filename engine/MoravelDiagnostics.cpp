// Why a field is silent or a gate carries nothing, in one upper-case line for
// the pages and the render report. Both only read; the first rule that
// applies gives the answer, and an empty answer means it works.

#include "engine/MoravelEngine.h"

#include <cmath>

namespace varo::moravel
{
juce::String Engine::fieldWhy (juce::String const& uid) const
{
    auto const f = field (uid);
    auto const exists = f.isValid();
    auto const kind = rig::getString (f, rig::kind);

    if (exists && kind == rig::kHardware)
    {
        // The box's own troubles come before the recorded error.
        auto const port = rig::getString (f, rig::hwPort);
        if (port.isNotEmpty() && ! ports.outputs().contains (port))
            return "MIDI OUT " + port + " IS UNPLUGGED";

        auto const p = rig::fieldHwPair (f);
        if (2 * p - 2 >= graph.getTotalNumInputChannels())
            return "THE INTERFACE HAS NO INPUTS " + juce::String (2 * p - 1) + "-" + juce::String (2 * p);

        auto const lookahead = rig::lookaheadOf (rigTree);
        auto const late = rig::fieldLate (f);
        if (lookahead > 0.0 && late > lookahead + 0.5)
            return "LATER THAN THE LOOKAHEAD: RAISE IT TO " + juce::String ((juce::int64) std::nearbyint (late))
                   + " ms (THE RIVER)";
    }

    if (auto const error = fieldErrors.find (uid); error != fieldErrors.end())
        return error->second;

    if (exists && ! rig::fieldOn (f))
        return "OFF  (EVERY SETTING STAYS)";

    if (exists && kind != rig::kMidiTool)
    {
        auto const key = "field:" + uid;
        auto anyOpen = false;
        for (auto const& g : rig::container (rigTree, rig::GATES))
            if (rig::getString (g, rig::src) == key && rig::gateOn (g))
                anyOpen = true;
        if (! anyOpen)
            return "NO GATE OPEN: ITS WATER GOES NOWHERE";
    }

    return {};
}

juce::String Engine::gateWhy (juce::String const& uid) const
{
    if (auto const error = gateErrors.find (uid); error != gateErrors.end())
        return error->second;

    auto const g = rig::findByUid (rig::container (rigTree, rig::GATES), uid);
    if (g.isValid() && ! rig::gateOn (g))
        return "CLOSED  (ITS AMOUNT STAYS)";
    if (g.isValid() && (float) rig::gateAmount (g) <= 0.0f)
        return "AMOUNT AT ZERO";

    return {};
}

} // namespace varo::moravel
