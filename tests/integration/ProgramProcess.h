#pragma once

// The built program as a process of its own, for the tests that start it,
// stop it with a signal or let it crash: its environment is the test's with
// HOME at a folder the test gives (XDG_CONFIG_HOME and DISPLAY dropped; a
// test that wants a display names it), no core file is written, its output
// goes to files beside that home, and it runs in a process group of its own
// that ends when it ends.

#include <sys/types.h>

#include <juce_core/juce_core.h>

namespace varo::moravel::test
{
class ProgramProcess
{
public:
    struct Options
    {
        juce::StringArray args;
        juce::File home;
        juce::File workingDirectory;  // the home when not given
        juce::StringArray extraEnvironment;  // "NAME=value", "DISPLAY=:1" among them
        long fileSizeLimit = -1;  // bytes a file may grow to (a full disk), -1 for no limit
        bool stopSignalsHeld = false;  // started with SIGINT, SIGTERM and SIGHUP blocked, as some starters leave them
    };

    /** Starts the program; isRunning() tells whether that worked. */
    explicit ProgramProcess (Options options);

    /** Ends the process (SIGKILL) if it still runs. */
    ~ProgramProcess();

    bool isRunning() const { return pid > 0 && ! ended; }

    /** The process id (-1 when it could not be started). */
    pid_t id() const { return pid; }
    void signal (int number) const;

    /** Waits for the end, at most timeoutMs; then the exit code, or 128 plus
        the signal that ended it, or -1 when it still runs. */
    int wait (int timeoutMs);

    /** Waits until the output holds the text, at most timeoutMs. */
    bool waitForOutput (juce::String const& text, int timeoutMs) const;

    juce::String out() const { return outFile.loadFileAsString(); }
    juce::String err() const { return errFile.loadFileAsString(); }

    /** The size of the largest file it holds open in the folder or below
        it, named or not (a file being written); -1 when it holds none there
        or has ended. */
    juce::int64 writingIn (juce::File const& folder) const;

    /** Its peak memory (kB) once it has ended. */
    long maxResidentKb() const { return peakKb; }

    /** Runs to the end (at most timeoutMs) and gives the exit code as wait() does. */
    static int run (Options options, juce::String* out = nullptr, int timeoutMs = 120000);

    ProgramProcess (ProgramProcess const&) = delete;
    ProgramProcess& operator= (ProgramProcess const&) = delete;

private:
    pid_t pid = -1;
    bool ended = false;
    int code = -1;
    long peakKb = 0;
    juce::File outFile, errFile;
};

} // namespace varo::moravel::test
