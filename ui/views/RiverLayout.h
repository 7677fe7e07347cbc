#pragma once

// THE RIVER's layout, in whole pixels of the page: the four panels, the rows
// of port controls inside a panel, the places of the single controls and of
// the painted lines, and which products fit THE PRODUCTS panel. Pure
// functions of sizes, tested in tables.

#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace varo::moravel::ui::riverLayout
{
/** The four panels of a page of that size. */
struct Panels
{
    juce::Rectangle<int> interfacePanel, inPanel, outPanel, productsPanel;
};

Panels panels (int width, int height);

/** The interface chooser inside THE INTERFACE. */
juce::Rectangle<int> selector (Panels const& p);

/** The area of each of `count` rows in a port panel, from the top down. */
std::vector<juce::Rectangle<int>> rows (juce::Rectangle<int> panel, int count);

/** One row's controls; `late` is empty unless asked for. */
struct RowPlaces
{
    juce::Rectangle<int> on, mode, late, name;
};

RowPlaces placeRow (juce::Rectangle<int> row, bool withLate);

/** The bottom strip of MIDI OUT that holds LOOKAHEAD and its label. */
juce::Rectangle<int> lookaheadStrip (juce::Rectangle<int> outPanel);
juce::Rectangle<int> lookahead (juce::Rectangle<int> outPanel);
juce::Rectangle<int> lookaheadLabel (juce::Rectangle<int> outPanel);

/** THE RIG'S OWN CLOCK at the bottom left of MIDI IN. */
juce::Rectangle<int> ownClock (juce::Rectangle<int> inPanel);

/** LOOK FOR VARO PRODUCTS AGAIN at the bottom left of THE PRODUCTS. */
juce::Rectangle<int> lookAgain (juce::Rectangle<int> productsPanel);

/** The clock line in MIDI IN. */
juce::Rectangle<int> clockLine (juce::Rectangle<int> inPanel);

/** The placeholder line of a panel without rows or chooser. */
juce::Rectangle<int> placeholder (juce::Rectangle<int> panel);

/** THE INTERFACE's line about the device, between the title and the chooser. */
juce::Rectangle<int> deviceNote (juce::Rectangle<int> interfacePanel);

/** THE PRODUCTS' text region: the count line, then the names. */
juce::Rectangle<int> productsRegion (juce::Rectangle<int> productsPanel);

/** The count line at the top of the region. */
juce::Rectangle<float> productsCount (juce::Rectangle<int> region);

/** Where each of `count` products' names goes, three to a row; only those
    whose row ends inside the region. */
std::vector<juce::Rectangle<float>> productNames (juce::Rectangle<int> region, int count);

} // namespace varo::moravel::ui::riverLayout
