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
    constexpr int kReadTimeoutMs = 2000;
    constexpr int kRetryMs = 50;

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
            if (path.size() >= sizeof (address.sun_path))
            {
                folderFd = ::open (socket.getParentDirectory().getFullPathName().toRawUTF8(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (folderFd < 0)
                    return;
                path = "/proc/self/fd/" + std::to_string (folderFd) + "/" + socket.getFileName().toStdString();
                if (path.size() >= sizeof (address.sun_path))
                    return;
            }

            std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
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

    bool peerIsSameUser (int fd)
    {
        ucred credentials {};
        socklen_t size = sizeof (credentials);
        if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof (credentials))
            return false;
        return credentials.uid == ::geteuid();
    }

    /** Reads until the peer closes, the text grows too long or the time runs out. */
    bool readAll (int fd, std::string& text)
    {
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
            if (count == 0)
                return true;

            text.append (buffer, (size_t) count);
            if (text.size() > (size_t) SingleInstance::kMaxText)
                return false;
        }
    }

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

    bool sendOnce (juce::File const& socket, std::string const& text)
    {
        // Only a socket of this user: never hand a command line to anyone else's.
        struct stat info {};
        if (::lstat (socket.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISSOCK (info.st_mode)
            || info.st_uid != ::geteuid())
            return false;

        Address address (socket);
        if (! address.valid())
            return false;

        int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;

        auto const sent = ::connect (fd, address.get(), address.length) == 0 && peerIsSameUser (fd)
                          && writeAll (fd, text.data(), text.size());
        if (sent)
            ::shutdown (fd, SHUT_WR);
        closeQuietly (fd);
        return sent;
    }
} // namespace

//==============================================================================

class SingleInstance::Listener final : private juce::Thread
{
public:
    Listener (int socket, std::function<void (juce::String const&)> deliverTo)
        : juce::Thread ("VARO MORAVEL launches"), socketFd (socket), deliver (std::move (deliverTo))
    {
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
        alive->store (false);
        signalThreadShouldExit();
        if (wakeWrite >= 0)
        {
            char const stop = 'x';
            while (::write (wakeWrite, &stop, 1) < 0 && errno == EINTR) {}
        }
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
            if (ready < 0 || (wanted[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                return;
            if ((wanted[0].revents & POLLIN) == 0)
                continue;

            int peer = ::accept4 (socketFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;

            std::string text;
            auto const whole = peerIsSameUser (peer) && readAll (peer, text);
            closeQuietly (peer);

            if (whole)
                juce::MessageManager::callAsync ([flag = alive, to = deliver, line = text::fromBytes (text.data(), text.size())]
                                                 {
                                                     if (flag->load())
                                                         to (line);
                                                 });
        }
    }

    int const socketFd;
    std::function<void (juce::String const&)> const deliver;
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
    listener = nullptr;
    if (socketFd >= 0)
    {
        closeQuietly (socketFd);
        ::unlink (socketFile (folder).getFullPathName().toRawUTF8());
    }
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
    if (lockFd >= 0)
        return Claim::claimed;

    if (! folder.isDirectory() && ! folder.createDirectory())
        return Claim::unavailable;

    lockFd = ::open (lockFile (folder).getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0)
        return Claim::unavailable;

    if (::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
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
    auto const listening = socketFd >= 0 && address.valid()
                           && ::fchmod (socketFd, 0600) == 0  // the socket file is born owner-only
                           && ::bind (socketFd, address.get(), address.length) == 0
                           && ::chmod (path.toRawUTF8(), 0600) == 0
                           && ::listen (socketFd, 16) == 0;
    if (! listening)
    {
        // Still the one instance (the lock holds), but a later launch can't
        // reach it; it ends without a word.
        closeQuietly (socketFd);
        ::unlink (path.toRawUTF8());
    }
    return Claim::claimed;
}

void SingleInstance::startListening (std::function<void (juce::String const&)> deliver)
{
    if (socketFd >= 0 && listener == nullptr)
        listener = std::make_unique<Listener> (socketFd, std::move (deliver));
}

void SingleInstance::stopListening()
{
    listener = nullptr;
}

bool SingleInstance::handOver (juce::File const& settingsFolder, juce::String const& commandLine, int waitMs)
{
    auto const socket = socketFile (settingsFolder);
    auto const text = commandLine.toStdString();
    auto const deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);

    for (;;)
    {
        if (sendOnce (socket, text))
            return true;
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (kRetryMs);
    }
}

//==============================================================================

juce::String commandLineOf (int argc, char const* const* argv)
{
    juce::String line;
    for (int i = 1; i < argc; ++i)
    {
        auto const argument = text::fromBytes (argv[i], std::strlen (argv[i]));
        line << (argument.containsChar (' ') && ! argument.isQuotedString() ? argument.quoted ('"') : argument) << ' ';
    }
    return line.trim();
}

juce::File rigFileFromLaunch (juce::String const& commandLine)
{
    auto const path = commandLine.unquoted();
    if (! juce::File::isAbsolutePath (path))
        return {};

    juce::File const file (path);
    if (file.hasFileExtension (rig::kFileExtension) && file.existsAsFile())
        return file;
    return {};
}

//==============================================================================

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
        signalWriteEnd = writeEnd;

        struct sigaction action {};
        action.sa_handler = &Waiter::onSignal;
        sigemptyset (&action.sa_mask);
        // Once only: a second interrupt while the program shuts down ends it.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction (SIGINT, &action, &previousInt);
        ::sigaction (SIGTERM, &action, &previousTerm);
        installed = true;
        startThread();
    }

    ~Waiter() override
    {
        if (installed)
        {
            ::sigaction (SIGINT, &previousInt, nullptr);
            ::sigaction (SIGTERM, &previousTerm, nullptr);
        }
        signalThreadShouldExit();
        if (writeEnd >= 0)
        {
            char const stop = 'x';
            while (::write (writeEnd, &stop, 1) < 0 && errno == EINTR) {}
        }
        waitForThreadToExit (-1);
        signalWriteEnd = -1;
        closeQuietly (readEnd);
        closeQuietly (writeEnd);
    }

private:
    static void onSignal (int)
    {
        auto const saved = errno;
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
            if (count <= 0 || got == 'x' || threadShouldExit())
                return;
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
};

QuitOnSignal::QuitOnSignal (std::function<void()> quit) : waiter (std::make_unique<Waiter> (std::move (quit)))
{
}

QuitOnSignal::~QuitOnSignal() = default;

} // namespace varo::moravel
