// Products as Audio Unit devices: the sound carried from the stored state (an
// Audio Unit's class info as it is, a VST3 state unwrapped into a fresh Audio
// Unit's class info), the notes, and the device element.

#include <gtest/gtest.h>

#include "ExportWorld.h"
#include "export/MoravelLiveDevice.h"
#include "export/MoravelLiveXml.h"
#include "export/MoravelPlist.h"
#include "unit/RigBuilder.h"

using namespace varo::moravel;
using namespace varo::moravel::test;

namespace
{
// The part after the last "/" holds three codes of four characters, and a device states each as
// one number, first character highest: "aumu" is 0x61756D75, or 1635085685. The tests below expect
// that number, with 1416389230 for "Tlbn" and 1366060402 for "Qlmr".
constexpr auto kIdentifier = "AudioUnit:Synths/aumu,Tlbn,Qlmr";

// {"name": "VARO A", "jucePluginState": "STORED AU SOUND"} as a binary property list.
constexpr auto kBinaryClassInfo = "62706c6973743030d2010203045f100f6a756365506c7567696e5374617465546e616d654f100f53544f"
                                  "52454420415520534f554e44565641524f2041080d1f2436000000000000010100000000000000050000"
                                  "000000000000000000000000003d";
// ["not", "a", "dict"] as a binary property list.
constexpr auto kBinaryArray = "62706c6973743030a3010203536e6f7451615464696374080c101200000000000001010000000000000004"
                              "00000000000000000000000000000017";

// Two digits make one byte, so "00ff10" gives three bytes.
juce::MemoryBlock hex (juce::String const& text)
{
    juce::MemoryBlock b;
    b.loadFromHexString (text);
    return b;
}

// The text's bytes without a closing null, so sizes in the tests equal the text's length in UTF-8.
juce::MemoryBlock bytes (juce::String const& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

/** A component state with the framework's private trailer behind it. */
juce::MemoryBlock withTrailer (juce::MemoryBlock component, juce::int64 privateSize, juce::int64 statedSize)
{
    // The order written is the component, eight zero bytes, the private bytes, the stated size as
    // eight bytes, and the 15 letters of the marker. A trailer is thus 31 bytes plus privateSize.
    // The stated size is a separate argument, so that a test can make it disagree with the private
    // bytes really there.
    juce::MemoryOutputStream out;
    out.write (component.getData(), component.getSize());
    out.writeInt64 (0);
    for (juce::int64 i = 0; i < privateSize; ++i)
        out.writeByte ('p');
    out.writeInt64 (statedSize);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

/** What a VST3 host stores: the framework's binary XML around the component state. */
juce::MemoryBlock vst3Stored (juce::MemoryBlock const& component, juce::String const& tag = "VST3PluginState",
                              juce::String const& componentTag = "IComponent")
{
    // Only the tag and the component's tag can be varied, which is how the table below builds
    // elements that must not be recognised. The controller's child is there in each case and must
    // never turn up in the unwrapped state.
    juce::XmlElement state (tag);
    // The spaces before the encoded bytes and the newline behind them must not change what is read
    // back.
    state.createNewChildElement (componentTag)->addTextElement ("  " + component.toBase64Encoding() + "\n");
    state.createNewChildElement ("IEditController")->addTextElement (bytes ("controller").toBase64Encoding());
    juce::MemoryBlock stored;
    juce::AudioProcessor::copyXmlToBinary (state, stored);
    return stored;
}

/** The device's sound: its "Buffer" back into bytes. */
juce::MemoryBlock soundOf (juce::XmlElement const& device)
{
    // A device without that path gives an empty block instead of a crash, and the comparison with
    // the expected sound then fails. The line breaks are taken out because the buffer's text is
    // written in lines, as the SoundText test shows.
    auto const* buffer = live::child (&device, "PluginDesc/AuPluginInfo/Preset/AuPreset/Buffer");
    return buffer == nullptr ? juce::MemoryBlock() : hex (buffer->getAllSubText().removeCharacters ("\n"));
}

// What one call of the maker gave: the device, null when the product was left out, and the notes
// it added on the way.
struct Made
{
    std::unique_ptr<juce::XmlElement> device;
    juce::StringArray notes;
};

/** The device of field "a" ("VARO A", its AU installed) with the stored state given. */
Made makeDevice (ExportWorld& world, juce::String const& stateFormat, juce::MemoryBlock const& stored, bool on = true)
{
    // An empty format or an empty state leaves its property off the field altogether, so a case
    // can have a format with no state behind it. The state goes into the rig as base64, and the
    // maker has to decode it.
    auto f = addField (*world.engine, "a", "VARO A");
    if (stateFormat.isNotEmpty())
        f.setProperty (rig::stateFormat, stateFormat, nullptr);
    if (! stored.isEmpty())
        f.setProperty (rig::state, stored.toBase64Encoding(), nullptr);
    f.setProperty (rig::on, on, nullptr);

    Made made;
    // The maker is handed made.notes itself and adds to it while it works, so the notes are
    // complete once make has returned.
    live::DeviceMaker maker (*world.engine, *world.catalog, 48000.0, made.notes);
    // The rig holds this one field, so the first strip read from it is the field's.
    made.device = maker.make (live::readStrips (world.engine->rigTree).front());
    return made;
}

//==============================================================================
TEST (Device, AnAudioUnitStateGoesOverAsXmlWithoutAnInstance)
{
    // The stored list is binary and the device's is XML, so the state was converted. The shelf's
    // count staying at 0 shows that this took the stored bytes alone, with no Audio Unit opened
    // for it.
    ExportWorld world;
    world.installAu ("VARO A", kIdentifier);
    auto const made = makeDevice (world, "AudioUnit", hex (kBinaryClassInfo));

    ASSERT_NE (made.device, nullptr);
    EXPECT_TRUE (made.notes.isEmpty());
    EXPECT_EQ (world.shelf->made, 0);
    auto const sound = soundOf (*made.device);
    EXPECT_TRUE (sound.toString().contains ("<plist")) << sound.toString();
    EXPECT_EQ (pluginStateIn (sound), bytes ("STORED AU SOUND"));
}

// Here one instance has to be made, because a VST3 state has no class info of its own to put the
// sound into. The component is 46 bytes and the trailer 8 + 9 + 8 + 15 = 40, so 46 of the 86
// stored bytes must arrive. The name in the instance's class info must survive the exchange.
TEST (Device, AVst3StateReplacesThePluginStateOfAFreshAudioUnit)
{
    ExportWorld world;
    world.installAu ("VARO A", kIdentifier);
    auto const component = bytes ("the product's own state, long enough to matter");
    auto const made = makeDevice (world, "VST3", vst3Stored (withTrailer (component, 9, 9)));

    ASSERT_NE (made.device, nullptr);
    EXPECT_TRUE (made.notes.isEmpty()) << made.notes.joinIntoString ("\n");
    EXPECT_EQ (world.shelf->made, 1);
    auto const sound = soundOf (*made.device);
    EXPECT_EQ (pluginStateIn (sound), component);
    EXPECT_TRUE (sound.toString().contains ("<string>VARO A</string>")) << "the rest of the class info stays";
}

//==============================================================================
// Unwrapping a VST3 host's stored state.
struct UnwrapCase
{
    // Names the case in the test's output. The two functions below it are called in the test's
    // body, so the blocks are built when the case runs.
    const char* what;
    std::function<juce::MemoryBlock()> stored;
    std::function<juce::MemoryBlock()> expected;
};

// Runs the one test below once for each row of its table.
class Unwrap : public ::testing::TestWithParam<UnwrapCase> {};

TEST_P (Unwrap, GivesTheComponentState)
{
    // Compared as text: two empty blocks compare through memcmp on null.
    EXPECT_EQ (live::unwrapVst3State (GetParam().stored()).toBase64Encoding(), GetParam().expected().toBase64Encoding());
}

// Forty bytes: without a trailer it is over the 32 bytes below which nothing is cut, yet doesn't
// end in the marker, so it must come back whole.
juce::MemoryBlock const state40 = bytes ("0123456789012345678901234567890123456789");

// With five private bytes the block is 40 + 8 + 5 + 8 + 15 = 76 bytes, and the last 36 go. A block
// that ends in the marker still stays whole when it is too short (16 bytes), when cutting would
// leave nothing (a lone trailer of 32), or when the stated size is -1 or, at 1000, more than the
// 71 bytes there. A wrong element, a missing component or unreadable XML gives an empty block. The
// last argument turns spaces, commas and apostrophes into underscores, since a test's name may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Table, Unwrap, ::testing::Values (
    UnwrapCase { "the trailer dropped", [] { return vst3Stored (withTrailer (state40, 5, 5)); }, [] { return state40; } },
    UnwrapCase { "no private data", [] { return vst3Stored (withTrailer (state40, 0, 0)); }, [] { return state40; } },
    UnwrapCase { "no trailer", [] { return vst3Stored (state40); }, [] { return state40; } },
    UnwrapCase { "shorter than 32 bytes stays whole", [] { return vst3Stored (bytes ("xJUCEPrivateData")); }, [] { return bytes ("xJUCEPrivateData"); } },
    UnwrapCase { "a trailer and nothing else", [] { return vst3Stored (withTrailer ({}, 1, 1)); },
                 [] { return withTrailer ({}, 1, 1); } },
    UnwrapCase { "a negative stated size", [] { return vst3Stored (withTrailer (state40, 0, -1)); },
                 [] { return withTrailer (state40, 0, -1); } },
    UnwrapCase { "a stated size past the start", [] { return vst3Stored (withTrailer (state40, 0, 1000)); },
                 [] { return withTrailer (state40, 0, 1000); } },
    UnwrapCase { "tags in another case", [] { return vst3Stored (state40, "vst3pluginstate", "icomponent"); }, [] { return state40; } },
    UnwrapCase { "another element", [] { return vst3Stored (state40, "OtherState"); }, [] { return juce::MemoryBlock(); } },
    UnwrapCase { "no component", [] { return vst3Stored (state40, "VST3PluginState", "Elsewhere"); }, [] { return juce::MemoryBlock(); } },
    UnwrapCase { "not the framework's binary XML", [] { return bytes ("raw bytes, no XML"); }, [] { return juce::MemoryBlock(); } },
    UnwrapCase { "nothing", [] { return juce::MemoryBlock(); }, [] { return juce::MemoryBlock(); } }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ,'", "___").toStdString(); });

//==============================================================================
// What goes over, and the notes.
struct SoundCase
{
    // One stored state and one behaviour of the Audio Unit, with all that must follow from them:
    // the sound, the notes in their order, and how many instances were opened.
    const char* what;
    const char* stateFormat;
    std::function<juce::MemoryBlock()> stored;
    std::function<void (AuShelf&)> shelf;
    const char* expectedSound;  // the plug-in state in the device, nullptr for no device
    std::vector<const char*> notes;
    int instances;
};

// Runs the test below once for each row of the Sound table.
class Sound : public ::testing::TestWithParam<SoundCase> {};

TEST_P (Sound, GoesOverOrIsNoted)
{
    auto const& c = GetParam();
    ExportWorld world;
    world.installAu ("VARO A", kIdentifier);
    // Comes after installAu, which writes the product's class info on the shelf and would
    // overwrite what a case puts there, and before makeDevice, which opens the instance.
    c.shelf (*world.shelf);
    auto const made = makeDevice (world, c.stateFormat, c.stored());

    juce::StringArray notes;
    for (auto const* n : c.notes)
        notes.add (n);
    EXPECT_EQ (made.notes, notes);
    // The fake format counts an instance only when it opens. A product that won't open gives 0,
    // one that opens with bad class info gives 1.
    EXPECT_EQ (world.shelf->made, c.instances);
    // A null expectation asks for no device at all. The middle branch reports a missing device as
    // a failure before the last one would read through the null pointer.
    if (c.expectedSound == nullptr)
        EXPECT_EQ (made.device, nullptr);
    else if (made.device == nullptr)
        ADD_FAILURE() << "no device";
    else
        EXPECT_EQ (pluginStateIn (soundOf (*made.device)).toString(), c.expectedSound);
}

// For the cases where the Audio Unit behaves as installed: it opens, and its class info holds
// "START VARO A".
auto const keepShelf = [] (AuShelf&) {};
auto const noBytes = [] { return juce::MemoryBlock(); };
// The two notes mark two outcomes. With this one the device is still written, on the sound a fresh
// instance starts with. With the next one there is no device. Both name the product without its
// "VARO ".
constexpr auto kCarried = "A: its sound couldn't be carried over; it opens on its start sound";
constexpr auto kUnread = "A: its sound couldn't be read, left out";

// A state that can't be used from VST3 or another format falls back to a fresh instance, with one
// note. An Audio Unit state that is empty or unreadable has no such fallback: the product is left
// out and no instance is opened. When the fresh instance fails as well, the product is left out
// too, and in the last case both notes stand, the one about carrying over first. With no state and
// no format the start sound is what is wanted, so nothing is noted.
INSTANTIATE_TEST_SUITE_P (Table, Sound, ::testing::Values (
    SoundCase { "no stored state opens on the start sound", "", noBytes, keepShelf, "START VARO A", {}, 1 },
    SoundCase { "another format's state", "LV2", [] { return bytes ("lv2 state"); }, keepShelf, "START VARO A", { kCarried }, 1 },
    SoundCase { "a VST3 state that doesn't unwrap", "VST3", [] { return bytes ("not binary XML"); }, keepShelf, "START VARO A", { kCarried }, 1 },
    SoundCase { "a VST3 state with an empty component", "VST3", [] { return vst3Stored ({}); }, keepShelf, "START VARO A", { kCarried }, 1 },
    SoundCase { "an unreadable Audio Unit state", "AudioUnit", [] { return bytes ("no property list"); }, keepShelf, nullptr, { kUnread }, 0 },
    SoundCase { "an empty Audio Unit state", "AudioUnit", noBytes, keepShelf, nullptr, { kUnread }, 0 },
    SoundCase { "no instance", "VST3", [] { return vst3Stored (state40); },
                [] (AuShelf& s) { s.wontOpen.insert ("VARO A"); }, nullptr, { kUnread }, 0 },
    SoundCase { "an instance whose class info is no dictionary", "VST3", [] { return vst3Stored (state40); },
                [] (AuShelf& s) { s.classInfo["VARO A"] = hex (kBinaryArray); }, nullptr, { kUnread }, 1 },
    SoundCase { "an instance whose class info is unreadable", "VST3", [] { return vst3Stored (state40); },
                [] (AuShelf& s) { s.classInfo["VARO A"] = bytes ("nothing"); }, nullptr, { kUnread }, 1 },
    SoundCase { "both notes", "LV2", [] { return bytes ("lv2 state"); },
                [] (AuShelf& s) { s.classInfo["VARO A"] = bytes ("nothing"); }, nullptr, { kCarried, kUnread }, 1 }),
    [] (auto const& info) { return juce::String (info.param.what).replaceCharacters (" ,'", "___").toStdString(); });

// Only the fake VST3 is listed, so the maker finds no Audio Unit. It must return null and add one
// note, not stop the export.
TEST (Device, AProductWithoutAnAudioUnitIsLeftOut)
{
    ExportWorld world;
    world.installVst3 ("VARO TONE");
    addField (*world.engine, "t", "VARO TONE");
    juce::StringArray notes;
    live::DeviceMaker maker (*world.engine, *world.catalog, 48000.0, notes);
    EXPECT_EQ (maker.make (live::readStrips (world.engine->rigTree).front()), nullptr);
    EXPECT_EQ (notes, juce::StringArray ("TONE: no AU on this computer, left out"));
}

//==============================================================================
// The element.
TEST (Device, SwitchedOffWritesFalseTwice)
{
    // The switch stands in two places, the device's own and the one in its preset, and both must
    // follow the field. No state is given, so the device opens on the start sound.
    ExportWorld world;
    world.installAu ("VARO A", kIdentifier);
    auto const made = makeDevice (world, "", {}, false);
    ASSERT_NE (made.device, nullptr);
    EXPECT_EQ (valueAt (made.device.get(), "On/Manual"), "false");
    EXPECT_EQ (valueAt (made.device.get(), "PluginDesc/AuPluginInfo/Preset/AuPreset/IsOn"), "false");
}

// The description is filled in by hand with 2 inputs and 4 outputs, so a swapped pair would show.
// The tags and values are compared as joined text, which makes their order part of the test. The
// ids read here are still 0.
TEST (Device, HasLivesShapeWithTheDescriptionsValues)
{
    juce::PluginDescription d;
    d.name = "VARO A";
    d.manufacturerName = "Quillmoor";
    d.fileOrIdentifier = kIdentifier;
    d.numInputChannels = 2;
    d.numOutputChannels = 4;
    auto const device = live::deviceElement (d, true, bytes ("x"));

    EXPECT_EQ (device->getTagName(), "AuPluginDevice");
    EXPECT_EQ (device->getStringAttribute ("Id"), "0");
    juce::StringArray tags;
    for (auto const* e : device->getChildIterator())
        tags.add (e->getTagName());
    EXPECT_EQ (tags.joinIntoString (" "),
               "LomId LomIdView IsExpanded BreakoutIsExpanded On ModulationSourceCount ParametersListWrapper Pointee "
               "LastSelectedTimeableIndex LastSelectedClipEnvelopeIndex LastPresetRef LockedScripts IsFolded "
               "ShouldShowPresetName UserName Annotation SourceContext MpePitchBendUsesTuning ViewData PluginDesc "
               "MpeEnabled MpeSettings ParameterList AxisX AxisY");

    // Each child as its tag and its "Value" ("-" for none), in order.
    auto const children = [] (juce::XmlElement const* parent)
    {
        // The "-" for an absent attribute keeps it apart from a present but empty one: "Preset=-"
        // is an element that only holds others.
        juce::StringArray list;
        for (auto const* e : parent->getChildIterator())
            list.add (e->getTagName() + "=" + e->getStringAttribute ("Value", "-"));
        return list.joinIntoString (" ");
    };

    auto const* info = live::child (device.get(), "PluginDesc/AuPluginInfo");
    EXPECT_EQ (children (info),
               "WinPosX=60 WinPosY=80 NumAudioInputs=2 NumAudioOutputs=4 IsPlaceholderDevice=false "
               "ComponentType=1635085685 ComponentSubType=1416389230 ComponentManufacturer=1366060402 "
               "ComponentFlags=0 Name=VARO A Manufacturer=Quillmoor Preset=- IsUnusable=false");

    // The preset repeats the three component numbers, this time with the maker first. Its name is
    // the fixed "VARO MORAVEL", not the product's.
    EXPECT_EQ (children (live::child (info, "Preset/AuPreset")),
               "OverwriteProtectionNumber=3076 MpeEnabled=0 MpeSettings=- ParameterSettings=- IsOn=true "
               "PowerMacroControlIndex=-1 PowerMacroMappingRange=- IsFolded=false StoredAllParameters=true "
               "DeviceLomId=0 DeviceViewLomId=0 IsOnLomId=0 ParametersListWrapperLomId=0 Buffer=- PresetRef=- "
               "Name=VARO MORAVEL Manufacturer=1366060402 SubType=1416389230 Type=1635085685");

    EXPECT_EQ (valueAt (device.get(), "ViewData"), "{}");
    EXPECT_EQ (valueAt (device.get(), "UserName"), "");
    EXPECT_EQ (live::child (device.get(), "On/AutomationTarget")->getStringAttribute ("Id"), "0");
    EXPECT_EQ (valueAt (device.get(), "On/AutomationTarget/LockEnvelope"), "0");
    EXPECT_EQ (valueAt (device.get(), "On/MidiCCOnOffThresholds/Max"), "127");
    EXPECT_EQ (valueAt (device.get(), "MpeSettings/LastNoteChannel"), "15");
    EXPECT_EQ (live::child (device.get(), "ParametersListWrapper")->getStringAttribute ("LomId"), "0");
    // This "Value" is an element and not an attribute, so it is looked up by path and must carry
    // nothing.
    EXPECT_EQ (live::child (device.get(), "LastPresetRef/Value")->getNumAttributes(), 0);
}

// An identifier and the three numbers it must give, 0 standing for a code that is missing or not
// four characters long.
struct FourCCCase
{
    const char* identifier;
    int type, subType, maker;
};

// Runs the test below once for each identifier in its table.
class ComponentNumbers : public ::testing::TestWithParam<FourCCCase> {};

TEST_P (ComponentNumbers, ComeFromTheIdentifiersLastPart)
{
    // Only the identifier is set, so the numbers can come from nowhere else.
    juce::PluginDescription d;
    d.fileOrIdentifier = juce::String::fromUTF8 (GetParam().identifier);
    auto const device = live::deviceElement (d, true, bytes ("x"));
    auto const* info = live::child (device.get(), "PluginDesc/AuPluginInfo");
    EXPECT_EQ (valueAt (info, "ComponentType"), juce::String (GetParam().type));
    EXPECT_EQ (valueAt (info, "ComponentSubType"), juce::String (GetParam().subType));
    EXPECT_EQ (valueAt (info, "ComponentManufacturer"), juce::String (GetParam().maker));
}

// Codes are read after the last "/", so "a/b/aumu" still gives a type. "Tl" is too short and
// "Qlmrx" too long, and each gives 0 without spoiling the type beside it. In the last row the two
// escaped bytes are one character with the code 255. Characters are counted, not bytes, so the
// code is still four long, and 0xFF616263 as a signed int is -10395037.
INSTANTIATE_TEST_SUITE_P (Table, ComponentNumbers, ::testing::Values (
    FourCCCase { "AudioUnit:Synths/aumu,Tlbn,Qlmr", 1635085685, 1416389230, 1366060402 },
    FourCCCase { "AudioUnit:Effects/aufx,Fosk", 1635083896, 1181709163, 0 },
    FourCCCase { "a/b/aumu", 1635085685, 0, 0 },
    FourCCCase { "AudioUnit:Synths/aumu,Tl,Qlmrx", 1635085685, 0, 0 },
    FourCCCase { "", 0, 0, 0 },
    FourCCCase { "AudioUnit:Synths/\xc3\xbf" "abc,Tlbn,Qlmr", -10395037, 1416389230, 1366060402 }));

TEST (SoundText, IsUpperCaseHexInLinesOf80)
{
    // A hundred bytes are 200 digits, which fill two lines of 80 and one of 40. The text starts
    // with a line break and ends each line with one, the short last line too. The second check
    // covers a sound of less than one line and shows zero bytes keeping both digits.
    juce::MemoryBlock sound;
    for (int i = 0; i < 100; ++i)
        sound.append ("\xab", 1);
    auto const text = live::soundText (sound);
    auto const line80 = juce::String::repeatedString ("AB", 40), line40 = juce::String::repeatedString ("AB", 20);
    EXPECT_EQ (text, "\n" + line80 + "\n" + line80 + "\n" + line40 + "\n");
    EXPECT_EQ (live::soundText (hex ("00ff10")), "\n00FF10\n");
}

// The XML made from the binary list is fed in again, so both formats are read and the state
// survives a second pass. An empty block, plain text, and a list whose top is an array with
// nowhere to put a plug-in state all give an empty result.
TEST (Plist, ToXmlTakesAnyFormatAndGivesNothingForNoList)
{
    auto const fromBinary = plist::toXml (hex (kBinaryClassInfo));
    EXPECT_EQ (pluginStateIn (fromBinary), bytes ("STORED AU SOUND"));
    auto const fromXml = plist::toXml (fromBinary);
    EXPECT_EQ (pluginStateIn (fromXml), bytes ("STORED AU SOUND"));
    EXPECT_TRUE (plist::toXml ({}).isEmpty());
    EXPECT_TRUE (plist::toXml (bytes ("not a list")).isEmpty());
    EXPECT_TRUE (plist::withPluginState (hex (kBinaryArray), bytes ("x")).isEmpty());
}
} // namespace
