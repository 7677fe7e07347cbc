#include "ProgramProcess.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace varo::moravel::test
{
ProgramProcess::ProgramProcess (Options options)
{
    auto const captures = options.home.getChildFile ("captures");
    captures.createDirectory();
    // Made here, not by the child: a program started right after this one
    // must find these names taken.
    outFile = captures.getNonexistentChildFile ("out", ".txt");
    outFile.create();
    errFile = captures.getNonexistentChildFile ("err", ".txt");
    errFile.create();

    // Everything the child needs is made before the fork.
    std::vector<std::string> argStrings { VARO_APP_PATH };
    for (auto const& a : options.args)
        argStrings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
    {
        juce::String const entry (*e);
        if (! entry.startsWith ("HOME=") && ! entry.startsWith ("XDG_CONFIG_HOME=") && ! entry.startsWith ("DISPLAY="))
            envStrings.push_back (*e);
    }
    envStrings.push_back ("HOME=" + options.home.getFullPathName().toStdString());
    for (auto const& e : options.extraEnvironment)
        envStrings.push_back (e.toStdString());
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    auto const cwd = (options.workingDirectory == juce::File() ? options.home : options.workingDirectory)
                         .getFullPathName()
                         .toStdString();
    auto const outPath = outFile.getFullPathName().toStdString();
    auto const errPath = errFile.getFullPathName().toStdString();
    auto const fileSizeLimit = options.fileSizeLimit;
    auto const stopSignalsHeld = options.stopSignalsHeld;

    pid = ::fork();
    if (pid == 0)
    {
        // The child: only calls that are safe after a fork. A process group
        // of its own, ended with it (see wait).
        ::setpgid (0, 0);
        auto const o = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        auto const e = ::open (errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || ::dup2 (o, 1) < 0 || ::dup2 (e, 2) < 0 || ::chdir (cwd.c_str()) != 0)
            ::_exit (127);

        struct rlimit noCore { 0, 0 };
        ::setrlimit (RLIMIT_CORE, &noCore);

        // The parent's blocked or ignored signals must not follow the program.
        sigset_t held;
        sigemptyset (&held);
        if (stopSignalsHeld)
            for (auto const s : { SIGINT, SIGTERM, SIGHUP })
                sigaddset (&held, s);
        ::sigprocmask (SIG_SETMASK, &held, nullptr);
        for (auto const s : { SIGINT, SIGTERM, SIGSEGV })
            ::signal (s, SIG_DFL);

        if (fileSizeLimit >= 0)
        {
            // A write past the limit then fails, as on a full disk, instead of ending the program.
            ::signal (SIGXFSZ, SIG_IGN);
            struct rlimit limit { (rlim_t) fileSizeLimit, (rlim_t) fileSizeLimit };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }

        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }
}

ProgramProcess::~ProgramProcess()
{
    if (isRunning())
    {
        ::kill (pid, SIGKILL);
        wait (10000);
    }
}

void ProgramProcess::signal (int number) const
{
    if (isRunning())
        ::kill (pid, number);
}

juce::int64 ProgramProcess::writingIn (juce::File const& folder) const
{
    if (! isRunning())
        return -1;

    // A file without a name shows as "<folder>/#<inode> (deleted)".
    auto const inside = folder.getFullPathName() + "/";
    auto const fds = "/proc/" + juce::String (pid) + "/fd/";
    juce::int64 largest = -1;
    auto* dir = ::opendir (fds.toRawUTF8());
    if (dir == nullptr)
        return -1;
    while (auto const* entry = ::readdir (dir))
    {
        auto const link = fds + entry->d_name;
        char target[4096] {};
        auto const length = ::readlink (link.toRawUTF8(), target, sizeof (target) - 1);
        struct stat info {};
        if (length > 0 && juce::String::fromUTF8 (target, (int) length).startsWith (inside)
            && ::stat (link.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            largest = juce::jmax (largest, (juce::int64) info.st_size);
    }
    ::closedir (dir);
    return largest;
}

int ProgramProcess::wait (int timeoutMs)
{
    if (pid <= 0)
        return -1;

    auto const end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! ended)
    {
        int status = 0;
        struct rusage usage {};
        auto const got = ::wait4 (pid, &status, WNOHANG, &usage);
        if (got == pid)
        {
            ended = true;
            code = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            peakKb = usage.ru_maxrss;

            // Whatever the program forked and left behind goes with it: under
            // the sanitizers a child forked by JUCE can hang before it runs
            // its program, holding the program's instance lock.
            ::kill (-pid, SIGKILL);
            break;
        }
        if (got < 0 && errno != EINTR)
            break;
        if (juce::Time::getMillisecondCounter() > end)
            return -1;
        juce::Thread::sleep (20);
    }
    return code;
}

bool ProgramProcess::waitForOutput (juce::String const& text, int timeoutMs) const
{
    auto const end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (out().contains (text) || err().contains (text))
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

int ProgramProcess::run (Options options, juce::String* out, int timeoutMs)
{
    ProgramProcess program (std::move (options));
    auto const code = program.wait (timeoutMs);
    if (out != nullptr)
        *out = program.out();
    return code;
}

} // namespace varo::moravel::test
