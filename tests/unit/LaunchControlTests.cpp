// The Launch Control XL 3 custom mode: its two system-exclusive messages, the
// header of each page, every control record against the fixed channel-13
// surface, the label records, and how a label is encoded and cut.

#include <gtest/gtest.h>

#include <vector>

#include "engine/MoravelEngine.h"

namespace varo::moravel
{
namespace
{
    using Bytes = std::vector<int>;

    // 25 header bytes, 24 records of 11, 216 bytes of labels and the closing 0xF7: 25 + 264 + 216
    // + 1 = 506. Renaming a control on page A changes this number.
    constexpr size_t pageALength = 506;
    constexpr size_t headerLength = 13 + 12;  // fixed bytes, name length, "VARO MORAVEL"
    constexpr size_t recordLength = 11;

    // Bytes are widened to int so that they compare with plain hex literals and print as numbers
    // on failure. Going through uint8 keeps 0xF0 at 240 instead of a negative value.
    Bytes bytesOf (juce::MemoryBlock const& block)
    {
        Bytes bytes;
        for (size_t i = 0; i < block.getSize(); ++i)
            bytes.push_back ((int) static_cast<juce::uint8 const*> (block.getData())[i]);
        return bytes;
    }

    // Gives the UTF-8 bytes without the terminating zero, so a character outside ASCII yields more
    // than one entry.
    Bytes bytesOf (juce::String const& text)
    {
        Bytes bytes;
        for (auto const* p = text.toRawUTF8(); *p != 0; ++p)
            bytes.push_back ((int) (juce::uint8) *p);
        return bytes;
    }

    // The caller must keep from + count within the vector; nothing is checked here.
    Bytes slice (Bytes const& bytes, size_t from, size_t count)
    {
        return { bytes.begin() + (long) from, bytes.begin() + (long) (from + count) };
    }

    // The first argument is taken by value, so the caller's vector stays as it was and a braced
    // list can be passed directly.
    Bytes concat (Bytes a, Bytes const& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    class LaunchControl : public ::testing::Test
    {
    protected:
        // GoogleTest builds a new fixture for each test, so each one encodes the mode afresh.
        Bytes const mode = bytesOf (Engine::launchControlXL3Mode());

        /** Where a page's message begins. */
        static size_t pageStart (int page) { return page == 0 ? 0 : pageALength; }

        /** The k-th control record (0 ... 23) of a page. */
        Bytes record (int page, int k) const
        {
            // Control records have a fixed length, so the place is computed: record (1, 0) begins
            // at 506 + 25 = 531.
            return slice (mode, pageStart (page) + headerLength + (size_t) k * recordLength, recordLength);
        }

        /** The label records of a page, each as its bytes. */
        std::vector<Bytes> labelRecords (int page) const
        {
            std::vector<Bytes> records;
            // The labels follow the 24 control records, at byte 289 on page A and 795 on page B.
            // Their lengths differ, so they can only be reached by walking from the first.
            auto at = pageStart (page) + headerLength + 24 * recordLength;
            for (int k = 0; k < 24; ++k)
            {
                // The first byte of a label record is 0x60 plus the text length and the second is
                // the control's id. 0x68 means 8 characters, so the record takes 10 bytes. One
                // wrong length would shift the records after it.
                auto const length = (size_t) (mode[at] - 0x60);
                records.push_back (slice (mode, at, 2 + length));
                at += 2 + length;
            }
            return records;
        }
    };

    TEST_F (LaunchControl, IsTwoSystemExclusiveMessagesOf506And490Bytes)
    {
        // An ASSERT, because the fixed indices below need all 996 bytes. Page B is 16 bytes
        // shorter than page A since its label texts are shorter: 200 bytes of label records
        // against 216.
        ASSERT_EQ (mode.size(), 996u);
        EXPECT_EQ (mode[0], 0xF0);
        EXPECT_EQ (mode[505], 0xF7);
        EXPECT_EQ (mode[506], 0xF0);
        EXPECT_EQ (mode[995], 0xF7);

        // Between the opening 0xF0 and the closing 0xF7, MIDI allows only data bytes with the top
        // bit clear. The four boundary positions are the exceptions.
        for (size_t i = 0; i < mode.size(); ++i)
        {
            auto const boundary = i == 0 || i == 505 || i == 506 || i == 995;
            EXPECT_TRUE (boundary || mode[i] < 0x80) << "byte " << i;
        }
    }

    TEST_F (LaunchControl, EachPageBeginsWithItsHeader)
    {
        auto const name = bytesOf (juce::String ("VARO MORAVEL"));
        for (int page : { 0, 1 })
        {
            // The pages differ in a single header byte, the tenth, which is 0x00 for page A and
            // 0x03 for page B. The closing 0x0C is the length of the 12-character name.
            auto const expected = concat ({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x15, 0x05, 0x00, 0x45, page == 0 ? 0x00 : 0x03,
                                            0x7F, 0x20, 0x0C },
                                          name);
            EXPECT_EQ (slice (mode, pageStart (page), headerLength), expected) << "page " << page;
        }
        // The same byte at its absolute places: 9 on page A, and 506 + 9 = 515 on page B.
        EXPECT_EQ (mode[9], 0x00);
        EXPECT_EQ (mode[515], 0x03);
    }

    TEST_F (LaunchControl, TheFirstFortyBytesAreAsDocumented)
    {
        // Written out as literals: the 25 header bytes, the whole first record of 11, and the
        // first 4 bytes of the second, where the id has moved on from 0x10 to 0x11.
        auto const expected = concat (concat ({ 0xF0, 0x00, 0x20, 0x29, 0x02, 0x15, 0x05, 0x00, 0x45, 0x00, 0x7F, 0x20, 0x0C },
                                              bytesOf (juce::String ("VARO MORAVEL"))),
                                      { 0x49, 0x10, 0x02, 0x1D, 0x03, 0x0C, 0x00, 0x00, 0x0D, 0x7F, 0x00, 0x49, 0x11, 0x02, 0x1D });
        EXPECT_EQ (slice (mode, 0, 40), expected);
    }

    // One row of eight neighbouring controls. Ids and controller numbers rise by one along the
    // row, so the first of each is enough.
    struct RowCase
    {
        int page;       // 0 for A, 1 for B
        int firstK;     // the row's first control on its page
        int firstId;
        int firstCC;
        // The bytes that vary by row: the first two go in as they are at positions 3 and 4 of the
        // record, the third in the upper four bits of position 6.
        int settings[3];
        char const* word;
    };

    // WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in
    // a second ::testing::Test base.
    class LaunchControlRow : public LaunchControl, public ::testing::WithParamInterface<RowCase> {};

    TEST_P (LaunchControlRow, EveryControlSendsItsStripsControllerOnChannelThirteen)
    {
        auto const c = GetParam();
        auto const labels = labelRecords (c.page);

        for (int k = 0; k < 8; ++k)
        {
            auto const id = c.firstId + k;
            auto const cc = c.firstCC + k;
            // Channel 13 appears as 0x0C because MIDI counts channels from zero. In the SOLO row,
            // k = 2 gives id 0x32, controller 39 and 1 << 4 = 0x10. The outer parentheses stop the
            // macro from splitting the braced list at its commas.
            EXPECT_EQ (record (c.page, c.firstK + k),
                       (Bytes { 0x49, id, 0x02, c.settings[0], c.settings[1], 0x0C, c.settings[2] << 4, 0x00, cc, 0x7F, 0x00 }))
                << "control " << k;

            // Strips are numbered from 1 in the text. For SOLO and k = 2 the label is "3 SOLO", 6
            // bytes, so its record begins 0x66, 0x32.
            auto const label = bytesOf (juce::String (k + 1) + " " + c.word);
            EXPECT_EQ (labels[(size_t) (c.firstK + k)], concat ({ 0x60 + (int) label.size(), id }, label)) << "label " << k;
        }
    }

    // Fader k drives strip k's level; knobs k, 8 + k and 16 + k its sends A and B
    // and its pan; buttons k and 8 + k its solo and mute.
    INSTANTIATE_TEST_SUITE_P (Rows, LaunchControlRow,
                              ::testing::Values (RowCase { 0, 0, 0x10, 13, { 0x1D, 0x03, 0x00 }, "SEND A" },
                                                 RowCase { 0, 8, 0x18, 21, { 0x19, 0x03, 0x00 }, "SEND B" },
                                                 RowCase { 0, 16, 0x20, 29, { 0x25, 0x03, 0x00 }, "PAN" },
                                                 RowCase { 1, 0, 0x28, 5, { 0x00, 0x00, 0x00 }, "LEVEL" },
                                                 RowCase { 1, 8, 0x30, 37, { 0x0D, 0x03, 0x01 }, "SOLO" },
                                                 RowCase { 1, 16, 0x38, 45, { 0x05, 0x03, 0x01 }, "MUTE" }));

    TEST_F (LaunchControl, LabelRecordsOfTheDocumentedControls)
    {
        // Checked by hand against the row formula: "1 LEVEL" has 7 characters, hence 0x67, and the
        // last MUTE button has id 0x38 + 7 = 0x3F.
        EXPECT_EQ (labelRecords (1)[0], concat ({ 0x67, 0x28 }, bytesOf (juce::String ("1 LEVEL"))));
        EXPECT_EQ (labelRecords (1)[23], concat ({ 0x66, 0x3F }, bytesOf (juce::String ("8 MUTE"))));
        EXPECT_EQ (labelRecords (0)[8], concat ({ 0x68, 0x18 }, bytesOf (juce::String ("1 SEND B"))));
    }

    TEST_F (LaunchControl, TheSceneTransportAndRecordControllersHaveNoControl)
    {
        for (int page : { 0, 1 })
            for (int k = 0; k < 24; ++k)
            {
                // Position 8 of a record holds the controller number. The six rows of eight fill 5
                // to 52 without a gap, so a value outside that range would leave the strips'
                // controllers.
                auto const cc = record (page, k)[8];
                EXPECT_TRUE (cc >= 5 && cc <= 52) << cc;
            }
    }

    TEST_F (LaunchControl, IsTheSameEveryTime)
    {
        // The fixture's copy comes from an earlier call, so any content that varied between calls
        // would show up here.
        EXPECT_EQ (bytesOf (Engine::launchControlXL3Mode()), mode);
    }

    //==========================================================================
    struct LabelCase
    {
        // Becomes part of the test's name, so it must be unique and hold only letters, digits and
        // underscores.
        char const* name;
        juce::String text;
        // The limit counts bytes of the encoded label, not bytes of the source text.
        int maximum;
        Bytes expected;
    };

    class LaunchControlLabel : public ::testing::TestWithParam<LabelCase> {};

    TEST_P (LaunchControlLabel, IsInCapitalsWithinRangeAndCut)
    {
        auto const& c = GetParam();
        EXPECT_EQ (bytesOf (Engine::encodeLabel (c.text, c.maximum)), c.expected);
    }

    // "~", DEL and tab each turn into a blank, while "}" just below "~" is kept. A two-byte or
    // three-byte character gives one blank, so three euro signs, nine bytes of UTF-8, fill a
    // maximum of 2 with two blanks. Cutting doesn't trim: the 16-character name keeps its trailing
    // blank.
    INSTANTIATE_TEST_SUITE_P (
        Texts, LaunchControlLabel,
        ::testing::Values (
            LabelCase { "Capitals", "1 level", 31, bytesOf (juce::String ("1 LEVEL")) },
            LabelCase { "CutToThirtyOne", juce::String::repeatedString ("AB", 20), 31,
                        bytesOf (juce::String::repeatedString ("AB", 20).substring (0, 31)) },
            LabelCase { "NameCutToSixteen", "VARO MORAVEL IS A HOST", 16, bytesOf (juce::String ("VARO MORAVEL IS ")) },
            LabelCase { "ExactlyTheMaximum", "ABCD", 4, { 'A', 'B', 'C', 'D' } },
            LabelCase { "TildeDelAndControlsAreBlanks", juce::String ("a~b") + juce::String::charToString (127) + "\t}",
                        31, { 'A', 32, 'B', 32, 32, '}' } },
            LabelCase { "OneBlankPerCodePoint", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xe2\x82\xac")), 31,
                        { 32, 'T', 32 } },
            LabelCase { "CountsBytesOut", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac")), 2,
                        { 32, 32 } },
            LabelCase { "Empty", "", 31, {} }),
        [] (auto const& info) { return std::string (info.param.name); });

} // namespace
} // namespace varo::moravel
