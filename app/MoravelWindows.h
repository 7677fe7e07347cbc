#pragma once

// The main window, the product windows and the arithmetic that fits them to
// the screen.
//
// The main window holds the main component, which is laid out in a design
// space of 1180 x 720 and scales itself to the window. The window can be set to
// a scale (0.5 to 1.75, and no larger than its display allows) and reports its
// scale after the user has resized it. A product window shows a product's own
// editor, or the generic editor of its parameters, fitted to the display under
// the mouse.
//
// The arithmetic lives in plain functions of varo::fit, so that it can be
// checked without a display; the windows only gather the rectangles.

#include <functional>
#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelApplication.h"
#include "app/MoravelHeaderKeyGrab.h"

namespace varo::fit
{
constexpr int kDesignWidth = 1180;
constexpr int kDesignHeight = 720;
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 1.75f;

/** Taken off a display's user area for the main window's scale and for a
    product window's room. */
constexpr int kSpareWidth = 16;
constexpr int kSpareHeight = 64;

/** How far below the top of its display the main window is held. */
constexpr int kTopMargin = 32;

/** The smallest product window whose editor sits in a viewport. */
constexpr int kViewportMinWidth = 200;
constexpr int kViewportMinHeight = 150;

/** The user area (the display less menu bar and dock) of the display that
    best holds the component: the one it overlaps most, else the one under the
    mouse, else the one whose centre is nearest the mouse, else the main
    display. Empty, at 0, 0, when there is no display. The component may be null. */
juce::Rectangle<int> freeArea (juce::Component const* component);

/** The display a component of these screen bounds overlaps most, as an index
    into the displays' total areas; a later display wins a tie, so with no
    overlap at all the last display is chosen. -1 for an empty list. */
int byOverlap (std::vector<juce::Rectangle<int>> const& totals, juce::Rectangle<int> bounds);

/** The first display that holds the mouse, else the one whose centre is
    nearest to it (a later display wins a tie). -1 for an empty list. */
int byMouse (std::vector<juce::Rectangle<int>> const& totals, juce::Point<int> mouse);

/** The main window's scale on a display's user area: clamped to 0.5 .. 1.75,
    then lowered where the area can't hold the window, never below 0.5. An area
    narrower or lower than 1 pixel only clamps. */
float scaleFor (float scale, juce::Rectangle<int> area);

/** The content's size at a scale: the design size times the scale, each taken
    to the nearest integer (halves to even). */
juce::Point<int> contentSize (float scale);

/** The scale a resized window reports: the smaller of its two ratios to the
    design size, not clamped. */
float scaleOfSize (int contentWidth, int contentHeight);

/** A window's bounds kept inside an area, 32 pixels below its top, shrunk
    where it does not fit. An empty area leaves the bounds as they are. */
juce::Rectangle<int> keepInside (juce::Rectangle<int> window, juce::Rectangle<int> area);

/** The room a product editor of that size may take on a display's user area:
    the area less the spare width and height, no larger than the editor and no
    smaller than 0. Without a display, or on an area narrower or lower than 1
    pixel, the editor's own size. */
juce::Point<int> productRoom (std::optional<juce::Rectangle<int>> userArea, juce::Point<int> editor);

/** How a product editor is shown in its window. */
struct EditorFit
{
    juce::Point<int> editor;    // the editor's size
    bool inViewport = false;    // the editor sits in a viewport of its own
    juce::Point<int> viewport;  // that viewport's size
    juce::Point<int> minimum;   // the window's size limits while in a viewport
    juce::Point<int> maximum;
};

/** A product editor's size in the room: a resizable editor too large for it is
    scaled down uniformly, each side to the nearest integer (halves to even)
    and never below its constrainer's minimum (0 when it has none). Any other
    editor keeps its size. */
juce::Point<int> shrunk (juce::Point<int> editor, bool resizable, juce::Point<int> constrainerMinimum,
                         juce::Point<int> room);

/** How an editor of that size is shown: when it is still too large for the
    room, in a viewport of at most the room's size, in a window that can be
    resized between 200 x 150 and the editor's size plus the scroll bars. */
EditorFit place (juce::Point<int> editor, juce::Point<int> room, int scrollBarThickness);

/** Both of the above: how an editor ends up in the room. */
EditorFit fitEditor (juce::Point<int> editor, bool resizable, juce::Point<int> constrainerMinimum,
                     juce::Point<int> room, int scrollBarThickness);

} // namespace varo::fit

/** The main window. It shows the main component without owning it; its
    close button asks the application to quit. */
class MoravelApplication::MainWindow final : public juce::DocumentWindow,
                                             private juce::Timer
{
public:
    /** The window's constrainer: the size limits, and the scale reported when
        the user has finished resizing. */
    class Shape final : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit Shape (MainWindow& window) : owner (window) {}
        void resizeEnd() override;

        MainWindow& owner;
    };

    MainWindow (juce::String const& title, juce::Colour background, varo::moravel::MainComponent* content,
                std::function<void()> onClose);
    ~MainWindow() override;

    /** Sizes the content to the design size times the scale (clamped, and
        lowered to fit the display), then either centres the window or keeps it
        on its display. */
    void setScale (float scale, bool centre);

    void closeButtonPressed() override;

    /** Hands the keyboard on to the main component, whose keys are the
        window's. */
    void focusGained (FocusChangeType cause) override;

    std::function<void (float)> onScale;
    varo::moravel::MainComponent* content = nullptr;
    std::function<void()> onClose;
    Shape shape { *this };

private:
    // Without a native live resize (Linux), the end of a resize is the moment
    // the size has held still for a while after a change that the program
    // itself did not make.
    void resized() override;
    void timerCallback() override;
    void settled();

    bool sizing = false;
    juce::Point<int> lastSize;

    JUCE_DECLARE_NON_COPYABLE (MainWindow)
};

/** A window that shows one product's editor (or a viewport holding it). It
    owns what it shows. The main window's header keys (SPACE, CTRL-Z, CTRL-S,
    CTRL-1 to 4 and the rest, ESC aside) pressed while it has the focus go to
    the main component, as if pressed there; over a product's own editor too
    (see MoravelHeaderKeyGrab.h). */
class MoravelApplication::ProductWindow final : public juce::DocumentWindow
{
public:
    ProductWindow (juce::String const& title, juce::Colour background, varo::moravel::MainComponent* mainComponent)
        : juce::DocumentWindow (title, background, juce::DocumentWindow::allButtons, true),
          main (mainComponent)
    {
    }

    ~ProductWindow() override { clearContentComponent(); }

    void closeButtonPressed() override
    {
        if (onClose)
            onClose();
    }

    /** A header key that nothing in the window used goes to the main component. */
    bool keyPressed (juce::KeyPress const& key) override;

    /** And a key going up, which ends a header key held down. */
    bool keyStateChanged (bool isKeyDown) override;

    /** A header key from the key grab, new or a repeat of it held down. */
    void grabbedKey (juce::KeyPress const& key, bool repeat);

    std::function<void()> onClose;

    /** Where the header keys go; null: nowhere. It outlives the window. */
    varo::moravel::MainComponent* main = nullptr;

    /** Over a product's own editor, which takes the keyboard when clicked,
        the header keys grabbed on this window; null otherwise. */
    std::unique_ptr<varo::moravel::HeaderKeyGrab> headerKeys;
};
