// The viewport of a product's own editor, in a product window on the display:
// its pane is a native window inside the product window's, over the visible
// area; scrolling moves the editor and the window it embeds inside the pane,
// which X clips there. The editor here is a component holding an embedded
// window of the framework (without a client), as a hosted product's editor
// does. Needs a display (ctest runs the app tests on a screen of their own,
// tests/screen.sh).

#include <gtest/gtest.h>

// The framework's X names come only with this switch, on the first inclusion
// (after the test framework's headers, which X's macros would break).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "app/MoravelApplication.h"
#include "app/MoravelEditorViewport.h"
#include "app/MoravelWindows.h"
#include "support/WaitFor.h"
#include "ui/Display.h"

#if JUCE_LINUX || JUCE_BSD

namespace varo::moravel
{
namespace
{
    using test::waitFor;

    /** A product's editor as the framework hosts one: an embedded window over all of it. */
    class EmbeddingEditor final : public juce::Component
    {
    public:
        EmbeddingEditor()
        {
            addAndMakeVisible (embedded);
            setSize (1500, 1000);
        }

        void resized() override { embedded.setBounds (getLocalBounds()); }

        juce::XEmbedComponent embedded { false, false };
    };

    /** An X window's parent and its place in it. */
    struct XPlace
    {
        unsigned long parent = 0;
        juce::Rectangle<int> bounds;
    };

    XPlace placeOf (unsigned long window)
    {
        auto* const x = juce::X11Symbols::getInstance();
        auto* const display = juce::XWindowSystem::getInstance()->getDisplay();
        XPlace place;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x->xQueryTree (display, (::Window) window, &root, &parent, &children, &count) != 0)
        {
            place.parent = parent;
            if (children != nullptr)
                x->xFree (children);
        }
        int px = 0, py = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        if (x->xGetGeometry (display, (::Drawable) window, &root, &px, &py, &w, &h, &border, &depth) != 0)
            place.bounds = { px, py, (int) w, (int) h };
        return place;
    }

    unsigned long nativeOf (juce::Component const& component)
    {
        auto* const peer = component.getPeer();
        return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    class EditorViewportOnDisplay : public testing::Test
    {
    protected:
        void SetUp() override
        {
            VARO_SKIP_WITHOUT_DISPLAY();
            window = std::make_unique<MoravelApplication::ProductWindow> ("VARO TELBAN", juce::Colours::black, nullptr);
            window->setUsingNativeTitleBar (true);
            auto owned = std::make_unique<EmbeddingEditor>();
            editor = owned.get();
            viewport = new EditorViewport (std::move (owned), juce::Colours::darkgrey);
            viewport->setSize (600, 400);
            window->setContentOwned (viewport, true);
            window->setVisible (true);
            ASSERT_TRUE (waitFor ([this] { return window->isShowing() && viewport->pane().isOnDesktop(); }));
            bar = viewport->getScrollBarThickness();
        }

        void TearDown() override { window.reset(); }

        juce::Component const& pane() const { return viewport->pane(); }
        unsigned long host() const { return editor->embedded.getHostWindowID(); }

        std::unique_ptr<MoravelApplication::ProductWindow> window;
        EditorViewport* viewport = nullptr;  // the window's content
        EmbeddingEditor* editor = nullptr;   // the viewport's
        int bar = 0;
    };

    TEST_F (EditorViewportOnDisplay, ThePaneIsANativeWindowInTheProductWindowsOverTheView)
    {
        ASSERT_NE (pane().getPeer(), window->getPeer());
        juce::Rectangle<int> const view { 0, 0, 600 - bar, 400 - bar };
        EXPECT_EQ (pane().getBounds(), view);

        auto const place = placeOf (nativeOf (pane()));
        EXPECT_EQ (place.parent, nativeOf (*window));
        EXPECT_EQ (place.bounds, view);
        // The editor's embedded window lies in the pane, at its full size.
        auto const embedded = placeOf (host());
        EXPECT_EQ (embedded.parent, nativeOf (pane()));
        EXPECT_EQ (embedded.bounds, juce::Rectangle<int> (0, 0, 1500, 1000));
    }

    TEST_F (EditorViewportOnDisplay, ScrollingMovesTheEditorAndItsEmbeddedWindowInThePane)
    {
        auto const farX = 1500 - (600 - bar);
        auto const farY = 1000 - (400 - bar);
        struct Case
        {
            juce::Point<int> asked, shown;
        };
        for (auto const& c : { Case { { 100, 50 }, { 100, 50 } }, Case { { 5000, 5000 }, { farX, farY } },
                               Case { { farX, 0 }, { farX, 0 } }, Case { { -10, -10 }, { 0, 0 } } })
        {
            SCOPED_TRACE (c.asked.toString());
            viewport->setViewPosition (c.asked);
            EXPECT_EQ (editor->getPosition(), -c.shown);
            EXPECT_EQ (placeOf (host()).bounds, juce::Rectangle<int> (-c.shown.x, -c.shown.y, 1500, 1000));
            EXPECT_EQ (placeOf (nativeOf (pane())).bounds, juce::Rectangle<int> (0, 0, 600 - bar, 400 - bar));
        }
    }

    TEST_F (EditorViewportOnDisplay, ThePaneFollowsTheWindowsSize)
    {
        struct Case
        {
            juce::Point<int> content;
            juce::Rectangle<int> view;
        };
        // As large as the editor and its scroll bars: no scroll bars, the whole viewport.
        for (auto const& c : { Case { { 900, 500 }, { 0, 0, 900 - bar, 500 - bar } },
                               Case { { 1500 + bar, 1000 + bar }, { 0, 0, 1500 + bar, 1000 + bar } },
                               Case { { 300, 200 }, { 0, 0, 300 - bar, 200 - bar } } })
        {
            SCOPED_TRACE (c.content.toString());
            viewport->setSize (c.content.x, c.content.y);
            EXPECT_EQ (pane().getBounds(), c.view);
            EXPECT_EQ (placeOf (nativeOf (pane())).bounds, c.view);
        }
    }

    TEST_F (EditorViewportOnDisplay, AnEditorThatResizesItselfChangesWhatThereIsToScroll)
    {
        editor->setSize (2000, 1200);
        ASSERT_NE (viewport->getViewedComponent(), nullptr);
        EXPECT_EQ (viewport->getViewedComponent()->getBounds().getWidth(), 2000);
        viewport->setViewPosition (5000, 5000);
        EXPECT_EQ (editor->getPosition(), juce::Point<int> (-(2000 - (600 - bar)), -(1200 - (400 - bar))));

        editor->setSize (300, 200);
        EXPECT_FALSE (viewport->getVerticalScrollBar().isVisible());
        EXPECT_FALSE (viewport->getHorizontalScrollBar().isVisible());
        EXPECT_EQ (editor->getPosition(), juce::Point<int> (0, 0));
        EXPECT_EQ (pane().getBounds(), juce::Rectangle<int> (0, 0, 600, 400));
    }

    TEST_F (EditorViewportOnDisplay, AWindowThatMakesItsNativeWindowAnewTakesThePaneAlong)
    {
        viewport->setViewPosition (100, 50);
        auto const before = nativeOf (*window);
        // With the native title bar, a change of resizing makes the native window anew.
        window->setResizable (! window->isResizable(), false);
        auto const after = nativeOf (*window);
        ASSERT_NE (after, 0ul);
        ASSERT_NE (after, before);

        ASSERT_TRUE (pane().isOnDesktop());
        EXPECT_EQ (placeOf (nativeOf (pane())).parent, after);
        auto const embedded = placeOf (host());
        EXPECT_EQ (embedded.parent, nativeOf (pane()));
        EXPECT_EQ (embedded.bounds, juce::Rectangle<int> (-100, -50, 1500, 1000));
    }
} // namespace
} // namespace varo::moravel

#endif
