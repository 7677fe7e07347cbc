#pragma once

// The skin of the whole window: the two palettes and the current skin, the
// compiled-in typefaces with the three text functions every page uses, the
// shared painters, and the one look-and-feel that dresses JUCE's controls in
// the current skin.
//
// Nothing here caches a colour: every painter asks for the palette of the
// current skin each time it paints, so a skin switch shows at the next repaint.

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
/** The two skins: 0 "VARO" and 1 "MORAVEL" (night water). */
enum class Skin : int
{
    varo = 0,
    moravel = 1
};

/** The process-wide current skin, readable and writable; skin 1 until the main
    component sets it from the settings. */
Skin& currentSkin();

/** A skin's colours (32-bit ARGB) and its heading flag. */
struct Palette
{
    juce::uint32 background;  // window and page background
    juce::uint32 panel;       // panel bodies; what secondary text is made legible against
    juce::uint32 edge;        // thin edges
    juce::uint32 deep;        // the darkest well; text on a lit surface
    juce::uint32 button;      // face of a highlighted field box
    juce::uint32 line;        // a mid tone
    juce::uint32 outline;     // editor outlines, slider lines, knob ticks
    juce::uint32 dim;         // secondary text
    juce::uint32 text;        // main text, lit buttons, thumbs and pointers
    juce::uint32 water;       // the water accent
    juce::uint32 gold;        // the MIDI accent
    juce::uint32 hot;         // REC and other hot states
    bool wideHeadings;        // headings use the wide heading typeface
};

/** The palette of skin 1 when given skin 1, else of skin 0 (any other value
    included). */
Palette const& getPalette (Skin skin);

/** The application's one look-and-feel. Every text button is drawn as a
    "pill" (its property "style"; absent counts as "pill"). */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Loads the body typeface, makes it the default sans-serif typeface and
        fills the colour ids from the current skin. */
    LookAndFeel();
    ~LookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, juce::Colour const& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;
    /** Every menu window: the press that closes it by clicking beside it goes nowhere else. */
    void preparePopupMenuWindow (juce::Component& window) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool down, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider& slider) override;
    juce::Rectangle<int> getTooltipBounds (juce::String const& text, juce::Point<int> position,
                                           juce::Rectangle<int> area) override;
    void drawTooltip (juce::Graphics& g, juce::String const& text, int width, int height) override;
    void drawLevelMeter (juce::Graphics& g, int width, int height, float level) override;

    /** Writes the current skin's palette into JUCE's colour ids: those of
        every toolkit control, through a colour scheme made of the palette,
        then the ones the skin sets by name. */
    void applyColours();

    /** The body font: the body typeface at max (h, 14), kerning 0.06. */
    static juce::Font font (float h);

    /** The heading font of the current skin: the wide heading typeface at
        max (0.72 h, 8.658009), kerning 0.2, in a skin with wide headings;
        otherwise font (1.3 h) below 16, else font (h). */
    static juce::Font heading (float h);

    /** The font for numbers: the default monospaced font at max (h, 10),
        kerning 0.04. */
    static juce::Font data (float h);

    /** Whether a button is drawn as on: its toggle state. */
    static bool shownOn (juce::Button const& button);

    /** A tooltip's text in the body font at 13.5 and the colour `text`, top
        left, with balanced line lengths within maxWidth. */
    static juce::TextLayout tooltipLayout (juce::String const& text, float maxWidth);

    /** The tooltip's lines as drawn in a box of that width: those its bounds
        were measured for, when the box is that wide give or take the few
        pixels a scaled window rounds away; else lines that fit the box. */
    static juce::TextLayout tooltipLayoutIn (juce::String const& text, int width);

    /** A small rounded field box; brighter and outlined in text when active. */
    static void drawField (juce::Graphics& g, juce::Rectangle<float> area, bool active);

    /** A panel with a rounded body and an optional title; a leading number of
        the title is drawn in a badge. */
    static void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::String const& title, bool active);

private:
    juce::Typeface::Ptr body;

    JUCE_DECLARE_NON_COPYABLE (LookAndFeel)
};

} // namespace varo::moravel

namespace varo::legible
{
/** A colour for text fg on bg whose contrast ratio (WCAG 2.0) reaches ratio:
    fg itself, made opaque, when it already does; else fg's lightness moved away
    from bg step by step; else white on a dark background, black on a light one. */
juce::Colour reach (juce::Colour fg, juce::Colour bg, float ratio);

} // namespace varo::legible
