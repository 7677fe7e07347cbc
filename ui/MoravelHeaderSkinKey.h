#pragma once

// The header's round key that opens the SKIN and SIZE menu: a circle with
// its right half filled.

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class SkinKey : public juce::Button
{
public:
    SkinKey();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE (SkinKey)
};

} // namespace varo::moravel
