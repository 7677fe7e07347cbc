#pragma once

// Text from outside the program: files the user or another program may have
// written (rig files, "plugins.xml", the settings file, the scan's pedal), the
// command line and what a second launch sends.
//
// JUCE's strings and its XML parser trust their input: a string holding bytes
// that are not UTF-8 can be read past its end, and the parser can be led past
// the end of its text. So outside bytes become text only through fromBytes,
// files are read only through readFile, and XML is parsed only through
// parseXml, which refuses what the parser cannot be trusted with.

#include <memory>

#include <juce_core/juce_core.h>

namespace varo::moravel::text
{
/** The largest file read as text; a larger one is refused whole. */
constexpr juce::int64 kMaxFileBytes = juce::int64 (256) * 1024 * 1024;

/** Outside bytes as text: UTF-8, after a byte-order mark if there is one.
    Every sequence that is not UTF-8 (a stray or missing continuation byte, an
    overlong form, a surrogate, a value above U+10FFFF) and every zero byte
    becomes U+FFFD; the rest is kept as it is. */
juce::String fromBytes (void const* data, size_t size);

/** Outside bytes as text, for files that older tools may have written in a
    single-byte encoding: as fromBytes when they are UTF-8 (zero bytes aside),
    else Windows-1252 (Latin-1's letters, and the printable characters it puts
    at 0x80 to 0x9F), each byte one character, after a byte-order mark if
    there is one. A zero byte and the five bytes Windows-1252 leaves
    undefined become U+FFFD. */
juce::String fromBytesOrLatin1 (void const* data, size_t size);

/** How a file's bytes become text: always as UTF-8 (fromBytes), or as
    Windows-1252 when they are not UTF-8 (fromBytesOrLatin1). */
enum class Decoding
{
    utf8,
    utf8ElseLatin1
};

/** A regular file's whole content as text (see fromBytes). False, with the
    text empty, for anything else: a missing file, a folder, a device or a
    pipe (never waited on), a file that can't be read or is larger than
    maxBytes. */
bool readFile (juce::File const& file, juce::String& text, juce::int64 maxBytes = kMaxFileBytes,
               Decoding decoding = Decoding::utf8);

/** The document's element, or null when the text is not XML or is XML the
    parser can't be trusted with: an entity or character reference that is
    not closed by ';', or a document type declaration. */
std::unique_ptr<juce::XmlElement> parseXml (juce::String const& text);

/** True when the bytes are UTF-8 as fromBytes keeps them (no zero byte). */
bool isUtf8 (void const* data, size_t size);

/** The files and folders in a folder, in the order the system lists them,
    without "." and "..". A name that is not UTF-8 is left out: JUCE's own
    folder listing turns such a name into a string it then writes past. */
juce::Array<juce::File> childrenOf (juce::File const& folder);

/** readFile, then parseXml. */
std::unique_ptr<juce::XmlElement> readXml (juce::File const& file, juce::int64 maxBytes = kMaxFileBytes,
                                           Decoding decoding = Decoding::utf8);

/** Makes a juce::PropertiesFile's XML file (the settings file) safe for JUCE
    to read and to write again. JUCE reads the file's raw bytes, where its
    parser can be led astray, and when it saves it parses every value again in
    case it holds XML. So: a file that is UTF-8 and XML the parser can be
    trusted with stays as it is; a value in it that holds XML the parser can't
    be trusted with is dropped; XML that holds bytes that are not UTF-8 is
    written again from what was read; anything else that is there (not XML,
    not a regular file, too large) is moved aside to the name with
    ".unreadable" added, replacing an older one. A missing file stays missing.
    True when the file is safe afterwards (or missing). */
bool mendSettingsFile (juce::File const& file);

} // namespace varo::moravel::text
