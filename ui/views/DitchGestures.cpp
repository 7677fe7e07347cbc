// THE DITCH under the mouse: hovering (cursor, tooltip, the gate under the
// pointer), digging from a spout to a card or an outlet stone, dragging an
// audio gate's amount, clicking a gate open or closed, double-clicking it back
// to its usual amount, opening a product from its card's title strip, and the
// popup clicks that open the gate, card and ground menus.

#include "ui/views/DitchView.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "ui/views/DitchCurves.h"
#include "ui/views/DitchMenus.h"
#include "ui/views/GateMenu.h"

namespace varo::moravel::ui
{
namespace
{
    // The reach is sideways only, so cards stacked in one column don't grow into each other's
    // rows.
    constexpr float kCardReach = 6.0f;      // a card reaches this far left and right
    constexpr float kStoneReach = 6.0f;     // a stone reaches this far all round
    constexpr float kTitleHeight = 24.0f;   // the title strip along a card's top
    constexpr float kTitleIndent = 22.0f;   // the strip starts right of the lamp
    constexpr int kDragThreshold = 3;       // px before a gate's amount moves
    constexpr float kAmountTravel = 160.0f; // px for the whole range of an amount
    constexpr float kKnobReach = 3.0f;      // a knob takes clicks this far round it

    /** Whether p lies in the strip along the card's top that opens its product. */
    bool inTitleStrip (juce::Rectangle<float> card, juce::Point<float> p)
    {
        // No lower limit on y is tested here: callers pass a card that cardAt has just found under
        // p, which settles the top edge. A card at x 100, y 50 and 176 wide has its strip from x
        // 122 up to but not including 276, above y 74.
        return p.x >= card.getX() + kTitleIndent && p.x < card.getRight() && p.y < card.getY() + kTitleHeight;
    }

    juce::String ends (Engine const& engine, juce::ValueTree const& gate)
    {
        return engine.describe (rig::getString (gate, rig::src)) + " > " + engine.describe (rig::getString (gate, rig::dst));
    }

    /** The amount a gate goes back to: full to the main out, half from one
        field into another, full from anywhere else. */
    float usualAmount (juce::ValueTree const& gate)
    {
        // The destination is tested before the source, so a field into the main out gets 1.0 and
        // not 0.5. A field's gate to anywhere else, a side chain included, gets 0.5 from the line
        // below.
        if (rig::getString (gate, rig::dst) == rig::kMain)
            return 1.0f;
        return rig::parse (rig::getString (gate, rig::src)).kind == rig::End::field ? 0.5f : 1.0f;
    }
} // namespace

//==============================================================================
juce::String DitchView::gateAt (juce::Point<float> p) const
{
    // Last drawn is tested first, so the topmost knob wins. Knobs come before the cards because a
    // knob still takes clicks where it lies over one. With the reach of 3 px, the 7 x 12 box
    // answers over 13 x 18.
    for (auto drawn = drawnGates.rbegin(); drawn != drawnGates.rend(); ++drawn)
        if (ditch::knobBox (drawn->knob).expanded (kKnobReach).contains (p))
            return drawn->uid;

    // A card or a stone hides the curves behind it.
    for (auto const& card : cards)
        if (card->getBounds().toFloat().contains (p))
            return {};
    for (auto const& stone : stones)
        if (stone.bounds.contains (p))
            return {};

    // Curves follow the same last-drawn-first order. A gate with no entry in gateHits can be
    // caught by its knob above, but not here.
    for (auto drawn = drawnGates.rbegin(); drawn != drawnGates.rend(); ++drawn)
        if (auto const area = gateHits.find (drawn->uid); area != gateHits.end() && area->second.contains (p))
            return drawn->uid;
    return {};
}

// Widened so that a drop on a socket or spout at the card's edge still counts as the card. Where
// two widened boxes meet, the earlier entry in cards wins.
DitchView::Card* DitchView::cardAt (juce::Point<float> p) const
{
    for (auto const& card : cards)
    {
        auto const b = card->getBounds().toFloat();
        if (b.withX (b.getX() - kCardReach).withWidth (b.getWidth() + 2.0f * kCardReach).contains (p))
            return card.get();
    }
    return nullptr;
}

// The reach serves drops and popup clicks; gateAt tests the bare bounds, so a curve close beside a
// stone can still be grabbed.
DitchView::Stone const* DitchView::stoneAt (juce::Point<float> p) const
{
    for (auto const& stone : stones)
        if (stone.bounds.expanded (kStoneReach).contains (p))
            return &stone;
    return nullptr;
}

//==============================================================================
void DitchView::mouseMove (juce::MouseEvent const& event)
{
    auto const p = event.position;
    // Repaints when the gate under the pointer changes, not on every small movement.
    if (auto const under = gateAt (p); under != hoverGate)
    {
        hoverGate = under;
        repaint();
    }

    juce::String key, kind;
    juce::Point<float> at;
    // Spout, then gate, then title strip: the same precedence as in mouseDown, so that cursor and
    // tooltip announce what a press there will do. Keep the two in step.
    if (spoutAt (p, key, kind, at))
    {
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        setTooltip ("DRAG FROM HERE TO DIG A " + juce::String (kind == rig::kMidi ? "MIDI" : "")
                    + " GATE: to a field or an outlet stone");
        return;
    }
    if (hoverGate.isNotEmpty())
    {
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        setTooltip ("A GATE: drag up / down for its AMOUNT, click to OPEN / CLOSE, double-click: back to default, "
                    "right-click for more");
        return;
    }
    if (auto const* card = cardAt (p); card != nullptr && inTitleStrip (card->getBounds().toFloat(), p))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setTooltip ("Open " + rig::shortName (card->product)
                    + "'s own window (right-click: TURN OFF, RESET, ADD AFTER, SEND TO, REMOVE)");
        return;
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
    setTooltip ({});
}

void DitchView::mouseExit (juce::MouseEvent const&)
{
    hoverGate = {};
    repaint();
}

// Sets up what mouseDrag and mouseUp go on with: digging or grabbedGate, or neither. A popup click
// returns before either is set, so its release changes nothing.
void DitchView::mouseDown (juce::MouseEvent const& event)
{
    moved = false;
    auto const p = event.position;

    if (isPopupClick (event))
    {
        if (auto const uid = gateAt (p); uid.isNotEmpty())
        {
            // The handler holds the engine and a copy of say, not the page, so it doesn't depend
            // on the page still being there. The engine has to outlive the open menu.
            auto& e = engine;
            showMenu (buildGateMenu (engine, uid),
                      [&e, uid, s = say] (int item) { handleGateMenu (e, uid, s, item); });
        }
        else if (auto* card = cardAt (p))
            fieldMenu (*card);
        else if (stoneAt (p) == nullptr)
            groundMenu();
        return;
    }

    juce::String key, kind;
    juce::Point<float> at;
    if (spoutAt (p, key, kind, at))
    {
        digging = true;
        digSource = key;
        digKind = kind;
        digStart = at;
        digEnd = p;
        return;
    }
    if (auto const uid = gateAt (p); uid.isNotEmpty())
    {
        grabbedGate = uid;
        // Keeps the amount at the press, so that each drag event works from it and the whole
        // distance, and rounding doesn't add up along the way.
        grabStart = (float) rig::gateAmount (engine.gate (uid));
        return;
    }
    if (auto const* card = cardAt (p); card != nullptr && inTitleStrip (card->getBounds().toFloat(), p) && openProduct)
        openProduct (card->uid);
}

void DitchView::mouseDrag (juce::MouseEvent const& event)
{
    if (digging)
    {
        digEnd = event.position;
        repaint();
        return;
    }
    // A MIDI gate's amount isn't dragged: moved stays false, and mouseUp treats the press as a
    // click.
    if (grabbedGate.isEmpty() || rig::getString (engine.gate (grabbedGate), rig::kind) != rig::kAudio)
        return;

    auto const dy = juce::roundToInt (event.position.y - event.mouseDownPosition.y);
    // The threshold holds until the first change. After that every distance counts, so a gate can
    // be brought back to the amount it started from.
    if (! moved && std::abs (dy) < kDragThreshold)
        return;

    // Up is negative y, hence the minus: from 0.5, a drag of 40 px up gives 0.5 + 40 / 160 = 0.75.
    // The last argument is true for the first change of a drag and false for the rest.
    engine.setGateAmount (grabbedGate, grabStart - (float) dy / kAmountTravel, ! moved);
    moved = true;
    // The amount is read back from the engine, so the message shows what was stored and not what
    // was asked for.
    auto const g = engine.gate (grabbedGate);
    if (say && g.isValid())
        say ("GATE  |  " + ends (engine, g) + "  |  " + juce::String (juce::roundToInt (rig::gateAmount (g) * 100.0))
             + " %");
}

void DitchView::mouseUp (juce::MouseEvent const& event)
{
    if (digging)
    {
        digging = false;
        finishDig (event.position);
        return;
    }
    // A press that never became a drag is a click and flips the gate.
    if (grabbedGate.isNotEmpty() && ! moved)
        engine.setGateOn (grabbedGate, ! rig::gateOn (engine.gate (grabbedGate)));
    grabbedGate = {};
}

void DitchView::mouseDoubleClick (juce::MouseEvent const& event)
{
    auto const uid = gateAt (event.position);
    auto const g = engine.gate (uid);
    if (uid.isEmpty() || ! g.isValid())
        return;

    engine.setGateAmount (uid, usualAmount (g), true);
    // JUCE calls mouseUp before mouseDoubleClick, so the two clicks have already flipped the gate
    // twice, back to its first state. A gate that was closed is therefore opened here.
    if (! rig::gateOn (g))
        engine.setGateOn (uid, true);
}

//==============================================================================
void DitchView::finishDig (juce::Point<float> p)
{
    juce::String target;
    if (auto const* card = cardAt (p))
    {
        auto const key = "field:" + card->uid;
        // Dropped back on the card it came from, target stays empty and nothing is dug.
        if (key != digSource)
        {
            if (digKind == rig::kAudio && card->hasSide)
            {
                // The card has two audio inlets, so the choice is left to a menu and target stays
                // empty; digInto digs the gate later. The source and uid are copied because
                // digSource may have changed by then, and the SafePointer turns null if the page
                // is deleted meanwhile.
                showMenu (buildDigIntoMenu (card->product),
                          [page = juce::Component::SafePointer<DitchView> (this), source = digSource,
                           uid = card->uid] (int item)
                          {
                              if (page != nullptr)
                                  digInto (page->engine, source, uid, item);
                          });
            }
            else
            {
                target = key;
            }
        }
    }
    else if (auto const* stone = stoneAt (p); stone != nullptr && stone->outlet)
    {
        target = stone->id;
    }

    if (target.isNotEmpty())
    {
        auto const uid = engine.addGate (digKind, digSource, target);
        auto const dug = engine.describe (digSource) + " > " + engine.describe (target);
        if (uid.isNotEmpty())
        {
            auto const why = engine.gateWhy (uid);
            if (say)
                say ("DUG  |  " + dug + (why.isNotEmpty() ? "  |  " + why : juce::String()));
        }
        else if (! engine.wouldLoop (digSource, target) && say)
        {
            // Reached when addGate gave back no uid and a loop isn't the reason; a gate that would
            // loop gets no message from here.
            say ("NO  |  " + engine.describe (digSource) + " CAN'T RUN INTO " + engine.describe (target)
                 + (digKind == rig::kMidi ? "  (MIDI GOES TO A PRODUCT THAT TAKES MIDI, OR A MIDI OUT)"
                                          : "  (AUDIO GOES TO A PRODUCT'S IN, A SIDE CHAIN, OR AN OUTPUT)"));
        }
    }
    repaint();
}

} // namespace varo::moravel::ui
