#include "engine/rig/MoravelText.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varo::moravel::text
{
namespace
{
    /** Deeper documents are refused: the parser and every reader of the tree
        recurse once a level. The program's own files are a few levels deep. */
    constexpr int kMaxDepth = 128;

    constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

    bool isContinuation (unsigned char b)
    {
        return (b & 0xC0) == 0x80;
    }

    /** The length of the UTF-8 sequence at d[0], or 0 when it is not one. */
    size_t sequenceAt (unsigned char const* d, size_t left)
    {
        auto const b = d[0];
        size_t extra = 0;
        juce::uint32 code = 0, lowest = 0;

        if (b >= 0xC2 && b <= 0xDF)
        {
            extra = 1;
            code = b & 0x1Fu;
            lowest = 0x80;
        }
        else if (b >= 0xE0 && b <= 0xEF)
        {
            extra = 2;
            code = b & 0x0Fu;
            lowest = 0x800;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            extra = 3;
            code = b & 0x07u;
            lowest = 0x10000;
        }
        else
        {
            return 0;
        }

        if (extra >= left)
            return 0;

        for (size_t k = 1; k <= extra; ++k)
        {
            if (! isContinuation (d[k]))
                return 0;
            code = (code << 6) | (d[k] & 0x3Fu);
        }

        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        return extra + 1;
    }

    bool isHexDigit (juce::juce_wchar c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool isDigit (juce::juce_wchar c)
    {
        return c >= '0' && c <= '9';
    }

    /** After a '&': a reference closed by ';' ("amp;", "#38;", "#x26;"). */
    bool closedReference (juce::String::CharPointerType& p)
    {
        if (*p == '#')
        {
            ++p;
            auto const hex = *p == 'x' || *p == 'X';
            if (hex)
                ++p;

            int digits = 0;
            while (hex ? isHexDigit (*p) : isDigit (*p))
            {
                ++p;
                ++digits;
            }
            return digits > 0 && *p == ';';
        }

        int length = 0;
        for (;; ++p, ++length)
        {
            auto const c = *p;
            if (c == ';')
                return length > 0;
            if (c == 0 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || juce::CharacterFunctions::isWhitespace (c))
                return false;
        }
    }

    /** Moves past the end marker; false when the text ends first. */
    bool skipPast (juce::String::CharPointerType& p, char const* marker)
    {
        auto const at = p.indexOf (juce::CharPointer_ASCII (marker));
        if (at < 0)
            return false;
        p += at + (int) std::strlen (marker);
        return true;
    }

    bool startsWith (juce::String::CharPointerType p, char const* marker)
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (marker), (int) std::strlen (marker)) == 0;
    }

    /** A character the parser takes into a tag or attribute name. */
    bool isNameChar (juce::juce_wchar c)
    {
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == ':' || c == '.';
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    /** The name the parser would read here, which must be a valid XML name:
        the parser reads more than that, and JUCE then complains of its own names. */
    bool validName (juce::String::CharPointerType& p)
    {
        auto const start = p;
        while (isNameChar (*p))
            ++p;
        return p != start && juce::XmlElement::isValidXmlName (juce::String (start, p));
    }

    void skipWhitespace (juce::String::CharPointerType& p)
    {
        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;
    }

    /** Inside a start tag, after its name: attributes (name = "value") up to
        the closing '>', with selfClosing set for "/>". False for anything the
        parser would stumble over: a text end, a name that is not valid, a
        missing '=' or quote, any other character, or a reference in a value
        that is not closed. */
    bool skipTag (juce::String::CharPointerType& p, bool& selfClosing)
    {
        selfClosing = false;
        for (;;)
        {
            skipWhitespace (p);
            auto const c = *p;
            if (c == '>')
            {
                ++p;
                return true;
            }
            if (c == '/' && p[1] == '>')
            {
                p += 2;
                selfClosing = true;
                return true;
            }
            if (! isNameChar (c) || ! validName (p))
                return false;

            skipWhitespace (p);
            if (*p != '=')
                return false;
            ++p;
            skipWhitespace (p);

            auto const quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            ++p;
            for (;;)
            {
                auto const v = p.getAndAdvance();
                if (v == 0)
                    return false;
                if (v == quote)
                    break;
                if (v == '&')
                {
                    if (! closedReference (p))
                        return false;
                    ++p;  // the ';'
                }
            }
        }
    }

    /** References closed, names valid, no document type, no processing
        instruction but the declaration at the start, nesting within kMaxDepth. */
    bool isTrustworthy (juce::String const& text)
    {
        if (text.contains ("<!DOCTYPE"))
            return false;

        auto p = text.getCharPointer();
        p.incrementToEndOfWhitespace();
        if (startsWith (p, "<?") && ! skipPast (p, "?>"))
            return false;

        int depth = 0;
        while (! p.isEmpty())
        {
            auto const c = p.getAndAdvance();
            if (c == '&')
            {
                if (! closedReference (p))
                    return false;
                ++p;  // the ';'
            }
            else if (c == '<')
            {
                if (startsWith (p, "!--"))
                {
                    if (! skipPast (p, "-->"))
                        return false;
                }
                else if (startsWith (p, "![CDATA["))
                {
                    if (! skipPast (p, "]]>"))
                        return false;
                }
                else if (*p == '/')
                {
                    --depth;
                    if (! skipPast (p, ">"))
                        return false;
                }
                else
                {
                    // A start tag; a processing instruction here would stall the parser.
                    bool selfClosing = false;
                    if (++depth > kMaxDepth || ! validName (p) || ! skipTag (p, selfClosing))
                        return false;
                    if (selfClosing)
                        --depth;
                }
            }
        }
        return true;
    }
} // namespace

//==============================================================================
juce::String fromBytes (void const* data, size_t size)
{
    auto const* d = static_cast<unsigned char const*> (data);
    if (d == nullptr || size == 0)
        return {};

    size_t i = 0;
    if (size >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF)
        i = 3;

    std::string utf8;
    utf8.reserve (size - i);

    while (i < size)
    {
        auto const b = d[i];
        if (b != 0 && b < 0x80)
        {
            // A run of plain ASCII at once.
            auto j = i + 1;
            while (j < size && d[j] != 0 && d[j] < 0x80)
                ++j;
            utf8.append (reinterpret_cast<char const*> (d + i), j - i);
            i = j;
            continue;
        }

        if (auto const n = b == 0 ? 0 : sequenceAt (d + i, size - i); n > 0)
        {
            utf8.append (reinterpret_cast<char const*> (d + i), n);
            i += n;
        }
        else
        {
            utf8.append (replacement);
            ++i;
        }
    }

    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

juce::String fromBytesOrLatin1 (void const* data, size_t size)
{
    auto const* d = static_cast<unsigned char const*> (data);
    if (d == nullptr || size == 0)
        return {};

    auto utf8 = size >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF;
    if (! utf8)
    {
        size_t i = 0;
        while (i < size)
        {
            auto const n = d[i] < 0x80 ? 1 : sequenceAt (d + i, size - i);
            if (n == 0)
                break;
            i += n;
        }
        utf8 = i == size;
    }
    if (utf8)
        return fromBytes (data, size);

    // Windows-1252's row 0x80 to 0x9F; 0 where it leaves a byte undefined.
    static constexpr juce::juce_wchar row[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178
    };
    std::string text;
    text.reserve (size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        auto c = (juce::juce_wchar) d[i];
        if (c >= 0x80 && c < 0xA0)
            c = row[c - 0x80];
        if (c == 0)
            c = 0xFFFD;
        char bytes[4];
        auto const n = juce::CharPointer_UTF8::getBytesRequiredFor (c);
        juce::CharPointer_UTF8 out (bytes);
        out.write (c);
        text.append (bytes, n);
    }
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

bool isUtf8 (void const* data, size_t size)
{
    auto const* d = static_cast<unsigned char const*> (data);
    for (size_t i = 0; i < size;)
    {
        if (d[i] == 0)
            return false;
        if (d[i] < 0x80)
        {
            ++i;
            continue;
        }
        auto const n = sequenceAt (d + i, size - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

juce::Array<juce::File> childrenOf (juce::File const& folder)
{
    juce::Array<juce::File> children;
    auto const path = folder.getFullPathName();
    auto* dir = ::opendir (path.toRawUTF8());
    if (dir == nullptr)
        return children;

    while (auto const* entry = ::readdir (dir))
    {
        auto const length = std::strlen (entry->d_name);
        if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0
            || ! isUtf8 (entry->d_name, length))
            continue;
        children.add (folder.getChildFile (juce::String::fromUTF8 (entry->d_name, (int) length)));
    }

    ::closedir (dir);
    return children;
}

bool readFile (juce::File const& file, juce::String& text, juce::int64 maxBytes, Decoding decoding)
{
    text.clear();

    // Opened without waiting: a pipe or a device with the file's name answers
    // at once, and is then refused as no regular file.
    auto const fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;

    struct stat info {};
    auto ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes;

    juce::MemoryBlock bytes;
    if (ok)
    {
        // The file may grow while it is read: read to its end, within the bound.
        bytes.setSize ((size_t) info.st_size + 1);
        size_t got = 0;
        for (;;)
        {
            if (got == bytes.getSize())
            {
                if ((juce::int64) got > maxBytes)
                {
                    ok = false;
                    break;
                }
                bytes.setSize (juce::jmin ((size_t) maxBytes + 1, got * 2 + 4096));
            }

            auto const n = ::read (fd, static_cast<char*> (bytes.getData()) + got, bytes.getSize() - got);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            if (n == 0)
                break;
            got += (size_t) n;
        }
        ok = ok && (juce::int64) got <= maxBytes;
        if (ok)
            text = decoding == Decoding::utf8 ? fromBytes (bytes.getData(), got) : fromBytesOrLatin1 (bytes.getData(), got);
    }

    ::close (fd);
    return ok;
}

std::unique_ptr<juce::XmlElement> parseXml (juce::String const& text)
{
    if (text.isEmpty() || ! isTrustworthy (text))
        return {};
    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> readXml (juce::File const& file, juce::int64 maxBytes, Decoding decoding)
{
    juce::String text;
    if (! readFile (file, text, maxBytes, decoding))
        return {};
    return parseXml (text);
}

bool mendSettingsFile (juce::File const& file)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT;

    juce::String text;
    auto xml = readFile (file, text) ? parseXml (text) : nullptr;
    if (xml == nullptr)
    {
        auto const aside = file.getSiblingFile (file.getFileName() + ".unreadable");
        ::unlink (aside.getFullPathName().toRawUTF8());
        return ::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
    }

    // Values JUCE would parse again as it saves (PropertiesFile's "VALUE"
    // elements, the value in "val"): only XML it can be trusted with stays.
    auto changed = false;
    for (int i = xml->getNumChildElements(); --i >= 0;)
    {
        auto* value = xml->getChildElement (i);
        auto const val = value->getStringAttribute ("val");
        if (val.containsChar ('<') && parseXml (val) == nullptr)
        {
            xml->removeChildElement (value, true);
            changed = true;
        }
    }

    if (! changed)
    {
        // Whole UTF-8 as it stands (a byte-order mark aside): JUCE reads it as it is.
        juce::MemoryBlock bytes;
        if (file.loadFileAsData (bytes))
        {
            auto const* d = static_cast<unsigned char const*> (bytes.getData());
            auto size = bytes.getSize();
            if (size >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF)
            {
                d += 3;
                size -= 3;
            }
            if (isUtf8 (d, size))
                return true;
        }
    }
    return xml->writeTo (file);
}

} // namespace varo::moravel::text
