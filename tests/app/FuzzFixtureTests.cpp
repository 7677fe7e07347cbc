// Every input the fuzz targets keep: the seeds under fuzz/corpus/<target>/ and
// each input that once broke the program, under tests/fixtures/fuzz/<target>/,
// goes through the same function the fuzzer calls (tests/support/FuzzInputs),
// which must hold up and keep its promises.
//
// The fixtures, by the fault they found:
//   plugins/invalid-utf8-at-the-end.xml         bytes that are not UTF-8 read past the end of the text
//   plugins/instruction-after-text.xml          a processing instruction after text stalled the parser
//   plugins/instruction-after-a-broken-tag.xml  the same, reached through a tag the parser gives up on
//   plugins/two-descriptions-of-one-product.xml the product chosen of two changed at every start
//   rig/an-attribute-twice.moravel              a save wrote the second copy over every change to the first
//   rig/a-stray-element-with-a-fields-uid.moravel  a save gave the product's sound to the stray element
//   rig/a-tempo-that-is-not-a-number.moravel    "nan" as the tempo reached the play head; TELBAN looped for ever
//   rig/states-with-sizes-the-data-does-not-hold.moravel  a product state's size of -1, 2^31 or 2^64 - 1
//                                               was allocated before its data was read: std::bad_alloc
//   rig/states-that-are-not-utf8.moravel        the VST3 host read a state's bytes that are not UTF-8 past
//                                               their end (rendered with the real products: fuzz/render-corpus.sh)
//   settings/a-value-that-stalls-the-parser.xml  JUCE's parser stalled on a value it reads again as XML
//   settings/a-value-with-a-name-that-is-no-name.xml  a value JUCE can't write back lost the settings
//   command_line/overlong-zero.bin              an argument that is not UTF-8 was written past its string
//   command_line/long-exponent.bin              "1e4294967297" seconds wrapped round to 10
//   second_launch/argument-not-utf8.bin         a launch's text that is not UTF-8 was written past its string

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "support/FuzzInputs.h"
#include "support/TemporaryHome.h"

namespace varo::moravel
{
namespace
{
    using Input = juce::String (*) (std::uint8_t const*, std::size_t);

    struct Target
    {
        char const* name;
        Input input;
    };

    Target const targets[] = {
        { "rig", fuzz::rigFile },
        { "plugins", fuzz::pluginsFile },
        { "settings", fuzz::settingsFile },
        { "command_line", fuzz::commandLine },
        { "midi", fuzz::midiBytes },
        { "second_launch", fuzz::secondLaunch },
        { "product_state", fuzz::productState },
    };

    struct Kept
    {
        Target target;
        juce::File file;
    };

    void PrintTo (Kept const& k, std::ostream* os)
    {
        *os << k.target.name << "/" << k.file.getFileName();
    }

    std::vector<Kept> keptInputs()
    {
        auto const fixtures = juce::File (VARO_FIXTURES_DIR).getChildFile ("fuzz");
        auto const seeds = juce::File (VARO_FIXTURES_DIR).getParentDirectory().getParentDirectory().getChildFile ("fuzz/corpus");

        std::vector<Kept> kept;
        for (auto const& target : targets)
        {
            for (auto const& folder : { fixtures, seeds })
            {
                auto files = folder.getChildFile (target.name).findChildFiles (juce::File::findFiles, false);
                files.sort();
                for (auto const& f : files)
                    kept.push_back ({ target, f });
            }
        }
        return kept;
    }

    class KeptInputs : public ::testing::TestWithParam<Kept>
    {
    };

    /** Ends the test program when one input takes longer than the limit: a hang
        is a finding, as it is for the fuzzer, not a run that never ends. */
    class Watchdog
    {
    public:
        Watchdog (juce::String what, std::chrono::seconds limit)
            : thread ([this, what, limit]
                      {
                          std::unique_lock<std::mutex> lock (mutex);
                          if (! ended.wait_for (lock, limit, [this] { return done; }))
                          {
                              std::fprintf (stderr, "%s ran for more than %d s: it hangs\n", what.toRawUTF8(),
                                            (int) limit.count());
                              std::abort();
                          }
                      })
        {
        }

        ~Watchdog()
        {
            {
                std::lock_guard<std::mutex> lock (mutex);
                done = true;
            }
            ended.notify_all();
            thread.join();
        }

    private:
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread thread;  // last: it starts once the rest is there
    };

    TEST_P (KeptInputs, HoldUpAndKeepTheirPromises)
    {
        test::TemporaryHome home;  // a take or a setting an input asks for lands there

        juce::MemoryBlock bytes;
        ASSERT_TRUE (GetParam().file.loadFileAsData (bytes));
        Watchdog const watchdog (GetParam().file.getFullPathName(), std::chrono::seconds (120));
        auto const problem = GetParam().target.input (static_cast<std::uint8_t const*> (bytes.getData()), bytes.getSize());
        EXPECT_TRUE (problem.isEmpty()) << problem;
    }

    INSTANTIATE_TEST_SUITE_P (
        Fuzz, KeptInputs, ::testing::ValuesIn (keptInputs()),
        [] (auto const& info) {
            auto name = juce::String (info.param.target.name) + "_"
                        + info.param.file.getParentDirectory().getParentDirectory().getFileName() + "_"
                        + info.param.file.getFileNameWithoutExtension();
            return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_").toStdString();
        });

    TEST (KeptInputs, AreThere)
    {
        // A wrong path would pass every test above without running one.
        EXPECT_GE (keptInputs().size(), 6u);
    }
} // namespace
} // namespace varo::moravel
