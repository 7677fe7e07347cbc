/*
 * Creates a juce::TooltipWindow on mouse activity and lets rest() drop it, with lastMoveMs linking
 * the two.
 */
#include "ui/MoravelTooltips.h"

namespace varo::moravel::ui
{
Tooltips::Tooltips (juce::Component& window, int delayMs) : watched (window), delay (delayMs)
{
    // The true also delivers events from nested child components.
    watched.addMouseListener (this, true);
}

Tooltips::~Tooltips()
{
    watched.removeMouseListener (this);
}

void Tooltips::moved (juce::uint32 nowMs)
{
    lastMoveMs = nowMs;
    if (tip == nullptr)
        tip = std::make_unique<juce::TooltipWindow> (nullptr, delay);
}

void Tooltips::rest (juce::uint32 nowMs)
{
    // Unsigned subtraction stays right when the millisecond counter wraps: a move at 4294967000
    // and a call at 2704 are 3000 apart.
    if (tip != nullptr && ! tip->isVisible() && nowMs - lastMoveMs >= restMs)
        tip.reset();
}

void Tooltips::mouseEnter (juce::MouseEvent const&) { moved (juce::Time::getMillisecondCounter()); }
void Tooltips::mouseMove (juce::MouseEvent const&) { moved (juce::Time::getMillisecondCounter()); }
void Tooltips::mouseDrag (juce::MouseEvent const&) { moved (juce::Time::getMillisecondCounter()); }
void Tooltips::mouseDown (juce::MouseEvent const&) { moved (juce::Time::getMillisecondCounter()); }
void Tooltips::mouseWheelMove (juce::MouseEvent const&, juce::MouseWheelDetails const&)
{
    moved (juce::Time::getMillisecondCounter());
}

} // namespace varo::moravel::ui
