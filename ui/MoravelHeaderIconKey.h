#pragma once

// A header key that draws one of six line icons: 0 die (RANDOM), 1 undo,
// 2 redo, 3 clock (HISTORY), 4 knob turned back (RESET), 5 MIDI socket.
// Any other icon draws the background alone.

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::ui
{
class IconKey : public juce::Button
{
public:
    IconKey (int icon, juce::String const& tooltip);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    int icon = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (IconKey)
};

} // namespace varo::moravel::ui
