#pragma once

// Where the framework's log lines go while the window runs: to the standard
// error stream, as they would without a logger, but for one assertion of the
// framework's JACK device that marks an event it goes on to handle.
//
// When its server goes, the JACK device asserts that the server shut down
// with no error, then closes itself: a server stopped by its user always
// reports an error there, so the line would be printed at every stop of a
// healthy program. The device watch says on the status line what happened;
// the standard error stream gets a plain line in place of the assertion.
// Every other assertion is printed as it is.

#include <juce_core/juce_core.h>

namespace varo::moravel
{
class AssertionLog final : public juce::Logger
{
public:
    /** Becomes the current logger. */
    AssertionLog();

    /** Gives the place back to the logger there was before. */
    ~AssertionLog() override;

    /** The line written in place of a message, or the message itself. */
    static juce::String lineFor (juce::String const& message);

    /** The framework's assertion when a JACK server goes away. */
    static constexpr char const* kServerWentAway = "JUCE Assertion failure in juce_linux_JackAudio.cpp:549";

private:
    void logMessage (juce::String const& message) override;

    juce::Logger* const before;

    JUCE_DECLARE_NON_COPYABLE (AssertionLog)
};
} // namespace varo::moravel
