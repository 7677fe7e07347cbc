// Typefaces that draw every letter they can (see MoravelLookFaces.h). FreeType
// reads the character maps; JUCE's own typefaces give the outlines.

#include "ui/MoravelLookFaces.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace varo::moravel
{
namespace
{
    /** The characters the font in data maps to a glyph (none when FreeType
        cannot read it). */
    juce::SparseSet<int> characterMap (void const* data, size_t size)
    {
        juce::SparseSet<int> characters;
        FT_Library library = nullptr;
        if (FT_Init_FreeType (&library) != 0)
            return characters;

        FT_Face face = nullptr;
        if (FT_New_Memory_Face (library, static_cast<FT_Byte const*> (data), (FT_Long) size, 0, &face) == 0)
        {
            FT_UInt glyph = 0;
            for (auto c = FT_Get_First_Char (face, &glyph); glyph != 0; c = FT_Get_Next_Char (face, c, &glyph))
                characters.addRange ({ (int) c, (int) c + 1 });
            FT_Done_Face (face);
        }
        FT_Done_FreeType (library);
        return characters;
    }

    /** The system's default sans-serif face, found on first need. */
    juce::Typeface::Ptr systemFace()
    {
        static juce::Typeface::Ptr const face = juce::Font::getDefaultTypefaceForFont (
            juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, juce::Font::plain));
        return face;
    }
} // namespace

Face Face::fromData (void const* data, size_t size)
{
    return { juce::Typeface::createSystemTypefaceFor (data, size), characterMap (data, size) };
}

FaceChain::FaceChain (std::vector<Face> chain) : faces (std::move (chain))
{
    jassert (! faces.empty() && faces.front().typeface != nullptr);
    auto const& first = *faces.front().typeface;
    setCharacteristics (first.getName(), first.getStyle(), first.getAscent(), L' ');
}

int FaceChain::faceFor (juce::juce_wchar c) const
{
    for (size_t i = 0; i < faces.size(); ++i)
        if (faces[i].typeface != nullptr && faces[i].characters.contains ((int) c))
            return (int) i;
    return -1;
}

bool FaceChain::loadGlyphIfPossible (juce::juce_wchar c)
{
    auto const index = faceFor (c);
    auto face = index >= 0 ? faces[(size_t) index].typeface : systemFace();
    if (face == nullptr)
        face = faces.front().typeface;

    juce::Path outline;
    if (! face->getOutlineForGlyph ((int) c, outline))
        return false;
    addGlyph (c, outline, face->getStringWidth (juce::String::charToString (c)));
    return true;
}

} // namespace varo::moravel
