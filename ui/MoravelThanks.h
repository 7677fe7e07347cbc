#pragma once

// The thanks page, for now: the hot spot over the wordmark and the page that
// covers the window until it is closed, without its texts and light.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::thanks
{
/** An invisible spot over the wordmark; a plain click calls onClick. */
class NameSpot : public juce::Component, public juce::SettableTooltipClient
{
public:
    NameSpot();

    void mouseUp (juce::MouseEvent const& event) override;

    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE (NameSpot)
};

/** The page of thanks over the whole content surface. */
class Page : public juce::Component, public juce::Timer
{
public:
    explicit Page (juce::String const& title);

    /** Covers the parent, shows itself and takes the keyboard focus. */
    void showOver (juce::Component& parent);

    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void mouseUp (juce::MouseEvent const& event) override;
    bool keyPressed (juce::KeyPress const& key) override;

    std::function<void()> onClose;
    juce::String title;
    float elapsed = 0.0f;

private:
    void close();

    JUCE_DECLARE_NON_COPYABLE (Page)
};

} // namespace varo::thanks
