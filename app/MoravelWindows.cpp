#include "app/MoravelWindows.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/MoravelDisplayLoss.h"
#include "app/MoravelEditorViewport.h"
#include "app/MoravelRoundEnd.h"
#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "ui/MoravelHeader.h"
#include "ui/MoravelMain.h"

namespace varo::fit
{
namespace
{
    /** To the nearest integer, halves to even. */
    int roundEven (double value)
    {
        return (int) std::nearbyint (value);
    }

    std::vector<juce::Rectangle<int>> totalAreas (juce::Displays const& displays)
    {
        std::vector<juce::Rectangle<int>> totals;
        for (auto const& display : displays.displays)
            totals.push_back (display.totalArea);
        return totals;
    }
} // namespace

int byOverlap (std::vector<juce::Rectangle<int>> const& totals, juce::Rectangle<int> bounds)
{
    int chosen = -1;
    juce::int64 best = -1;
    for (size_t i = 0; i < totals.size(); ++i)
    {
        auto const& total = totals[i];
        auto const width = (juce::int64) juce::jmin (total.getRight(), bounds.getRight()) - juce::jmax (total.getX(), bounds.getX());
        auto const height = (juce::int64) juce::jmin (total.getBottom(), bounds.getBottom()) - juce::jmax (total.getY(), bounds.getY());
        auto const overlap = (width < 0 || height < 0) ? 0 : width * height;
        if (overlap >= best)
        {
            best = overlap;
            chosen = (int) i;
        }
    }
    return chosen;
}

int byMouse (std::vector<juce::Rectangle<int>> const& totals, juce::Point<int> mouse)
{
    for (size_t i = 0; i < totals.size(); ++i)
    {
        auto const& total = totals[i];
        if (total.getX() <= mouse.x && mouse.x < total.getRight() && total.getY() <= mouse.y && mouse.y < total.getBottom())
            return (int) i;
    }

    int chosen = -1;
    auto nearest = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < totals.size(); ++i)
    {
        auto const& total = totals[i];
        auto const dx = (total.getX() + total.getWidth() / 2.0) - mouse.x;
        auto const dy = (total.getY() + total.getHeight() / 2.0) - mouse.y;
        auto const distance = std::sqrt (dx * dx + dy * dy);
        if (distance <= nearest)
        {
            nearest = distance;
            chosen = (int) i;
        }
    }
    return chosen;
}

juce::Rectangle<int> freeArea (juce::Component const* component)
{
    auto const& displays = juce::Desktop::getInstance().getDisplays();
    if (displays.displays.isEmpty())
        return {};

    auto const totals = totalAreas (displays);
    int chosen = -1;
    if (component != nullptr && component->isShowing())
        chosen = byOverlap (totals, component->getScreenBounds());
    if (chosen < 0)
        chosen = byMouse (totals, juce::Desktop::getMousePosition());
    if (chosen >= 0)
        return displays.displays.getReference (chosen).userArea;
    if (auto const* main = displays.getPrimaryDisplay())
        return main->userArea;
    return {};
}

float scaleFor (float scale, juce::Rectangle<int> area)
{
    // A scale that is not a number (the settings file may hold "nan") is the default.
    scale = juce::jlimit (kMinScale, kMaxScale, std::isfinite (scale) ? scale : 1.0f);
    if (area.getWidth() >= 1 && area.getHeight() >= 1)
    {
        auto const byWidth = (float) (area.getWidth() - kSpareWidth) / (float) kDesignWidth;
        auto const byHeight = (float) (area.getHeight() - kSpareHeight) / (float) kDesignHeight;
        scale = juce::jmax (kMinScale, juce::jmin (scale, byWidth, byHeight));
    }
    return scale;
}

juce::Point<int> contentSize (float scale)
{
    return { roundEven ((double) ((float) kDesignWidth * scale)), roundEven ((double) ((float) kDesignHeight * scale)) };
}

float scaleOfSize (int contentWidth, int contentHeight)
{
    return juce::jmin ((float) contentWidth / (float) kDesignWidth, (float) contentHeight / (float) kDesignHeight);
}

juce::Rectangle<int> keepInside (juce::Rectangle<int> window, juce::Rectangle<int> area)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return window;

    auto const w = window.getWidth();
    auto const h = window.getHeight();
    auto const room = juce::jmax (area.getHeight() - kTopMargin, 0);
    auto const width = juce::jmin (w, area.getWidth());
    auto const height = juce::jmin (h, room);
    auto const x = juce::jlimit (area.getX(), area.getX() + juce::jmax (area.getWidth() - w, 0), window.getX());
    auto const top = area.getY() + kTopMargin;
    auto const y = juce::jlimit (top, top + juce::jmax (room - h, 0), window.getY());
    return { x, y, width, height };
}

juce::Point<int> productRoom (std::optional<juce::Rectangle<int>> userArea, juce::Point<int> editor)
{
    if (! userArea.has_value() || userArea->getWidth() < 1 || userArea->getHeight() < 1)
        return editor;
    return { juce::jlimit (0, juce::jmax (0, editor.x), userArea->getWidth() - kSpareWidth),
             juce::jlimit (0, juce::jmax (0, editor.y), userArea->getHeight() - kSpareHeight) };
}

juce::Point<int> shrunk (juce::Point<int> editor, bool resizable, juce::Point<int> constrainerMinimum, juce::Point<int> room)
{
    if (! resizable || editor.x <= 0 || editor.y <= 0 || (editor.x <= room.x && editor.y <= room.y))
        return editor;

    auto const factor = juce::jmin ((double) room.x / editor.x, (double) room.y / editor.y);
    return { juce::jmax (constrainerMinimum.x, roundEven (editor.x * factor)),
             juce::jmax (constrainerMinimum.y, roundEven (editor.y * factor)) };
}

EditorFit place (juce::Point<int> editor, juce::Point<int> room, int scrollBarThickness)
{
    EditorFit fit;
    fit.editor = editor;
    if (editor.x <= room.x && editor.y <= room.y)
        return fit;

    fit.inViewport = true;
    fit.viewport = { juce::jmin (editor.x, room.x), juce::jmin (editor.y, room.y) };
    fit.minimum = { kViewportMinWidth, kViewportMinHeight };
    fit.maximum = { juce::jmax (kViewportMinWidth, editor.x + scrollBarThickness),
                    juce::jmax (kViewportMinHeight, editor.y + scrollBarThickness) };
    return fit;
}

EditorFit fitEditor (juce::Point<int> editor, bool resizable, juce::Point<int> constrainerMinimum,
                     juce::Point<int> room, int scrollBarThickness)
{
    return place (shrunk (editor, resizable, constrainerMinimum, room), room, scrollBarThickness);
}

} // namespace varo::fit

//==============================================================================

namespace
{
using namespace varo::moravel;

constexpr char const* kTitleTail = "   |   VARO MORAVEL";

/** With "VARO_WINDOW_CHECK" set and not empty: one line of facts about a window
    that has just been shown. */
void windowCheck (juce::DocumentWindow& window)
{
    auto const wanted = juce::SystemStats::getEnvironmentVariable ("VARO_WINDOW_CHECK", {});
    auto* const peer = window.getPeer();
    if (wanted.isEmpty() || peer == nullptr)
        return;

    auto const flags = peer->getStyleFlags();
    auto const yesNo = [] (bool on) { return on ? "yes" : "no"; };
    auto const bounds = window.getScreenBounds();
    std::printf ("VARO WINDOW  native %s  close %s  minimise %s  zoom %s  edges resize %s  bounds %d %d %d %d\n",
                 yesNo (window.isUsingNativeTitleBar()),
                 yesNo ((flags & juce::ComponentPeer::windowHasCloseButton) != 0),
                 yesNo ((flags & juce::ComponentPeer::windowHasMinimiseButton) != 0),
                 yesNo ((flags & juce::ComponentPeer::windowHasMaximiseButton) != 0),
                 yesNo ((flags & juce::ComponentPeer::windowIsResizable) != 0),
                 bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight());
    std::fflush (stdout);
}

/** A product editor hosted from a VST3 plug-in. */
bool isHostedVst3 (juce::AudioProcessor& instance)
{
    auto* const plugin = dynamic_cast<juce::AudioPluginInstance*> (&instance);
    return plugin != nullptr && plugin->getPluginDescription().pluginFormatName == "VST3";
}

/** Whether a hosted VST3 editor, shown in a window, can be resized. The
    framework's hosted editor never says so itself (its isResizable() is always
    false), so it is asked to take the new size, where its plug-in view
    answers, and then to take the size its plug-in reports. A view that can be
    resized now has the new size (or the nearest its plug-in allows); one that
    can't is back at its own. */
bool followsNewSize (juce::AudioProcessorEditor& editor, juce::Point<int> wanted)
{
    juce::Point<int> const before { editor.getWidth(), editor.getHeight() };
    if (wanted == before)
        return false;

    editor.setSize (wanted.x, wanted.y);
    editor.setScaleFactor (1.0f);
    return juce::Point<int> { editor.getWidth(), editor.getHeight() } != before;
}

/** How long the size must hold still before a user's resize counts as done. */
constexpr int kResizeSettleMs = 400;
} // namespace

//==============================================================================

void MoravelApplication::MainWindow::Shape::resizeEnd()
{
    if (owner.onScale && owner.content != nullptr)
        owner.onScale (varo::fit::scaleOfSize (owner.content->getWidth(), owner.content->getHeight()));
}

MoravelApplication::MainWindow::MainWindow (juce::String const& title, juce::Colour background,
                                            varo::moravel::MainComponent* shown, std::function<void()> close)
    : juce::DocumentWindow (title, background, juce::DocumentWindow::allButtons, true),
      content (shown),
      onClose (std::move (close))
{
    juce::ScopedValueSetter<bool> quiet (sizing, true);

    setUsingNativeTitleBar (true);
    setContentNonOwned (content, true);
    setConstrainer (&shape);
    setResizable (true, false);

    using namespace varo::fit;
    shape.setSizeLimits (juce::roundToInt (kDesignWidth * kMinScale), juce::roundToInt (kDesignHeight * kMinScale),
                         juce::roundToInt (kDesignWidth * kMaxScale), juce::roundToInt (kDesignHeight * kMaxScale));
    shape.checkComponentBounds (this);

    centreWithSize (kDesignWidth, kDesignHeight);
    setVisible (true);
    lastSize = { getWidth(), getHeight() };
    windowCheck (*this);
}

MoravelApplication::MainWindow::~MainWindow()
{
    stopTimer();
    setConstrainer (nullptr);
}

void MoravelApplication::MainWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void MoravelApplication::MainWindow::focusGained (FocusChangeType)
{
    if (content != nullptr && content->isShowing())
        content->grabKeyboardFocus();
}

void MoravelApplication::MainWindow::setScale (float scale, bool centre)
{
    using namespace varo::fit;
    {
        juce::ScopedValueSetter<bool> quiet (sizing, true);

        scale = scaleFor (scale, freeArea (this));
        auto const size = contentSize (scale);
        if (content != nullptr)
            content->setSize (size.x, size.y);

        auto const area = freeArea (this);
        if (centre)
            centreWithSize (getWidth(), getHeight());
        else if (area.getWidth() > 0 && area.getHeight() > 0)
            setBounds (keepInside (getBounds(), area));

        lastSize = { getWidth(), getHeight() };
    }
    // On Linux the repaint made while the window grew is clipped to its old
    // size: paint the whole window again.
    repaint();
    stopTimer();
}

void MoravelApplication::MainWindow::resized()
{
    juce::DocumentWindow::resized();
    if (! sizing && getWidth() > 0 && getHeight() > 0 && (getWidth() != lastSize.x || getHeight() != lastSize.y))
        startTimer (kResizeSettleMs);
}

void MoravelApplication::MainWindow::timerCallback()
{
    stopTimer();
    settled();
}

void MoravelApplication::MainWindow::settled()
{
    lastSize = { getWidth(), getHeight() };
    shape.resizeEnd();
}

//==============================================================================

namespace
{
    // ESC stays in a product window: it closes what is open in the main
    // window, which is not what a key pressed over a product means.
    bool forTheMainWindow (juce::KeyPress const& key)
    {
        auto const action = header::keyAction (key).key;
        return action != header::Key::none && action != header::Key::escape;
    }
} // namespace

bool MoravelApplication::ProductWindow::keyPressed (juce::KeyPress const& key)
{
    return main != nullptr && forTheMainWindow (key) && main->keyPressed (key);
}

bool MoravelApplication::ProductWindow::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown && main != nullptr)
        main->keyStateChanged (false);
    return false;
}

void MoravelApplication::ProductWindow::grabbedKey (juce::KeyPress const& key, bool repeat)
{
    if (main != nullptr && forTheMainWindow (key))
        main->headerKey (key, repeat);
}

//==============================================================================

void MoravelApplication::openProduct (juce::String const& uid)
{
    if (auto found = productWindows.find (uid); found != productWindows.end())
    {
        found->second->toFront (true);
        return;
    }

    if (engine == nullptr)
        return;

    auto const product = engine->field (uid).getProperty (rig::product).toString();
    auto* const node = engine->fieldNode (uid);
    auto* const instance = node != nullptr ? node->instance.get() : nullptr;
    if (instance == nullptr)
    {
        if (mainComponent != nullptr)
            mainComponent->say (rig::shortName (product) + "  |  " + engine->fieldWhy (uid));
        return;
    }

    // Its own editor, unless it has none or one is already showing elsewhere.
    juce::AudioProcessorEditor* editor = nullptr;
    if (instance->getActiveEditor() == nullptr)
        editor = instance->createEditorIfNeeded();
    std::unique_ptr<juce::AudioProcessorEditor> owned (editor);
    if (owned == nullptr)
        owned = std::make_unique<juce::GenericAudioProcessorEditor> (*instance);

    auto const background = juce::Colour (getPalette (currentSkin()).background);
    auto window = std::make_unique<ProductWindow> (product + kTitleTail, background, mainComponent.get());
    auto* const raw = window.get();
    window->onClose = [this, uid, raw]
    {
        // Only the window that asked: a new one may have taken its place.
        if (auto it = productWindows.find (uid); it != productWindows.end() && it->second.get() == raw)
            closeProduct (uid);
    };

    window->setUsingNativeTitleBar (true);

    // The room on the display under the mouse.
    auto const& displays = juce::Desktop::getInstance().getDisplays();
    std::optional<juce::Rectangle<int>> userArea;
    if (! displays.displays.isEmpty())
    {
        auto const chosen = varo::fit::byMouse (varo::fit::totalAreas (displays), juce::Desktop::getMousePosition());
        if (chosen >= 0)
            userArea = displays.displays.getReference (chosen).userArea;
        else if (auto const* main = displays.getPrimaryDisplay())
            userArea = main->userArea;
    }

    juce::Point<int> const size { owned->getWidth(), owned->getHeight() };
    auto const room = varo::fit::productRoom (userArea, size);
    juce::Point<int> minimum;
    if (auto const* constrainer = owned->getConstrainer())
        minimum = { constrainer->getMinimumWidth(), constrainer->getMinimumHeight() };
    auto const scrollBars = juce::LookAndFeel::getDefaultLookAndFeel().getDefaultScrollbarWidth();

    // The editor is fitted inside the window, where a hosted plug-in view
    // hears of every new size.
    window->setContentNonOwned (owned.get(), true);

    auto resizable = owned->isResizable();
    if (! resizable && isHostedVst3 (*instance))
        resizable = followsNewSize (*owned, varo::fit::shrunk (size, true, minimum, room));
    window->setResizable (resizable, false);

    auto const wanted = varo::fit::shrunk (size, resizable, minimum, room);
    if (wanted != juce::Point<int> { owned->getWidth(), owned->getHeight() })
        owned->setSize (wanted.x, wanted.y);

    auto const fit = varo::fit::place ({ owned->getWidth(), owned->getHeight() }, room, scrollBars);
    if (fit.inViewport)
    {
        window->clearContentComponent();
        // A product's own editor is a native window, which a plain viewport
        // can't clip: it gets a viewport with a native view of its own.
        std::unique_ptr<juce::Viewport> viewport;
        if (editor != nullptr && isHostedVst3 (*instance))
        {
            viewport = std::make_unique<EditorViewport> (std::move (owned), background);
        }
        else
        {
            viewport = std::make_unique<juce::Viewport> (juce::String());
            viewport->setViewedComponent (owned.release(), true);
        }
        viewport->setSize (fit.viewport.x, fit.viewport.y);
        window->setResizable (true, false);
        window->setResizeLimits (fit.minimum.x, fit.minimum.y, fit.maximum.x, fit.maximum.y);
        window->setContentOwned (viewport.release(), true);
    }
    else
    {
        window->setContentOwned (owned.release(), true);
    }

    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);
    // A product's own editor takes the keyboard when clicked: the header's
    // keys are taken before it.
    if (editor != nullptr && isHostedVst3 (*instance))
        window->headerKeys = std::make_unique<HeaderKeyGrab> (*window, [raw] (juce::KeyPress const& key, bool repeat)
                                                              { raw->grabbedKey (key, repeat); });
    windowCheck (*window);
    productWindows[uid] = std::move (window);

    // A product's framework may have set its own handler for a lost display
    // as its window came: the program's goes back at once.
    DisplayLoss::claim();
}

void MoravelApplication::closeProduct (juce::String const& uid)
{
    auto const found = productWindows.find (uid);
    if (found == productWindows.end())
        return;

    // The node the field has now, which the editor shows: a window closed by
    // the user may meet its field going later in the same round.
    juce::AudioProcessorGraph::Node::Ptr node;
    if (engine != nullptr)
        if (auto const entry = engine->fieldNodes.find (uid); entry != engine->fieldNodes.end())
            node = engine->graph.getNodeForId (entry->second.node);

    found->second->setVisible (false);
    closing.push_back ({ std::move (found->second), std::move (node) });
    productWindows.erase (found);

    if (roundEnd != nullptr)
        roundEnd->ask();
    else
        finishClosing();
}

void MoravelApplication::finishClosing()
{
    // Every editor before any node: an editor never outlives its product.
    auto gone = std::move (closing);
    closing.clear();
    for (auto& entry : gone)
        entry.window = nullptr;
    gone.clear();
}
