#pragma once

// Typefaces that draw every letter they can: a chain of faces, each letter
// taken from the first face whose character map has it, and from the system's
// sans-serif face when none has. A name typed with letters the skin's face
// lacks then still reads as letters instead of empty boxes.

#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace varo::moravel
{
/** A face of a chain: a typeface and the characters its font maps to glyphs. */
struct Face
{
    juce::Typeface::Ptr typeface;
    juce::SparseSet<int> characters;

    /** A face of TrueType data held for the program's lifetime (compiled-in
        data): the typeface and the font's character map. */
    static Face fromData (void const* data, size_t size);
};

/** A typeface made of faces tried in order. It carries the name, style and
    ascent of its first face; each letter comes from the first face that has
    it, with that face's outline and advance, else from the system's default
    sans-serif face (its own box when that lacks it too). */
class FaceChain final : public juce::CustomTypeface
{
public:
    explicit FaceChain (std::vector<Face> faces);

    /** The index of the face that draws c; -1 for the system's face. */
    int faceFor (juce::juce_wchar c) const;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar c) override;

private:
    std::vector<Face> faces;
};

} // namespace varo::moravel
