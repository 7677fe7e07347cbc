/*
 * Turns one strip's product into the XML of an Audio Unit device for a Live set. DeviceMaker::make
 * looks up the product's description, decodes the state stored in the rig and converts it to a
 * property list: directly when it is an Audio Unit's, otherwise by way of a fresh instance of the
 * product's Audio Unit. deviceElement then writes that sound as lines of hexadecimal into the
 * device's preset. A product that fails on the way gets a null device, and each outcome goes into
 * the shared tally and, where something is lost, the caller's notes.
 */
#include "export/MoravelLiveDevice.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelState.h"
#include "export/MoravelLiveXml.h"
#include "export/MoravelPlist.h"

namespace varo::moravel::live
{
namespace
{
    constexpr auto kAudioUnit = "AudioUnit";
    constexpr int kInstanceBlock = 512;
    constexpr int kHexLine = 80;
    constexpr char kTrailerMark[] = "JUCEPrivateData";
    // Without the closing zero of the literal: 15 characters, the length compared and stepped back
    // over at the end of a state.
    constexpr size_t kMarkLength = sizeof (kTrailerMark) - 1;

    /** A child element with a "Value" attribute (none when value is null). */
    juce::XmlElement* add (juce::XmlElement& parent, char const* tag, juce::String const* value = nullptr)
    {
        auto* e = parent.createNewChildElement (tag);
        if (value != nullptr)
            e->setAttribute ("Value", *value);
        return e;
    }

    // A text literal ends up here, as it converts to a String but not to a String pointer. Leaving
    // the value out picks the overload above, which writes no attribute at all.
    juce::XmlElement* add (juce::XmlElement& parent, char const* tag, juce::String const& value)
    {
        return add (parent, tag, &value);
    }

    juce::XmlElement* addWithId (juce::XmlElement& parent, char const* tag)
    {
        auto* e = parent.createNewChildElement (tag);
        e->setAttribute ("Id", "0");
        return e;
    }

    void addRange (juce::XmlElement& parent, char const* tag)
    {
        auto* range = add (parent, tag);
        add (*range, "Min", "64");
        add (*range, "Max", "127");
    }

    void addMpeSettings (juce::XmlElement& parent)
    {
        auto* mpe = add (parent, "MpeSettings");
        add (*mpe, "ZoneType", "0");
        add (*mpe, "FirstNoteChannel", "1");
        add (*mpe, "LastNoteChannel", "15");
    }

    /** Type, subtype and manufacturer from the identifier's last part. */
    std::array<int, 3> componentNumbers (juce::String const& identifier)
    {
        // An identifier such as "AudioUnit:Synths/aumu,abcd,Manu" leaves "aumu,abcd,Manu" behind
        // its last slash, hence three codes in the order type, subtype, manufacturer.
        auto const tokens = juce::StringArray::fromTokens (identifier.fromLastOccurrenceOf ("/", false, false), ",", {});
        std::array<int, 3> numbers {};
        // A missing part gives 0, just as fourCC does for a part that isn't four characters long,
        // so a malformed identifier still yields three numbers.
        for (int i = 0; i < 3; ++i)
            numbers[(size_t) i] = i < tokens.size() ? fourCC (tokens[i]) : 0;
        return numbers;
    }

    /** The bytes of a stored "size.data" text; none when it does not decode. */
    juce::MemoryBlock fromBase64 (juce::String const& text)
    {
        juce::MemoryBlock bytes;
        state::decode (text, bytes);
        return bytes;
    }
}

//==============================================================================
juce::MemoryBlock unwrapVst3State (juce::MemoryBlock const& stored)
{
    // The framework's reader is given only what it can be trusted with.
    if (! state::isBinaryXml (stored.getData(), stored.getSize()))
        return {};

    auto const xml = juce::AudioProcessor::getXmlFromBinary (stored.getData(), (int) stored.getSize());
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("VST3PluginState"))
        return {};

    // The first IComponent child counts; other children of the state are passed over.
    juce::XmlElement const* component = nullptr;
    for (auto const* e : xml->getChildIterator())
        if (e->getTagName().equalsIgnoreCase ("IComponent"))
        {
            component = e;
            break;
        }
    if (component == nullptr)
        return {};

    auto bytes = fromBase64 (component->getAllSubText().trim());
    auto const size = (juce::int64) bytes.getSize();
    // The trailer takes 31 bytes besides its private data, so below 32 bytes no product state
    // could remain in front of it. This test also keeps the reads at the end inside the block.
    if (size >= 32
        && std::memcmp (static_cast<char const*> (bytes.getData()) + size - (juce::int64) kMarkLength, kTrailerMark, kMarkLength) == 0)
    {
        // The 8 bytes ahead of the mark hold the private data's length p. Cut off are p bytes, the
        // mark (15), this length (8) and 8 bytes in front of the private data: with 1000 bytes and
        // p = 69, the first 900 stay. A length that is negative, too large or would leave nothing
        // is refused and the bytes stay whole.
        auto const p = (juce::int64) juce::ByteOrder::littleEndianInt64 (static_cast<char const*> (bytes.getData()) + size - (juce::int64) kMarkLength - 8);
        if (p >= 0 && p <= size && size - p - 31 >= 1)
            bytes.setSize ((size_t) (size - p - 31));
    }
    return bytes;
}

int fourCC (juce::String const& text)
{
    if (text.length() != 4)
        return 0;
    auto const c = [&text] (int i) { return (juce::uint32) (juce::uint8) text[i]; };
    // Shifting by 24 drops all but the low byte, so this character needs no narrowing like the
    // others. The sum is unsigned because a first byte from 128 up would overflow an int; the
    // result is then negative. "aumu" gives 1635085685.
    auto const first = (juce::uint32) text[0];
    return (int) ((first << 24) + (c (1) << 16) + (c (2) << 8) + c (3));
}

juce::String soundText (juce::MemoryBlock const& sound)
{
    auto const hex = juce::String::toHexString (sound.getData(), (int) sound.getSize(), 0).toUpperCase();
    juce::String text;
    // Room for the digits, a line feed per line and the last one: 50 bytes make 100 digits in
    // lines of 80 and 20, with 3 line feeds, 103 in all.
    text.preallocateBytes ((size_t) hex.length() + (size_t) hex.length() / kHexLine + 2);
    for (int i = 0; i < hex.length(); i += kHexLine)
        text << "\n" << hex.substring (i, i + kHexLine);
    return text + "\n";
}

std::unique_ptr<juce::XmlElement> deviceElement (juce::PluginDescription const& description, bool on,
                                                 juce::MemoryBlock const& sound)
{
    // The three codes are written as decimal numbers, once in the plug-in's info and again in its
    // preset; taking both from here keeps them the same.
    auto const numbers = componentNumbers (description.fileOrIdentifier);
    auto const type = juce::String (numbers[0]), subType = juce::String (numbers[1]), maker = juce::String (numbers[2]);

    auto device = std::make_unique<juce::XmlElement> ("AuPluginDevice");
    device->setAttribute ("Id", "0");
    auto& d = *device;
    add (d, "LomId", "0");
    add (d, "LomIdView", "0");
    add (d, "IsExpanded", "true");
    add (d, "BreakoutIsExpanded", "false");

    auto* onElement = add (d, "On");
    add (*onElement, "LomId", "0");
    add (*onElement, "Manual", flag (on));
    add (*addWithId (*onElement, "AutomationTarget"), "LockEnvelope", "0");
    addRange (*onElement, "MidiCCOnOffThresholds");

    add (d, "ModulationSourceCount", "0");
    add (d, "ParametersListWrapper")->setAttribute ("LomId", "0");
    addWithId (d, "Pointee");
    add (d, "LastSelectedTimeableIndex", "0");
    add (d, "LastSelectedClipEnvelopeIndex", "0");
    // Here "Value" is a child element of its own, not the attribute the other calls set.
    add (*add (d, "LastPresetRef"), "Value");
    add (d, "LockedScripts");
    add (d, "IsFolded", "false");
    add (d, "ShouldShowPresetName", "false");
    // An empty String still writes the attribute, as Value="".
    add (d, "UserName", juce::String());
    add (d, "Annotation", juce::String());
    add (*add (d, "SourceContext"), "Value");
    add (d, "MpePitchBendUsesTuning", "true");
    add (d, "ViewData", "{}");

    auto* info = addWithId (*add (d, "PluginDesc"), "AuPluginInfo");
    add (*info, "WinPosX", "60");
    add (*info, "WinPosY", "80");
    add (*info, "NumAudioInputs", juce::String (description.numInputChannels));
    add (*info, "NumAudioOutputs", juce::String (description.numOutputChannels));
    add (*info, "IsPlaceholderDevice", "false");
    add (*info, "ComponentType", type);
    add (*info, "ComponentSubType", subType);
    add (*info, "ComponentManufacturer", maker);
    add (*info, "ComponentFlags", "0");
    add (*info, "Name", description.name);
    add (*info, "Manufacturer", description.manufacturerName);

    auto* preset = addWithId (*add (*info, "Preset"), "AuPreset");
    add (*preset, "OverwriteProtectionNumber", "3076");
    add (*preset, "MpeEnabled", "0");
    addMpeSettings (*preset);
    add (*preset, "ParameterSettings");
    // Repeats the state of the device's own On element, so both must come from the same flag.
    add (*preset, "IsOn", flag (on));
    add (*preset, "PowerMacroControlIndex", "-1");
    addRange (*preset, "PowerMacroMappingRange");
    add (*preset, "IsFolded", "false");
    add (*preset, "StoredAllParameters", "true");
    add (*preset, "DeviceLomId", "0");
    add (*preset, "DeviceViewLomId", "0");
    add (*preset, "IsOnLomId", "0");
    add (*preset, "ParametersListWrapperLomId", "0");
    add (*preset, "Buffer")->addTextElement (soundText (sound));
    add (*preset, "PresetRef");
    add (*preset, "Name", "VARO MORAVEL");
    // The manufacturer's code, whereas the info's element of the same name above holds the
    // manufacturer's name.
    add (*preset, "Manufacturer", maker);
    add (*preset, "SubType", subType);
    add (*preset, "Type", type);
    add (*info, "IsUnusable", "false");

    add (d, "MpeEnabled", "false");
    addMpeSettings (d);
    add (d, "ParameterList");
    add (d, "AxisX", "0");
    add (d, "AxisY", "0");
    return device;
}

//==============================================================================
DeviceMaker::DeviceMaker (Engine const& e, exporter::PluginSource& c, double rate, juce::StringArray& n)
    : engine (e), catalog (c), sampleRate (rate), notes (n)
{
}

std::unique_ptr<juce::XmlElement> DeviceMaker::make (Strip const& strip)
{
    // Counted before anything can fail, so that leftOut stays a part of products.
    ++counts.products;
    juce::PluginDescription description;
    if (! catalog.description (strip.product, kAudioUnit, description))
        return leaveOut (strip, ": no AU on this computer, left out");

    auto const field = engine.field (strip.uid);
    auto const stored = fromBase64 (rig::getString (field, rig::state));
    auto const stateFormat = rig::getString (field, rig::stateFormat);

    // soundFromInstance only ever raises this flag, so one left from the previous strip would be
    // counted again here.
    onStartSound = false;
    auto const sound = stateFormat == kAudioUnit ? plist::toXml (stored)
                                                 : soundFromInstance (description, strip, stateFormat, stored);
    // Empty stands for each failure before it, such as an Audio Unit that couldn't be
    // instantiated.
    if (sound.isEmpty())
        return leaveOut (strip, ": its sound couldn't be read, left out");
    // Counted only once the device is certain, so a product is never both left out and on its
    // start sound.
    if (onStartSound)
        ++counts.startSound;
    return deviceElement (description, strip.on, sound);
}

void DeviceMaker::noPlaceFor (Strip const& strip, juce::String const& why)
{
    // Keeps the same tally as make, so a strip should go to one of the two, not both.
    ++counts.products;
    leaveOut (strip, why);
}

// Gives null so that make can return the call's result directly; the reason brings its own colon,
// as it is joined straight to the short name.
std::unique_ptr<juce::XmlElement> DeviceMaker::leaveOut (Strip const& strip, juce::String const& why)
{
    ++counts.leftOut;
    notes.add (strip.shortName() + why);
    return {};
}

juce::MemoryBlock DeviceMaker::soundFromInstance (juce::PluginDescription const& description, Strip const& strip,
                                                  juce::String const& stateFormat, juce::MemoryBlock const& stored)
{
    juce::String error;
    auto instance = catalog.pluginFormats().createPluginInstance (description, sampleRate, kInstanceBlock, error);
    if (instance == nullptr)
        return {};

    juce::MemoryBlock classInfo;
    // Nothing has been loaded into the instance, so this is the product's start state. It serves
    // as the frame for a carried-over sound, or as the sound itself.
    instance->getStateInformation (classInfo);
    instance.reset();

    if (stateFormat == "VST3")
        if (auto const component = unwrapVst3State (stored); ! component.isEmpty())
            return plist::withPluginState (classInfo, component);

    // Reached with a state of another format, or a VST3 one without a component. With nothing
    // stored there is nothing to lose, so the start sound goes in without a note and isn't
    // counted.
    if (! stored.isEmpty())
    {
        notes.add (strip.shortName() + ": its sound couldn't be carried over; it opens on its start sound");
        onStartSound = true;
    }
    return plist::toXml (classInfo);
}

} // namespace varo::moravel::live
