// The look-and-feel: the body typeface, JUCE's colour ids, and the buttons,
// popup menus, combo boxes and tooltips in the current skin. The sliders are
// drawn in MoravelLookSliders.cpp.

#include "ui/MoravelLook.h"
#include "ui/MoravelLookFaces.h"
#include "ui/MoravelClickGuard.h"
#include "ui/MoravelLookInk.h"

#include <cmath>

#include "BinaryData.h"

namespace varo::moravel
{
namespace
{
    /** A control's area less half a pixel on every side, for 1 px outlines. */
    juce::Rectangle<float> inset (int w, int h)
    {
        return { 0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0) };
    }

    constexpr float kTooltipWidth = 300.0f;
    constexpr float kTooltipSlack = 3.0f;  // px a tooltip's box may lose to rounding at a scale
} // namespace

LookAndFeel::LookAndFeel()
{
    body = new FaceChain ({ Face::fromData (BinaryData::SairaCondensedSemiBold_ttf,
                                            BinaryData::SairaCondensedSemiBold_ttfSize) });
    setDefaultSansSerifTypeface (body);
    applyColours();
}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::applyColours()
{
    auto const& p = ink::palette();

    // Every control of the toolkit's first (scroll bars, lists, the file
    // chooser, tree views, the audio device chooser's channel lists and
    // labels), from a colour scheme made of the palette; then the ids below.
    setColourScheme ({ ink::of (p.background), ink::of (p.deep), ink::of (p.deep), ink::of (p.edge), ink::of (p.text),
                       ink::of (p.water), ink::of (p.deep), ink::of (p.text, 0xd9), ink::of (p.text) });

    setColour (juce::ResizableWindow::backgroundColourId, ink::of (p.background));
    setColour (juce::PopupMenu::backgroundColourId, ink::of (p.deep));
    setColour (juce::PopupMenu::textColourId, ink::of (p.text));
    setColour (juce::PopupMenu::headerTextColourId, ink::of (p.dim));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, ink::of (p.text, 0xd9));
    setColour (juce::PopupMenu::highlightedTextColourId, ink::of (p.deep));
    setColour (juce::TooltipWindow::backgroundColourId, ink::of (p.deep));
    setColour (juce::TooltipWindow::textColourId, ink::of (p.text));
    setColour (juce::AlertWindow::backgroundColourId, ink::of (p.panel));
    setColour (juce::AlertWindow::textColourId, ink::of (p.text));
    setColour (juce::TextEditor::backgroundColourId, ink::of (p.deep));
    setColour (juce::TextEditor::textColourId, ink::of (p.text));
    setColour (juce::TextEditor::outlineColourId, ink::of (p.outline));
    setColour (juce::TextEditor::focusedOutlineColourId, ink::of (p.text));
    setColour (juce::TextButton::buttonColourId, ink::of (p.button));
    setColour (juce::TextButton::textColourOffId, ink::of (p.text));
    setColour (juce::BubbleComponent::backgroundColourId, ink::of (p.deep));
    setColour (juce::BubbleComponent::outlineColourId, ink::of (p.edge));

    // Where the scheme's roles fit the skin less well.
    setColour (juce::ScrollBar::thumbColourId, ink::of (p.dim, 0x99));
    setColour (juce::CaretComponent::caretColourId, ink::of (p.text));
    setColour (juce::TextEditor::highlightColourId, ink::of (p.water, 0x66));
    setColour (juce::TextEditor::highlightedTextColourId, ink::of (p.text));
    setColour (juce::Slider::textBoxHighlightColourId, ink::of (p.water, 0x66));
    setColour (juce::Slider::thumbColourId, ink::of (p.water));
    setColour (juce::ToggleButton::tickDisabledColourId, ink::of (p.dim, 0x80));
    setColour (juce::TreeView::linesColourId, ink::of (p.edge));
    setColour (juce::TreeView::selectedItemBackgroundColourId, ink::of (p.text, 0xd9));
    setColour (juce::GroupComponent::textColourId, legible::reach (ink::of (p.dim), ink::of (p.panel), 5.0f));
    setColour (juce::HyperlinkButton::textColourId, ink::of (p.water));
    setColour (juce::ProgressBar::foregroundColourId, ink::of (p.water));
    setColour (juce::AlertWindow::outlineColourId, ink::of (p.edge));
    setColour (juce::TooltipWindow::outlineColourId, ink::of (p.text, 0x66));
    setColour (juce::PropertyComponent::backgroundColourId, ink::of (p.panel));
    setColour (juce::FileChooserDialogBox::titleTextColourId, ink::of (p.text));
}

//==============================================================================
// Buttons. Every text button is a "pill", the one value of its property
// "style" (a button without the property counts as one): a lit pill when on,
// a field box when off. A button given colours of its own (REC: the hot
// colour) is lit in its on colour, and shows its off-text colour in its text
// and edge while off.

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, juce::Colour const&, bool highlighted,
                                        bool)
{
    auto const area = inset (button.getWidth(), button.getHeight());
    if (shownOn (button))
    {
        g.setColour (button.isColourSpecified (juce::TextButton::buttonOnColourId)
                         ? button.findColour (juce::TextButton::buttonOnColourId)
                         : ink::of (ink::palette().text, 0xd9));
        g.fillRoundedRectangle (area, 3.0f);
    }
    else
    {
        drawField (g, area, highlighted);
        if (button.isColourSpecified (juce::TextButton::textColourOffId))
        {
            g.setColour (button.findColour (juce::TextButton::textColourOffId));
            g.drawRoundedRectangle (area, 3.0f, 1.0f);
        }
    }
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    auto const& p = ink::palette();
    auto const panel = ink::of (p.panel);

    juce::Colour textColour;
    if (! button.isEnabled())
        textColour = legible::reach (ink::of (p.dim).interpolatedWith (panel, 0.35f), panel, 3.0f);
    else if (shownOn (button))
        textColour = ink::of (p.deep);
    else if (button.isColourSpecified (juce::TextButton::textColourOffId))
        textColour = button.findColour (juce::TextButton::textColourOffId);
    else if (highlighted)
        textColour = ink::of (p.text);
    else
        textColour = legible::reach (ink::of (p.dim), panel, 5.0f);

    g.setColour (textColour);
    g.setFont (font (12.0f));
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
                      1, 0.75f);
}

//==============================================================================
// The audio device chooser's level meter: blocks of water in a deep well, the
// last block hot.

void LookAndFeel::drawLevelMeter (juce::Graphics& g, int width, int height, float level)
{
    auto const& p = ink::palette();
    g.setColour (ink::of (p.deep));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
    g.setColour (ink::of (p.edge));
    g.drawRoundedRectangle (inset (width, height), 3.0f, 1.0f);

    constexpr int blocks = 7;
    constexpr float border = 2.0f;
    auto const lit = juce::roundToInt ((float) blocks * level);
    auto const blockWidth = ((float) width - 2.0f * border) / (float) blocks;
    for (int i = 0; i < blocks; ++i)
    {
        auto const colour = i == blocks - 1 ? p.hot : p.water;
        g.setColour (i < lit ? ink::of (colour) : ink::of (colour, 0x33));
        g.fillRoundedRectangle (border + (float) i * blockWidth + 0.03f * blockWidth, border, 0.94f * blockWidth,
                                (float) height - 2.0f * border, 0.1f * blockWidth);
    }
}

//==============================================================================
// Popup menus: the items are JUCE's, in the colours of applyColours.

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    auto const& p = ink::palette();
    g.fillAll (ink::of (p.deep));
    g.setColour (ink::of (p.text, 0x4c));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return font (15.0f);
}

int LookAndFeel::getPopupMenuBorderSize()
{
    return 4;
}

void LookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    guardDismissingPress (window);
}

//==============================================================================
// Combo boxes.

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                juce::ComboBox& box)
{
    auto const& p = ink::palette();
    drawField (g, inset (width, height), box.isMouseOver (true));

    auto const w = (float) width;
    auto const h = (float) height;
    juce::Path arrow;
    arrow.addTriangle (w - 12.5f, h / 2.0f - 1.5f, w - 6.5f, h / 2.0f - 1.5f, w - 9.5f, h / 2.0f + 2.0f);
    g.setColour (box.isEnabled() ? ink::of (p.text, 0x99) : ink::of (p.dim, 0x66));
    g.fillPath (arrow);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return font (12.5f);
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (4, 0, box.getWidth() - 16, box.getHeight());
    auto const f = getComboBoxFont (box);
    if (label.getFont() != f)
    {
        label.setFont (f);
        label.repaint();
    }
    auto const& p = ink::palette();
    label.setColour (juce::Label::textColourId, ink::of (p.text));
    // The label's editor, where a box's text can be typed (the file chooser's
    // folder), in the skin too.
    label.setColour (juce::TextEditor::textColourId, ink::of (p.text));
    label.setColour (juce::Label::textWhenEditingColourId, ink::of (p.text));
    label.setColour (juce::TextEditor::highlightColourId, ink::of (p.water, 0x66));
    label.setJustificationType (juce::Justification::centredLeft);
}

//==============================================================================
// Tooltips: balanced lines of at most 300 px, beside the mouse on the side
// with more room, and always inside the given area.

juce::Rectangle<int> LookAndFeel::getTooltipBounds (juce::String const& text, juce::Point<int> position,
                                                    juce::Rectangle<int> area)
{
    auto const layout = tooltipLayout (text, kTooltipWidth);
    auto const w = (int) std::ceil (layout.getWidth()) + 22;
    auto const h = (int) std::ceil (layout.getHeight()) + 16;

    auto const x = position.x > area.getX() + area.getWidth() / 2 ? position.x - (w + 12) : position.x + 16;
    auto const y = position.y > area.getY() + area.getHeight() / 2 ? position.y - (h + 8) : position.y + 20;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (area);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, juce::String const& text, int width, int height)
{
    auto const& p = ink::palette();
    g.setColour (ink::of (p.deep));
    g.fillRect (0, 0, width, height);
    g.setColour (ink::of (p.text, 0x66));
    g.drawRect (0, 0, width, height, 1);
    g.fillRect (0, 0, 3, height);

    tooltipLayoutIn (text, width)
        .draw (g, { 11.0f, 8.0f, (float) juce::jmax (width - 22, 0), (float) juce::jmax (height - 16, 0) });
}

juce::TextLayout LookAndFeel::tooltipLayoutIn (juce::String const& text, int width)
{
    // The lines getTooltipBounds measured, unless the box is plainly narrower:
    // a window scaled to 70 % gets a box a pixel or two narrower than it
    // asked for (its size is rounded to whole pixels at that scale), and laid
    // out again in it, the text would wrap into a line the box has no room for.
    auto layout = tooltipLayout (text, kTooltipWidth);
    if (layout.getWidth() <= (float) (width - 22) + kTooltipSlack)
        return layout;
    return tooltipLayout (text, (float) (width - 22));
}

} // namespace varo::moravel
