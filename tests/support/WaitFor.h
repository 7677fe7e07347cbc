#pragma once

// Waits for something the message loop brings about: a window shown, a peer
// made, a posted call run.

#include <functional>

#include <juce_events/juce_events.h>

namespace varo::moravel::test
{
/** Runs the message loop until the condition holds, for 5 s at most; whether it came to hold. */
inline bool waitFor (std::function<bool()> const& condition)
{
    auto const deadline = juce::Time::getMillisecondCounter() + 5000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace varo::moravel::test
