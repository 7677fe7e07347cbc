#pragma once

// Where everything of THE MIXER goes, as plain functions of the rig and of
// sizes: the order of the strips, the page's bands, the row of strips in its
// holder, one strip's controls, the master strip, the macro row, the meters
// and the decibel text. The components only read these.

#include <vector>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

namespace varo::moravel::ui::mixer
{
constexpr int kTopBand = 66;       // "+ RETURN" and the macro row
constexpr int kStripWidth = 104;
constexpr int kStripStep = 108;    // a strip and the 4 pixels after it
constexpr int kReturnGap = 16;     // more room before the first return
constexpr int kMasterWidth = 124;
constexpr int kMasterGap = 10;     // empty room left of the master
constexpr int kScrollRoom = 10;    // what the horizontal scroll bar takes below the strips
constexpr int kMaxSends = 4;

/** The strips in display order: the fields that make sound, then the returns,
    each in rig order. MIDI tools get none. */
struct StripOrder
{
    juce::StringArray uids;
    int firstReturn = 0;  // index of the first return in uids; uids.size() when none
};

StripOrder stripOrder (juce::ValueTree const& rig);

/** The page's own rectangles for a page of w by h. */
struct Page
{
    juce::Rectangle<int> addReturn, macros, master, viewport;
};

Page page (int w, int h);

/** Every strip's rectangle in the holder, the holder's size and whether the
    horizontal scroll bar shows. */
struct Row
{
    std::vector<juce::Rectangle<int>> strips;
    int holderWidth = 0;
    int holderHeight = 0;
    bool scrolls = false;
};

/** The width `count` strips take, to the right edge of the last one, with
    the gap before `firstReturn` when it is one of them. */
int rowLength (int count, int firstReturn);

/** The row in a viewport of vw by vh. Without the scroll bar the strips and
    the holder are vh high; with it, vh - 10. */
Row row (int count, int firstReturn, int vw, int vh);

/** One strip's controls for a strip of w by h with `sends` send knobs. */
struct Strip
{
    juce::Rectangle<int> onLight, pan, mute, solo, fader;
    std::vector<juce::Rectangle<int>> sends;
    juce::Rectangle<float> meter;
};

Strip strip (int w, int h, int sends);

/** The master strip's fader and meter column for a strip of w by h. */
struct Master
{
    juce::Rectangle<int> fader;
    juce::Rectangle<float> meter;
};

Master master (int w, int h);

/** One macro cell's knob and MAP key for a row of w by h; cell 0 to 7. */
struct MacroCell
{
    juce::Rectangle<int> knob, mapKey;
};

int macroCellWidth (int w);
MacroCell macroCell (int w, int h, int cell);

/** What a meter lights for a linear peak: the `water` part from the bottom,
    the `hot` part above the 0 dB mark (empty when none) and the 0 dB tick. */
struct MeterFill
{
    juce::Rectangle<float> water, hot, tick;
};

MeterFill meterFill (juce::Rectangle<float> area, float peak);

/** The linear peak of the meter's floor, -60 dB: below it a meter lights nothing. */
constexpr float kMeterFloor = 0.001f;

/** Whether two peaks light the same parts of a meter of that area. */
bool sameFill (juce::Rectangle<float> area, float a, float b);

/** A level as the strips show it: "-INF", "-6.0 dB", "0.0 dB", "+1.9 dB". */
juce::String decibels (double value);

} // namespace varo::moravel::ui::mixer
