// The start-up mend of takes cut short: it touches only the take folders
// that still hold the mark of an open take, and in them only the files the
// program left unfinished. WAV files the program did not write (chunks after
// the sound, an odd size with its pad byte, RF64, read-only, text) stay byte
// for byte as they were; a folder linked into the takes folder is never
// followed; a take cut as a kill leaves it is mended and its mark goes; a
// take whose headers couldn't be put right at its end is mended at the next
// start; a take that can't be mended (its header refused, or its files not
// read) is named with the reason and kept for a later start; a take whose
// files don't end together says by how much; and sizes near 2^63 in an RF64
// header are weighed against the file's length.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/MoravelEngine.h"
#include "engine/perform/MoravelTakeFiles.h"
#include "engine/perform/MoravelTakeWriter.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/NamesNotUtf8.h"
#include "support/PlayBlocks.h"
#include "support/TemporaryHome.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    /** Little-endian bytes of a file, put together by hand. */
    struct Bytes
    {
        std::string b;
        Bytes& id (char const* four) { b.append (four, 4); return *this; }
        Bytes& u16 (unsigned v) { return n (v, 2); }
        Bytes& u32 (std::uint64_t v) { return n (v, 4); }
        Bytes& u64 (std::uint64_t v) { return n (v, 8); }
        Bytes& n (std::uint64_t v, int count)
        {
            for (int i = 0; i < count; ++i)
                b.push_back ((char) (v >> (8 * i)));
            return *this;
        }
        Bytes& fill (size_t count, int seed)
        {
            for (size_t i = 0; i < count; ++i)
                b.push_back ((char) ((i * 7 + (size_t) seed) & 0xff));
            return *this;
        }
        Bytes& chunk (char const* four, std::string const& body)
        {
            id (four).u32 (body.size());
            b += body;
            if (body.size() % 2 != 0)
                b.push_back ('\0');
            return *this;
        }
    };

    std::string fmt (int channels, int bits, int rate = 44100)
    {
        auto const align = channels * bits / 8;
        return Bytes().u16 (1).u16 ((unsigned) channels).u32 ((unsigned) rate).u32 ((unsigned) (rate * align))
            .u16 ((unsigned) align).u16 ((unsigned) bits).b;
    }

    std::string sound (size_t bytes, int seed) { return Bytes().fill (bytes, seed).b; }

    /** RIFF WAVE around the chunks given. */
    std::string riff (std::string const& chunks)
    {
        return Bytes().id ("RIFF").u32 (4 + chunks.size()).id ("WAVE").b + chunks;
    }

    std::string listInfo()
    {
        return Bytes().id ("INFO").chunk ("ISFT", std::string ("An editor\0", 10)).chunk ("INAM", "Gig take").b;
    }

    std::string cue()
    {
        return Bytes().u32 (1).u32 (1).u32 (2000).id ("data").u32 (0).u32 (0).u32 (2000).b;
    }

    std::string rf64WithListAfter()
    {
        auto const data = sound (4000, 3);
        auto const list = Bytes().chunk ("LIST", listInfo()).b;
        auto const format = Bytes().chunk ("fmt ", fmt (2, 16)).b;
        auto const riffBytes = 4 + 36 + format.size() + 8 + data.size() + list.size();
        return Bytes().id ("RF64").u32 (0xFFFFFFFFu).id ("WAVE")
                   .id ("ds64").u32 (28).u64 (riffBytes).u64 (data.size()).u64 (data.size() / 4).u32 (0).b
             + format + Bytes().id ("data").u32 (0xFFFFFFFFu).b + data + list;
    }

    /** A finished take file in the program's own layout, RF64 although small. */
    std::string ownRf64()
    {
        unsigned char header[takefiles::headerBytes];
        takefiles::makeHeader (header, 48000.0, 600);
        auto bytes = std::string ((char const*) header, sizeof (header)) + sound (600, 9);
        auto const riffBytes = (std::uint64_t) bytes.size() - 8;
        auto const ds64 = Bytes().id ("ds64").u32 (28).u64 (riffBytes).u64 (600).u64 (100).u32 (0).b;
        bytes.replace (0, 4, "RF64");
        bytes.replace (4, 4, Bytes().u32 (0xFFFFFFFFu).b);
        bytes.replace (12, ds64.size(), ds64);
        bytes.replace (100, 4, Bytes().u32 (0xFFFFFFFFu).b);
        return bytes;
    }

    struct ForeignCase
    {
        char const* what;
        std::string (*bytes)();
        bool readOnly;
    };

    ForeignCase const foreignFiles[] = {
        { "LIST after the data",
          [] { return riff (Bytes().chunk ("fmt ", fmt (2, 16)).chunk ("data", sound (40000, 1)).chunk ("LIST", listInfo()).b); },
          false },
        { "cue and fact after the data",
          [] { return riff (Bytes().chunk ("fmt ", fmt (2, 16)).chunk ("data", sound (40000, 2)).chunk ("cue ", cue())
                                .chunk ("fact", Bytes().u32 (10000).b).b); },
          false },
        { "an odd data size with its pad byte",
          [] { return riff (Bytes().chunk ("fmt ", fmt (1, 8)).chunk ("data", sound (40001, 4)).b); }, false },
        { "24 bits with a marker after the data",
          [] { return riff (Bytes().chunk ("fmt ", fmt (2, 24)).chunk ("data", sound (36000, 5)).chunk ("cue ", cue()).b); },
          false },
        { "RF64 with LIST after the data", [] { return rf64WithListAfter(); }, false },
        { "the program's own layout as RF64", [] { return ownRf64(); }, false },
        { "a read-only file with LIST after the data",
          [] { return riff (Bytes().chunk ("fmt ", fmt (2, 16)).chunk ("data", sound (40000, 6)).chunk ("LIST", listInfo()).b); },
          true },
        { "a text file named .wav", [] { return std::string ("RIFF notes, not sound\n"); }, false },
    };

    juce::MemoryBlock bytesOf (juce::File const& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** The mark a take folder holds while its files are open, naming them. */
    void markOpen (juce::File const& folder, juce::StringArray const& names)
    {
        ASSERT_TRUE (takefiles::openMark (folder));
        for (auto const& name : names)
            ASSERT_TRUE (takefiles::markFile (folder, name));
    }

    class ForeignWav : public ::testing::TestWithParam<bool>
    {
    protected:
        test::TemporaryHome home;
    };

    TEST_P (ForeignWav, EveryWholeFileStaysByteForByte)
    {
        auto const marked = GetParam();
        std::vector<std::pair<juce::File, juce::MemoryBlock>> files;
        for (auto const& c : foreignFiles)
        {
            // Each in a take folder of its own; with the mark, also named in it.
            auto const folder = Engine::takesFolder().getChildFile (c.what);
            ASSERT_TRUE (folder.createDirectory().wasOk());
            auto const file = folder.getChildFile ("01 TONE.wav");
            auto const text = c.bytes();
            ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
            if (c.readOnly)
                ::chmod (file.getFullPathName().toRawUTF8(), 0444);
            if (marked)
                markOpen (folder, { "01 TONE.wav" });
            files.emplace_back (file, bytesOf (file));
        }

        EXPECT_EQ (Engine::mendCutTakes(), juce::StringArray()) << "no whole file is called mended";

        for (size_t i = 0; i < files.size(); ++i)
        {
            auto const& [file, before] = files[i];
            EXPECT_TRUE (bytesOf (file) == before) << foreignFiles[i].what;
            EXPECT_FALSE (takefiles::isMarked (file.getParentDirectory())) << foreignFiles[i].what;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Takes, ForeignWav, ::testing::Values (false, true),
                              [] (auto const& info) { return info.param ? std::string ("marked") : std::string ("unmarked"); });

    /** A take file of the program's cut as a kill leaves it: its header still
        says it holds nothing. */
    juce::File cutTakeFile (juce::File const& folder, int frames)
    {
        auto const file = folder.getChildFile ("01 TONE.wav");
        unsigned char header[takefiles::headerBytes];
        takefiles::makeHeader (header, 48000.0, 0);
        auto const bytes = std::string ((char const*) header, sizeof (header)) + sound ((size_t) frames * 6, 8);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    /** A take folder made with a cut take file of 1000 frames in it, and its
        open-take mark naming that file: what a kill leaves. */
    juce::File markedCutTake (juce::File const& folder)
    {
        EXPECT_TRUE (folder.createDirectory().wasOk()) << folder.getFullPathName();
        auto const file = cutTakeFile (folder, 1000);
        markOpen (folder, { "01 TONE.wav" });
        return file;
    }

    /** One of the take files' seams, given another call for as long as this
        lives: an early return from a test puts the real one back too. */
    template <typename Call>
    struct Seam
    {
        Seam (std::atomic<Call>& seamToUse, Call with) : seam (seamToUse), was (seamToUse.exchange (with)) {}
        ~Seam() { seam = was; }

        std::atomic<Call>& seam;
        Call const was;
    };

    TEST (TakeMend, AFolderLinkedIntoTheTakesFolderIsNeverFollowed)
    {
        test::TemporaryHome home;
        auto const elsewhere = home.folder.getChildFile ("elsewhere");
        auto const file = markedCutTake (elsewhere);
        auto const before = bytesOf (file);

        ASSERT_TRUE (Engine::takesFolder().createDirectory().wasOk());
        ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(),
                              Engine::takesFolder().getChildFile ("LINKED").getFullPathName().toRawUTF8()), 0);

        EXPECT_EQ (Engine::mendCutTakes(), juce::StringArray());
        EXPECT_TRUE (bytesOf (file) == before);
        EXPECT_TRUE (takefiles::isMarked (elsewhere));
    }

    //==========================================================================
    /** An RF64 file of the program's layout holding 100 frames, with the ds64
        sizes given, and a chunk after the sound when asked. */
    std::string rf64Take (std::uint64_t riffBytes, std::uint64_t dataBytes, bool listAfter)
    {
        auto bytes = ownRf64();
        if (listAfter)
            bytes += Bytes().chunk ("LIST", listInfo()).b;
        auto const ds64 = Bytes().u64 (riffBytes).u64 (dataBytes).b;
        bytes.replace (20, ds64.size(), ds64);
        return bytes;
    }

    struct SizeCase
    {
        char const* what;
        std::uint64_t riffBytes;
        std::uint64_t dataBytes;
        bool listAfter;
        bool mended;  // else left byte for byte
    };

    constexpr std::uint64_t twoTo63 = 1ull << 63;
    constexpr std::uint64_t right = 96 + 600;  // the RIFF size of ownRf64()

    SizeCase const sizeCases[] = {
        { "a data size 16 short of 2^63", right, twoTo63 - 16, false, true },
        { "a data size of 2^63 - 1", right, twoTo63 - 1, false, true },
        { "a data size of 2^63", right, twoTo63, false, true },
        { "a data size of 2^64 - 1", right, ~0ull, false, true },
        { "a data size one past the file", right, 601, false, true },
        { "a RIFF size of 2^63 - 1", twoTo63 - 1, 600, false, true },
        { "a RIFF size of 2^64 - 1", ~0ull, 600, false, true },
        { "both sizes 16 short of 2^63", twoTo63 - 16, twoTo63 - 16, false, true },
        { "no sizes at all", 0, 0, false, true },
        { "a RIFF size of 2^63 - 1 over a LIST after the sound", twoTo63 - 1, 600, true, false },
        { "a RIFF size of 2^64 - 1 over a LIST after the sound", ~0ull, 600, true, false },
        { "a RIFF size 16 short of 2^63 over a LIST after the sound", twoTo63 - 16, 600, true, false },
    };

    TEST (TakeMend, SizesNearTwoToThe63AreWeighedAgainstTheFilesLength)
    {
        test::TemporaryHome home;
        for (auto const& c : sizeCases)
        {
            auto const file = home.folder.getChildFile ("01 TONE.wav");
            auto const text = rf64Take (c.riffBytes, c.dataBytes, c.listAfter);
            ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
            auto const before = bytesOf (file);

            auto const facts = takefiles::readWav (file);
            EXPECT_TRUE (facts.isWav && facts.rf64 && facts.ownLayout) << c.what;
            EXPECT_EQ (facts.dataIsLast, ! c.listAfter) << c.what;
            EXPECT_EQ (facts.dataAt, takefiles::headerBytes) << c.what;
            EXPECT_EQ ((std::uint64_t) facts.dataBytes, juce::jmin (c.dataBytes, (std::uint64_t) LLONG_MAX)) << c.what;

            auto changed = false;
            EXPECT_TRUE (takefiles::mendFile (file, changed)) << c.what;
            EXPECT_EQ (changed, c.mended) << c.what;
            auto const after = bytesOf (file);
            ASSERT_EQ (after.getSize(), before.getSize()) << c.what << ": no file is ever shortened";
            if (c.mended)
            {
                EXPECT_EQ (std::memcmp (after.begin() + takefiles::headerBytes, before.begin() + takefiles::headerBytes,
                                        after.getSize() - takefiles::headerBytes), 0) << c.what;
                auto const mended = takefiles::readWav (file);
                EXPECT_EQ (mended.dataBytes, 600) << c.what;
                EXPECT_EQ (mended.riffBytes, (std::int64_t) right) << c.what;
            }
            else
            {
                EXPECT_TRUE (after == before) << c.what;
            }
        }
    }

    TEST (TakeMend, AnUnmarkedFolderIsNeverTouched)
    {
        test::TemporaryHome home;
        auto const folder = Engine::takesFolder().getChildFile ("AN OLD TAKE");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        auto const file = cutTakeFile (folder, 1000);
        auto const before = bytesOf (file);

        EXPECT_EQ (Engine::mendCutTakes(), juce::StringArray());
        EXPECT_TRUE (bytesOf (file) == before);
    }

    //==========================================================================
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    float mark (std::int64_t i) { return (float) ((i % 8192) + 1) / 16384.0f; }

    class KilledTakes : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.rigTree.setProperty (rig::name, "Test Rig", nullptr);
            test::addField (engine, "t1", "VARO TONE");
            test::addGate (engine, "g1", rig::kAudio, "field:t1", rig::kMain);
            engine.prepareFor (2, 2, rate, block);
            engine.onStatus = [this] (juce::String const& text) { statuses.add (text); };
        }

        void TearDown() override { engine.onStatus = nullptr; }

        void run (int blocks)
        {
            test::playBlocks (engine, blocks, block, ran, mark);
        }

        /** Records `blocks` blocks into a take and waits until every file holds them. */
        void record (juce::File const& folder, int blocks)
        {
            engine.armTake (folder);
            engine.clock.locateTo = 0.0;
            engine.clock.transport = 1;
            run (blocks);
            auto const frames = (std::int64_t) blocks * block;
            auto const deadline = juce::Time::getMillisecondCounter() + 30000;
            auto allThere = [&]
            {
                for (auto const& w : engine.takeWriters)
                    if (w->written() < frames)
                        return false;
                return engine.mainWriter == nullptr || engine.mainWriter->written() >= frames;
            };
            while (! allThere() && juce::Time::getMillisecondCounter() < deadline)
                juce::Thread::sleep (5);
            ASSERT_TRUE (allThere()) << "the take thread did not write the take within 30 s";
        }

        void stop()
        {
            engine.clock.transport = 0;
            run (1);
            engine.timerCallback();
        }

        test::TemporaryHome home;
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
        juce::StringArray statuses;
        std::int64_t ran = 0;
    };

    std::uint32_t le32At (juce::File const& file, int at)
    {
        auto const bytes = bytesOf (file);
        auto const* p = static_cast<unsigned char const*> (bytes.getData()) + at;
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

    std::int64_t framesRead (juce::File const& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    TEST_F (KilledTakes, NamesThatArentUtf8InTheTakesFolderArePassedOverByTheMend)
    {
        // Whatever another program or a disk from elsewhere left among the
        // takes is looked past at every start, and left as it is.
        auto const takes = Engine::takesFolder();
        auto const running = takes.getChildFile ("RUNNING");
        record (running, 4);
        ASSERT_TRUE (running.copyDirectoryTo (takes.getChildFile ("KILLED")));
        stop();
        test::NamesNotUtf8 foreign (takes);

        Engine::mendCutTakes();
        EXPECT_FALSE (takefiles::isMarked (takes.getChildFile ("KILLED"))) << "the take beside them is looked at";
        EXPECT_EQ (foreign.there(), foreign.made());
    }

    TEST_F (KilledTakes, AreMendedAtTheNextStartAndTheirMarkGoes)
    {
        auto const takes = Engine::takesFolder();
        auto const running = takes.getChildFile ("RUNNING");
        record (running, 20);
        ASSERT_TRUE (takefiles::isMarked (running)) << "a take holds its mark while it records";

        // Two takes cut as a kill leaves them: the files as the take thread
        // left them, with the mark; the header still says nothing (the crash
        // came before its first update), the second with part of a frame after.
        juce::StringArray killed { "KILLED 1", "KILLED 2" };
        for (auto const& name : killed)
        {
            auto const copy = takes.getChildFile (name);
            ASSERT_TRUE (running.copyDirectoryTo (copy));
            ASSERT_TRUE (takefiles::isMarked (copy));
            for (auto const& file : copy.findChildFiles (juce::File::findFiles, false, "*.wav"))
            {
                unsigned char header[takefiles::headerBytes];
                takefiles::makeHeader (header, rate, 0);
                juce::MemoryBlock bytes = bytesOf (file);
                bytes.copyFrom (header, 0, sizeof (header));
                if (name == "KILLED 2")
                    bytes.append ("\x01\x02\x03\x04", 4);
                ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            }
            juce::Thread::sleep (20);  // the second is the later one
            copy.setLastModificationTime (juce::Time::getCurrentTime());
        }

        stop();
        EXPECT_FALSE (takefiles::isMarked (running)) << "a take closed whole leaves no mark";

        std::map<juce::String, juce::MemoryBlock> sound;
        for (auto const& name : killed)
            for (auto const& file : takes.getChildFile (name).findChildFiles (juce::File::findFiles, false, "*.wav"))
                sound[file.getFullPathName()] = bytesOf (file);

        EXPECT_EQ (Engine::mendCutTakes(), killed);

        auto const frames = (std::int64_t) 20 * block;
        for (auto const& name : killed)
        {
            auto const folder = takes.getChildFile (name);
            EXPECT_FALSE (takefiles::isMarked (folder)) << name;
            auto const files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
            EXPECT_EQ (files.size(), 2) << name;
            for (auto const& file : files)
            {
                auto const before = sound[file.getFullPathName()];
                auto const after = bytesOf (file);
                ASSERT_EQ (after.getSize(), before.getSize()) << file.getFullPathName() << ": nothing is cut away";
                EXPECT_EQ (std::memcmp (static_cast<char const*> (after.getData()) + takefiles::headerBytes,
                                        static_cast<char const*> (before.getData()) + takefiles::headerBytes,
                                        after.getSize() - takefiles::headerBytes), 0) << "the sound is untouched";
                EXPECT_EQ (le32At (file, 100), (std::uint32_t) (frames * 6)) << file.getFullPathName();
                EXPECT_EQ (le32At (file, 4), (std::uint32_t) (96 + frames * 6)) << file.getFullPathName();
                EXPECT_EQ (framesRead (file), frames) << file.getFullPathName();
            }
        }

        EXPECT_EQ (Engine::mendCutTakes(), juce::StringArray()) << "a mended take is whole";
    }

    ssize_t refuse (int, void const*, size_t, off_t)
    {
        errno = EIO;
        return -1;
    }

    TEST_F (KilledTakes, ATakeWhoseHeadersCantBePutRightKeepsEveryFileAndItsMark)
    {
        auto const folder = Engine::takesFolder().getChildFile ("REFUSED");
        engine.armTake (folder);
        takefiles::headerWrite = &refuse;
        engine.clock.locateTo = 0.0;
        engine.clock.transport = 1;
        run (8);
        stop();
        takefiles::headerWrite = &::pwrite;

        ASSERT_FALSE (statuses.isEmpty());
        EXPECT_TRUE (statuses[statuses.size() - 1].startsWith (
            "TAKE  |  0.0 BARS  |  2 OF 2 FILES COULDN'T BE WRITTEN WHOLE: ITS HEADER COULDN'T BE PUT RIGHT "
            "(INPUT/OUTPUT ERROR), THE NEXT START MENDS IT  |  IN MY TAKES"))
            << statuses[statuses.size() - 1];
        EXPECT_TRUE (takefiles::isMarked (folder));
        auto const files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (files.size(), 2) << "no file that holds sound is deleted";
        for (auto const& file : files)
            EXPECT_EQ (file.getSize(), takefiles::headerBytes + 8 * block * 6) << file.getFileName();

        EXPECT_EQ (Engine::mendCutTakes(), juce::StringArray { "REFUSED" });
        EXPECT_FALSE (takefiles::isMarked (folder));
        for (auto const& file : files)
            EXPECT_EQ (framesRead (file), 8 * block) << file.getFileName();
    }

    /** Header writes into a folder whose name says READ-ONLY are refused as
        a disk mounted read-only refuses them. */
    ssize_t refuseOnAReadOnlyDisk (int fd, void const* bytes, size_t count, off_t at)
    {
        char target[4096] {};
        auto const link = "/proc/self/fd/" + std::to_string (fd);
        if (::readlink (link.c_str(), target, sizeof (target) - 1) > 0 && std::strstr (target, "READ-ONLY") != nullptr)
        {
            errno = EROFS;
            return -1;
        }
        return ::pwrite (fd, bytes, count, at);
    }

    TEST_F (KilledTakes, ATakeThatCantBeMendedIsNamedWithWhyAndLeftForALaterStart)
    {
        auto const takes = Engine::takesFolder();
        auto const stuck = takes.getChildFile ("ON A READ-ONLY DISK");
        auto const cut = takes.getChildFile ("CUT");
        for (auto const& folder : { cut, stuck })
        {
            markedCutTake (folder);
            folder.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (folder == stuck ? 1 : 0));
        }
        auto const file = stuck.getChildFile ("01 TONE.wav");
        auto const before = bytesOf (file);

        juce::StringArray lines;
        auto const mended = [&] {
            Seam const readOnly (takefiles::headerWrite, &refuseOnAReadOnlyDisk);
            return Engine::mendCutTakes (&lines);
        }();

        EXPECT_EQ (mended, juce::StringArray { "CUT" });
        EXPECT_EQ (lines.joinIntoString ("\n"),
                   "TAKE  |  CUT SHORT, MENDED: CUT  |  IN MY TAKES (THE RIG MENU)\n"
                   "TAKE  |  CUT SHORT, COULDN'T BE MENDED: ON A READ-ONLY DISK (READ-ONLY FILE SYSTEM)"
                   "  |  LEFT AS IT IS: THE NEXT START TRIES AGAIN");
        EXPECT_TRUE (bytesOf (file) == before) << "the file is left as it is";
        EXPECT_TRUE (takefiles::isMarked (stuck)) << "and its mark stays for a later start";
        EXPECT_FALSE (takefiles::isMarked (cut));

        // The disk writable again: the next start mends it.
        lines.clear();
        EXPECT_EQ (Engine::mendCutTakes (&lines), juce::StringArray { "ON A READ-ONLY DISK" });
        EXPECT_EQ (lines, juce::StringArray { "TAKE  |  CUT SHORT, MENDED: ON A READ-ONLY DISK  |  IN MY TAKES (THE RIG MENU)" });
        EXPECT_FALSE (takefiles::isMarked (stuck));
        EXPECT_EQ (framesRead (file), 1000);
    }

    /** Where reads of a file in a folder whose name says FAILING start to
        fail, as a failing disk's do (EIO): from the first byte, or past the
        RIFF head (in the walk of the chunks). */
    off_t failingFrom = 0;

    ssize_t readOnAFailingDisk (int fd, void* bytes, size_t count, off_t at)
    {
        char target[4096] {};
        auto const link = "/proc/self/fd/" + std::to_string (fd);
        if (at >= failingFrom && ::readlink (link.c_str(), target, sizeof (target) - 1) > 0
            && std::strstr (target, "FAILING") != nullptr)
        {
            errno = EIO;
            return -1;
        }
        return ::pread (fd, bytes, count, at);
    }

    // A cut take on a disk that fails as its files are read: named with why,
    // and left with its mark, not taken for files of another program's.
    TEST_F (KilledTakes, ATakeWhoseFilesCantBeReadIsNamedWithWhyAndKeepsItsMark)
    {
        for (auto const from : { 0, 12 })
        {
            failingFrom = from;
            auto const takes = Engine::takesFolder();
            auto const failing = takes.getChildFile ("ON A FAILING DISK " + juce::String (from));
            auto const file = markedCutTake (failing);
            auto const before = bytesOf (file);

            juce::StringArray lines;
            auto const mended = [&] {
                Seam const failingReads (takefiles::fileRead, &readOnAFailingDisk);
                return Engine::mendCutTakes (&lines);
            }();

            EXPECT_TRUE (mended.isEmpty()) << from;
            EXPECT_EQ (lines.joinIntoString ("\n"), "TAKE  |  CUT SHORT, COULDN'T BE MENDED: " + failing.getFileName()
                                                     + " (INPUT/OUTPUT ERROR)  |  LEFT AS IT IS: THE NEXT START TRIES AGAIN") << from;
            EXPECT_TRUE (bytesOf (file) == before) << from;
            EXPECT_TRUE (takefiles::isMarked (failing)) << from << ": its mark stays for a later start";

            // Read again: the next start mends it.
            lines.clear();
            EXPECT_EQ (Engine::mendCutTakes (&lines).joinIntoString ("\n"), failing.getFileName()) << from;
            EXPECT_FALSE (takefiles::isMarked (failing)) << from;
            EXPECT_EQ (framesRead (file), 1000) << from;
        }
    }

    struct EndCase
    {
        char const* folder;
        int moreFrames;  // the whole mix's file holds these frames more than the field's
        int moreBytes;   // and part of a frame after them
    };

    TEST_F (KilledTakes, AMendedTakeWhoseFilesDontEndTogetherSaysByHowMuch)
    {
        auto const takes = Engine::takesFolder();
        auto const running = takes.getChildFile ("RUNNING");
        record (running, 20);

        // Takes cut as a kill leaves them: the take thread had written the
        // whole mix's file further than the field's, or not.
        EndCase const cases[] = { { "TOGETHER", 0, 0 }, { "A BLOCK APART", block, 0 }, { "A FRAME APART", 1, 0 },
                                  { "PART OF A FRAME APART", 0, 4 }, { "A BLOCK AND A PART APART", block, 3 } };
        auto when = juce::Time::getCurrentTime();
        for (auto const& c : cases)
        {
            auto const copy = takes.getChildFile (c.folder);
            ASSERT_TRUE (running.copyDirectoryTo (copy));
            for (auto const& file : copy.findChildFiles (juce::File::findFiles, false, "*.wav"))
            {
                unsigned char header[takefiles::headerBytes];
                takefiles::makeHeader (header, rate, 0);
                juce::MemoryBlock bytes = bytesOf (file);
                bytes.copyFrom (header, 0, sizeof (header));
                if (file.getFileName().startsWith ("MAIN OUT"))
                    bytes.append (sound ((size_t) (c.moreFrames * 6 + c.moreBytes), 5).data(), (size_t) (c.moreFrames * 6 + c.moreBytes));
                ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            }
            copy.setLastModificationTime (when += juce::RelativeTime::seconds (1));
        }
        stop();

        juce::StringArray lines;
        Engine::mendCutTakes (&lines);
        EXPECT_EQ (lines, juce::StringArray { "TAKE  |  CUT SHORT, MENDED: TOGETHER, A BLOCK APART (ITS FILES END UP TO 512 FRAMES APART), "
                                              "A FRAME APART (ITS FILES END UP TO 1 FRAME APART), PART OF A FRAME APART, "
                                              "A BLOCK AND A PART APART (ITS FILES END UP TO 512 FRAMES APART)"
                                              "  |  IN MY TAKES (THE RIG MENU)" });

        // Each file keeps every frame it holds: none is shortened or lengthened.
        for (auto const& c : cases)
        {
            EXPECT_EQ (framesRead (takes.getChildFile (c.folder).getChildFile ("01 TONE.wav")), 20 * block) << c.folder;
            EXPECT_EQ (framesRead (takes.getChildFile (c.folder).getChildFile ("MAIN OUT (THE WHOLE MIX).wav")),
                       20 * block + c.moreFrames) << c.folder;
        }
    }
} // namespace
} // namespace varo::moravel
