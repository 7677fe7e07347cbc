#include "support/LiveSetFixture.h"

#include <cstdlib>

namespace varo::moravel::test
{
namespace
{
    /** One track of the blank set; ids from base to base + 14. */
    juce::String track (char const* tag, int trackId, int base)
    {
        auto const id = [base] (int n) { return juce::String (base + n); };
        juce::String t;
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
    return juce::parseXML (text);
}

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

juce::MemoryBlock pluginStateIn (juce::MemoryBlock const& xmlPlist)
{
    auto const xml = juce::parseXML (xmlPlist.toString());
    auto const* dict = xml == nullptr ? nullptr : xml->getChildByName ("dict");
    if (dict == nullptr)
        return {};
    for (int i = 0; i + 1 < dict->getNumChildElements(); ++i)
        if (dict->getChildElement (i)->getAllSubText() == "jucePluginState")
        {
            juce::MemoryOutputStream bytes;
            juce::Base64::convertFromBase64 (bytes, dict->getChildElement (i + 1)->getAllSubText().removeCharacters (" \t\r\n"));
            return bytes.getMemoryBlock();
        }
    return {};
}

bool writeGzip (juce::File const& file, juce::String const& text)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    {
        juce::GZIPCompressorOutputStream gzip (out, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP);
        gzip.writeString (text);
        gzip.flush();
    }
    return out.getStatus().wasOk();
}

juce::File blankSetIn (juce::File const& bundle)
{
    return bundle.getChildFile ("Contents/App-Resources/Builtin/Templates/DefaultLiveSet.als");
}

juce::File installBlankSet (juce::File const& root, juce::String const& bundle, juce::XmlElement const& set)
{
    auto const file = blankSetIn (root.getChildFile (bundle));
    writeGzip (file, set.toString());
    return file;
}

std::unique_ptr<juce::XmlElement> readSetFile (juce::File const& file)
{
    auto in = file.createInputStream();
    if (in == nullptr)
        return {};
    juce::GZIPDecompressorInputStream gzip (in.get(), false, juce::GZIPDecompressorInputStream::gzipFormat);
    return juce::parseXML (gzip.readEntireStreamAsString());
}

ScopedApplications::ScopedApplications (juce::File const& root)
{
    if (auto const* old = std::getenv ("VARO_APPLICATIONS"))
    {
        previous = old;
        had = true;
    }
    ::setenv ("VARO_APPLICATIONS", root.getFullPathName().toRawUTF8(), 1);
}

ScopedApplications::~ScopedApplications()
{
    if (had)
        ::setenv ("VARO_APPLICATIONS", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("VARO_APPLICATIONS");
}

} // namespace varo::moravel::test
