/*
 * Records drawing calls on their way into JUCE's software renderer, so the image comes out as
 * usual. Graphics calls reach Context, whose overrides note the operation and then hand it on to
 * the base class. The queries read the list that Context holds, in the order of painting.
 */
#include "support/PaintRecorder.h"

namespace varo::moravel::test
{
class PaintRecorder::Context final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit Context (juce::Image const& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void fillRect (juce::Rectangle<int> const& r, bool replace) override
    {
        record (Op::fill, r.toFloat());
        juce::LowLevelGraphicsSoftwareRenderer::fillRect (r, replace);
    }

    void fillRect (juce::Rectangle<float> const& r) override
    {
        record (Op::fill, r);
        juce::LowLevelGraphicsSoftwareRenderer::fillRect (r);
    }

    void fillRectList (juce::RectangleList<float> const& list) override
    {
        // One entry for the whole list: two ticks filled in one call count once in fillsOf().
        record (Op::fill, list.getBounds());
        juce::LowLevelGraphicsSoftwareRenderer::fillRectList (list);
    }

    void fillPath (juce::Path const& path, juce::AffineTransform const& t) override
    {
        // The bounds include t, but no origin, transform or clip set on the context itself.
        record (Op::fill, path.getBoundsTransformed (t));
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

    void drawGlyph (int glyphNumber, juce::AffineTransform const& t) override
    {
        record (Op::glyph, { t.getTranslationX(), t.getTranslationY(), 0.0f, 0.0f });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<Op> ops;

private:
    void record (Op::Kind kind, juce::Rectangle<float> bounds)
    {
        auto const& fill = stack->fillType;
        // Gradients and images are recorded as transparent black, the default Colour.
        auto const colour = fill.isColour() ? fill.colour : juce::Colour();  // its alpha is the opacity
        ops.push_back ({ kind, colour, bounds, stack->font });
    }
};

PaintRecorder::PaintRecorder (int width, int height)
    : canvas (juce::Image::ARGB, width, height, true),
      context (std::make_unique<Context> (canvas)),
      g (std::make_unique<juce::Graphics> (*context))
{
}

// Defined here because unique_ptr needs the complete Context to delete it.
PaintRecorder::~PaintRecorder()
{
    // The Graphics holds a reference to the context, so it goes first.
    g.reset();
    context.reset();
}

std::vector<PaintRecorder::Op> const& PaintRecorder::ops() const
{
    return context->ops;
}

// Alpha counts in the comparison: a colour painted at half opacity doesn't match its opaque self.
int PaintRecorder::fillsOf (juce::Colour colour) const
{
    int n = 0;
    for (auto const& op : ops())
        if (op.kind == Op::fill && op.colour == colour)
            ++n;
    return n;
}

std::vector<PaintRecorder::Op> PaintRecorder::glyphs() const
{
    std::vector<Op> result;
    for (auto const& op : ops())
        if (op.kind == Op::glyph)
            result.push_back (op);
    return result;
}

} // namespace varo::moravel::test
