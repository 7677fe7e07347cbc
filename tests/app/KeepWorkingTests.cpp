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
#include "support/FileSizeLimit.h"
#include "support/SmallDisk.h"
#include "unit/RigBuilder.h"

#include <sys/stat.h>

namespace varo::moravel
{
namespace
{
    using keep::KeepWorking;
    using keep::WorkingSchedule;

    // The limits come from the schedule itself, but the rows below lean on their size: the 900 ms
    // between two changes must be no longer than the quiet while, and the 20 s drag has to outlast
    // the longest wait.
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
                // Changes up to this instant are handed over before writeDue is asked, so at 1900
                // the second change pushes the write on to 1900 + quiet.
                while (next < c.changes.size() && c.changes[next] <= now)
                    schedule.changed (c.changes[next++]);
                if (schedule.writeDue (now))
                    due = now;
            }
            // `due` stays at -1 when nothing came due within 30 s, so a schedule that never writes
            // fails here too. The exact comparison needs waits in whole tens of milliseconds, the
            // step of the walk.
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
        // The first call that sees an open window only starts the wait. With the window opened at
        // 100000, the looks fall at 100000 + look and 100000 + 2 * look, and a call 1 ms before or
        // after the first of them is not due.
        EXPECT_FALSE (schedule.lookDue (opened, true)) << "a window just opened holds nothing shaped yet";
        EXPECT_FALSE (schedule.lookDue (opened + look - 1.0, true));
        EXPECT_TRUE (schedule.lookDue (opened + look, true));
        EXPECT_FALSE (schedule.lookDue (opened + look + 1.0, true));
        EXPECT_TRUE (schedule.lookDue (opened + 2.0 * look, true));

        // Going from open to closed gives one look however short the time since the last, here 5
        // ms. The schedule knows only what each call tells it, so a window opened and closed
        // between two calls goes unseen.
        EXPECT_TRUE (schedule.lookDue (opened + 2.0 * look + 5.0, false)) << "what was shaped before the close";
        EXPECT_FALSE (schedule.lookDue (opened + 2.0 * look + 10.0, false));
        EXPECT_FALSE (schedule.lookDue (opened + 5.0 * look, false));
    }

    /** A rig, a clock and hooks that count. */
    class Keeping : public ::testing::Test
    {
    protected:
        // The tree is filled before a keeper is made, so these values are part of the rig as found
        // and ask for no write.
        Keeping()
        {
            rig.setProperty ("tempo", 120.0, nullptr);
            rig.appendChild (juce::ValueTree ("FIELDS"), nullptr);
        }

        // The hooks hold this fixture and read its fields at each call, so a test can change
        // writeWorks, windowOpen or soundShaped between ticks and the keeper sees it. The keeper
        // must go before the fixture does.
        std::unique_ptr<KeepWorking> make()
        {
            KeepWorking::Hooks hooks;
            hooks.now = [this] { return now; };
            hooks.write = [this] (juce::String& why)
            {
                // Counts tries, failed ones as well, where keeper->writes() and the `written` hook
                // count those that worked. It also gives "captured" a new number each time, since
                // setting a property to the value it already has tells no listener.
                ++writes;
                // The write captures what the products hold, as the engine's does.
                rig.setProperty ("captured", writes, nullptr);
                if (! writeWorks)
                    why = failure;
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
            hooks.notKept = [this] (juce::String const& why) { told.add ("NOT KEPT: " + why); };
            hooks.keptAgain = [this] { told.add ("KEPT AGAIN"); };
            return std::make_unique<KeepWorking> (rig, std::move (hooks));
        }

        /** Ticks the keeper as its timer would, for that long. */
        void run (KeepWorking& keeper, double ms)
        {
            // The clock moves before the tick, and the loop goes on until the end is reached, so a
            // time that is no multiple of tickMs is rounded up to the next tick.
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
        juce::String failure { "THE DISK IS FULL" };
        bool windowOpen = false;
        bool soundShaped = false;
        std::vector<int> said;
        juce::StringArray told;  // what the hooks were told of writes that failed and worked again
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

    TEST_F (Keeping, AFailedWriteIsTriedAgainAtTheNextChangeOrAWhileLaterNotOverAndOver)
    {
        auto const retry = WorkingSchedule::retryMs;
        auto keeper = make();
        writeWorks = false;
        rig.setProperty ("tempo", 97.0, nullptr);
        run (*keeper, quiet + KeepWorking::tickMs);
        EXPECT_EQ (writes, 1);
        // The failure falls on the tick at the quiet while or on the one after it. This run ends
        // before the second try is due in both cases, and the two ticks that follow carry the
        // clock up to it or past it.
        run (*keeper, retry - 2.0 * KeepWorking::tickMs);
        EXPECT_EQ (writes, 1) << "not tried over and over";
        run (*keeper, 2.0 * KeepWorking::tickMs);
        EXPECT_EQ (writes, 2) << "tried again a while later, with no change";
        EXPECT_TRUE (said.empty());
        EXPECT_EQ (keeper->writes(), 0);

        // A change asks at its usual time, and not sooner.
        rig.setProperty ("tempo", 98.0, nullptr);
        run (*keeper, quiet - KeepWorking::tickMs);
        EXPECT_EQ (writes, 2);
        run (*keeper, 2.0 * KeepWorking::tickMs);
        EXPECT_EQ (writes, 3);

        // Room again: the waiting changes are kept by themselves, once.
        writeWorks = true;
        run (*keeper, retry + KeepWorking::tickMs);
        EXPECT_EQ (writes, 4);
        EXPECT_EQ (said, std::vector<int> { 1 });
        EXPECT_FALSE (keeper->behind());
        run (*keeper, 3.0 * retry);
        EXPECT_EQ (writes, 4);
    }

    TEST_F (Keeping, AWriteThatFailsIsToldAtOnceWithWhyAndOnlyAgainForAnotherReasonUntilOneWorks)
    {
        // One keeper goes through all the steps, so each row depends on the ones before: the
        // second and third are silent because the same reason stands, the fourth speaks because
        // its reason differs, and the sixth is silent because the write before it worked already.
        auto keeper = make();
        struct Step
        {
            char const* failure;  // null: the write works
            bool now;             // written by writeNow, else by the schedule
            juce::StringArray told;
        };
        Step const steps[] = {
            { "THE DISK IS FULL", false, { "NOT KEPT: THE DISK IS FULL" } },
            { "THE DISK IS FULL", false, {} },  // it stands: nothing new to tell
            { "THE DISK IS FULL", true, {} },
            { "THE FOLDER IS READ-ONLY", false, { "NOT KEPT: THE FOLDER IS READ-ONLY" } },
            { nullptr, false, { "KEPT AGAIN" } },
            { nullptr, false, {} },
            { "READ-ONLY FILE SYSTEM", true, { "NOT KEPT: READ-ONLY FILE SYSTEM" } },
            { nullptr, true, { "KEPT AGAIN" } },
        };
        auto tempo = 100.0;
        for (auto const& step : steps)
        {
            SCOPED_TRACE (juce::String (step.failure != nullptr ? step.failure : "works") + (step.now ? ", now" : ""));
            told.clear();
            writeWorks = step.failure == nullptr;
            failure = step.failure != nullptr ? step.failure : "";
            auto const before = writes;
            // The tempo goes up at every step, as an equal value would be no change and there
            // would be nothing to write.
            rig.setProperty ("tempo", ++tempo, nullptr);
            if (step.now)
                EXPECT_EQ (keeper->writeNow(), writeWorks);
            else
                run (*keeper, quiet + KeepWorking::tickMs);
            EXPECT_EQ (writes, before + 1);
            EXPECT_EQ (told, step.told);
            EXPECT_EQ (keeper->behind(), ! writeWorks);
            EXPECT_EQ (keeper->whyBehind(), failure);
        }
    }

    TEST_F (Keeping, SoundShapedInAProductWindowIsWrittenWhenALookFindsItChanged)
    {
        auto keeper = make();
        windowOpen = true;
        // The window is first seen on the first tick, so the looks fall at look + 1 tick and 2 *
        // look + 1 tick. The three runs end at look + 2 ticks, 2 * look - 1 tick and 2 * look + 1
        // tick, which makes one, one and two looks.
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
        // writeNow looks into the products and then writes only if something waits, so a rig that
        // is kept already gives true with no write at all.
        EXPECT_TRUE (keeper->writeNow());
        EXPECT_EQ (writes, 0);
        EXPECT_EQ (looks, 1) << "the products are looked into: a window may have shaped them";

        rig.setProperty ("tempo", 97.0, nullptr);
        EXPECT_TRUE (keeper->writeNow());
        EXPECT_EQ (writes, 1);
        run (*keeper, 20000.0);
        EXPECT_EQ (writes, 1);

        // No edit is made here: the look inside writeNow changes the state, and that change has to
        // count at once for a second write to be tried. The false returned is that write's
        // failure.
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
            // The block ends the engine and the settings before the folder is deleted, since a
            // PropertiesFile with unsaved changes may write as it is destroyed. The maker and the
            // ports are declared before the engine that is given them, so they outlive it.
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
            // "a file" is a plain file, so nothing can be made beneath it, even by a process that
            // ignores modes.
            folder.getChildFile ("a file").replaceWithText ("x");
            // With the engine's own file cleared, a settings value updated in spite of the failure
            // would no longer be the path of MINE.moravel.
            engine.rigFile = juce::File();
            EXPECT_FALSE (keep::writeWorkingRig (engine, settings, nowhere));
            EXPECT_EQ (settings.getValue ("rigFile"), own.getFullPathName());
        }
        folder.deleteRecursively();
    }

    /** An engine with a product, its settings and its working rig in a
        folder of their own, written once while all is well. */
    class WorkingRigFaults : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (folder.createDirectory());
            engine.prepareFor (2, 2, 48000.0, 512);
            test::addField (engine, "f1", "VARO TONE", rig::kInstrument);
            engine.sync();
        }

        void TearDown() override
        {
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
            ::chmod (working.getFullPathName().toRawUTF8(), 0644);
            folder.deleteRecursively();
        }

        /** The working rig is written while all is well, then `fault` comes
            and a change is not written, for the reason given; `mend` takes
            the fault away and the next write keeps the rig again. */
        void check (std::function<void()> const& fault, juce::String const& expected, std::function<void()> const& mend)
        {
            juce::String why;
            ASSERT_TRUE (keep::writeWorkingRig (engine, settings, working, &why)) << why;
            // The text from before the fault is the measure: a write that emptied or cut the
            // working rig before failing would show against it.
            auto const before = working.loadFileAsString();

            fault();
            engine.rigTree.setProperty ("tempo", 97.0, nullptr);
            EXPECT_FALSE (keep::writeWorkingRig (engine, settings, working, &why));
            EXPECT_EQ (why, expected);
            EXPECT_EQ (working.loadFileAsString(), before) << "the working rig stays whole as it was";

            mend();
            why = {};
            EXPECT_TRUE (keep::writeWorkingRig (engine, settings, working, &why)) << why;
            EXPECT_TRUE (working.loadFileAsString().contains ("tempo=\"97")) << "kept again, with the change";
        }

        // Members are made in this order and destroyed in reverse. The folder comes first because
        // `working` and `settings` are built from it, and the maker and the ports stand before the
        // engine that is given them.
        juce::File const folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("varo-working-faults", "", false) };
        juce::File working { folder.getChildFile ("last.moravel") };
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
        juce::PropertiesFile settings { folder.getChildFile ("settings.xml"), shell::settingsOptions() };
    };

    TEST_F (WorkingRigFaults, AFolderOrAWorkingRigTurnedReadOnlyAndAFileSizeLimitSayWhy)
    {
        // Gives back a function rather than changing the mode at once, so the table can hold
        // faults and mends for check to call later. The file and the mode are copied into it.
        auto const mode = [] (juce::File const& f, mode_t m) { return [f, m] { ::chmod (f.getFullPathName().toRawUTF8(), m); }; };
        // Lives outside the table so that the fault can make it and the mend can end it. Half of
        // the size is taken when the fault is called, after check has written the working rig; as
        // the table is built there is no such file to measure.
        std::unique_ptr<test::FileSizeLimit> limit;
        struct Row
        {
            char const* what;
            std::function<void()> fault;
            char const* why;
            std::function<void()> mend;
        };
        Row const rows[] = {
            // Read-only even for a process that ignores modes (root).
            { "a read-only folder", mode (folder, 0555), "THE FOLDER IS READ-ONLY", mode (folder, 0755) },
            { "a read-only working rig", mode (working, 0444), "IT IS READ-ONLY", mode (working, 0644) },
            { "a file size limit", [&] { limit = std::make_unique<test::FileSizeLimit> ((rlim_t) working.getSize() / 2); },
              "THE FILE SIZE LIMIT WAS REACHED", [&] { limit.reset(); } },
        };
        for (auto const& row : rows)
        {
            SCOPED_TRACE (row.what);
            check (row.fault, row.why, row.mend);
            // Back to 120, so that the next row's 97 is a change again and the text kept from
            // before its fault doesn't hold it already.
            engine.rigTree.setProperty ("tempo", 120.0, nullptr);
        }
    }

    TEST_F (WorkingRigFaults, AFullOrReadOnlyDiskSaysSoAndTheNextWriteOnceItIsMendedKeepsTheRig)
    {
        auto const small = folder.getChildFile ("small");
        // The disk is local to the body, so its life ends before TearDown deletes the folder
        // around it. Where something it needs is missing, the test is skipped with that as the
        // reason, not failed.
        test::SmallDisk disk (small, "256k");
        if (! disk.missing().empty())
            GTEST_SKIP() << disk.missing();
        // Only the working rig moves to the small disk; the settings stay in the folder around it,
        // so a fault of the disk reaches the rig's file and not theirs.
        working = small.getChildFile ("last.moravel");

        auto const filler = small.getChildFile ("filler");
        check ([&] { ASSERT_TRUE (disk.fill (filler)); }, "THE DISK IS FULL", [&] { filler.deleteFile(); });
        // The filler is deleted by now, so the working rig has to be the one file left. Hidden
        // files are listed too, so a temporary file left by the failed write would show.
        for (auto const& f : small.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            EXPECT_EQ (f, working) << "nothing half-written is left beside it";

        // A disk the system turned read-only (as after an error of the disk's).
        engine.rigTree.setProperty ("tempo", 120.0, nullptr);
        check ([&] { ASSERT_TRUE (disk.readOnly (true)); }, "READ-ONLY FILE SYSTEM", [&] { disk.readOnly (false); });
    }
} // namespace
} // namespace varo::moravel
