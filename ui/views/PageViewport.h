#pragma once

// A page that may need more room than its place on the window: a big rig's
// cards, stones and matrices keep their readable sizes, and the page scrolls
// both ways instead. The viewport gives the page the larger of the area it
// shows and the size the page says it needs; the page keeps working in its
// own coordinates (mouse, menus, painting), and while a drag that asks for it
// (a dig) nears an edge, the page scrolls along.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::ui
{
class PageViewport final : public juce::Viewport
{
public:
    PageViewport();
    ~PageViewport() override;

    /** Shows this page (not owned). The viewport is shown exactly while the
        page is, so the page's own visibility still says which page shows. */
    void view (juce::Component& page);

    /** Sizes the page to the larger of the visible area and `needed`; true
        when that changed the page's size (the page has then been laid out
        again by its own resized). */
    bool fit (juce::Point<int> needed);

    /** Fits the page again to what it last said it needs. */
    void fit();

    /** The width of the place the page shows in. */
    int viewWidth() const;

    /** While this says yes, a drag near an edge of the viewport scrolls it
        (empty: never). */
    std::function<bool()> scrollsWhileDragging;

    void resized() override;

    /** How near an edge a drag scrolls the page, and how fast at most. */
    static constexpr int kDragEdge = 24;
    static constexpr int kDragSpeed = 40;

private:
    /** Shows and hides the viewport with its page. */
    struct Follow final : juce::ComponentListener
    {
        explicit Follow (PageViewport& p) : port (p) {}
        void componentVisibilityChanged (juce::Component& component) override;
        PageViewport& port;
    };

    /** Hears the page's drags, after the page itself has handled them. */
    struct DragWatch final : juce::MouseListener
    {
        explicit DragWatch (PageViewport& p) : port (p) {}
        void mouseDrag (juce::MouseEvent const& event) override;
        PageViewport& port;
    };

    void stopWatching();

    juce::Component::SafePointer<juce::Component> page;
    juce::Point<int> needed;
    Follow follow { *this };
    DragWatch watch { *this };

    JUCE_DECLARE_NON_COPYABLE (PageViewport)
};

} // namespace varo::moravel::ui
