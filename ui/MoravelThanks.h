#pragma once

// The thanks page: a click on the wordmark opens a full-window plate of
// lettering (a dedication, headed groups of names in centred rows, a closing
// line) over which a soft light drifts. The items fade in one after another,
// names brighten under the light and under the mouse, and the page scrolls
// when the names don't fit. Any click, RETURN, ESC or SPACE closes it.
//
// NameSpot is the invisible hot spot over the wordmark; Page is the plate. The
// texts come from the fixed table `entries`, read first to last.

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::thanks
{
/** One row of the thanks table. */
struct Entry
{
    /** What a row is; any other value is laid out as a closing line. */
    enum Kind : int
    {
        heading = 0,     // a small caption over a group of names, as written
        name = 1,        // one name, in capitals, flowing in centred rows
        closing = 3,     // the last large line, with its note under it
        dedication = 4   // the first, largest line, with its note under it
    };

    int kind;
    char const* text;
    char const* note;  // read for the dedication and the closing line only
};

/** The rows: one dedication, four groups (a heading and its names), one
    closing line. */
inline constexpr int kEntryCount = 82;
extern Entry const entries[kEntryCount];

/** The invisible spot over the wordmark that opens the page. */
class NameSpot : public juce::Component, public juce::SettableTooltipClient
{
public:
    NameSpot();

    /** A plain click inside the spot calls onClick; a popup click (the right
        button, or CTRL held) does nothing. */
    void mouseUp (juce::MouseEvent const& event) override;

    std::function<void()> onClick;
};

/** The plate of thanks, shown over its parent with showOver. */
class Page : public juce::Component, public juce::Timer
{
public:
    /** What an item is drawn as; only names react to the mouse. */
    enum class Style : int
    {
        banner = 1,   // dedication and closing line
        note = 2,     // notes and the subtitle
        caption = 3,  // "THANK YOU" and the group headings
        name = 4
    };

    /** One laid-out piece of text; area is in page coordinates before
        scrolling, order times its fade-in. */
    struct Item
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<float> area;
        Style style;
        float order;
    };

    /** The footer band at the bottom that no item uses. */
    static constexpr float kFooter = 30.0f;

    /** title: the product name that the subtitle names. */
    explicit Page (juce::String title);
    ~Page() override;

    /** Adds the page to parent as its topmost child when it isn't there yet,
        covers parent, and shows it from the start of its fade-in at the top.
        When onClose is empty it becomes "stop and hide". */
    void showOver (juce::Component& parent);

    /** A plain font of that height in the default sans-serif face with that
        extra kerning; no minimum height. */
    static juce::Font engraved (float size, float kerning);

    /** Lays out every item for a page width pixels wide with names of height
        size; replaces items and sets contentHeight. */
    void build (float width, float size);

    /** How far an item of that order has faded in (0 to 1) after elapsed
        seconds: from 0.25 s + 18 ms per item, over 0.6 s. */
    static float reveal (float elapsed, float order);

    /** The largest scroll: what the content is taller than the page above its
        footer band, or 0. */
    float largestScroll() const;

    /** The footer text: with the scroll hint when the content can scroll. */
    juce::String footerText() const;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseMove (juce::MouseEvent const& event) override;
    void mouseExit (juce::MouseEvent const& event) override;
    void mouseUp (juce::MouseEvent const& event) override;
    void mouseWheelMove (juce::MouseEvent const& event, juce::MouseWheelDetails const& wheel) override;
    bool keyPressed (juce::KeyPress const& key) override;
    void timerCallback() override;

    std::function<void()> onClose;
    juce::String const title;
    std::vector<Item> items;
    float scroll = 0.0f;
    float elapsed = 0.0f;
    float contentHeight = 0.0f;
    int hovered = -1;

private:
    void scrollTo (float position);
    void close();

    JUCE_DECLARE_NON_COPYABLE (Page)
};

} // namespace varo::thanks
