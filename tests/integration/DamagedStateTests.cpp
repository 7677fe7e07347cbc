// Rig files whose product states are damaged (a size the data doesn't hold,
// bytes that are not UTF-8 where the framework's VST3 host reads text), with
// the demo products and the real program on its command line: "--render" and
// "--export" say which field's sound was refused, play the rig with that
// product's start sound, and leave the rig file as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "DemoInstall.h"
#include "ProgramProcess.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "support/LiveSetFixture.h"
#include "support/WavFacts.h"

using namespace varo::moravel;
using namespace varo::moravel::test;

namespace
{
juce::String const kRefused { "ITS STORED SOUND IS DAMAGED: IT PLAYS ITS START SOUND" };

/** TELBAN's state as the VST3 host stores it, with its own settings. */
juce::MemoryBlock telbanState()
{
    NoPorts hub;
    Engine engine (demoCatalog(), hub);
    juce::ValueTree f { rig::FIELD };
    f.setProperty (rig::uid, "a", nullptr);
    f.setProperty (rig::product, "VARO TELBAN", nullptr);
    f.setProperty (rig::format, "VST3", nullptr);
    f.setProperty (rig::kind, rig::kInstrument, nullptr);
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

/** TELBAN's state with its component's own XML changed. */
juce::String componentReplaced (char const* from, char const* to)
{
    auto const stored = telbanState();
    auto const xml = juce::AudioProcessor::getXmlFromBinary (stored.getData(), (int) stored.getSize());
    EXPECT_NE (xml, nullptr);
    if (xml == nullptr)
        return {};
    auto* component = xml->getChildByName ("IComponent");
    juce::MemoryBlock own;
    own.fromBase64Encoding (component->getAllSubText());
    component->deleteAllTextElements();
    component->addTextElement (withTextReplaced (own, from, notUtf8 (to)).toBase64Encoding());
    juce::MemoryBlock again;
    juce::AudioProcessor::copyXmlToBinary (*xml, again);
    return again.toBase64Encoding();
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
} // namespace
