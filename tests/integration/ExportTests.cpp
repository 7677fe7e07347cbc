// The Live set export with the demo VST3 products: a real product's stored
// state unwrapped for its Audio Unit, and "--export" on the command line with
// a blank set of the tests' own under VARO_APPLICATIONS.

#include <gtest/gtest.h>

#include "DemoInstall.h"
#include "ProgramProcess.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "export/MoravelLiveDevice.h"
#include "export/MoravelPlist.h"
#include "support/LiveSetFixture.h"
#include "support/WavFacts.h"

using namespace varo::moravel;
using namespace varo::moravel::test;

namespace
{
/** The state a VST3 host stored for a demo product, as captureStates keeps it. */
juce::MemoryBlock storedStateOf (juce::String const& product)
{
    NoPorts hub;
    Engine engine (demoCatalog(), hub);
    juce::ValueTree f { rig::FIELD };
    f.setProperty (rig::uid, "a", nullptr);
    f.setProperty (rig::product, product, nullptr);
    f.setProperty (rig::format, "VST3", nullptr);
    f.setProperty (rig::kind, rig::kInstrument, nullptr);
    rig::container (engine.rigTree, rig::FIELDS).appendChild (f, nullptr);
    engine.prepareFor (2, 2, 48000.0, 512);
    engine.sync();
    if (engine.fieldNode ("a") == nullptr)
        return {};
    engine.captureStates();
    EXPECT_EQ (rig::getString (f, rig::stateFormat), "VST3");

    juce::MemoryBlock stored;
    stored.fromBase64Encoding (rig::getString (f, rig::state));
    return stored;
}

TEST (ExportDemoProducts, ARealVst3StateUnwrapsToTheProductsOwnState)
{
    for (auto const& product : { juce::String ("VARO TELBAN"), juce::String ("VARO FOSK") })
    {
        auto const stored = storedStateOf (product);
        ASSERT_FALSE (stored.isEmpty()) << product;

        auto const own = live::unwrapVst3State (stored);
        ASSERT_GT (own.getSize(), 9u) << product;

        // The product writes the framework's binary XML: a magic number, the
        // text's length, the text and a zero. Nothing of the trailer is left.
        auto const* bytes = static_cast<juce::uint8 const*> (own.getData());
        EXPECT_EQ (own.getSize(), (size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 9) << product;
        EXPECT_EQ (bytes[own.getSize() - 1], 0) << product;
        auto const xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        ASSERT_NE (xml, nullptr) << product;
        EXPECT_EQ (xml->getStringAttribute ("product"), product);

        // Put into an Audio Unit's class info, it is what that unit reads.
        auto const merged = plist::withPluginState (classInfoXml (product, "its start sound"), own);
        EXPECT_EQ (pluginStateIn (merged), own) << product;
    }
}

//==============================================================================
TEST (ExportCommandLine, ExportsAFactoryRigWithStemsIntoTheFolder)
{
    auto const home = installDemoProducts();
    auto const work = home.getChildFile ("work").getNonexistentChildFile ("export", "");
    auto const applications = work.getChildFile ("Applications");
    installBlankSet (applications, "Ableton Live 12 Suite.app", *blankSetXml());
    auto const folder = work.getChildFile ("out");

    ProgramProcess::Options options;
    options.args = { "--export", "AGUA PRIMERA", folder.getFullPathName(), "2" };
    options.home = home;
    options.workingDirectory = work;
    options.extraEnvironment = { "VARO_APPLICATIONS=" + applications.getFullPathName() };
    juce::String out;
    auto const code = ProgramProcess::run (options, &out, 10 * 60 * 1000);

    EXPECT_EQ (code, 0) << out;
    auto const set = folder.getChildFile ("AGUA PRIMERA.als");
    juce::StringArray lines;
    lines.addLines (out);
    lines.removeEmptyStrings();
    EXPECT_TRUE (lines.contains ("exported " + set.getFullPathName())) << out;
    EXPECT_TRUE (lines.contains ("  note: TELBAN: no AU on this computer, left out")) << out;
    EXPECT_TRUE (lines.contains ("  note: FOSK: no AU on this computer, left out")) << out;

    auto const written = readSetFile (set);
    ASSERT_NE (written, nullptr);
    auto* tracks = written->getChildByName ("LiveSet")->getChildByName ("Tracks");
    EXPECT_EQ (tracks->getNumChildElements(), 2);

    // 2 bars at 112 BPM: 205714.29 samples, rounded up.
    auto const stems = folder.getChildFile ("STEMS");
    for (auto const* name : { "01 TELBAN.wav", "02 FOSK (RETURN).wav", "MAIN OUT (THE WHOLE MIX).wav" })
    {
        auto const wav = readWav (stems.getChildFile (name));
        EXPECT_EQ (wav.frames, 205715) << name;
        EXPECT_EQ (wav.bits, 24) << name;
    }
    EXPECT_EQ (stems.getNumberOfChildFiles (juce::File::findFiles), 3);
    EXPECT_GT (readWav (stems.getChildFile ("MAIN OUT (THE WHOLE MIX).wav")).peak, 0.0f) << "TELBAN plays on its own";

    auto const note = folder.getChildFile ("ABOUT THIS EXPORT.txt").loadFileAsString();
    EXPECT_TRUE (note.startsWith ("VARO MORAVEL  -  AGUA PRIMERA  -  exported ")) << note;
    EXPECT_TRUE (note.contains ("\r\nSTEMS: 2 bars from bar 1 at 112.0 BPM")) << note;
    work.deleteRecursively();
}

TEST (ExportCommandLine, WithoutLiveItFailsAndSaysWhere)
{
    auto const home = installDemoProducts();
    auto const work = home.getChildFile ("work").getNonexistentChildFile ("export", "");
    work.createDirectory();

    ProgramProcess::Options options;
    options.args = { "--export", "EL RIO", "out", "0" };
    options.home = home;
    options.workingDirectory = work;
    options.extraEnvironment = { "VARO_APPLICATIONS=" + work.getChildFile ("no Live here").getFullPathName() };
    juce::String out;
    EXPECT_EQ (ProgramProcess::run (options, &out), 1);
    EXPECT_TRUE (out.startsWith ("failed: ABLETON LIVE WASN'T FOUND IN /APPLICATIONS\n")) << out;
    EXPECT_FALSE (work.getChildFile ("out").exists());
    work.deleteRecursively();
}
} // namespace
