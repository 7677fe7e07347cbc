#pragma once

// One strip of THE MIXER: a field's ON light and name, its tag, a send knob
// for each return it may feed (at most four), PAN, MUTE and SOLO, the LEVEL
// fader with its peak meter, and the level in decibels. A popup click on the
// strip opens its menu; a click on its top opens the product's window.

#include <vector>

#include "ui/panels/MixerView.h"
#include "ui/panels/MixerViewParts.h"

namespace varo::moravel::ui
{
/** MUTE or SOLO: a lamp filled with its own colour when on. */
class Lamp final : public Learnable<juce::TextButton>
{
public:
    Lamp (juce::String const& text, juce::Colour lit);
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Colour litColour;
};

class MixerView::Strip final : public juce::Component
{
public:
    /** The ON / OFF light. */
    class Light final : public Learnable<juce::TextButton>
    {
    public:
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    /** One send: the return it feeds, that return's short name, its knob. */
    struct Send
    {
        juce::String to;
        juce::String label;
        std::unique_ptr<SendKnob> knob;
    };

    /** Builds the controls and chooses the sends: the engine's returns in
        order, not the strip's own, none that would close a circle, at most four. */
    Strip (MixerView& owner, juce::String const& uid);
    ~Strip() override;

    /** Sets every control from the rig, without notifications; a control the
        user holds keeps its value. */
    void refresh();

    /** True while the user holds one of the strip's sliders. */
    bool held() const;

    void mouseUp (juce::MouseEvent const& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The strip menu: make it a return or not, open the product's window. */
    static juce::PopupMenu menu (juce::String const& productName, bool isReturn);

    /** Carries out a strip menu result for the field `uid`, which was or was
        not a return when the menu opened. */
    static void menuChosen (juce::Component::SafePointer<MixerView> page, juce::String const& uid, bool isReturn,
                            int result);

    /** The returns a strip for `uid` gets a send knob for, in order. */
    static juce::StringArray sendTargets (Engine& engine, juce::String const& uid);

    MixerView& owner;
    juce::String const uid;
    juce::String productName;
    bool isOn = true;
    bool isReturn = false;
    bool panDragging = false;
    bool levelDragging = false;
    float shownPeak = 0.0f;
    juce::Rectangle<float> meterArea;

    Light onLight;
    HeldSlider panKnob;
    HeldSlider levelFader;
    Lamp muteLamp;
    Lamp soloLamp;
    std::vector<Send> sends;

private:
    void switchOnOrOff();
    void learn (juce::Component& control, juce::String const& part);

    JUCE_DECLARE_NON_COPYABLE (Strip)
};

} // namespace varo::moravel::ui
