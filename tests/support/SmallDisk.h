#pragma once

// A small disk for the tests that fill one, or turn it read-only: a tmpfs of the given size over a
// folder, in a mount namespace of the calling thread's own (threads it starts
// later share it), unmounted with the object however the test ends. Only
// root can have one, where the kernel gives a namespace: skipped elsewhere.

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

namespace varo::moravel::test
{
class SmallDisk
{
public:
    SmallDisk (juce::File const& folder, char const* size) : path (folder.getFullPathName().toStdString())
    {
        if (::geteuid() != 0)
            why = "a small tmpfs needs root";
        else if (! folder.createDirectory())
            why = "the folder for the small disk can't be made";
        else if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            why = "no mount namespace of the test's own here (unshare, CAP_SYS_ADMIN)";
        else if (::mount ("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + std::string (size)).c_str()) != 0)
            why = "no tmpfs could be mounted";
        else
            mounted = true;
    }

    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (path.c_str(), MNT_DETACH);
    }

    /** Empty when the disk is there, else why not (for GTEST_SKIP). */
    std::string const& missing() const { return why; }

    /** Mounts the disk read-only, or writable again: true when it was. */
    bool readOnly (bool only) const
    {
        return mounted && ::mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | (only ? MS_RDONLY : 0), nullptr) == 0;
    }

    /** Fills what room is left with the file: true once a write found the disk full. */
    bool fill (juce::File const& filler) const
    {
        auto const fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        char block[4096] {};
        for (;;)
        {
            auto const done = ::write (fd, block, sizeof (block));
            if (done > 0 || (done < 0 && errno == EINTR))
                continue;
            auto const full = done < 0 && errno == ENOSPC;
            ::close (fd);
            return full;
        }
    }

    SmallDisk (SmallDisk const&) = delete;
    SmallDisk& operator= (SmallDisk const&) = delete;

private:
    std::string const path;
    std::string why;
    bool mounted = false;
};

} // namespace varo::moravel::test
