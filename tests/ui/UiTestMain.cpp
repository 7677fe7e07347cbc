// Runs the window's tests on fakes (and the application's, whose product
// window tests open windows too) inside JUCE's message manager, as a program
// without a JUCEApplication that still counts as a stand-alone one (so that an
// X error under Xvfb is logged rather than fatal). Most cases need no display;
// the few that put a window, a menu or a dialog on the desktop skip without
// one (ui/Display.h). Any JUCE assertion fails the test that raised it.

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
