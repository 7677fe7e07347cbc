#include "ui/views/DitchView.h"

#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel::ui
{
namespace
{
    // The field buttons: a grid from the page's top left corner.
    constexpr int kButtonWidth = 270;
    constexpr int kButtonHeight = 44;
    constexpr int kGap = 12;
} // namespace

DitchView::DitchView (Engine& e, std::function<void (juce::String const&)> s,
                      std::function<void (juce::String const&)> open)
    : engine (e), say (std::move (s)), openProduct (std::move (open))
{
    engine.rigTree.addListener (this);
    rebuild();
    startTimer (33);
}

DitchView::~DitchView()
{
    engine.rigTree.removeListener (this);
}

void DitchView::rebuild()
{
    ++rebuilds;
    dirty = false;
    fieldButtons.clear();
    for (auto const& field : engine.rigTree.getChildWithName (rig::FIELDS))
    {
        if (! field.hasType (rig::FIELD))
            continue;
        auto const uid = field.getProperty (rig::uid).toString();
        auto* button = fieldButtons.add (new juce::TextButton (rig::shortName (field.getProperty (rig::product).toString())));
        button->setWantsKeyboardFocus (false);
        button->onClick = [this, uid]
        {
            if (openProduct)
                openProduct (uid);
        };
        addAndMakeVisible (button);
    }
    resized();
    repaint();
}

void DitchView::paint (juce::Graphics&) {}

void DitchView::resized()
{
    auto const columns = juce::jmax (1, (getWidth() + kGap) / (kButtonWidth + kGap));
    for (int i = 0; i < fieldButtons.size(); ++i)
        fieldButtons[i]->setBounds ((i % columns) * (kButtonWidth + kGap), (i / columns) * (kButtonHeight + kGap),
                                    kButtonWidth, kButtonHeight);
}

void DitchView::timerCallback()
{
    if (dirty)
        rebuild();
}

void DitchView::valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const& property)
{
    if (property == rig::product)
        dirty = true;
}

void DitchView::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    dirty = true;
}

void DitchView::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    dirty = true;
}

void DitchView::valueTreeRedirected (juce::ValueTree&)
{
    dirty = true;
}

} // namespace varo::moravel::ui
