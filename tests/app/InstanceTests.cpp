// One window instance per settings folder, the hand-over of a second launch's
// command line, and which command lines name a rig file to open.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <juce_events/juce_events.h>

#include "app/MoravelInstance.h"

namespace varo::moravel
{
namespace
{
    class Folder : public testing::Test
    {
    protected:
        juce::TemporaryFile temporary;
        juce::File folder = temporary.getFile();

        void TearDown() override { folder.deleteRecursively(); }

        /** Runs the message loop until a text arrives or a few seconds pass. */
        static juce::StringArray receive (SingleInstance& instance, int count)
        {
            auto texts = std::make_shared<juce::StringArray>();
            instance.startListening ([texts] (juce::String const& text) { texts->add (text); });
            for (int i = 0; i < 500 && texts->size() < count; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            instance.stopListening();
            return *texts;
        }
    };

    TEST_F (Folder, OneInstanceHoldsTheFolderUntilItEnds)
    {
        auto first = std::make_unique<SingleInstance> (folder);
        EXPECT_EQ (first->claim(), SingleInstance::Claim::claimed);
        EXPECT_TRUE (folder.isDirectory());

        SingleInstance second (folder);
        EXPECT_EQ (second.claim(), SingleInstance::Claim::taken);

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
        ASSERT_EQ (::lstat (socket.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISSOCK (info.st_mode));
        EXPECT_EQ (info.st_mode & 0777, 0600u);
        EXPECT_EQ (info.st_uid, ::geteuid());
    }

    TEST_F (Folder, ASecondLaunchHandsItsCommandLineOver)
    {
        SingleInstance instance (folder);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);

        // Sent before the instance listens: it waits in the socket's queue.
        EXPECT_TRUE (SingleInstance::handOver (folder, "\"/tmp/a rig.moravel\"", 0));
        EXPECT_TRUE (SingleInstance::handOver (folder, juce::String::fromUTF8 ("--list \xc3\xa9"), 0));
        juce::StringArray expected;
        expected.add ("\"/tmp/a rig.moravel\"");
        expected.add (juce::String::fromUTF8 ("--list \xc3\xa9"));
        EXPECT_EQ (receive (instance, 2), expected);
    }

    TEST_F (Folder, NothingArrivesAfterTheInstanceStopsListening)
    {
        SingleInstance instance (folder);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);
        auto texts = std::make_shared<juce::StringArray>();
        instance.startListening ([texts] (juce::String const& text) { texts->add (text); });
        instance.stopListening();

        SingleInstance::handOver (folder, "late", 0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_TRUE (texts->isEmpty());
    }

    TEST_F (Folder, ATooLongCommandLineIsDroppedWhole)
    {
        SingleInstance instance (folder);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);
        EXPECT_TRUE (SingleInstance::handOver (folder, juce::String::repeatedString ("x", SingleInstance::kMaxText + 1), 0));
        EXPECT_TRUE (SingleInstance::handOver (folder, "after", 0));
        EXPECT_EQ (receive (instance, 1), juce::StringArray ("after"));
    }

    TEST_F (Folder, WithoutAnInstanceThereIsNobodyToHandOverTo)
    {
        EXPECT_FALSE (SingleInstance::handOver (folder, "x", 0));

        // A plain file where the socket would be is nobody either.
        folder.createDirectory();
        SingleInstance::socketFile (folder).replaceWithText ("not a socket");
        EXPECT_FALSE (SingleInstance::handOver (folder, "x", 0));
    }

    TEST_F (Folder, ASocketLeftBehindIsReplaced)
    {
        {
            SingleInstance crashed (folder);
            ASSERT_EQ (crashed.claim(), SingleInstance::Claim::claimed);
        }
        // What a crash leaves: the socket's file, and no lock held.
        folder.createDirectory();
        SingleInstance::socketFile (folder).replaceWithText ("left behind");

        SingleInstance instance (folder);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);
        EXPECT_TRUE (SingleInstance::handOver (folder, "fresh", 0));
        EXPECT_EQ (receive (instance, 1), juce::StringArray ("fresh"));
    }

    TEST_F (Folder, AFolderWithAPathTooLongForASocketAddressStillWorks)
    {
        auto deep = folder;
        while (deep.getFullPathName().length() < 150)
            deep = deep.getChildFile ("Quillmoor VARO MORAVEL");

        SingleInstance instance (deep);
        ASSERT_EQ (instance.claim(), SingleInstance::Claim::claimed);
        EXPECT_TRUE (SingleInstance::handOver (deep, "deep", 0));
        EXPECT_EQ (receive (instance, 1), juce::StringArray ("deep"));
    }

    //==========================================================================
    TEST (CommandLineOf, JoinsTheArgumentsQuotingThoseWithBlanks)
    {
        char const* argv[] = { "varo-moravel", "/tmp/my rig.moravel", "plain", "\"quoted already\"" };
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
        auto const capitals = folder.getChildFile ("LOUD.MORAVEL");
        capitals.replaceWithText ("<RIG/>");
        auto const other = folder.getChildFile ("notes.txt");
        other.replaceWithText ("x");
        auto const fakeFolder = folder.getChildFile ("folder.moravel");
        fakeFolder.createDirectory();

        struct Row
        {
            juce::String text;
            juce::File expected;
        };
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
} // namespace
} // namespace varo::moravel
