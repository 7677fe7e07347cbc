// The working rig kept as the rig changes: when it is written (a quiet while
// after the last change, and no later than a few seconds after the first one
// however long a drag goes on), the looks into the products while a window of
// theirs is open, a write's own changes that ask for no other, and the write
// itself, which leaves the rig's own file alone.

#include <gtest/gtest.h>

#include "app/MoravelKeepWorking.h"
#include "app/MoravelApplication.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using keep::KeepWorking;
    using keep::WorkingSchedule;

    constexpr auto quiet = WorkingSchedule::quietMs;
    constexpr auto longest = WorkingSchedule::longestMs;
    constexpr auto look = WorkingSchedule::lookMs;

    TEST (WorkingSchedule, AChangeIsWrittenAQuietWhileAfterTheLastOneAndNoLaterThanTheLongestWaitAfterTheFirst)
    {
        struct Case
        {
            char const* what;
            std::vector<double> changes;
            double firstDue;  // the first time it is due, looked at every 10 ms
        };
        Case const cases[] = {
            { "one change", { 1000.0 }, 1000.0 + quiet },
            { "two close together", { 1000.0, 1900.0 }, 1900.0 + quiet },
            // A drag: a change every 100 ms for 20 s, written after the longest wait.
            { "a long drag", [] { std::vector<double> v; for (double t = 1000.0; t < 21000.0; t += 100.0) v.push_back (t); return v; }(),
              1000.0 + longest },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            WorkingSchedule schedule;
            EXPECT_FALSE (schedule.pending());
            size_t next = 0;
            double due = -1.0;
            for (double now = 0.0; now < 30000.0 && due < 0.0; now += 10.0)
            {
                while (next < c.changes.size() && c.changes[next] <= now)
                    schedule.changed (c.changes[next++]);
                if (schedule.writeDue (now))
                    due = now;
            }
            EXPECT_DOUBLE_EQ (due, c.firstDue);
            schedule.written();
            EXPECT_FALSE (schedule.pending());
            EXPECT_FALSE (schedule.writeDue (due + 60000.0)) << "nothing changed since the write";
        }
    }

    TEST (WorkingSchedule, ProductsAreLookedIntoEveryWhileAWindowIsOpenAndOnceAsTheLastOneCloses)
    {
        WorkingSchedule schedule;
        EXPECT_FALSE (schedule.lookDue (0.0, false));
        EXPECT_FALSE (schedule.lookDue (look * 3.0, false)) << "no window, no look";

        auto const opened = 100000.0;
        EXPECT_FALSE (schedule.lookDue (opened, true)) << "a window just opened holds nothing shaped yet";
        EXPECT_FALSE (schedule.lookDue (opened + look - 1.0, true));
        EXPECT_TRUE (schedule.lookDue (opened + look, true));
        EXPECT_FALSE (schedule.lookDue (opened + look + 1.0, true));
        EXPECT_TRUE (schedule.lookDue (opened + 2.0 * look, true));

        EXPECT_TRUE (schedule.lookDue (opened + 2.0 * look + 5.0, false)) << "what was shaped before the close";
        EXPECT_FALSE (schedule.lookDue (opened + 2.0 * look + 10.0, false));
        EXPECT_FALSE (schedule.lookDue (opened + 5.0 * look, false));
    }

    /** A rig, a clock and hooks that count. */
    class Keeping : public ::testing::Test
    {
    protected:
        Keeping()
        {
            rig.setProperty ("tempo", 120.0, nullptr);
            rig.appendChild (juce::ValueTree ("FIELDS"), nullptr);
        }

        std::unique_ptr<KeepWorking> make()
        {
            KeepWorking::Hooks hooks;
            hooks.now = [this] { return now; };
            hooks.write = [this]
            {
                ++writes;
                // The write captures what the products hold, as the engine's does.
                rig.setProperty ("captured", writes, nullptr);
                return writeWorks;
            };
            hooks.look = [this]
            {
                ++looks;
                if (soundShaped)
                    rig.setProperty ("state", looks, nullptr);
            };
            hooks.productWindowOpen = [this] { return windowOpen; };
            hooks.written = [this] (int count) { said.push_back (count); };
            return std::make_unique<KeepWorking> (rig, std::move (hooks));
        }

        /** Ticks the keeper as its timer would, for that long. */
        void run (KeepWorking& keeper, double ms)
        {
            for (auto const end = now + ms; now < end;)
            {
                now += KeepWorking::tickMs;
                keeper.tick();
            }
        }

        juce::ValueTree rig { "RIG" };
        double now = 1000.0;
        int writes = 0;
        int looks = 0;
        bool writeWorks = true;
        bool windowOpen = false;
        bool soundShaped = false;
        std::vector<int> said;
    };

    TEST_F (Keeping, AnEditIsWrittenOnceAndTheWritesOwnCaptureAsksForNoOther)
    {
        auto keeper = make();
        run (*keeper, 10000.0);
        EXPECT_EQ (writes, 0) << "the rig as it was found is kept already";

        rig.setProperty ("tempo", 97.0, nullptr);
        run (*keeper, quiet - KeepWorking::tickMs);
        EXPECT_EQ (writes, 0);
        run (*keeper, 2.0 * KeepWorking::tickMs);
        EXPECT_EQ (writes, 1);
        run (*keeper, 20000.0);
        EXPECT_EQ (writes, 1);
        EXPECT_EQ (keeper->writes(), 1);
        EXPECT_EQ (said, std::vector<int> { 1 });

        // Each kind of change.
        auto field = juce::ValueTree ("FIELD");
        rig.getChildWithName ("FIELDS").appendChild (field, nullptr);
        run (*keeper, longest);
        EXPECT_EQ (writes, 2) << "a field added";
        rig.getChildWithName ("FIELDS").removeChild (field, nullptr);
        run (*keeper, longest);
        EXPECT_EQ (writes, 3) << "a field removed";
    }

    TEST_F (Keeping, AFailedWriteIsTriedAgainOnlyAfterTheNextChange)
    {
        auto keeper = make();
        writeWorks = false;
        rig.setProperty ("tempo", 97.0, nullptr);
        run (*keeper, 30000.0);
        EXPECT_EQ (writes, 1);
        EXPECT_TRUE (said.empty());
        EXPECT_EQ (keeper->writes(), 0);

        writeWorks = true;
        rig.setProperty ("tempo", 98.0, nullptr);
        run (*keeper, longest);
        EXPECT_EQ (writes, 2);
        EXPECT_EQ (said, std::vector<int> { 1 });
    }

    TEST_F (Keeping, SoundShapedInAProductWindowIsWrittenWhenALookFindsItChanged)
    {
        auto keeper = make();
        windowOpen = true;
        run (*keeper, look + 2.0 * KeepWorking::tickMs);
        EXPECT_EQ (looks, 1);
        run (*keeper, look - 3.0 * KeepWorking::tickMs);
        EXPECT_EQ (looks, 1);
        EXPECT_EQ (writes, 0) << "a look that changed nothing writes nothing";

        // Shaped now: the next look, 10 s after the last, finds it and it is
        // written a quiet while later.
        soundShaped = true;
        run (*keeper, 2.0 * KeepWorking::tickMs);
        EXPECT_EQ (looks, 2);
        run (*keeper, quiet + KeepWorking::tickMs);
        EXPECT_EQ (writes, 1);

        // Closed before the next look: the sound is looked at as it closes.
        windowOpen = false;
        run (*keeper, KeepWorking::tickMs);
        EXPECT_EQ (looks, 3);
        run (*keeper, longest);
        EXPECT_EQ (writes, 2);
        run (*keeper, 3.0 * look);
        EXPECT_EQ (looks, 3);
    }

    TEST_F (Keeping, WriteNowWritesAWaitingChangeAtOnceAndNothingWhenTheRigIsKept)
    {
        auto keeper = make();
        EXPECT_TRUE (keeper->writeNow());
        EXPECT_EQ (writes, 0);
        EXPECT_EQ (looks, 1) << "the products are looked into: a window may have shaped them";

        rig.setProperty ("tempo", 97.0, nullptr);
        EXPECT_TRUE (keeper->writeNow());
        EXPECT_EQ (writes, 1);
        run (*keeper, 20000.0);
        EXPECT_EQ (writes, 1);

        soundShaped = true;
        writeWorks = false;
        EXPECT_FALSE (keeper->writeNow());
        EXPECT_EQ (writes, 2);
    }

    //==========================================================================
    TEST (WriteWorkingRig, WritesTheRigWithItsStatesWholeAndLeavesTheRigsOwnFileAlone)
    {
        auto const folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varo-keep-working", "", false);
        ASSERT_TRUE (folder.createDirectory());
        {
            test::FakeMaker maker;
            test::FakePortHub ports;
            Engine engine { maker, ports };
            engine.prepareFor (2, 2, 48000.0, 512);
            test::addField (engine, "f1", "VARO TONE", rig::kInstrument);
            engine.sync();
            auto const own = folder.getChildFile ("MINE.moravel");
            engine.rigFile = own;

            juce::PropertiesFile settings (folder.getChildFile ("settings.xml"), shell::settingsOptions());
            auto const working = folder.getChildFile ("last.moravel");
            ASSERT_TRUE (keep::writeWorkingRig (engine, settings, working));

            EXPECT_EQ (engine.rigFile, own) << "SAVE still writes the rig's own file";
            EXPECT_EQ (settings.getValue ("rigFile"), own.getFullPathName());
            auto const xml = juce::XmlDocument::parse (working);
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getTagName(), "RIG");
            auto const* field = xml->getChildByName ("FIELDS")->getChildByName ("FIELD");
            ASSERT_NE (field, nullptr);
            EXPECT_TRUE (field->getStringAttribute ("state").isNotEmpty()) << "the product's state goes with it";
            EXPECT_TRUE (folder.getChildFile ("settings.xml").existsAsFile()) << "the settings go with it at once";

            // A working rig that can't be written: false, and nothing changes.
            auto const nowhere = folder.getChildFile ("a file").getChildFile ("last.moravel");
            folder.getChildFile ("a file").replaceWithText ("x");
            engine.rigFile = juce::File();
            EXPECT_FALSE (keep::writeWorkingRig (engine, settings, nowhere));
            EXPECT_EQ (settings.getValue ("rigFile"), own.getFullPathName());
        }
        folder.deleteRecursively();
    }
} // namespace
} // namespace varo::moravel
