#pragma once

// Runs JUCE's message loop for a while, so that posted calls and the clicks
// that buttons post to themselves run.

#include <juce_events/juce_events.h>

namespace varo::moravel::test
{
inline void runMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

} // namespace varo::moravel::test
