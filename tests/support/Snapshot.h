#pragma once

// Pictures of components for the ui tests: a scope that paints in a chosen
// skin through the program's look-and-feel, a component that paints with a
// given function, and createComponentSnapshot into a PNG in the build folder
// (no display needed). Look at the PNGs: they show what a test can't assert.

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/MoravelLook.h"

namespace varo::moravel::test
{
/** For its lifetime: the given skin is the current one and a fresh
    look-and-feel (its colours filled from that skin) is the default one, so
    that the text functions find the body typeface. Declare it before the
    components that paint with it. */
class SkinScope
{
public:
    explicit SkinScope (Skin skin);
    ~SkinScope();

    LookAndFeel& look() { return *lookAndFeel; }

private:
    Skin previous;
    std::unique_ptr<LookAndFeel> lookAndFeel;
};

/** A component of a given size that paints with a function. */
class Canvas final : public juce::Component
{
public:
    Canvas (int width, int height, std::function<void (juce::Graphics&)> painter);
    void paint (juce::Graphics& g) override;

private:
    std::function<void (juce::Graphics&)> painter;
};

/** The folder the snapshots go to (created when missing). */
juce::File snapshotFolder();

/** Renders the component at its size (times scale) into
    <snapshotFolder>/<name>.png and gives the image. */
juce::Image snapshot (juce::Component& component, juce::String const& name, float scale = 2.0f);

/** The skins by name, for file names: "varo" or "moravel". */
juce::String skinName (Skin skin);

} // namespace varo::moravel::test
