#pragma once

// Where everything of the main window lies, in units of the 1180 x 720
// design surface: pure functions of the wordmark's width, the window size and
// the docks' chip counts, so that the layout can be checked without a display.

#include <array>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::layout
{
constexpr int kWidth = 1180;
constexpr int kHeight = 720;

/** The header's widgets. */
struct Header
{
    juce::Rectangle<int> nameSpot, rig, save, add, tempo, play, rec;
    std::array<juce::Rectangle<int>, 7> keys;  // RANDOM, UNDO, REDO, HISTORY, RESET, MIDI, SKIN
    std::array<juce::Rectangle<int>, 4> tabs;
    juce::Rectangle<int> sceneBar;
};

/** The width the wordmark "VARO MORAVEL" takes in the heading font of 24:
    0.45 x the font's height + the width of "VARO" + the width of "MORAVEL",
    cut to a whole number. */
int wordmarkWidth (juce::Font const& heading);

/** The header laid out for a wordmark width d. */
Header header (int d);

/** The area of the pages: THE DITCH's. */
juce::Rectangle<int> pageArea();

/** The area of THE GATES, THE RIVER and THE MIXER: the page area less 8. */
juce::Rectangle<int> innerPageArea();

/** The RANDOM, RESET and HISTORY docks; n is a dock's number of chips. */
juce::Rectangle<int> randomDock (int n);
juce::Rectangle<int> resetDock (int n);
juce::Rectangle<int> historyDock();

/** The status strip that a new status text repaints, and the line in it. */
juce::Rectangle<int> statusStrip();
juce::Rectangle<int> statusLine();

/** Right of the REC button: the area the header timer repaints, the bar
    position and the FOLLOWING line, ending before the first header key
    (`keys`, the RANDOM key), so that a repaint of the bar never touches the
    keys. The bar position's box is 110 wide but ends 6 before that key, so
    that its text never runs under the keys where the wordmark is wide. */
juce::Rectangle<int> barArea (juce::Rectangle<int> rec, juce::Rectangle<int> keys);
juce::Rectangle<int> barText (juce::Rectangle<int> rec, juce::Rectangle<int> keys);
juce::Rectangle<int> followText (juce::Rectangle<int> rec);

/** The bar position's font in a box `width` wide: the data font at 13, made
    smaller (down to the data font's least size) and then narrower until the
    text fits. */
juce::Font barFont (juce::String const& text, float width);

/** The scale of the design surface in a window of w x h, and the transform
    that scales it and centres it there. */
float scaleFor (int w, int h);
juce::AffineTransform surfaceTransform (int w, int h);

} // namespace varo::moravel::layout
