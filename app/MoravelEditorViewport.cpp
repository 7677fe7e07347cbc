#include "app/MoravelEditorViewport.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace varo::moravel
{
namespace
{
    /** An embedded window of the framework follows its own component when that
        moves in its parent, never when a component it lies in moves: each one in
        the editor is told that the editor has moved. */
    void followEmbedded (juce::Component& component)
    {
       #if JUCE_LINUX || JUCE_BSD
        if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (&component))
            embedded->updateEmbeddedBounds();
       #endif
        for (auto* child : component.getChildren())
            followEmbedded (*child);
    }
} // namespace

EditorViewport::EditorViewport (std::unique_ptr<juce::Component> editor, juce::Colour background)
    : juce::Viewport (juce::String()), view (background), shown (std::move (editor))
{
    jassert (shown != nullptr);
    standIn.setSize (shown->getWidth(), shown->getHeight());
    setViewedComponent (&standIn, false);
    view.setVisible (true);
    view.addAndMakeVisible (*shown);
    shown->addComponentListener (&sizeWatch);
}

EditorViewport::~EditorViewport()
{
    shown->removeComponentListener (&sizeWatch);
    setViewedComponent (nullptr, false);
    // The editor goes first, while its window still lies in the pane.
    shown.reset();
    view.removeFromDesktop();
}

void EditorViewport::resized()
{
    juce::Viewport::resized();
    place();
}

void EditorViewport::visibleAreaChanged (juce::Rectangle<int> const&)
{
    place();
}

void EditorViewport::parentHierarchyChanged()
{
    juce::Viewport::parentHierarchyChanged();
    attach();
}

void EditorViewport::SizeWatch::componentMovedOrResized (juce::Component& editor, bool, bool wasResized)
{
    if (wasResized)
        owner.standIn.setSize (editor.getWidth(), editor.getHeight());
}

void EditorViewport::attach()
{
    auto* const peer = getPeer();
    auto* const window = peer != nullptr ? peer->getNativeHandle() : nullptr;
    if (window == parentWindow)
        return;

    // A window that makes its native window anew first tells its components
    // that it has none, while the old one is still there: the pane leaves it
    // then. X destroys a window with the one it lies in, and the framework
    // takes an embedded window out of its native window only when told that
    // the components around it changed, which a component leaving the desktop
    // doesn't tell: the editor leaves the pane first, and comes back once the
    // pane is in the new window.
    if (view.isOnDesktop())
    {
        view.removeChildComponent (shown.get());
        view.removeFromDesktop();
    }
    parentWindow = window;
    if (window != nullptr)
        view.addToDesktop (0, window);
    if (shown->getParentComponent() == nullptr)
        view.addAndMakeVisible (*shown);
    place();
}

void EditorViewport::place()
{
    if (auto* const holder = standIn.getParentComponent(); holder != nullptr && view.isOnDesktop())
        view.setBounds (getTopLevelComponent()->getLocalArea (holder, holder->getLocalBounds()));

    auto const at = -getViewPosition();
    if (shown->getPosition() != at)
    {
        shown->setTopLeftPosition (at);
        followEmbedded (*shown);
    }
}

} // namespace varo::moravel
