#include "ui/MoravelMain.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel
{
namespace
{
    constexpr int kTimerMs = 66;

    // The field list, in design units: in the page area, a grid of buttons.
    constexpr int kPageX = 18;
    constexpr int kPageY = 96;
    constexpr int kPageWidth = 1144;
    constexpr int kButtonWidth = 270;
    constexpr int kButtonHeight = 44;
    constexpr int kGap = 12;

    juce::Colour colour (juce::uint32 argb, juce::uint8 alpha = 0xff)
    {
        return juce::Colour (argb).withAlpha (alpha);
    }

    Palette const& palette()
    {
        return getPalette (currentSkin());
    }
} // namespace

//==============================================================================

MainComponent::MainComponent (Engine& e, Hooks h) : engine (e), hooks (std::move (h))
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (content);

    if (hooks.settings != nullptr)
    {
        currentSkin() = hooks.settings->getIntValue ("skin", 1) != 0 ? Skin::moravel : Skin::varo;
        sendLookAndFeelChange();
        repaint();
    }

    engine.rigTree.addListener (this);
    engine.onStatus = [this] (juce::String const& text) { say (text); };

    rebuildFields();
    setSize (kWidth, kHeight);
    startTimer (kTimerMs);
}

MainComponent::~MainComponent()
{
    engine.onStatus = nullptr;
    stopTimer();
    engine.rigTree.removeListener (this);
}

void MainComponent::say (juce::String const& text)
{
    statusText = text;
    statusTime = juce::Time::getMillisecondCounter();
    content.repaint (statusStrip());
}

void MainComponent::openRigFile (juce::File const& file)
{
    juce::String error;
    if (engine.loadRig (file, error))
        say ("RIG  |  " + file.getFileNameWithoutExtension().toUpperCase() + "  |  OPENED (UNDO TAKES IT BACK)");
    else
        say ("RIG  |  " + file.getFileName() + "  |  " + error);

    rebuildFields();
    content.repaint();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (colour (palette().background));
}

void MainComponent::resized()
{
    // The design surface, scaled uniformly into the component and centred.
    content.setBounds (0, 0, kWidth, kHeight);
    auto const scale = juce::jmin ((float) getWidth() / (float) kWidth, (float) getHeight() / (float) kHeight);
    if (scale <= 0.0f)
        return;
    auto const x = ((float) getWidth() - (float) kWidth * scale) * 0.5f;
    auto const y = ((float) getHeight() - (float) kHeight * scale) * 0.5f;
    content.setTransform (juce::AffineTransform::scale (scale).translated (x, y));
}

void MainComponent::timerCallback()
{
    if (statusText.isNotEmpty() && juce::Time::getMillisecondCounter() - statusTime > kStatusMs
        && engine.learnTarget.isEmpty())
    {
        statusText = {};
        statusTime = juce::Time::getMillisecondCounter();
        content.repaint (statusStrip());
    }

    if (fieldsDirty)
        rebuildFields();
}

void MainComponent::valueTreePropertyChanged (juce::ValueTree& tree, juce::Identifier const& property)
{
    if (property == rig::product || property == rig::name)
        fieldsDirty = true;
    juce::ignoreUnused (tree);
}

void MainComponent::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    fieldsDirty = true;
}

void MainComponent::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    fieldsDirty = true;
}

void MainComponent::valueTreeRedirected (juce::ValueTree&)
{
    fieldsDirty = true;
}

void MainComponent::rebuildFields()
{
    fieldsDirty = false;
    fieldButtons.clear();

    auto const fields = engine.rigTree.getChildWithName (rig::FIELDS);
    for (auto const& field : fields)
    {
        if (! field.hasType (rig::FIELD))
            continue;
        auto const uid = field.getProperty (rig::uid).toString();
        auto* button = fieldButtons.add (new juce::TextButton (rig::shortName (field.getProperty (rig::product).toString())));
        button->setColour (juce::TextButton::buttonColourId, colour (palette().button));
        button->setColour (juce::TextButton::textColourOffId, colour (palette().text));
        button->onClick = [this, uid]
        {
            if (hooks.openProduct)
                hooks.openProduct (uid);
        };
        content.addAndMakeVisible (button);
    }

    layoutContent();
    content.repaint();
}

void MainComponent::layoutContent()
{
    auto const columns = juce::jmax (1, (kPageWidth + kGap) / (kButtonWidth + kGap));
    for (int i = 0; i < fieldButtons.size(); ++i)
    {
        auto const column = i % columns;
        auto const row = i / columns;
        fieldButtons[i]->setBounds (kPageX + column * (kButtonWidth + kGap), kPageY + row * (kButtonHeight + kGap),
                                    kButtonWidth, kButtonHeight);
    }
}

void MainComponent::Content::paint (juce::Graphics& g)
{
    auto const& p = palette();
    g.fillAll (colour (p.background));

    // The rig's name where the header will show it.
    g.setColour (colour (p.text));
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText (owner.engine.rigTree.getProperty (rig::name).toString(), juce::Rectangle<int> (18, 12, 600, 28),
                juce::Justification::centredLeft, true);

    g.setColour (colour (p.edge));
    g.fillRect (0, 90, kWidth, 1);

    if (owner.statusText.isNotEmpty())
    {
        g.setColour (colour (p.text, 0xd9));
        g.setFont (juce::Font (14.0f));
        g.drawFittedText (owner.statusText, statusLine(), juce::Justification::centred, 1, 0.7f);
    }
}

void MainComponent::Content::resized()
{
    owner.layoutContent();
}

} // namespace varo::moravel
