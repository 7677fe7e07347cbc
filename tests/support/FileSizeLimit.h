#pragma once

// A full disk for the tests: lowers the largest file this process may write,
// for the life of the object. A write past it fails (SIGXFSZ is ignored
// meanwhile) instead of ending the process.

#include <csignal>

#include <sys/resource.h>

namespace varo::moravel::test
{
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        auto lowered = previous;
        lowered.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &lowered);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    FileSizeLimit (FileSizeLimit const&) = delete;
    FileSizeLimit& operator= (FileSizeLimit const&) = delete;

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

} // namespace varo::moravel::test
