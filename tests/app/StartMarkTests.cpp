// The mark a rig leaves while its products are built: taken at start only
// from a process that is gone, never from one that runs; a damaged mark is
// let go without a word; the lines that say which rig and product took the
// program down; and the marker, which names each product in the mark before
// it is made while the engine opens a rig file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/MoravelKeep.h"
#include "app/MoravelStartMark.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakeProducts.h"
#include "support/NamesNotUtf8.h"

namespace varo::moravel
{
namespace
{
    using mark::Mark;

    /** The id of a process that has ended and been reaped. */
    int endedPid()
    {
        // The child leaves through _exit, which skips exit handlers and static destructors, so it
        // doesn't run the test program's own cleanup or flush its copied output buffers a second
        // time.
        auto const pid = ::fork();
        if (pid == 0)
            ::_exit (0);
        // An ended child keeps its id as a zombie until its parent waits for it. Without this wait
        // the id would still be found, and the process would not count as gone.
        int status = 0;
        ::waitpid (pid, &status, 0);
        return (int) pid;
    }

    /** A process that has ended. */
    mark::Process endedProcess() { return { endedPid(), 1, mark::thisProcess().boot }; }

    // Gives each test an empty folder of its own for the mark, so that a mark left by one test
    // can't be read by the next.
    class StartMark : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A number is added to the name if it is taken, so a folder left over from an earlier
            // run is not used again.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varo-mark", "", false);
            // A failed assertion here makes googletest skip the test body, so no test goes on
            // without its folder.
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        // The rig is set to last.moravel in the test's folder; a test that needs another rig
        // changes it on the result, and likewise fellBefore, which isn't filled here. The defaults
        // stand for a working rig that was building VARO FOSK.
        Mark markOf (mark::Process process, bool working = true, juce::String const& product = "VARO FOSK") const
        {
            return Mark { process, folder.getChildFile ("last.moravel"), working, product };
        }

        juce::File markFile() const { return mark::fileIn (folder); }

        juce::File folder;
    };

    //==========================================================================
    TEST_F (StartMark, TheMarkOfAProcessThatIsGoneIsTakenOnce)
    {
        // The three processes below are copies of this one with a single field changed, so each
        // case shows that this field alone is enough to tell a process that is gone.
        auto const self = mark::thisProcess();
        ASSERT_GT (self.pid, 0);
        ASSERT_GT (self.started, 0);

        auto withPid = self;
        // The start value and the boot stay those of the running test; just the id now belongs to
        // a process that has been reaped.
        withPid.pid = endedPid();
        auto laterStart = self;  // this id, given again to a later process
        // The id is that of the running test, so a check of the id alone would call this process
        // running. A difference of 1 in the start value must be enough to tell the two apart.
        laterStart.started += 1;
        auto otherBoot = self;
        // Id and start value both match the running test here. Ids are handed out anew after a
        // restart, so the boot has to be compared as well.
        otherBoot.boot = "another boot";

        struct Case
        {
            char const* what;
            mark::Process process;
        };
        for (auto const& c : { Case { "a process that ended", withPid }, Case { "an id given to another process since", laterStart },
                               Case { "a process of an earlier boot", otherBoot } })
        {
            SCOPED_TRACE (c.what);
            EXPECT_FALSE (mark::runs (c.process));
            // Written anew in each round, because takeFallen removed the mark of the round before.
            ASSERT_TRUE (mark::write (folder, markOf (c.process)));

            // takeFallen reads the mark and removes its file in one call. The checks that follow
            // need both halves: the fields as they were written, and no file left.
            auto const fallen = mark::takeFallen (folder);
            ASSERT_TRUE (fallen.has_value());
            EXPECT_EQ (fallen->process, c.process);
            EXPECT_EQ (fallen->rig, folder.getChildFile ("last.moravel"));
            EXPECT_TRUE (fallen->working);
            EXPECT_EQ (fallen->product, "VARO FOSK");
            EXPECT_FALSE (markFile().exists()) << "taken once";
            // With the file gone the second call comes back empty, so one fall is told at one
            // start and not at the next.
            EXPECT_FALSE (mark::takeFallen (folder).has_value());
        }
    }

    TEST_F (StartMark, TheMarkOfAProcessThatRunsIsNoFallAndStays)
    {
        // A second instance (one that runs without the one-instance check)
        // finds the running program's mark while it builds a rig.
        auto const running = markOf (mark::thisProcess());
        // The test's own process is sure to run for as long as the test does, so it stands in for
        // the other instance.
        ASSERT_TRUE (mark::runs (running.process));
        ASSERT_TRUE (mark::write (folder, running));

        // An empty result alone doesn't say why nothing was taken, so the file is looked at too.
        // Were it removed here, the running program would have no mark left if it went down later
        // in the same build.
        EXPECT_FALSE (mark::takeFallen (folder).has_value());
        ASSERT_TRUE (markFile().existsAsFile());
        // read gives the content whether or not the process still runs, so it can show that the
        // mark was left unchanged where takeFallen gives nothing.
        auto const kept = mark::read (folder);
        ASSERT_TRUE (kept.has_value());
        EXPECT_EQ (kept->process, running.process);
    }

    TEST_F (StartMark, ADamagedMarkIsLetGoWithoutAWord)
    {
        // Names the running test as its process. Should a spoiled copy of it still pass as a mark,
        // takeFallen would leave the file in place and the last check of the loop would fail.
        auto const whole = mark::toText (markOf (mark::thisProcess()));
        struct Case
        {
            char const* what;
            juce::MemoryBlock bytes;
        };
        // The size is counted in bytes and leaves out the closing zero, so the file holds the text
        // and nothing more.
        auto const text = [] (juce::String const& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
        juce::MemoryBlock binary;
        // The length is given because the first byte is zero, which would end a C string at once.
        // The block grows to 4096 times 4, or 16384 bytes.
        for (int i = 0; i < 4096; ++i)
            binary.append ("\x00\xff\xfe\x80", 4);
        // Well formed, with the id of a process that has ended and an absolute rig path, so that
        // its size is what has it refused. The product name alone is 100000 characters long.
        juce::String huge = "<MARK pid=\"" + juce::String (endedPid()) + "\" started=\"1\" working=\"1\" rig=\"/a.moravel\" product=\"";
        huge << juce::String::repeatedString ("X", 100000) << "\"/>";

        // The handwritten marks have one thing wrong each, such as a missing id, an id of 0 or a
        // relative rig path. A reader that stops checking one of these fails in the case named
        // after it.
        for (auto const& c : {
                 Case { "an empty file", {} },
                 Case { "cut short", text (whole.substring (0, whole.length() / 2)) },
                 Case { "not XML", text ("pid 12\nrig /a.moravel\n") },
                 Case { "bytes that are not text", binary },
                 Case { "another element", text (whole.replace ("<MARK", "<RIG")) },
                 Case { "no process id", text ("<MARK started=\"1\" working=\"1\" rig=\"/a.moravel\"/>") },
                 Case { "a process id that is no number", text ("<MARK pid=\"12x\" started=\"1\" working=\"1\" rig=\"/a.moravel\"/>") },
                 Case { "a process id of 0", text ("<MARK pid=\"0\" started=\"1\" working=\"1\" rig=\"/a.moravel\"/>") },
                 Case { "a negative process id", text ("<MARK pid=\"-1\" started=\"1\" working=\"1\" rig=\"/a.moravel\"/>") },
                 Case { "a process id too large", text ("<MARK pid=\"99999999999999999999\" started=\"1\" working=\"1\" rig=\"/a.moravel\"/>") },
                 Case { "a rig that is no absolute path", text ("<MARK pid=\"12\" started=\"1\" working=\"1\" rig=\"a.moravel\"/>") },
                 Case { "no rig", text ("<MARK pid=\"12\" started=\"1\" working=\"1\"/>") },
                 Case { "working neither 0 nor 1", text ("<MARK pid=\"12\" started=\"1\" working=\"yes\" rig=\"/a.moravel\"/>") },
                 Case { "a document type", text ("<!DOCTYPE MARK [<!ENTITY x \"y\">]><MARK pid=\"12\" started=\"1\" working=\"1\" rig=\"/a.moravel\"/>") },
                 Case { "too large to be a mark", text (huge) },
             })
        {
            SCOPED_TRACE (c.what);
            // The bytes go straight to the mark's place, past mark::write, which makes its text
            // from a Mark and so couldn't leave these.
            ASSERT_TRUE (markFile().replaceWithData (c.bytes.getData(), c.bytes.getSize()));
            EXPECT_FALSE (mark::read (folder).has_value());
            // takeFallen gives nothing for a damaged mark as it does for one whose process runs.
            // The difference is in the file: the damaged one goes, the running program's stays.
            EXPECT_FALSE (mark::takeFallen (folder).has_value());
            EXPECT_FALSE (markFile().exists()) << "nothing can be told from it: it goes";
        }

        // Something else at the mark's place is no mark, and stays.
        ASSERT_TRUE (markFile().createDirectory());
        // A folder at this path may hold things that belong to somebody else, so it must be
        // neither read as a mark nor deleted.
        EXPECT_FALSE (mark::takeFallen (folder).has_value());
        EXPECT_TRUE (markFile().isDirectory());
    }

    TEST_F (StartMark, AShorterMarkOverALongerOneReadsBackWhole)
    {
        // The name is 40 times 15 characters, 600 in all, which makes this mark far longer than
        // the next. If the second write left the old length standing, the tail of this text would
        // follow the new mark and spoil it.
        auto longer = markOf (mark::thisProcess(), true, juce::String::repeatedString ("VARO LONG NAME ", 40));
        ASSERT_TRUE (mark::write (folder, longer));
        // Both the flag and the product differ from the longer mark, so reading back the old one
        // would show in either check.
        auto const shorter = markOf (mark::thisProcess(), false, "VARO FOSK");
        ASSERT_TRUE (mark::write (folder, shorter));

        auto const back = mark::read (folder);
        ASSERT_TRUE (back.has_value());
        EXPECT_FALSE (back->working);
        EXPECT_EQ (back->product, "VARO FOSK");
    }

    TEST_F (StartMark, ARigAndAProductOfAnyNameComeBackAsTheyWere)
    {
        // Quotes, angle brackets and the ampersand have a meaning in XML and must be escaped. The
        // line break needs a character reference, since XML readers turn a raw one in an attribute
        // into a space.
        auto m = markOf (mark::thisProcess(), false, juce::String::fromUTF8 ("\xc3\x9cnder \"the\" <Sea> & 'co'\nnext line"));
        // The rig's path needs the same care as the product's name, being kept as an attribute
        // too. Nothing is made on disk under this name.
        m.rig = folder.getChildFile ("a \"rig\" & <its> name\n.moravel");
        // Goes through the text alone and leaves out the file, so a failure here points to the
        // escaping or the parsing.
        auto const back = mark::fromText (mark::toText (m));
        ASSERT_TRUE (back.has_value());
        EXPECT_EQ (back->process, m.process);
        EXPECT_EQ (back->rig, m.rig);
        EXPECT_FALSE (back->working);
        EXPECT_EQ (back->product, m.product);
    }

    TEST_F (StartMark, TheLinesNameTheRigAndTheProduct)
    {
        // Just a path to print: fallenText is given the place the rig was moved to and no such
        // file is made here.
        auto const aside = folder.getChildFile ("last TOOK THE PROGRAM DOWN 2026-01-02 03.04.05.moravel");
        auto const last = folder.getChildFile ("last.moravel").getFullPathName();
        auto other = markOf (endedProcess(), false);
        // With working false this is a rig file opened in the program, so its line starts with the
        // file name and ends with the full path.
        other.rig = juce::File ("/home/me/rigs/T.moravel");
        auto unknown = markOf (endedProcess());
        // An empty product stands for a fall before the first product was named; the line then
        // says AS IT OPENED instead of WHILE BUILDING and a name.
        unknown.product = {};

        struct Case
        {
            char const* what;
            Mark fallen;
            juce::File aside;
            juce::String line;
        };
        // The working flag picks the kind of line. For the working rig, a given aside path yields
        // KEPT ASIDE AS and an empty one yields the warning that it stays where it is. For another
        // rig no aside path is given and none is mentioned.
        for (auto const& c : {
                 Case { "the working rig, kept aside", markOf (endedProcess()), aside,
                        "THE WORKING RIG TOOK THE PROGRAM DOWN WHILE BUILDING VARO FOSK: KEPT ASIDE AS " + aside.getFullPathName() },
                 Case { "the working rig, that could not be moved", markOf (endedProcess()), {},
                        "THE WORKING RIG TOOK THE PROGRAM DOWN WHILE BUILDING VARO FOSK: IT IS NOT OPENED, STAYS AS IT WAS AND IS "
                        "NOT WRITTEN OVER  |  " + last },
                 Case { "the working rig, before its first product", unknown, aside,
                        "THE WORKING RIG TOOK THE PROGRAM DOWN AS IT OPENED: KEPT ASIDE AS " + aside.getFullPathName() },
                 Case { "another file", other, {},
                        "RIG  |  T.moravel  |  TOOK THE PROGRAM DOWN WHILE BUILDING VARO FOSK  |  /home/me/rigs/T.moravel" },
             })
        {
            SCOPED_TRACE (c.what);
            EXPECT_EQ (mark::fallenText (c.fallen, c.aside), c.line);
        }

        // The product follows the rig in brackets; with an empty product the brackets go as well,
        // as the second check shows.
        EXPECT_EQ (mark::launchText (juce::File ("/r/T.moravel"), "VARO FOSK"),
                   "VARO MORAVEL: the running VARO MORAVEL went down while it opened /r/T.moravel (VARO FOSK)");
        EXPECT_EQ (mark::launchText (juce::File ("/r/T.moravel"), {}),
                   "VARO MORAVEL: the running VARO MORAVEL went down while it opened /r/T.moravel");
    }

    // One death while the working rig's products are built is no proof: the
    // start tries it again, its mark naming the product it fell on; only a
    // second fall while building that same product sets it aside. Each mark
    // is written by the start that tried, read back by the next one.
    TEST_F (StartMark, TheWorkingRigIsSetAsideOnlyWhenItFallsTwiceOnTheSameProduct)
    {
        using mark::Verdict;
        // judge compares the rig in the mark with this path, which is why a working rig of another
        // name comes out as open in the last case.
        auto const last = folder.getChildFile ("last.moravel");
        // before has two kinds of empty: no value means no earlier fall, while an empty name means
        // an earlier fall before the first product. In the second argument, {} is an empty product
        // name.
        auto const fallen = [this] (std::optional<juce::String> before, juce::String const& product = "VARO TRUVEL",
                                    bool working = true, juce::String const& rigName = "last.moravel")
        {
            // Each mark gets a process that has ended, since takeFallen below would leave the mark
            // of a running one alone.
            auto m = markOf (endedProcess(), working, product);
            m.rig = folder.getChildFile (rigName);
            m.fellBefore = std::move (before);
            return m;
        };

        struct Case
        {
            char const* what;
            std::optional<Mark> mark;
            Verdict verdict;
        };
        // setAside needs a mark of the working rig at this path whose earlier fall names the same
        // product as this one. VARO TRUVEL after VARO TRUVEL is set aside; VARO TRUVEL after VARO
        // FOSK is tried again. Two empty names count as the same. Another rig is opened as usual
        // even if it fell twice on one product.
        for (auto const& c : {
                 Case { "no mark (none left, or taken away as the display went)", std::nullopt, Verdict::open },
                 Case { "a first death", fallen ({}), Verdict::tryAgain },
                 Case { "a first death before the first product", fallen ({}, {}), Verdict::tryAgain },
                 Case { "the second death building the same product", fallen ("VARO TRUVEL"), Verdict::setAside },
                 Case { "the second death before the first product again", fallen ("", ""), Verdict::setAside },
                 Case { "the second death building another product", fallen ("VARO FOSK"), Verdict::tryAgain },
                 Case { "a death before the first product after one building a product", fallen ("VARO TRUVEL", ""),
                        Verdict::tryAgain },
                 Case { "a death building a product after one before the first", fallen ("", "VARO TRUVEL"), Verdict::tryAgain },
                 Case { "another rig file opened in the program", fallen ("VARO TRUVEL", "VARO TRUVEL", false, "T.moravel"),
                        Verdict::open },
                 Case { "a working rig of another folder", fallen ("VARO TRUVEL", "VARO TRUVEL", true, "other.moravel"),
                        Verdict::open },
             })
        {
            SCOPED_TRACE (c.what);
            if (! c.mark.has_value())
            {
                // Without a mark there is nothing to write or take, so judge is asked directly.
                EXPECT_EQ (mark::judge (std::nullopt, last), c.verdict);
                continue;
            }
            // As the start before left it, and as this start takes it.
            ASSERT_TRUE (mark::write (folder, *c.mark));
            auto const taken = mark::takeFallen (folder);
            ASSERT_TRUE (taken.has_value());
            // An empty name must come back as an empty name and not as no value. Otherwise the
            // second death before the first product would look like a first one, and the rig would
            // be tried again at each start.
            EXPECT_EQ (taken->fellBefore, c.mark->fellBefore);
            EXPECT_EQ (mark::judge (taken, last), c.verdict);
        }

        // The start that tries again leaves a mark that names the first fall.
        test::FakeMaker made;
        mark::Marker marker (folder, made);
        // The third argument is the product of the earlier fall. It has to be in the mark from the
        // start, or a second fall on the same product could not be recognised.
        marker.begin (last, true, juce::String ("VARO TRUVEL"));
        // read is used here because the mark belongs to the running test, and takeFallen would
        // give nothing for it.
        auto const trying = mark::read (folder);
        ASSERT_TRUE (trying.has_value());
        EXPECT_EQ (trying->fellBefore, std::optional<juce::String> ("VARO TRUVEL"));
        marker.end();
        // The same marker is used again without an earlier fall. The name from the first begin
        // must not carry over, or a first death would be judged as a second.
        marker.begin (last, true);
        EXPECT_FALSE (mark::read (folder)->fellBefore.has_value()) << "a start as always";
        marker.end();
    }

    TEST_F (StartMark, TheLinesOfARigTriedAgainAndKeptAside)
    {
        // A first fall, with no earlier one in the mark; the line promises one more try and says
        // what a second fall will do.
        auto first = markOf (endedProcess(), true, "VARO TRUVEL");
        EXPECT_EQ (mark::againText (first),
                   "THE WORKING RIG TOOK THE PROGRAM DOWN WHILE BUILDING VARO TRUVEL LAST TIME: OPENED ONCE MORE  |  "
                   "SHOULD IT GO DOWN THE SAME WAY AGAIN, THE NEXT START KEEPS IT ASIDE");
        first.fellBefore = "VARO TRUVEL";
        EXPECT_EQ (mark::asideStandingText (first),
                   "THE WORKING RIG IS KEPT ASIDE: IT TOOK THE PROGRAM DOWN TWICE WHILE BUILDING VARO TRUVEL  |  "
                   "OPEN IT FROM KEPT ASIDE (THE RIG MENU)");
        // fellBefore still holds VARO TRUVEL here, yet the expected line says AS IT OPENED: the
        // wording follows the product of the last fall.
        first.product = {};
        EXPECT_EQ (mark::asideStandingText (first),
                   "THE WORKING RIG IS KEPT ASIDE: IT TOOK THE PROGRAM DOWN TWICE AS IT OPENED  |  "
                   "OPEN IT FROM KEPT ASIDE (THE RIG MENU)");
    }

    // The rigs kept aside are those keep::setAside names after the working
    // rig for a fall, the newest first; nothing else of the folder.
    TEST_F (StartMark, TheRigsKeptAsideAreTheWorkingRigsCopiesSetAsideForAFall)
    {
        auto const last = folder.getChildFile ("last.moravel");
        // The first three names belong in the list. Some of the others miss by one part:
        // UNREADABLE in place of the reason, other in place of the working rig's name, or xml as
        // the ending.
        for (auto const* name : { "last TOOK THE PROGRAM DOWN 2026-01-02 03.04.05.moravel",
                                  "last TOOK THE PROGRAM DOWN 2026-03-01 10.00.00.moravel",
                                  "last TOOK THE PROGRAM DOWN 2026-03-01 10.00.00 (2).moravel",
                                  "last UNREADABLE 2026-03-01 10.00.00.moravel", "last.moravel", "settings.xml",
                                  "other TOOK THE PROGRAM DOWN 2026-03-01 10.00.00.moravel",
                                  "last TOOK THE PROGRAM DOWN 2026-03-01 10.00.00.xml" })
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("<RIG/>"));
        // A folder with a fitting name and the latest date so far: it would come first in the list
        // if folders were taken for rigs.
        ASSERT_TRUE (folder.getChildFile ("last TOOK THE PROGRAM DOWN 2026-04-01 10.00.00.moravel").createDirectory());

        juce::StringArray names;
        for (auto const& file : mark::keptAside (last))
            names.add (file.getFileName());
        // Of two copies from the same second, the one numbered (2) counts as newer. Sorting the
        // names backwards would not give this, since a space comes before a full stop and the
        // unnumbered name would then lead.
        EXPECT_EQ (names, juce::StringArray ({ "last TOOK THE PROGRAM DOWN 2026-03-01 10.00.00 (2).moravel",
                                               "last TOOK THE PROGRAM DOWN 2026-03-01 10.00.00.moravel",
                                               "last TOOK THE PROGRAM DOWN 2026-01-02 03.04.05.moravel" }));

        // What keep::setAside makes for a fall is listed.
        folder.getChildFile ("last TOOK THE PROGRAM DOWN 2026-04-01 10.00.00.moravel").deleteRecursively();
        // juce::Time counts months from 0, so this is 1 January 2027, later than the dates in the
        // other names, and the new copy must come first.
        auto const aside = keep::setAside (last, juce::Time (2027, 0, 1, 0, 0), mark::kAsideWhy);
        // getFirst gives an empty File for an empty list, so without this check a failed setAside
        // and an empty list would look like a match.
        ASSERT_NE (aside, juce::File());
        EXPECT_EQ (mark::keptAside (last).getFirst(), aside);
    }

    // The settings folder holding names that aren't UTF-8 (another program's
    // files): they are passed over, and the rigs kept aside are listed still.
    TEST_F (StartMark, TheRigsKeptAsideAreListedBesideNamesThatArentUtf8)
    {
        auto const last = folder.getChildFile ("last.moravel");
        auto const aside = folder.getChildFile ("last TOOK THE PROGRAM DOWN 2026-01-02 03.04.05.moravel");
        ASSERT_TRUE (aside.replaceWithText ("<RIG/>"));
        test::NamesNotUtf8 foreign (folder);
        // Begins and ends like a rig kept aside, so it can't be passed over just for having
        // another kind of name. A std::string keeps its bytes as they are.
        foreign.add ("last TOOK THE PROGRAM DOWN \xC0\x80" + std::string (150, 'A') + ".moravel");

        // The whole list is compared: the foreign name may neither hide the good file nor add an
        // entry.
        EXPECT_EQ (mark::keptAside (last), juce::Array<juce::File> (aside));
        EXPECT_EQ (foreign.there(), foreign.made());
    }

    TEST_F (StartMark, ALaunchKnowsItsRigTookTheProgramDownOnlyFromThatProcessesMark)
    {
        auto const rig = juce::File ("/home/me/rigs/T.moravel");
        auto fallen = markOf (endedProcess(), false, "VARO TOPPLE");
        // A launch knows the running program by its id, so the id is what it hands over to be
        // matched with the mark.
        auto const pid = fallen.process.pid;
        fallen.rig = rig;
        ASSERT_TRUE (mark::write (folder, fallen));

        juce::String product;
        // Id and rig both match and the process is gone, so the answer is yes and the product
        // comes back through the last argument. Unlike takeFallen, this call leaves the file.
        EXPECT_TRUE (mark::wentDownOpening (folder, pid, rig, product));
        EXPECT_EQ (product, "VARO TOPPLE");
        EXPECT_TRUE (markFile().existsAsFile()) << "left for the next start to say";

        // Here and in the next line one argument differs from the mark, which shows that id and
        // rig must both match.
        EXPECT_FALSE (mark::wentDownOpening (folder, pid + 1, rig, product)) << "another process";
        EXPECT_FALSE (mark::wentDownOpening (folder, pid, juce::File ("/home/me/rigs/U.moravel"), product)) << "another rig";

        auto const running = markOf (mark::thisProcess(), false);
        // Replaces the fallen mark. Its id and rig are the ones asked for below, so the answer can
        // be no just because the process runs.
        ASSERT_TRUE (mark::write (folder, Mark { running.process, rig, false, {} }));
        EXPECT_FALSE (mark::wentDownOpening (folder, running.process.pid, rig, product)) << "a process that runs";

        mark::clear (folder);
        EXPECT_FALSE (mark::wentDownOpening (folder, pid, rig, product)) << "no mark";
    }

    //==========================================================================
    // The mark is told as standing before it is written and as gone only once
    // it is: a program that ends for want of a display in between (it takes
    // the mark it was told of with it) leaves none behind.
    TEST_F (StartMark, TheMarkIsToldBeforeItIsWrittenAndAfterItIsGone)
    {
        test::FakeMaker made;
        mark::Marker marker (folder, made);
        juce::StringArray told;
        // Called with the mark's file when a mark is about to stand and with an empty File once it
        // is gone. Each note also records whether the file exists at that moment, which is what
        // shows the order.
        marker.standing = [this, &told] (juce::File const& file)
        {
            told.add ((file == juce::File() ? juce::String ("none") : file.getFileName())
                      + (markFile().exists() ? " (written)" : " (not written)"));
        };

        marker.begin (folder.getChildFile ("T.moravel"), false);
        EXPECT_TRUE (markFile().existsAsFile());
        marker.end();
        EXPECT_FALSE (markFile().exists());

        // Both notes say not written: the first call comes before the write, the second after the
        // removal. In between the listener may know of a mark that isn't there yet, but it isn't
        // left unaware of one that is.
        EXPECT_EQ (told.joinIntoString (", "), "opening.mark (not written), none (not written)");
    }

    //==========================================================================
    // The marker under a real engine: each product is named in the mark
    // before it is made, while a rig file is opened; the mark goes once every
    // product is built.
    TEST_F (StartMark, TheEngineOpeningARigFileNamesEachProductInTheMarkUntilAllAreBuilt)
    {
        test::FakeMaker made;
        // The marker stands between the engine and the fake maker: the engine asks it for
        // products, and it writes the name into the mark before the fake one makes them.
        mark::Marker marker (folder, made);
        NoPorts ports;
        // Declared after the marker and the ports it is given, so it is destroyed before them.
        Engine engine { marker, ports };
        engine.prepareFor (2, 2, 48000.0, 512);
        // The engine reports the file when it starts opening a rig and an empty File when it is
        // done; the handler turns these into begin and end. Without it the marker would have no
        // rig to write down.
        engine.onOpeningRig = [&marker] (juce::File const& file)
        {
            if (file == juce::File())
                marker.end();
            else
                marker.begin (file, false);
        };

        // What the mark says as each product is made.
        juce::StringArray seen;
        for (auto const* name : { "VARO TONE", "VARO NOTES" })
        {
            ProductInfo info;
            ASSERT_TRUE (made.find (name, "VST3", info));
            // The function runs when the product is made and not here, so the mark it reads is the
            // one on disk at that moment. It holds seen by reference and the name as a pointer to
            // a literal, which outlives the loop.
            made.addProduct (info, [this, &seen, name]
                             {
                                 auto const now = mark::read (folder);
                                 seen.add (now.has_value() ? now->rig.getFileName() + " " + now->product : "none");
                                 return juce::String (name) == "VARO TONE" ? test::makeFakeTone() : test::makeFakeNotes();
                             });
        }

        auto const file = folder.getChildFile ("T.moravel");
        // The products and formats must match those registered above, or the fake maker couldn't
        // supply them. The order of the fields is the order expected in seen.
        ASSERT_TRUE (file.replaceWithText (
            "<RIG name=\"T\" tempo=\"120\" version=\"1\"><FIELDS>"
            "<FIELD uid=\"a\" product=\"VARO TONE\" format=\"VST3\" kind=\"INSTRUMENT\" on=\"1\" level=\"1\"/>"
            "<FIELD uid=\"b\" product=\"VARO NOTES\" format=\"VST3\" kind=\"MIDI\" on=\"1\" level=\"1\"/>"
            "</FIELDS></RIG>"));
        juce::String error;
        ASSERT_TRUE (engine.loadRig (file, error)) << error;

        // Each entry names the product being made at that time, so the mark was rewritten between
        // the two and before each was made.
        EXPECT_EQ (seen, juce::StringArray ({ "T.moravel VARO TONE", "T.moravel VARO NOTES" }));
        EXPECT_FALSE (markFile().exists()) << "every product is built";

        // A product made outside an opening (a field added) is not marked.
        seen.clear();
        // Built by hand and put straight into the engine's tree, so no rig file is opened and
        // onOpeningRig has no cause to start a mark.
        juce::ValueTree added { rig::FIELD };
        added.setProperty (rig::uid, "c", nullptr);
        added.setProperty (rig::product, "VARO TONE", nullptr);
        added.setProperty (rig::format, "VST3", nullptr);
        added.setProperty (rig::kind, rig::kInstrument, nullptr);
        rig::container (engine.rigTree, rig::FIELDS).appendChild (added, nullptr);
        engine.sync();
        // The single entry matters: it shows that the product was made once and found no mark. An
        // empty list would mean that nothing was built, and the test would prove nothing.
        EXPECT_EQ (seen, juce::StringArray ("none"));
        EXPECT_FALSE (markFile().exists());
    }
} // namespace
} // namespace varo::moravel
