/*
 * Keeps the program to one instance per settings folder and turns signals into an orderly quit. A
 * start first tries to lock a file in the folder. The holder of the lock binds a socket beside it,
 * and a start that finds the lock held sends its command line there and waits for a one-byte
 * answer. A thread of the holder reads each such text and passes it to the message thread, which
 * delivers it and answers; closing the connection without an answer tells the sender to look
 * again. Signals take a similar path: the handler sets a flag and writes a byte to a pipe, and a
 * waiting thread posts the quit to the message thread. The lock must outlive the socket, since
 * only its holder may remove the socket file.
 */
#include "app/MoravelInstance.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelText.h"

namespace varo::moravel
{
namespace
{
    // Limit for a launch's whole text, not for each read: a peer that sends a byte now and then
    // can't hold the listening thread longer than this.
    constexpr int kReadTimeoutMs = 2000;
    constexpr int kRetryMs = 50;

    /** The running instance's answer once it has dealt with a command line. */
    constexpr char kTaken = 'Y';

    // Sets the descriptor to -1, so that a second call does nothing and can't close a number that
    // the system has since given to another file.
    void closeQuietly (int& fd)
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    /** A socket address for a path. A path too long for sockaddr_un is reached
        through its folder, held open for as long as the address is used. */
    class Address
    {
    public:
        explicit Address (juce::File const& socket)
        {
            std::memset (&address, 0, sizeof (address));
            address.sun_family = AF_UNIX;

            auto path = socket.getFullPathName().toStdString();
            // The terminating zero must fit too, hence >=: with the 108 bytes that Linux gives
            // sun_path, a path of 107 bytes is used as it is and one of 108 goes through the
            // folder.
            if (path.size() >= sizeof (address.sun_path))
            {
                folderFd = ::open (socket.getParentDirectory().getFullPathName().toRawUTF8(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (folderFd < 0)
                    return;
                // With folder descriptor 7 this gives "/proc/self/fd/7/instance.socket", whatever
                // the folder's own length. The name holds only in this process and while folderFd
                // is open, so the Address must live until bind or connect has returned.
                path = "/proc/self/fd/" + std::to_string (folderFd) + "/" + socket.getFileName().toStdString();
                if (path.size() >= sizeof (address.sun_path))
                    return;
            }

            std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
            // Set last, so that each early return above leaves 0 and valid() false. For "/tmp/s"
            // it is 2 bytes of family, 6 of path and the zero: 9.
            length = (socklen_t) (offsetof (sockaddr_un, sun_path) + path.size() + 1);
        }

        ~Address() { closeQuietly (folderFd); }

        bool valid() const { return length > 0; }
        sockaddr const* get() const { return reinterpret_cast<sockaddr const*> (&address); }

        sockaddr_un address;
        socklen_t length = 0;

    private:
        int folderFd = -1;
    };

    // Asks the kernel who is at the other end, so nothing the peer sends counts. A failed query is
    // taken as another user. The pid is written even when the user differs; on the connecting side
    // it is that of the process that set the socket listening.
    bool peerIsSameUser (int fd, int* pid = nullptr)
    {
        ucred credentials {};
        socklen_t size = sizeof (credentials);
        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof (credentials))
            return false;
        if (pid != nullptr)
            *pid = (int) credentials.pid;
        return credentials.uid == ::geteuid();
    }

    /** How long a process whose socket has closed may take to end: it closes
        its files on its way out, a moment before it has ended. */
    constexpr int kEndingWaitMs = 1000;

    bool endsSoon (int pid)
    {
        for (int waited = 0; waited < kEndingWaitMs; waited += 10)
        {
            if (processEnded (pid))
                return true;
            juce::Thread::sleep (10);
        }
        // One more look after the last sleep, as the process may have ended during it.
        return processEnded (pid);
    }

    /** Reads until the peer closes, the text grows too long or the time runs out. */
    bool readAll (int fd, std::string& text)
    {
        // Set once before the loop: every poll gets only what is left of the time, also after an
        // interruption.
        auto const deadline = juce::Time::getMillisecondCounter() + (juce::uint32) kReadTimeoutMs;
        char buffer[4096];

        for (;;)
        {
            auto const now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return false;

            pollfd wanted { fd, POLLIN, 0 };
            auto const ready = ::poll (&wanted, 1, (int) (deadline - now));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;

            auto const count = ::read (fd, buffer, sizeof (buffer));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return false;
            // The end of the stream is the only mark of a whole text; the sender gives it by
            // shutting down its writing side.
            if (count == 0)
                return true;

            text.append (buffer, (size_t) count);
            // Checked after appending, so the text can pass the limit by at most one buffer before
            // the reading stops.
            if (text.size() > (size_t) SingleInstance::kMaxText)
                return false;
        }
    }

    // A send may take only part of the data, so it goes on from where the last one stopped.
    // MSG_NOSIGNAL makes a peer that has gone a plain failure here instead of a SIGPIPE. An empty
    // text succeeds without a send.
    bool writeAll (int fd, char const* data, size_t size)
    {
        while (size > 0)
        {
            auto const count = ::send (fd, data, size, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            data += count;
            size -= (size_t) count;
        }
        return true;
    }

    /** A connected launch, answered once its command line has been dealt with
        on the message thread; closed when the last holder lets go, answered
        or not. */
    struct Peer
    {
        explicit Peer (int descriptor) : fd (descriptor) {}
        ~Peer() { closeQuietly (fd); }

        void answer() const { writeAll (fd, &kTaken, 1); }

        int fd;

        JUCE_DECLARE_NON_COPYABLE (Peer)
    };

    /** Waits for the running instance's answer: true when it came. */
    bool answered (int fd, int waitMs, bool& taken)
    {
        // Returns false only when the time runs out. A connection closed or broken without an
        // answer returns true with `taken` false, which the caller reads as refused. A negative
        // wait counts as 0 and still looks once.
        auto const deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);
        for (;;)
        {
            auto const now = juce::Time::getMillisecondCounter();
            pollfd wanted { fd, POLLIN, 0 };
            auto const ready = ::poll (&wanted, 1, now >= deadline ? 0 : (int) (deadline - now));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return false;

            char got = 0;
            auto const count = ready > 0 ? ::recv (fd, &got, 1, 0) : -1;
            if (count < 0 && errno == EINTR)
                continue;
            taken = count == 1 && got == kTaken;
            return true;
        }
    }

    // Until a connection to a process of this user stands, each failure gives nobody and `peer` is
    // left untouched. From then on the outcome is refused unless the steps below find better, and
    // `peer` holds the pid in every case.
    SingleInstance::HandOver sendOnce (juce::File const& socket, std::string const& text, int answerWaitMs, int* peer)
    {
        using HandOver = SingleInstance::HandOver;

        // Only a socket of this user: never hand a command line to anyone else's.
        struct stat info {};
        // lstat looks at the path itself, so a symbolic link is turned down even when it leads to
        // a socket.
        if (::lstat (socket.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISSOCK (info.st_mode)
            || info.st_uid != ::geteuid())
            return HandOver::nobody;

        Address address (socket);
        if (! address.valid())
            return HandOver::nobody;

        int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return HandOver::nobody;

        auto result = HandOver::nobody;
        int pid = 0;
        if (::connect (fd, address.get(), address.length) == 0 && peerIsSameUser (fd, &pid))
        {
            if (peer != nullptr)
                *peer = pid;
            result = HandOver::refused;
            // The shutdown ends the text for the reader while this side can still receive the
            // answer. Without it the reader would wait out kReadTimeoutMs and drop the text as not
            // whole.
            if (writeAll (fd, text.data(), text.size()) && ::shutdown (fd, SHUT_WR) == 0)
            {
                auto taken = false;
                // No answer in time gives unanswered, the answer byte gives taken, and a closed
                // connection or another byte gives refused, which becomes ended when the process
                // is gone within kEndingWaitMs. A socket of this very process is left out of that
                // wait, as it would only lose a second waiting for itself.
                result = ! answered (fd, answerWaitMs, taken) ? HandOver::unanswered
                                                              : taken ? HandOver::taken : HandOver::refused;
                // Let go of unanswered: quitting, or gone down with the text.
                if (result == HandOver::refused && pid != (int) ::getpid() && endsSoon (pid))
                    result = HandOver::ended;
            }
        }
        closeQuietly (fd);
        return result;
    }
} // namespace

//==============================================================================

class SingleInstance::Listener final : private juce::Thread
{
public:
    Listener (int socket, std::function<void (juce::String const&)> deliverTo, std::function<void()> takenOffBy)
        : juce::Thread ("VARO MORAVEL launches"), socketFd (socket), deliver (std::move (deliverTo)),
          takenOff (std::move (takenOffBy))
    {
        // The pipe is there to wake the thread from a poll without a time limit. The thread starts
        // only once both ends are stored, and not at all without a pipe, since nothing could then
        // stop it.
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC) == 0)
        {
            wakeRead = ends[0];
            wakeWrite = ends[1];
            startThread();
        }
    }

    ~Listener() override
    {
        // Cleared first, so that a delivery already posted but not yet run does nothing. Its
        // message then lets go of the Peer, the connection closes unanswered, and the launch at
        // the other end tries again.
        alive->store (false);
        signalThreadShouldExit();
        if (wakeWrite >= 0)
        {
            char const stop = 'x';
            while (::write (wakeWrite, &stop, 1) < 0 && errno == EINTR) {}
        }
        // The thread uses both the pipe and the listening socket, so it must have ended before
        // they are closed. If it is just reading a text, this can take up to kReadTimeoutMs.
        waitForThreadToExit (-1);
        closeQuietly (wakeRead);
        closeQuietly (wakeWrite);
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            pollfd wanted[2] = { { socketFd, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };
            auto const ready = ::poll (wanted, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            // The byte in the pipe is left unread: its being there is the whole message.
            if (ready < 0 || (wanted[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                return;
            if ((wanted[0].revents & POLLIN) == 0)
                continue;

            // The listening socket doesn't block, so a launch that gives up between poll and
            // accept can't hold the thread here, out of reach of the wake pipe. On Linux the
            // accepted socket doesn't take that over and blocks as usual.
            int const accepted = ::accept4 (socketFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                continue;
            auto const peer = std::make_shared<Peer> (accepted);
            // Checked before a byte is read; leaving this round drops the one holder of the Peer,
            // which closes the connection.
            if (! peerIsSameUser (peer->fd))
                continue;

            // The answer comes from the message thread, once the text has been
            // delivered there (or dropped: a text too long, or not whole). An
            // instance that quits meanwhile, or has been interrupted, answers
            // nothing, and the launch waits for it to go.
            std::string text;
            auto const whole = readAll (peer->fd, text);
            // Runs on this thread, not the message thread, and for a text that came incomplete as
            // well.
            if (takenOff)
                takenOff();
            // The message may run after this Listener is gone, so it holds copies of what it needs
            // and never `this`. Sharing `alive` lets it find that out.
            juce::MessageManager::callAsync ([flag = alive, to = deliver, peer, whole,
                                              line = text::fromBytes (text.data(), text.size())]
                                             {
                                                 // An interrupt may have come in before its quit
                                                 // reached the message thread: the program is
                                                 // quitting, and a rig opened now would go with it.
                                                 if (! flag->load() || QuitOnSignal::asked())
                                                     return;
                                                 if (whole)
                                                     to (line);
                                                 peer->answer();
                                             });
        }
    }

    int const socketFd;
    std::function<void (juce::String const&)> const deliver;
    std::function<void()> const takenOff;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    int wakeRead = -1;
    int wakeWrite = -1;
};

//==============================================================================

SingleInstance::SingleInstance (juce::File settingsFolder) : folder (std::move (settingsFolder))
{
}

SingleInstance::~SingleInstance()
{
    // The socket file goes while the lock is still held. The other way round, a new instance could
    // lock the folder and bind its own socket in between, and this one would remove that.
    stopListening();
    closeQuietly (lockFd);
}

juce::File SingleInstance::lockFile (juce::File const& settingsFolder)
{
    return settingsFolder.getChildFile ("instance.lock");
}

juce::File SingleInstance::socketFile (juce::File const& settingsFolder)
{
    return settingsFolder.getChildFile ("instance.socket");
}

SingleInstance::Claim SingleInstance::claim()
{
    // A second call changes nothing, even after stopListening(): the lock alone makes this the one
    // instance, and the socket isn't made again.
    if (lockFd >= 0)
        return Claim::claimed;

    if (! folder.isDirectory() && ! folder.createDirectory())
        return Claim::unavailable;

    // The file itself is never removed; only the lock on it counts. The kernel drops that when the
    // descriptor closes, also when the process crashes, so no stale lock can stay behind.
    lockFd = ::open (lockFile (folder).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return Claim::unavailable;

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        // Read before the descriptor is closed, as close may change errno.
        auto const busy = errno == EWOULDBLOCK;
        closeQuietly (lockFd);
        return busy ? Claim::taken : Claim::unavailable;
    }

    // The folder is ours: whatever waits at the socket's path was left behind.
    auto const socket = socketFile (folder);
    auto const path = socket.getFullPathName();
    ::unlink (path.toRawUTF8());

    Address address (socket);
    socketFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The order matters: the rights are set before the path appears, and listen comes last, so
    // that a launch connecting earlier fails and tries again. Launches that come between here and
    // startListening() wait in the queue and are answered once the thread runs.
    auto const listening = socketFd >= 0 && address.valid()
                           && ::fchmod (socketFd, 0600) == 0  // the socket file is born owner-only
                           && ::bind (socketFd, address.get(), address.length) == 0
                           && ::chmod (path.toRawUTF8(), 0600) == 0
                           && ::listen (socketFd, 16) == 0;
    // The result stays claimed all the same; with socketFd back at -1, startListening() does
    // nothing.
    if (! listening)
    {
        // Still the one instance (the lock holds), but a later launch can't
        // reach it; it ends without a word.
        closeQuietly (socketFd);
        ::unlink (path.toRawUTF8());
    }
    return Claim::claimed;
}

void SingleInstance::startListening (std::function<void (juce::String const&)> deliver, std::function<void()> takenOff)
{
    // Without a socket, or with a listener already running, the call is ignored and the callbacks
    // are dropped.
    if (socketFd >= 0 && listener == nullptr)
        listener = std::make_unique<Listener> (socketFd, std::move (deliver), std::move (takenOff));
}

void SingleInstance::stopListening()
{
    // The thread ends before its socket is closed; otherwise it could go on polling a number that
    // already belongs to another file. The lock is kept, so no other instance can start up in the
    // folder yet.
    listener = nullptr;
    if (socketFd >= 0)
    {
        closeQuietly (socketFd);
        ::unlink (socketFile (folder).getFullPathName().toRawUTF8());
    }
}

SingleInstance::HandOver SingleInstance::handOver (juce::File const& settingsFolder, juce::String const& commandLine,
                                                   int answerWaitMs, int* peer)
{
    return sendOnce (socketFile (settingsFolder), commandLine.toStdString(), answerWaitMs, peer);
}

SingleInstance::Start SingleInstance::start (juce::String const& commandLine, int answerWaitMs, int goneWaitMs,
                                             std::function<bool (int pid)> const& wentDownOver)
{
    // The limit is looked at only after a full round, so there is at least one try. With
    // goneWaitMs at 200 and rounds that take no time, the tries come at about 0, 50, 100, 150 and
    // 200 ms, and then the result is busy.
    auto const deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, goneWaitMs);
    for (;;)
    {
        // Claimed anew in each round: once the other instance has gone, its lock is free and this
        // start takes over as the one instance.
        switch (claim())
        {
            case Claim::claimed:     return Start::run;
            case Claim::unavailable: return Start::runUnchecked;
            case Claim::taken:       break;
        }

        int peer = 0;
        switch (handOver (folder, commandLine, answerWaitMs, &peer))
        {
            case HandOver::taken:
            // The whole text has been sent by then, and a slow instance may still act on it.
            // Sending it again could open the same thing twice.
            case HandOver::unanswered:
                return Start::handedOver;

            case HandOver::ended:
                // The callback decides whether the loss of that process with this command line
                // ends the start. Without a callback, or when it says no, the loop goes on and can
                // claim the freed folder.
                if (wentDownOver && wentDownOver (peer))
                    return Start::wentDown;
                break;

            // Quitting, or not listening yet: look again.
            case HandOver::refused:
            case HandOver::nobody:
                break;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
            return Start::busy;
        juce::Thread::sleep (kRetryMs);
    }
}

//==============================================================================

juce::String commandLineOf (int argc, char const* const* argv)
{
    juce::String line;
    // Starts at 1, past the program's own name. The arguments "/a b/c" and "-x" become "/a b/c" -x
    // with the quotes kept around the first: one with a blank is quoted unless it already is.
    for (int i = 1; i < argc; ++i)
    {
        auto const argument = text::fromBytes (argv[i], std::strlen (argv[i]));
        line << (argument.containsChar (' ') && ! argument.isQuotedString() ? argument.quoted ('"') : argument) << ' ';
    }
    return line.trim();
}

bool processEnded (int pid)
{
    // To kill(), 0 and negative numbers mean groups of processes, so they must not reach the call
    // below.
    if (pid <= 0)
        return false;

    auto const path = "/proc/" + std::to_string (pid) + "/stat";
    int const fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    // The entry may be missing because the process has gone or because /proc can't be read, so
    // signal 0 asks the kernel directly. Only ESRCH means gone; a refusal for lack of rights means
    // that the process exists.
    if (fd < 0)
        return ::kill ((pid_t) pid, 0) != 0 && errno == ESRCH;

    // Zeroed and read one byte short, so the text always ends in a zero for strrchr.
    char stat[512] = {};
    auto const count = ::read (fd, stat, sizeof (stat) - 1);
    ::close (fd);
    if (count <= 0)
        return true;  // the process went as it was read

    // "pid (name) state ...": the name may hold blanks and brackets.
    auto const* end = std::strrchr (stat, ')');
    // In "42 (a) b) S 1" the last bracket is the one before " S", so end[2] is 'S': running or
    // asleep. A line cut short here counts as not ended.
    if (end == nullptr || end[1] == 0 || end[2] == 0)
        return false;
    // A zombie (Z) has ended even though its parent hasn't collected it yet; kill() would still
    // find it.
    return end[2] == 'Z' || end[2] == 'X';
}

juce::File rigFileFromLaunch (juce::String const& commandLine)
{
    // The whole line is taken as one path, so a quoted path with blanks works. A relative path
    // gives no file, as its meaning would hang on the working directory of the process that reads
    // it.
    auto const path = commandLine.unquoted();
    if (! juce::File::isAbsolutePath (path))
        return {};

    juce::File const file (path);
    if (file.hasFileExtension (rig::kFileExtension) && file.existsAsFile())
        return file;
    return {};
}

//==============================================================================

namespace
{
    /** Set by the signal handler itself, the moment an interrupt arrives: the
        quit it asks for reaches the message thread only later. */
    std::atomic<bool> quitAsked { false };
    static_assert (std::atomic<bool>::is_always_lock_free, "set from a signal handler");
}

class QuitOnSignal::Waiter final : private juce::Thread
{
public:
    explicit Waiter (std::function<void()> quitWith) : juce::Thread ("VARO MORAVEL signals"), quit (std::move (quitWith))
    {
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return;
        readEnd = ends[0];
        writeEnd = ends[1];
        // The handler gets no object, so it finds the pipe through this static; there can be only
        // one Waiter at a time.
        signalWriteEnd = writeEnd;
        // Cleared before the handlers are in place: done afterwards, it could wipe out an
        // interrupt that had just arrived.
        quitAsked.store (false);

        struct sigaction action {};
        action.sa_handler = &Waiter::onSignal;
        sigemptyset (&action.sa_mask);
        // Once only: a second interrupt while the program shuts down ends it.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        // A hang-up (the terminal the program was started from closed) ends
        // it no less than SIGTERM: it quits as that does; but one ignored as
        // the program started (nohup) stays ignored: it outlives its terminal.
        ::sigaction (SIGINT, &action, &previousInt);
        ::sigaction (SIGTERM, &action, &previousTerm);
        // Asks first and sets nothing, so that an ignored SIGHUP is seen before it would be
        // replaced. What was found is kept for the destructor.
        if (::sigaction (SIGHUP, nullptr, &previousHup) == 0 && previousHup.sa_handler != SIG_IGN)
            ::sigaction (SIGHUP, &action, nullptr);
        installed = true;
        // A signal that comes before the thread runs isn't lost: its byte waits in the pipe.
        startThread();
    }

    ~Waiter() override
    {
        // The old handlers come back first, so that no new signal starts to use the pipe while it
        // is taken down.
        if (installed)
        {
            ::sigaction (SIGINT, &previousInt, nullptr);
            ::sigaction (SIGTERM, &previousTerm, nullptr);
            ::sigaction (SIGHUP, &previousHup, nullptr);
        }
        signalThreadShouldExit();
        if (writeEnd >= 0)
        {
            char const stop = 'x';
            while (::write (writeEnd, &stop, 1) < 0 && errno == EINTR) {}
        }
        waitForThreadToExit (-1);
        // Set back before the ends are closed, so that the handler has no closed or reused number
        // to write to.
        signalWriteEnd = -1;
        quitAsked.store (false);
        closeQuietly (readEnd);
        closeQuietly (writeEnd);
    }

private:
    static void onSignal (int)
    {
        // The signal may strike between a failed call and the look at its errno, which the write
        // below could change. Only calls allowed in a signal handler may be added here.
        auto const saved = errno;
        // Set before the byte is written, so asked() is already true when the thread wakes and
        // posts the quit.
        quitAsked.store (true);
        char const quitNow = 'q';
        if (signalWriteEnd >= 0)
            [[maybe_unused]] auto const written = ::write (signalWriteEnd, &quitNow, 1);
        errno = saved;
    }

    void run() override
    {
        for (;;)
        {
            char got = 0;
            auto const count = ::read (readEnd, &got, 1);
            if (count < 0 && errno == EINTR)
                continue;
            // Ends on the destructor's 'x', and also on a 'q' read while the Waiter is going: no
            // quit is posted then.
            if (count <= 0 || got == 'x' || threadShouldExit())
                return;
            // A copy of `quit` is posted and may run after this Waiter has gone, so what it refers
            // to must live on. It can also run more than once: each signal is reset on its own,
            // and SIGINT followed by SIGTERM posts two.
            juce::MessageManager::callAsync (quit);
        }
    }

    static inline volatile sig_atomic_t signalWriteEnd = -1;

    std::function<void()> const quit;
    int readEnd = -1;
    int writeEnd = -1;
    bool installed = false;
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    struct sigaction previousHup {};
};

QuitOnSignal::QuitOnSignal (std::function<void()> quit) : waiter (std::make_unique<Waiter> (std::move (quit)))
{
}

// Defined here, where Waiter is a complete type, as deleting it requires.
QuitOnSignal::~QuitOnSignal() = default;

bool QuitOnSignal::asked()
{
    // True from the moment of the signal until the QuitOnSignal is destroyed, which clears it; any
    // thread may ask.
    return quitAsked.load();
}

//==============================================================================

namespace
{
    // Does nothing, but its being set keeps SIGPIPE from ending the process: the write fails with
    // EPIPE instead. Unlike SIG_IGN, a handler isn't passed on through exec, so a program started
    // from here gets the default back.
    void onBrokenPipe (int) {}
}

void surviveBrokenPipes()
{
    struct sigaction action {};
    action.sa_handler = &onBrokenPipe;
    sigemptyset (&action.sa_mask);
    // Slow calls that the signal interrupts are taken up again where the system allows it, rather
    // than failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGPIPE, &action, nullptr);
}

} // namespace varo::moravel
