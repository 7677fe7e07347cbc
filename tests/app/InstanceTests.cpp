// One window instance per settings folder, the hand-over of a second launch's
// command line, and which command lines name a rig file to open.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <csignal>
#include <cerrno>
#include <cstring>

#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "app/MoravelInstance.h"

namespace varo::moravel
{
namespace
{
    using HandOver = SingleInstance::HandOver;
    using Start = SingleInstance::Start;

    // A path of its own for each test. The fixture doesn't create the folder: claim() does, and
    // the tests that need it without an instance create it themselves.
    class Folder : public testing::Test
    {
    protected:
        juce::TemporaryFile temporary;
        // Taken from temporary, so it has to stay declared after it: members are initialised in
        // the order of their declaration.
        juce::File folder = temporary.getFile();

        // By now the folder may hold files, and deleting a directory that isn't empty takes the
        // recursive call.
        void TearDown() override { folder.deleteRecursively(); }

        /** Runs the message loop until a text arrives or a few seconds pass. */
        static juce::StringArray receive (SingleInstance& instance, int count)
        {
            // Shared with the callback, which keeps its own reference: a text delivered late would
            // still find a live list after this function has returned.
            auto texts = std::make_shared<juce::StringArray>();
            // Listening starts only here, so whatever was sent earlier has had to wait for it.
            instance.startListening ([texts] (juce::String const& text) { texts->add (text); });
            // At most 500 turns of 10 ms, about 5 s, and fewer once count texts are there. When
            // time runs out the list is simply shorter, and the caller's comparison fails.
            for (int i = 0; i < 500 && texts->size() < count; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            // This ends the instance's listening for good as far as these tests go: call receive()
            // once per instance, with the number of all the texts expected.
            instance.stopListening();
            return *texts;
        }
    };

    TEST_F (Folder, OneInstanceHoldsTheFolderUntilItEnds)
    {
        auto first = std::make_unique<SingleInstance> (folder);
        EXPECT_EQ (first->claim(), SingleInstance::Claim::claimed);
        EXPECT_TRUE (folder.isDirectory());

        // Both instances live in this one process, so a claim has to tell two objects apart, not
        // just two processes.
        SingleInstance second (folder);
        EXPECT_EQ (second.claim(), SingleInstance::Claim::taken);

        // Destroying the holder is what frees the folder. The second instance is still alive at
        // this point, so its refused claim must have left nothing held, or the third would be
        // refused too.
        first = nullptr;
        SingleInstance third (folder);
        EXPECT_EQ (third.claim(), SingleInstance::Claim::claimed);
    }

    TEST_F (Folder, TheSocketIsAnOwnerOnlyFileInTheFolder)
    {
        SingleInstance instance (folder);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);

        struct stat info {};
        auto const socket = SingleInstance::socketFile (folder);
        EXPECT_EQ (socket.getParentDirectory(), folder);
        // lstat doesn't follow a symbolic link, so a link to a socket elsewhere would fail the
        // check on the next line.
        ASSERT_EQ (::lstat (socket.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISSOCK (info.st_mode));
        // The mask drops the file type and leaves the permission bits: 0600 is read and write for
        // the owner, nothing for group and others.
        EXPECT_EQ (info.st_mode & 0777, 0600u);
        EXPECT_EQ (info.st_uid, ::geteuid());
    }

    TEST_F (Folder, ASecondLaunchHandsItsCommandLineOver)
    {
        SingleInstance instance (folder);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);

        // Sent before the instance listens: it waits in the socket's queue.
        EXPECT_EQ (SingleInstance::handOver (folder, "\"/tmp/a rig.moravel\"", 0), HandOver::unanswered);
        // With a wait of 0 the sender doesn't stay for an answer, and unanswered means the text
        // went out, as the last check shows. The two bytes are one letter in UTF-8, so the text
        // has to survive the trip beyond ASCII.
        EXPECT_EQ (SingleInstance::handOver (folder, juce::String::fromUTF8 ("--list \xc3\xa9"), 0), HandOver::unanswered);
        juce::StringArray expected;
        expected.add ("\"/tmp/a rig.moravel\"");
        expected.add (juce::String::fromUTF8 ("--list \xc3\xa9"));
        // Both texts come out separately and in the order they were sent, with the quotes still
        // around the path.
        EXPECT_EQ (receive (instance, 2), expected);
    }

    TEST_F (Folder, NothingArrivesAfterTheInstanceStopsListening)
    {
        SingleInstance instance (folder);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);
        auto texts = std::make_shared<juce::StringArray>();
        instance.startListening ([texts] (juce::String const& text) { texts->add (text); });
        instance.stopListening();

        // Nobody, not unanswered: stopping took the socket's file away, so there is nothing left
        // to connect to, although the instance still exists and holds the folder.
        EXPECT_EQ (SingleInstance::handOver (folder, "late", 0), HandOver::nobody);
        // Gives a delivery that might still be queued for this thread the time to show itself
        // before the list is checked.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_TRUE (texts->isEmpty());
        EXPECT_FALSE (SingleInstance::socketFile (folder).exists());
    }

    TEST_F (Folder, ATooLongCommandLineIsDroppedWhole)
    {
        SingleInstance instance (folder);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);
        // One character over the limit. The sender isn't told that its text is dropped: the result
        // is the same as for a text that will be taken.
        EXPECT_EQ (SingleInstance::handOver (folder, juce::String::repeatedString ("x", SingleInstance::kMaxText + 1), 0),
                   HandOver::unanswered);
        EXPECT_EQ (SingleInstance::handOver (folder, "after", 0), HandOver::unanswered);
        // Neither a shortened piece of the long text arrives, nor does dropping it cost the text
        // queued behind it.
        EXPECT_EQ (receive (instance, 1), juce::StringArray ("after"));
    }

    TEST_F (Folder, WithoutAnInstanceThereIsNobodyToHandOverTo)
    {
        // The folder doesn't even exist yet, which has to give the same answer as an empty one.
        EXPECT_EQ (SingleInstance::handOver (folder, "x", 0), HandOver::nobody);

        // A plain file where the socket would be is nobody either.
        folder.createDirectory();
        // The path exists now, so the answer has to come from trying to connect, not from looking
        // for the file.
        SingleInstance::socketFile (folder).replaceWithText ("not a socket");
        EXPECT_EQ (SingleInstance::handOver (folder, "x", 0), HandOver::nobody);
    }

    TEST_F (Folder, ASocketLeftBehindIsReplaced)
    {
        {
            // Claimed and ended in a scope of its own, so that its lock is gone before the
            // leftover file is put in place.
            SingleInstance crashed (folder);
            ASSERT_EQ (crashed.claim(), SingleInstance::Claim::claimed);
        }
        // What a crash leaves: the socket's file, and no lock held.
        folder.createDirectory();
        // Binding a Unix socket fails when its path already exists, whatever is there, so claim()
        // has to remove this file before it can listen.
        SingleInstance::socketFile (folder).replaceWithText ("left behind");

        SingleInstance instance (folder);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);
        EXPECT_EQ (SingleInstance::handOver (folder, "fresh", 0), HandOver::unanswered);
        EXPECT_EQ (receive (instance, 1), juce::StringArray ("fresh"));
    }

    TEST_F (Folder, AFolderWithAPathTooLongForASocketAddressStillWorks)
    {
        // A Unix socket's address holds 108 bytes of path on Linux. Each round adds 23 characters,
        // the separator included: a path of 40 grows to 63, 86, 109, 132 and stops at 155.
        auto deep = folder;
        while (deep.getFullPathName().length() < 150)
            deep = deep.getChildFile ("Quillmoor VARO MORAVEL");

        // None of the nested folders exists yet, so the claim creates the whole chain. It lies
        // under the fixture's folder and goes with it in TearDown.
        SingleInstance instance (deep);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);
        EXPECT_EQ (SingleInstance::handOver (deep, "deep", 0), HandOver::unanswered);
        EXPECT_EQ (receive (instance, 1), juce::StringArray ("deep"));
    }

    //==========================================================================
    // A launch runs on a thread of its own, as another process would, while
    // this thread is the running instance's message thread.
    class Launch : public Folder
    {
    protected:
        // A failed ASSERT leaves a test before it has joined the launch, and destroying a
        // std::thread that is still joinable ends the whole program. The join also has to come
        // before the folder is deleted, since the launch works in it.
        void TearDown() override
        {
            if (launcher.joinable())
                launcher.join();
            Folder::TearDown();
        }

        // Starts the launch and returns at once; the result is in started after
        // runUntilTheLaunchEnds(). The thread before it must have been joined, as assigning to a
        // joinable std::thread ends the program.
        void launch (juce::String const& commandLine, int answerWaitMs, int goneWaitMs)
        {
            launcher = std::thread ([this, commandLine, answerWaitMs, goneWaitMs]
                                    {
                                        // Lives on the thread's own stack, so a folder the launch
                                        // has claimed is let go when the thread's function
                                        // returns.
                                        SingleInstance second (folder);
                                        started = second.start (commandLine, answerWaitMs, goneWaitMs);
                                        claimedByTheLaunch = started == Start::run;
                                        // Set last, once the results are written. The launch's
                                        // instance still exists at this moment; only the join
                                        // guarantees that it has gone.
                                        finished = true;
                                    });
        }

        /** Runs this thread's message loop until the launch has ended or a few seconds pass. */
        void runUntilTheLaunchEnds()
        {
            // The loop has to run while the launch waits, because the texts are delivered through
            // this thread. A launch still going after about 5 s is joined without dispatching, and
            // then ends by its own waits.
            for (int i = 0; i < 500 && ! finished; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            launcher.join();
        }

        std::thread launcher;
        std::atomic<bool> finished { false };
        std::atomic<Start> started { Start::busy };
        // Not atomic: it is written by the launch's thread and read only after the join, which
        // orders the two.
        bool claimedByTheLaunch = false;
    };

    TEST_F (Launch, ARunningInstanceTakesTheCommandLineAndTheLaunchEnds)
    {
        SingleInstance running (folder);
        ASSERT_EQ (running.claim(), SingleInstance::Claim::claimed);
        auto texts = std::make_shared<juce::StringArray>();
        running.startListening ([texts] (juce::String const& text) { texts->add (text); });

        // The launch can't end as handed over until this thread has delivered the text, so the
        // message loop in the next call is part of the exchange.
        launch ("/tmp/b.moravel", 5000, 5000);
        runUntilTheLaunchEnds();
        EXPECT_EQ (started.load(), Start::handedOver);
        EXPECT_EQ (*texts, juce::StringArray ("/tmp/b.moravel"));
    }

    TEST_F (Launch, AnInstanceStillStartingTakesItOnceItListens)
    {
        SingleInstance running (folder);
        ASSERT_EQ (running.claim(), SingleInstance::Claim::claimed);

        launch ("/tmp/b.moravel", 5000, 5000);
        // Well inside the launch's wait of 5000 ms for an answer: it must still be waiting,
        // neither giving up nor running, because the folder is held and nobody listens yet.
        juce::Thread::sleep (300);
        EXPECT_FALSE (finished.load());

        auto texts = std::make_shared<juce::StringArray>();
        running.startListening ([texts] (juce::String const& text) { texts->add (text); });
        runUntilTheLaunchEnds();
        EXPECT_EQ (started.load(), Start::handedOver);
        EXPECT_EQ (*texts, juce::StringArray ("/tmp/b.moravel"));
    }

    TEST_F (Launch, AnInstanceThatIsQuittingIsNotHandedAnythingTheLaunchRunsOnceItHasGone)
    {
        // Quitting before the launch comes, or while its text is on the way
        // (taken off the socket, not yet delivered).
        for (auto const quitFirst : { true, false })
        {
            SCOPED_TRACE (quitFirst ? "quitting before the launch" : "quitting as the text arrives");
            // Both rounds share one fixture object, so the flag of the first would end the
            // second's loop at once. The thread itself has already been joined.
            finished = false;
            auto running = std::make_unique<SingleInstance> (folder);
            ASSERT_EQ (running->claim(), SingleInstance::Claim::claimed);
            auto texts = std::make_shared<juce::StringArray>();
            auto takenOff = std::make_shared<std::atomic<int>> (0);
            // The second callback counts the texts taken off the socket. It has to run on another
            // thread than this one, which sleeps while it waits for the count.
            running->startListening ([texts] (juce::String const& text) { texts->add (text); }, [takenOff] { ++*takenOff; });

            if (quitFirst)
                running->stopListening();
            launch ("/tmp/b.moravel", 5000, 5000);
            if (! quitFirst)
            {
                // The text has left the socket and is on its way to this thread.
                for (int i = 0; i < 10000 && takenOff->load() == 0; ++i)
                    juce::Thread::sleep (1);
                // The wait above sleeps rather than running the message loop: dispatching would
                // deliver the text, and the moment between leaving the socket and delivery would
                // be lost.
                ASSERT_EQ (takenOff->load(), 1) << "the launch's text never left the socket";
            }
            // In the round that quits first this is the second call, so stopping twice has to be
            // harmless.
            running->stopListening();
            // The delivery already under way gets its chance here and must be dropped, leaving the
            // launch without its answer and so still waiting.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            EXPECT_FALSE (finished.load());

            // Up to now the folder was held although nothing was listening. Its release is what
            // lets the launch's start() return run.
            running = nullptr;  // the quitting program ends
            runUntilTheLaunchEnds();
            EXPECT_EQ (started.load(), Start::run);
            EXPECT_TRUE (texts->isEmpty());

            // The launch held the folder until it ended.
            EXPECT_TRUE (claimedByTheLaunch);
        }
    }

    TEST_F (Launch, AnInstanceInterruptedBeforeItsQuitRunsTakesNothingTheLaunchRunsOnceItHasGone)
    {
        // The interrupt has arrived, its quit is still on its way to the
        // message thread, and a launch's text comes in: a rig opened now would
        // go with the quitting program, and the launch would end with 0 having
        // opened nothing.
        auto running = std::make_unique<SingleInstance> (folder);
        ASSERT_EQ (running->claim(), SingleInstance::Claim::claimed);
        auto texts = std::make_shared<juce::StringArray>();
        running->startListening ([texts] (juce::String const& text) { texts->add (text); });
        auto quits = std::make_shared<std::atomic<int>> (0);
        {
            // In a scope of its own, so that the request to quit ends with it, before the instance
            // goes.
            QuitOnSignal onSignal ([quits] { ++*quits; });
            ASSERT_EQ (std::raise (SIGINT), 0);
            // True before the message loop has turned once: the request is on record as soon as
            // the signal is handled, and the callback follows later.
            EXPECT_TRUE (QuitOnSignal::asked());

            launch ("/tmp/b.moravel", 5000, 5000);
            // Runs its full 3 s when all is well, as no text may come. That is shorter than the
            // launch's 5000 ms wait, so the launch has to be unfinished afterwards.
            for (int i = 0; i < 300 && texts->isEmpty(); ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            EXPECT_TRUE (texts->isEmpty()) << "the interrupted program took the launch's command line";
            EXPECT_FALSE (finished.load());
        }
        EXPECT_FALSE (QuitOnSignal::asked()) << "the next program's quit starts unasked";

        // Destroyed while still listening, without stopListening() first, and the folder has to be
        // free all the same.
        running = nullptr;  // the quitting program ends
        runUntilTheLaunchEnds();
        EXPECT_EQ (started.load(), Start::run);
        EXPECT_TRUE (claimedByTheLaunch);
    }

    TEST (QuitOnSignal, AnInterruptATerminationAndAHangUpEachAskTheQuitOnTheMessageThreadOnce)
    {
        // A hang-up comes when the terminal the program was started from
        // closes: the program quits as it does on SIGTERM, keeping its rig.
        for (auto const signal : { SIGINT, SIGTERM, SIGHUP })
        {
            SCOPED_TRACE (::strsignal (signal));
            auto quits = std::make_shared<std::atomic<int>> (0);
            auto onMessageThread = std::make_shared<std::atomic<bool>> (false);
            {
                QuitOnSignal onSignal ([quits, onMessageThread]
                                       {
                                           // Stored before the count goes up, so a test that sees
                                           // the count of 1 also sees this value, whichever thread
                                           // ran the callback.
                                           onMessageThread->store (juce::MessageManager::getInstance()->isThisTheMessageThread());
                                           ++*quits;
                                       });
                ASSERT_EQ (std::raise (signal), 0);
                EXPECT_TRUE (QuitOnSignal::asked());
                for (int i = 0; i < 300 && quits->load() == 0; ++i)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                // The loop above stops at the first call; these 50 ms more are there to catch a
                // second one.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
                EXPECT_EQ (quits->load(), 1);
                EXPECT_TRUE (onMessageThread->load());
            }
            EXPECT_FALSE (QuitOnSignal::asked());
        }
    }

    TEST (QuitOnSignal, AHangUpIgnoredAsTheProgramStartedStaysIgnored)
    {
        // Started with nohup, the program outlives the terminal it came from.
        struct sigaction ignore {}, before {}, after {};
        // The state nohup leaves a program in: SIGHUP is ignored from before its first line.
        // QuitOnSignal has to look at what is set when it is made, and leave an ignored hang-up
        // alone.
        ignore.sa_handler = SIG_IGN;
        sigemptyset (&ignore.sa_mask);
        ASSERT_EQ (::sigaction (SIGHUP, &ignore, &before), 0);

        auto quits = std::make_shared<std::atomic<int>> (0);
        {
            QuitOnSignal onSignal ([quits] { ++*quits; });
            // raise() delivers it to this thread before it returns.
            ASSERT_EQ (std::raise (SIGHUP), 0);
            EXPECT_FALSE (QuitOnSignal::asked());
        }
        EXPECT_EQ (quits->load(), 0);
        // One call does both: it puts back what the test found at its start and reports in after
        // what was set until now, which is what the next line checks.
        ASSERT_EQ (::sigaction (SIGHUP, &before, &after), 0);
        EXPECT_EQ (after.sa_handler, SIG_IGN) << "and is ignored still once the quit on a signal goes";
    }

    TEST_F (Launch, AFolderHeldByAnInstanceThatTakesNothingEndsTheLaunchAfterTheWait)
    {
        SingleInstance running (folder);
        ASSERT_EQ (running.claim(), SingleInstance::Claim::claimed);
        running.stopListening();

        // Both waits are short, so the launch gives up well before the 5 s for which
        // runUntilTheLaunchEnds() runs the loop.
        launch ("/tmp/b.moravel", 1000, 300);
        runUntilTheLaunchEnds();
        EXPECT_EQ (started.load(), Start::busy);
    }

    //==========================================================================
    // The running instance in a process of its own that goes down with the
    // launch's text unanswered, as a program does when the rig it is handed
    // takes it down. The child holds the folder with system calls alone.
    class InstanceThatGoesDown : public Folder
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (folder.createDirectory());
            // Both paths are made into plain strings before the fork. The child has only the
            // thread that forked, and a lock another thread held at that moment, such as the
            // allocator's, would stay locked in it for ever.
            auto const lockPath = SingleInstance::lockFile (folder).getFullPathName().toStdString();
            auto const socketPath = SingleInstance::socketFile (folder).getFullPathName().toStdString();
            // Strictly less, because the child copies the closing zero as well: with 108 bytes the
            // path can have 107.
            ASSERT_LT (socketPath.size(), sizeof (sockaddr_un::sun_path));
            // Through this pipe the child says that it listens. Without it, the test could start
            // its launch before there is a lock or a socket to find.
            int ready[2];
            ASSERT_EQ (::pipe (ready), 0);

            child = ::fork();
            ASSERT_GE (child, 0);
            if (child == 0)
            {
                // The lock belongs to this open file, which only the child has, so the system
                // drops it when the child is killed. The socket's file stays behind, as after a
                // real crash.
                int const lock = ::open (lockPath.c_str(), O_RDWR | O_CREAT, 0600);
                ::flock (lock, LOCK_EX);
                ::unlink (socketPath.c_str());
                int const listening = ::socket (AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                std::memcpy (address.sun_path, socketPath.c_str(), socketPath.size() + 1);
                ::bind (listening, reinterpret_cast<sockaddr const*> (&address), sizeof (address));
                ::chmod (socketPath.c_str(), 0600);
                ::listen (listening, 4);
                // Sent only after listen(), so the parent goes on when a connection is sure to be
                // accepted or queued.
                [[maybe_unused]] auto const said = ::write (ready[1], "r", 1);

                // The whole text, then down, unanswered.
                int const peer = ::accept (listening, nullptr, nullptr);
                char bytes[256];
                // read() gives 0 once the other side has finished sending, so the child goes down
                // with the text taken completely, not halfway through it.
                while (::read (peer, bytes, sizeof (bytes)) > 0) {}
                ::raise (SIGKILL);
                ::_exit (1);
            }
            ::close (ready[1]);
            char got = 0;
            // Blocks until the child listens. The parent has closed its own writing end, so a
            // child that dies early makes this return 0 and fail instead of waiting for ever.
            ASSERT_EQ (::read (ready[0], &got, 1), 1);
            ::close (ready[0]);
        }

        void TearDown() override
        {
            // The check matters: with the initial -1, kill() would signal every process this user
            // may signal. A child that is already dead is still collected by waitpid().
            if (child > 0)
            {
                ::kill (child, SIGKILL);
                ::waitpid (child, nullptr, 0);
            }
            // The socket the child left behind (not a file the framework deletes).
            ::unlink (SingleInstance::socketFile (folder).getFullPathName().toRawUTF8());
            Folder::TearDown();
        }

        pid_t child = -1;
    };

    TEST_F (InstanceThatGoesDown, TheLaunchEndsAtOnceWhenItWentDownOverTheCommandLine)
    {
        SingleInstance launch (folder);
        int asked = 0;
        auto const from = juce::Time::getMillisecondCounter();
        // The last argument is a question the launch asks with a process id: did that process go
        // down over this command line? Yes ends the launch with wentDown, so the same text doesn't
        // take down the next program too.
        auto const started = launch.start ("/tmp/b.moravel", 20000, 20000, [&asked] (int pid)
                                           {
                                               asked = pid;
                                               return true;
                                           });
        auto const took = juce::Time::getMillisecondCounter() - from;
        EXPECT_EQ (started, Start::wentDown);
        // The child isn't collected before TearDown, so its id can't have passed to another
        // process meanwhile.
        EXPECT_EQ (asked, (int) child) << "asked about the process that held the folder";
        // Each wait is 20000 ms, so anything under 5000 shows that the launch noticed the closed
        // connection and didn't sit a wait out.
        EXPECT_LT (took, 5000u) << "not after its waits";
    }

    TEST_F (InstanceThatGoesDown, OneThatWentDownOverSomethingElseLeavesTheFolderToTheLaunch)
    {
        SingleInstance launch (folder);
        auto asks = 0;
        auto const started = launch.start ("/tmp/b.moravel", 20000, 20000, [&asks] (int)
                                           {
                                               ++asks;
                                               // A no means that the text isn't to blame: the
                                               // launch takes the free folder and runs with its
                                               // command line itself.
                                               return false;
                                           });
        EXPECT_EQ (started, Start::run);
        EXPECT_EQ (asks, 1);
        // Claiming again through the instance that already holds the folder succeeds; it isn't
        // refused by its own lock.
        EXPECT_EQ (launch.claim(), SingleInstance::Claim::claimed);
    }

    TEST_F (InstanceThatGoesDown, WithoutAQuestionTheLaunchRunsInItsPlace)
    {
        SingleInstance launch (folder);
        // A missing question counts as a no.
        EXPECT_EQ (launch.start ("/tmp/b.moravel", 20000, 20000), Start::run);
    }

    //==========================================================================
    TEST (CommandLineOf, JoinsTheArgumentsQuotingThoseWithBlanks)
    {
        char const* argv[] = { "varo-moravel", "/tmp/my rig.moravel", "plain", "\"quoted already\"" };
        // The program's own name is left out. The path gets quotes for its blank, while the last
        // argument, which has a blank too, keeps the quotes it came with and gets no second pair.
        EXPECT_EQ (commandLineOf (4, argv), "\"/tmp/my rig.moravel\" plain \"quoted already\"");
        EXPECT_EQ (commandLineOf (1, argv), "");
    }

    class RigFileFromLaunch : public Folder
    {
    };

    TEST_F (RigFileFromLaunch, OnlyAnExistingFileWithTheRigExtensionCounts)
    {
        folder.createDirectory();
        auto const rig = folder.getChildFile ("my rig.moravel");
        rig.replaceWithText ("<RIG/>");
        // The extension counts in capitals as well.
        auto const capitals = folder.getChildFile ("LOUD.MORAVEL");
        capitals.replaceWithText ("<RIG/>");
        auto const other = folder.getChildFile ("notes.txt");
        other.replaceWithText ("x");
        // The right extension on a directory, so checking the name and that something exists isn't
        // enough.
        auto const fakeFolder = folder.getChildFile ("folder.moravel");
        fakeFolder.createDirectory();

        struct Row
        {
            juce::String text;
            // An empty File stands for no rig to open.
            juce::File expected;
        };
        // Text without quotes is read as one path to its end. So the same path twice with a blank
        // between ends in the right extension, yet names no file that exists, and gives nothing.
        std::vector<Row> const rows {
            { rig.getFullPathName().quoted(), rig },
            { rig.getFullPathName(), rig },  // blanks inside stay part of the one path
            { capitals.getFullPathName(), capitals },
            { fakeFolder.getFullPathName(), {} },
            { folder.getChildFile ("missing.moravel").getFullPathName(), {} },
            { other.getFullPathName(), {} },
            { "--list", {} },
            { "my rig.moravel", {} },  // not an absolute path
            { rig.getFullPathName() + " " + rig.getFullPathName(), {} },
            { {}, {} },
        };
        for (auto const& row : rows)
            EXPECT_EQ (rigFileFromLaunch (row.text), row.expected) << row.text;
    }

    TEST (BrokenPipes, AWriteToAPipeWithNoReaderFailsAndTheProgramGoesOnWhileChildrenKeepTheUsualSignal)
    {
        // The setting is one for the whole process, so it is saved here and put back at the end
        // for the tests that follow.
        struct sigaction before {};
        ::sigaction (SIGPIPE, nullptr, &before);
        surviveBrokenPipes();

        int ends[2];
        ASSERT_EQ (::pipe (ends), 0);
        ::close (ends[0]);
        char const byte = 'x';
        // Cleared first, so that the EPIPE below can only come from this write.
        errno = 0;
        EXPECT_EQ (::write (ends[1], &byte, 1), -1);
        EXPECT_EQ (errno, EPIPE);
        ::close (ends[1]);

        // A program started from here is not told to ignore the signal.
        juce::ChildProcess child;
        // grep reads /proc/self/status as itself, so the line it prints tells which signals a
        // child started from here ignores. An ignored signal stays ignored across exec, while one
        // with a handler goes back to its default.
        ASSERT_TRUE (child.start (juce::StringArray { "grep", "^SigIgn:", "/proc/self/status" }));
        auto const line = child.readAllProcessOutput().trim();
        ASSERT_TRUE (line.startsWith ("SigIgn:")) << line;
        // The value is a mask in hexadecimal in which signal n has bit n - 1. SIGPIPE is 13 on
        // Linux, so its bit is 12: a mask of 1000 would mean that the child ignores it.
        auto const ignored = (unsigned long long) line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64();
        EXPECT_EQ (ignored & (1ull << (SIGPIPE - 1)), 0ull) << line;

        ::sigaction (SIGPIPE, &before, nullptr);
    }
} // namespace
} // namespace varo::moravel
