// Rig files: the products' states in the fields, the file's exact form, save
// and load round trips, foreign files, loading as one undo step, and saves
// that fail without harming the file already there.

#include <gtest/gtest.h>

#include "engine/rig/MoravelText.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/graph/MoravelFieldNode.h"
#include "fakes/FakeProducts.h"
#include "support/FileSizeLimit.h"
#include "support/UndoTitles.h"

namespace varo::moravel
{
namespace
{
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

    // The uids are fixed so that gates, scene values and expectations can name the same field. The
    // tests expect a live product for toneUid and fxUid, a field without a product for goneUid,
    // and a box on the desk for boxUid.
    juce::String const toneUid { "0000000001" };
    juce::String const fxUid { "0000000002" };
    juce::String const goneUid { "0000000003" };
    juce::String const boxUid { "0000000004" };

    // Nine is the length of the word without its terminating zero. JUCE's own base64 form puts the
    // byte count and a dot before the data, so this text starts with "9." and standard base64
    // decoders can't read it.
    juce::String const goneState = juce::MemoryBlock ("elsewhere", 9).toBase64Encoding();

    // Properties are set with a null undo manager, so building a rig leaves no history behind.
    // Values keep the type given here (bool, int, double or text) until the tree has been through
    // a file.
    juce::ValueTree element (juce::Identifier const& type, std::initializer_list<std::pair<char const*, juce::var>> properties)
    {
        juce::ValueTree v { type };
        for (auto const& [name, value] : properties)
            v.setProperty (name, value, nullptr);
        return v;
    }

    /** A rig that uses every part of the schema, and a little outside it: a
        product field, a return, a product this computer lacks (with a state of
        its own), a box on the desk, gates, a port, a learned link, a scene and a macro. */
    juce::ValueTree sampleRig (juce::String const& name = "SAMPLE")
    {
        // rig::empty already brings the FIELDS, GATES, PORTS and LEARN containers; SCENES and
        // MACROS are appended by hand further down. A ValueTree is a handle to shared data, so
        // appending to `fields` or `gates` changes `r` itself.
        auto r = rig::empty (name);
        auto fields = r.getChildWithName (rig::FIELDS);
        // The level is a float widened to double, 0.6000000238418579 rather than 0.6. A save or
        // load that rounds its numbers would therefore show up in the exact comparisons below.
        fields.appendChild (element (rig::FIELD, { { "uid", toneUid }, { "product", "VARO TONE" }, { "format", "VST3" },
                                                   { "kind", "INSTRUMENT" }, { "on", true }, { "level", (double) 0.6f } }),
                            nullptr);
        fields.appendChild (element (rig::FIELD, { { "uid", fxUid }, { "product", "VARO STEREO FX" }, { "format", "VST3" },
                                                   { "kind", "EFFECT" }, { "on", true }, { "level", 1.0 }, { "ret", true } }),
                            nullptr);
        // Both format and stateFormat differ from the live products' VST3, and the field carries a
        // state already. A capture that touched fields without a product would change at least one
        // of them.
        fields.appendChild (element (rig::FIELD, { { "uid", goneUid }, { "product", "VARO GONE" }, { "format", "AudioUnit" },
                                                   { "kind", "INSTRUMENT" }, { "on", false }, { "level", 1.0 },
                                                   { "state", goneState }, { "stateFormat", "AudioUnit" } }),
                            nullptr);
        // A box has an empty format and no state property at all; the capture test checks that
        // both stay that way.
        fields.appendChild (element (rig::FIELD, { { "uid", boxUid }, { "product", "DRUM BOX" }, { "format", "" },
                                                   { "kind", "HARDWARE" }, { "on", true }, { "level", 1.0 }, { "hwPort", "" },
                                                   { "hwChannel", 10 }, { "hwPair", 2 }, { "late", 5.0 } }),
                            nullptr);

        auto gates = r.getChildWithName (rig::GATES);
        gates.appendChild (element (rig::GATE, { { "uid", "00000000a1" }, { "kind", "audio" }, { "src", "field:" + toneUid },
                                                 { "dst", "out:1" }, { "on", true }, { "amount", 1.0 }, { "channel", 0 },
                                                 { "transpose", 0 } }),
                           nullptr);
        gates.appendChild (element (rig::GATE, { { "uid", "00000000a2" }, { "kind", "audio" }, { "src", "field:" + toneUid },
                                                 { "dst", "field:" + fxUid }, { "on", true }, { "amount", (double) 0.35f },
                                                 { "channel", 0 }, { "transpose", 0 } }),
                           nullptr);
        // This gate carries a non-zero transpose and the optional octUp, which the two audio gates
        // leave out, so both forms go through the file.
        gates.appendChild (element (rig::GATE, { { "uid", "00000000a3" }, { "kind", "midi" }, { "src", "midiin:all" },
                                                 { "dst", "field:" + toneUid }, { "on", true }, { "amount", 1.0 },
                                                 { "channel", 0 }, { "transpose", -12 }, { "octUp", true } }),
                           nullptr);

        r.getChildWithName (rig::PORTS)
            .appendChild (element (rig::PORT, { { "dir", "in" }, { "name", "KEYS" }, { "on", false }, { "clock", false } }),
                          nullptr);
        r.getChildWithName (rig::LEARN)
            .appendChild (element (rig::LINK, { { "cc", 7 }, { "channel", 1 }, { "target", "master" } }), nullptr);

        // A scene refers to fields and gates by uid. Its values differ on purpose from the live
        // ones, for example gate a2 at 0.25 and off against 0.35 and on, so mixing the two up
        // can't go unnoticed.
        auto scene = element (rig::SCENE, { { "slot", 1 }, { "name", "SCENE 1" }, { "masterLevel", 1.0 } });
        scene.appendChild (element (rig::FV, { { "uid", toneUid }, { "level", 0.5 }, { "pan", 0.0 }, { "on", true } }), nullptr);
        scene.appendChild (element (rig::GV, { { "uid", "00000000a2" }, { "amount", 0.25 }, { "on", false } }), nullptr);
        juce::ValueTree scenes { rig::SCENES };
        scenes.appendChild (scene, nullptr);
        r.appendChild (scenes, nullptr);

        auto macro = element (rig::MACRO, { { "slot", 1 }, { "name", "MACRO 1" }, { "value", 0.5 } });
        macro.appendChild (element (rig::MAP, { { "target", "master" }, { "lo", 0.0 }, { "hi", 1.0 } }), nullptr);
        juce::ValueTree macros { rig::MACROS };
        macros.appendChild (macro, nullptr);
        r.appendChild (macros, nullptr);

        // Outside the schema: carried along untouched.
        r.appendChild (element ("NOTES", { { "text", "bring the long cable" } }), nullptr);
        // A property on the root, next to the foreign NOTES child, so that both kinds of unknown
        // content are covered by the comparisons of the whole XML.
        r.setProperty ("comment", "kept as it is", nullptr);
        return r;
    }

    test::FakeProduct* fakeIn (FieldNode* node)
    {
        // A null node, a node without an instance and an instance of another class all give null,
        // since dynamic_cast passes null through. One ASSERT_NE on the result covers the three
        // cases.
        return node != nullptr ? dynamic_cast<test::FakeProduct*> (node->instance.get()) : nullptr;
    }

    juce::String stateOf (FieldNode* node)
    {
        // The node must not be null; callers look it up and check it first. The state is asked for
        // at the moment of the call, so the result follows later changes to the product.
        juce::MemoryBlock block;
        node->getStateInformation (block);
        return block.toBase64Encoding();
    }

    juce::String xmlOf (juce::ValueTree const& tree)
    {
        // The tree must be valid, because createXml returns null for an invalid one. The default
        // text format writes the XML header and CR LF line ends, which is why this string can be
        // compared directly with a saved file.
        return tree.createXml()->toString();
    }

    /** A copy without the product states that a capture adds. */
    juce::ValueTree withoutStates (juce::ValueTree const& rigTree)
    {
        // createCopy copies deeply, so the engine's own tree keeps its states. The loop variable
        // is a handle into the copy, and removing a property through it changes the copy.
        auto copy = rigTree.createCopy();
        for (auto f : copy.getChildWithName (rig::FIELDS))
        {
            // This also strips the stored state of a field without a product, which no capture
            // wrote. Tests that compare this way have to check that state separately.
            f.removeProperty (rig::state, nullptr);
            f.removeProperty (rig::stateFormat, nullptr);
        }
        return copy;
    }

    using test::FileSizeLimit;

    //==========================================================================
    class RigFiles : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Each test gets a folder of its own, under a name not yet taken. If the folder can't
            // be made, the fatal assertion makes GoogleTest skip the test body.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("varo-rig-files", "", false);
            ASSERT_TRUE (folder.createDirectory());
            engine.prepareFor (2, 2, 48000.0, 512);
        }

        // A file left read-only by a test doesn't stop this: on POSIX systems, deleting a file
        // needs write permission on its folder, not on the file.
        void TearDown() override { folder.deleteRecursively(); }

        /** Loads the sample rig and forgets the history. */
        void loadSample (Engine& e, juce::String const& name = "SAMPLE")
        {
            // The load is itself an undo step. Clearing the history afterwards lets a test read
            // canUndo() as "something was recorded since the sample was opened".
            e.loadRigTree (sampleRig (name), "OPENED");
            e.undo.clearUndoHistory();
        }

        /** The fake product inside the field's live node, or null. */
        static test::FakeProduct* product (Engine& e, juce::String const& uid) { return fakeIn (e.fieldNode (uid)); }

        // The engine is built from maker and ports, so they are declared before it: members are
        // constructed in this order and destroyed in reverse, and both outlive the engine.
        test::FakeMaker maker;
        NoPorts ports;
        Engine engine { maker, ports };
        juce::File folder;
    };

    //==========================================================================
    TEST_F (RigFiles, CaptureWritesEachLiveProductsStateWithoutUndo)
    {
        // The products are changed after the load, so the states expected below can't be ones that
        // the load left in the fields.
        loadSample (engine);
        auto* tone = engine.fieldNode (toneUid);
        auto* fx = engine.fieldNode (fxUid);
        ASSERT_NE (fakeIn (tone), nullptr);
        ASSERT_NE (fakeIn (fx), nullptr);
        fakeIn (tone)->stateText = "warm";
        fakeIn (fx)->setParameter ("side", 0.5f);

        // A field saved from another format takes the live one at the capture.
        engine.field (toneUid).setProperty (rig::format, "AudioUnit", nullptr);

        // Called directly rather than through saveRig, so the history check at the end concerns
        // the capture alone.
        engine.captureStates();

        // The captured text is compared with what the live node gives now; nothing has changed the
        // products between the capture and this loop.
        for (auto const& [uid, node] : { std::pair (toneUid, tone), std::pair (fxUid, fx) })
        {
            SCOPED_TRACE (uid);
            auto const f = engine.field (uid);
            EXPECT_EQ (f[rig::state].toString(), stateOf (node));
            EXPECT_EQ (f[rig::stateFormat].toString(), "VST3");
            EXPECT_EQ (f[rig::format].toString(), "VST3");
        }

        // Equal text alone wouldn't show that the state can be used. The product is first set to
        // "changed", so "warm" can only come back from the decoded bytes.
        juce::MemoryBlock decoded;
        ASSERT_TRUE (decoded.fromBase64Encoding (engine.field (toneUid)[rig::state].toString()));
        fakeIn (tone)->stateText = "changed";
        fakeIn (tone)->setStateInformation (decoded.getData(), (int) decoded.getSize());
        EXPECT_EQ (fakeIn (tone)->stateText, "warm");

        // Without a product its stored state stays; a box has none to give.
        auto const gone = engine.field (goneUid);
        EXPECT_EQ (gone[rig::state].toString(), goneState);
        EXPECT_EQ (gone[rig::stateFormat].toString(), "AudioUnit");
        EXPECT_EQ (gone[rig::format].toString(), "AudioUnit");
        // The state is tested with hasProperty, because a missing property and an empty one both
        // read as "". An empty state written into a box would count as a failure.
        auto const box = engine.field (boxUid);
        EXPECT_FALSE (box.hasProperty (rig::state));
        EXPECT_EQ (box[rig::format].toString(), "");

        // The format was changed above with a null undo manager, so a step found here could only
        // come from the capture.
        EXPECT_FALSE (engine.undo.canUndo());
    }

    TEST_F (RigFiles, AnElementOfAnotherTagWithAFieldsUidNeitherTakesNorHidesItsState)
    {
        // A hand-edited file: a stray element before the field, with its uid.
        auto const file = folder.getChildFile ("stray.moravel");
        // Both stray elements stand before the real ones and share their uids. A lookup that
        // compared uids without the tag would stop at FIELJ or GATX, and the sound would be stored
        // in the wrong element.
        ASSERT_TRUE (file.replaceWithText (R"(<RIG name="STRAY"><FIELDS>)"
                                           R"(<FIELJ uid="0000000001" product="VARO TONE" format="VST3" kind="INSTRUMENT" on="1"/>)"
                                           R"(<FIELD uid="0000000001" product="VARO TONE" format="VST3" kind="INSTRUMENT" on="1" level="1"/>)"
                                           R"(</FIELDS><GATES><GATX uid="00000000a1" kind="audio" src="field:0000000001" dst="out:1"/>)"
                                           R"(<GATE uid="00000000a1" kind="audio" src="field:0000000001" dst="out:1" on="1" amount="0.5"/>)"
                                           R"(</GATES></RIG>)"));
        juce::String error;
        ASSERT_TRUE (engine.loadRig (file, error)) << error;
        EXPECT_TRUE (engine.field ("0000000001").hasType (rig::FIELD));
        EXPECT_TRUE (engine.gate ("00000000a1").hasType (rig::GATE));
        ASSERT_NE (product (engine, "0000000001"), nullptr);
        // The text is set after the load, so the second engine can only get it from a state that
        // the save wrote into the file.
        product (engine, "0000000001")->stateText = "the sound of the field";
        ASSERT_TRUE (engine.saveRig (file));

        // The field's sound comes back with the field.
        Engine again { maker, ports };
        again.prepareFor (2, 2, 48000.0, 512);
        ASSERT_TRUE (again.loadRig (file, error)) << error;
        ASSERT_NE (product (again, "0000000001"), nullptr);
        EXPECT_EQ (product (again, "0000000001")->stateText, "the sound of the field");
        EXPECT_FALSE (again.rigTree.getChildWithName (rig::FIELDS).getChildWithName ("FIELJ").hasProperty (rig::state));
    }

    TEST_F (RigFiles, TheFileIsTheRigsXmlWithCrLfAndBooleansAsDigits)
    {
        loadSample (engine);
        product (engine, toneUid)->stateText = "warm";

        auto const file = folder.getChildFile ("sample.moravel");
        ASSERT_TRUE (engine.saveRig (file));
        // A successful save makes its target the current rig file.
        EXPECT_EQ (engine.rigFile, file);

        auto const text = file.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
        EXPECT_TRUE (text.contains ("\r\n"));
        // With the CR LF pairs taken out, no single CR or LF may remain. Together with the check
        // before it, this shows that the file doesn't mix line ends.
        EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));
        // The tree is read after the save, when it already holds the captured states. The file
        // must be exactly that tree's XML, with nothing added for the file alone.
        EXPECT_EQ (text, xmlOf (engine.rigTree));

        auto const xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "RIG");

        auto const* fields = xml->getChildByName ("FIELDS");
        ASSERT_NE (fields, nullptr);
        auto const* tone = fields->getChildByAttribute ("uid", toneUid);
        auto const* gone = fields->getChildByAttribute ("uid", goneUid);
        ASSERT_NE (tone, nullptr);
        ASSERT_NE (gone, nullptr);
        EXPECT_EQ (tone->getStringAttribute ("on"), "1");
        EXPECT_EQ (gone->getStringAttribute ("on"), "0");
        // The exact double has to come back, not something close to it: a writer that shortened
        // the number to 0.6 would fail here.
        EXPECT_EQ (tone->getDoubleAttribute ("level"), 0.6000000238418579);
        EXPECT_EQ (tone->getStringAttribute ("state"), stateOf (engine.fieldNode (toneUid)));
        // The part before the dot is the byte count of JUCE's base64 form. Standard base64 has no
        // such prefix and would put letters here.
        EXPECT_TRUE (tone->getStringAttribute ("state").upToFirstOccurrenceOf (".", false, false).containsOnly ("0123456789"));
        EXPECT_EQ (tone->getStringAttribute ("stateFormat"), "VST3");
        EXPECT_EQ (xml->getChildByName ("NOTES")->getStringAttribute ("text"), "bring the long cable");

        // A second save replaces the file and leaves nothing else beside it.
        product (engine, toneUid)->stateText = "cold";
        ASSERT_TRUE (engine.saveRig (file));
        EXPECT_TRUE (file.loadFileAsString().contains (stateOf (engine.fieldNode (toneUid))));
        // Hidden files are counted as well, so a temporary file left by either save would make
        // this 2.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
    }

    TEST_F (RigFiles, SaveLoadAndSaveAgainGiveTheIdenticalFile)
    {
        loadSample (engine);
        product (engine, toneUid)->stateText = "warm";

        auto const first = folder.getChildFile ("first.moravel");
        ASSERT_TRUE (engine.saveRig (first));

        // The second engine has its own graph and products, so the text "warm" has to travel
        // through the file and can't be left over from the first engine.
        Engine other { maker, ports };
        other.prepareFor (2, 2, 48000.0, 512);
        juce::String error;
        ASSERT_TRUE (other.loadRig (first, error)) << error;
        EXPECT_EQ (other.rigFile, first);
        ASSERT_NE (product (other, toneUid), nullptr);
        EXPECT_EQ (product (other, toneUid)->stateText, "warm");

        // The sub folder doesn't exist yet; saveRig has to create the missing parent before it
        // writes.
        auto const second = folder.getChildFile ("sub folder/second.moravel");
        ASSERT_TRUE (other.saveRig (second));
        EXPECT_EQ (other.rigFile, second);

        juce::MemoryBlock a, b;
        ASSERT_TRUE (first.loadFileAsData (a));
        ASSERT_TRUE (second.loadFileAsData (b));
        // Two empty files would also be equal, so the size is checked before the contents.
        EXPECT_GT (a.getSize(), 0u);
        EXPECT_TRUE (a == b) << first.loadFileAsString() << "\n----\n" << second.loadFileAsString();
    }

    TEST_F (RigFiles, ALoadedFileGivesBackEveryPartOfTheRig)
    {
        loadSample (engine);
        auto const file = folder.getChildFile ("all of it.moravel");
        ASSERT_TRUE (engine.saveRig (file));
        // Copied after the save, so the copy includes the states that the save captured into the
        // tree.
        auto const saved = engine.rigTree.createCopy();

        // This engine loads without a call to prepareFor, so the rig must come back in full before
        // any audio settings are given.
        Engine other { maker, ports };
        juce::String error;
        ASSERT_TRUE (other.loadRig (file, error));
        // The title is made from the file name in capitals, not from the rig's name, which is
        // still SAMPLE here.
        EXPECT_EQ (test::lastTitle (other.undo), "RIG ALL OF IT");

        // Read back, every property is text; the texts are those written.
        EXPECT_EQ (xmlOf (other.rigTree), xmlOf (saved));
        // The last argument is the fallback for a missing property. It is the opposite of the
        // expected value, so a lost "on" fails instead of passing by default.
        EXPECT_TRUE (rig::getBool (other.field (toneUid), rig::on, false));
        EXPECT_FALSE (rig::getBool (other.field (goneUid), rig::on, true));
        EXPECT_EQ (rig::getDouble (other.field (toneUid), rig::level, 0.0), (double) 0.6f);
        EXPECT_EQ (other.field (goneUid)[rig::state].toString(), goneState);
    }

    TEST_F (RigFiles, AStateFromAnotherFormatIsNotAppliedAndTheNextSaveWritesTheLiveFormat)
    {
        // The stored bytes come from a real fake tone, so the product could read them if they were
        // handed over. An empty stateText after the load therefore means that the state was
        // withheld for its format, not that it was unreadable.
        auto stored = test::makeFakeTone();
        stored->stateText = "from the audio unit";
        juce::MemoryBlock block;
        stored->getStateInformation (block);

        auto r = rig::empty ("MOVED");
        r.getChildWithName (rig::FIELDS)
            .appendChild (element (rig::FIELD, { { "uid", toneUid }, { "product", "VARO TONE" }, { "format", "AudioUnit" },
                                                 { "kind", "INSTRUMENT" }, { "on", true }, { "level", 1.0 },
                                                 { "state", block.toBase64Encoding() }, { "stateFormat", "AudioUnit" } }),
                          nullptr);
        auto const file = folder.getChildFile ("moved.moravel");
        ASSERT_TRUE (file.replaceWithText (xmlOf (r)));

        juce::String error;
        ASSERT_TRUE (engine.loadRig (file, error));
        ASSERT_NE (product (engine, toneUid), nullptr);
        EXPECT_EQ (product (engine, toneUid)->stateText, "");

        ASSERT_TRUE (engine.saveRig (file));
        auto const xml = juce::parseXML (file.loadFileAsString());
        ASSERT_NE (xml, nullptr);
        auto const* saved = xml->getChildByName ("FIELDS")->getChildElement (0);
        // The live product is VST3, so the save overwrites all three properties together: format,
        // stateFormat and state. A new state under the old stateFormat would be refused at the
        // next load.
        EXPECT_EQ (saved->getStringAttribute ("format"), "VST3");
        EXPECT_EQ (saved->getStringAttribute ("stateFormat"), "VST3");
        EXPECT_EQ (saved->getStringAttribute ("state"), stateOf (engine.fieldNode (toneUid)));
    }

    //==========================================================================
    struct ForeignFile
    {
        char const* label;
        char const* content;  // null: no file at all; "/": a folder
    };

    // GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
    // ForeignFile. Without it, a failure would print the struct as raw bytes.
    void PrintTo (ForeignFile const& f, std::ostream* os)
    {
        *os << f.label;
    }

    // WithParamInterface adds the parameter to the existing fixture, so each case gets a fresh
    // folder and engine from RigFiles.
    class ForeignFiles : public RigFiles, public ::testing::WithParamInterface<ForeignFile>
    {
    };

    TEST_P (ForeignFiles, AreNotRigFilesAndChangeNothing)
    {
        loadSample (engine);
        // The file is never created; the path is just a value that a refused load must leave
        // alone.
        engine.rigFile = folder.getChildFile ("current.moravel");
        auto const before = xmlOf (engine.rigTree);

        auto const file = folder.getChildFile ("foreign.moravel");
        if (GetParam().content != nullptr)
        {
            if (juce::String (GetParam().content) == "/")
                ASSERT_TRUE (file.createDirectory());
            else
                ASSERT_TRUE (file.replaceWithText (GetParam().content));
        }

        // The callback is installed after the sample was loaded, so it can only report fields
        // dropped by the refused load.
        bool gone = false;
        engine.onFieldGone = [&gone] (juce::String const&) { gone = true; };

        // The error starts with other text, so the check below proves that the refusal writes its
        // message. The rig's XML, the history and the rig file are then compared in turn, because
        // a load could change any of them before it gives up.
        juce::String error { "untouched" };
        EXPECT_FALSE (engine.loadRig (file, error));
        EXPECT_EQ (error, "NOT A RIG FILE");
        EXPECT_EQ (xmlOf (engine.rigTree), before);
        EXPECT_FALSE (engine.undo.canUndo());
        EXPECT_EQ (engine.rigFile, folder.getChildFile ("current.moravel"));
        EXPECT_FALSE (gone);
    }

    // The labels become part of the test names, so they must be unique and use only letters,
    // digits and underscores. The cases range from well-formed XML with the wrong root, through
    // text that doesn't parse, to paths with no readable file.
    INSTANTIATE_TEST_SUITE_P (
        Cases, ForeignFiles,
        ::testing::Values (ForeignFile { "AnotherRoot", "<?xml version=\"1.0\"?>\r\n<PRESET name=\"x\"><FIELDS/></PRESET>" },
                           ForeignFile { "ARootThatOnlyStartsWithRig", "<RIGS/>" },
                           ForeignFile { "PlainText", "tempo 120, two fields" },
                           ForeignFile { "BrokenXml", "<RIG name=\"x\"><FIELDS>" },
                           ForeignFile { "EmptyFile", "" },
                           ForeignFile { "NoFile", nullptr },
                           ForeignFile { "AFolder", "/" }),
        [] (auto const& info) { return std::string (info.param.label); });

    TEST_F (RigFiles, ALowerCaseRootLoadsAndMissingContainersAreAddedAfterThePresentOnes)
    {
        auto const file = folder.getChildFile ("hand made.moravel");
        ASSERT_TRUE (file.replaceWithText ("<rig name=\"HAND MADE\"><FIELDS/><NOTES text=\"x\"/></rig>"));

        juce::String error;
        ASSERT_TRUE (engine.loadRig (file, error));
        EXPECT_EQ (engine.rigTree.getType(), rig::RIG);
        EXPECT_EQ (engine.rigTree[rig::name].toString(), "HAND MADE");
        // The file gives no tempo, and the load doesn't fill one in. Missing containers are added,
        // missing properties of the root are not.
        EXPECT_FALSE (engine.rigTree.hasProperty (rig::tempo));

        juce::StringArray types;
        for (auto const& child : engine.rigTree)
            types.add (child.getType().toString());
        // The unknown NOTES keeps its place behind FIELDS, and GATES, PORTS and LEARN follow in
        // that order. SCENES and MACROS are not among the containers a load adds.
        EXPECT_EQ (types, juce::StringArray ({ "FIELDS", "NOTES", "GATES", "PORTS", "LEARN" }));
        EXPECT_EQ (engine.rigFile, file);
        EXPECT_EQ (test::lastTitle (engine.undo), "RIG HAND MADE");
    }

    // Older tools wrote rig files in Latin-1 (Windows-1252): the letters of
    // such a file are read as they were meant, and saved again as UTF-8.
    TEST_F (RigFiles, ALatin1FileKeepsItsLettersThroughALoadAndASave)
    {
        auto const file = folder.getChildFile ("older tool.moravel");
        // The header names ISO-8859-1, where bytes 0x80 and 0x96 are control codes. In
        // Windows-1252 they are the euro sign and the en dash, and those are what the expected
        // name below asks for.
        std::string const latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                   "<RIG name=\"CAF\xC9 M\xDCNCHEN \x80 \x96 \xBD\"><NOTES text=\"se\xF1or\"/></RIG>\n";
        // Written as raw data, because replaceWithText would encode the string anew and the
        // single-byte letters would be lost before the test begins.
        ASSERT_TRUE (file.replaceWithData (latin1.data(), latin1.size()));

        juce::String error;
        ASSERT_TRUE (engine.loadRig (file, error)) << error;
        auto const name = juce::String (juce::CharPointer_UTF8 ("CAF\xC3\x89 M\xC3\x9C" "NCHEN \xE2\x82\xAC \xE2\x80\x93 \xC2\xBD"));
        EXPECT_EQ (engine.rigTree[rig::name].toString(), name);

        auto const saved = folder.getChildFile ("saved.moravel");
        ASSERT_TRUE (engine.saveRig (saved));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (saved.loadFileAsData (bytes));
        // The raw bytes are checked before they become a String, since the conversion could hide
        // an invalid sequence.
        EXPECT_TRUE (text::isUtf8 (bytes.getData(), bytes.getSize()));
        auto const written = juce::String::fromUTF8 (static_cast<char const*> (bytes.getData()), (int) bytes.getSize());
        // U+FFFD stands for a letter that couldn't be decoded. It is looked for both as its three
        // UTF-8 bytes and as a character reference, because XML may hold it in either form.
        EXPECT_FALSE (written.contains (juce::CharPointer_UTF8 ("\xEF\xBF\xBD")) || written.contains ("&#65533;"))
            << "a letter became U+FFFD: " << written;

        Engine again { maker, ports };
        ASSERT_TRUE (again.loadRig (saved, error)) << error;
        EXPECT_EQ (again.rigTree[rig::name].toString(), name);
        EXPECT_EQ (again.rigTree.getChildWithName ("NOTES")["text"].toString(), juce::String (juce::CharPointer_UTF8 ("se\xC3\xB1or")));
    }

    //==========================================================================
    TEST_F (RigFiles, UndoingALoadBringsBackTheEarlierRigWithItsProductsStates)
    {
        loadSample (engine, "EARLIER");
        // Taken without states, since the load about to happen captures new ones into the outgoing
        // rig and the trees would otherwise differ.
        auto const before = withoutStates (engine.rigTree);
        auto* tone = engine.fieldNode (toneUid);
        fakeIn (tone)->stateText = "the earlier sound";
        // Read now and kept as text, because the load removes the node that `tone` points to.
        auto const earlierState = stateOf (tone);

        auto const file = folder.getChildFile ("el rio.moravel");
        test::FakeMaker none { test::FakeMaker::Empty {} };
        // The rig is picked by its position, and the expected name EL RIO depends on it:
        // reordering the factory list breaks this test.
        ASSERT_TRUE (file.replaceWithText (xmlOf (factory::rigs()[2].build (none))));

        juce::String error;
        ASSERT_TRUE (engine.loadRig (file, error));
        EXPECT_EQ (engine.rigTree[rig::name].toString(), "EL RIO");
        EXPECT_EQ (engine.fieldNodes.count (toneUid), 0u);

        ASSERT_TRUE (engine.undo.undo());
        EXPECT_FALSE (engine.undo.canUndo());

        // The structure is compared without states, and the states are then checked one by one.
        // The tone's text was set after the sample was opened, so finding it here shows that the
        // load captured it before replacing the rig.
        EXPECT_TRUE (withoutStates (engine.rigTree).isEquivalentTo (before));
        EXPECT_EQ (engine.field (toneUid)[rig::state].toString(), earlierState);
        EXPECT_EQ (engine.field (toneUid)[rig::stateFormat].toString(), "VST3");
        EXPECT_EQ (engine.field (goneUid)[rig::state].toString(), goneState);

        // The next sync makes the product anew from the state it had.
        engine.cancelPendingUpdate();
        engine.sync();
        ASSERT_NE (product (engine, toneUid), nullptr);
        EXPECT_EQ (product (engine, toneUid)->stateText, "the earlier sound");
    }

    TEST_F (RigFiles, ALoadDropsEveryFieldNodeAndForgetsTheRandomSnapshots)
    {
        loadSample (engine);

        // Uids and node ids are noted before the load, because the load empties fieldNodes and
        // they couldn't be looked up afterwards.
        std::vector<juce::String> expectedGone;
        std::vector<Engine::NodeID> oldNodes;
        for (auto const& [uid, entry] : engine.fieldNodes)
        {
            expectedGone.push_back (uid);
            oldNodes.push_back (entry.node);
        }
        // With no nodes at all, the comparison and the loop below would pass without testing
        // anything.
        ASSERT_GE (expectedGone.size(), 2u);

        std::vector<juce::String> gone;
        engine.onFieldGone = [&gone] (juce::String const& uid) { gone.push_back (uid); };
        // These are set by hand to values that differ from the cleared ones, so each expectation
        // below shows a reset that the load really made.
        engine.fieldErrors[goneUid] = "NOT ON THIS COMPUTER";
        engine.randomOriginal = sampleRig ("ORIGINAL");
        engine.randomLast = sampleRig ("ROLLED");
        engine.showingOriginal = true;
        engine.mappingMacro = 2;

        engine.loadRigTree (rig::empty ("NEXT"), "NEXT");

        // The order counts too: the callback must report the fields in the order in which
        // fieldNodes was walked above.
        EXPECT_EQ (gone, expectedGone);
        for (auto id : oldNodes)
            EXPECT_EQ (engine.graph.getNodeForId (id), nullptr);
        EXPECT_TRUE (engine.fieldNodes.empty());
        EXPECT_TRUE (engine.fieldErrors.empty());
        EXPECT_FALSE (engine.randomOriginal.isValid());
        EXPECT_FALSE (engine.randomLast.isValid());
        EXPECT_FALSE (engine.showingOriginal);
        EXPECT_EQ (engine.mappingMacro, 0);
        EXPECT_TRUE (engine.paramWatches.empty());
        EXPECT_EQ (test::lastTitle (engine.undo), "NEXT");
    }

    TEST_F (RigFiles, ALoadInsideACompoundEditJoinsTheOpenStep)
    {
        loadSample (engine);

        // This does by hand what a compound edit does: it opens a step, then raises stepDepth so
        // that the load joins that step instead of opening its own. The depth must come down again
        // afterwards, or later edits would count as part of the open step.
        Engine::step (engine.undo, "OUTER");
        ++engine.stepDepth;
        engine.rigTree.setProperty (rig::tempo, 99.0, &engine.undo);
        engine.loadRigTree (rig::empty ("INNER"), "INNER");
        --engine.stepDepth;

        EXPECT_EQ (test::lastTitle (engine.undo), "OUTER");
        // One undo takes back both the tempo of 99 and the load. Had the load opened its own step,
        // SAMPLE would return with the tempo still at 99 and a second undo left over.
        ASSERT_TRUE (engine.undo.undo());
        EXPECT_FALSE (engine.undo.canUndo());
        EXPECT_EQ (engine.rigTree[rig::name].toString(), "SAMPLE");
        // The sample sets no tempo itself, so 120 is the value that rig::empty gives. The fallback
        // of 0 keeps a missing tempo from passing.
        EXPECT_EQ (rig::getDouble (engine.rigTree, rig::tempo, 0.0), 120.0);
    }

    //==========================================================================
    // SAVE writes the rig on show to its own file only: a load takes the rig's
    // file with it into the undo history.
    TEST_F (RigFiles, ALoadsUndoAndRedoBringBackTheFileOfTheRigThatReturns)
    {
        auto const a = folder.getChildFile ("a.moravel");
        auto const b = folder.getChildFile ("b.moravel");
        ASSERT_TRUE (b.replaceWithText (xmlOf (sampleRig ("B"))));
        // A fatal assertion returns from the lambda only, not from the test; the expectations
        // after row.load() then still run and show the wrong file.
        auto const loadB = [&] { juce::String error; ASSERT_TRUE (engine.loadRig (b, error)); };
        auto const buildHere = [&] { engine.loadRigTree (rig::empty ("NEW RIG"), "NEW RIG"); };

        struct Row
        {
            // `loaded` is the rig file expected straight after the load: b for a rig read from
            // disk, an empty File for a rig built in memory, which has no file until it is saved.
            char const* label;
            bool earlierHasAFile;
            std::function<void()> load;
            juce::File loaded;
        };
        Row const rows[] {
            { "a rig file over a saved rig", true, loadB, b },
            { "a rig file over a rig never saved", false, loadB, b },
            { "a rig built here (a factory rig, NEW RIG) over a saved rig", true, buildHere, {} },
            { "a rig built here over a rig never saved", false, buildHere, {} },
        };
        for (auto const& row : rows)
        {
            SCOPED_TRACE (row.label);
            loadSample (engine, "A");
            // The rows share one engine, so the file left by the row before is cleared. Otherwise
            // a "never saved" row would start with a file after all.
            engine.rigFile = juce::File();
            if (row.earlierHasAFile)
            {
                ASSERT_TRUE (engine.saveRig (a));
            }
            auto const earlier = engine.rigFile;

            row.load();
            EXPECT_EQ (engine.rigFile, row.loaded);
            ASSERT_TRUE (engine.undo.undo());
            EXPECT_EQ (engine.rigTree[rig::name].toString(), "A");
            EXPECT_EQ (engine.rigFile, earlier);
            // Undo and redo must each put back the file of the other side. In the first row the
            // rig file goes from a to b, then a, b and a again; the second undo shows that the
            // redo didn't lose the earlier file.
            ASSERT_TRUE (engine.undo.redo());
            EXPECT_EQ (engine.rigFile, row.loaded);
            ASSERT_TRUE (engine.undo.undo());
            EXPECT_EQ (engine.rigFile, earlier);
        }
    }

    TEST_F (RigFiles, AFileTheLoadedRigWasSavedToComesBackWithItsRedo)
    {
        auto const a = folder.getChildFile ("a.moravel");
        auto const c = folder.getChildFile ("c.moravel");
        loadSample (engine, "A");
        ASSERT_TRUE (engine.saveRig (a));

        engine.loadRigTree (rig::empty ("NEW RIG"), "NEW RIG");
        // The load left no rig file, and this save sets c without adding an undo step, so the next
        // undo still takes back the load.
        ASSERT_TRUE (engine.saveRig (c));
        ASSERT_TRUE (engine.undo.undo());
        EXPECT_EQ (engine.rigFile, a);
        ASSERT_TRUE (engine.undo.redo());
        // The redo gives c, not the empty file that the load itself had set. The undo therefore
        // has to remember the rig file as it stood when it ran, or SAVE after a redo would no
        // longer know the rig's own file.
        EXPECT_EQ (engine.rigFile, c);
    }

    TEST_F (RigFiles, AFileThatIsNoRigChangesNeitherTheRigFileNorTheHistory)
    {
        auto const a = folder.getChildFile ("a.moravel");
        auto const other = folder.getChildFile ("notes.moravel");
        // The text is well-formed XML, so the load gets past the parser and must refuse it for its
        // root tag.
        ASSERT_TRUE (other.replaceWithText ("<NOTES/>"));
        loadSample (engine, "A");
        ASSERT_TRUE (engine.saveRig (a));

        juce::String error;
        EXPECT_FALSE (engine.loadRig (other, error));
        EXPECT_EQ (engine.rigFile, a);
        // This covers the save as well: neither saving to a nor the refused load may leave a step
        // behind.
        EXPECT_FALSE (engine.undo.canUndo());
    }

    TEST_F (RigFiles, ALoadInsideACompoundEditTakesItsFileIntoTheOpenStep)
    {
        auto const a = folder.getChildFile ("a.moravel");
        auto const b = folder.getChildFile ("b.moravel");
        ASSERT_TRUE (b.replaceWithText (xmlOf (sampleRig ("B"))));
        loadSample (engine, "A");
        ASSERT_TRUE (engine.saveRig (a));

        // The same by-hand compound edit as above, this time with a load from disk, so the change
        // of rig file must land in the open step too.
        Engine::step (engine.undo, "OUTER");
        ++engine.stepDepth;
        juce::String error;
        ASSERT_TRUE (engine.loadRig (b, error));
        --engine.stepDepth;

        EXPECT_EQ (engine.rigFile, b);
        // A single undo returns both the rig and its file a. If the file had a step of its own,
        // canUndo would still be true.
        ASSERT_TRUE (engine.undo.undo());
        EXPECT_FALSE (engine.undo.canUndo());
        EXPECT_EQ (engine.rigFile, a);
    }

    //==========================================================================
    struct FailedSave
    {
        char const* label;
        // A plain function pointer, so the lambdas in the table can't capture anything. It returns
        // the path to save to and may first put an obstacle in the folder.
        juce::File (*target) (juce::File const& folder, juce::File const& earlier);
        bool limitFileSize;
    };

    void PrintTo (FailedSave const& f, std::ostream* os)
    {
        *os << f.label;
    }

    class FailedSaves : public RigFiles, public ::testing::WithParamInterface<FailedSave>
    {
    };

    TEST_P (FailedSaves, LeaveTheEarlierFileAndTheCurrentRigFileAsTheyWere)
    {
        loadSample (engine);
        auto* tone = engine.fieldNode (toneUid);
        fakeIn (tone)->stateText = "the earlier sound";

        auto const earlier = folder.getChildFile ("earlier.moravel");
        ASSERT_TRUE (engine.saveRig (earlier));
        juce::MemoryBlock earlierBytes;
        ASSERT_TRUE (earlier.loadFileAsData (earlierBytes));

        // A state far larger than the earlier file.
        fakeIn (tone)->stateText = juce::String::repeatedString ("x", 300000);
        // The target is made before the folder is listed and the mode is read, because some cases
        // create files or change permissions here. Noted earlier, those changes would look like
        // traces of the failed save.
        auto const target = GetParam().target (folder, earlier);
        auto const filesBefore = folder.findChildFiles (juce::File::findFiles, true);
        auto const modeOf = [] (juce::File const& f)
        {
            // The struct is zeroed, so a failed stat gives mode 0. The mask 07777 keeps the
            // permission bits with setuid, setgid and sticky, and drops the file type.
            struct stat info {};
            ::stat (f.getFullPathName().toRawUTF8(), &info);
            return info.st_mode & 07777;
        };
        auto const modeBefore = modeOf (earlier);

        bool saved = true;
        {
            // The limit applies to the whole process, so it lives only in this block and is gone
            // before the checks run.
            std::unique_ptr<FileSizeLimit> limit;
            if (GetParam().limitFileSize)
                limit = std::make_unique<FileSizeLimit> ((rlim_t) earlierBytes.getSize() + 4096);
            saved = engine.saveRig (target);
        }

        EXPECT_FALSE (saved);
        EXPECT_EQ (engine.rigFile, earlier);

        juce::MemoryBlock now;
        ASSERT_TRUE (earlier.loadFileAsData (now));
        // The bytes and the mode are both compared: a save that made the old file writable or
        // truncated it before failing would be caught here.
        EXPECT_TRUE (now == earlierBytes);
        EXPECT_EQ (modeOf (earlier), modeBefore);

        // No half-written file is left behind, hidden or not.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true), filesBefore);

        // The captured state stays in the rig.
        EXPECT_EQ (engine.field (toneUid)[rig::state].toString(), stateOf (tone));
    }

    // Each case stops the save at another point: during the write, when the parent folder is made,
    // and at a target that can't be replaced. Only the first needs the size limit.
    INSTANTIATE_TEST_SUITE_P (
        Cases, FailedSaves,
        ::testing::Values (
            FailedSave { "TheWriteFailsHalfWay", [] (juce::File const&, juce::File const& earlier) { return earlier; }, true },
            FailedSave { "TheFolderCannotBeMade",
                         [] (juce::File const& folder, juce::File const&)
                         {
                             // An ordinary file takes the place of a parent folder, so "rigs"
                             // can't be created below it whatever the permissions are.
                             auto const blocker = folder.getChildFile ("a file");
                             blocker.create();
                             blocker.appendText ("not a folder");
                             return blocker.getChildFile ("rigs/x.moravel");
                         },
                         false },
            FailedSave { "TheTargetIsAFolder",
                         [] (juce::File const& folder, juce::File const&)
                         {
                             // The folder already holds the name of the file to be written, so
                             // there is nothing a save could replace with a file.
                             auto const dir = folder.getChildFile ("taken.moravel");
                             dir.createDirectory();
                             return dir;
                         },
                         false },
            FailedSave { "TheFileIsReadOnly",
                         [] (juce::File const&, juce::File const& earlier)
                         {
                             ::chmod (earlier.getFullPathName().toRawUTF8(), 0444);
                             // Mode 0444 lets everyone read and nobody write. It is set before the
                             // test notes the mode, so the file must still be 0444 after the
                             // failed save.
                             return earlier;
                         },
                         false }),
        [] (auto const& info) { return std::string (info.param.label); });

} // namespace
} // namespace varo::moravel
