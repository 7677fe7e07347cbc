#pragma once

// Turns any JUCE assertion (logged in this release build) into a failure of
// the test that raised it, while it is the current logger.

#include <cstdio>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace varo::moravel::test
{
class AssertionCatcher final : public juce::Logger
{
public:
    AssertionCatcher() { juce::Logger::setCurrentLogger (this); }
    ~AssertionCatcher() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (juce::String const& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (message.startsWith ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }

    AssertionCatcher (AssertionCatcher const&) = delete;
    AssertionCatcher& operator= (AssertionCatcher const&) = delete;
};

} // namespace varo::moravel::test
