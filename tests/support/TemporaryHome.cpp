/*
 * Switches HOME to the new folder and on destruction undoes it before deleting the folder.
 */
#include "support/TemporaryHome.h"

#include <cstdlib>

namespace varo::moravel::test
{
TemporaryHome::TemporaryHome()
{
    if (auto const* old = std::getenv ("HOME"))
    {
        // Copied, since setenv may invalidate what getenv returned.
        previous = old;
        hadHome = true;
    }
    folder.createDirectory();
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (hadHome)
        ::setenv ("HOME", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");
    folder.deleteRecursively();
}

} // namespace varo::moravel::test
