// The children the framework leaves behind: those of the given names that
// have ended are reaped, and no other child's exit status is taken from
// whoever waits for it.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "app/MoravelChildren.h"

namespace varo::moravel
{
namespace
{
    /** Starts a program under that name (a copy of `true` in the folder). */
    pid_t startAs (juce::File const& folder, juce::String const& name)
    {
        auto const program = folder.getChildFile (name);
        if (! program.existsAsFile())
        {
            juce::File ("/bin/true").copyFileTo (program);
            program.setExecutePermission (true);
        }
        auto const path = program.getFullPathName().toStdString();
        auto const pid = ::fork();
        if (pid == 0)
        {
            ::execl (path.c_str(), path.c_str(), static_cast<char*> (nullptr));
            ::_exit (127);
        }
        return pid;
    }

    /** Waits until the child has ended, leaving it to be reaped. */
    bool ended (pid_t pid)
    {
        siginfo_t info {};
        return ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOWAIT) == 0;
    }

    TEST (ChildReaper, ReapsEndedChildrenOfTheGivenNamesAndNoOther)
    {
        auto const folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varo-children", "", false);
        ASSERT_TRUE (folder.createDirectory());

        auto const asked = startAs (folder, "gsettings");
        auto const other = startAs (folder, "xdg-open");
        ASSERT_GT (asked, 0);
        ASSERT_GT (other, 0);
        ASSERT_TRUE (ended (asked));
        ASSERT_TRUE (ended (other));

        EXPECT_EQ (ChildReaper::reapEnded ({ "gsettings", "dconf" }), 1);
        int status = -1;
        EXPECT_EQ (::waitpid (asked, &status, WNOHANG), -1) << "the gsettings child is reaped";
        EXPECT_EQ (::waitpid (other, &status, WNOHANG), other) << "the other child's status is still there";
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
        EXPECT_EQ (ChildReaper::reapEnded ({ "gsettings" }), 0);
        folder.deleteRecursively();
    }
} // namespace
} // namespace varo::moravel
