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

    /** The end of a state that the framework's VST3 wrapper (in a product
        made with the framework) appends to the product's own: 8 zero bytes,
        its private data (a value tree), the private data's size as 8 bytes
        (little-endian), then this marker. */
    constexpr char kTailMarker[] = "JUCEPrivateData";
    constexpr size_t kTailMarkerSize = sizeof (kTailMarker) - 1;
    constexpr size_t kTailSizeBytes = 8;

    /** Deeper private data is refused: its reader recurses once a level, and
        the wrapper writes one level. */
    constexpr int kMaxTailDepth = 32;

    /** The framework's value tree reader (ValueTree::readFromStream,
        var::readFromStream, InputStream::readString and readCompressedInt),
        read as it reads, without building anything: false where it would
        assert, allocate a size the data does not hold, or run past the end. */
    class TreeCheck
    {
    public:
        TreeCheck (void const* data, size_t size) : d (static_cast<juce::uint8 const*> (data)), size (size) {}

        bool tree (int depth)
        {
            int properties = 0, children = 0;
            if (depth > kMaxTailDepth || ! string (true) || ! count (properties))
                return false;
            for (int i = 0; i < properties; ++i)
                if (! string (true) || ! value (depth))
                    return false;
            if (! count (children))
                return false;
            for (int i = 0; i < children; ++i)
                if (! tree (depth + 1))
                    return false;
            return true;
        }

    private:
        size_t left() const { return size - pos; }

        bool compressedInt (juce::int64& number)
        {
            if (left() < 1)
                return false;
            auto const head = d[pos++];
            auto const bytes = (size_t) (head & 0x7f);
            if (bytes > 4 || left() < bytes)
                return false;
            juce::uint32 magnitude = 0;
            for (size_t k = 0; k < bytes; ++k)
                magnitude |= (juce::uint32) d[pos + k] << (8 * k);
            pos += bytes;
            // The reader negates the number as an int: its lowest value overflows.
            if ((head & 0x80) != 0 && magnitude == 0x80000000u)
                return false;
            number = (juce::int64) (juce::int32) magnitude;
            number = (head & 0x80) != 0 ? -number : number;
            return true;
        }

        /** A count of things still to come: each takes at least a byte. */
        bool count (int& n)
        {
            juce::int64 number = 0;
            if (! compressedInt (number) || number < 0 || (juce::uint64) number > left())
                return false;
            n = (int) number;
            return true;
        }

        /** A text up to its zero byte, UTF-8; a name must not be empty. */
        bool string (bool name)
        {
            auto const* zero = static_cast<juce::uint8 const*> (std::memchr (d + pos, 0, left()));
            if (zero == nullptr)
                return false;
            auto const length = (size_t) (zero - (d + pos));
            if ((name && length == 0) || ! text::isUtf8 (d + pos, length))
                return false;
            pos += length + 1;
            return true;
        }

        bool skip (size_t bytes)
        {
            if (left() < bytes)
                return false;
            pos += bytes;
            return true;
        }

        bool value (int depth)
        {
            juce::int64 bytes = 0;
            if (depth > kMaxTailDepth || ! compressedInt (bytes))
                return false;
            if (bytes <= 0)
                return true;  // nothing more is read

            // The value's size, its kind's byte included, is within the data,
            // whether or not its kind reads that many.
            auto const rest = (size_t) bytes - 1;
            if (left() < 1 + rest)
                return false;

            switch (d[pos++])
            {
                case 1: return skip (4);                  // an int
                case 2: case 3: return true;              // true, false
                case 4: case 6: return skip (8);          // a double, a 64-bit int
                case 5:                                   // a text: UTF-8 up to a zero byte
                {
                    auto const* zero = static_cast<juce::uint8 const*> (std::memchr (d + pos, 0, rest));
                    auto const length = zero != nullptr ? (size_t) (zero - (d + pos)) : rest;
                    if (! text::isUtf8 (d + pos, length))
                        return false;
                    pos += rest;
                    return true;
                }
                case 7:                                   // an array
                {
                    int n = 0;
                    if (! count (n))
                        return false;
                    for (int i = 0; i < n; ++i)
                        if (! value (depth + 1))
                            return false;
                    return true;
                }
                default: return skip (rest);             // binary data, or skipped
            }
        }

        juce::uint8 const* d;
        size_t size;
        size_t pos = 0;
    };

    /** The bytes the wrapper hands to the product: all of them, or those
        before its tail. False when the tail's size does not fit the data or
        its private data is not what its reader can be given. */
    bool productPart (void const* data, size_t size, size_t& part)
    {
        part = size;
        auto const* bytes = static_cast<char const*> (data);
        if (size < kTailMarkerSize + kTailSizeBytes
            || std::memcmp (bytes + size - kTailMarkerSize, kTailMarker, kTailMarkerSize) != 0)
            return true;

        auto const privateSize = juce::ByteOrder::littleEndianInt64 (bytes + size - kTailMarkerSize - kTailSizeBytes);
        auto const around = (juce::uint64) (kTailMarkerSize + 2 * kTailSizeBytes);
        if ((juce::uint64) size < around || privateSize > (juce::uint64) size - around)
            return false;

        part = size - (size_t) around - (size_t) privateSize;
        return privateSize == 0 || TreeCheck (bytes + part + kTailSizeBytes, (size_t) privateSize).tree (0);
    }

    /** A component state the host hands on to the product: the wrapper's
        tail, when there is one, fits; and when what the product gets is the
        framework's binary XML, the product's reader takes it as the host's
        does. */
    bool productCanRead (juce::MemoryBlock const& bytes)
    {
        size_t part = 0;
        if (! productPart (bytes.getData(), bytes.getSize(), part))
            return false;
        return ! hasXmlHeader (bytes.getData(), part) || readBinaryXml (bytes.getData(), part) != nullptr;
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

bool fitsWrapperTail (void const* data, size_t size)
{
    size_t part = 0;
    return productPart (data, size, part);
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
