/*
 * Draws a strip of eight scene keys and an arrival key, and turns clicks and menu answers into
 * store, recall, name and clear calls on the engine. Painting, tooltips and menus read the engine
 * and its rig tree afresh; the bar itself keeps just the hovered key and the text of its last
 * painted state, which a timer compares with the current one. keyAt and keyBounds must agree on
 * the layout, as one decides what a click hits and the other what is drawn. Menus and the name
 * dialog answer later, through static functions that drop the answer if the bar is gone.
 */
#include "ui/panels/SceneBar.h"
#include "ui/MoravelPacing.h"

#include <array>
#include <cmath>

#include "engine/MoravelEngine.h"
#include "ui/panels/MixerViewParts.h"

namespace varo::moravel::ui
{
namespace
{
    constexpr int kFirstKey = 62;   // scene key 1's hit area starts here
    // With keys 32 wide this leaves a gap of 4 that belongs to no key.
    constexpr int kKeyStep = 36;    // a key and the gap after it
    constexpr int kKeyWidth = 32;
    constexpr int kArriveX = 358;
    constexpr int kFastMs = 50;     // the timer while a scene crosses in

    // Below zero means at once, 0 the next bar, above zero the bars to cross over. A menu id is
    // the index here plus one, so arriveMenu and arriveChosen both follow this order.
    constexpr std::array<double, 6> kArrivals { -1.0, 0.0, 1.0, 2.0, 4.0, 8.0 };

    // Ids start at 1 because JUCE reports 0 for a menu closed without a choice.
    enum SceneItem
    {
        storeItem = 1,
        nowItem = 2,
        nextBarItem = 3,
        crossItem = 4,
        nameItem = 5,
        clearItem = 6,
        learnItem = 7
    };
}

SceneBar::SceneBar (Engine& e, std::function<void (juce::String const&)> statusCallback)
    : engine (e), say (std::move (statusCallback))
{
    startTimer (kFastMs);
}

SceneBar::~SceneBar() { stopTimer(); }

void SceneBar::timerCallback()
{
    // Painted again only when what it shows changed: a scene stored, named or
    // cleared, the one recalled, the crossing's progress, the arrival.
    if (look() != shownLook)
        repaint();
    // Being hidden outranks a waiting scene, so a bar nobody sees doesn't tick fast.
    pace (*this, ! isShowing() ? kHiddenMs : engine.pendingScene != 0 ? kFastMs : kIdleMs);
}

// One letter per scene, then the waiting scene, the last one, the arrival word and the hovered
// key. With scenes 1 and 3 stored, 1 the last called, none waiting, arrival at once and no hover
// it reads "s-s-----|0|1|NOW|-1". Anything new that paint shows has to be added here, or the timer
// won't notice it change.
juce::String SceneBar::look() const
{
    juce::String text;
    for (int n = 1; n <= 8; ++n)
        text << (engine.hasScene (n) ? "s" : "-");
    text << '|' << engine.pendingScene << '|' << engine.lastScene << '|' << arriveWord (sceneBars()) << '|'
         << hovered;
    // The fill's width stands in for the raw progress, so the first 8 percent, drawn at one
    // constant width, causes no repaints.
    if (engine.pendingScene != 0)
        text << '|' << fillWidth (engine.sceneProgress);
    return text;
}

double SceneBar::sceneBars() const { return rig::sceneBarsOf (engine.rigTree); }

//==============================================================================
int SceneBar::keyAt (juce::Point<int> p, int w, int h)
{
    if (p.y < 0 || p.y >= h)
        return -1;
    if (p.x >= kArriveX && p.x < w)
        return 0;
    // Needed before the division, which rounds toward zero: x = 52 would give n = 0 and a
    // remainder of -10, and so count as key 1.
    if (p.x < kFirstKey)
        return -1;
    auto const n = (p.x - kFirstKey) / kKeyStep;
    // The remainder rejects the gaps. x = 100 is 38 past the start, so n = 1 with remainder 2,
    // which is key 2; x = 95 leaves remainder 33 and hits nothing.
    if (n < 8 && (p.x - kFirstKey) % kKeyStep < kKeyWidth)
        return n + 1;
    return -1;
}

int SceneBar::keyAt (juce::Point<int> p) const { return keyAt (p, getWidth(), getHeight()); }

juce::String SceneBar::arriveWord (double bars)
{
    if (bars < 0.0)
        return "NOW";
    if (bars == 0.0)
        return "NEXT BAR";
    return "CROSS " + juce::String ((juce::int64) std::trunc (bars)) + (bars == 1.0 ? " BAR" : " BARS");
}

juce::Rectangle<float> SceneBar::keyBounds (int key, int w, int h)
{
    auto const height = (float) juce::jmax (h - 2, 0);
    // Starts at 359 and ends one pixel short of the bar's right edge; a bar narrower than 360 gets
    // an empty box instead of a negative width.
    if (key == 0)
        return { (float) kArriveX + 1.0f, 1.0f, (float) juce::jmax (w - 360, 0), height };
    // Drawn one pixel inside the hit area on either side: key 1 is hit from 62 up to 94 and drawn
    // from 63 to 93.
    return { (float) (kFirstKey + 1 + kKeyStep * (key - 1)), 1.0f, 30.0f, height };
}

float SceneBar::fillWidth (float progress)
{
    // 2.4 is 0.08 of a key's 30 pixels, so a recall that has just begun shows a sliver and the
    // fill grows from there without a jump.
    return juce::jmax (0.0f, progress > 0.08f ? progress * 30.0f : 2.4f);
}

//==============================================================================
juce::String SceneBar::tooltipFor (int key) const
{
    if (key == 0)
        return "ARRIVE: how a scene comes in. NOW, ON THE NEXT BAR, or crossing over 1 / 2 / 4 / 8 bars (it blends)";
    if (key < 1 || key > 8)
        return {};
    auto const n = juce::String (key);
    if (engine.hasScene (key))
        return "SCENE " + n + ": " + engine.sceneName (key) + ". Click: call it (" + arriveWord (sceneBars())
               + "). SHIFT-click: store over it. Right-click: more";
    return "SCENE " + n + " is empty. Click: store the rig's mix here (levels, pans, ON, gates, master)";
}

void SceneBar::mouseMove (juce::MouseEvent const& e)
{
    auto const key = keyAt (e.getPosition());
    if (key == hovered)
        return;
    hovered = key;
    if (key != -1)
        setTooltip (tooltipFor (key));
    repaint();
}

void SceneBar::mouseExit (juce::MouseEvent const&)
{
    hovered = -1;
    repaint();
}

void SceneBar::mouseDown (juce::MouseEvent const& e)
{
    auto const key = keyAt (e.getPosition());
    if (key < 0)
        return;
    // Tested before the popup click, so either kind of click on ARRIVE opens its menu.
    if (key == 0)
    {
        showArriveMenu();
        return;
    }
    if (isPopupClick (e))
    {
        showMenu (key);
        return;
    }
    // Storing over a filled key takes SHIFT; a plain click there recalls, passing no arrival of
    // its own, unlike the menu's entries.
    if (! engine.hasScene (key) || e.mods.isShiftDown())
        engine.storeScene (key);
    else
        engine.recallScene (key);
    repaint();
    pace (*this, kFastMs);  // a crossing follows from its start
}

//==============================================================================
juce::PopupMenu SceneBar::menu (int n) const
{
    auto const stored = engine.hasScene (n);
    auto const number = juce::String (n);

    juce::PopupMenu m;
    m.addSectionHeader ("SCENE " + number + (stored ? "  |  " + engine.sceneName (n) : juce::String()));
    if (stored)
    {
        m.addItem (storeItem, "STORE OVER IT (THE MIX AS IT IS NOW)");
        m.addItem (nowItem, "CALL IT NOW");
        m.addItem (nextBarItem, "CALL IT ON THE NEXT BAR");
        m.addItem (crossItem, "CALL IT CROSSING 4 BARS");
        m.addItem (nameItem, "NAME...");
        m.addItem (clearItem, "CLEAR (UNDO BRINGS IT BACK)");
    }
    else
    {
        m.addItem (storeItem, "STORE THE MIX HERE");
    }
    m.addSeparator();
    m.addItem (learnItem, "MIDI LEARN  -  A BUTTON CALLS SCENE " + number);
    // A disabled line of information: it can't be chosen, so its id needs no case in menuChosen.
    m.addItem (-1, "(PROGRAM CHANGE " + number + " FROM ANY MIDI IN CALLS IT TOO)", false);
    return m;
}

void SceneBar::menuChosen (juce::Component::SafePointer<SceneBar> bar, int n, int result)
{
    if (bar == nullptr)
        return;

    // Refers to the engine itself, not to the bar, so it doesn't dangle if the bar is deleted
    // during the switch.
    auto& engine = bar->engine;
    switch (result)
    {
        case storeItem:   engine.storeScene (n); break;
        // The second argument uses the same scale as kArrivals and leaves the rig's stored arrival
        // as it is.
        case nowItem:     engine.recallScene (n, -1.0); break;
        case nextBarItem: engine.recallScene (n, 0.0); break;
        case crossItem:   engine.recallScene (n, 4.0); break;
        case nameItem:    bar->showNameDialog (n); break;
        case clearItem:   engine.clearScene (n); break;
        case learnItem:
            engine.learnTarget = "scene:" + juce::String (n);
            if (bar->say)
                bar->say ("MIDI LEARN  |  SCENE " + juce::String (n) + "  |  PRESS A BUTTON ON YOUR CONTROLLER");
            break;
        default: break;
    }

    // Checked again because the calls above may have led to the bar's deletion, which clears the
    // SafePointer.
    if (bar != nullptr)
    {
        bar->repaint();
        pace (*bar, kFastMs);
    }
}

void SceneBar::showMenu (int n)
{
    menu (n).showMenuAsync (juce::PopupMenu::Options(),
                            [bar = juce::Component::SafePointer<SceneBar> (this), n] (int r) { menuChosen (bar, n, r); });
}

juce::PopupMenu SceneBar::arriveMenu() const
{
    auto const bars = sceneBars();
    juce::PopupMenu m;
    m.addSectionHeader ("HOW A SCENE ARRIVES");
    for (size_t i = 0; i < kArrivals.size(); ++i)
        m.addItem ((int) i + 1, arriveWord (kArrivals[i]), true, bars == kArrivals[i]);
    return m;
}

void SceneBar::arriveChosen (juce::Component::SafePointer<SceneBar> bar, int result)
{
    if (bar == nullptr || result < 1 || result > (int) kArrivals.size())
        return;
    // Result 4 picks index 3, a crossing of 2 bars. The null undo manager means this change makes
    // no undo step.
    bar->engine.rigTree.setProperty (rig::sceneBars, kArrivals[(size_t) result - 1], nullptr);
    bar->repaint();
}

void SceneBar::showArriveMenu()
{
    arriveMenu().showMenuAsync (juce::PopupMenu::Options(),
                                [bar = juce::Component::SafePointer<SceneBar> (this)] (int r) { arriveChosen (bar, r); });
}

void SceneBar::nameChosen (juce::Component::SafePointer<SceneBar> bar, int n, juce::String const& text, int result)
{
    if (bar == nullptr || result != 1)
        return;
    auto const name = text.trim();
    if (name.isNotEmpty())
        bar->engine.nameScene (n, name);
}

void SceneBar::showNameDialog (int n)
{
    askForName ("NAME SCENE " + juce::String (n), engine.sceneName (n),
                [bar = juce::Component::SafePointer<SceneBar> (this), n] (juce::String const& text, int result)
                { nameChosen (bar, n, text, result); });
}

//==============================================================================
void SceneBar::paint (juce::Graphics& g)
{
    // Saved at the start of painting, so that the next tick compares against the state these
    // pixels show.
    shownLook = look();
    auto const& p = getPalette (currentSkin());
    auto const w = getWidth();
    auto const h = getHeight();
    auto const dim = legible::reach (juce::Colour (p.dim), juce::Colour (p.panel), 5.0f);

    g.setFont (LookAndFeel::font (11.0f));
    g.setColour (dim);
    g.drawText ("SCENES", juce::Rectangle<int> (0, 0, 58, h), juce::Justification::centredRight, true);

    for (int n = 1; n <= 8; ++n)
    {
        auto const key = keyBounds (n, w, h);
        auto const stored = engine.hasScene (n);
        auto const pending = engine.pendingScene == n;
        auto const last = engine.lastScene == n;

        g.setColour (juce::Colour (p.deep));
        g.fillRoundedRectangle (key, 3.0f);

        // The waiting scene is tested first: if it is also the last one called, it shows the
        // growing fill and not the full one.
        if (pending)
        {
            g.setColour (juce::Colour (p.water).withAlpha ((juce::uint8) 0x8c));
            // At progress 0.5 the fill is 15 of the key's 30 pixels.
            g.fillRoundedRectangle (key.withWidth (fillWidth (engine.sceneProgress)), 3.0f);
        }
        else if (last)
        {
            g.setColour (juce::Colour (p.water).withAlpha ((juce::uint8) 0xd9));
            g.fillRoundedRectangle (key, 3.0f);
        }

        g.setColour (juce::Colour (hovered == n ? p.text : stored ? p.water : p.edge));
        g.drawRoundedRectangle (key, 3.0f, 1.0f);

        g.setFont (LookAndFeel::data (11.0f));
        // The dark digit is for the fully filled key alone; a waiting key is partly unfilled and
        // keeps the light text.
        g.setColour (last && ! pending ? juce::Colour (p.deep) : stored ? juce::Colour (p.text) : dim);
        g.drawText (juce::String (n), key, juce::Justification::centred, true);
    }

    auto const arrive = keyBounds (0, w, h);
    LookAndFeel::drawField (g, arrive, hovered == 0);
    g.setFont (LookAndFeel::font (10.5f));
    g.setColour (juce::Colour (p.text).withAlpha ((juce::uint8) 0xd9));
    g.drawFittedText (arriveWord (sceneBars()), arrive.toNearestInt(), juce::Justification::centred, 1, 0.7f);
}

} // namespace varo::moravel::ui
