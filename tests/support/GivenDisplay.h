#pragma once

// Test programs use only a display they are given. Without DISPLAY, JUCE (and
// every product loaded in the program) would reach for display :0, which may
// be somebody else's screen, or another test's that goes away while this
// program still talks to it. A name with no display in it is refused by the
// X library at once, without a socket.

#include <cstdlib>

namespace varo::moravel::test
{
inline void useOnlyAGivenDisplay()
{
    if (auto const* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        ::setenv ("DISPLAY", ":", 1);
}
} // namespace varo::moravel::test
