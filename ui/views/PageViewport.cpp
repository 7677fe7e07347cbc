#include "ui/views/PageViewport.h"

namespace varo::moravel::ui
{
namespace
{
    constexpr int kRepeatMs = 40;  // a drag held still at an edge keeps scrolling
}

PageViewport::PageViewport()
{
    setScrollBarsShown (true, true);
    // A click on the page leaves the keyboard where it was (the main
    // component's keys), as it did before the page could scroll.
    setWantsKeyboardFocus (false);
}

PageViewport::~PageViewport()
{
    stopWatching();
}

void PageViewport::stopWatching()
{
    if (page == nullptr)
        return;
    page->removeComponentListener (&follow);
    page->removeMouseListener (&watch);
}

void PageViewport::view (juce::Component& shown)
{
    stopWatching();
    page = &shown;
    auto const visible = shown.isVisible();  // the viewport makes what it views visible
    setViewedComponent (&shown, false);
    shown.setVisible (visible);
    shown.addComponentListener (&follow);
    shown.addMouseListener (&watch, true);
    setVisible (visible);
    fit();
}

bool PageViewport::fit (juce::Point<int> size)
{
    needed = size;
    if (page == nullptr)
        return false;

    // A scroll bar takes its thickness from the other direction, which may
    // then need one too.
    auto const bar = getScrollBarThickness();
    auto const w = getWidth();
    auto const h = getHeight();
    auto down = size.y > h;
    auto const across = size.x > (down ? w - bar : w);
    if (across && ! down)
        down = size.y > h - bar;

    auto const width = juce::jmax (size.x, down ? w - bar : w, 0);
    auto const height = juce::jmax (size.y, across ? h - bar : h, 0);
    if (page->getWidth() == width && page->getHeight() == height)
        return false;
    page->setSize (width, height);
    return true;
}

void PageViewport::fit()
{
    fit (needed);
}

int PageViewport::viewWidth() const
{
    return getWidth();
}

void PageViewport::resized()
{
    juce::Viewport::resized();
    fit();
}

void PageViewport::Follow::componentVisibilityChanged (juce::Component& component)
{
    if (&component == port.page.getComponent())
        port.setVisible (component.isVisible());
}

void PageViewport::DragWatch::mouseDrag (juce::MouseEvent const& event)
{
    if (! port.scrollsWhileDragging || ! port.scrollsWhileDragging())
        return;
    auto const at = event.getEventRelativeTo (&port).getPosition();
    // Held still near an edge the drag repeats and the page goes on scrolling,
    // until it reaches its end.
    juce::Component::beginDragAutoRepeat (port.autoScroll (at.x, at.y, kDragEdge, kDragSpeed) ? kRepeatMs : 0);
}

} // namespace varo::moravel::ui
