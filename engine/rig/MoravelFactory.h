#pragma once

// The six factory rigs: small playable set-ups of two to four VARO products
// that ship with the program. A factory rig is not a file but a record whose
// `build` makes a fresh rig tree from the product source; callers hand that
// tree to Engine::loadRigTree as a whole new rig.

#include <functional>
#include <vector>

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/MoravelInterfaces.h"

namespace varo::moravel::factory
{
struct Rig
{
    juce::String name;         // in capitals; also the "name" of the tree it builds
    juce::String description;  // one line in capitals
    juce::StringArray needs;   // full product names ("VARO FOSK"), in the order the rig uses them

    /** Builds and returns a new "RIG" tree. A product that isn't found still gets
        its field (format "VST3", the kind of the rig's own table). */
    std::function<juce::ValueTree (Maker const&)> build;
};

/** The one program-wide list of the six rigs, made on the first call and kept
    until the program ends. Read it; never change it. */
std::vector<Rig> const& rigs();

/** Adds a field for the product to a rig tree the way the factory rigs do, on
    and at the level given; its format and kind come from the maker when it
    knows the product, else "VST3" and the kind given. Gives the new uid, or an
    empty text when the rig has no "FIELDS". */
juce::String addField (juce::ValueTree& tree, Maker const& maker, juce::String const& productName,
                       juce::String const& kind, double level);

} // namespace varo::moravel::factory
