#pragma once

// THE GATES' matrices, worked out from the rig, the engine's channel counts,
// the live field nodes and the port hub: the rows (sources), the columns
// (destinations) and one 24 x 24 socket per row and column, placed on the
// page. No painting and no mouse here, so that tables of rigs can test it.

#include <vector>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
/** One row or column: an endpoint key and its display text. */
struct GateLine
{
    juce::String key;
    juce::String label;
};

/** One matrix: its title, the gate kind of its sockets, sources as rows,
    destinations as columns and where it sits on the page. */
struct GateGrid
{
    juce::String title;
    juce::String kind;
    std::vector<GateLine> rows;
    std::vector<GateLine> cols;
    juce::Rectangle<float> bounds;
};

/** Which socket: the gate kind and its two ends. An empty kind names none. */
struct GateSocket
{
    juce::String kind;
    juce::String from;
    juce::String to;

    bool isEmpty() const { return kind.isEmpty(); }
    bool operator== (GateSocket const& other) const
    {
        return kind == other.kind && from == other.from && to == other.to;
    }
    bool operator!= (GateSocket const& other) const { return ! (*this == other); }
};

/** One socket on the page; `ok` says whether a gate may be dug there. */
struct GateCell
{
    juce::String kind;
    juce::String from;
    juce::String to;
    juce::Rectangle<float> area;
    bool ok = true;

    GateSocket socket() const { return { kind, from, to }; }
};

/** Both matrices and every socket, audio first, row by row, column by column. */
struct GatesPlan
{
    GateGrid audio;
    GateGrid midi;
    std::vector<GateCell> cells;
};

namespace gatesLayout
{
    constexpr float labelWidth = 150.0f;  // the row labels' column
    constexpr float headHeight = 124.0f;  // the title and the turned column labels
    constexpr float pitch = 24.0f;        // one socket
    constexpr float margin = 6.0f;        // from the page's top left
    constexpr float besideGap = 46.0f;    // AUDIO to MIDI when side by side
    constexpr float underGap = 30.0f;     // AUDIO to MIDI when one under the other
    constexpr float hintHeight = 18.0f;   // the hint line at the page's foot
}

/** The rows and columns of both matrices as the rig and the engine stand now. */
GatesPlan gateLines (Engine const& engine);

/** Places both matrices on a page of that width and makes their sockets. */
void placeGates (Engine const& engine, GatesPlan& plan, float pageWidth);

/** The least page that holds both matrices and the hint line under them. */
juce::Point<int> gatesExtent (GatesPlan const& plan);

/** gateLines, then placeGates. */
GatesPlan planGates (Engine const& engine, float pageWidth);

/** Whether a gate may be dug at a socket. An existing gate is always ok; a
    field never runs into itself; a new MIDI gate must not close a circle. */
bool socketOk (Engine const& engine, juce::String const& kind, juce::String const& from, juce::String const& to);

} // namespace varo::moravel::ui
