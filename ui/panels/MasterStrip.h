#pragma once

// The MASTER strip at THE MIXER's right edge: the rig's master level and the
// main output's two peak meters, fed by the page's timer.

#include "ui/panels/MixerView.h"
#include "ui/panels/MixerViewParts.h"

namespace varo::moravel::ui
{
class MixerView::MasterStrip final : public juce::Component
{
public:
    explicit MasterStrip (MixerView& owner);
    ~MasterStrip() override;

    /** Sets the fader from the rig's "masterLevel" unless it is held, without
        a notification, and repaints. */
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;

    MixerView& owner;
    HeldSlider fader;
    juce::Rectangle<float> meterArea;
    float shownLeft = 0.0f;
    float shownRight = 0.0f;
    bool dragging = false;

private:
    JUCE_DECLARE_NON_COPYABLE (MasterStrip)
};

} // namespace varo::moravel::ui
