#include "ui/panels/MixerViewParts.h"

#include "ui/panels/MixerViewLayout.h"

namespace varo::moravel::ui
{
SendKnob::SendKnob (Engine& engine, juce::String const& from, juce::String const& to)
{
    onDragStart = [this, &engine, from, to]
    {
        if (! hold.has_value())
            hold.emplace (engine, "SEND " + engine.describe ("field:" + from) + " > " + engine.describe ("field:" + to));
    };
    onDragEnd = [this] { hold.reset(); };
}

SendKnob::~SendKnob()
{
    // The slider still ends its drag while it goes; by then the hold is gone.
    onDragStart = nullptr;
    onDragEnd = nullptr;
    hold.reset();
}

void meterBar (juce::Graphics& g, juce::Rectangle<float> area, float peak)
{
    auto const& p = getPalette (currentSkin());
    auto const fill = mixer::meterFill (area, peak);

    g.setColour (juce::Colour (p.deep));
    g.fillRect (area);
    g.setColour (juce::Colour (p.water));
    g.fillRect (fill.water);
    g.setColour (juce::Colour (p.hot));
    g.fillRect (fill.hot);
    g.setColour (juce::Colour (p.edge));
    g.fillRect (fill.tick);
}

void makeLevelFader (juce::Slider& fader)
{
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setRange (0.0, 1.25, 0.001);
    fader.setSkewFactorFromMidPoint (0.35);
    fader.setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
}

void makeKnob (juce::Slider& knob, double low, double high, double interval)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (low, high, interval);
}

} // namespace varo::moravel::ui
