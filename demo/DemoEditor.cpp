// The products' editors: the product's name over one control per parameter,
// in the product's colours, at the size and with the resizing of its style.

#include "demo/DemoProcessor.h"

namespace varo::moravel::demo
{
namespace
{
    class Control final : public juce::Component
    {
    public:
        // Builds a combo box for a choice parameter and a rotary slider for the rest, so one
        // widget and its link stay null and resized() has to test for both. The links hold a
        // reference to the parameter, which must therefore outlive this control.
        Control (juce::RangedAudioParameter& parameter, juce::Colour accent)
        {
            label.setText (parameter.getName (32).toUpperCase(), juce::dontSendNotification);
            label.setJustificationType (juce::Justification::centred);
            label.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.85f));
            addAndMakeVisible (label);

            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
            {
                combo = std::make_unique<juce::ComboBox>();
                // Item ids start at 1 because ComboBox keeps 0 for "nothing selected". The list
                // must be filled before the link is made, since the attachment selects the current
                // choice on construction and works out its index from the number of items.
                combo->addItemList (choice->choices, 1);
                addAndMakeVisible (*combo);
                comboLink = std::make_unique<juce::ComboBoxParameterAttachment> (parameter, *combo);
            }
            else
            {
                slider = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag,
                                                         juce::Slider::TextBoxBelow);
                slider->setColour (juce::Slider::rotarySliderFillColourId, accent);
                slider->setColour (juce::Slider::thumbColourId, accent.brighter());
                addAndMakeVisible (*slider);
                sliderLink = std::make_unique<juce::SliderParameterAttachment> (parameter, *slider);
            }
        }

        void resized() override
        {
            auto area = getLocalBounds();
            // A fifth of the height, at most 24: a control 180 high gets a 24 pixel label, one 60
            // high gets 12. The widget below takes what is left.
            label.setBounds (area.removeFromTop (juce::jmin (24, area.getHeight() / 5)));
            if (slider != nullptr)
                slider->setBounds (area);
            if (combo != nullptr)
                combo->setBounds (area.withSizeKeepingCentre (area.getWidth(), juce::jmin (28, area.getHeight())));
        }

    private:
        juce::Label label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::ComboBox> combo;
        // Declared after the widgets so that they are destroyed first: each link removes itself as
        // a listener from a widget that must still exist.
        std::unique_ptr<juce::SliderParameterAttachment> sliderLink;
        std::unique_ptr<juce::ComboBoxParameterAttachment> comboLink;
    };

    class DemoEditor final : public juce::AudioProcessorEditor
    {
    public:
        explicit DemoEditor (DemoProcessor& p)
            : AudioProcessorEditor (p), style (p.editorStyle()), title (p.getName())
        {
            for (auto* parameter : p.controls())
                addAndMakeVisible (controls.add (new Control (*parameter, style.accent)));

            auto const resizable = style.kind == EditorStyle::Kind::resizable;
            setResizable (resizable, resizable);
            if (resizable)
                setResizeLimits (style.width / 3, style.height / 3, style.width * 2, style.height * 2);
            // Comes last because a change of size calls resized() at once, which lays out the
            // controls added above. The limits are already in place by then; a 1500 by 1000 style
            // may shrink to 500 by 333 and grow to 3000 by 2000.
            setSize (style.width, style.height);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (style.background);
            auto header = getLocalBounds().removeFromTop (headerHeight());
            g.setColour (style.accent);
            // Cuts the accent line out of the header, so the texts below are centred in the height
            // above it.
            g.fillRect (header.removeFromBottom (2));
            g.setFont (juce::Font ((float) headerHeight() * 0.5f, juce::Font::bold));
            g.drawText (title, header.reduced (12, 0), juce::Justification::centredLeft);
            g.setColour (juce::Colours::white.withAlpha (0.5f));
            g.setFont (juce::Font ((float) headerHeight() * 0.28f));
            g.drawText ("QUILLMOOR", header.reduced (12, 0), juce::Justification::centredRight);
        }

        void resized() override
        {
            auto area = getLocalBounds().reduced (12);
            area.removeFromTop (headerHeight());
            // With no controls the column count would be 0 and the divisions below would fail.
            if (controls.isEmpty())
                return;

            auto const count = controls.size();
            auto const columns = juce::jmin (count, 4);
            // Rounds up, so 5 controls in 4 columns take (5 + 3) / 4 = 2 rows. A 420 by 240 window
            // with 4 controls leaves 396 by 180, hence cells of 99 by 180; pixels lost to integer
            // division stay empty at the right and bottom.
            auto const rows = (count + columns - 1) / columns;
            auto const cellWidth = area.getWidth() / columns;
            auto const cellHeight = area.getHeight() / rows;
            for (int i = 0; i < count; ++i)
                controls[i]->setBounds (area.getX() + (i % columns) * cellWidth, area.getY() + (i / columns) * cellHeight,
                                        cellWidth, cellHeight);
        }

    private:
        // Shared by paint() and resized() so that the drawn header and the grid agree: 240 high
        // gives 34, raised to 36, and 1000 high gives 142, cut to 120.
        int headerHeight() const { return juce::jlimit (36, 120, getHeight() / 7); }

        EditorStyle style;
        juce::String title;
        juce::OwnedArray<Control> controls;
    };
}

juce::AudioProcessorEditor* DemoProcessor::createEditor()
{
    if (! hasEditor())
        return nullptr;
    return new DemoEditor (*this);
}

} // namespace varo::moravel::demo
