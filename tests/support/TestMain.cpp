// Runs the tests inside JUCE's message manager, and turns any JUCE assertion
// (logged in this release build) into a test failure.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    AssertionCatcher catcher;
    juce::Logger::setCurrentLogger (&catcher);
    auto const result = RUN_ALL_TESTS();
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
