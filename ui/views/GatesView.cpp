/*
 * Shows the rig's possible gates as sockets and turns mouse input into changes to them. An edit of
 * the rig only marks the page dirty; the timer then calls rebuild, which has planGates work out
 * the grids and cells. The mouse handlers find a cell, ask the engine for the gate between its
 * ends and write changes to the engine, leaving the cells to the next rebuild. Between press and
 * release a socket is carried by its ends, so each step looks up its index afresh.
 */
#include "ui/views/GatesView.h"
#include "ui/MoravelPacing.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelLearnable.h"
#include "ui/views/GateMenu.h"
#include "ui/views/PageViewport.h"

namespace varo::moravel::ui
{
namespace
{
    constexpr int kTimerMs = 66;
    constexpr int kDragThreshold = 2;     // whole pixels up or down before a drag sets the amount
    // A drag of 120 pixels covers an amount of 1.0.
    constexpr float kPixelsPerWhole = 120.0f;

    juce::String percent (double amount)
    {
        return juce::String (juce::roundToInt (amount * 100.0)) + " %";
    }
} // namespace

GatesView::GatesView (Engine& e, Say s) : engine (e), say (std::move (s))
{
    openGateMenu = [this] (juce::String const& uid) { showGateMenu (engine, uid, say); };
    engine.rigTree.addListener (this);
    startTimer (kTimerMs);
}

GatesView::~GatesView()
{
    // The tree belongs to the engine, which must outlive this page. A listener left in it would be
    // called after the page is gone.
    engine.rigTree.removeListener (this);
}

void GatesView::rebuild()
{
    // In a viewport the matrices stand beside or under each other by the
    // width the page shows in; the page then takes the size they need.
    auto* port = findParentComponentOfClass<PageViewport>();
    // In a viewport the page may be wider than what shows, so the plan takes the viewport's width.
    // With its own width, an earlier growth would feed back into the layout.
    auto plan = planGates (engine, (float) (port != nullptr ? port->viewWidth() : getWidth()));
    // When fit changes the page's size, resized has already run rebuild a second time from inside
    // this call, and that inner pass filled the members. This plan is then dropped.
    if (port != nullptr && port->fit (gatesExtent (plan)))
        return;  // resized, and so rebuilt at the new size

    // Counted after the fit, so a rebuild that resizes the page counts once.
    ++rebuilds;
    dirty = false;
    audio = std::move (plan.audio);
    midi = std::move (plan.midi);
    cells = std::move (plan.cells);
    repaint();
}

int GatesView::cellAt (juce::Point<float> p) const
{
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].area.contains (p))
            return (int) i;
    return -1;
}

int GatesView::indexOf (GateSocket const& socket) const
{
    // An empty socket stands for none in hover and pressed, so it matches no cell.
    if (socket.isEmpty())
        return -1;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].socket() == socket)
            return (int) i;
    return -1;
}

juce::String GatesView::ends (Cell const& cell) const
{
    return engine.describe (cell.from) + " > " + engine.describe (cell.to);
}

juce::String GatesView::tooltipFor (Cell const& cell) const
{
    auto text = ends (cell);
    auto const gate = engine.findGate (cell.kind, cell.from, cell.to);

    if (! cell.ok)
        return text + (cell.from == cell.to ? ": CAN'T (A FIELD CAN'T RUN INTO ITSELF)"
                                            : ": CAN'T (MIDI CAN'T RUN IN A CIRCLE)");
    if (gate.isValid())
    {
        auto const on = rig::gateOn (gate);
        text << (cell.kind == rig::kAudio ? "  " + percent (rig::gateAmount (gate)) : juce::String ("  MIDI"));
        if (! on)
            text << "  CLOSED";
        // The engine's reason is added for an open gate only; a closed one just says CLOSED.
        auto const why = engine.gateWhy (rig::getString (gate, rig::uid));
        if (why.isNotEmpty() && on)
            text << "  |  " << why;
        return text;
    }
    // An audio loop is still offered, and the text only tells what it costs. A MIDI circle is
    // refused above.
    if (cell.kind == rig::kAudio && engine.wouldLoop (cell.from, cell.to))
        return text + ": CLICK TO DIG A LOOP (BACK UPHILL, ONE BLOCK LATE, THROUGH A SAFETY)";
    return text + ": CLICK TO DIG A GATE";
}

//==============================================================================
void GatesView::mouseMove (juce::MouseEvent const& event)
{
    auto const i = cellAt (event.position);
    auto const socket = i >= 0 ? cells[(size_t) i].socket() : GateSocket {};
    // Moves inside one socket end here, so the tooltip is built and the page painted only when the
    // mouse crosses to another.
    if (socket == hover)
        return;
    hover = socket;
    setTooltip (i >= 0 ? tooltipFor (cells[(size_t) i]) : juce::String());
    repaint();
}

void GatesView::mouseExit (juce::MouseEvent const&)
{
    hover = {};
    repaint();
}

void GatesView::mouseDown (juce::MouseEvent const& event)
{
    // Set by the first drag past the threshold and read by mouseUp, so a release after a drag
    // doesn't also open or close the gate.
    dragging = false;
    auto const i = cellAt (event.position);
    if (i < 0)
    {
        pressed = {};
        return;
    }

    auto const& cell = cells[(size_t) i];
    pressed = cell.socket();
    auto const gate = engine.findGate (cell.kind, cell.from, cell.to);

    if (isPopupClick (event))
    {
        if (gate.isValid() && openGateMenu)
            openGateMenu (rig::getString (gate, rig::uid));
        // Forgotten here, so the release that follows a popup click neither toggles nor digs.
        pressed = {};
        return;
    }
    // The drag counts from this amount and not from the current one, so its steps don't add up.
    if (gate.isValid())
        dragStart = (float) rig::gateAmount (gate);
}

void GatesView::mouseDrag (juce::MouseEvent const& event)
{
    // The socket pressed, as the page stands now: a rebuild since the press
    // may have moved it or taken it away.
    auto const i = indexOf (pressed);
    if (i < 0)
        return;
    auto const cell = cells[(size_t) i];
    auto const gate = engine.findGate (cell.kind, cell.from, cell.to);
    if (! gate.isValid() || cell.kind != rig::kAudio)
        return;

    auto const dy = event.getDistanceFromDragStartY();
    // Two pixels still count as a click, three start the drag. Once it has started, small
    // distances count too, so the amount can be brought back to where it began.
    if (! dragging && std::abs (dy) <= kDragThreshold)
        return;

    auto const uid = rig::getString (gate, rig::uid);
    // Up is negative in y, hence the minus: from 0.5, a drag 30 pixels up asks for 0.5 + 30 / 120
    // = 0.75. The last argument is true only for the first step of a drag.
    engine.setGateAmount (uid, dragStart - (float) dy / kPixelsPerWhole, ! dragging);
    dragging = true;
    // Read back from the engine, so the message shows the amount it holds, not the one asked for.
    say ("GATE  |  " + ends (cell) + "  |  " + percent (rig::gateAmount (engine.gate (uid))));
}

void GatesView::mouseUp (juce::MouseEvent const&)
{
    auto const was = pressed;
    pressed = {};
    if (was.isEmpty() || dragging)
        return;

    auto const i = indexOf (was);
    if (i < 0)
        return;  // the socket went while the button was down
    auto const cell = cells[(size_t) i];

    if (! cell.ok)
    {
        // A field's own socket: the engine digs nothing from a field into itself.
        say ("NO  |  " + ends (cell) + "  |  "
             + (cell.from == cell.to ? "A FIELD CAN'T RUN INTO ITSELF" : "THE WATER WOULD RUN BACK UPHILL"));
        return;
    }

    if (auto const gate = engine.findGate (cell.kind, cell.from, cell.to); gate.isValid())
    {
        engine.setGateOn (rig::getString (gate, rig::uid), ! rig::gateOn (gate));
        return;
    }

    auto const to = rig::parse (cell.to);
    // A MIDI port that is off is switched on before the gate into it is dug.
    if (to.kind == rig::End::midiOut && ! engine.portOn ("out", to.name))
        engine.setPortOn ("out", to.name, true);
    if (engine.addGate (cell.kind, cell.from, cell.to).isNotEmpty())
        say ("DUG  |  " + ends (cell));
}

void GatesView::mouseDoubleClick (juce::MouseEvent const& event)
{
    // Both releases of a double-click have gone through mouseUp by now, so a gate that was there
    // has been toggled twice and is open or closed as before.
    auto const i = cellAt (event.position);
    if (i < 0)
        return;
    auto const& cell = cells[(size_t) i];
    auto const gate = engine.findGate (cell.kind, cell.from, cell.to);
    if (! gate.isValid() || cell.kind != rig::kAudio)
        return;

    // 1.0 into the main end from anywhere, 0.5 from a field to any other end, and 1.0 for the
    // rest.
    auto const usual = cell.to == rig::kMain ? 1.0f : cell.from.startsWith ("field:") ? 0.5f : 1.0f;
    engine.setGateAmount (rig::getString (gate, rig::uid), usual, true);
}

//==============================================================================
void GatesView::resized()
{
    rebuild();
}

void GatesView::valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const&)
{
    // A burst of edits sets this many times but costs one rebuild at the next tick.
    dirty = true;
    pace (*this, kTimerMs);
}

void GatesView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    dirty = true;
    pace (*this, kTimerMs);
}

void GatesView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    dirty = true;
    pace (*this, kTimerMs);
}

void GatesView::valueTreeRedirected (juce::ValueTree&)
{
    dirty = true;
    pace (*this, kTimerMs);
}

void GatesView::timerCallback()
{
    if (dirty)
        rebuild();
    // Only a rebuild waits for it: an edit speeds it up again.
    pace (*this, isShowing() ? kTimerMs : kHiddenMs);
}

void GatesView::visibilityChanged()
{
    // Back to the quick pace at once, without waiting out a long hidden interval.
    if (isShowing())
        pace (*this, kTimerMs);
}

} // namespace varo::moravel::ui
