#pragma once

// Whether two pictures are the same size with the same pixels.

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

} // namespace varo::moravel::test
