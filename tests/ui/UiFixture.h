#pragma once

// What the mixer, scene bar and macro row tests share (a fixture, not the
// engine of UiRig.h): an engine on the fake products,
// the texts it and the pages report, the products opened, and a drag.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/MoravelEngine.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"
#include "ui/SyntheticMouse.h"
#include "unit/RigBuilder.h"

namespace varo::moravel::test
{
/** A press at the control's centre, a drag up by each of `rises` pixels in
    turn (measured from the press), and the release. */
inline void dragUp (juce::Component& c, std::initializer_list<float> rises)
{
    auto const start = c.getLocalBounds().getCentre().toFloat();
    std::vector<juce::Point<float>> path;
    for (auto rise : rises)
        path.push_back (start.translated (0.0f, -rise));
    drag (c, start, path, std::vector<juce::ModifierKeys> (path.size() + 2, leftButton()));
}

/** An engine on the fake products whose reports are collected. */
class UiFixture : public ::testing::Test
{
protected:
    UiFixture()
    {
        engine.onStatus = [this] (juce::String const& text) { said.add (text); };
    }

    ~UiFixture() override { menuWasOpen(); }

    /** Whether a popup menu is open; closes it. */
    static bool menuWasOpen()
    {
        auto const open = juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);  // the closed menu goes
        return open;
    }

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
