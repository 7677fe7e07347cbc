// The header's keys as they paint, in both skins: the icon key's colours and
// background, the tempo field's number, and pictures of the whole window's
// surface (snapshots/ in the build folder) to look at.

#include <gtest/gtest.h>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/PaintRecorder.h"
#include "support/Snapshot.h"
#include "ui/MoravelHeaderIconKey.h"
#include "ui/MoravelHeaderTempoField.h"
#include "ui/MoravelMain.h"

namespace varo::moravel
{
namespace
{
    using test::skinName;

    Skin const bothSkins[] = { Skin::varo, Skin::moravel };

    // Whether any fill was painted in exactly this colour.
    bool painted (test::PaintRecorder const& r, juce::Colour colour)
    {
        return r.fillsOf (colour) > 0;
    }

    TEST (IconKey, ColoursByStateInBothSkins)
    {
        for (auto const skin : bothSkins)
        {
            test::SkinScope scope (skin);
            auto const& p = getPalette (skin);
            auto const water = juce::Colour (p.water);
            auto const back = water.withAlpha ((juce::uint8) (p.wideHeadings ? 0x24 : 0x33));

            struct Row
            {
                bool on, enabled, highlighted, down;
                juce::Colour drawing;
                bool background;
            };
            for (auto const& row : {
                     Row { true, true, false, false, water, true },
                     Row { false, true, false, true, juce::Colour (p.dim), true },      // pressed but off
                     Row { false, true, true, true, juce::Colour (p.text), true },
                     Row { false, true, true, false, juce::Colour (p.text), false },
                     Row { false, false, false, false, juce::Colour (p.dim).withAlpha ((juce::uint8) 0x59), false },
                 })
            {
                for (int icon = 0; icon <= 5; ++icon)
                {
                    ui::IconKey key (icon, {});
                    key.setSize (28, 28);
                    key.setToggleState (row.on, juce::dontSendNotification);
                    key.setEnabled (row.enabled);
                    test::PaintRecorder r (28, 28);
                    key.paintButton (r.graphics(), row.highlighted, row.down);
                    EXPECT_TRUE (painted (r, row.drawing)) << skinName (skin) << " icon " << icon << " on " << row.on;
                    EXPECT_EQ (painted (r, back), row.background) << skinName (skin) << " icon " << icon;
                }
            }
        }
    }

    TEST (IconKey, AnUnknownIconDrawsTheBackgroundAlone)
    {
        test::SkinScope scope (Skin::moravel);
        ui::IconKey key (6, {});
        key.setSize (28, 28);
        key.setToggleState (true, juce::dontSendNotification);
        test::PaintRecorder r (28, 28);
        key.paintButton (r.graphics(), false, false);
        EXPECT_EQ (r.ops().size(), 1u);
    }

    TEST (TempoField, ShowsItsNumberInTextOrInGoldWhileDisabled)
    {
        for (auto const skin : bothSkins)
        {
            test::SkinScope scope (skin);
            auto const& p = getPalette (skin);
            for (auto const enabled : { true, false })
            {
                TempoField field;
                field.setSize (96, 28);
                field.value = 98.5;
                field.setEnabled (enabled);
                test::PaintRecorder r (96, 28);
                field.paint (r.graphics());

                juce::String shown;
                for (auto const& glyph : r.glyphs())
                    if (glyph.colour == juce::Colour (enabled ? p.text : p.gold))
                        shown << "x";
                EXPECT_EQ (shown.length(), 4) << skinName (skin) << " " << enabled;  // "98.5"
            }
        }
    }

    TEST (MainSurface, PicturesOfBothSkins)
    {
        for (auto const skin : bothSkins)
        {
            test::FakeMaker maker;
            test::FakePortHub ports;
            Engine engine { maker, ports };
            engine.rigTree.setProperty (rig::follow, "iac bus 1", nullptr);
            test::SkinScope scope (skin);
            MainComponent main (engine, {});
            main.say ("DUG  |  VARO TONE > MAIN OUT");
            main.tabs[1].setToggleState (true, juce::dontSendNotification);
            auto const image = test::snapshot (main, "main-surface-" + test::skinName (skin), 1.0f);
            EXPECT_EQ (image.getWidth(), 1180);
        }
    }
} // namespace
} // namespace varo::moravel
