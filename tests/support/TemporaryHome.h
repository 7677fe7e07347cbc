#pragma once

// Points HOME (and so the Music folder) at a fresh temporary folder while it
// lives; the old value, or its absence, comes back afterwards.

#include <unistd.h>

#include <juce_core/juce_core.h>

namespace varo::moravel::test
{
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    // Named after the process: test programs run side by side must not pick
    // the same folder and delete it under each other.
    juce::File const folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("moravel-home-" + juce::String ((int) ::getpid()), {}, false) };

    TemporaryHome (TemporaryHome const&) = delete;
    TemporaryHome& operator= (TemporaryHome const&) = delete;

private:
    juce::String previous;
    bool hadHome = false;
};

} // namespace varo::moravel::test
