// Rig files whose product states are damaged (a size the data doesn't hold,
// bytes that are not UTF-8 where the framework's VST3 host reads text, a tail
// of the framework's VST3 wrapper that does not fit), with the demo products
// and the real program on its command line: "--render" and "--export" say
// which field's sound was refused, play the rig with that product's start
// sound, and leave the rig file as it was. Then every byte of the demo
// products' real states changed, and a refused TELBAN shaped anew.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>
#include <functional>

#include "DemoInstall.h"
#include "ProgramProcess.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelState.h"
#include "engine/graph/MoravelFieldNode.h"
#include "support/LiveSetFixture.h"
#include "support/WavFacts.h"

using namespace varo::moravel;
using namespace varo::moravel::test;

namespace
{
juce::String const kRefused { "ITS STORED SOUND IS DAMAGED: IT PLAYS ITS START SOUND" };

/** A field "a" playing TELBAN, not yet in a rig. */
juce::ValueTree telbanField()
{
    juce::ValueTree f { rig::FIELD };
    f.setProperty (rig::uid, "a", nullptr);
    f.setProperty (rig::product, "VARO TELBAN", nullptr);
    f.setProperty (rig::format, "VST3", nullptr);
    f.setProperty (rig::kind, rig::kInstrument, nullptr);
    return f;
}

/** TELBAN's state as the VST3 host stores it, with its own settings. */
juce::MemoryBlock telbanState()
{
    NoPorts hub;
    Engine engine (demoCatalog(), hub);
    auto f = telbanField();
    rig::container (engine.rigTree, rig::FIELDS).appendChild (f, nullptr);
    engine.prepareFor (2, 2, 48000.0, 512);
    engine.sync();
    engine.captureStates();

    juce::MemoryBlock stored;
    stored.fromBase64Encoding (rig::getString (f, rig::state));
    return stored;
}

/** The framework's binary XML (header, text, zero, maybe more) with `from` in its text replaced. */
juce::MemoryBlock withTextReplaced (juce::MemoryBlock const& binary, char const* from, juce::MemoryBlock const& to)
{
    auto const* data = static_cast<char const*> (binary.getData());
    std::string const all (data, binary.getSize());
    auto const at = all.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    if (at == std::string::npos)
        return binary;

    juce::MemoryBlock out (data, at);
    out.append (to.getData(), to.getSize());
    out.append (data + at + std::strlen (from), binary.getSize() - at - std::strlen (from));
    // The text's length grows or shrinks with it; what follows the text stays.
    auto* length = static_cast<juce::uint32*> (out.getData()) + 1;
    *length = (juce::uint32) ((juce::int64) *length + (juce::int64) to.getSize() - (juce::int64) std::strlen (from));
    return out;
}

juce::MemoryBlock notUtf8 (char const* text) { return { text, std::strlen (text) }; }

/** The VST3 host's state with its component's bytes (the product's own state
    and the tail the framework's wrapper appends) changed. */
juce::MemoryBlock componentChanged (juce::MemoryBlock const& stored, std::function<void (juce::MemoryBlock&)> const& change)
{
    auto const xml = juce::AudioProcessor::getXmlFromBinary (stored.getData(), (int) stored.getSize());
    EXPECT_NE (xml, nullptr);
    if (xml == nullptr)
        return {};
    auto* component = xml->getChildByName ("IComponent");
    juce::MemoryBlock own;
    own.fromBase64Encoding (component->getAllSubText());
    change (own);
    component->deleteAllTextElements();
    component->addTextElement (own.toBase64Encoding());
    juce::MemoryBlock again;
    juce::AudioProcessor::copyXmlToBinary (*xml, again);
    return again;
}

/** TELBAN's state with its component's own XML changed. */
juce::String componentReplaced (char const* from, char const* to)
{
    return componentChanged (telbanState(), [&] (juce::MemoryBlock& own) { own = withTextReplaced (own, from, notUtf8 (to)); })
        .toBase64Encoding();
}

/** The wrapper's tail: 8 zero bytes, its private data, that data's size in 8 bytes, this marker. */
constexpr char kTailMarker[] = "JUCEPrivateData";
constexpr size_t kTailMarkerSize = sizeof (kTailMarker) - 1;

/** TELBAN's state with the size of the wrapper's private data changed. */
juce::String tailSized (std::function<juce::uint64 (size_t)> const& size)
{
    return componentChanged (telbanState(),
                             [&] (juce::MemoryBlock& own)
                             {
                                 auto* at = static_cast<char*> (own.getData()) + own.getSize() - kTailMarkerSize - 8;
                                 EXPECT_EQ (std::memcmp (at + 8, kTailMarker, kTailMarkerSize), 0);
                                 auto const bytes = juce::ByteOrder::swapIfBigEndian (size (own.getSize()));
                                 std::memcpy (at, &bytes, 8);
                             })
        .toBase64Encoding();
}

/** TELBAN's state with one byte of the wrapper's private data changed: the
    byte `after` the first copy of the text. */
juce::String tailByte (char const* text, size_t after, char value)
{
    return componentChanged (telbanState(),
                             [&] (juce::MemoryBlock& own)
                             {
                                 std::string const all (static_cast<char const*> (own.getData()), own.getSize());
                                 auto const at = all.rfind (std::string (text, std::strlen (text) + 1));
                                 ASSERT_NE (at, std::string::npos) << text;
                                 own[at + std::strlen (text) + after] = value;
                             })
        .toBase64Encoding();
}

struct Damage
{
    char const* what;
    std::function<juce::String()> state;
};

void PrintTo (Damage const& d, std::ostream* os) { *os << d.what; }

Damage const damages[] = {
    { "a negative size", [] { return juce::String ("-1.VMjLg"); } },
    { "a size of 2^31", [] { return juce::String ("2147483648.VMjLg"); } },
    { "a size of 2^64 - 1", [] { return juce::String ("18446744073709551615.VMjLg"); } },
    { "bytes that are not UTF-8 in the host's XML",
      [] { return withTextReplaced (telbanState(), "<VST3PluginState>", notUtf8 ("<VST3PluginState\xc3")).toBase64Encoding(); } },
    { "bytes that are not UTF-8 in the product's XML", [] { return componentReplaced ("QUILLMOOR", "QUILL\xe2\x28MOOR"); } },
    { "a private-data size past the data", [] { return tailSized ([] (size_t) { return juce::uint64 (1) << 40; }); } },
    { "a private-data size of 2^64 - 1", [] { return tailSized ([] (size_t) { return ~juce::uint64 (0); }); } },
    { "a private-data size that takes the product's own state",
      [] { return tailSized ([] (size_t size) { return (juce::uint64) (size - kTailMarkerSize - 8); }); } },
    { "the bypass value's size in five bytes", [] { return tailByte ("Bypass", 1, '\x05'); } },
    { "the bypass value's size past the data", [] { return tailByte ("Bypass", 2, '\x7f'); } },
    { "a private data type that is not UTF-8", [] { return tailByte ("JUCEPrivateData", 0, '\xc3'); } },
};

/** A home with the demo products, a blank Live set, and a rig file whose
    TELBAN has the damaged state. */
class DamagedState : public ::testing::TestWithParam<Damage>
{
protected:
    void SetUp() override
    {
        work.createDirectory();
        installBlankSet (applications, "Ableton Live 12 Suite.app", *fullBlankSetXml());
        stateText = GetParam().state();
        ASSERT_TRUE (stateText.isNotEmpty());
        rigText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<RIG name=\"DAMAGED\" tempo=\"120\" version=\"1\">\n"
                  "  <FIELDS>\n"
                  "    <FIELD uid=\"a1\" product=\"VARO TELBAN\" format=\"VST3\" kind=\"INSTRUMENT\" on=\"1\" level=\"1\""
                  " state=\"" + stateText + "\" stateFormat=\"VST3\"/>\n"
                  "  </FIELDS>\n"
                  "  <GATES>\n"
                  "    <GATE uid=\"b1\" kind=\"audio\" src=\"field:a1\" dst=\"out:1\" on=\"1\" amount=\"1\"/>\n"
                  "  </GATES>\n"
                  "</RIG>\n";
        ASSERT_TRUE (rig.replaceWithText (rigText, false, false, "\n"));
    }

    void TearDown() override { work.deleteRecursively(); }

    int run (juce::StringArray const& args)
    {
        ProgramProcess::Options options;
        options.args = args;
        options.home = home;
        options.workingDirectory = work;
        options.extraEnvironment = { "VARO_APPLICATIONS=" + applications.getFullPathName() };
        ProgramProcess program (options);
        auto const code = program.wait (10 * 60 * 1000);
        out = program.out();
        err = program.err();
        return code;
    }

    juce::File const home = installDemoProducts();
    juce::File const work = home.getChildFile ("work").getNonexistentChildFile ("damaged", "");
    juce::File const applications = work.getChildFile ("Applications");
    juce::File const rig = work.getChildFile ("damaged.moravel");
    juce::String stateText, rigText, out, err;
};

TEST_P (DamagedState, ARenderSaysWhyAndPlaysTheRig)
{
    auto const target = work.getChildFile ("out.wav");
    ASSERT_EQ (run ({ "--render", rig.getFullPathName(), "1", target.getFullPathName() }), 0) << out << err;

    EXPECT_TRUE (out.contains ("  VARO TELBAN  " + kRefused + "\n")) << out;
    EXPECT_TRUE (out.contains ("rendered 1 s to " + target.getFullPathName())) << out;
    EXPECT_FALSE (err.contains ("JUCE Assertion")) << err;
    auto const wav = readWav (target);
    EXPECT_EQ (wav.frames, 48128);
    EXPECT_GT (wav.peak, 0.0f) << "TELBAN plays with its start sound";
    EXPECT_EQ (rig.loadFileAsString(), rigText);
}

TEST_P (DamagedState, AnExportSaysWhyAndItsStemsPlay)
{
    auto const folder = work.getChildFile ("out");
    ASSERT_EQ (run ({ "--export", rig.getFullPathName(), folder.getFullPathName(), "1" }), 0) << out << err;

    EXPECT_TRUE (out.contains ("exported " + folder.getChildFile ("DAMAGED.als").getFullPathName())) << out;
    EXPECT_TRUE (out.contains ("  note: VARO TELBAN  " + kRefused + "\n")) << out;
    EXPECT_FALSE (err.contains ("JUCE Assertion")) << err;
    EXPECT_GT (readWav (folder.getChildFile ("STEMS/MAIN OUT (THE WHOLE MIX).wav")).peak, 0.0f)
        << "TELBAN plays with its start sound";
    EXPECT_EQ (rig.loadFileAsString(), rigText);
}

INSTANTIATE_TEST_SUITE_P (Table, DamagedState, ::testing::ValuesIn (damages),
                          [] (auto const& info)
                          {
                              return juce::String (info.param.what)
                                  .replaceCharacters (" ^-'", "____")
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
                                  .toStdString();
                          });

//==============================================================================
// A field whose stored sound was refused, on the real TELBAN: while it plays
// its start sound the rig keeps the damaged text; a sound shaped on it is
// what the rig keeps from then on.
TEST (RefusedDemoState, ASoundShapedAfterTheRefusalIsKept)
{
    installDemoProducts();
    NoPorts hub;
    Engine engine (demoCatalog(), hub);
    auto f = telbanField();
    auto const damaged = tailSized ([] (size_t) { return juce::uint64 (1) << 40; });
    f.setProperty (rig::state, damaged, nullptr);
    f.setProperty (rig::stateFormat, "VST3", nullptr);
    rig::container (engine.rigTree, rig::FIELDS).appendChild (f, nullptr);
    engine.prepareFor (2, 2, 48000.0, 512);
    engine.sync();

    auto* node = engine.fieldNode ("a");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (engine.fieldWhy ("a"), kRefused);
    engine.captureStates();
    EXPECT_EQ (rig::getString (f, rig::state), damaged);
    EXPECT_EQ (engine.damagedStatesKept(), 1);

    // The user turns a knob of TELBAN's.
    auto* knob = node->instance->getParameters()[0];
    knob->setValue (std::fmod (knob->getValue() + 0.37f, 1.0f));
    auto const shaped = knob->getValue();
    engine.captureStates();
    EXPECT_NE (rig::getString (f, rig::state), damaged);
    EXPECT_EQ (engine.damagedStatesKept(), 0);
    EXPECT_NE (engine.fieldWhy ("a"), kRefused);

    // The next open gives TELBAN that sound.
    juce::String const saved = rig::getString (f, rig::state);
    auto again = f.createCopy();
    again.setProperty (rig::uid, "b", nullptr);
    rig::container (engine.rigTree, rig::FIELDS).appendChild (again, nullptr);
    engine.sync();
    ASSERT_NE (engine.fieldNode ("b"), nullptr);
    EXPECT_NE (engine.fieldWhy ("b"), kRefused);
    EXPECT_NEAR (engine.fieldNode ("b")->instance->getParameters()[0]->getValue(), shaped, 1.0e-6f);
    EXPECT_EQ (saved, rig::getString (f, rig::state));
}

//==============================================================================
// Every byte of every demo product's real state, changed to a few other
// values: each changed state is refused, or the product takes it without a
// crash or an assertion of its framework (said on stderr).
TEST (DamagedDemoState, EveryChangedByteIsRefusedOrTakenWholeByTheProduct)
{
    installDemoProducts();

    // The products' assertions go to stderr: it is read back from a file.
    auto const log = juce::File::createTempFile (".stderr");
    std::fflush (stderr);
    auto const saved = ::dup (2);
    auto const into = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (into, 0);
    ::dup2 (into, 2);
    ::close (into);

    int tried = 0, refused = 0;
    for (auto const& name : demoProductNames())
    {
        SCOPED_TRACE (name.toStdString());
        ProductInfo info;
        ASSERT_TRUE (demoCatalog().find (name, "VST3", info));
        juce::String error;
        auto product = demoCatalog().make (info, 48000.0, 512, error);
        ASSERT_NE (product, nullptr) << error;

        juce::MemoryBlock stored;
        product->getStateInformation (stored);
        juce::MemoryBlock own;
        componentChanged (stored, [&] (juce::MemoryBlock& bytes) { own = bytes; });
        ASSERT_GT (own.getSize(), 40u);

        for (size_t at = 0; at < own.getSize(); ++at)
        {
            auto const was = (juce::uint8) own[at];
            for (auto const value : { (juce::uint8) (was ^ 0x01), (juce::uint8) (was ^ 0x80), (juce::uint8) 0x00, (juce::uint8) 0xff })
            {
                if (value == was)
                    continue;
                auto const changed = componentChanged (stored, [&] (juce::MemoryBlock& bytes) { bytes[at] = (char) value; });
                ++tried;
                refused += state::restore (*product, changed.toBase64Encoding()) ? 0 : 1;
            }
        }
    }

    std::fflush (stderr);
    ::dup2 (saved, 2);
    ::close (saved);
    auto const said = log.loadFileAsString();
    log.deleteFile();

    std::cout << "changed states: " << tried << ", refused: " << refused << ", taken: " << tried - refused
              << ", assertions: " << said.length() << " characters on stderr\n";
    EXPECT_GT (tried, 1000);
    EXPECT_FALSE (said.contains ("JUCE Assertion")) << said;
}
} // namespace
