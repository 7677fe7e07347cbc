#pragma once

// Small pieces shared by the mixer's strips, its master strip and its macro
// row (the name dialog also by the scene bar): a slider that knows when the
// user holds it, one undo step per drag, the send knob that keeps a whole
// drag in one step, the meter and decibel painters, the name dialog.

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/edits/MoravelEditing.h"
#include "ui/MoravelLearnMenus.h"
#include "ui/MoravelLearnable.h"
#include "ui/MoravelLook.h"

namespace varo::moravel::ui
{
/** A learnable slider that knows when the user holds it: from its drag start
    to its drag end (a double-click sends both around its change too), or
    while a mouse button is down on it. */
class HeldSlider : public Learnable<juce::Slider>
{
public:
    bool held() const { return gripped || isMouseButtonDown(); }

protected:
    void startedDragging() override { gripped = true; }
    void stoppedDragging() override { gripped = false; }

private:
    bool gripped = false;
};

/** A send knob. Its drag start raises the engine's step depth (opening the
    step "SEND ..." when it was 0); its drag end, or its destruction when a
    rebuild takes it away in mid-drag, lowers it once, never below 0. */
class SendKnob final : public HeldSlider
{
public:
    /** The knob of the send from field `from` into return `to`. */
    SendKnob (Engine& engine, juce::String const& from, juce::String const& to);
    ~SendKnob() override;

    bool raised() const { return hold.has_value(); }

private:
    std::optional<CompoundEdit> hold;
};

/** Wires a slider that edits one value so that a drag is one undo step:
    `set` gets the value and whether it opens a step, which it does for the
    first change after a drag start (`dragging`, which may be shared by
    several sliders) and for a change not made by the user's hand (a
    double-click, a key). */
void oneStepPerDrag (HeldSlider& slider, bool& dragging, std::function<void (float value, bool newStep)> set);

/** A level in decibels at the foot of a strip of w by h. */
void drawDecibels (juce::Graphics& g, int w, int h, double level);

/** Asks for a name in an alert window (NAME / CANCEL, RETURN / ESCAPE) that
    runs modally without a loop, typing going into its text at once;
    `answer` gets the text and the button's result (1 NAME, 0 CANCEL). */
void askForName (juce::String const& title, juce::String const& current,
                 std::function<void (juce::String const& text, int result)> answer);

/** A peak meter over the area: -60 to +6 dB, `water` up to the 0 dB mark,
    `hot` above it, the mark's tick in `edge`. */
void meterBar (juce::Graphics& g, juce::Rectangle<float> area, float peak);

/** A vertical level fader, 0 to 1.25 with 1.0 (0 dB) at about 89 % of its
    travel; double-click and alt-click give 1.0. */
void makeLevelFader (juce::Slider& fader);

/** A rotary knob dragged vertically, without a text box. */
void makeKnob (juce::Slider& knob, double low, double high, double interval);

} // namespace varo::moravel::ui
