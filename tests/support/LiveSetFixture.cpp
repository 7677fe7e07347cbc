/*
 * Builds Live set documents for tests, packs them to disk and reads them back, and makes and opens
 * the property list that carries a plug-in's state. blankSetXml() parses a small fixed text, while
 * fullBlankSetXml() grows a larger tree whose ids come from one running counter. installBlankSet()
 * writes a set as gzip at the template path inside a bundle folder, and readSetFile() turns such a
 * file back into a tree. idProblems() checks the ids of a tree, however it was obtained.
 * ScopedApplications points VARO_APPLICATIONS at a folder for as long as the object lives.
 */
#include "support/LiveSetFixture.h"

#include <cstdlib>
#include <map>
#include <vector>

namespace varo::moravel::test
{
namespace
{
    /** One track of the blank set; ids from base to base + 14. */
    juce::String track (char const* tag, int trackId, int base)
    {
        // Offsets 1 to 8 are asked for below, so base 10 gives ids 11 to 18. Callers must space
        // their bases so that the ranges of two tracks do not meet.
        auto const id = [base] (int n) { return juce::String (base + n); };
        juce::String t;
        // The tag serves as element name and as the track's effective name, and goes into the text
        // unescaped. The plain ids 0 and 1 on clips, slots and holders repeat from track to track;
        // they are not of the kinds that isIdKind() counts.
        t << "<" << tag << " Id=\"" << trackId << "\">"
          << "<LomId Value=\"0\"/>"
          << "<Name><EffectiveName Value=\"" << tag << "\"/><UserName Value=\"\"/><Annotation Value=\"kept\"/></Name>"
          << "<Color Value=\"3\"/>"
          << "<AutomationEnvelopes><Envelopes><AutomationEnvelope Id=\"0\"><PointeeId Value=\"" << id (1) << "\"/></AutomationEnvelope></Envelopes></AutomationEnvelopes>"
          << "<DeviceChain>"
          << "<AudioInputRouting><Target Value=\"AudioIn/External/S0\"/><UpperDisplayString Value=\"Ext. In\"/><LowerDisplayString Value=\"1/2\"/></AudioInputRouting>"
          << "<MidiInputRouting><Target Value=\"MidiIn/External.All/-1\"/><UpperDisplayString Value=\"Ext: All Ins\"/><LowerDisplayString Value=\"\"/></MidiInputRouting>"
          << "<AudioOutputRouting><Target Value=\"AudioOut/Main\"/><UpperDisplayString Value=\"Main\"/><LowerDisplayString Value=\"\"/></AudioOutputRouting>"
          << "<Mixer>"
          << "<Sends><TrackSendHolder Id=\"0\"><Send><LomId Value=\"0\"/><Manual Value=\"1\"/><AutomationTarget Id=\"" << id (2) << "\"><LockEnvelope Value=\"0\"/></AutomationTarget></Send><Active Value=\"true\"/></TrackSendHolder></Sends>"
          << "<Speaker><Manual Value=\"true\"/><AutomationTarget Id=\"" << id (3) << "\"/></Speaker>"
          << "<SoloSink Value=\"false\"/>"
          << "<Pan><Manual Value=\"0\"/><AutomationTarget Id=\"" << id (4) << "\"/><ModulationTarget Id=\"" << id (5) << "\"/></Pan>"
          << "<Volume><Manual Value=\"1\"/><AutomationTarget Id=\"" << id (6) << "\"/></Volume>"
          << "</Mixer>"
          << "<MainSequencer>"
          << "<ClipSlotList><ClipSlot Id=\"0\"><ClipSlot><Value><MidiClip Id=\"0\"/></Value></ClipSlot><HasStop Value=\"true\"/></ClipSlot>"
          << "<ClipSlot Id=\"1\"><ClipSlot><Value/></ClipSlot></ClipSlot></ClipSlotList>"
          << "<MonitoringEnum Value=\"1\"/>"
          << "<Sample><ArrangerAutomation><Events><AudioClip Id=\"0\"/></Events></ArrangerAutomation></Sample>"
          << "<ClipTimeable><ArrangerAutomation><Events><MidiClip Id=\"1\"/></Events></ArrangerAutomation></ClipTimeable>"
          << "<VolumeModulationTarget Id=\"" << id (7) << "\"/>"
          << "</MainSequencer>"
          << "<FreezeSequencer><ClipSlotList><ClipSlot Id=\"0\"><ClipSlot><Value><AudioClip Id=\"0\"/></Value></ClipSlot></ClipSlot></ClipSlotList></FreezeSequencer>"
          << "<DeviceChain><Devices><OriginalSimpler Id=\"0\"><Pointee Id=\"" << id (8) << "\"/></OriginalSimpler></Devices><SignalModulations/></DeviceChain>"
          << "</DeviceChain>"
          << "</" << tag << ">";
        return t;
    }
}

std::unique_ptr<juce::XmlElement> blankSetXml()
{
    // The bases 10, 20 and 30 keep the tracks' ids between 11 and 38, and the main and pre-hear
    // tracks use 41, 42 and 44. NextPointeeId is therefore 50, above all of them; raise it when
    // adding an id of 50 or more.
    juce::String text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         << "<Ableton MajorVersion=\"5\" Creator=\"a test\">"
         << "<LiveSet>"
         << "<NextPointeeId Value=\"50\"/>"
         << "<OverwriteProtectionNumber Value=\"2816\"/>"
         << "<LomId Value=\"0\"/>"
         << "<Tracks>"
         << track ("MidiTrack", 8, 10) << track ("AudioTrack", 9, 20) << track ("ReturnTrack", 2, 30)
         << "</Tracks>"
         << "<MainTrack><DeviceChain>"
         << "<Mixer><Tempo><Manual Value=\"120\"/><AutomationTarget Id=\"41\"/></Tempo>"
         << "<Volume><Manual Value=\"1\"/><AutomationTarget Id=\"42\"/></Volume></Mixer>"
         << "<DeviceChain><Devices/></DeviceChain>"
         << "</DeviceChain></MainTrack>"
         << "<PreHearTrack><DeviceChain><Mixer><Volume><Manual Value=\"1\"/><AutomationTarget Id=\"44\"/></Volume></Mixer></DeviceChain></PreHearTrack>"
         << "<SendsPre><SendPreBool Id=\"0\" Value=\"true\"/></SendsPre>"
         << "<Scenes><Scene Id=\"0\" Value=\"kept\"/></Scenes>"
         << "<ViewStates><SessionIO Value=\"1\"/><Notes Value=\"a &amp; b &lt; c\"/></ViewStates>"
         << "</LiveSet>"
         << "</Ableton>";
    // The result is null if an edit above leaves the text malformed. Parsing also undoes the
    // escapes, so the Notes value reads "a & b < c" in the tree and has to be escaped again when
    // it is written out.
    return juce::parseXML (text);
}

//==============================================================================
namespace
{
    /** Builds the elements of a full blank set, handing out ids from 1. */
    class FullSet
    {
    public:
        std::unique_ptr<juce::XmlElement> make()
        {
            auto root = std::make_unique<juce::XmlElement> ("Ableton");
            root->setAttribute ("MajorVersion", "5");
            root->setAttribute ("MinorVersion", "12.0_12049");
            root->setAttribute ("SchemaChangeCount", "7");
            root->setAttribute ("Creator", "a test, in the shape of Live 12");
            auto& set = *root->createNewChildElement ("LiveSet");
            // The element has to stand near the top of the set, but its value is known only once
            // the last id is handed out. It starts as 0, and the pointer stays good because the
            // tree owns the element on the heap.
            auto* next = value (set, "NextPointeeId", "0");
            value (set, "OverwriteProtectionNumber", "3073");
            value (set, "LomId", "0");
            value (set, "LomIdView", "0");

            auto& tracks = *set.createNewChildElement ("Tracks");
            // Ids are handed out in the order of these calls. A MIDI track takes 157 and an audio
            // or return track 35, so the six tracks take 1 to 157, 158 to 314, and then four runs
            // of 35 up to 454. Each release() hands the track to the parent element, which deletes
            // it.
            tracks.addChildElement (track ("MidiTrack", 8, "1-MIDI", true).release());
            tracks.addChildElement (track ("MidiTrack", 9, "2-MIDI", true).release());
            tracks.addChildElement (track ("AudioTrack", 10, "3-Audio", false).release());
            tracks.addChildElement (track ("AudioTrack", 11, "4-Audio", false).release());
            tracks.addChildElement (track ("ReturnTrack", 2, "A-Reverb", false).release());
            tracks.addChildElement (track ("ReturnTrack", 3, "B-Delay", false).release());

            // The main track takes 15 ids, 455 to 469, and the pre-hear mixer below takes 12 more,
            // 470 to 481.
            set.addChildElement (mainTrack().release());
            auto& preHear = *set.createNewChildElement ("PreHearTrack");
            value (preHear, "LomId", "0");
            mixer (*preHear.createNewChildElement ("DeviceChain"), false);

            auto& pre = *set.createNewChildElement ("SendsPre");
            for (int i = 0; i < kReturns; ++i)
                value (pre, "SendPreBool", "false")->setAttribute ("Id", i);
            auto& scenes = *set.createNewChildElement ("Scenes");
            for (int i = 0; i < 8; ++i)
                value (scenes, "Scene", "")->setAttribute ("Id", i);
            value (set, "SessionScrollPos", "0");

            // This must come after the last withId() call. The counter already stands one past the
            // largest id, here 482 after 481, which is what idProblems() asks for.
            next->setAttribute ("Value", nextId);
            return root;
        }

    private:
        // Has to equal the number of ReturnTrack elements that make() adds, since it sets both the
        // sends in each track's mixer and the entries of SendsPre.
        static constexpr int kReturns = 2;

        /** The nine modulation targets of a sequencer that plays samples. */
        static constexpr char const* kSampleTargets[] {
            "VolumeModulationTarget", "TranspositionModulationTarget", "TransientEnvelopeModulationTarget",
            "GrainSizeModulationTarget", "FluxModulationTarget", "SampleOffsetModulationTarget",
            "ComplexProFormantsModulationTarget", "ComplexProEnvelopeModulationTarget", "PitchViaSampleOffsetModulationTarget"
        };

        // New elements are appended, so the order of calls is the order in the document. The
        // parent owns the element; the pointer is returned so that a caller can add an Id or
        // children to it.
        static juce::XmlElement* value (juce::XmlElement& parent, char const* tag, juce::String const& v)
        {
            auto* e = parent.createNewChildElement (tag);
            e->setAttribute ("Value", v);
            return e;
        }

        // For ids that must be unique in the whole set. Ids that merely number the entries of a
        // list are set directly by the callers and do not touch the counter.
        juce::XmlElement* withId (juce::XmlElement& parent, juce::String const& tag)
        {
            auto* e = parent.createNewChildElement (tag);
            e->setAttribute ("Id", nextId++);
            return e;
        }

        /** A mixer parameter: its value, its automation target and, when it
            may be modulated, its modulation target. Gives the automation id. */
        int parameter (juce::XmlElement& parent, char const* tag, juce::String const& manual, bool modulated)
        {
            auto& p = *parent.createNewChildElement (tag);
            value (p, "LomId", "0");
            value (p, "Manual", manual);
            // The automation target takes its id before the modulation target, so a modulated
            // parameter uses two neighbouring ids, such as 14 and 15 for the first track's volume.
            auto* target = withId (p, "AutomationTarget");
            value (*target, "LockEnvelope", "0");
            if (modulated)
                value (*withId (p, "ModulationTarget"), "LockEnvelope", "0");
            // Read back from the element, because the counter has moved on by one or by two,
            // depending on whether there was a modulation target.
            return target->getIntAttribute ("Id");
        }

        // Adds an envelope with a single event. The pointee must be an id that parameter() gave,
        // otherwise idProblems() reports a PointeeId that names no element.
        static void envelope (juce::XmlElement& envelopes, int pointee, double level)
        {
            auto& e = *envelopes.createNewChildElement ("AutomationEnvelope");
            // The new envelope is already counted here, so the first one gets 0 and the second 1.
            e.setAttribute ("Id", envelopes.getNumChildElements() - 1);
            value (*e.createNewChildElement ("EnvelopeTarget"), "PointeeId", juce::String (pointee));
            auto* event = e.createNewChildElement ("Automation")->createNewChildElement ("Events")->createNewChildElement ("FloatEvent");
            event->setAttribute ("Id", 0);
            event->setAttribute ("Time", "-63072000");
            event->setAttribute ("Value", level);
        }

        static void routing (juce::XmlElement& chain, char const* tag, char const* target, char const* upper, char const* lower)
        {
            auto& r = *chain.createNewChildElement (tag);
            value (r, "Target", target);
            value (r, "UpperDisplayString", upper);
            value (r, "LowerDisplayString", lower);
        }

        /** The mixer of a track's device chain; gives its volume's automation id. */
        int mixer (juce::XmlElement& chain, bool sends)
        {
            // In the first track, On takes id 1, Pointee 2, the two sends 3 to 6, Speaker 7, the
            // three pan parameters 8 to 13, Volume 14 and 15, and CrossFadeState 16, so 14 is
            // returned. Without sends a mixer takes 12 ids rather than 16.
            auto& m = *chain.createNewChildElement ("Mixer");
            value (m, "LomId", "0");
            value (m, "IsExpanded", "true");
            parameter (m, "On", "true", false);
            value (m, "ModulationSourceCount", "0");
            withId (m, "Pointee");
            // The list element is made even when there are no sends, so the main and pre-hear
            // mixers carry an empty one.
            auto& list = *m.createNewChildElement ("Sends");
            if (sends)
                for (int i = 0; i < kReturns; ++i)
                {
                    auto& holder = *list.createNewChildElement ("TrackSendHolder");
                    holder.setAttribute ("Id", i);
                    parameter (holder, "Send", "0.0003162277571", true);
                    value (holder, "Active", "true");
                }
            parameter (m, "Speaker", "true", false);
            value (m, "SoloSink", "false");
            value (m, "PanMode", "0");
            parameter (m, "Pan", "0", true);
            parameter (m, "SplitStereoPanL", "-1", true);
            parameter (m, "SplitStereoPanR", "1", true);
            auto const volume = parameter (m, "Volume", "1", true);
            parameter (m, "CrossFadeState", "1", false);
            return volume;
        }

        void clipSlots (juce::XmlElement& sequencer, bool withClip)
        {
            auto& slots = *sequencer.createNewChildElement ("ClipSlotList");
            for (int i = 0; i < 8; ++i)
            {
                // A slot is two nested elements of the same name: the outer one carries the Id,
                // the inner one the Value that holds the clip. A Value without children is an
                // empty slot.
                auto& slot = *slots.createNewChildElement ("ClipSlot");
                slot.setAttribute ("Id", i);
                value (slot, "LomId", "0");
                auto& inner = *slot.createNewChildElement ("ClipSlot")->createNewChildElement ("Value");
                // At most the first slot is filled, and only for the main sequencer of a MIDI
                // track.
                if (withClip && i == 0)
                    inner.createNewChildElement ("MidiClip")->setAttribute ("Id", 0);
                value (slot, "HasStop", "true");
                value (slot, "NeedRefreeze", "true");
            }
        }

        void sampleSequencer (juce::XmlElement& sequencer)
        {
            sequencer.createNewChildElement ("Sample")->createNewChildElement ("ArrangerAutomation")->createNewChildElement ("Events");
            // Each call takes nine new ids. An audio or return track calls this for its main and
            // its freeze sequencer, so it has two elements of each tag, told apart by their ids.
            for (auto const* tag : kSampleTargets)
                value (*withId (sequencer, tag), "LockEnvelope", "0");
        }

        // The midi flag decides the input routing, the clip in the first slot and the kind of main
        // sequencer. Return tracks pass false and so get the same contents as audio tracks.
        std::unique_ptr<juce::XmlElement> track (char const* tag, int trackId, char const* name, bool midi)
        {
            auto t = std::make_unique<juce::XmlElement> (tag);
            t->setAttribute ("Id", trackId);
            value (*t, "LomId", "0");
            value (*t, "IsContentSelectedInDocument", "false");
            auto& names = *t->createNewChildElement ("Name");
            value (names, "EffectiveName", name);
            value (names, "UserName", "");
            value (names, "Annotation", "");
            value (names, "MemorizedFirstClipName", "");
            value (*t, "Color", juce::String (trackId + 10));
            // Made here to keep its place before the device chain, but filled only after mixer()
            // has given the volume's id.
            auto& envelopes = *t->createNewChildElement ("AutomationEnvelopes")->createNewChildElement ("Envelopes");
            value (*t, "TrackGroupId", "-1");

            auto& chain = *t->createNewChildElement ("DeviceChain");
            auto& lanes = *chain.createNewChildElement ("AutomationLanes")->createNewChildElement ("AutomationLanes");
            value (*lanes.createNewChildElement ("AutomationLane"), "LaneHeight", "68")->setAttribute ("Id", 0);
            routing (chain, "AudioInputRouting", midi ? "AudioIn/None" : "AudioIn/External/S0", midi ? "No Input" : "Ext. In", midi ? "" : "1/2");
            routing (chain, "MidiInputRouting", midi ? "MidiIn/External.All/-1" : "MidiIn/None", midi ? "Ext: All Ins" : "No Input", "");
            routing (chain, "AudioOutputRouting", "AudioOut/Main", "Main", "");
            routing (chain, "MidiOutputRouting", "MidiOut/None", "None", "");
            auto const volume = mixer (chain, true);
            // Points at the automation target of this track's own volume, which is id 14 in the
            // first track.
            envelope (envelopes, volume, 0.5);

            auto& main = *chain.createNewChildElement ("MainSequencer");
            value (main, "LomId", "0");
            parameter (main, "On", "true", false);
            clipSlots (main, midi);
            value (main, "MonitoringEnum", "1");
            if (midi)
            {
                main.createNewChildElement ("ClipTimeable")->createNewChildElement ("ArrangerAutomation")->createNewChildElement ("Events");
                auto& controllers = *main.createNewChildElement ("MidiControllers");
                // Both ends count, which makes 131 targets. In the first track they take ids 18 to
                // 148, after the 16 of the mixer and the one of the sequencer's On.
                for (int i = 0; i <= 130; ++i)
                    value (*withId (controllers, "ControllerTargets." + juce::String (i)), "LockEnvelope", "0");
            }
            else
            {
                sampleSequencer (main);
            }

            auto& freeze = *chain.createNewChildElement ("FreezeSequencer");
            clipSlots (freeze, false);
            // The freeze sequencer gets sample targets in MIDI tracks too, though their main
            // sequencer has none.
            sampleSequencer (freeze);

            auto& devices = *chain.createNewChildElement ("DeviceChain");
            devices.createNewChildElement ("Devices");
            devices.createNewChildElement ("SignalModulations");
            return t;
        }

        std::unique_ptr<juce::XmlElement> mainTrack()
        {
            auto t = std::make_unique<juce::XmlElement> ("MainTrack");
            value (*t, "LomId", "0");
            value (*t->createNewChildElement ("Name"), "EffectiveName", "Main");
            auto& envelopes = *t->createNewChildElement ("AutomationEnvelopes")->createNewChildElement ("Envelopes");
            auto& chain = *t->createNewChildElement ("DeviceChain");
            routing (chain, "AudioOutputRouting", "AudioOut/External/S0", "Ext. Out", "1/2");
            mixer (chain, false);
            // mixer() returns only the id of the volume, so the element is looked up again to
            // append the tempo and time signature, which no other mixer here has.
            auto* m = chain.getChildByName ("Mixer");
            auto const tempo = parameter (*m, "Tempo", "120", true);
            auto const signature = parameter (*m, "TimeSignature", "201", false);
            // Two envelopes in one list, numbered 0 and 1 by envelope(). They point at ids 467 and
            // 469, as the tempo's modulation target takes 468.
            envelope (envelopes, tempo, 120.0);
            envelope (envelopes, signature, 201.0);
            auto& devices = *chain.createNewChildElement ("DeviceChain");
            devices.createNewChildElement ("Devices");
            devices.createNewChildElement ("SignalModulations");
            return t;
        }

        // The one piece of state all the builders share: the next id to hand out, always one above
        // the last. It never goes back, so no id is given twice within one set.
        int nextId = 1;
    };

    // Tells the elements whose Id must be unique in the whole set from those that only number a
    // list, such as tracks, slots and clips. The controller targets need their own test because
    // their names end in a number. Routing's Target and EnvelopeTarget match as well, but carry no
    // Id, and gatherIds() passes over them.
    bool isIdKind (juce::String const& tag)
    {
        return tag.endsWith ("Target") || tag.startsWith ("ControllerTargets.") || tag == "Pointee";
    }

    // Walks the whole tree, adding to what the caller passes in: how often each id occurs, and the
    // ids that PointeeId elements refer to. References are checked only afterwards, since an
    // envelope can stand before the element it points at.
    void gatherIds (juce::XmlElement const& e, std::map<int, int>& uses, std::vector<int>& pointees)
    {
        if (isIdKind (e.getTagName()) && e.hasAttribute ("Id"))
            ++uses[e.getIntAttribute ("Id")];
        if (e.getTagName() == "PointeeId")
            pointees.push_back (e.getIntAttribute ("Value"));
        for (auto const* c : e.getChildIterator())
            gatherIds (*c, uses, pointees);
    }
}

std::unique_ptr<juce::XmlElement> fullBlankSetXml()
{
    // Each call starts with a fresh counter, so ids begin at 1 again and two calls give equal
    // documents. The tree belongs to the returned pointer and outlives the builder.
    return FullSet().make();
}

// Gives one line for each broken rule and an empty list when the ids hold together. The argument
// is the root element, whose direct child is LiveSet.
juce::StringArray idProblems (juce::XmlElement const& set)
{
    std::map<int, int> uses;
    std::vector<int> pointees;
    gatherIds (set, uses, pointees);

    juce::StringArray problems;
    for (auto const& [id, count] : uses)
        if (count > 1)
            problems.add ("id " + juce::String (id) + " is used " + juce::String (count) + " times");
    // Looks up with count() because indexing the map would add the missing id, which would then
    // pass as a known one.
    for (auto const p : pointees)
        if (uses.count (p) == 0)
            problems.add ("PointeeId " + juce::String (p) + " names no element");

    // The map is sorted, so its last key is the largest id. NextPointeeId has to be greater, not
    // equal: with 481 as the largest, 481 is reported and 482 is not. A set with no ids at all
    // only needs the element to be there.
    auto const* liveSet = set.getChildByName ("LiveSet");
    auto const* next = liveSet == nullptr ? nullptr : liveSet->getChildByName ("NextPointeeId");
    if (next == nullptr)
        problems.add ("no NextPointeeId");
    else if (! uses.empty() && next->getIntAttribute ("Value") <= uses.rbegin()->first)
        problems.add ("NextPointeeId " + next->getStringAttribute ("Value") + " is not above the largest id, "
                      + juce::String (uses.rbegin()->first));
    return problems;
}

// The name goes in as it is, so it must not hold characters that XML reserves. The sound's UTF-8
// bytes are stored as Base64 without a closing zero: "abc" becomes "YWJj".
juce::MemoryBlock classInfoXml (juce::String const& name, juce::String const& sound)
{
    juce::String text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         << "<plist version=\"1.0\"><dict>"
         << "<key>name</key><string>" << name << "</string>"
         << "<key>version</key><integer>1</integer>"
         << "<key>jucePluginState</key><data>" << juce::Base64::toBase64 (sound) << "</data>"
         << "</dict></plist>\n";
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// Reverses classInfoXml(). An empty block comes back when the text does not parse or lacks the
// dict or the key, and equally when the stored state is empty.
juce::MemoryBlock pluginStateIn (juce::MemoryBlock const& xmlPlist)
{
    auto const xml = juce::parseXML (xmlPlist.toString());
    auto const* dict = xml == nullptr ? nullptr : xml->getChildByName ("dict");
    if (dict == nullptr)
        return {};
    // A key and its value are neighbours in a dict. Stopping one short of the end makes sure that
    // the child after a match exists.
    for (int i = 0; i + 1 < dict->getNumChildElements(); ++i)
        if (dict->getChildElement (i)->getAllSubText() == "jucePluginState")
        {
            juce::MemoryOutputStream bytes;
            // A property list may wrap its data over several indented lines, and the decoder stops
            // at a character that is not Base64, so white space is taken out first.
            juce::Base64::convertFromBase64 (bytes, dict->getChildElement (i + 1)->getAllSubText().removeCharacters (" \t\r\n"));
            return bytes.getMemoryBlock();
        }
    return {};
}

bool writeGzip (juce::File const& file, juce::String const& text)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file stream opened on an existing file continues at its end, which would leave the
    // old set in front of the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    {
        // The inner block ends the compressor while the file stream it writes to still exists, and
        // before the status is read. The window bits ask for a gzip header rather than a zlib one,
        // matching the format readSetFile() expects.
        juce::GZIPCompressorOutputStream gzip (out, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        // writeString() also writes the closing zero byte, so the unpacked data is one byte longer
        // than the text.
        gzip.writeString (text);
        // Flushing finishes the compressed stream, so nothing more can be written through it.
        gzip.flush();
    }
    return out.getStatus().wasOk();
}

// Only forms the path; neither the bundle nor the file has to exist.
juce::File blankSetIn (juce::File const& bundle)
{
    return bundle.getChildFile ("Contents/App-Resources/Builtin/Templates/DefaultLiveSet.als");
}

// The bundle name is taken relative to the root. Missing folders are made and a set already there
// is replaced. The returned path says nothing of whether the writing succeeded.
juce::File installBlankSet (juce::File const& root, juce::String const& bundle, juce::XmlElement const& set)
{
    auto const file = blankSetIn (root.getChildFile (bundle));
    writeGzip (file, set.toString());
    return file;
}

// Null means either that the file could not be opened or that its unpacked content is not
// well-formed XML.
std::unique_ptr<juce::XmlElement> readSetFile (juce::File const& file)
{
    auto in = file.createInputStream();
    if (in == nullptr)
        return {};
    // The decompressor only borrows the file stream, as the false says. The stream is declared
    // first and so is destroyed last.
    juce::GZIPDecompressorInputStream gzip (in.get(), false, juce::GZIPDecompressorInputStream::gzipFormat);
    return juce::parseXML (gzip.readEntireStreamAsString());
}

ScopedApplications::ScopedApplications (juce::File const& root)
{
    // The old value is copied before setenv() replaces it, as the pointer from getenv() may not
    // stay good. The flag keeps a variable that was set but empty apart from one that was not set.
    if (auto const* old = std::getenv ("VARO_APPLICATIONS"))
    {
        previous = old;
        had = true;
    }
    ::setenv ("VARO_APPLICATIONS", root.getFullPathName().toRawUTF8(), 1);
}

ScopedApplications::~ScopedApplications()
{
    // Puts back exactly what the constructor found, removing the variable if there was none. The
    // environment belongs to the whole process, so nested objects must end in the reverse order of
    // their making.
    if (had)
        ::setenv ("VARO_APPLICATIONS", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("VARO_APPLICATIONS");
}

} // namespace varo::moravel::test
