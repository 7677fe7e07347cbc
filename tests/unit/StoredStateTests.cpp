// Products' stored states from rig files: the checked decoder of "size.data",
// the check of what the framework's VST3 host and its VST3 wrapper (the tail
// it appends to a product's own state) read, and a field whose stored state
// is refused: it says why, its product plays with its defaults, and the rig
// keeps the text it had through saves, removals and rescans until a sound is
// shaped on the product, which the rig keeps from then on.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/rig/MoravelState.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    // The length is measured with strlen, so the closing zero is left out and a text with a zero
    // byte inside would end there. Data that holds zeros goes through the std::string overload
    // further down.
    juce::MemoryBlock bytesOf (char const* text)
    {
        return { text, std::strlen (text) };
    }

    /** Every byte value, a few times over: the encoding of every bit pattern. */
    juce::MemoryBlock everyByte (size_t size)
    {
        juce::MemoryBlock b (size);
        // 37 is odd, so i * 37 + 11 taken modulo 256 meets each byte value once in 256 steps,
        // starting 11, 48, 85. With 771 bytes that makes three full rounds and three bytes more.
        // At six bits a character those 6168 bits fill exactly 1028 characters.
        for (size_t i = 0; i < size; ++i)
            b[i] = (char) (i * 37 + 11);
        return b;
    }

    /** A test name from a case's words. */
    auto const caseName = [] (auto const& info)
    {
        // GoogleTest takes only letters, digits and underscores in a test's name. The three
        // replaced characters map one to one and what else does not belong is dropped: "a size of
        // 2^64 - 1" becomes a_size_of_2_64___1. Two cases of one table must not end up with the
        // same name.
        return juce::String (info.param.what)
            .replaceCharacters (" ^-", "___")
            .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
            .toStdString();
    };

    //==========================================================================
    struct DecodeCase
    {
        char const* what;
        juce::String text;
        bool decodes;
        // Stays empty for a refused text, because a refusal must also leave nothing in the block.
        juce::MemoryBlock expected;
    };

    // GoogleTest finds this by the argument's type when it prints a parameter. Without it a
    // failure would show the raw bytes of the struct.
    void PrintTo (DecodeCase const& c, std::ostream* os) { *os << c.what; }

    class Decode : public ::testing::TestWithParam<DecodeCase> {};

    TEST_P (Decode, TakesOnlyASizeTheDataHolds)
    {
        // The block starts with nine bytes in it, so a refusal that returned false but left the
        // old content would fail here, as would an accepted text whose bytes were added behind
        // them.
        juce::MemoryBlock bytes ("left over", 9);
        EXPECT_EQ (state::decode (GetParam().text, bytes), GetParam().decodes);
        // Compared as text: two empty blocks compare through memcmp on null.
        EXPECT_EQ (bytes.toBase64Encoding(), GetParam().expected.toBase64Encoding());
    }

    // A stored text is a decimal size, a full stop and the data at six bits a character. The wrong
    // sizes are made by cutting the size off a good encoding and putting another in front: three
    // bytes take 4 characters, while a size of 4 would need 6 and a size of 2 only 3, so both are
    // refused. The sizes of 2^31, 2^64 - 1 and beyond catch a reader that lets the number wrap
    // into a small or negative one.
    INSTANTIATE_TEST_SUITE_P (
        Table, Decode,
        ::testing::Values (
            DecodeCase { "no bytes", "0.", true, {} },
            DecodeCase { "one byte", everyByte (1).toBase64Encoding(), true, everyByte (1) },
            DecodeCase { "two bytes", everyByte (2).toBase64Encoding(), true, everyByte (2) },
            DecodeCase { "three bytes", everyByte (3).toBase64Encoding(), true, everyByte (3) },
            DecodeCase { "every byte value", everyByte (771).toBase64Encoding(), true, everyByte (771) },
            DecodeCase { "spaces and line ends around the data", "  3." + everyByte (3).toBase64Encoding().fromFirstOccurrenceOf (".", false, false) + "\n",
                         true, everyByte (3) },
            DecodeCase { "a negative size", "-1.VMjLg", false, {} },
            DecodeCase { "a size of 2^31", "2147483648.VMjLg", false, {} },
            DecodeCase { "a size of 2^64 - 1", "18446744073709551615.VMjLg", false, {} },
            DecodeCase { "a size past 2^64", "99999999999999999999999999.VMjLg", false, {} },
            DecodeCase { "a size larger than the data", "4." + everyByte (3).toBase64Encoding().fromFirstOccurrenceOf (".", false, false),
                         false, {} },
            DecodeCase { "a size smaller than the data", "2." + everyByte (3).toBase64Encoding().fromFirstOccurrenceOf (".", false, false),
                         false, {} },
            DecodeCase { "no size", "." + everyByte (3).toBase64Encoding().fromFirstOccurrenceOf (".", false, false), false, {} },
            DecodeCase { "no full stop", "12", false, {} },
            DecodeCase { "a sign before the size", "+3." + everyByte (3).toBase64Encoding().fromFirstOccurrenceOf (".", false, false),
                         false, {} },
            DecodeCase { "a character outside the encoding", "3.ab-d", false, {} },
            DecodeCase { "a letter that is not ASCII", juce::String::fromUTF8 ("3.ab\xc3\xa9" "d"), false, {} }),
        caseName);

    TEST (Decode, RefusesASizeAboveTheBoundBeforeLookingAtTheData)
    {
        juce::MemoryBlock bytes;
        // The third argument is the largest size allowed, the bound included: four bytes pass with
        // a bound of 4 and five do not. The accepted call also fills the block, so the last check
        // shows that the refusal emptied it.
        EXPECT_TRUE (state::decode (everyByte (4).toBase64Encoding(), bytes, 4));
        EXPECT_FALSE (state::decode (everyByte (5).toBase64Encoding(), bytes, 4));
        EXPECT_TRUE (bytes.isEmpty());
    }

    //==========================================================================
    // What the framework's VST3 host stores: its binary XML around the
    // product's component and controller states.
    juce::MemoryBlock hostState (juce::String const& component, juce::String const& controller)
    {
        // The tag names and their letter case are what the checked reader looks for. The text of
        // each child is a "size.data" encoding, and the cases pass damaged ones straight in, so
        // nothing here checks them.
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (component);
        state.createNewChildElement ("IEditController")->addTextElement (controller);
        juce::MemoryBlock stored;
        // Writes a 4-byte marker, a 4-byte text length and then the XML as UTF-8. The two helpers
        // below that edit stored bytes count on that layout.
        juce::AudioProcessor::copyXmlToBinary (state, stored);
        return stored;
    }

    /** A product made with the framework: its state is the framework's binary XML too. */
    juce::MemoryBlock productState (juce::String const& value = "0.375")
    {
        juce::XmlElement xml ("QUILLMOOR");
        // The value is an attribute so that a case can find "0.375" in the stored bytes and put
        // other bytes in its place.
        xml.setAttribute ("time", value);
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (xml, b);
        return b;
    }

    juce::MemoryBlock goodHostState()
    {
        // An empty block encodes as "0.", so the controller's state is present but holds no bytes.
        return hostState (productState().toBase64Encoding(), juce::MemoryBlock().toBase64Encoding());
    }

    /** The framework's binary XML with the first copy of `from` in its text
        replaced by `to`; the text's length follows. */
    juce::MemoryBlock changed (juce::MemoryBlock const& stored, char const* from, juce::MemoryBlock const& to)
    {
        // Works on the raw bytes, so it can put in what an XML writer would refuse or escape, such
        // as half of a UTF-8 sequence. `from` has to occur in the stored bytes and may not hold a
        // zero, since strlen measures it.
        auto const* data = static_cast<char const*> (stored.getData());
        std::string const all (data, stored.getSize());
        auto const at = all.find (from);
        EXPECT_NE (at, std::string::npos) << from;
        juce::MemoryBlock out (data, at);
        out.append (to.getData(), to.getSize());
        out.append (data + at + std::strlen (from), stored.getSize() - at - std::strlen (from));
        // One 32-bit step past the marker lies the text's length. It moves by the difference of
        // the two sizes, so the case fails for its content and not for a wrong length: replacing
        // the 16 bytes of "VST3PluginState>" by 17 adds 1. The sum is done in signed 64 bits so
        // that a shorter replacement can lower it.
        auto* length = static_cast<juce::uint32*> (out.getData()) + 1;
        *length = (juce::uint32) ((juce::int64) *length + (juce::int64) to.getSize() - (juce::int64) std::strlen (from));
        return out;
    }

    juce::MemoryBlock withPromisedLength (juce::MemoryBlock stored, juce::int64 length)
    {
        // The block came in by value, so only the copy is edited. Just the length field changes
        // and the text behind it stays whole, which lets a case promise more, less or a negative
        // amount.
        static_cast<juce::int32*> (stored.getData())[1] = (juce::int32) length;
        return stored;
    }

    struct HostCase
    {
        char const* what;
        // A function rather than a finished block, so the bytes are built while the test runs and
        // a failed search inside `changed` is reported against the case that made it.
        std::function<juce::MemoryBlock()> stored;
        bool fits;
    };

    void PrintTo (HostCase const& c, std::ostream* os) { *os << c.what; }

    class Vst3Host : public ::testing::TestWithParam<HostCase> {};

    TEST_P (Vst3Host, IsGivenOnlyWhatItsReaderCanBeTrustedWith)
    {
        // Kept in a local because the check is given a bare pointer into it.
        auto const stored = GetParam().stored();
        EXPECT_EQ (state::fitsVst3Host (stored.getData(), stored.getSize()), GetParam().fits);
    }

    // A promised length past the end fits, since the framework's reader takes the lesser of that
    // length and the bytes that follow the header. A length of 30 ends before the closing tag, so
    // the XML cannot be parsed. The case with other letter case changes the opening and the
    // closing tag, which keeps the XML well formed and leaves the name as the sole difference. In
    // the component that is not UTF-8, 0xe2 must be followed by a byte from 0x80 to 0xbf and meets
    // 0x28.
    INSTANTIATE_TEST_SUITE_P (
        Table, Vst3Host,
        ::testing::Values (
            HostCase { "what the host stores", [] { return goodHostState(); }, true },
            HostCase { "nothing", [] { return juce::MemoryBlock(); }, true },
            HostCase { "a component that is not the framework's XML",
                       [] { return hostState (bytesOf ("raw bytes \xff\xfe").toBase64Encoding(), "0."); }, true },
            HostCase { "a promised length past the end", [] { return withPromisedLength (goodHostState(), 1 << 30); }, true },
            HostCase { "no header", [] { return bytesOf ("<VST3PluginState/>"); }, false },
            HostCase { "a promised length of zero", [] { return withPromisedLength (goodHostState(), 0); }, false },
            HostCase { "a negative promised length", [] { return withPromisedLength (goodHostState(), -5); }, false },
            HostCase { "a promised length that cuts the XML", [] { return withPromisedLength (goodHostState(), 30); }, false },
            HostCase { "bytes that are not UTF-8 in the XML",
                       [] { return changed (goodHostState(), "VST3PluginState>", bytesOf ("VST3PluginState\xc3>")); }, false },
            HostCase { "a document type declaration",
                       [] { return changed (goodHostState(), "<VST3PluginState>", bytesOf ("<!DOCTYPE x [<!ENTITY a \"b\">]><VST3PluginState>")); },
                       false },
            HostCase { "a component's tag in another letter case",
                       [] { return changed (changed (goodHostState(), "<IComponent>", bytesOf ("<icomponent>")),
                                            "</IComponent>", bytesOf ("</icomponent>")); }, false },
            HostCase { "a component with a size of 2^31",
                       [] { return hostState ("2147483648.VMjLg", "0."); }, false },
            HostCase { "a controller with a negative size",
                       [] { return hostState (productState().toBase64Encoding(), "-1.VMjLg"); }, false },
            HostCase { "a component whose own XML is not UTF-8",
                       [] { return hostState (changed (productState(), "0.375", bytesOf ("0.3\xe2\x28" "5")).toBase64Encoding(), "0."); },
                       false },
            HostCase { "a component whose own XML is cut",
                       [] { return hostState (withPromisedLength (productState(), 12).toBase64Encoding(), "0."); }, false }),
        caseName);

    //==========================================================================
    // The tail the framework's VST3 wrapper appends to a product's own state:
    // 8 zero bytes, its private data (a value tree), that data's size, the marker.
    juce::MemoryBlock bytesOf (std::string const& text)
    {
        // Takes the size from the string, so zero bytes inside are kept. A plain literal still
        // picks the other overload, which stops at the first zero.
        return { text.data(), text.size() };
    }

    /** The private data the wrapper writes: its tree with the bypass flag. */
    std::string const wrapperTree { std::string ("JUCEPrivateData\0", 16) + "\x01\x01" + std::string ("Bypass\0", 7)
                                    + "\x01\x01\x03" + std::string ("\0", 1) };

    // The largest 64-bit value means "write the tree's true size", so it cannot itself be written
    // as a wrong one. The largest wrong size a case can ask for is one less, 2^64 - 2.
    juce::MemoryBlock withTail (juce::MemoryBlock const& own, std::string const& tree,
                                juce::uint64 size = std::numeric_limits<juce::uint64>::max())
    {
        juce::MemoryOutputStream out;
        out.write (own.getData(), own.getSize());
        // The order matters because the tail is found from the end: the marker, the size in the 8
        // bytes before it, then the tree that size spans. With the 29 bytes of the wrapper's tree
        // the tail is 8 + 29 + 8 + 15 = 60 bytes long.
        out.writeInt64 (0);
        out.write (tree.data(), tree.size());
        out.writeInt64 ((juce::int64) (size == std::numeric_limits<juce::uint64>::max() ? tree.size() : size));
        // Written without a closing zero, so the 15 characters are the very last bytes of the
        // data.
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    }

    /** The wrapper's tree with its first `from` replaced. */
    std::string treeWith (std::string const& from, std::string const& to)
    {
        // Edits a copy, and withTail then measures the edited tree, so the size in the tail is
        // right and only the tree's content is at fault. A literal with a zero inside needs its
        // length given, or it would be cut at that zero.
        auto tree = wrapperTree;
        auto const at = tree.find (from);
        EXPECT_NE (at, std::string::npos);
        return tree.replace (at, from.size(), to);
    }

    // The number of properties before the name starts with the same two bytes but is followed by a
    // "B", so a search for these three lands on the flag's value.
    std::string const bypassValue { "\x01\x01\x03", 3 };

    // Children come last in a tree, so a level needs no closing bytes and nesting is plain
    // appending. Each of the `depth` outer trees takes 5 bytes and the innermost takes 4: nested
    // (3) is 19 bytes and nested (40) is 204.
    std::string nested (int depth)
    {
        std::string tree;
        for (int i = 0; i < depth; ++i)
            tree += std::string ("T\0", 2) + std::string ("\0\x01\x01", 3);  // no property, one child
        tree += std::string ("T\0", 2) + std::string ("\0\0", 2);
        return tree;
    }

    struct TailCase
    {
        char const* what;
        std::function<juce::MemoryBlock()> stored;
        bool fits;
    };

    void PrintTo (TailCase const& c, std::ostream* os) { *os << c.what; }

    class WrapperTail : public ::testing::TestWithParam<TailCase> {};

    TEST_P (WrapperTail, IsReadOnlyWhenItFitsTheData)
    {
        auto const stored = GetParam().stored();
        EXPECT_EQ (state::fitsWrapperTail (stored.getData(), stored.getSize()), GetParam().fits);
        // Through the host's check of the whole state, too.
        auto const host = hostState (stored.toBase64Encoding(), "0.");
        // The same bytes as the component's text: the host's check has to reach into the component
        // and come to the same answer, for the accepted tails as well as the refused ones.
        EXPECT_EQ (state::fitsVst3Host (host.getData(), host.getSize()), GetParam().fits);
    }

    auto const own = [] { return productState(); };

    // A number in the tree is a byte that says how many bytes follow, with its top bit as the
    // sign: 0x01 0x01 is 1, 0x81 0x01 is -1, and 0x04 0xff 0xff 0xff 0x7f is 2^31 - 1. The lowest
    // negative number has a magnitude of 2^31, which no positive 32-bit int holds. In the size
    // that takes the 8 bytes before it, 37 covers all that precedes the size field and leaves no
    // room for the zeros. The number cut by the end promises 5 bytes where 4 are left.
    INSTANTIATE_TEST_SUITE_P (
        Table, WrapperTail,
        ::testing::Values (
            TailCase { "the wrapper's tail", [] { return withTail (own(), wrapperTree); }, true },
            TailCase { "no tail", [] { return own(); }, true },
            TailCase { "an empty private data", [] { return withTail (own(), ""); }, true },
            TailCase { "a tail alone", [] { return withTail ({}, wrapperTree); }, true },
            TailCase { "private data with every kind of value",
                       [] { return withTail (own(), std::string ("P\0", 2) + "\x01\x04" + std::string ("a\0", 2)
                                                        + "\x01\x05\x01\x01\x02\x03\x04"
                                                        + std::string ("b\0", 2) + "\x01\x05\x06" + std::string (8, '\x07')
                                                        + std::string ("c\0", 2) + "\x01\x04\x05" + std::string ("\xc3\xa9\0", 3)
                                                        + std::string ("d\0", 2) + "\x01\x03\x08" + "xy"
                                                        + std::string ("\0", 1)); },
                       true },
            TailCase { "private data three trees deep", [] { return withTail (own(), nested (3)); }, true },
            TailCase { "a private-data size of 2^64 - 1", [] { return withTail (own(), wrapperTree, ~juce::uint64 (0) - 1); }, false },
            TailCase { "a private-data size past the data", [] { return withTail (own(), wrapperTree, 1u << 20); }, false },
            TailCase { "a private-data size that takes the 8 bytes before it",
                       [] { return withTail ({}, wrapperTree, wrapperTree.size() + 8); }, false },
            TailCase { "the marker and a size alone",
                       [] { return bytesOf (std::string (8, '\0') + "JUCEPrivateData"); }, false },
            TailCase { "a number of five bytes", [] { return withTail (own(), treeWith (bypassValue, "\x05\x01\x01\x01\x01\x01\x03")); }, false },
            TailCase { "a negative number of properties", [] { return withTail (own(), treeWith ("\x01\x01" "Bypass", "\x81\x01" "Bypass")); }, false },
            TailCase { "the lowest negative number", [] { return withTail (own(), treeWith ("\x01\x01" "Bypass", std::string ("\x84\0\0\0\x80", 5) + "Bypass")); }, false },
            TailCase { "more properties than the data holds", [] { return withTail (own(), treeWith ("\x01\x01" "Bypass", "\x04\xff\xff\xff\x7f" "Bypass")); }, false },
            TailCase { "an empty property name", [] { return withTail (own(), treeWith ("Bypass", "")); }, false },
            TailCase { "a type without its zero", [] { return withTail (own(), "JUCEPrivateData"); }, false },
            TailCase { "a type that is not UTF-8", [] { return withTail (own(), treeWith ("JUCEPrivate", "JUCE\xc3Private")); }, false },
            TailCase { "a value longer than the data", [] { return withTail (own(), treeWith (bypassValue, "\x04\xff\xff\xff\x7f\x05" "abc")); }, false },
            TailCase { "a flag whose size is past the data", [] { return withTail (own(), treeWith (bypassValue, "\x01\x7f\x03")); }, false },
            TailCase { "a text value that is not UTF-8", [] { return withTail (own(), treeWith (bypassValue, std::string ("\x01\x04\x05\xe2\x28\0", 6))); }, false },
            TailCase { "binary data longer than the data", [] { return withTail (own(), treeWith (bypassValue, std::string ("\x04\0\0\0\x40\x08", 6))); }, false },
            TailCase { "an array longer than the data", [] { return withTail (own(), treeWith (bypassValue, "\x01\x02\x07\x04\xff\xff\xff\x7f")); }, false },
            TailCase { "a number cut by the end", [] { return withTail (own(), treeWith (bypassValue, "\x01\x05\x01\x01\x02")); }, false },
            TailCase { "more children than the data holds",
                       [] { return withTail (own(), wrapperTree.substr (0, wrapperTree.size() - 1) + "\x04\xff\xff\xff\x7f"); }, false },
            TailCase { "private data nested too deep", [] { return withTail (own(), nested (40)); }, false }),
        caseName);

    TEST (WrapperTail, ASizeThatCutsTheProductsOwnStateIsRefusedByTheHost)
    {
        // The tree the wrapper then reads starts in the product's own text,
        // where it may well fit; the product is handed its state cut short.
        auto const stored = withTail (own(), wrapperTree, wrapperTree.size() + 12);
        // The size is 12 too large, so it covers the 8 zero bytes and the last 4 of the product's
        // state. Taking off the 8 bytes expected before the tree leaves the product 12 bytes
        // short, which cuts its XML. Only the host's check is asked, because the tail taken alone
        // may pass.
        auto const host = hostState (stored.toBase64Encoding(), "0.");
        EXPECT_FALSE (state::fitsVst3Host (host.getData(), host.getSize()));
    }

    //==========================================================================
    // A field whose stored state is refused.
    class RefusedState : public ::testing::Test
    {
    protected:
        RefusedState()
        {
            engine.prepareFor (2, 2, 48000.0, 512);
            auto f = test::addField (engine, "a", "VARO TONE");
            // Set before the sync, because the stored state is read when the product is made. The
            // member `bad` is already built here, since members are initialised before the
            // constructor's body runs.
            f.setProperty (rig::state, bad, nullptr);
            f.setProperty (rig::stateFormat, "VST3", nullptr);
            test::addGate (engine.rigTree, "g", rig::kAudio, "field:a", "out:1");
            engine.sync();
        }

        juce::String storedText() { return engine.field ("a")[rig::state].toString(); }

        // Declared before the engine, which is constructed from both and, being destroyed first,
        // does not outlive them.
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
        // A size of 2^31, one more than a signed 32-bit int holds, which the decoder refuses.
        juce::String const bad { "2147483648.VMjLg" };
        juce::String const refusal { "ITS STORED SOUND IS DAMAGED: IT PLAYS ITS START SOUND" };
    };

    TEST_F (RefusedState, TheProductPlaysWithItsDefaultsAndTheFieldSaysWhy)
    {
        ASSERT_NE (engine.fieldNode ("a"), nullptr) << "the product was not made";
        EXPECT_EQ (engine.fieldWhy ("a"), refusal);
        // A refused state is a message on the field and not a failure of its gate: the product
        // exists, so the gate has a source.
        EXPECT_EQ (engine.gateWhy ("g"), "") << "its gate carries its sound";

        // The field keeps saying it after a rescan emptied the errors, and
        // the product it has stays.
        auto* node = engine.fieldNode ("a");
        // The reason has to come back without this map's help, and without the product being made
        // a second time, which the same node pointer shows.
        engine.fieldErrors.clear();
        engine.sync();
        EXPECT_EQ (engine.fieldNode ("a"), node);
        EXPECT_EQ (engine.fieldWhy ("a"), refusal);
    }

    TEST_F (RefusedState, TheRigKeepsTheTextItHad)
    {
        // At a save, an export or a load.
        engine.captureStates();
        // The product is playing its start sound, so a capture that simply stored what it plays
        // would destroy the only copy of the damaged text.
        EXPECT_EQ (storedText(), bad);
        // Counts the fields whose refused text is still held in place of the product's own state.
        EXPECT_EQ (engine.damagedStatesKept(), 1);

        juce::TemporaryFile file (".moravel");
        ASSERT_TRUE (engine.saveRig (file.getFile()));
        EXPECT_TRUE (file.getFile().loadFileAsString().contains ("state=\"" + bad + "\""));

        // Removed and brought back.
        engine.removeField ("a");
        // This sync drops the node, so after the undo the product is made anew and meets the
        // damaged text again. Both the text and the reason must survive that round trip.
        engine.sync();
        engine.undo.undo();
        engine.sync();
        EXPECT_EQ (storedText(), bad);
        EXPECT_EQ (engine.fieldWhy ("a"), refusal);
    }

    // A sound shaped on the product after its stored state was refused is
    // what the field keeps from then on, at every way the rig takes it in.
    struct ShapedAfterRefusal
    {
        char const* what;
        std::function<juce::String (Engine&)> taken;  // the field's stored text afterwards
    };

    void PrintTo (ShapedAfterRefusal const& c, std::ostream* os) { *os << c.what; }

    // Adds only the parameter interface, because RefusedState already derives from ::testing::Test
    // and a second Test base would clash with it.
    class RefusedThenShaped : public RefusedState, public ::testing::WithParamInterface<ShapedAfterRefusal>
    {
    protected:
        test::FakeProduct& product()
        {
            // Dereferenced without a check, so the field must have its node by now; the test
            // asserts that first.
            return *dynamic_cast<test::FakeProduct*> (engine.fieldNode ("a")->instance.get());
        }
    };

    TEST_P (RefusedThenShaped, TheFieldKeepsTheNewSound)
    {
        ASSERT_NE (engine.fieldNode ("a"), nullptr);
        EXPECT_EQ (engine.damagedStatesKept(), 1);

        product().setParameter ("level", 0.25f);
        // No capture has run yet, so the count has to follow what the product plays now and not
        // what was last written to the rig.
        EXPECT_EQ (engine.damagedStatesKept(), 0) << "the start sound is no longer what it plays";

        auto const text = GetParam().taken (engine);
        ASSERT_NE (text, bad) << "the damaged text was written back over the new sound";
        juce::MemoryBlock bytes;
        ASSERT_TRUE (state::decode (text, bytes));
        // Loading the text into a fresh product shows that it carries the new sound and does not
        // merely differ from the damaged one. 0.25 is exact in a float, so plain equality holds.
        auto fresh = test::makeFakeTone();
        fresh->setStateInformation (bytes.getData(), (int) bytes.getSize());
        EXPECT_EQ (fresh->parameterValue ("level"), 0.25f);
    }

    // Each way returns the field's text after the rig has taken the sound in. The removals fetch
    // the field's tree first: a ValueTree is a shared handle, so its properties can still be read
    // once it is out of the rig. The last way takes the child out of its container directly, so
    // removeField does not run and the sound must be captured by the tree's change alone.
    INSTANTIATE_TEST_SUITE_P (
        Ways, RefusedThenShaped,
        ::testing::Values (
            ShapedAfterRefusal { "a save",
                                 [] (Engine& e)
                                 {
                                     e.captureStates();
                                     // It is no longer said to be refused, and the next save keeps it too.
                                     EXPECT_EQ (e.fieldWhy ("a"), "");
                                     e.captureStates();
                                     return e.field ("a")[rig::state].toString();
                                 } },
            ShapedAfterRefusal { "a removal",
                                 [] (Engine& e)
                                 {
                                     auto const f = e.field ("a");
                                     e.removeField ("a");
                                     return f[rig::state].toString();
                                 } },
            ShapedAfterRefusal { "a removal by undo",
                                 [] (Engine& e)
                                 {
                                     auto const f = e.field ("a");
                                     rig::container (e.rigTree, rig::FIELDS).removeChild (f, nullptr);
                                     return f[rig::state].toString();
                                 } }),
        caseName);

    TEST_F (RefusedState, ShapedBackToItsStartSoundTheNewSoundIsKept)
    {
        auto& product = *dynamic_cast<test::FakeProduct*> (engine.fieldNode ("a")->instance.get());
        product.setParameter ("level", 0.25f);
        // This first capture ends the refusal. Were the refusal judged each time by comparing the
        // product with its start state, the return to 1.0 below would look untouched and bring the
        // damaged text back.
        engine.captureStates();
        auto const shaped = storedText();

        // Shaped back to the very state it started with: that is its sound now.
        product.setParameter ("level", 1.0f);
        engine.captureStates();
        EXPECT_NE (storedText(), shaped);
        EXPECT_NE (storedText(), bad);
        EXPECT_EQ (engine.damagedStatesKept(), 0);
    }

    TEST_F (RefusedState, AnotherProductInTheFieldIsMadeAndKeepsItsOwnSound)
    {
        auto f = engine.field ("a");
        f.setProperty (rig::product, "VARO MONO", nullptr);
        // The damaged text leaves with the old product, so whatever the engine remembers about the
        // refusal must not be carried over to the new one under the same uid.
        f.removeProperty (rig::state, nullptr);
        engine.sync();

        ASSERT_NE (engine.fieldNode ("a"), nullptr) << "the refusal kept the new product from being made";
        EXPECT_NE (engine.fieldWhy ("a"), refusal);
        engine.captureStates();
        EXPECT_NE (storedText(), "") << "the new product's sound is kept";
    }
} // namespace
} // namespace varo::moravel
