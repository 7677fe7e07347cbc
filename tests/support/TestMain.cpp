// Runs the tests inside JUCE's message manager, and turns any JUCE assertion
// (logged in this release build) into a test failure.

#include <cstdlib>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/AssertionCatcher.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Without DISPLAY, JUCE (and every product loaded here) would reach for
    // display :0, which may be another test's screen that goes away while
    // this program still talks to it: the tests use only a display they are
    // given. A name with no display in it is refused by the X library at once.
    if (auto const* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        ::setenv ("DISPLAY", ":", 1);

    juce::ScopedJuceInitialiser_GUI juce;
    varo::moravel::test::AssertionCatcher catcher;
    return RUN_ALL_TESTS();
}
