#pragma once

// The viewport of a product's own editor that is larger than its window.
//
// A hosted product's editor is a window of the product's own, which the
// framework embeds (XEmbed, on X) into the native window that holds the
// editor's component: the product window's. X clips a window only to the
// windows it lies in, never to the framework's components, so in a plain
// juce::Viewport the editor's window would lie over the scroll bars and past
// the edges of the view, and its far parts could never be scrolled to.
//
// Here the view has a native window of its own, the pane: a component put on
// the desktop as a child of the product window's native window, over the
// viewport's visible area. The editor lies in the pane, and so does its
// embedded window, which X then clips to the pane. The viewport scrolls an
// empty stand-in of the editor's size, and the editor follows the visible
// area inside the pane; the scroll bars, drawn by the product window beside
// the pane, are never covered. The wheel over the editor stays the product's.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class EditorViewport final : public juce::Viewport
{
public:
    /** Shows the editor, which it owns; the pane is painted in the background
        colour where the editor doesn't cover it. */
    EditorViewport (std::unique_ptr<juce::Component> editor, juce::Colour background);
    ~EditorViewport() override;

    /** The editor shown. */
    juce::Component& editor() const noexcept { return *shown; }

    /** The pane that holds the editor: on the desktop, inside the native window
        of the window this viewport is in, while it is in one. */
    juce::Component const& pane() const noexcept { return view; }

    void resized() override;
    void visibleAreaChanged (juce::Rectangle<int> const& area) override;
    void parentHierarchyChanged() override;

private:
    class Pane final : public juce::Component
    {
    public:
        explicit Pane (juce::Colour colour) : background (colour) { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (background); }

    private:
        juce::Colour background;
    };

    /** An editor that changes its own size changes what there is to scroll. */
    class SizeWatch final : public juce::ComponentListener
    {
    public:
        explicit SizeWatch (EditorViewport& viewport) : owner (viewport) {}
        void componentMovedOrResized (juce::Component& editor, bool wasMoved, bool wasResized) override;

    private:
        EditorViewport& owner;
    };

    /** Puts the pane into the native window this viewport is shown in (out of
        the one it was in, before that goes). */
    void attach();

    /** The pane over the visible area, and the editor at the view's position in it. */
    void place();

    Pane view;
    juce::Component standIn;  // what the viewport scrolls: the editor's size
    std::unique_ptr<juce::Component> shown;
    SizeWatch sizeWatch { *this };
    void* parentWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE (EditorViewport)
};

} // namespace varo::moravel
