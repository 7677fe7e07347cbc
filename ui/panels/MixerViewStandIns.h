/*
 * Supplies small inline versions of the fonts, field and panel painters, learn entry, product menu
 * and popup-click filter that the panels call. Colours are looked up from the current skin at each
 * paint, so nothing is cached here. A popup click on a Learnable control goes to its onLearn
 * callback, from which showLearnMenu can be called to set the engine's learn target.
 */
#pragma once

// Temporary: the shared look, learnable controls and menus this page uses,
// until the main window's own versions arrive. Kept to the same names.

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/MoravelEngine.h"
#include "ui/MoravelMain.h"

namespace varo::legible
{
// The second colour and the number are ignored: the result is the foreground made fully opaque.
inline juce::Colour reach (juce::Colour fg, juce::Colour, float) { return fg.withAlpha (1.0f); }
}

namespace varo::moravel
{
struct LookAndFeel
{
    // Heights below 14 are raised, so requests for 12.5 and 13 give the same size.
    static juce::Font font (float h) { return juce::Font (juce::jmax (h, 14.0f)); }
    // Only heights under 16 are enlarged, before font applies its minimum: 12 becomes 15.6, 10
    // becomes 14, and 16 stays 16.
    static juce::Font heading (float h) { return font (h < 16 ? 1.3f * h : h); }
    static juce::Font data (float h)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), juce::jmax (h, 10.0f), juce::Font::plain);
    }
    static void drawField (juce::Graphics& g, juce::Rectangle<float> r, bool active)
    {
        auto const& p = getPalette (currentSkin());
        g.setColour (juce::Colour (active ? p.button : p.deep));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (juce::Colour (p.edge));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
    // The title parameter is unnamed and not drawn; `active` only strengthens the outline.
    static void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, juce::String const&, bool active)
    {
        auto const& p = getPalette (currentSkin());
        g.setColour (juce::Colour (p.panel).withAlpha ((juce::uint8) 0xdb));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colour (p.edge).withAlpha (active ? 1.0f : 0.5f));
        // Half a pixel inwards keeps the 1 pixel stroke inside r.
        g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
    }
};

// Opens no menu: it sets the target at once and reports it if `say` is set.
inline void showLearnMenu (Engine& engine, juce::String const& target, juce::Component*,
                           std::function<void (juce::String const&)> say)
{
    engine.learnTarget = target;
    if (say)
        say ("MIDI LEARN  |  " + engine.describeTarget (target));
}

inline void addProductsToMenu (juce::PopupMenu& menu, Maker const& maker, int firstId,
                               std::vector<ProductInfo>& out, juce::String const& kind)
{
    for (auto const& p : maker.products())
        if (kind.isEmpty() || p.kind == kind)
        {
            out.push_back (p);
            // The id follows from the size of `out`, so `out` must start empty for id i to stand
            // for out[i - firstId]. With firstId 1, the third product gets id 3.
            menu.addItem (firstId + (int) out.size() - 1, p.name.fromFirstOccurrenceOf ("VARO ", false, false));
        }
}
} // namespace varo::moravel

namespace varo::moravel::ui
{
inline bool isPopupClick (juce::MouseEvent const& e)
{
    return e.mods.isRightButtonDown() || e.mods.isCtrlDown();
}

// Adds a learn click to a control. Press, drag and release are all filtered by the same test, so
// the base control does not start a drag or a press from a popup click.
template <typename Control>
class Learnable : public Control
{
public:
    using Control::Control;
    std::function<void()> onLearn;

    void mouseDown (juce::MouseEvent const& e) override
    {
        if (isPopupClick (e))
        {
            if (onLearn)
                onLearn();
            // The click is swallowed even when onLearn is empty.
            return;
        }
        Control::mouseDown (e);
    }
    void mouseDrag (juce::MouseEvent const& e) override
    {
        if (! isPopupClick (e))
            Control::mouseDrag (e);
    }
    void mouseUp (juce::MouseEvent const& e) override
    {
        if (! isPopupClick (e))
            Control::mouseUp (e);
    }
};
} // namespace varo::moravel::ui
