// The Launch Control XL 3 custom mode: the bytes that set a Novation Launch
// Control XL 3 up as the fixed channel-13 surface, with a text label on every
// control. Two system-exclusive messages, one per page of the mode: page A
// holds the 24 knobs (sends A and B and the pans), page B the 8 faders (levels)
// and the 16 buttons (solo and mute). The MIDI menu writes them into a ".syx"
// file for the maker's editor; the engine sends nothing to the device.

#include "engine/MoravelEngine.h"

#include <vector>

namespace varo::moravel
{
namespace
{
    using Bytes = std::vector<juce::uint8>;

    constexpr int nameMaximum = 16;
    constexpr int labelMaximum = 31;
    constexpr juce::uint8 pageA = 0x00;
    constexpr juce::uint8 pageB = 0x03;
    constexpr juce::uint8 channelByte = 0x0C;  // channel 13, counted from 0

    /** One physical control: its id, the controller number it sends, and three
        setting bytes copied into its record. */
    struct Control
    {
        int id = 0;
        int cc = 0;
        juce::uint8 first = 0;
        juce::uint8 second = 0;
        juce::uint8 third = 0;
    };

    /** A row of eight controls whose ids and controller numbers rise together. */
    void addRow (std::vector<Control>& controls, int firstId, int firstCC, juce::uint8 first, juce::uint8 second,
                 juce::uint8 third)
    {
        for (int k = 0; k < 8; ++k)
            controls.push_back ({ firstId + k, firstCC + k, first, second, third });
    }

    void append (Bytes& bytes, juce::MemoryBlock const& block)
    {
        auto const* data = static_cast<juce::uint8 const*> (block.getData());
        bytes.insert (bytes.end(), data, data + block.getSize());
    }

    /** The labels by controller number: strip number, a blank and a word for
        5 ... 52, nothing for the others. */
    std::array<juce::String, 128> labels()
    {
        static char const* const words[] { "LEVEL", "SEND A", "SEND B", "PAN", "SOLO", "MUTE" };

        std::array<juce::String, 128> result;
        for (int row = 0; row < 6; ++row)
            for (int strip = 1; strip <= 8; ++strip)
                result[(size_t) (5 + row * 8 + strip - 1)] = juce::String (strip) + " " + words[row];
        return result;
    }

    Bytes pageMessage (juce::uint8 page, std::vector<Control> const& controls, std::array<juce::String, 128> const& text)
    {
        Bytes bytes { 0xF0, 0x00, 0x20, 0x29, 0x02, 0x15, 0x05, 0x00, 0x45, page, 0x7F, 0x20 };

        auto const name = Engine::encodeLabel ("VARO MORAVEL", nameMaximum);
        bytes.push_back ((juce::uint8) name.getSize());
        append (bytes, name);

        for (auto const& c : controls)
        {
            Bytes const record { 0x49, (juce::uint8) c.id, 0x02, c.first, c.second, channelByte,
                                 (juce::uint8) (c.third << 4), 0x00, (juce::uint8) c.cc, 0x7F, 0x00 };
            bytes.insert (bytes.end(), record.begin(), record.end());
        }

        for (auto const& c : controls)
        {
            auto const label = Engine::encodeLabel (text[(size_t) c.cc], labelMaximum);
            bytes.push_back ((juce::uint8) (0x60 + label.getSize()));
            bytes.push_back ((juce::uint8) c.id);
            append (bytes, label);
        }

        bytes.push_back (0xF7);
        return bytes;
    }
} // namespace

//==============================================================================
juce::MemoryBlock Engine::encodeLabel (juce::String const& text, int maximum)
{
    juce::MemoryBlock bytes;
    auto const upper = text.toUpperCase();

    for (auto p = upper.getCharPointer(); ! p.isEmpty();)
    {
        if ((int) bytes.getSize() >= maximum)
            break;

        auto const c = p.getAndAdvance();
        auto const byte = (c >= 32 && c <= 125) ? (juce::uint8) c : (juce::uint8) 32;
        bytes.append (&byte, 1);
    }

    return bytes;
}

juce::MemoryBlock Engine::launchControlXL3Mode()
{
    auto const text = labels();

    std::vector<Control> pageAControls;  // the 24 knobs
    addRow (pageAControls, 0x10, 13, 0x1D, 0x03, 0x00);  // send A
    addRow (pageAControls, 0x18, 21, 0x19, 0x03, 0x00);  // send B
    addRow (pageAControls, 0x20, 29, 0x25, 0x03, 0x00);  // pan

    std::vector<Control> pageBControls;  // the 8 faders, then the 16 buttons
    addRow (pageBControls, 0x28, 5, 0x00, 0x00, 0x00);   // level
    addRow (pageBControls, 0x30, 37, 0x0D, 0x03, 0x01);  // solo buttons
    addRow (pageBControls, 0x38, 45, 0x05, 0x03, 0x01);  // mute buttons

    auto bytes = pageMessage (pageA, pageAControls, text);
    auto const second = pageMessage (pageB, pageBControls, text);
    bytes.insert (bytes.end(), second.begin(), second.end());

    return { bytes.data(), bytes.size() };
}

} // namespace varo::moravel
