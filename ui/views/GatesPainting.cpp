// THE GATES' painting: both matrices with their titles, turned column labels,
// banded rows, column lines and sockets, and the hint line at the bottom.
// The page paints no background of its own.

#include "ui/views/GatesView.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelLook.h"
#include "ui/MoravelLookInk.h"

namespace varo::moravel::ui
{
namespace
{
    using namespace gatesLayout;

    juce::Colour secondary()
    {
        auto const& p = ink::palette();
        return legible::reach (juce::Colour (p.dim), juce::Colour (p.panel), 5.0f);
    }
} // namespace

// The hint line sets its font and colour after the grids, because painting them leaves others set.
// Its 18 pixels match the hintHeight that the page extent reserves.
void GatesView::paint (juce::Graphics& g)
{
    paintGrid (g, audio);
    paintGrid (g, midi);

    g.setFont (LookAndFeel::data (9.0f));
    g.setColour (secondary());
    g.drawText ("CLICK A SOCKET TO DIG A GATE  |  CLICK A GATE TO OPEN / CLOSE  |  DRAG IT FOR ITS AMOUNT  |  RIGHT-CLICK FOR MORE",
                getLocalBounds().removeFromBottom (18), juce::Justification::centred, false);
}

// Works from the bounds and cells the layout left behind. Bands go down first, then column lines,
// then sockets, so that each lies over the one before.
void GatesView::paintGrid (juce::Graphics& g, Grid const& grid)
{
    auto const& p = ink::palette();
    auto const accent = juce::Colour (grid.kind == rig::kMidi ? p.gold : p.water);
    auto const x = grid.bounds.getX();
    auto const y = grid.bounds.getY();
    auto const w = grid.bounds.getWidth();

    g.setFont (LookAndFeel::heading (12.0f));
    g.setColour (ink::of (p.text, 0xd9));
    g.drawText (grid.title, juce::Rectangle<float> (x, y, 140.0f, 16.0f), juce::Justification::centredLeft, true);

    g.setFont (LookAndFeel::data (8.5f));
    g.setColour (secondary());
    g.drawText ("FROM  \\  TO", juce::Rectangle<float> (x, y + 106.0f, 140.0f, 14.0f), juce::Justification::centredLeft, false);

    // Column labels, reading upwards from just above their sockets.
    g.setFont (LookAndFeel::font (11.0f));
    g.setColour (ink::of (p.text, 0xcc));
    for (size_t c = 0; c < grid.cols.size(); ++c)
    {
        // Half a socket (12) centres the label on its column, and 118 leaves 6 pixels above the
        // sockets, which start at 124.
        juce::Point<float> const pivot (x + labelWidth + pitch * (float) c + 12.0f, y + 118.0f);
        // Restores the transform at the end of each pass; without it the turns would add up from
        // label to label.
        juce::Graphics::ScopedSaveState turned (g);
        // A quarter turn anticlockwise makes the 100 pixel text box run upwards, from y + 118 to y
        // + 18, just under the title, which ends at y + 16.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, pivot.x, pivot.y));
        g.drawText (grid.cols[c].label, juce::Rectangle<float> (pivot.x, pivot.y - 12.0f, 100.0f, 24.0f),
                    juce::Justification::centredLeft, true);
    }

    // Rows: a band under every other one, the label right aligned.
    for (size_t r = 0; r < grid.rows.size(); ++r)
    {
        auto const top = y + headHeight + pitch * (float) r;
        if (r % 2 == 0)
        {
            g.setColour (ink::of (p.panel, 0x80));
            g.fillRect (juce::Rectangle<float> (x, top, w, pitch));
        }
        g.setColour (ink::of (p.text, 0xcc));
        // The label ends 10 pixels short of the sockets. A long name is squeezed to 70 % of its
        // width before it is shortened.
        g.drawFittedText (grid.rows[r].label, juce::Rectangle<float> (x + 4.0f, top, 136.0f, pitch).toNearestInt(),
                          juce::Justification::centredRight, 1, 0.7f);
    }

    // Without rows the lines would have no height.
    if (! grid.rows.empty())
    {
        g.setColour (juce::Colour (p.outline));
        // One line more than there are columns, so that the last column is closed on its right: 3
        // columns take 4 lines.
        for (size_t c = 0; c <= grid.cols.size(); ++c)
            g.fillRect (juce::Rectangle<float> (std::floor (x + labelWidth + pitch * (float) c), y + headHeight, 1.0f,
                                                grid.bounds.getBottom() - (y + headHeight)));
    }

    for (auto const& cell : cells)
    {
        // Both grids share one list of cells, so each picks out its own by kind.
        if (cell.kind != grid.kind)
            continue;
        // Leaves a 14 x 14 box inside the 24 x 24 socket; the whole socket remains the cell's
        // area.
        auto const box = cell.area.reduced (5.0f);
        auto const hovered = cell.socket() == hover;

        // A cross of 8 x 8 marks a socket where no gate may be dug. It ignores the mouse, so
        // hovering does not light it.
        if (! cell.ok)
        {
            auto const in = box.reduced (3.0f);
            g.setColour (juce::Colour (p.outline));
            g.drawLine ({ in.getTopLeft(), in.getBottomRight() }, 1.0f);
            g.drawLine ({ in.getTopRight(), in.getBottomLeft() }, 1.0f);
            continue;
        }

        // Looked up at each paint, so a gate's amount and switch show as they are now without a
        // new layout.
        auto const gate = engine.findGate (cell.kind, cell.from, cell.to);
        if (gate.isValid())
        {
            auto const on = rig::gateOn (gate);
            // A MIDI gate has no amount and fills its box; an audio amount is clamped so the fill
            // cannot leave the box.
            auto const level = cell.kind == rig::kMidi ? 1.0f : juce::jlimit (0.0f, 1.0f, (float) rig::gateAmount (gate));
            // A reason for being dry counts as trouble only when the gate is open with an amount
            // above 0; otherwise no flow is expected.
            auto const troubled = engine.gateWhy (rig::getString (gate, rig::uid)).isNotEmpty() && level > 0.0f && on;
            auto const colour = troubled ? juce::Colour (p.hot) : accent;

            g.setColour (juce::Colour (p.deep));
            g.fillRect (box);
            if (on)
            {
                g.setColour (colour.withAlpha ((juce::uint8) 0xd9));
                // Moving only the top keeps the fill standing on the box's floor: at 0.25 the top
                // drops 10.5 of 14 pixels and 3.5 stay filled.
                auto const fill = box.withTop (box.getY() + (1.0f - level) * box.getHeight());
                g.fillRect (fill);
            }
            // Drawn over the fill to stay visible. The mouse takes precedence, then the open
            // gate's colour, then dim for a closed one.
            g.setColour (hovered ? juce::Colour (p.text) : on ? colour : juce::Colour (p.dim));
            g.drawRect (box, 1.0f);
            continue;
        }

        // Only a free socket that may be dug gets this far; it shows a small ring, brighter under
        // the mouse.
        g.setColour (hovered ? ink::of (p.text, 0x99) : juce::Colour (p.edge));
        auto const centre = box.getCentre();
        g.drawEllipse (centre.x - 3.0f, centre.y - 3.0f, 6.0f, 6.0f, 1.0f);
    }
}

} // namespace varo::moravel::ui
