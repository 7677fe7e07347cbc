/*
 * Works out what can feed what in the rig and lays the answer out as two grids of sockets. Rows
 * and columns are gathered first; placing then needs them, since the grid sizes and the cells come
 * from their counts, and the page extent needs the bounds that placing sets. The endpoint keys
 * made here, such as "in:1" or "field:" plus a uid, are what each cell hands to the engine to find
 * or test a gate. Whether a socket may be dug is settled at placing and stored in its cell.
 */
#include "ui/views/GatesLayout.h"

#include <cmath>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel::ui
{
namespace
{
    using namespace gatesLayout;

    /** What a field offers the matrices. */
    struct FieldLines
    {
        // A row means the field can be a source, a column that it can be a destination; sideCol
        // adds a second audio column for the side chain.
        bool audioRow = false, audioCol = false, sideCol = false, midiRow = false, midiCol = false;
    };

    FieldLines linesOf (Engine const& engine, juce::ValueTree const& field, juce::String const& uid)
    {
        FieldLines lines;
        auto const kind = rig::getString (field, rig::kind);

        auto const* node = engine.fieldNode (uid);
        auto const* product = node != nullptr ? node->instance.get() : nullptr;
        if (product == nullptr)
        {
            // Nothing live to ask: the kind alone says what the field has.
            lines.audioRow = kind != rig::kMidiTool;
            // An effect thus gets an audio row and column, a MIDI tool a MIDI row and column, and
            // any other kind an audio row and a MIDI column. No side chain is assumed.
            lines.audioCol = kind == rig::kEffect;
            lines.midiRow = kind == rig::kMidiTool;
            lines.midiCol = kind != rig::kEffect;
            return lines;
        }

        auto const ins = product->getTotalNumInputChannels();
        auto const* first = product->getBusCount (true) > 0 ? product->getBus (true, 0) : nullptr;
        // Only the first input bus counts as main, and only while enabled. With 4 inputs in all
        // and 2 on that bus, the other 2 earn the field a SIDE column.
        auto const main = first != nullptr && first->isEnabled() ? first->getNumberOfChannels() : 0;
        auto const outs = node->getTotalNumOutputChannels();
        auto const box = kind == rig::kHardware;

        lines.audioRow = outs > 0;
        // Hardware gets no audio column, main or side, whatever inputs it reports; its audio row
        // still depends on its outputs.
        lines.audioCol = main > 0 && ! box;
        lines.sideCol = ins > main && ! box;
        lines.midiRow = product->producesMidi();
        lines.midiCol = product->acceptsMidi();
        return lines;
    }

    /** Lays one grid out at (x, y) and appends its sockets. */
    void placeGrid (Engine const& engine, GateGrid& grid, float x, float y, std::vector<GateCell>& cells)
    {
        // Three columns and two rows measure 150 + 72 = 222 by 124 + 48 = 172. An empty grid keeps
        // its label and heading space and adds no cells.
        grid.bounds = { x, y, labelWidth + pitch * (float) grid.cols.size(), headHeight + pitch * (float) grid.rows.size() };
        for (size_t r = 0; r < grid.rows.size(); ++r)
            for (size_t c = 0; c < grid.cols.size(); ++c)
            {
                GateCell cell;
                cell.kind = grid.kind;
                cell.from = grid.rows[r].key;
                cell.to = grid.cols[c].key;
                cell.area = { x + labelWidth + pitch * (float) c, y + headHeight + pitch * (float) r, pitch, pitch };
                cell.ok = socketOk (engine, cell.kind, cell.from, cell.to);
                cells.push_back (std::move (cell));
            }
    }
} // namespace

bool socketOk (Engine const& engine, juce::String const& kind, juce::String const& from, juce::String const& to)
{
    // This comes before the rules for new gates, so a gate already in the rig stays usable even
    // where a new one would be refused.
    if (engine.findGate (kind, from, to).isValid())
        return true;
    // A field's side chain has its own key, ending in ":side", so it differs from the field's
    // source key and passes.
    if (kind == rig::kAudio)
        return from != to;  // into its own side chain it is a loop, and that may be dug
    return ! engine.wouldLoop (from, to);
}

GatesPlan gateLines (Engine const& engine)
{
    GatesPlan plan;
    auto& audio = plan.audio;
    auto& midi = plan.midi;
    audio.title = "AUDIO";
    audio.kind = rig::kAudio;
    midi.title = "MIDI";
    midi.kind = rig::kMidi;

    // Channels are counted in stereo pairs: 6 give 3, 5 give 2, and 0 or 1 still give one line.
    auto const pairs = [] (int channels) { return juce::jmax (1, channels / 2); };

    for (int n = 1; n <= pairs (engine.getTotalNumInputChannels()); ++n)
    {
        auto const key = "in:" + juce::String (n);
        audio.rows.push_back ({ key, engine.describe (key) });
    }

    midi.rows.push_back ({ rig::kAllMidiIn, "EVERY MIDI IN" });
    // Input ports are listed only while switched on; the output ports further down are listed
    // without that test.
    for (auto const& name : engine.ports.inputs())
        if (engine.portOn ("in", name))
            midi.rows.push_back ({ "midiin:" + name, "MIDI IN " + name });

    for (auto const& f : rig::container (engine.rigTree, rig::FIELDS))
    {
        if (! f.hasType (rig::FIELD))
            continue;
        auto const uid = rig::getString (f, rig::uid);
        auto const key = "field:" + uid;
        auto const name = rig::shortName (rig::getString (f, rig::product));
        auto const lines = linesOf (engine, f, uid);

        if (lines.audioRow)
            audio.rows.push_back ({ key, name });
        if (lines.audioCol)
            audio.cols.push_back ({ key, name });
        if (lines.sideCol)
            audio.cols.push_back ({ key + ":side", name + " SIDE" });
        if (lines.midiRow)
            midi.rows.push_back ({ key, name });
        if (lines.midiCol)
            midi.cols.push_back ({ key, name });
    }

    for (int n = 1; n <= pairs (engine.getTotalNumOutputChannels()); ++n)
    {
        auto const key = "out:" + juce::String (n);
        audio.cols.push_back ({ key, engine.describe (key) });
    }

    for (auto const& name : engine.ports.outputs())
        midi.cols.push_back ({ "midiout:" + name, "MIDI OUT " + name });

    return plan;
}

void placeGates (Engine const& engine, GatesPlan& plan, float pageWidth)
{
    // Clearing first lets the same plan be placed again for another page width without doubling
    // its sockets.
    plan.cells.clear();
    placeGrid (engine, plan.audio, margin, margin, plan.cells);

    auto const& a = plan.audio.bounds;
    auto const midiWidth = labelWidth + pitch * (float) plan.midi.cols.size();
    // AUDIO must be placed before this, as its right edge decides. With 4 audio and 3 MIDI columns
    // that edge is 252, and 252 + 46 + 222 = 520: a page of 520 still stacks the grids, a wider
    // one sets them side by side.
    if (pageWidth > a.getRight() + besideGap + midiWidth)
        placeGrid (engine, plan.midi, a.getRight() + besideGap, margin, plan.cells);
    else
        placeGrid (engine, plan.midi, margin, a.getBottom() + underGap, plan.cells);
}

juce::Point<int> gatesExtent (GatesPlan const& plan)
{
    auto const both = plan.audio.bounds.getUnion (plan.midi.bounds);
    // Rounded up so that no fraction of a pixel is cut off: a lowest edge at 178 gives a height of
    // 178 + 6 + 18 = 202.
    return { (int) std::ceil (both.getRight() + margin), (int) std::ceil (both.getBottom() + margin + hintHeight) };
}

GatesPlan planGates (Engine const& engine, float pageWidth)
{
    auto plan = gateLines (engine);
    placeGates (engine, plan, pageWidth);
    return plan;
}

} // namespace varo::moravel::ui
