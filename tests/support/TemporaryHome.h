#pragma once

// Points HOME (and so the Music folder) at a fresh temporary folder while it
// lives; the old value, or its absence, comes back afterwards.

#include <juce_core/juce_core.h>

namespace varo::moravel::test
{
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    juce::File const folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("moravel-home", {}, false) };

    TemporaryHome (TemporaryHome const&) = delete;
    TemporaryHome& operator= (TemporaryHome const&) = delete;

private:
    juce::String previous;
    bool hadHome = false;
};

} // namespace varo::moravel::test
