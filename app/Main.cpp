// The program's entry point.

#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelApplication.h"
#include "app/MoravelCommandLine.h"
#include "engine/rig/MoravelText.h"

int main (int argc, char* argv[])
{
    // Letters change case by the C library's character classes, which in the
    // "C" locale know ASCII alone: a rig named "Łódź" would turn "ŁóDź" where
    // it is shown in upper case. Only the classes change: numbers are still
    // read and written with a point.
    std::setlocale (LC_CTYPE, "C.UTF-8");

    // The arguments as UTF-8 with every byte that isn't replaced, before
    // anything (JUCE included) makes strings of them: JUCE would write past a
    // string made of bytes that are not UTF-8.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back (varo::moravel::text::fromBytes (argv[i], std::strlen (argv[i])).toStdString());
    std::vector<char const*> safeArgv;
    for (auto const& a : arguments)
        safeArgv.push_back (a.c_str());
    safeArgv.push_back (nullptr);

    // The command line runs before the application exists: no window, no
    // display, no settings file, no single-instance lock. The message manager
    // is started for the products and the engine, on this thread.
    juce::StringArray tokens;
    for (int i = 1; i < argc; ++i)
        tokens.add (juce::String::fromUTF8 (safeArgv[(size_t) i]));

    if (varo::moravel::cli::wanted (tokens))
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return varo::moravel::runCommandLine (tokens, std::cout, std::cerr);
    }

    return MoravelApplication::launch (argc, safeArgv.data());
}
