#pragma once

// Property lists, as an Audio Unit keeps its class info: read in any format,
// written as XML. Every call into the property-list library stays in this
// file pair (its signatures changed between versions).

#include <juce_core/juce_core.h>

namespace varo::moravel::plist
{
/** The same list as XML property-list bytes; empty when the input is empty or
    is no property list. */
juce::MemoryBlock toXml (juce::MemoryBlock const& bytes);

/** The class-info dictionary with its "jucePluginState" set to the state, as
    XML property-list bytes; empty when the class info is no dictionary. */
juce::MemoryBlock withPluginState (juce::MemoryBlock const& classInfo, juce::MemoryBlock const& state);

} // namespace varo::moravel::plist
