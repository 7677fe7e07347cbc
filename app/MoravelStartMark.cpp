#include "app/MoravelStartMark.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/MoravelInstance.h"
#include "engine/rig/MoravelText.h"

namespace varo::moravel::mark
{
namespace
{
    /** A mark is a line of XML; anything much longer is not one. */
    constexpr juce::int64 kMaxMarkBytes = 64 * 1024;

    juce::Identifier const MARK { "MARK" };

    /** A small file of the system's (whose size it gives as 0): its first
        bytes as text; empty when it can't be read. */
    juce::String systemText (juce::String const& path)
    {
        int const fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        char bytes[1024];
        ssize_t count = 0;
        while ((count = ::read (fd, bytes, sizeof (bytes))) < 0 && errno == EINTR) {}
        ::close (fd);
        return count > 0 ? text::fromBytes (bytes, (size_t) count) : juce::String();
    }

    /** The system's boot, as it names it; empty where it doesn't. */
    juce::String bootId()
    {
        return systemText ("/proc/sys/kernel/random/boot_id").trim();
    }

    /** What the system tells of a process: its state letter and its start
        (clock ticks since boot); false when it has no such process. */
    bool processFacts (int pid, char& state, juce::int64& started)
    {
        auto const stat = pid > 0 ? systemText ("/proc/" + juce::String (pid) + "/stat") : juce::String();
        if (stat.isEmpty())
            return false;

        // "pid (name) state ppid ...": the name may hold blanks and brackets,
        // so the fields are counted from the last closing bracket.
        auto const fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        if (fields.size() < 20 || fields[0].isEmpty())
            return false;
        state = (char) fields[0][0];
        started = fields[19].getLargeIntValue();
        return true;
    }

    /** Writes the mark over the one there, in place: one write of a few
        bytes, whole at every moment for a reader or a process that dies. No
        rename (a write killed at its rename is what other parts of the program
        look for) and no shortening: what an older, longer mark held beyond
        the new one is blanked in the same write. */
    bool writeInPlace (juce::File const& file, juce::String const& text)
    {
        auto const path = file.getFullPathName();
        int const fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;

        struct stat info {};
        auto bytes = text.toStdString();
        auto ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
        if (ok && info.st_size > kMaxMarkBytes)
            ok = ::ftruncate (fd, 0) == 0;  // no mark: nothing to keep whole
        else if (ok && (size_t) info.st_size > bytes.size())
            bytes.append ((size_t) info.st_size - bytes.size(), ' ');

        size_t done = 0;
        while (ok && done < bytes.size())
        {
            auto const count = ::pwrite (fd, bytes.data() + done, bytes.size() - done, (off_t) done);
            if (count < 0 && errno == EINTR)
                continue;
            ok = count > 0;
            if (ok)
                done += (size_t) count;
        }
        return ::close (fd) == 0 && ok;
    }

    juce::String buildingText (juce::String const& product)
    {
        return product.isEmpty() ? juce::String ("AS IT OPENED") : "WHILE BUILDING " + product;
    }
} // namespace

//==============================================================================
Process thisProcess()
{
    static Process const self = []
    {
        Process p;
        p.pid = (int) ::getpid();
        char state = 0;
        processFacts (p.pid, state, p.started);
        p.boot = bootId();
        return p;
    }();
    return self;
}

bool runs (Process const& process)
{
    if (process.pid <= 0)
        return false;
    if (process.boot.isNotEmpty() && process.boot != bootId())
        return false;  // the computer has started since

    char state = 0;
    juce::int64 started = 0;
    if (! processFacts (process.pid, state, started))
        return ! processEnded (process.pid);  // no /proc to ask: the id alone
    return state != 'Z' && state != 'X' && started == process.started;
}

juce::File fileIn (juce::File const& folder)
{
    return folder.getChildFile ("opening.mark");
}

juce::String toText (Mark const& mark)
{
    juce::XmlElement xml (MARK);
    xml.setAttribute ("pid", mark.process.pid);
    xml.setAttribute ("started", juce::String (mark.process.started));
    xml.setAttribute ("boot", mark.process.boot);
    xml.setAttribute ("working", mark.working ? 1 : 0);
    xml.setAttribute ("rig", mark.rig.getFullPathName());
    xml.setAttribute ("product", mark.product);
    if (mark.fellBefore.has_value())
        xml.setAttribute ("fellBefore", *mark.fellBefore);
    return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) + "\n";
}

std::optional<Mark> fromText (juce::String const& text)
{
    auto const xml = text::parseXml (text);
    if (xml == nullptr || ! xml->hasTagName (MARK.toString()))
        return {};

    auto const pid = xml->getStringAttribute ("pid").trim();
    auto const started = xml->getStringAttribute ("started").trim();
    auto const working = xml->getStringAttribute ("working").trim();
    auto const rig = xml->getStringAttribute ("rig");
    if (pid.isEmpty() || ! pid.containsOnly ("0123456789") || pid.length() > 9 || ! started.containsOnly ("0123456789")
        || started.length() > 18 || (working != "0" && working != "1") || ! juce::File::isAbsolutePath (rig))
        return {};

    Mark mark;
    mark.process.pid = pid.getIntValue();
    mark.process.started = started.getLargeIntValue();
    mark.process.boot = xml->getStringAttribute ("boot");
    mark.working = working == "1";
    mark.rig = juce::File (rig);
    mark.product = xml->getStringAttribute ("product");
    if (xml->hasAttribute ("fellBefore"))
        mark.fellBefore = xml->getStringAttribute ("fellBefore");
    if (mark.process.pid <= 0)
        return {};
    return mark;
}

std::optional<Mark> read (juce::File const& folder)
{
    juce::String text;
    if (! text::readFile (fileIn (folder), text, kMaxMarkBytes))
        return {};
    return fromText (text);
}

bool write (juce::File const& folder, Mark const& mark)
{
    return writeInPlace (fileIn (folder), toText (mark));
}

void clear (juce::File const& folder)
{
    ::unlink (fileIn (folder).getFullPathName().toRawUTF8());
}

std::optional<Mark> takeFallen (juce::File const& folder)
{
    auto const file = fileIn (folder);
    if (! file.existsAsFile())
        return {};

    auto const mark = read (folder);
    if (mark.has_value() && runs (mark->process))
        return {};
    clear (folder);
    return mark;
}

Verdict judge (std::optional<Mark> const& fallen, juce::File const& workingRig)
{
    if (! fallen.has_value() || ! fallen->working || fallen->rig != workingRig)
        return Verdict::open;
    return fallen->fellBefore == fallen->product ? Verdict::setAside : Verdict::tryAgain;
}

juce::Array<juce::File> keptAside (juce::File const& workingRig)
{
    // As keep::setAside names them.
    auto const named = workingRig.getFileNameWithoutExtension() + " " + kAsideWhy + " *" + workingRig.getFileExtension();
    juce::Array<juce::File> files;
    for (auto const& file : text::childrenOf (workingRig.getParentDirectory()))
        if (file.getFileName().matchesWildcard (named, true) && file.existsAsFile())
            files.add (file);
    std::sort (files.begin(), files.end(), [] (juce::File const& a, juce::File const& b)
               { return a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension()) > 0; });
    return files;
}

juce::String againText (Mark const& fallen)
{
    return "THE WORKING RIG TOOK THE PROGRAM DOWN " + buildingText (fallen.product)
           + " LAST TIME: OPENED ONCE MORE  |  SHOULD IT GO DOWN THE SAME WAY AGAIN, THE NEXT START KEEPS IT ASIDE";
}

juce::String asideStandingText (Mark const& fallen)
{
    return "THE WORKING RIG IS KEPT ASIDE: IT TOOK THE PROGRAM DOWN TWICE " + buildingText (fallen.product)
           + "  |  OPEN IT FROM KEPT ASIDE (THE RIG MENU)";
}

juce::String fallenText (Mark const& mark, juce::File const& aside)
{
    auto const how = "TOOK THE PROGRAM DOWN " + buildingText (mark.product);
    if (! mark.working)
        return "RIG  |  " + mark.rig.getFileName() + "  |  " + how + "  |  " + mark.rig.getFullPathName();
    if (aside == juce::File())
        return "THE WORKING RIG " + how + ": IT IS NOT OPENED, STAYS AS IT WAS AND IS NOT WRITTEN OVER  |  "
               + mark.rig.getFullPathName();
    return "THE WORKING RIG " + how + ": KEPT ASIDE AS " + aside.getFullPathName();
}

juce::String launchText (juce::File const& rig, juce::String const& product)
{
    return "VARO MORAVEL: the running VARO MORAVEL went down while it opened " + rig.getFullPathName()
           + (product.isEmpty() ? juce::String() : " (" + product + ")");
}

bool wentDownOpening (juce::File const& folder, int pid, juce::File const& rig, juce::String& product)
{
    auto const mark = read (folder);
    if (! mark.has_value() || mark->process.pid != pid || mark->rig != rig || runs (mark->process))
        return false;
    product = mark->product;
    return true;
}

//==============================================================================
Marker::Marker (juce::File settingsFolder, Maker& made) : folder (std::move (settingsFolder)), maker (made)
{
}

// A mark is told as standing before it is written, and as gone only once it
// is: whatever takes the mark told of with it as the program ends (a lost
// display) then leaves none behind, at any moment.
void Marker::begin (juce::File const& rig, bool working, std::optional<juce::String> fellBefore)
{
    current = Mark { thisProcess(), rig, working, {}, std::move (fellBefore) };
    if (standing)
        standing (fileIn (folder));
    write (folder, *current);
}

void Marker::end()
{
    if (! current.has_value())
        return;
    current.reset();
    clear (folder);
    if (standing)
        standing ({});
}

std::vector<ProductInfo> Marker::products() const
{
    return maker.products();
}

std::unique_ptr<juce::AudioPluginInstance> Marker::make (ProductInfo const& product, double sampleRate, int blockSize,
                                                         juce::String& error)
{
    // Named before it is made: making it, or giving it its stored sound
    // next, may be what takes the process down.
    if (current.has_value())
    {
        current->product = product.name;
        write (folder, *current);
    }
    auto instance = maker.make (product, sampleRate, blockSize, error);
    if (made)
        made();
    return instance;
}

bool Marker::find (juce::String const& name, juce::String const& preferredFormat, ProductInfo& result) const
{
    return maker.find (name, preferredFormat, result);
}

} // namespace varo::moravel::mark
