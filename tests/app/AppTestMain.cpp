// Runs the application's tests inside JUCE's message manager, as a program
// without a JUCEApplication that still counts as a stand-alone one, so that
// an X error under Xvfb (the product window tests open windows) is logged
// rather than fatal. Any JUCE assertion fails the test that raised it.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/AssertionCatcher.h"
#include "support/GivenDisplay.h"

namespace
{
    juce::JUCEApplicationBase* noApplication()
    {
        return nullptr;
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    varo::moravel::test::useOnlyAGivenDisplay();
    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::ScopedJuceInitialiser_GUI juce;
    varo::moravel::test::AssertionCatcher catcher;
    return RUN_ALL_TESTS();
}
