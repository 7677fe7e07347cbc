// The program's entry point.

#include <iostream>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelApplication.h"
#include "app/MoravelCommandLine.h"

int main (int argc, char* argv[])
{
    // The command line runs before the application exists: no window, no
    // display, no settings file, no single-instance lock. The message manager
    // is started for the products and the engine, on this thread.
    juce::StringArray tokens;
    for (int i = 1; i < argc; ++i)
        tokens.add (juce::String::fromUTF8 (argv[i]));

    if (varo::moravel::cli::wanted (tokens))
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return varo::moravel::runCommandLine (tokens, std::cout, std::cerr);
    }

    return MoravelApplication::launch (argc, (char const**) argv);
}
