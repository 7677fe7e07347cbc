/*
 * Holds the behaviour and drawing that the mixer's controls share. Undo steps follow the slider's
 * drag callbacks: SendKnob keeps one CompoundEdit open for the length of a drag, while
 * oneStepPerDrag marks which single change opens a step. The painters take their geometry and text
 * from the mixer layout functions and their colours from the current skin.
 */
#include "ui/panels/MixerViewParts.h"

#include "ui/MoravelMenusDesktop.h"
#include "ui/panels/MixerViewLayout.h"

namespace varo::moravel::ui
{
SendKnob::SendKnob (Engine& engine, juce::String const& from, juce::String const& to)
{
    onDragStart = [this, &engine, from, to]
    {
        // The step's label is built when the drag starts, so it uses the names of that moment; a
        // second start keeps the hold already open.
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

// Replaces any onDragStart and onValueChange set before. `dragging` is captured by reference and
// must outlive the slider's callbacks.
void oneStepPerDrag (HeldSlider& slider, bool& dragging, std::function<void (float, bool)> set)
{
    slider.onDragStart = [&dragging] { dragging = true; };
    slider.onValueChange = [&slider, &dragging, set = std::move (set)]
    {
        // Three changes in one drag pass true, false, false; a key press passes true each time, as
        // the slider is not held.
        set ((float) slider.getValue(), dragging || ! slider.held());
        dragging = false;
    };
}

void drawDecibels (juce::Graphics& g, int w, int h, double level)
{
    auto const& p = getPalette (currentSkin());
    g.setFont (LookAndFeel::data (10.0f));
    g.setColour (juce::Colour (p.text).withAlpha ((juce::uint8) 0xd9));
    g.drawText (mixer::decibels (level), juce::Rectangle<int> (6, h - 22, w - 12, 14), juce::Justification::centred,
                true);
}

void askForName (juce::String const& title, juce::String const& current,
                 std::function<void (juce::String const&, int)> answer)
{
    // The result is passed on untested, so `answer` must check it before using the text.
    desktop::showQuestion ({ title, {}, "NAME", "CANCEL", true, current },
                           [answer = std::move (answer)] (int result, juce::String const& text) { answer (text, result); });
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
    // Drawn last, over the fills; the tick reaches 2 pixels past the area on both sides, which a
    // repaint has to cover.
    g.fillRect (fill.tick);
}

void makeLevelFader (juce::Slider& fader)
{
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setRange (0.0, 1.25, 0.001);
    // Needs the range set first, as the skew is worked out from it: 0.35 sits at half travel.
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
