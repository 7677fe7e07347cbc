#pragma once

// The demo VARO products: nine small plug-ins by "Quillmoor" that stand in for
// the real ones. Each product's VST3 module holds this whole library and picks
// its product by id in createPluginFilter (ProductEntry.cpp). This header
// stays free of JUCE's headers, so that the nine entry points compile at once.

namespace juce
{
class AudioProcessor;
}

namespace varo::moravel::demo
{
enum class Product
{
    telban,    // drum machine that follows the host's transport
    zant,      // small polyphonic synth
    peltra,    // slow tones, mono out, no editor of its own
    uvra,      // MIDI tool: held notes become bell patterns in time
    fosk,      // reverb
    lorventa,  // delay
    truvel,    // gentle saturation
    sivorn,    // ducker keyed by its side chain
    brindosa   // filter
};

/** A new processor of the product; the caller owns it. */
juce::AudioProcessor* newProduct (Product product);

} // namespace varo::moravel::demo
