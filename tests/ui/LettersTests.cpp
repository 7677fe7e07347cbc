// Letters: every letter of Latin-1 and Latin Extended-A that a user can type
// into a name has a glyph in the face that draws it, in both skins' body and
// heading fonts; a letter a face lacks comes from the next face that has it.

#include <gtest/gtest.h>

#include "BinaryData.h"
#include "support/Snapshot.h"
#include "ui/MoravelLook.h"
#include "ui/MoravelLookFaces.h"

namespace varo::moravel
{
namespace
{
    using test::SkinScope;

    FaceChain& chainOf (juce::Font const& font)
    {
        auto* chain = dynamic_cast<FaceChain*> (font.getTypefacePtr().get());
        if (chain == nullptr)
            throw std::runtime_error ("the font is not drawn by a chain of faces");
        return *chain;
    }

    juce::Rectangle<float> outlineBounds (juce::Typeface& typeface, juce::juce_wchar c)
    {
        juce::Path path;
        typeface.getOutlineForGlyph ((int) c, path);
        return path.getBounds();
    }

    // No-break space to the end of Latin Extended-A: the accented and extra
    // letters of the European languages written in Latin script, and the
    // signs of Latin-1 (currency, quotes, degrees).
    constexpr juce::juce_wchar kFirst = 0x00a0;
    constexpr juce::juce_wchar kLast = 0x017f;

    //==========================================================================
    TEST (Letters, EveryLatinLetterHasAGlyphInTheFaceThatDrawsIt)
    {
        struct Case
        {
            char const* what;
            Skin skin;
            juce::Font (*make) (float);
        };
        Case const cases[] = {
            { "body, skin VARO", Skin::varo, &LookAndFeel::font },
            { "body, skin MORAVEL", Skin::moravel, &LookAndFeel::font },
            { "heading, skin VARO", Skin::varo, &LookAndFeel::heading },
            { "heading, skin MORAVEL", Skin::moravel, &LookAndFeel::heading },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            SkinScope skin (c.skin);
            auto& chain = chainOf (c.make (14.0f));
            juce::String missing;
            for (auto ch = kFirst; ch <= kLast; ++ch)
                if (chain.faceFor (ch) < 0)
                    missing << juce::String::toHexString ((int) ch) << " ";
            EXPECT_EQ (missing, "");
        }
    }

    TEST (Letters, TheWideHeadingFaceDrawsItsOwnLettersAndBorrowsTheRest)
    {
        SkinScope skin (Skin::moravel);
        auto& heading = chainOf (LookAndFeel::heading (20.0f));
        auto& body = chainOf (LookAndFeel::font (20.0f));
        EXPECT_EQ (heading.getName(), "Syncopate");

        // Its own letters, the ones of the rig name "Łódź Dvořák café" included.
        for (auto const ch : juce::String (juce::CharPointer_UTF8 ("\xc5\x81\xc3\xb3\x64\xc5\xba\x44\x76\x6f\xc5\x99\xc3\xa1\x6b\x63\x61\x66\xc3\xa9")))
            EXPECT_EQ (heading.faceFor (ch), 0) << juce::String::toHexString ((int) ch);

        // The long s is not in it: the body face draws it, with the body's outline.
        ASSERT_EQ (heading.faceFor (0x017f), 1);
        EXPECT_EQ (outlineBounds (heading, 0x017f), outlineBounds (body, 0x017f));
        EXPECT_FALSE (outlineBounds (heading, 0x017f).isEmpty());
    }

    TEST (Letters, ALetterNoCompiledFaceHasComesFromTheSystemNotAsABox)
    {
        SkinScope skin (Skin::varo);
        auto& body = chainOf (LookAndFeel::font (14.0f));
        auto const omega = (juce::juce_wchar) 0x03a9;  // Greek capital omega
        ASSERT_EQ (body.faceFor (omega), -1);

        // The compiled-in face alone draws its empty box for it.
        auto const plain = Face::fromData (BinaryData::SairaCondensedSemiBold_ttf,
                                           BinaryData::SairaCondensedSemiBold_ttfSize);
        EXPECT_FALSE (plain.characters.contains (omega));
        EXPECT_NE (outlineBounds (body, omega), outlineBounds (*plain.typeface, omega));
        EXPECT_FALSE (outlineBounds (body, omega).isEmpty());
    }

    TEST (Letters, AFaceKeepsTheNameStyleAndAscentOfItsFirstFace)
    {
        auto const saira = Face::fromData (BinaryData::SairaCondensedSemiBold_ttf,
                                           BinaryData::SairaCondensedSemiBold_ttfSize);
        juce::Typeface::Ptr const chain = new FaceChain ({ saira });
        EXPECT_EQ (chain->getName(), saira.typeface->getName());
        EXPECT_EQ (chain->getStyle(), saira.typeface->getStyle());
        EXPECT_FLOAT_EQ (chain->getAscent(), saira.typeface->getAscent());
        EXPECT_FLOAT_EQ (chain->getStringWidth ("Dvorak"), saira.typeface->getStringWidth ("Dvorak"));
        EXPECT_EQ (outlineBounds (*chain, 'g'), outlineBounds (*saira.typeface, 'g'));
    }

    TEST (Letters, ANameWithLettersBeyondLatinOneInBothSkins)
    {
        auto const name = juce::String (juce::CharPointer_UTF8 ("\xc5\x81\xc3\xb3\x64\xc5\xba\x20\x44\x76\x6f\xc5\x99\xc3\xa1\x6b\x20\x63\x61\x66\xc3\xa9"));
        for (auto const s : { Skin::varo, Skin::moravel })
        {
            SkinScope skin (s);
            test::Canvas canvas (360, 90, [&] (juce::Graphics& g) {
                auto const& p = getPalette (s);
                g.fillAll (juce::Colour (p.background));
                g.setColour (juce::Colour (p.text));
                g.setFont (LookAndFeel::font (20.0f));
                g.drawText (name, 10, 8, 340, 30, juce::Justification::centredLeft);
                g.setFont (LookAndFeel::heading (20.0f));
                g.drawText (name.toUpperCase(), 10, 48, 340, 30, juce::Justification::centredLeft);
            });
            test::snapshot (canvas, "letters-" + test::skinName (s));
        }
    }
} // namespace
} // namespace varo::moravel
