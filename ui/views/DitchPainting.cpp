// How THE DITCH draws itself: titles, gates (bed, water, drops), stones, the
// empty-ditch hint, then the cards with their lamps over them, and over
// everything the gates' knobs and the label of the gate under the mouse (a
// knob or a label is never hidden by a card), and the dig line.

#include "ui/views/DitchView.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/MoravelLook.h"
#include "ui/views/DitchCurves.h"

namespace varo::moravel::ui
{
namespace
{
    // Looks the skin up again on each call, so a change of skin shows at the next paint and
    // nothing here holds an old palette.
    Palette const& palette() { return getPalette (currentSkin()); }

    // The alpha given here replaces whatever alpha the palette value carries: 0x99 is 153 of 255,
    // so 60 % opaque.
    juce::Colour role (juce::uint32 argb, int alpha = 0xff)
    {
        return juce::Colour (argb).withAlpha ((juce::uint8) alpha);
    }

    /** Secondary text, made legible on the panel. */
    juce::Colour quiet()
    {
        auto const& p = palette();
        return legible::reach (role (p.dim), role (p.panel), 5.0f);
    }

    // An S-curve that leaves a to the right and reaches b from the left, since both handles are
    // level with their ends. The handles are 45 % of the horizontal distance: from x 100 to x 300
    // they are 90 long and stand at 190 and 210. With b straight below a that would be 0 and the
    // curve a plain line, so `least` keeps the bend.
    juce::Path curve (juce::Point<float> a, juce::Point<float> b, float least)
    {
        auto const k = juce::jmax (0.45f * std::abs (b.x - a.x), least);
        juce::Path path;
        path.startNewSubPath (a);
        path.cubicTo (a.x + k, a.y, b.x - k, b.y, b.x, b.y);
        return path;
    }

    void strokeDashed (juce::Graphics& g, juce::Path const& path, float on, float off, float width)
    {
        juce::Path dashed;
        float const pattern[] = { on, off };
        // The result is the outline of the dashes, not a centre line, which is why it is filled
        // and not stroked. The last argument is the number of lengths in the pattern.
        juce::PathStrokeType (width).createDashedStroke (dashed, path, pattern, 2);
        g.fillPath (dashed);
    }

    void strokeRound (juce::Graphics& g, juce::Path const& path, float width)
    {
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
} // namespace

//==============================================================================
void DitchView::paint (juce::Graphics& g)
{
    // Both lists are filled anew by paintGate(). JUCE paints the children after this and then
    // calls paintOverChildren(), which draws its knobs from drawnGates, so the gates have to be
    // worked out here even though their knobs come later.
    gateHits.clear();
    drawnGates.clear();

    g.setFont (LookAndFeel::data (8.5f));
    g.setColour (quiet());
    g.drawText ("THE RIVER", juce::Rectangle<float> (18.0f, 4.0f, 136.0f, 12.0f), juce::Justification::centred);
    g.drawText ("THE OUTLET", juce::Rectangle<float> ((float) getWidth() - 154.0f, 4.0f, 136.0f, 12.0f),
                juce::Justification::centred);

    // Tree order matters: each gate's knob keeps away from the knobs of the gates before it.
    for (auto const& gate : rig::container (engine.rigTree, rig::GATES))
        if (gate.hasType (rig::GATE))
            paintGate (g, gate);

    for (auto const& stone : stones)
        paintStone (g, stone);

    // The hint keeps 180 pixels free on each side, clear of the two headings, which reach 154
    // pixels in. On a page narrower than 360 its box has no width instead of a negative one.
    if (cards.empty())
    {
        g.setFont (LookAndFeel::heading (13.0f));
        g.setColour (quiet());
        g.drawText ("AN EMPTY DITCH.  + ADD A VARO PRODUCT, OR RIGHT-CLICK THE GROUND",
                    juce::Rectangle<int> (180, 0, juce::jmax (0, getWidth() - 360), getHeight()),
                    juce::Justification::centred);
    }
}

// Draws one gate's line under the cards and records what later steps need: its hit area in
// gateHits and its knob in drawnGates.
void DitchView::paintGate (juce::Graphics& g, juce::ValueTree const& gate)
{
    auto const& p = palette();
    auto const uid = rig::getString (gate, rig::uid);
    auto const kind = rig::getString (gate, rig::kind);
    juce::Point<float> a, b;
    // A gate with an end that has no card or stone leaves no line, no hit area and no knob.
    if (! endPoint (rig::getString (gate, rig::src), true, kind, a)
        || ! endPoint (rig::getString (gate, rig::dst), false, kind, b))
        return;

    std::vector<juce::Rectangle<float>> covers;
    for (auto const& card : cards)
        covers.push_back (card->getBounds().toFloat());

    auto const path = ditch::gateCurve (a, b, covers, getLocalBounds().toFloat());
    auto const on = rig::gateOn (gate);
    auto const why = engine.gateWhy (uid);
    auto const amount = (float) rig::gateAmount (gate);
    // A reason alone does not make a gate hot: it must also be open and let something through. A
    // closed gate, or one at 0, keeps its usual colour.
    auto const broken = why.isNotEmpty() && on && amount > 0.0f;
    auto const midi = kind == rig::kMidi;
    // Broken comes before the kind, so a broken MIDI gate is hot and not gold.
    auto const colour = broken ? p.hot : midi ? p.gold : p.water;
    auto const highlighted = uid == hoverGate || uid == grabbedGate;

    // The hit area is a band of 12 pixels around the line, 6 to each side, wider than anything
    // drawn, so that a thin line can still be pointed at. It is kept for closed gates too.
    juce::Path hit;
    juce::PathStrokeType (12.0f).createStrokedPath (hit, path);
    gateHits[uid] = hit;

    // Limited for drawing only, so an amount above 1 gives no wider water and no bar taller than
    // the knob.
    auto const a01 = juce::jlimit (0.0f, 1.0f, amount);

    if (midi)
    {
        // The dashes of a MIDI gate show open or closed by their opacity, 90 % or 30 %. The amount
        // has no part in them.
        g.setColour (role (colour, on ? 0xe6 : 0x4c));
        strokeDashed (g, path, 2.0f, 4.0f, highlighted ? 2.4f : 1.6f);
    }
    else
    {
        g.setColour (role (p.deep));
        strokeRound (g, path, 7.0f);
        if (a01 > 0.0f && on)
        {
            g.setColour (role (colour, highlighted ? 0xf2 : 0xb2));
            // The water is 1.2 wide just above amount 0 and 5.2 at 1, with 3.2 at a half. The bed
            // below is 7 wide, so a rim of it stays visible even at full flow.
            strokeRound (g, path, a01 * 4.0f + 1.2f);
            if (engine.clock.playing.load() && ! broken)
            {
                g.setColour (role (p.text, 0x59));
                auto const length = path.getLength();
                auto const size = a01 * 1.4f + 1.6f;
                // Drops stand 18 pixels apart and flow shifts them all. With flow at 0.5 the shift
                // is 20, which wraps to 2, so drops stand at 2, 20, 38 and so on. As the wrap
                // equals the spacing, the row moves on without a jump.
                for (auto s = std::fmod (flow * 40.0f, 18.0f); s < length; s += 18.0f)
                {
                    auto const at = path.getPointAlongPath (s);
                    g.fillEllipse (at.x - size / 2.0f, at.y - size / 2.0f, size, size);
                }
            }
        }
        else
        {
            // A closed gate, or an open one at 0, shows thin dim dashes on its bed.
            g.setColour (role (p.dim, 0x99));
            strokeDashed (g, path, 5.0f, 5.0f, 1.2f);
        }
    }

    // Its knob goes over the cards (paintOverChildren), where no card or
    // earlier knob stands if the curve has such a place.
    std::vector<juce::Rectangle<float>> knobs;
    for (auto const& drawn : drawnGates)
        knobs.push_back (ditch::knobBox (drawn.knob));
    // Keeps the colour, amount and reason as they are now, so that the knob agrees with the line
    // drawn in the same paint.
    drawnGates.push_back ({ uid, ditch::knobPoint (path, covers, knobs), colour, a01, on, midi, rig::gateLoop (gate), why });
}

void DitchView::paintKnob (juce::Graphics& g, DrawnGate const& gate)
{
    auto const& p = palette();
    auto const m = gate.knob;

    // The knob: its bar fills from the bottom with the amount.
    auto const knob = ditch::knobBox (m);
    g.setColour (role (p.deep));
    g.fillRect (knob);
    g.setColour (role (gate.on ? gate.colour : p.dim));
    g.drawRect (knob, 1.0f);
    if (gate.on)
    {
        g.setColour (role (gate.colour));
        // The bar has 9 pixels of travel around the knob's centre. At amount 0.25 it starts 2.25
        // below the centre and is 2.25 high, so it ends at 4.5 below, where the bar ends at any
        // amount.
        g.fillRect (juce::Rectangle<float> (m.x - 2.0f, m.y - 4.5f + 9.0f * (1.0f - gate.amount), 4.0f,
                                            juce::jmax (0.0f, 9.0f * gate.amount)));
    }

    // Only the gate under the mouse or the one being dragged goes on to its label.
    if (gate.uid != hoverGate && gate.uid != grabbedGate)
        return;

    auto const label = gateLabel (gate);
    auto const font = LookAndFeel::data (9.0f);
    g.setFont (font);
    auto const width = font.getStringWidthFloat (label) + 12.0f;
    // Centred on the knob, kept on the page.
    auto const left = juce::jlimit (0.0f, juce::jmax (0.0f, (float) getWidth() - width), m.x - width / 2.0f);
    // The label ends 11 pixels above the knob's centre. The inner jmax in the line above keeps the
    // upper limit from falling below 0 when the label is wider than the page, as jlimit needs its
    // limits in order.
    juce::Rectangle<float> const box { left, m.y - 24.0f, width, 13.0f };
    g.setColour (role (p.deep, 0xd9));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (role (p.text));
    g.drawText (label, box, juce::Justification::centred);
}

// DrawnGate holds no ends, so the gate is looked up in the rig again by its uid. An audio gate at
// 0.5 reads as source, " > ", destination and "50 %".
juce::String DitchView::gateLabel (DrawnGate const& gate) const
{
    auto const tree = rig::findByUid (rig::container (engine.rigTree, rig::GATES), gate.uid);
    juce::String label = engine.describe (rig::getString (tree, rig::src)) + " > "
                         + engine.describe (rig::getString (tree, rig::dst)) + "  ";
    label << (gate.midi ? "MIDI" + engine.describeShape (gate.uid)
                        : juce::String (juce::roundToInt (gate.amount * 100.0f)) + " %");
    if (gate.loop)
        label << "  LOOP (BACK UPHILL, ONE BLOCK LATE)";
    if (! gate.on)
        label << "  CLOSED";
    // Unlike the hot colour, the reason does not depend on the amount: an open gate at 0 still
    // tells its reason here.
    if (gate.why.isNotEmpty() && gate.on)
        label << "  |  " << gate.why;
    return label;
}

void DitchView::paintStone (juce::Graphics& g, Stone const& stone)
{
    auto const& p = palette();
    auto const b = stone.bounds;
    g.setColour (role (p.deep));
    g.fillRoundedRectangle (b, 3.0f);
    g.setColour (role (p.edge));
    g.drawRoundedRectangle (b, 3.0f, 1.0f);

    g.setFont (LookAndFeel::font (11.0f));
    g.setColour (role (p.text, 0xd9));
    g.drawFittedText (stone.label, b.toNearestInt().reduced (10, 2), juce::Justification::centred, 1, 0.7f);

    // A spout has its socket on the right edge and other stones on the left, the same points
    // endPoint() gives for the end of a gate. Only a spout gets the filled centre.
    juce::Point<float> const centre { stone.spout ? b.getRight() : b.getX(), b.getCentreY() };
    auto const socket = stone.midi ? p.gold : p.water;
    auto const ring = juce::Rectangle<float> (8.0f, 8.0f).withCentre (centre);
    g.setColour (role (p.deep));
    g.fillEllipse (ring);
    if (stone.spout)
    {
        g.setColour (role (socket));
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (centre));
    }
    g.setColour (role (socket));
    g.drawEllipse (ring, 1.0f);
}

void DitchView::paintOverChildren (juce::Graphics& g)
{
    // The knobs over the cards, the label of the gate under the mouse last.
    for (auto const& gate : drawnGates)
        if (gate.uid != hoverGate && gate.uid != grabbedGate)
            paintKnob (g, gate);
    // A second pass, so that no other knob covers this gate's label.
    for (auto const& gate : drawnGates)
        if (gate.uid == hoverGate || gate.uid == grabbedGate)
            paintKnob (g, gate);

    if (! digging)
        return;
    auto const& p = palette();
    g.setColour (role (digKind == rig::kMidi ? p.gold : p.water, 0xe6));
    // Handles of at least 30 keep the line leaving the spout to the right even while the mouse is
    // straight below it or to its left.
    strokeDashed (g, curve (digStart, digEnd, 30.0f), 6.0f, 4.0f, 2.0f);
}

//==============================================================================
void DitchView::Card::paint (juce::Graphics& g)
{
    // Remembers what this paint shows. repaintWhatChanged() compares against it, so a value drawn
    // below but not held in Shown would not get repainted by the timer when it changes.
    shown = shownNow();
    auto const& p = palette();
    auto const w = (float) juce::jmax (0, getWidth() - 1);
    auto const h = (float) juce::jmax (0, getHeight() - 1);
    auto const right = 0.5f + w;
    auto const bottom = 0.5f + h;
    auto const why = shown.why;

    LookAndFeel::drawPanel (g, { 0.5f, 0.5f, w, h }, {}, on && alive);

    // Furrows.
    g.setColour (role (p.outline, 0x8c));
    // A card too narrow for furrows gets none, as their width would be negative.
    if (right - 14.0f > 22.5f)
        for (auto y = 30.5f; y < bottom - 26.0f; y += 6.0f)
            g.fillRect (juce::Rectangle<float> (22.5f, std::floor (y), right - 14.0f - 22.5f, 1.0f));

    g.setFont (LookAndFeel::heading (13.0f));
    g.setColour (! alive ? role (p.hot) : on ? role (p.text) : quiet());
    g.drawFittedText (rig::shortName (product), { 26, 6, juce::roundToInt (w - 32.0f), 18 },
                      juce::Justification::centredLeft, 1, 0.6f);

    g.setFont (LookAndFeel::data (8.5f));
    g.setColour (quiet());
    g.drawText (kind, juce::Rectangle<float> (26.0f, 22.0f, 90.0f, 10.0f), juce::Justification::centredLeft);
    // The same test and rounding as in shownNow(); if the two differ, the figure on screen goes
    // stale. Anything above 0.005 rounds to at least 1, so "0% CPU" is not shown.
    if (alive && cpu > 0.005f && w > 150.0f)
        g.drawText (juce::String (juce::roundToInt (cpu * 100.0f)) + "% CPU",
                    juce::Rectangle<float> (right - 70.0f, 22.0f, 62.0f, 10.0f), juce::Justification::centredRight);

    if (hasOut)
    {
        g.setColour (role (p.deep));
        // repaintWhatChanged() asks for just this strip and a pixel around it, so moving the strip
        // means changing the area there too.
        g.fillRect (juce::Rectangle<float> (12.0f, bottom - 25.0f, w - 24.0f, 3.0f));
        g.setColour (role (meter > 1.0f ? p.hot : p.water));
        g.fillRect (juce::Rectangle<float> (12.0f, bottom - 25.0f, juce::jmax (0.0f, (w - 24.0f) * juce::jlimit (0.0f, 1.0f, meter)), 3.0f));
    }

    if (why.isNotEmpty())
    {
        auto const font = LookAndFeel::data (8.0f);
        g.setFont (font);
        auto const sw = font.getStringWidthFloat (why);
        // With a side chain the text starts at 40, clear of the SIDE caption. On a card 200 wide,
        // w is 199 and 145 pixels are left, so a reason 180 wide takes two lines and a box 25 high
        // instead of 13.
        auto const avail = std::floor (w) - (hasSide ? 54.0f : 28.0f);
        auto const x = hasSide ? 40.0f : 14.0f;
        auto const twoLines = sw > avail;
        auto const height = twoLines ? 25.0f : 13.0f;
        g.setColour (role (p.deep, 0xd9));
        g.fillRect (juce::Rectangle<float> (x - 4.0f, 42.0f, juce::jmax (0.0f, juce::jmin (sw, avail) + 8.0f), height));
        g.setColour (alive ? role (p.gold, 0xd9) : role (p.hot));
        g.drawFittedText (why, juce::Rectangle<float> (x, 42.0f, avail, height).toNearestInt(),
                          juce::Justification::centredLeft, twoLines ? 2 : 1, 0.7f);
    }

    // The boxes below have their centres at heights 38, 56 and 74. Gates end at the heights
    // socketOffset() gives, so the two have to agree for a line to meet its socket.
    auto const socket = [&g, &p] (juce::Rectangle<float> box, juce::Colour ringColour)
    {
        g.setColour (role (p.deep));
        g.fillEllipse (box);
        g.setColour (ringColour);
        g.drawEllipse (box, 1.0f);
    };
    if (hasIn)
        socket ({ -3.0f, 33.5f, 9.0f, 9.0f }, role (p.water));
    if (hasSide)
        socket ({ -3.0f, 51.5f, 9.0f, 9.0f }, role (p.water, 0x99));
    if (takesMidi)
        socket ({ -3.0f, 69.5f, 9.0f, 9.0f }, role (p.gold));

    // An outgoing socket is the same ring on the right edge with a filled middle, 2 pixels in from
    // the ring on each side.
    auto const spout = [&] (float y, juce::uint32 colour)
    {
        socket ({ w - 5.0f, y, 9.0f, 9.0f }, role (colour));
        g.setColour (role (colour));
        g.fillEllipse (w - 3.0f, y + 2.0f, 5.0f, 5.0f);
    };
    if (hasOut)
        spout (33.5f, p.water);
    if (makesMidi)
        spout (69.5f, p.gold);

    if (hasSide)
    {
        g.setFont (LookAndFeel::data (7.5f));
        g.setColour (quiet());
        g.drawText ("SIDE", juce::Rectangle<float> (10.0f, 51.0f, 30.0f, 10.0f), juce::Justification::centredLeft);
    }
}

// Shows the toggle state that refresh() copies from the rig. A click does not change it directly.
void DitchView::Card::Light::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto const& p = palette();
    auto const circle = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (role (getToggleState() ? p.water : p.deep));
    g.fillEllipse (circle);
    g.setColour (role (highlighted ? p.text : p.edge));
    g.drawEllipse (circle, 1.0f);
}

} // namespace varo::moravel::ui
