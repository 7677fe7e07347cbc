#pragma once

// Whether the ui and app tests have a display to put windows on. JUCE opens the X
// display once, when the program starts (DISPLAY, else :0); without one, a
// component put on the desktop, a popup menu or a dialog crashes the whole
// program. The cases that need a real window skip instead, with a line.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::test
{
inline bool hasDisplay()
{
    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

} // namespace varo::moravel::test

/** Ends the test (or its SetUp) as skipped when there is no display. */
#define VARO_SKIP_WITHOUT_DISPLAY()                                                         \
    do                                                                                      \
    {                                                                                       \
        if (! ::varo::moravel::test::hasDisplay())                                          \
            GTEST_SKIP() << "SKIPPED: no display to put a window on (run under tests/screen.sh)"; \
    } while (false)
