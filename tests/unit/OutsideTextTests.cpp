// Text from outside the program: bytes that are not UTF-8 become safe text,
// only regular files are read (a pipe is never waited on), the XML parser is
// given only what it can be trusted with, folders are listed without names
// JUCE can't hold.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/rig/MoravelText.h"

namespace varo::moravel
{
namespace
{
    // Hands over the length explicitly, so a case with a zero byte in the middle reaches the
    // converter whole instead of ending at that byte.
    juce::String fromBytes (std::string const& bytes)
    {
        return text::fromBytes (bytes.data(), bytes.size());
    }

    /** The string's own bytes, as JUCE keeps them. */
    std::string bytesOf (juce::String const& s)
    {
        // The count leaves out the closing zero, so a comparison with a case's expected bytes is
        // exact, neither one byte too long nor cut at a zero inside.
        return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
    }

    //==========================================================================
    struct BytesCase
    {
        // Becomes part of the test's name through the name generator, so it must be unique within
        // the table and hold only letters and digits (or underscores).
        char const* label;
        // A std::string rather than a char pointer, because it can carry a zero byte when it is
        // built with an explicit length.
        std::string in;
        std::string out;
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // BytesCase. Failure messages then show the label rather than a dump of raw bytes.
    void PrintTo (BytesCase const& c, std::ostream* os)
    {
        *os << c.label;
    }

    class OutsideBytes : public ::testing::TestWithParam<BytesCase>
    {
    };

    // The replacement character U+FFFD as its three UTF-8 bytes. It is a std::string so that the
    // tables can join it to literals with a plus sign.
    std::string const fffd = "\xEF\xBF\xBD";

    // Compares the exact bytes first, then asks two separate judges, JUCE's validator and the
    // program's own isUtf8, whether the result is valid. A wrong replacement and a wrong idea of
    // validity therefore fail on different lines.
    TEST_P (OutsideBytes, BecomeUtf8WithEveryBrokenByteReplaced)
    {
        auto const text = fromBytes (GetParam().in);
        EXPECT_EQ (bytesOf (text), GetParam().out);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
        // A name in front of a double colon is looked up only among namespaces and types, so the
        // local variable called text doesn't hide the namespace text.
        EXPECT_TRUE (text::isUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    // Replacement goes byte by byte, not sequence by sequence: F0 9F 8E cut off at the end gives
    // three marks, and the overlong pair C0 80 gives two. ED A0 80 would be the surrogate U+D800,
    // and F4 90 80 80 would be U+110000, one past the last code point. Literals such as "a\x80"
    // "b" are split because a hex escape would otherwise swallow the following b as another digit.
    INSTANTIATE_TEST_SUITE_P (
        Text, OutsideBytes,
        ::testing::Values (BytesCase { "Plain", "RIG 1", "RIG 1" },
                           BytesCase { "Accents", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9" },
                           BytesCase { "ByteOrderMarkDropped", "\xEF\xBB\xBF<RIG/>", "<RIG/>" },
                           BytesCase { "Latin1", "caf\xE9", "caf" + fffd },
                           BytesCase { "LoneContinuation", "a\x80" "b", "a" + fffd + "b" },
                           BytesCase { "OverlongZero", std::string ("\xC0\x80" "AAAA"), fffd + fffd + "AAAA" },
                           BytesCase { "OverlongSlash", "\xE0\x80\xAF", fffd + fffd + fffd },
                           BytesCase { "Surrogate", "\xED\xA0\x80", fffd + fffd + fffd },
                           BytesCase { "AboveTheLastCodePoint", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd },
                           BytesCase { "CutOffAtTheEnd", "abc\xF0\x9F\x8E", "abc" + fffd + fffd + fffd },
                           BytesCase { "LeadByteAtTheEnd", "abc\xF0", "abc" + fffd },
                           BytesCase { "ZeroByte", std::string ("a\0b", 3), "a" + fffd + "b" },
                           BytesCase { "NeverALeadByte", "\xFF\xFE", fffd + fffd }),
        [] (auto const& info) { return std::string (info.param.label); });

    //==========================================================================
    class OutsideFiles : public ::testing::Test
    {
    protected:
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to use a
        // folder that was not made.
        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        void TearDown() override { folder.deleteRecursively(); }

        // GoogleTest builds a new fixture for each test, so each one picks a name that is not
        // taken yet and starts with an empty folder.
        juce::File const folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("varo-outside-text", {}, false) };
    };

    // Bytes an older tool wrote in Latin-1 (Windows-1252) keep their letters;
    // UTF-8 stays UTF-8, and what is neither is replaced.
    TEST (OutsideBytesOrLatin1, AreReadAsLatin1WhenTheyAreNotUtf8)
    {
        struct Case
        {
            // Free text, spaces included, since it only goes into the failure message and never
            // into a test name.
            char const* what;
            std::string in, out;
        };
        // The choice is made for the whole text, not for each byte. C3 A9 E9 is not valid UTF-8 as
        // a whole, so all three bytes are read as Windows-1252 and become three letters, although
        // C3 A9 alone would have been one. A byte-order mark settles the matter beforehand: after
        // it, E9 is a broken UTF-8 byte and is replaced, not read as a letter. A zero byte doesn't
        // tip valid UTF-8 over to Latin-1; it is only replaced.
        for (auto const& c : { Case { "plain", "RIG 1", "RIG 1" },
                               Case { "UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC" },
                               Case { "UTF-8 with a zero byte", std::string ("\xC3\xA9\0x", 4), "\xC3\xA9" + fffd + "x" },
                               Case { "Latin-1 letters", "caf\xE9 \xC9\xD1\xFF", "caf\xC3\xA9 \xC3\x89\xC3\x91\xC3\xBF" },
                               Case { "Windows-1252's own row", "\x80\x96\x9F", "\xE2\x82\xAC\xE2\x80\x93\xC5\xB8" },
                               Case { "bytes Windows-1252 leaves undefined, a zero", std::string ("\x81\x8D\x8F\x90\x9D\0", 6),
                                      fffd + fffd + fffd + fffd + fffd + fffd },
                               Case { "UTF-8 and then a Latin-1 byte", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9" },
                               Case { "a byte-order mark says UTF-8", "\xEF\xBB\xBF" "a\xE9", "a" + fffd } })
        {
            auto const text = text::fromBytesOrLatin1 (c.in.data(), c.in.size());
            EXPECT_EQ (bytesOf (text), c.out) << c.what;
        }
        // Nothing at all, with a null pointer, must give an empty string, so the pointer may not
        // be read when the size is zero.
        EXPECT_EQ (text::fromBytesOrLatin1 (nullptr, 0), juce::String());
    }

    TEST_F (OutsideFiles, ARegularFileIsReadWhole)
    {
        auto const file = folder.getChildFile ("a.moravel");
        // The 16 counts the bytes of the literal without its closing zero: twelve up to and
        // including the A, one for E9, and three for the quote, slash and bracket.
        ASSERT_TRUE (file.replaceWithData ("<RIG name=\"A\xE9\"/>", 16));
        juce::String text;
        ASSERT_TRUE (text::readFile (file, text));
        // E9 becomes one replacement mark and not an accented letter: readFile takes the bytes as
        // UTF-8 and doesn't fall back to Latin-1.
        EXPECT_EQ (bytesOf (text), "<RIG name=\"A" + fffd + "\"/>");

        // The replaced byte sits in an attribute value, where the mark is an ordinary character,
        // so the document still parses.
        auto const xml = text::readXml (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "RIG");
    }

    TEST_F (OutsideFiles, APipeADeviceAFolderAMissingOrATooLargeFileIsNotRead)
    {
        auto const pipe = folder.getChildFile ("pipe.moravel");
        // Opening a pipe for reading normally blocks until someone opens it for writing. A reader
        // that didn't look at the kind of file first would hang the test here instead of failing
        // it.
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        auto const large = folder.getChildFile ("large.moravel");
        ASSERT_TRUE (large.replaceWithText (juce::String::repeatedString ("x", 5000)));

        // Filled beforehand, so that the check for emptiness below proves that a refused read
        // clears the string.
        juce::String text { "untouched" };
        EXPECT_FALSE (text::readFile (pipe, text));  // returns at once: nobody writes to it
        EXPECT_TRUE (text.isEmpty());
        // The device delivers zeros without end, so reading until the end of the file would never
        // finish.
        EXPECT_FALSE (text::readFile (juce::File ("/dev/zero"), text));
        EXPECT_FALSE (text::readFile (folder, text));
        EXPECT_FALSE (text::readFile (folder.getChildFile ("missing"), text));
        // The limit is inclusive: the 5000 bytes are refused at 4999 and accepted at 5000.
        EXPECT_FALSE (text::readFile (large, text, 4999));
        EXPECT_TRUE (text::readFile (large, text, 5000));
        EXPECT_EQ (text.length(), 5000);
    }

    TEST_F (OutsideFiles, AFolderIsListedWithoutNamesThatAreNotUtf8)
    {
        // A lone 80 is a continuation byte without a lead byte, so this name is not UTF-8. It is
        // put together as raw bytes and opened with the system call, because a juce::File would
        // have to hold the name as a JUCE string.
        std::string const broken = folder.getFullPathName().toStdString() + "/\x80" + std::string (100, 'B') + ".vst3";
        auto const fd = ::open (broken.c_str(), O_CREAT | O_WRONLY, 0600);
        // Stops the test on a file system that refuses such a name, where the listing below would
        // prove nothing.
        ASSERT_GE (fd, 0);
        ::close (fd);
        // One folder and one plain file, so the listing has to return both kinds.
        ASSERT_TRUE (folder.getChildFile ("VARO FOSK.vst3").createDirectory());
        ASSERT_TRUE (folder.getChildFile ("caf\xC3\xA9").create());

        juce::StringArray names;
        for (auto const& f : text::childrenOf (folder))
            names.add (f.getFileName());
        // The order in which a folder is listed is not fixed. Sorting with case taken into account
        // puts the capital V before the small c; ignoring case would turn the two round.
        names.sort (false);

        // Gone before the folder is, which JUCE would list.
        ::unlink (broken.c_str());

        // The accented name goes through fromUTF8, since a juce::String built straight from a char
        // pointer expects plain ASCII.
        juce::StringArray const expected { juce::String ("VARO FOSK.vst3"), juce::String::fromUTF8 ("caf\xC3\xA9") };
        EXPECT_EQ (names, expected);
    }

    //==========================================================================
    struct XmlCase
    {
        char const* label;
        char const* text;
        bool parsed;
    };

    void PrintTo (XmlCase const& c, std::ostream* os)
    {
        *os << c.label;
    }

    class OutsideXml : public ::testing::TestWithParam<XmlCase>
    {
    };

    TEST_P (OutsideXml, IsParsedOnlyWhenTheParserCanBeTrustedWithIt)
    {
        auto const xml = text::parseXml (juce::String::fromUTF8 (GetParam().text));
        EXPECT_EQ (xml != nullptr, GetParam().parsed);
    }

    // Only the first case is accepted, and it gathers what has to keep working: both quote styles,
    // named, decimal and hex references, a comment and a CDATA section. The others are refused
    // outright, not repaired. The document type case defines an entity that contains itself, so
    // expanding it would never end.
    INSTANTIATE_TEST_SUITE_P (
        Text, OutsideXml,
        ::testing::Values (
            XmlCase { "WhatTheProgramWrites",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<RIG name=\"A &amp; B &#38; &#x26; &lt;\" tempo='120'>\r\n"
                      "  <FIELDS/>\r\n  <!-- a comment -->\r\n  <NOTES text=\"&quot;x&quot;\"><![CDATA[<raw>]]></NOTES>\r\n</RIG>\r\n",
                      true },
            XmlCase { "AHexReferenceCutOff", "<RIG name=\"&#x", false },
            XmlCase { "AHexReferenceWithoutItsSemicolon", "<RIG name=\"&#x26 B\"/>", false },
            XmlCase { "ANumberReferenceCutOff", "<RIG>&#38", false },
            XmlCase { "ANamedReferenceWithoutItsSemicolon", "<RIG name=\"a & b\"/>", false },
            XmlCase { "AnInstructionInsideTheDocument", "<RIG>x<?p?>x</RIG>", false },
            XmlCase { "ADocumentType", "<!DOCTYPE RIG [<!ENTITY a \"<x>&a;</x>\">]><RIG>&a;</RIG>", false },
            XmlCase { "ATagNameThatIsNoName", "<1RIG/>", false },
            XmlCase { "AnAttributeNameThatIsNoName", "<RIG -x=\"1\"/>", false },
            XmlCase { "AnAttributeWithoutItsValue", "<RIG name/>", false },
            XmlCase { "AQuoteOutOfPlace", "<RIG \"x\"/>", false },
            XmlCase { "Empty", "", false }),
        [] (auto const& info) { return std::string (info.param.label); });

    TEST (OutsideXmlDepth, IsBounded)
    {
        // Opens all the tags and then closes them, so a depth of 2 gives <a><a></a></a>.
        auto const nested = [] (int depth) {
            return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
        };
        EXPECT_NE (text::parseXml (nested (128)), nullptr);
        // The bound lies exactly between 128 and 129 levels.
        EXPECT_EQ (text::parseXml (nested (129)), nullptr);
        // A parser that calls itself for each level could run out of stack at this depth, so the
        // refusal has to come before any such descent.
        EXPECT_EQ (text::parseXml (nested (100000)), nullptr);
    }

} // namespace
} // namespace varo::moravel
