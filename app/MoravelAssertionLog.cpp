#include "app/MoravelAssertionLog.h"

#include <iostream>

namespace varo::moravel
{
AssertionLog::AssertionLog() : before (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

AssertionLog::~AssertionLog()
{
    if (juce::Logger::getCurrentLogger() == this)
        juce::Logger::setCurrentLogger (before);
}

juce::String AssertionLog::lineFor (juce::String const& message)
{
    if (message == kServerWentAway)
        return "VARO MORAVEL  |  THE JACK SERVER WENT AWAY";
    return message;
}

void AssertionLog::logMessage (juce::String const& message)
{
    // As the framework writes without a logger; this may run on any thread.
    std::cerr << lineFor (message) << std::endl;
}
} // namespace varo::moravel
