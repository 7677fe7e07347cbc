#include "app/MoravelCatalog.h"

#include <algorithm>
#include <set>

#include <sys/stat.h>

#include "app/MoravelProductProbe.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelText.h"

namespace varo::moravel
{
namespace
{
    const juce::String auFormat { "AudioUnit" };
    const juce::String vst3Format { "VST3" };

   #if JUCE_PLUGINHOST_VST3
    /** JUCE's VST3 format, made safe against two things that crash JUCE 7:
        a file whose name is not UTF-8 in a plug-in folder (the search lists
        the folders with text::childrenOf; otherwise it is JUCE's: every
        ".vst3" is a candidate, other folders are searched in turn, each
        once whatever links lead back to it), and a product whose edit
        controller won't open (see MoravelProductProbe.h). */
    class VST3Format final : public juce::VST3PluginFormat
    {
    public:
        explicit VST3Format (juce::FileSearchPath where) : locations (std::move (where)) {}

        juce::FileSearchPath getDefaultLocationsToSearch() override
        {
            return locations.getNumPaths() > 0 ? locations : juce::VST3PluginFormat::getDefaultLocationsToSearch();
        }

        juce::StringArray searchPathsForPlugins (juce::FileSearchPath const& folders, bool recursive, bool) override
        {
            juce::StringArray results;
            std::set<std::pair<dev_t, ino_t>> seen;
            for (int i = 0; i < folders.getNumPaths(); ++i)
                search (folders[i], recursive, results, seen);
            return results;
        }

    private:
        /** A product whose edit controller won't open fails here, as JUCE
            reports a product it can't load: JUCE itself would crash on it. */
        void createPluginInstance (juce::PluginDescription const& description, double rate, int block,
                                   PluginCreationCallback callback) override
        {
            juce::String error;
            std::unique_ptr<juce::AudioPluginInstance> instance;
            if (probe::editControllerOpens (description))
                instance = plain.createInstanceFromDescription (description, rate, block, error);
            else
                error = "Unable to load VST-3 plug-in file";
            callback (std::move (instance), error);
        }

        void search (juce::File const& folder, bool recursive, juce::StringArray& results,
                     std::set<std::pair<dev_t, ino_t>>& seen)
        {
            struct stat info {};
            if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! seen.insert ({ info.st_dev, info.st_ino }).second)
                return;

            for (auto const& child : text::childrenOf (folder))
            {
                if (fileMightContainThisPluginType (child.getFullPathName()))
                    results.add (child.getFullPathName());
                else if (recursive && child.isDirectory())
                    search (child, true, results, seen);
            }
        }

        juce::FileSearchPath locations;
        juce::VST3PluginFormat plain;  // JUCE's own, which creates the products
    };
   #endif

    Catalog::FormatList installedFormats()
    {
        Catalog::FormatList list;
       #if JUCE_PLUGINHOST_AU && (JUCE_MAC || JUCE_IOS)
        list.push_back (std::make_unique<juce::AudioUnitPluginFormat>());
       #endif
       #if JUCE_PLUGINHOST_VST3
        list.push_back (Catalog::makeVST3Format());
       #endif
        return list;
    }

    /** A plug-in file or identifier that may hold one of the maker's products. */
    bool isMakersCandidate (juce::String const& formatName, juce::String const& candidate)
    {
        if (formatName == vst3Format)
            return candidate.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false).startsWith ("VARO");
        if (formatName == auFormat)
            return candidate.contains (",Qlmr");
        return false;
    }

    /** Writes the whole file beside the target, then renames it over the
        target, so that another process reading it sees the old text or the
        new one, never a part. */
    bool writeWhole (juce::File const& target, juce::String const& text)
    {
        return files::replaceWhole (target, files::kWriteBuffer, [&text] (juce::OutputStream& out)
                                    { return out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()); });
    }

    /** Keeps two processes (a window and a command-line job) from scanning
        one settings folder at the same time. */
    class ScanLock
    {
    public:
        explicit ScanLock (juce::File const& folder)
            : lock ("VARO-MORAVEL-scan-" + juce::String::toHexString (folder.getFullPathName().hashCode64()))
        {
            held = lock.enter (60 * 1000);
        }

        ~ScanLock()
        {
            if (held)
                lock.exit();
        }

        bool held = false;

    private:
        juce::InterProcessLock lock;
    };

    /** JUCE's dead-man's pedal: the files being scanned, written before each
        file is loaded and taken out once it has loaded. A file still listed at
        the next scan crashed the program and is blacklisted. */
    class Pedal
    {
    public:
        explicit Pedal (juce::File f) : file (std::move (f))
        {
            // Read as outside text: a pedal left by a crash may end anywhere.
            if (juce::String text; file != juce::File() && text::readFile (file, text))
            {
                crashed.addLines (text);
                crashed.removeEmptyStrings();
            }
        }

        /** What JUCE's PluginDirectoryScanner::applyBlacklistingsFromDeadMansPedal
            does, from the lines read safely. */
        void applyTo (juce::KnownPluginList& list) const
        {
            for (auto const& candidate : crashed)
                list.addToBlacklist (candidate);
        }

        void press (juce::String const& candidate)
        {
            crashed.removeString (candidate);
            crashed.add (candidate);
            write();
        }

        void lift (juce::String const& candidate)
        {
            crashed.removeString (candidate);
            write();
        }

        /** A scan stopped between two files: what crashed before stays
            listed, and a list with nothing in it goes. */
        void leave()
        {
            if (crashed.isEmpty() && file != juce::File())
                file.deleteFile();
        }

        /** Once the blacklist is safely in "plugins.xml" the pedal has told all it knows. */
        void clear()
        {
            crashed.clear();
            if (file != juce::File())
                file.deleteFile();
        }

    private:
        void write()
        {
            if (file != juce::File())
                writeWhole (file, crashed.joinIntoString ("\n"));
        }

        juce::File file;
        juce::StringArray crashed;
    };

    /** The known list's XML, arranged so that recreateFromXml gives back the
        list in the order createXml wrote it. JUCE's list puts each description
        it adds in front of the others, so read as written the order would
        turn round at every start, and of two descriptions of one product the
        other would be chosen each time. */
    std::unique_ptr<juce::XmlElement> inListOrder (juce::XmlElement const& xml)
    {
        auto const isBlacklisted = [] (juce::XmlElement const& e) { return e.getTagName().equalsIgnoreCase ("BLACKLISTED"); };

        auto copy = std::make_unique<juce::XmlElement> (xml.getTagName());
        for (int i = xml.getNumChildElements(); --i >= 0;)
            if (auto const* e = xml.getChildElement (i); ! isBlacklisted (*e))
                copy->addChildElement (new juce::XmlElement (*e));
        for (auto const* e : xml.getChildIterator())
            if (isBlacklisted (*e))
                copy->addChildElement (new juce::XmlElement (*e));
        return copy;
    }

    std::vector<juce::PluginDescription> typesOf (juce::KnownPluginList const& list)
    {
        auto const array = list.getTypes();
        return { array.begin(), array.end() };
    }
}

//==============================================================================
Catalog::Catalog() : Catalog (installedFormats(), settingsFolder(), {})
{
}

Catalog::Catalog (FormatList formatsToUse, juce::File settings) : Catalog (std::move (formatsToUse), std::move (settings), {})
{
}

Catalog::Catalog (std::function<bool()> stops) : Catalog (installedFormats(), settingsFolder(), std::move (stops))
{
}

Catalog::Catalog (FormatList formatsToUse, juce::File settings, std::function<bool()> stops)
    : folder (std::move (settings)), scanStops (std::move (stops))
{
    for (auto& format : formatsToUse)
        formats.addFormat (format.release());

    if (auto const xml = text::readXml (folder.getChildFile ("plugins.xml")))
        known.recreateFromXml (*inListOrder (*xml));

    auto const types = typesOf (known);
    if (std::any_of (types.begin(), types.end(), [this] (auto const& d) { return hasVanished (d); }))
        scanFolders (true, false);
    else
        rebuildList();
}

Catalog::~Catalog() = default;

std::unique_ptr<juce::AudioPluginFormat> Catalog::makeVST3Format (juce::FileSearchPath const& locations)
{
   #if JUCE_PLUGINHOST_VST3
    return std::make_unique<VST3Format> (locations);
   #else
    juce::ignoreUnused (locations);
    return {};
   #endif
}

juce::File Catalog::settingsFolder()
{
    auto base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #if JUCE_MAC
    base = base.getChildFile ("Application Support");
   #endif
    return base.getChildFile ("Quillmoor").getChildFile ("VARO MORAVEL");
}

std::vector<ProductInfo> Catalog::products() const
{
    return items;
}

juce::AudioPluginFormat* Catalog::formatNamed (juce::String const& name) const
{
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (auto* format = formats.getFormat (i); format->getName() == name)
            return format;
    return nullptr;
}

bool Catalog::hasVanished (juce::PluginDescription const& d) const
{
    auto* format = formatNamed (d.pluginFormatName);
    return format == nullptr || ! format->doesPluginStillExist (d);
}

//==============================================================================
void Catalog::scan (bool force)
{
    scanFolders (force, force);
}

void Catalog::scanFolders (bool force, bool retryBlacklisted)
{
    ScanLock lock (folder);
    folder.createDirectory();   // for the pedal; the scan ends by writing "plugins.xml" there

    // Without the lock another process may be mid-scan with its own file in
    // the pedal: scan without one rather than blacklist that file.
    Pedal pedal (lock.held ? folder.getChildFile ("plugins-scan.txt") : juce::File());
    pedal.applyTo (known);

    if (force)
        known.clear();

    for (int i = 0; i < formats.getNumFormats(); ++i)
    {
        auto& format = *formats.getFormat (i);
        auto const formatName = format.getName();
        if (formatName != vst3Format && formatName != auFormat)
            continue;

        auto const candidates = format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false);
        for (auto const& candidate : candidates)
        {
            if (! isMakersCandidate (formatName, candidate))
                continue;
            if (retryBlacklisted)
                known.removeFromBlacklist (candidate);
            if (known.getTypeForFile (candidate) != nullptr || known.getBlacklistedFiles().contains (candidate))
                continue;

            // A job stopped mid-scan ends between two files, so that the file
            // it was looking at is never taken for one that crashed it.
            if (scanStops != nullptr && scanStops())
            {
                pedal.leave();
                rebuildList();
                return;
            }

            pedal.press (candidate);
            juce::OwnedArray<juce::PluginDescription> found;
            known.scanAndAddFile (candidate, true, found, format);
            pedal.lift (candidate);
        }
    }

    if (auto const xml = known.createXml(); xml != nullptr && writeWhole (folder.getChildFile ("plugins.xml"), xml->toString()))
        pedal.clear();

    rebuildList();
}

//==============================================================================
ProductInfo Catalog::infoFor (juce::PluginDescription const& d)
{
    ProductInfo info;
    info.name = d.name;
    info.format = d.pluginFormatName;
    info.identifier = d.createIdentifierString();
    info.ins = d.numInputChannels;
    info.outs = d.numOutputChannels;

    auto const& category = d.category;
    if (category.startsWith ("Fx") || category == "Effect")
        info.kind = rig::kEffect;
    else if (category == "MidiEffects" || category.contains ("Generator"))
        info.kind = rig::kMidiTool;
    else if (d.isInstrument || category.contains ("Instrument") || category == "Synth")
        info.kind = rig::kInstrument;
    else if (d.numOutputChannels == 0)
        info.kind = rig::kMidiTool;
    else if (d.numInputChannels > 0)
        info.kind = rig::kEffect;
    else
        info.kind = rig::kInstrument;

    if (info.outs == 0 && info.kind != rig::kMidiTool)
        info.outs = 2;
    if (info.ins == 0 && info.kind == rig::kEffect)
        info.ins = 2;

    info.takesMidi = info.kind != rig::kEffect;
    info.isMidiTool = info.kind == rig::kMidiTool;
    return info;
}

void Catalog::rebuildList()
{
    auto const types = typesOf (known);

    std::vector<juce::PluginDescription> chosen;
    for (auto const& d : types)
    {
        if (! d.manufacturerName.containsIgnoreCase ("Quillmoor") || ! d.name.startsWith ("VARO"))
            continue;

        auto const same = std::find_if (chosen.begin(), chosen.end(), [&] (auto const& c) { return c.name == d.name; });
        if (same == chosen.end())
            chosen.push_back (d);
        else if (d.pluginFormatName == auFormat && same->pluginFormatName != auFormat)
            *same = d;
    }

    auto const named = [&] (char const* name) {
        return std::find_if (chosen.begin(), chosen.end(), [name] (auto const& c) { return c.name == name; });
    };
    if (named ("VARO") != chosen.end())
        if (auto const second = named ("VARO 2"); second != chosen.end())
            chosen.erase (second);

    std::sort (chosen.begin(), chosen.end(), [] (auto const& a, auto const& b) { return a.name.compare (b.name) < 0; });

    items.clear();
    for (auto const& d : chosen)
    {
        auto info = infoFor (d);
        if (d.pluginFormatName != auFormat)
        {
            auto const au = std::find_if (types.rbegin(), types.rend(), [&] (auto const& t) {
                return t.pluginFormatName == auFormat && t.name == d.name;
            });
            if (au != types.rend())
            {
                auto const fix = infoFor (*au);
                info.kind = fix.kind;
                info.takesMidi = fix.takesMidi;
                info.isMidiTool = fix.isMidiTool;
                info.ins = fix.ins;
                info.outs = fix.kind == rig::kMidiTool ? 0 : fix.outs;
            }
        }
        items.push_back (info);
    }
}

//==============================================================================
bool Catalog::description (juce::String const& name, juce::String const& format, juce::PluginDescription& result) const
{
    for (auto const& d : typesOf (known))
    {
        if (d.name != name || d.pluginFormatName != format)
            continue;
        if (auto* f = formatNamed (format); f != nullptr && f->doesPluginStillExist (d))
        {
            result = d;
            return true;
        }
    }
    return false;
}

bool Catalog::find (juce::String const& name, juce::String const& format, ProductInfo& result) const
{
    if (juce::PluginDescription d; format.isNotEmpty() && description (name, format, d))
    {
        result = infoFor (d);
        for (auto const& item : items)
            if (item.name == name)
            {
                result.kind = item.kind;
                result.takesMidi = item.takesMidi;
                result.isMidiTool = item.isMidiTool;
                result.ins = item.ins;
                result.outs = item.outs;
                break;
            }
        return true;
    }

    ProductInfo const* any = nullptr;
    for (auto const& item : items)
    {
        if (item.name != name)
            continue;
        if (item.format == format)
        {
            result = item;
            return true;
        }
        if (any == nullptr)
            any = &item;
    }
    if (any == nullptr)
        return false;
    result = *any;
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> Catalog::make (ProductInfo const& product, double sampleRate,
                                                          int blockSize, juce::String& error)
{
    // The product may be an entry of items, which a rescan replaces.
    auto const wanted = product;

    auto const types = typesOf (known);
    auto const match = std::find_if (types.begin(), types.end(), [&] (auto const& d) {
        return d.createIdentifierString() == wanted.identifier;
    });
    if (match == types.end())
    {
        error = "NOT ON THIS COMPUTER";
        return {};
    }

    if (auto instance = formats.createPluginInstance (*match, sampleRate, blockSize, error))
        return instance;
    if (! hasVanished (*match))
        return {};

    // The plug-in has gone since the list was made: rescan once, then try the
    // product by its name (it may have come back in another format).
    auto const firstError = error;
    scanFolders (true, false);
    auto const now = typesOf (known);
    for (auto const& item : items)
    {
        if (item.name != wanted.name)
            continue;
        for (auto const& d : now)
            if (d.createIdentifierString() == item.identifier)
                return formats.createPluginInstance (d, sampleRate, blockSize, error);
    }
    error = firstError;
    return {};
}

} // namespace varo::moravel
