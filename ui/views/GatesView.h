#pragma once

// THE GATES: every gate the rig could have, as two matrices of sockets, AUDIO
// and MIDI, sources as rows and destinations as columns. A click digs a gate
// or opens and closes it, a vertical drag sets an audio gate's amount, a
// double-click puts the amount back to its usual value and a popup click
// opens the gate menu.
//
// The page rebuilds from the rig on its 66 ms timer once the rig changed.
// The socket under the mouse and the one pressed are kept by what they are
// (kind and two ends), not by place: a rebuild while the button is held can
// move, add or remove sockets, and the release then finds its socket again,
// or nothing.

#include <functional>
#include <vector>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/views/GatesLayout.h"

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
class GatesView : public juce::Component,
                  public juce::SettableTooltipClient,
                  public juce::ValueTree::Listener,
                  public juce::Timer
{
public:
    using Say = std::function<void (juce::String const&)>;
    using Line = GateLine;
    using Grid = GateGrid;
    using Cell = GateCell;

    /** Listens to the rig and starts its timer; the first layout rebuilds. */
    GatesView (Engine& engine, Say say);
    ~GatesView() override;

    void mouseMove (juce::MouseEvent const& event) override;
    void mouseExit (juce::MouseEvent const& event) override;
    void mouseDown (juce::MouseEvent const& event) override;
    void mouseDrag (juce::MouseEvent const& event) override;
    void mouseUp (juce::MouseEvent const& event) override;
    void mouseDoubleClick (juce::MouseEvent const& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void timerCallback() override;
    void visibilityChanged() override;

    /** Rebuilds both grids and every socket, lays them out and repaints. */
    void rebuild();

    /** The index in `cells` of the socket under a point, or -1. */
    int cellAt (juce::Point<float> p) const;

    /** The index in `cells` of that socket as the page stands now, or -1. */
    int indexOf (GateSocket const& socket) const;

    /** The tooltip of a socket. */
    juce::String tooltipFor (Cell const& cell) const;

    Engine& engine;
    Say say;
    Grid audio;
    Grid midi;
    std::vector<Cell> cells;
    GateSocket hover;    // the socket under the mouse, empty for none
    GateSocket pressed;  // the socket pressed, empty for none
    float dragStart = 0.0f;
    bool dragging = false;
    bool dirty = false;

    /** Opens the gate menu of a gate; tests put a recorder here. */
    std::function<void (juce::String const& gateUid)> openGateMenu;

    /** How many times rebuild ran. */
    int rebuilds = 0;

private:
    void paintGrid (juce::Graphics& g, Grid const& grid);
    juce::String ends (Cell const& cell) const;

    JUCE_DECLARE_NON_COPYABLE (GatesView)
};

} // namespace varo::moravel::ui
