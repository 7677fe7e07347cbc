#pragma once

// Stand-in until the shared menus land: the MIDI learn menu of one control.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;

inline void showLearnMenu (Engine&, juce::String const&, juce::Component*, std::function<void (juce::String const&)>) {}
} // namespace varo::moravel
