#pragma once

// A look into a VST3 product before JUCE creates it. JUCE 7's VST3 host
// crashes when it destroys a product it could not finish creating because the
// product's edit controller would not open; the catalog asks here first and
// reports such a product as one that can't be loaded.

#include <juce_audio_processors/juce_audio_processors.h>

namespace varo::moravel::probe
{
/** False only when the VST3 product of the description is there but none of
    its edit controllers can be made. True when the product has one, and when
    the look can't tell (another platform, a module that won't load): then
    JUCE's own creation decides. Message thread. */
bool editControllerOpens (juce::PluginDescription const& description);

} // namespace varo::moravel::probe
