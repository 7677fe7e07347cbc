#pragma once

// Whether two pictures are the same size with the same pixels, and whether
// they differ inside an area.

#include <juce_graphics/juce_graphics.h>

namespace varo::moravel::test
{
inline bool sameImages (juce::Image const& a, juce::Image const& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (auto y = 0; y < a.getHeight(); ++y)
        for (auto x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline bool differIn (juce::Image const& a, juce::Image const& b, juce::Rectangle<int> area)
{
    return ! sameImages (a.getClippedImage (area), b.getClippedImage (area));
}

} // namespace varo::moravel::test
