/*
 * Peels a saved state down to its text, checking each layer before reading the next, and parses
 * only what passes.
 */
#include "demo/DemoStateReader.h"

#include <cstring>

#include "engine/rig/MoravelText.h"

namespace varo::moravel::demo
{
std::unique_ptr<juce::XmlElement> readStateXml (void const* data, int sizeInBytes)
{
    // The framework's binary XML: this number, the text's byte count, the text.
    constexpr juce::uint32 magic = 0x21324356;
    constexpr int header = 8;

    // The size test precedes the four-byte read, which would otherwise run past short data.
    if (data == nullptr || sizeInBytes <= header || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    auto const promised = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // A count of 2^31 or more has turned negative by now.
    if (promised <= 0)
        return {};

    auto const* start = static_cast<char const*> (data) + header;
    // 20 bytes promising 50 give 12; a zero byte at text offset 5 then cuts that to 5.
    auto length = (size_t) juce::jmin (sizeInBytes - header, promised);
    if (auto const* zero = static_cast<char const*> (std::memchr (start, 0, length)))
        length = (size_t) (zero - start);

    if (length == 0 || ! text::isUtf8 (start, length))
        return {};
    return text::parseXml (text::fromBytes (start, length));
}

} // namespace varo::moravel::demo
