// One libFuzzer program: the build compiles this file once per kind of input,
// with VARO_FUZZ_<KIND> naming it. JUCE starts once per process; each input
// goes to the function in tests/support/FuzzInputs.cpp, and a broken promise
// it reports ends the run like a crash.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <juce_events/juce_events.h>

#include "support/FuzzInputs.h"

namespace
{
    using Input = juce::String (*) (std::uint8_t const*, std::size_t);

    constexpr Input input =
#if defined(VARO_FUZZ_RIG)
        varo::moravel::fuzz::rigFile;
#elif defined(VARO_FUZZ_PLUGINS)
        varo::moravel::fuzz::pluginsFile;
#elif defined(VARO_FUZZ_SETTINGS)
        varo::moravel::fuzz::settingsFile;
#elif defined(VARO_FUZZ_COMMAND_LINE)
        varo::moravel::fuzz::commandLine;
#elif defined(VARO_FUZZ_MIDI)
        varo::moravel::fuzz::midiBytes;
#elif defined(VARO_FUZZ_SECOND_LAUNCH)
        varo::moravel::fuzz::secondLaunch;
#elif defined(VARO_FUZZ_PRODUCT_STATE)
        varo::moravel::fuzz::productState;
#else
  #error "no fuzz target named"
#endif

    /** Keeps JUCE's assertion lines (each text once) and drops its other log lines. */
    class Quiet final : public juce::Logger
    {
        void logMessage (juce::String const& message) override
        {
            if (message.startsWith ("JUCE Assertion failure") && ! seen.contains (message))
            {
                seen.add (message);
                std::fprintf (stderr, "%s\n%s\n", message.toRawUTF8(),
                              juce::SystemStats::getStackBacktrace().toRawUTF8());
            }
        }

        juce::StringArray seen;
    };
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The user's own folders stay out of reach: HOME and the settings folder
    // point into this process's scratch folder.
    auto const home = varo::moravel::fuzz::scratch().getChildFile ("home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    // The logger outlives JUCE, which may still log while it shuts down.
    static auto* const quiet = new Quiet();
    juce::Logger::setCurrentLogger (quiet);

    // JUCE shuts down at exit, from this static. Its list of objects deleted at
    // shutdown must outlive it, so it is made first, by one such object.
    struct First final : juce::DeletedAtShutdown {};
    new First();
    static juce::ScopedJuceInitialiser_GUI juce;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (std::uint8_t const* data, std::size_t size)
{
    auto const problem = input (data, size);
    if (problem.isNotEmpty())
    {
        std::fprintf (stderr, "broken promise: %s\n", problem.toRawUTF8());
        std::abort();
    }
    return 0;
}
