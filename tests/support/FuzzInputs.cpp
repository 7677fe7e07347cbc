/*
 * Turns raw fuzzer bytes into input for the rig loader, product catalog, command line, MIDI ports,
 * settings file, second-launch socket and stored product state. Each entry point that takes bytes
 * returns an empty string when the rules it checks held, or a sentence saying which one broke.
 * Files go through one scratch folder shared by the whole process, so an input clears or
 * overwrites what an earlier one left there. Fakes play the plug-ins and ports. Several inputs
 * write a result, read it back and compare the two.
 */
#include "support/FuzzInputs.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include "app/MoravelApplication.h"
#include "app/MoravelCatalog.h"
#include "app/MoravelCommandLine.h"
#include "app/MoravelInstance.h"
#include "demo/DemoStateReader.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/rig/MoravelState.h"
#include "engine/rig/MoravelText.h"
#include "fakes/FakeFollower.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"

namespace varo::moravel::fuzz
{
namespace
{
    constexpr double kRate = 8000.0;  // small buffers: more inputs a second
    constexpr int kBlock = 64;
    // A sample beyond this magnitude in either direction counts as a failure in render() and
    // midiBytes().
    constexpr float kSafeLimit = 2.0f;

    /** Reads the input from the front, one byte at a time; zero past its end. */
    class Reader
    {
    public:
        Reader (std::uint8_t const* d, std::size_t s) : data (d), size (s) {}

        bool atEnd() const { return at >= size; }
        std::uint8_t next() { return at < size ? data[at++] : 0; }

        /** Up to n bytes, fewer at the end. */
        juce::MemoryBlock take (std::size_t n)
        {
            // The inner min keeps the unsigned subtraction from wrapping, and the outer one
            // shortens the request: asking for 7 bytes with 3 left gives 3. At the end the block
            // is empty, which midiBytes() tests for.
            n = std::min (n, size - std::min (at, size));
            juce::MemoryBlock block (data + at, n);
            at += n;
            return block;
        }

    private:
        std::uint8_t const* data;
        std::size_t size;
        std::size_t at = 0;
    };

    //==========================================================================
    /** The fake products, and the nine demo products' names played by fakes
        of their kind, so that the factory rigs and rigs saved with the demo
        products build whole. TELBAN, the drum machine on the host's transport,
        is played by a fake that follows the play head and notes any value on
        it that is not a number. */
    struct DemoFakes
    {
        // Registers the nine names with channel counts that follow their kind: effects get 2 in
        // and 2 out, instruments 0 in and 2 out, MIDI tools none. The members below are
        // initialised before this body runs, so the shared log exists when the makers capture it.
        DemoFakes()
        {
            struct Stand
            {
                char const* name;
                char const* kind;
            };
            static Stand const stands[] = {
                { "VARO TELBAN", "INSTRUMENT" }, { "VARO ZANT", "INSTRUMENT" }, { "VARO PELTRA", "INSTRUMENT" },
                { "VARO UVRA", "MIDI TOOL" },    { "VARO FOSK", "EFFECT" },     { "VARO LORVENTA", "EFFECT" },
                { "VARO TRUVEL", "EFFECT" },     { "VARO SIVORN", "EFFECT" },   { "VARO BRINDOSA", "EFFECT" },
            };

            for (auto const& s : stands)
            {
                juce::String const name { s.name }, kind { s.kind };
                auto const midiTool = kind == rig::kMidiTool;
                auto const effect = kind == rig::kEffect;
                auto const info = test::infoFromDescription (
                    test::describeFake (name, kind, effect ? 2 : 0, midiTool ? 0 : 2), kind);
                // The maker may run long after this loop has ended, so it holds copies of the name
                // and the flags and a share of the log. A follower made later then gets the same
                // log that render() and commandLine() read.
                maker.addProduct (info, [name, midiTool, effect, log = playHead]() -> std::unique_ptr<juce::AudioPluginInstance> {
                    // The name is tested before the kind, since this product is an INSTRUMENT too
                    // and would otherwise become a plain tone without the log.
                    if (name == "VARO TELBAN")
                        return test::makeFakeFollower (log, name);
                    if (midiTool)
                        return test::makeFakeNotes (name);
                    if (effect)
                        return test::makeFakeStereoFx (name);
                    return test::makeFakeTone (name, 2);
                });
            }
        }

        std::shared_ptr<test::PlayHeadLog> playHead = std::make_shared<test::PlayHeadLog>();
        test::FakeMaker maker;
    };

    /** A few blocks with the transport running; what broke the output's or the
        play head's promise, if anything. */
    juce::String render (Engine& engine, DemoFakes const& fakes, int blocks, juce::MidiBuffer const* firstMidi = nullptr)
    {
        // The engine has to be prepared for 2 channels and kBlock samples before this, as the
        // callers do, to match the buffer made here.
        engine.clock.transport.store (TransportRequest::play);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            if (b == 0 && firstMidi != nullptr)
                midi = *firstMidi;
            engine.processBlock (buffer, midi);

            // A NaN compares false with the limit, so isfinite is asked separately. The first bad
            // sample ends the run, and its value goes into the text.
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (auto const x = buffer.getSample (ch, i); ! std::isfinite (x) || std::abs (x) > kSafeLimit)
                        return "the output held " + juce::String (x);
            // The play head is judged after the samples, so when one block breaks both rules the
            // text is about the output.
            if (auto const odd = fakes.playHead->problem(); odd.isNotEmpty())
                return odd;
        }
        return {};
    }

    /** Every question the pages ask of a rig's fields and gates. */
    void askWhy (Engine& engine)
    {
        // The answers are dropped. The uids and the ends of the gates come straight from the
        // loaded file and may be any text, so getting through the calls is the test.
        for (auto const& f : rig::container (engine.rigTree, rig::FIELDS))
            engine.fieldWhy (rig::getString (f, rig::uid));
        for (auto const& g : rig::container (engine.rigTree, rig::GATES))
        {
            auto const uid = rig::getString (g, rig::uid);
            engine.gateWhy (uid);
            engine.describeShape (uid);
            engine.describe (rig::getString (g, rig::src));
            engine.describe (rig::getString (g, rig::dst));
        }
    }

    /** What the rig's scenes, macros and learned links drive, driven once each. */
    void driveStoredParts (Engine& engine)
    {
        // Macro names and targets are asked for in each slot, even an empty one, while a scene is
        // recalled only if it exists and a macro is moved only if it has a tree.
        for (int slot = 1; slot <= 8; ++slot)
        {
            if (engine.hasScene (slot))
            {
                engine.sceneName (slot);
                engine.recallScene (slot, -1.0);
            }
            engine.macroName (slot);
            for (auto const& target : engine.macroTargets (slot))
            {
                engine.targetValue (target);
                engine.describeMacroTarget (target);
            }
            if (engine.macroTree (slot, false).isValid())
                engine.setMacro (slot, 0.75f, true);
        }

        for (auto const& link : rig::container (engine.rigTree, rig::LEARN))
        {
            // The rig file may hold any number here, so both are brought into MIDI's ranges:
            // channel 99 becomes 16 and controller -5 becomes 0. A link without these properties
            // is driven as channel 1, controller 0.
            auto const channel = juce::jlimit (1, 16, (int) link.getProperty (rig::channel, 1));
            auto const number = juce::jlimit (0, 127, (int) link.getProperty (rig::cc, 0));
            engine.describeTarget (rig::getString (link, rig::target));
            engine.handleController (channel, number, 100);
        }
        // Runs an asynchronous update left pending by the calls above, so its effects are in place
        // before the caller's next render() and do not wait for a message loop.
        engine.handleUpdateNowIfNeeded();
    }

    //==========================================================================
    /** A plug-in format without files: it "finds" a fixed set of fake
        products at fixed paths, and makes them from the fakes. */
    class FakeFormat final : public juce::AudioPluginFormat
    {
    public:
        struct Fake
        {
            char const* name;
            char const* kind;
        };

        // pathOf() derives a path from the name, as in /fake/VARO TONE.vst3, and fakeAt() finds
        // the entry by comparing such paths, so the names must stay distinct. The kind decides the
        // channel counts and which fake is made. The name without the VARO prefix is reported
        // under another manufacturer.
        static constexpr Fake fakes[] = {
            { "VARO TONE", "INSTRUMENT" },
            { "VARO STEREO FX", "EFFECT" },
            { "VARO NOTES", "MIDI TOOL" },
            { "OTHER MAKER", "INSTRUMENT" },
        };

        static juce::String pathOf (Fake const& f) { return "/fake/" + juce::String (f.name) + ".vst3"; }

        static Fake const* fakeAt (juce::String const& path)
        {
            for (auto const& f : fakes)
                if (pathOf (f) == path)
                    return &f;
            return nullptr;
        }

        juce::String getName() const override { return "VST3"; }

        void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, juce::String const& file) override
        {
            if (auto const* f = fakeAt (file))
            {
                juce::String const kind { f->kind };
                auto d = test::describeFake (f->name, kind, kind == rig::kEffect ? 2 : 0, kind == rig::kMidiTool ? 0 : 2);
                if (! d.name.startsWith ("VARO"))
                    d.manufacturerName = "Someone Else";
                results.add (new juce::PluginDescription (d));
            }
        }

        // Accepts any name with this ending, even one outside the table. Such a file then adds no
        // description in findAllTypesForFile().
        bool fileMightContainThisPluginType (juce::String const& file) override { return file.endsWith (".vst3"); }
        juce::String getNameOfPluginFromIdentifier (juce::String const& id) override { return id; }
        bool pluginNeedsRescanning (juce::PluginDescription const&) override { return false; }
        bool doesPluginStillExist (juce::PluginDescription const& d) override { return fakeAt (d.fileOrIdentifier) != nullptr; }
        bool canScanForPlugins() const override { return true; }
        bool isTrivialToScan() const override { return true; }

        // The search path and both flags are ignored, so a scan is offered the same four paths in
        // the same order on every run.
        juce::StringArray searchPathsForPlugins (juce::FileSearchPath const&, bool, bool) override
        {
            juce::StringArray paths;
            for (auto const& f : fakes)
                paths.add (pathOf (f));
            return paths;
        }

        juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

    private:
        void createPluginInstance (juce::PluginDescription const& d, double, int, PluginCreationCallback callback) override
        {
            auto const* f = fakeAt (d.fileOrIdentifier);
            // Path and name must both match the table, since a description read from plugins.xml
            // can pair a known path with another name. A refusal calls back too, with a null
            // instance and a reason, because the callback is the one way the outcome leaves this
            // method.
            if (f == nullptr || d.name != f->name)
            {
                callback (nullptr, "no such fake");
                return;
            }
            juce::String const kind { f->kind };
            if (kind == rig::kEffect)
                callback (test::makeFakeStereoFx (f->name), {});
            else if (kind == rig::kMidiTool)
                callback (test::makeFakeNotes (f->name), {});
            else
                callback (test::makeFakeTone (f->name), {});
        }

        bool requiresUnblockedMessageThreadDuringCreation (juce::PluginDescription const&) const override { return false; }
    };

    Catalog::FormatList fakeFormats()
    {
        // Each Catalog needs a list of its own, as the formats are held by unique_ptr and move
        // away with it.
        Catalog::FormatList list;
        list.push_back (std::make_unique<FakeFormat>());
        return list;
    }

    juce::String describeProducts (std::vector<ProductInfo> const& products)
    {
        // One line for each product, in list order, with its name, format, identifier, kind and
        // channel counts. pluginsFile() compares two catalogs through this text, so a changed
        // order counts as a difference too.
        juce::StringArray lines;
        for (auto const& p : products)
            lines.add (p.name + "|" + p.format + "|" + p.identifier + "|" + p.kind + "|" + juce::String (p.ins) + "|"
                       + juce::String (p.outs));
        return lines.joinIntoString ("\n");
    }

    //==========================================================================
    /** The fixed rig of the MIDI input: a MIDI tool and an instrument fed from
        every input and from "KEYS", an outlet, learned links, a macro and two
        scenes, following the clock of "KEYS". */
    juce::ValueTree midiRig()
    {
        // The port names must agree with the port hub and the inputs table in midiBytes(), or its
        // messages no longer meet these gates. The uids are just as tightly bound: f2 is named by
        // gates g2, g3 and g4, a learned link, scene 1, macro 1 and a learn target in midiBytes(),
        // so a renamed field has to change in all of them.
        auto const xml = juce::parseXML (R"(<RIG name="MIDI" tempo="120" follow="KEYS" masterLevel="1" lookahead="0" sceneBars="1">
  <FIELDS>
    <FIELD uid="f1" product="VARO NOTES" format="VST3" kind="MIDI TOOL" on="1" level="1"/>
    <FIELD uid="f2" product="VARO TONE" format="VST3" kind="INSTRUMENT" on="1" level="0.8"/>
    <FIELD uid="f3" product="VARO STEREO FX" format="VST3" kind="EFFECT" on="1" level="1"/>
  </FIELDS>
  <GATES>
    <GATE uid="g1" kind="midi" src="midiin:all" dst="field:f1" on="1" amount="1" channel="0" transpose="0"/>
    <GATE uid="g2" kind="midi" src="field:f1" dst="field:f2" on="1" amount="1" channel="0" transpose="0"/>
    <GATE uid="g3" kind="midi" src="midiin:KEYS" dst="field:f2" on="1" amount="1" channel="2" transpose="-12" lowest="36" highest="96"/>
    <GATE uid="g4" kind="audio" src="field:f2" dst="field:f3" on="1" amount="1" channel="0" transpose="0"/>
    <GATE uid="g5" kind="audio" src="field:f3" dst="out:1" on="1" amount="1" channel="0" transpose="0"/>
    <GATE uid="g6" kind="midi" src="midiin:PADS" dst="midiout:SYNTH" on="1" amount="1" channel="0" transpose="0"/>
  </GATES>
  <PORTS>
    <PORT dir="in" name="KEYS" on="1" clock="0"/>
    <PORT dir="in" name="PADS" on="1" clock="0"/>
    <PORT dir="out" name="SYNTH" on="1" clock="1"/>
  </PORTS>
  <LEARN>
    <LINK cc="7" channel="1" target="master"/>
    <LINK cc="10" channel="1" target="field:f2:pan"/>
    <LINK cc="20" channel="2" target="macro:1"/>
    <LINK cc="21" channel="2" target="scene:2"/>
    <LINK cc="22" channel="2" target="gate:g4:on"/>
  </LEARN>
  <SCENES>
    <SCENE slot="1" name="A" masterLevel="0.5"><FV uid="f2" level="0.2" pan="0" on="1"/></SCENE>
    <SCENE slot="2" name="B" masterLevel="1"><GV uid="g4" amount="0.5" on="1"/></SCENE>
  </SCENES>
  <MACROS>
    <MACRO slot="1" name="M" value="0"><MAP target="field:f2:level" lo="0" hi="1"/><MAP target="param:f2:0" lo="0.2" hi="0.9"/></MACRO>
  </MACROS>
</RIG>)");
        // parseXML gives null for malformed text, so the literal above has to stay well-formed.
        return juce::ValueTree::fromXml (*xml);
    }
} // namespace

//==============================================================================
juce::File scratch()
{
    struct Folder
    {
        Folder()
        {
            // The process id, and the search for an unused name, give runs side by side folders of
            // their own, such as varo-fuzz-4711.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("varo-fuzz-" + juce::String ((int) ::getpid()), {}, false);
            folder.createDirectory();
        }
        ~Folder()
        {
            // VARO_FUZZ_KEEP keeps the files of the last input, to look at.
            if (std::getenv ("VARO_FUZZ_KEEP") == nullptr)
                folder.deleteRecursively();
            else
                std::fprintf (stderr, "kept %s\n", folder.getFullPathName().toRawUTF8());
        }
        juce::File folder;
    };
    // Built on the first call and destroyed at normal process exit. running() builds its instance
    // out of this folder, so this static is finished earlier than that one and is destroyed after
    // it.
    static Folder f;
    return f.folder;
}

//==============================================================================
juce::String rigFile (std::uint8_t const* data, std::size_t size)
{
    // input holds the fuzzer's bytes, saved what a first engine wrote after loading them, and
    // again what a second engine wrote after loading saved. The final verdict compares the last
    // two, not the input, which may be written in a form the program would not write itself.
    auto const input = scratch().getChildFile ("input.moravel");
    auto const saved = scratch().getChildFile ("saved.moravel");
    auto const again = scratch().getChildFile ("again.moravel");
    input.replaceWithData (data, size);
    // With the earlier input's results gone, a save that wrote nothing cannot pass by way of a
    // leftover file.
    saved.deleteFile();
    again.deleteFile();

    // The fakes and ports stay outside the blocks below so that they outlive both engines, which
    // are handed them on construction.
    DemoFakes maker;
    NoPorts ports;
    juce::String problem;

    {
        Engine engine (maker.maker, ports);
        engine.prepareFor (2, 2, kRate, kBlock);

        juce::String error;
        auto const loaded = engine.loadRig (input, error);
        // A refusal is an accepted outcome, but only with this exact text. A new error message for
        // bad files in loadRig() has to be allowed here as well.
        if (! loaded && error != "NOT A RIG FILE")
            return "a refused file gave the error \"" + error + "\"";
        if (! loaded)
            return {};

        engine.prepareFor (2, 2, kRate, kBlock);
        askWhy (engine);
        if (problem = render (engine, maker, 4); problem.isNotEmpty())
            return problem;

        // Scenes, macros and controllers alter the running rig, so the rendering and the questions
        // are repeated afterwards. The save follows too, and therefore covers a rig that has been
        // played and driven, not one that was only loaded.
        driveStoredParts (engine);
        if (problem = render (engine, maker, 2); problem.isNotEmpty())
            return problem;
        askWhy (engine);

        if (! engine.saveRig (saved))
            return "a loaded rig could not be saved";
    }

    // What the program wrote, it reads back as the same rig.
    {
        // This engine shares no rig with the first, so what it writes to again can come only from
        // what it read in saved.
        Engine engine (maker.maker, ports);
        engine.prepareFor (2, 2, kRate, kBlock);
        juce::String error;
        if (! engine.loadRig (saved, error))
            return "the saved rig did not load again: " + error;
        if (! engine.saveRig (again))
            return "the saved rig could not be saved again";
    }

    // The same rig: the order of a tag's attributes may differ, as it follows
    // the rig that was loaded before.
    auto const first = text::readXml (saved), second = text::readXml (again);
    // The null tests come first because fromXml takes the dereferenced elements. isEquivalentTo
    // ignores the order of properties but compares children in order, so a gate that changed
    // places counts as a change.
    if (first == nullptr || second == nullptr
        || ! juce::ValueTree::fromXml (*first).isEquivalentTo (juce::ValueTree::fromXml (*second)))
        return "saving the saved rig again changed the rig";
    return {};
}

//==============================================================================
juce::String pluginsFile (std::uint8_t const* data, std::size_t size)
{
    auto const folder = scratch().getChildFile ("settings");
    folder.deleteRecursively();
    folder.createDirectory();

    // One input feeds two files: the bytes before the first zero become plugins.xml and those
    // after it plugins-scan.txt. The bytes a, b, 0, c give ab and c, and later zeros stay in the
    // second file.
    auto const split = std::find (data, data + size, std::uint8_t (0));
    folder.getChildFile ("plugins.xml").replaceWithData (data, (size_t) (split - data));
    // Without a zero byte no scan file is written at all, while a zero as the last byte writes an
    // empty one, so both beginnings can occur.
    if (split != data + size)
        folder.getChildFile ("plugins-scan.txt").replaceWithData (split + 1, (size_t) (data + size - split - 1));

    juce::String listed;
    {
        Catalog catalog (fakeFormats(), folder);
        for (auto const& p : catalog.products())
        {
            // Looks each listed product up with its format and without one, then tries to make it.
            // The results are not judged, since the list comes from the input and may name
            // products the fakes cannot make.
            ProductInfo found;
            catalog.find (p.name, p.format, found);
            catalog.find (p.name, {}, found);
            juce::String error;
            catalog.make (p, kRate, kBlock, error);
        }

        ProductInfo unknown;
        unknown.name = "VARO NOWHERE";
        unknown.identifier = "VST3-VARO NOWHERE-0-0";
        juce::String error;
        if (catalog.make (unknown, kRate, kBlock, error) != nullptr)
            return "a product that is nowhere was made";

        // The description is taken after the scan, and the catalog goes with the end of this
        // block, so the next one has only the files to start from.
        catalog.scan (false);
        listed = describeProducts (catalog.products());
    }

    // What the catalog wrote, a later start reads back as the same products.
    Catalog later (fakeFormats(), folder);
    if (auto const now = describeProducts (later.products()); now != listed)
        return "plugins.xml read back as other products:\n" + now + "\ninstead of\n" + listed;

    // This scan waits until the comparison is done because it may change the list. Its result is
    // not judged.
    later.scan (true);
    return {};
}

//==============================================================================
juce::String commandLine (std::uint8_t const* data, std::size_t size)
{
    juce::StringArray tokens;
    auto const* start = data;
    // Goes one step past the last byte so that the final token needs no closing zero, and tests
    // for the end before reading *p. The bytes a, 0, b give two tokens, a and b; no bytes at all
    // give a single empty token.
    for (auto const* p = data; p <= data + size; ++p)
    {
        if (p == data + size || *p == 0)
        {
            tokens.add (text::fromBytes (start, (size_t) (p - start)));
            start = p + 1;
        }
    }

    cli::wanted (tokens);
    auto const request = cli::parse (tokens);

    if (request.hasStemBars)
    {
        // Starting at -1 makes a reader that reports success without setting the value fail the
        // range test.
        int bars = -1;
        juce::String error;
        if (cli::readStemBars (request.exportStemBars, bars, error) && (bars < 0 || bars > cli::kMaxStemBars))
            return "bars of stems out of range: " + juce::String (bars);
    }

    if (! request.render)
        return {};

    // Both start out of range, as bars does above. A refusal has to come with a text; with one,
    // the input ends as passed.
    double seconds = -1.0;
    juce::int64 samples = -1;
    juce::String error;
    if (! cli::readSeconds (request.renderSeconds, seconds, samples, error))
        return error.isEmpty() ? "a refused number of seconds gave no reason" : juce::String();
    if (! std::isfinite (seconds) || seconds < 0.0 || samples < 0 || samples > cli::kMaxRenderSamples)
        return "seconds out of range: " + juce::String (seconds);

    // A render long enough to build the rig and play it, no longer. The rig is
    // a factory rig's name, else a fixed rig file: the program reads what the
    // user names, and the fuzzer should not roam the disk.
    if (samples > 8 * cli::kBlockSize)
        return {};

    // The input's own text replaces this path only if it matches a factory rig's name, in upper or
    // lower case.
    auto rigToken = scratch().getChildFile ("cli.moravel").getFullPathName();
    for (auto const& r : factory::rigs())
        if (r.name.equalsIgnoreCase (request.renderRig))
            rigToken = request.renderRig;
    // The file is built from the first factory rig when it is first needed and reused by later
    // inputs, as they share the scratch folder.
    if (juce::File::isAbsolutePath (rigToken) && ! juce::File (rigToken).existsAsFile())
    {
        DemoFakes maker;
        factory::rigs().front().build (maker.maker).createXml()->writeTo (juce::File (rigToken));
    }

    // A new set of fakes, so that the play head log read at the end covers this render only.
    DemoFakes maker;
    std::ostringstream out, err;
    cli::listProducts (maker.maker, out);
    auto const wav = scratch().getChildFile ("cli.wav");
    // By now the seconds have been accepted and the rig is known to be there, so a non-zero result
    // cannot be put down to the input.
    if (cli::render (maker.maker, rigToken, request.renderSeconds, wav, out, err) != 0)
        return "a render of a rig that exists failed: " + juce::String (err.str());
    return maker.playHead->problem();
}

//==============================================================================
namespace
{
    /** Where a MIDI input's byte stream goes once it is cut into messages. */
    struct PortStream
    {
        Engine& engine;
        juce::String port;

        // The concatenator calls this once for each complete message, and the engine gets it under
        // the port's name. A system exclusive message still under way goes to the method below and
        // is dropped there; it comes here when it is complete.
        void handleIncomingMidiMessage (PortStream*, juce::MidiMessage const& message) { engine.takePortMessage (port, message); }
        void handlePartialSysexMessage (PortStream*, juce::uint8 const*, int, double) {}
    };
}

// Plays the bytes as a small program: the low three bits of an opcode choose the action, and the
// bytes after it are its arguments, read as zero once the input has run out. Messages, audio
// blocks, timer calls, clock steps and user actions can so follow each other in any order.
juce::String midiBytes (std::uint8_t const* data, std::size_t size)
{
    // Indexed by the opcode's top two bits, so it needs four entries. KEYS and PADS are ports of
    // the hub, all is the word in the source of gate g1, and GONE is a port that neither the hub
    // nor the rig has.
    static juce::StringArray const inputs { "KEYS", "PADS", "all", "GONE" };

    DemoFakes maker;
    test::FakePortHub ports ({ "KEYS", "PADS" }, { "SYNTH" });
    Reader in (data, size);
    double nowMs = 1000.0;

    {
        Engine engine (maker.maker, ports);
        // The engine reads nowMs as its time, so that time stands still except where opcode 6
        // moves it, by 0 to 63.75 ms. The lambda holds a reference, which is why the variable is
        // declared outside the engine's block.
        engine.clock.now = [&nowMs] { return nowMs; };
        engine.prepareFor (2, 2, kRate, kBlock);
        engine.loadRigTree (midiRig(), "MIDI");
        engine.prepareFor (2, 2, kRate, kBlock);
        engine.clock.transport.store (TransportRequest::play);

        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        // One for each entry of inputs, because a concatenator keeps running status and unfinished
        // messages from chunk to chunk. A shared one would join halves from different ports.
        std::array<juce::MidiDataConcatenator, 4> streams { juce::MidiDataConcatenator (2048), juce::MidiDataConcatenator (2048),
                                                            juce::MidiDataConcatenator (2048), juce::MidiDataConcatenator (2048) };

        while (! in.atEnd())
        {
            auto const op = in.next();
            switch (op & 7)
            {
                case 0: case 1: case 2: case 3:
                {
                    // 1 to 7 bytes, or up to 255 after a length byte.
                    auto const port = (int) (op >> 6);
                    // Opcode 0x53 shows the layout: the low bits, 3, choose a whole message, the
                    // middle bits, 2, give 2 + 1 = 3 bytes, and the top bits, 1, name PADS. Middle
                    // bits of 7 make 8, which stands for a length in the next byte, 0 to 255.
                    auto length = (std::size_t) ((op >> 3) & 7) + 1;
                    if (length == 8)
                        length = in.next();
                    auto const bytes = in.take (length);
                    // A length byte of zero or the end of the input leaves nothing to send, and
                    // the whole-message branch reads b[0].
                    if (bytes.getSize() == 0)
                        break;

                    if ((op & 7) < 3)
                    {
                        // A chunk of the port's byte stream, cut into messages as a MIDI input cuts it.
                        PortStream stream { engine, inputs[port] };
                        // The PortStream lives only for this call, while the unfinished bytes stay
                        // in the port's concatenator, so a note split over two chunks still
                        // arrives as one message.
                        streams[(size_t) port].pushMidiData (bytes.getData(), (int) bytes.getSize(),
                                                             juce::Time::getMillisecondCounterHiRes() * 0.001,
                                                             &stream, stream);
                    }
                    else
                    {
                        // One message as a driver may hand it over whole: any bytes
                        // whose length fits their status.
                        auto const* b = static_cast<std::uint8_t const*> (bytes.getData());
                        auto const n = (int) bytes.getSize();
                        // Up to three bytes with a status from 0x80 to 0xEF must have that
                        // status's length: 0x90 passes with 3 and 0xC0 with 2, but 0xC0 with 3
                        // does not. As few bytes beginning with a data byte are left out. From
                        // 0xF0 up, or with more than three bytes, everything passes.
                        auto const fits = n > 3 || b[0] >= 0xF0
                                          || (b[0] >= 0x80 && juce::MidiMessage::getMessageLengthFromFirstByte (b[0]) == n);
                        if (fits)
                            engine.takePortMessage (inputs[port], juce::MidiMessage (b, n, juce::Time::getMillisecondCounterHiRes() * 0.001));
                    }
                    break;
                }
                case 4:
                {
                    buffer.clear();
                    midi.clear();
                    engine.processBlock (buffer, midi);
                    // The samples are judged after each block by the rule render() uses. The play
                    // head log is first looked at in the closing render().
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < kBlock; ++i)
                            if (auto const x = buffer.getSample (ch, i); ! std::isfinite (x) || std::abs (x) > kSafeLimit)
                                return "the output held " + juce::String (x);
                    break;
                }
                case 5:
                    // Nothing in this input runs a message loop, so the timer and the pending
                    // update are called by hand.
                    engine.timerCallback();
                    engine.handleUpdateNowIfNeeded();
                    break;
                case 6:
                    nowMs += (double) in.next() * 0.25;
                    break;
                case 7:
                {
                    // What the user may do meanwhile: learn, follow another input, arm a macro.
                    switch (in.next() % 6)
                    {
                        case 0: engine.learnTarget = "master"; break;
                        case 1: engine.learnTarget = "field:f2:level"; break;
                        case 2: engine.cancelLearn(); break;
                        case 3: engine.setFollow (inputs[in.next() % 3]); break;
                        case 4: engine.setFollow ({}); break;
                        case 5: engine.armMacroMap (in.next() % 3); break;
                    }
                    engine.handleUpdateNowIfNeeded();
                    break;
                }
            }
        }

        // Settles what the last opcodes left pending and plays two more blocks, so an input
        // without any audio opcode still has its effects rendered.
        engine.timerCallback();
        engine.handleUpdateNowIfNeeded();
        if (auto const problem = render (engine, maker, 2); problem.isNotEmpty())
            return problem;
    }
    return {};
}

//==============================================================================
juce::String settingsFile (std::uint8_t const* data, std::size_t size)
{
    // pluginsFile() uses the same folder, so it is emptied before the new file goes in.
    auto const folder = scratch().getChildFile ("settings");
    folder.deleteRecursively();
    folder.createDirectory();
    auto const file = folder.getChildFile ("settings.xml");
    file.replaceWithData (data, size);

    // As the application opens the settings file.
    if (! text::mendSettingsFile (file))
        return "a settings file could not be made safe to read";

    {
        // Opened only once mendSettingsFile() has accepted the file, an order kept for the second
        // reading too. The block ends before that reading, so this object no longer holds the
        // settings when they are read anew.
        juce::PropertiesFile settings (file, shell::settingsOptions());

        // Every setting, taken as the application takes it.
        shell::storedDeviceSetup (settings.getValue ("audio"));
        auto const scale = settings.getDoubleValue ("scale", 1.0);
        juce::ignoreUnused (scale);
        settings.getIntValue ("skin", 1);
        auto const rigPath = settings.getValue ("rigFile");
        // The setting may hold any text, and juce::File asserts on a path that is not absolute.
        if (juce::File::isAbsolutePath (rigPath))
            juce::File (rigPath).getFileName();

        // What it writes back at the end, it reads again the next time.
        settings.setValue ("rigFile", rigPath);
        // 1.25 is exact in binary and short in decimal, so it can be compared strictly after being
        // read back. The default of 0.0 used there makes a lost setting fail as well.
        settings.setValue ("scale", 1.25);
        if (! settings.saveIfNeeded())
            return "the settings could not be saved";
    }

    if (! text::mendSettingsFile (file) || ! file.existsAsFile())
        return "the settings file the program wrote was not safe to read";
    juce::PropertiesFile again (file, shell::settingsOptions());
    if (again.getDoubleValue ("scale", 0.0) != 1.25)
        return "a setting the program wrote was not read back";
    return {};
}

//==============================================================================
namespace
{
    /** The running instance of the second-launch input: one for the process,
        listening in a folder of its own. */
    struct Running
    {
        Running()
        {
            folder.createDirectory();
            // A failed claim leaves listening false, which secondLaunch() reports before it sends
            // anything.
            if (instance.claim() != SingleInstance::Claim::claimed)
                return;
            // The callback keeps the this pointer, so the object must stay where it was built;
            // running() holds it as a static.
            instance.startListening ([this] (juce::String const& line) { received.add (line); });
            listening = true;

            // A rig file a launch may name.
            rigFile.replaceWithText (R"(<RIG name="LAUNCHED"><FIELDS><FIELD uid="a" product="VARO TONE" format="VST3" kind="INSTRUMENT" on="1" level="1"/></FIELDS><GATES><GATE uid="b" kind="audio" src="field:a" dst="out:1" on="1" amount="1"/></GATES></RIG>)");
        }

        /** Sends the bytes as a launch does, and waits for what arrives. */
        bool send (void const* bytes, size_t size, juce::String& line)
        {
            // A line from an earlier input must not pass for the one these bytes bring.
            received.clear();
            auto const fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;

            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            auto const path = SingleInstance::socketFile (folder).getFullPathName().toStdString();
            // The struct starts zeroed and at most one byte less than the field is copied, so the
            // path stays zero-terminated.
            std::memcpy (address.sun_path, path.c_str(), std::min (path.size() + 1, sizeof (address.sun_path) - 1));
            auto ok = ::connect (fd, reinterpret_cast<sockaddr const*> (&address), sizeof (address)) == 0;
            for (size_t sent = 0; ok && sent < size;)
            {
                // A stream socket may take only part of the bytes, so the loop goes on from sent.
                // MSG_NOSIGNAL turns a closed peer into an error, which ends the loop with ok
                // false; without it a SIGPIPE could end the process.
                auto const n = ::send (fd, static_cast<char const*> (bytes) + sent, size - sent, MSG_NOSIGNAL);
                ok = n > 0;
                sent += ok ? (size_t) n : 0;
            }
            ::close (fd);
            return ok && waitForLine (line);
        }

        bool waitForLine (juce::String& line)
        {
            // Waits up to five seconds, running the message loop for 1 ms at a time so that a line
            // delivered through it can reach received. Only the first line is handed back, even if
            // more have come.
            auto const end = juce::Time::getMillisecondCounter() + 5000;
            while (received.isEmpty() && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (received.isEmpty())
                return false;
            line = received[0];
            return true;
        }

        // Members are built in the order they are declared, so folder has to stay above instance,
        // which is made from it.
        juce::File const folder { scratch().getChildFile ("instance") };
        // Unlike the scratch folder, this path carries no process id, so an input can name the
        // file in any run.
        juce::File const rigFile { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("varo-fuzz-launch.moravel") };
        SingleInstance instance { folder };
        juce::StringArray received;
        bool listening = false;
    };

    Running& running()
    {
        static Running r;
        return r;
    }
} // namespace

juce::String secondLaunch (std::uint8_t const* data, std::size_t size)
{
    auto& instance = running();
    if (! instance.listening)
        return "the instance does not listen";

    // 1. The bytes as they arrive at the running instance, from any process of the user.
    juce::String line;
    // send() reports failure when no line comes within its wait, so the listener has to pass on
    // something for whatever bytes it is sent.
    if (! instance.send (data, size, line))
        return "a launch's text did not arrive";

    auto const file = rigFileFromLaunch (line);
    // An empty File means that the launch names no rig. Anything else must be an existing file
    // with the rig ending before it goes to loadRig(); whether that load succeeds is not judged.
    if (file != juce::File())
    {
        if (! file.existsAsFile() || ! file.hasFileExtension (rig::kFileExtension))
            return "a launch named " + file.getFullPathName() + ", which is no rig file";

        DemoFakes maker;
        NoPorts ports;
        Engine engine (maker.maker, ports);
        engine.prepareFor (2, 2, kRate, kBlock);
        juce::String error;
        engine.loadRig (file, error);
    }

    // 2. The bytes as a later launch's arguments (separated by zero bytes):
    //    what it hands over arrives as it was sent.
    std::vector<std::string> arguments { "varo-moravel" };
    std::string current;
    for (std::size_t i = 0; i <= size; ++i)
    {
        // The end counts as a separator, so the last argument needs no zero byte, and empty
        // arguments are kept: the bytes a, 0, 0, b give a, an empty one and b.
        if (i == size || data[i] == 0)
        {
            arguments.push_back (current);
            current.clear();
        }
        else
        {
            current.push_back ((char) data[i]);
        }
    }
    // Filled only once arguments is complete, since a further push_back could move the strings and
    // leave earlier c_str() pointers dangling.
    std::vector<char const*> argv;
    for (auto const& a : arguments)
        argv.push_back (a.c_str());

    auto const commandLine = commandLineOf ((int) argv.size(), argv.data());
    shell::tokens (commandLine);
    // Drops the line of the first half, which waitForLine() would otherwise return at once.
    instance.received.clear();
    if (SingleInstance::handOver (instance.folder, commandLine, 0) == SingleInstance::HandOver::nobody)
        return "a launch could not hand its command line over";
    juce::String handed;
    if (! instance.waitForLine (handed))
        return "a handed-over command line did not arrive";
    if (handed != commandLine)
        return "a handed-over command line arrived changed";
    return {};
}

//==============================================================================
namespace
{
    /** Counts the framework's assertions while it lives, passing every line on. */
    class AssertionCount final : public juce::Logger
    {
    public:
        // Takes over as the current logger and puts the former one back at the end, so nested
        // objects of this kind must go in the reverse order of their making.
        AssertionCount() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
        ~AssertionCount() override { juce::Logger::setCurrentLogger (previous); }

        int count = 0;

    private:
        void logMessage (juce::String const& message) override
        {
            count += message.startsWith ("JUCE Assertion failure") ? 1 : 0;
            if (previous != nullptr)
                previous->writeToLog (message);
        }

        juce::Logger* const previous;
    };
}

// Tests fitsVst3Host() by its consequences: a state it refuses ends the input as passed, while one
// it lets through is taken apart step by step and must do so within its bounds and without an
// assertion.
juce::String productState (std::uint8_t const* data, std::size_t size)
{
    // The host's state around it, as a rig file keeps the product's sound.
    juce::XmlElement host ("VST3PluginState");
    // The fuzzer's bytes become the component's part in base64; the controller's part is present
    // but empty.
    host.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (data, size).toBase64Encoding());
    host.createNewChildElement ("IEditController")->addTextElement (juce::MemoryBlock().toBase64Encoding());
    juce::MemoryBlock stored;
    juce::AudioProcessor::copyXmlToBinary (host, stored);
    if (! state::fitsVst3Host (stored.getData(), stored.getSize()))
        return {};

    // What the framework's VST3 wrapper then does with the component's bytes.
    AssertionCount assertions;
    auto const* bytes = reinterpret_cast<char const*> (data);
    constexpr char marker[] = "JUCEPrivateData";
    // sizeof counts the literal's closing zero, which is not compared, so the length is 15.
    constexpr std::size_t markerSize = sizeof (marker) - 1;
    auto part = (juce::uint64) size;
    // The least size of marker plus 8 keeps both the comparison and the 8-byte size field ahead of
    // the marker inside the data.
    if (size >= markerSize + 8 && std::memcmp (bytes + size - markerSize, marker, markerSize) == 0)
    {
        auto const privateSize = juce::ByteOrder::littleEndianInt64 (bytes + size - markerSize - 8);
        // The test of size comes first, so the unsigned subtraction after it cannot wrap. A state
        // of 100 bytes may hold at most 100 - 15 - 16 = 69 private bytes.
        if (size < markerSize + 16 || privateSize > (juce::uint64) (size - markerSize - 16))
            return "the wrapper's private data was let through with a size the state does not hold";
        // Moves part back to the start of the private tree. With size 100 and privateSize 20 that
        // is 100 - 20 - 15 - 8 = 57, the tree fills bytes 57 to 76, and the 8 taken off further
        // down leave 49 bytes for the product.
        part -= privateSize + markerSize + 8;
        if (privateSize > 0)
        {
            auto const tree = juce::ValueTree::readFromData (bytes + part, (std::size_t) privateSize);
            (void) static_cast<bool> (tree.getProperty ("Bypass", juce::var (false)));
        }
        part -= 8;
    }

    // What a demo product reads of its own part.
    if (part > 0)
        (void) demo::readStateXml (bytes, (int) part);

    // Asked only after both readers have run, as an assertion in either one counts against the
    // state.
    if (assertions.count > 0)
        return "a state that was let through made the framework assert";
    return {};
}

} // namespace varo::moravel::fuzz
