// Runs the tests inside JUCE's message manager, and turns any JUCE assertion
// (logged in this release build) into a test failure.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/AssertionCatcher.h"
#include "support/GivenDisplay.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    varo::moravel::test::useOnlyAGivenDisplay();

    juce::ScopedJuceInitialiser_GUI juce;
    varo::moravel::test::AssertionCatcher catcher;
    return RUN_ALL_TESTS();
}
