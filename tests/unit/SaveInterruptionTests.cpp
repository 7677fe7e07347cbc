// A rig save that is cut off, wherever that happens: the disk fills up after
// any number of bytes, or the folder can't be written at all. The earlier file
// stays as it was, byte for byte, nothing half-written is left beside it, the
// current rig file stays the earlier one, and the save says it failed (which
// the callers turn into their message).

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "fakes/FakeProducts.h"
#include "support/FileSizeLimit.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    using test::FileSizeLimit;

    /** A folder nobody may write into while the object lives: its mode
        without write permission and, for a process that ignores modes (root),
        the file system's immutable flag where it has one. */
    class ReadOnlyFolder
    {
    public:
        explicit ReadOnlyFolder (juce::File const& f) : folder (f), path (f.getFullPathName().toStdString())
        {
            ::chmod (path.c_str(), 0555);
            if (isWritable())
                setImmutable (true);
        }

        ~ReadOnlyFolder()
        {
            setImmutable (false);
            ::chmod (path.c_str(), 0755);
        }

        bool isWritable() const
        {
            auto const probe = path + "/.probe";
            auto const fd = ::open (probe.c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd < 0)
                return false;
            ::close (fd);
            ::unlink (probe.c_str());
            return true;
        }

    private:
        void setImmutable (bool on)
        {
            auto const fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0)
                return;
            int flags = 0;
            if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
                ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
            }
            ::close (fd);
        }

        juce::File folder;
        std::string path;
    };

    class SaveInterruption : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (folder.createDirectory());
            engine.prepareFor (2, 2, 48000.0, 512);

            auto r = rig::empty ("EARLIER");
            test::addField (r, "0000000001", "VARO TONE", rig::kInstrument);
            engine.loadRigTree (r, "OPENED");

            ASSERT_TRUE (engine.saveRig (earlier));
            ASSERT_TRUE (earlier.loadFileAsData (earlierBytes));
            filesBefore = folder.findChildFiles (juce::File::findFiles, true);

            // The rig now, and its sound, much larger than the earlier file.
            engine.rigTree.setProperty (rig::name, "NOW", nullptr);
            if (auto* tone = dynamic_cast<test::FakeProduct*> (engine.fieldNode ("0000000001")->instance.get()))
                tone->stateText = juce::String::repeatedString ("the sound of now ", 20000);
        }

        void TearDown() override { folder.deleteRecursively(); }

        /** Everything a failed save must leave as it was. */
        void expectNothingLost (bool saved)
        {
            EXPECT_FALSE (saved);
            EXPECT_EQ (engine.rigFile, earlier);

            juce::MemoryBlock now;
            ASSERT_TRUE (earlier.loadFileAsData (now));
            EXPECT_TRUE (now == earlierBytes) << "the earlier file changed";
            EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true), filesBefore);

            auto const xml = juce::parseXML (earlier);
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getStringAttribute ("name"), "EARLIER");
        }

        test::FakeMaker maker;
        NoPorts ports;
        Engine engine { maker, ports };
        juce::File const folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("varo-save-interruption", {}, false) };
        juce::File const earlier { folder.getChildFile ("earlier.moravel") };
        juce::MemoryBlock earlierBytes;
        juce::Array<juce::File> filesBefore;
    };

    /** Where the disk fills up, as a share of the earlier file's size. */
    class DiskFullAt : public SaveInterruption, public ::testing::WithParamInterface<double>
    {
    };

    TEST_P (DiskFullAt, LeavesTheEarlierFileWhole)
    {
        auto const size = (double) earlierBytes.getSize();
        auto const limit = (rlim_t) std::max (0.0, std::floor (size * GetParam()));

        bool saved = true;
        {
            FileSizeLimit full (limit);
            saved = engine.saveRig (earlier);
        }
        expectNothingLost (saved);

        // With room again, the same save goes through.
        ASSERT_TRUE (engine.saveRig (earlier));
        EXPECT_TRUE (earlier.loadFileAsString().contains ("NOW"));
    }

    // From no byte at all, through the earlier file's own size (where the
    // rename of a short file would have replaced it), to well past it.
    INSTANTIATE_TEST_SUITE_P (SaveInterruption, DiskFullAt,
                              ::testing::Values (0.0, 0.001, 0.25, 0.5, 0.75, 0.999, 1.0, 1.5, 4.0, 20.0),
                              [] (auto const& info) { return "Share" + std::to_string ((int) (info.param * 1000)); });

    TEST_F (SaveInterruption, AFolderThatCantBeWrittenLeavesTheEarlierFileWhole)
    {
        bool saved = true;
        {
            ReadOnlyFolder readOnly (folder);
            if (readOnly.isWritable())
                GTEST_SKIP() << "this file system lets this process write into any folder";
            saved = engine.saveRig (earlier);

            // Nor is another file made in it.
            EXPECT_FALSE (engine.saveRig (folder.getChildFile ("another.moravel")));
        }
        expectNothingLost (saved);
    }

} // namespace
} // namespace varo::moravel
