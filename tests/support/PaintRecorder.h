#pragma once

// A graphics context that paints into an image like any other and also keeps
// a list of what was painted: every filled shape with its colour and bounds,
// and every glyph with its font and position. Painters are tested on this list
// (which colours, how many ticks, where a title starts) rather than on pixels.

#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace varo::moravel::test
{
class PaintRecorder
{
public:
    struct Op
    {
        enum Kind
        {
            fill,   // a rectangle or path (lines are drawn as paths)
            glyph
        };

        Kind kind;
        juce::Colour colour;            // the fill colour (its alpha is the opacity)
        juce::Rectangle<float> bounds;  // fills: the shape; glyphs: a point at the glyph's origin
        juce::Font font;                // glyphs only
    };

    PaintRecorder (int width, int height);
    ~PaintRecorder();

    /** The graphics to paint with; what it paints is recorded. */
    juce::Graphics& graphics() { return *g; }

    std::vector<Op> const& ops() const;
    juce::Image const& image() const { return canvas; }

    /** How many fills were painted in exactly this colour. */
    int fillsOf (juce::Colour colour) const;

    /** The glyphs painted, in order. */
    std::vector<Op> glyphs() const;

private:
    class Context;

    juce::Image canvas;
    std::unique_ptr<Context> context;
    std::unique_ptr<juce::Graphics> g;
};

} // namespace varo::moravel::test
