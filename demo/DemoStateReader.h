#pragma once

// How a demo product reads a state it is given back. A product's state is the
// framework's binary XML (its number, the text's byte count, the text), and
// a host may hand back any bytes: a rig file damaged on a stick, a state
// another product wrote. The framework's own reader (getXmlFromBinary) trusts
// the text to be UTF-8 and its parser trusts the text to be well-made; this
// one refuses what they can't be trusted with.

#include <memory>

#include <juce_core/juce_core.h>

namespace varo::moravel::demo
{
/** The state's XML: the bytes are the framework's binary XML whose text (as
    many bytes as the count says and the data holds, up to a zero byte) is
    UTF-8 and XML the parser can be trusted with. Null for anything else. */
std::unique_ptr<juce::XmlElement> readStateXml (void const* data, int sizeInBytes);

} // namespace varo::moravel::demo
