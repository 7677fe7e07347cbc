/*
 * Converts property-list bytes to XML and puts a plug-in's state into a class-info dictionary.
 * Both public functions parse into a Node, which owns the tree until they return, and then
 * serialise it with writeXml. Failure shows only as an empty block.
 */
#include "export/MoravelPlist.h"

#include <limits>
#include <memory>

#include <plist/plist.h>

namespace varo::moravel::plist
{
namespace
{
    struct Free
    {
        void operator() (void* node) const { plist_free (static_cast<plist_t> (node)); }
    };
    using Node = std::unique_ptr<void, Free>;

    /** The list the bytes hold (binary or XML), or null. */
    Node parse (juce::MemoryBlock const& bytes)
    {
        // The library takes a 32-bit length; without this check 4 GiB plus 10 bytes would be
        // passed as 10.
        if (bytes.isEmpty() || bytes.getSize() > std::numeric_limits<uint32_t>::max())
            return {};
        plist_t node = nullptr;
        plist_from_memory (static_cast<char const*> (bytes.getData()), (uint32_t) bytes.getSize(), &node);
        return Node (node);
    }

    /** The list written as XML property-list bytes; empty for none. */
    juce::MemoryBlock writeXml (plist_t node)
    {
        juce::MemoryBlock result;
        if (node == nullptr)
            return result;

        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml (node, &xml, &length);
        // The bytes are copied out first, because the buffer belongs to the library and must go
        // back through its own free function.
        if (xml != nullptr && length > 0)
            result.append (xml, length);
        if (xml != nullptr)
            plist_to_xml_free (xml);
        return result;
    }
}

juce::MemoryBlock toXml (juce::MemoryBlock const& bytes)
{
    auto const node = parse (bytes);
    return writeXml (node.get());
}

juce::MemoryBlock withPluginState (juce::MemoryBlock const& classInfo, juce::MemoryBlock const& state)
{
    auto const node = parse (classInfo);
    if (node == nullptr || plist_get_node_type (node.get()) != PLIST_DICT)
        return {};

    // The dictionary takes ownership of the new data node, so it must not be freed separately.
    plist_dict_set_item (node.get(), "jucePluginState",
                         plist_new_data (static_cast<char const*> (state.getData()), state.getSize()));
    return writeXml (node.get());
}

} // namespace varo::moravel::plist
