#pragma once

// What the page tests share: an engine on the fake products, the texts it and
// the pages report, the products opened, and mouse events made by hand.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/MoravelEngine.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"
#include "unit/RigBuilder.h"

namespace varo::moravel::test
{
/** A mouse event on `c` at `at`, pressed at `from` (the same point when
    omitted), with the modifiers given. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods,
                                 juce::Point<float> from = { -1.0f, -1.0f }, int clicks = 1)
{
    if (from.x < 0.0f)
        from = at;
    auto const now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, from, now, clicks, at != from);
}

inline juce::ModifierKeys const leftButton { juce::ModifierKeys::leftButtonModifier };
inline juce::ModifierKeys const rightButton { juce::ModifierKeys::rightButtonModifier };
inline juce::ModifierKeys const ctrlLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };
inline juce::ModifierKeys const shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

/** A press at the control's centre, a drag up by each of `rises` pixels in
    turn (measured from the press), and the release. */
inline void dragUp (juce::Component& c, std::initializer_list<float> rises)
{
    auto const start = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouseAt (c, start, leftButton));
    for (auto rise : rises)
        c.mouseDrag (mouseAt (c, start.translated (0.0f, -rise), leftButton, start));
    c.mouseUp (mouseAt (c, start.translated (0.0f, -*std::prev (rises.end())), leftButton, start));
}

/** An engine on the fake products whose reports are collected. */
class UiRig : public ::testing::Test
{
protected:
    UiRig()
    {
        engine.onStatus = [this] (juce::String const& text) { said.add (text); };
    }

    ~UiRig() override { juce::PopupMenu::dismissAllActiveMenus(); }

    /** Prepares the engine and builds a node for every field. */
    void play()
    {
        engine.prepareFor (2, 2, 44100.0, 512);
        engine.sync();
    }

    juce::ValueTree addReturn (juce::String const& uid, juce::String const& product = "VARO STEREO FX")
    {
        auto f = addField (engine, uid, product, rig::kEffect);
        f.setProperty (rig::ret, true, nullptr);
        return f;
    }

    int steps() const { return engine.undo.getUndoDescriptions().size(); }
    juce::String lastStep() const { return undoTitles (engine)[0]; }  // newest first

    std::function<void (juce::String const&)> sayInto()
    {
        return [this] (juce::String const& text) { said.add (text); };
    }

    std::function<void (juce::String const&)> openInto()
    {
        return [this] (juce::String const& uid) { opened.add (uid); };
    }

    FakeMaker maker;
    NoPorts hub;
    Engine engine { maker, hub };
    juce::StringArray said;
    juce::StringArray opened;
};

} // namespace varo::moravel::test
