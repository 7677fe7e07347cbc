#pragma once

// A product's stored sound, as a rig file keeps it: the text that
// juce::MemoryBlock::toBase64Encoding makes ("size.data", the byte count, a
// full stop, then the framework's own 64-character encoding).
//
// The framework's decoder takes the size from the text and allocates it
// before it looks at the data, so a negative or huge size ends the program;
// and the framework's VST3 host reads the bytes as UTF-8 XML without looking
// at them first. A state from a file is therefore decoded only through decode
// and given to a product only through restore, which refuse what the
// framework can't be trusted with.

#include <juce_audio_processors/juce_audio_processors.h>

namespace varo::moravel::state
{
/** The largest state taken from a file; a rig file holds at most 256 MB of
    text, which decodes to less than this. */
constexpr size_t kMaxBytes = size_t (256) * 1024 * 1024;

/** The bytes of a "size.data" text. False, with the bytes empty, unless the
    size is a plain decimal number of at most maxBytes and the data is exactly
    as many characters of the encoding as that many bytes take (spaces and
    line ends before the size and in the data apart, as in an XML text).
    Nothing is allocated before both are checked. */
bool decode (juce::String const& text, juce::MemoryBlock& bytes, size_t maxBytes = kMaxBytes);

/** True when the framework's VST3 host can be given these bytes as a state:
    they are empty, or they are its XML (the framework's binary XML header,
    UTF-8 text the XML reader can be trusted with) whose "IComponent" and
    "IEditController" texts (those names in no other letter case) decode as
    above; a component or controller state fits the wrapper's tail
    (fitsWrapperTail), and what the product gets of it, when that is itself
    the framework's binary XML (a product made with the framework reads it
    as the host does), must be UTF-8 XML as well. */
bool fitsVst3Host (void const* data, size_t size);

/** True when what the framework's VST3 wrapper, in a product made with the
    framework, reads of the end of a component state fits these bytes. The
    wrapper appends a tail to the product's own state (8 zero bytes, its
    private data, that data's size as 8 bytes, then "JUCEPrivateData"), and
    when it finds the marker it trusts the size and reads the private data as
    a value tree: so the size must leave room for the tail around it, and the
    private data must be a value tree its reader can be given (every name and
    text ending within it as UTF-8, every count and size within what is left,
    nesting within bounds). Bytes that do not end with the marker fit. */
bool fitsWrapperTail (void const* data, size_t size);

/** True when the bytes are the framework's binary XML that its reader
    (AudioProcessor::getXmlFromBinary) can be given: the header, then UTF-8
    text the XML reader can be trusted with. */
bool isBinaryXml (void const* data, size_t size);

/** True when the instance is the framework's VST3 host. */
bool isVst3Host (juce::AudioPluginInstance& instance);

/** Decodes a stored state and gives it to the instance. False, with the
    instance left as it is, when the text does not decode or, for the
    framework's VST3 host, the bytes do not fit it. An empty text or a state
    of no bytes gives nothing and is true. */
bool restore (juce::AudioPluginInstance& instance, juce::String const& text);

} // namespace varo::moravel::state
