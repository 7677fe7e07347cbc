#include "engine/rig/MoravelState.h"

#include <cstring>

#include "engine/rig/MoravelText.h"

namespace varo::moravel::state
{
namespace
{
    /** The framework's binary XML: this number, the text's byte count, the text. */
    constexpr juce::uint32 kXmlMagic = 0x21324356;
    constexpr size_t kXmlHeader = 8;

    /** A character's value in the framework's encoding
        (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"),
        or -1 when it is not one of its characters. */
    int valueOf (juce::juce_wchar c)
    {
        if (c == '.')
            return 0;
        if (c >= 'A' && c <= 'Z')
            return 1 + (int) (c - 'A');
        if (c >= 'a' && c <= 'z')
            return 27 + (int) (c - 'a');
        if (c >= '0' && c <= '9')
            return 53 + (int) (c - '0');
        if (c == '+')
            return 63;
        return -1;
    }

    bool isSpace (juce::juce_wchar c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    bool hasXmlHeader (void const* data, size_t size)
    {
        return size > kXmlHeader && juce::ByteOrder::littleEndianInt (data) == kXmlMagic;
    }

    /** The framework's binary XML as its reader takes it: the text the header
        promises (never past the end, up to a zero byte) is UTF-8 and XML the
        reader can be trusted with. */
    std::unique_ptr<juce::XmlElement> readBinaryXml (void const* data, size_t size)
    {
        if (! hasXmlHeader (data, size))
            return {};

        auto const promised = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (promised <= 0)
            return {};

        auto const* start = static_cast<char const*> (data) + kXmlHeader;
        auto length = juce::jmin (size - kXmlHeader, (size_t) promised);
        if (auto const* zero = static_cast<char const*> (std::memchr (start, 0, length)))
            length = (size_t) (zero - start);

        if (length == 0 || ! text::isUtf8 (start, length))
            return {};
        return text::parseXml (text::fromBytes (start, length));
    }

    /** A state the host hands on to the product: when it is the framework's
        binary XML, the product's reader takes it as the host's does. */
    bool productCanRead (juce::MemoryBlock const& bytes)
    {
        return ! hasXmlHeader (bytes.getData(), bytes.getSize())
               || readBinaryXml (bytes.getData(), bytes.getSize()) != nullptr;
    }

    class Vst3Finder final : public juce::ExtensionsVisitor
    {
    public:
        void visitVST3Client (VST3Client const&) override { found = true; }
        bool found = false;
    };
}

bool decode (juce::String const& text, juce::MemoryBlock& bytes, size_t maxBytes)
{
    bytes.reset();

    // Spaces and line ends before the size, as an XML text may hold them.
    auto p = text.getCharPointer();
    while (isSpace (*p))
        ++p;

    size_t size = 0;
    auto digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
    {
        size = size * 10 + (size_t) (*p - '0');
        if (size > maxBytes)
            return false;
    }
    if (digits == 0 || *p != '.')
        return false;
    ++p;

    // Every character is checked and counted before anything is allocated.
    auto const needed = (size * 8 + 5) / 6;
    size_t count = 0;
    for (auto q = p; ! q.isEmpty(); ++q)
    {
        if (isSpace (*q))
            continue;
        if (valueOf (*q) < 0 || ++count > needed)
            return false;
    }
    if (count != needed)
        return false;

    bytes.setSize (size, true);
    auto* out = static_cast<juce::uint8*> (bytes.getData());
    size_t written = 0;
    juce::uint32 pending = 0;
    auto pendingBits = 0;
    for (; ! p.isEmpty(); ++p)
    {
        if (isSpace (*p))
            continue;
        pending |= (juce::uint32) valueOf (*p) << pendingBits;
        pendingBits += 6;
        while (pendingBits >= 8 && written < size)
        {
            out[written++] = (juce::uint8) (pending & 0xff);
            pending >>= 8;
            pendingBits -= 8;
        }
    }
    return true;
}

bool fitsVst3Host (void const* data, size_t size)
{
    if (size == 0)
        return true;

    auto const xml = readBinaryXml (data, size);
    if (xml == nullptr)
        return false;

    // The host takes the first child of each name in any letter case (and
    // asserts when the case differs); every such child is checked.
    for (auto const* element : xml->getChildIterator())
    {
        for (auto const* part : { "IComponent", "IEditController" })
        {
            if (! element->getTagName().equalsIgnoreCase (part))
                continue;
            juce::MemoryBlock inner;
            if (element->getTagName() != part || ! decode (element->getAllSubText(), inner) || ! productCanRead (inner))
                return false;
        }
    }
    return true;
}

bool isBinaryXml (void const* data, size_t size)
{
    return readBinaryXml (data, size) != nullptr;
}

bool isVst3Host (juce::AudioPluginInstance& instance)
{
    Vst3Finder finder;
    instance.getExtensions (finder);
    return finder.found;
}

bool restore (juce::AudioPluginInstance& instance, juce::String const& text)
{
    if (text.isEmpty())
        return true;

    juce::MemoryBlock bytes;
    if (! decode (text, bytes))
        return false;
    if (bytes.isEmpty())
        return true;
    if (isVst3Host (instance) && ! fitsVst3Host (bytes.getData(), bytes.getSize()))
        return false;

    instance.setStateInformation (bytes.getData(), (int) bytes.getSize());
    return true;
}

} // namespace varo::moravel::state
