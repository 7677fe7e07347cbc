#pragma once

// The RANDOM and RESET dock panel, for now: the records it is built from,
// its callbacks, its chips and the ORIGINAL switch, without its layout.

#include <functional>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::ui
{
class RandomDock : public juce::Component
{
public:
    struct Chip
    {
        juce::String key;
        juce::String tip;
    };

    struct Quick
    {
        juce::String name;
        juce::StringArray keys;
    };

    struct Words
    {
        juce::String title = "RANDOM";
        juce::String action = "ROLL";
        juce::String close = "CLOSE";
        juce::String actionTip = "ROLL (RETURN): roll again. Every roll is one undo step";
        juce::String closeTip = "Close RANDOM (ESC; the RANDOM key opens it again)";
        juce::String hint = "TICK WHAT CHANGES, THEN ROLL";
        bool showAmount = true;
    };

    class ChipButton : public juce::TextButton
    {
    public:
        explicit ChipButton (juce::String const& chipKey) : juce::TextButton (chipKey), key (chipKey) {}
        juce::String key;
    };

    RandomDock (std::vector<Chip> chips, std::vector<Quick> quicks, juce::StringArray const& ticked, Words words);
    ~RandomDock() override;

    void setOriginal (bool visible, bool showingOriginal);

    std::function<void (juce::StringArray const&, float)> onRoll;
    std::function<void()> onClose;
    std::function<void()> onOriginal;
    std::vector<std::unique_ptr<ChipButton>> chips;
    juce::String note;
    Words words;
    int shown = -1;

private:
    JUCE_DECLARE_NON_COPYABLE (RandomDock)
};

} // namespace varo::moravel::ui
