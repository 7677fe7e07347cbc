/*
 * Turns mouse gestures into a tempo and draws it. A press either goes to the learn callback or
 * records the starting tempo; each drag event then works out the tempo afresh from that start, and
 * the release ends the gesture. Every path that sets the value stores it first, then reports it
 * through onChange and repaints.
 */
#include "ui/MoravelHeaderTempoField.h"

#include <cmath>

#include "ui/MoravelLook.h"

namespace varo::moravel
{
TempoField::TempoField() = default;

TempoField::~TempoField() = default;

double TempoField::dragged (double start, int dy, bool fine)
{
    auto const step = fine ? 0.02 : 0.25;
    auto const raw = start - (double) dy * step;
    // One decimal, halves away from zero; the small nudge keeps 120.05 from
    // landing a hair below the half in binary.
    auto const tenths = raw * 10.0;
    // From 120, one pixel up gives 120.25, so 1202.5 tenths, which rounds to 120.3; one pixel down
    // gives 119.75 and so 119.8.
    auto const rounded = (tenths < 0.0 ? -std::floor (-tenths + 0.5 + 1e-9) : std::floor (tenths + 0.5 + 1e-9)) / 10.0;
    return juce::jlimit (kLowest, kHighest, rounded);
}

void TempoField::mouseEnter (juce::MouseEvent const&)
{
    repaint();
}

void TempoField::mouseExit (juce::MouseEvent const&)
{
    repaint();
}

void TempoField::mouseDown (juce::MouseEvent const& event)
{
    // Tested ahead of the enabled state, so a disabled field still passes on the learn click.
    if (press.down (event))
    {
        if (onLearn)
            onLearn();
        return;
    }
    if (! isEnabled())
        return;
    dragging = true;
    moved = false;
    dragStart = value;
}

void TempoField::mouseDrag (juce::MouseEvent const& event)
{
    if (! dragging || press.during())
        return;
    auto const dy = juce::roundToInt (event.position.y - event.mouseDownPosition.y);
    // Measured from dragStart, not from the last value, so that fine steps below a tenth add up
    // instead of being rounded away. SHIFT applies to the whole distance: 10 pixels up from 120 is
    // 122.5, and 120.2 once SHIFT is down.
    auto const next = dragged (dragStart, dy, event.mods.isShiftDown());
    if (next == value)
        return;
    value = next;
    // Only the first change of a press begins an undo step; the later ones belong to it.
    auto const newStep = ! moved;
    moved = true;
    if (onChange)
        onChange (next, newStep);
    repaint();
}

void TempoField::mouseUp (juce::MouseEvent const&)
{
    press.up();
    dragging = false;
    repaint();
}

void TempoField::mouseDoubleClick (juce::MouseEvent const& event)
{
    if (ui::isPopupClick (event) || ! isEnabled())
        return;
    value = kStart;
    if (onChange)
        onChange (kStart, true);
    repaint();
}

void TempoField::mouseWheelMove (juce::MouseEvent const&, juce::MouseWheelDetails const& wheel)
{
    if (! isEnabled())
        return;
    value = juce::jlimit (kLowest, kHighest, wheel.deltaY > 0.0f ? value + 1.0 : value - 1.0);
    if (onChange)
        onChange (value, true);
    repaint();
}

void TempoField::paint (juce::Graphics& g)
{
    auto const& p = getPalette (currentSkin());
    auto const w = getWidth();
    auto const h = getHeight();

    LookAndFeel::drawField (g, { 0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0) },
                            isMouseOver (false) || dragging);

    g.setFont (LookAndFeel::data (14.0f));
    g.setColour (juce::Colour (isEnabled() ? p.text : p.gold));
    // The number ends 34 px from the right edge and the unit takes the last 30, which leaves 4 px
    // between them.
    g.drawText (juce::String (value, 1), juce::Rectangle<int> (0, 0, juce::jmax (w - 34, 0), h),
                juce::Justification::centredRight, false);

    g.setFont (LookAndFeel::font (10.0f));
    g.setColour (juce::Colour (p.dim));
    auto const unit = juce::jmin (w, 30);
    g.drawText ("BPM", juce::Rectangle<int> (w - unit, 0, unit, h), juce::Justification::centredLeft, false);
}

} // namespace varo::moravel
