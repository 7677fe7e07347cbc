// The program's entry point.

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelApplication.h"
#include "app/MoravelCommandLine.h"
#include "app/MoravelInstance.h"
#include "engine/rig/MoravelText.h"

namespace
{
/** A display name the X library can't even read: no X connection is tried. */
constexpr char const* kNoDisplay = ":";
}

int main (int argc, char* argv[])
{
    // Letters change case by the C library's character classes, which in the
    // "C" locale know ASCII alone: a rig named "Łódź" would turn "ŁóDź" where
    // it is shown in upper case. Only the classes change: numbers are still
    // read and written with a point.
    std::setlocale (LC_CTYPE, "C.UTF-8");

    // Before any thread starts: a pipe or socket whose far end went away
    // makes a write fail, never the program end.
    varo::moravel::surviveBrokenPipes();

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
        // A Ctrl-C or a kill from the first moment on ends the job by its
        // signal: held back until the job's own handlers are in place, after
        // the framework's start, so that nothing the framework sets up on its
        // way takes it, and no thread started meanwhile does.
        varo::moravel::cli::holdStopSignals();

        // A job without a window talks to no X server: a product's framework
        // connects to the display as the product is made, and dies with its
        // connection when that server goes (a desktop logged out of, an ssh
        // link dropped). Without a display in the environment the framework
        // tries ":0.0" instead; a name that names no display at all makes the
        // X library refuse it at once, without opening a socket, and the
        // products run without one. Set before any product or thread exists.
        ::setenv ("DISPLAY", kNoDisplay, 1);

        juce::ScopedJuceInitialiser_GUI juce;
        return varo::moravel::runCommandLine (tokens, std::cout, std::cerr);
    }

    // No display named at all: the window has nowhere to go. Said at once,
    // before anything is claimed or made (the framework would try ":0.0",
    // which is no display this user was given).
    if (auto const* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
    {
        std::cerr << varo::moravel::shell::kNoDisplayText << std::endl;
        return 1;
    }

    return MoravelApplication::launch (argc, safeArgv.data());
}
