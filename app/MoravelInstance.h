#pragma once

// One running window instance per settings folder, and the hand-over of a
// second launch's command line to it.
//
// The instance that runs holds a lock file in the settings folder and listens
// on a Unix-domain socket beside it. The socket is a file with owner-only
// permissions (not an abstract name), and each side checks that the other runs
// as the same user. A second launch finds the lock taken, writes its command
// line to the socket and waits for the answer; the running instance hands the
// text to its message thread, where the application takes a rig file from
// it, and answers from there. An instance that is quitting (or has been sent
// an interrupt whose quit is still on its way to the message thread) answers
// nothing: the launch then waits for it to go (its lock to be let go) and runs
// on its own.
//
// Also here: the quit on an interrupt, which leads a SIGINT, SIGTERM or SIGHUP into the
// application's normal quit on the message thread.

#include <atomic>
#include <functional>
#include <memory>

#include <juce_core/juce_core.h>

namespace varo::moravel
{
class SingleInstance final
{
public:
    /** Nothing is claimed yet. */
    explicit SingleInstance (juce::File folder);

    /** Stops listening and lets the claim go. */
    ~SingleInstance();

    enum class Claim
    {
        claimed,     // this process is the one instance; the socket is listening
        taken,       // another process of the same user holds the folder
        unavailable  // the folder, its lock or its socket can't be made here
    };

    /** Tries to become the one instance of the folder. Creates the folder when
        it is missing. A socket left behind by an instance that ended without
        tidying up is replaced. */
    Claim claim();

    /** Hands each command line that a later launch sends to `deliver`, on the
        message thread, then answers that launch. Only after a successful
        claim; until then the texts wait in the socket's queue. `takenOff`,
        when given, is called on the listening thread each time a launch's
        text has left the socket, before it goes to the message thread (the
        tests wait for it). */
    void startListening (std::function<void (juce::String const&)> deliver, std::function<void()> takenOff = {});

    /** Delivers nothing more and takes the socket away: texts already posted
        are dropped unanswered, and a later launch finds nobody to hand over
        to. The claim holds until the object goes. Message thread. */
    void stopListening();

    /** What became of a command line sent to the instance of a folder. */
    enum class HandOver
    {
        taken,       // the instance dealt with it and answered
        unanswered,  // it holds the text, but did not answer within the wait
        refused,     // it went away, or is quitting, without taking it
        nobody,      // no instance of this user listens there
        ended        // it let go of the text unanswered and its process has ended
    };

    /** Sends a command line to the instance that holds the folder and waits
        up to `answerWaitMs` for its answer (0: sends, and does not wait).
        The instance's process id in `peer`, when one was reached. */
    static HandOver handOver (juce::File const& folder, juce::String const& commandLine, int answerWaitMs,
                              int* peer = nullptr);

    /** What a launch does. */
    enum class Start
    {
        run,           // this process holds the folder now: run
        runUnchecked,  // the folder can't be locked here: run without the check
        handedOver,    // the running instance has the command line: end with 0
        busy,          // the folder stayed held, and nobody took the command line
        wentDown       // the running instance went down over the command line
    };

    /** Claims the folder, or hands the command line to the instance that
        holds it. One that is quitting refuses it: then this waits for that
        instance to let the folder go, up to `goneWaitMs`, and claims it. One
        whose process ends while it holds the text unanswered is asked about
        (`wentDownOver`, with its process id): when that process went down
        over this command line the launch ends (`wentDown`), at once;
        otherwise the folder is free and claimed. */
    Start start (juce::String const& commandLine, int answerWaitMs, int goneWaitMs,
                 std::function<bool (int pid)> const& wentDownOver = {});

    /** The lock file and the socket inside a settings folder. */
    static juce::File lockFile (juce::File const& folder);
    static juce::File socketFile (juce::File const& folder);

    /** The longest command line accepted; a longer one is dropped whole. */
    static constexpr int kMaxText = 65536;

private:
    class Listener;

    juce::File folder;
    int lockFd = -1;
    int socketFd = -1;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};

/** Whether the process of that id has ended: it is gone, or it has ended
    and is not yet reaped. */
bool processEnded (int pid);

/** The command line of this process as the framework gives it to the
    application: the arguments joined by single blanks, each one that holds a
    blank in double quotes. */
juce::String commandLineOf (int argc, char const* const* argv);

/** The rig file a second launch names: its whole command line without the
    surrounding quotes is one absolute path; it counts only when it names an
    existing file (not a folder) with the rig extension. Otherwise no file. */
juce::File rigFileFromLaunch (juce::String const& commandLine);

/** While it exists, SIGINT, SIGTERM and SIGHUP (the terminal closed) ask the
    application to quit on the message thread, the same road as the window's
    close button. A second signal of the same kind ends the process at once. */
class QuitOnSignal final
{
public:
    explicit QuitOnSignal (std::function<void()> quit);
    ~QuitOnSignal();

    /** Whether a SIGINT, SIGTERM or SIGHUP has arrived while one exists: true from the
        moment of the signal, before its quit reaches the message thread. A
        later launch is not handed to a program that has been asked to quit. */
    static bool asked();

private:
    class Waiter;
    std::unique_ptr<Waiter> waiter;

    JUCE_DECLARE_NON_COPYABLE (QuitOnSignal)
};

/** From now on a write to a pipe or socket whose other end is gone fails
    with EPIPE instead of ending the process. The program talks to children,
    launches, sound servers and products' own threads through pipes and
    sockets; any of them may go away first, and none of that may end a rig
    being played. A handler that does nothing, not an ignored signal: programs
    started from here get the usual behaviour back. */
void surviveBrokenPipes();

} // namespace varo::moravel
