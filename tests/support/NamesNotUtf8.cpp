/*
 * Creates empty files under raw byte names with POSIX calls. One list of paths serves to count the
 * files still there and to unlink them at the end.
 */
#include "support/NamesNotUtf8.h"

#include <fcntl.h>
#include <unistd.h>

namespace varo::moravel::test
{
namespace
{
    std::string repeated (char const* bytes, int times)
    {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += bytes;
        return s;
    }
} // namespace

NamesNotUtf8::NamesNotUtf8 (juce::File const& folder)
    : at (folder.getFullPathName().toStdString() + "/")
{
    // A hex escape in a literal swallows every hex digit after it, so the As and Bs are separate
    // strings; in the last name the dot ends the escape.
    for (auto const& name : { std::string ("\xC0\x80") + std::string (200, 'A') + ".wav",
                              ".take" + repeated ("\xC1\x81", 60) + "_temp1234abcd.wav",
                              repeated ("\xC1\x81", 3) + ".moravel", std::string ("\x80") + std::string (100, 'B') + ".als",
                              std::string ("caf\xE9.wav") })
        add (name);
}

void NamesNotUtf8::add (std::string const& name)
{
    // Listed before the open, so made() counts a name the disk refused too.
    paths.push_back (at + name);
    auto const fd = ::open (paths.back().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close (fd);
}

NamesNotUtf8::~NamesNotUtf8()
{
    for (auto const& path : paths)
        ::unlink (path.c_str());
}

int NamesNotUtf8::there() const
{
    int n = 0;
    for (auto const& path : paths)
        n += ::access (path.c_str(), F_OK) == 0 ? 1 : 0;
    return n;
}

} // namespace varo::moravel::test
