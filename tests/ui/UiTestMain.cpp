// Runs the window tests on fakes inside JUCE's message manager, as a program
// without a JUCEApplication that still counts as a stand-alone one (so that an
// X error under Xvfb is logged rather than fatal; no display is needed, since
// nothing here goes on the desktop). Any JUCE assertion fails the test that
// raised it.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    class AssertionCatcher final : public juce::Logger
    {
    public:
        void logMessage (juce::String const& message) override
        {
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
            if (message.startsWith ("JUCE Assertion failure"))
                ADD_FAILURE() << message;
        }
    };

    juce::JUCEApplicationBase* noApplication()
    {
        return nullptr;
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::ScopedJuceInitialiser_GUI juce;
    AssertionCatcher catcher;
    juce::Logger::setCurrentLogger (&catcher);
    auto const result = RUN_ALL_TESTS();
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
