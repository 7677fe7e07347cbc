// Pages that scroll: the viewport gives a page the larger of its place and
// what the page needs, with room for the scroll bars; THE DITCH and THE GATES
// of rigs of 64 fields (one column, a grid, one long chain) take the size
// their layouts ask for, keep every card and socket on the page, and a small
// rig still fills the page area without scrolling.

#include <gtest/gtest.h>

#include "support/Snapshot.h"
#include "ui/MoravelLook.h"
#include "ui/SyntheticMouse.h"
#include "ui/UiRig.h"
#include "ui/views/DitchView.h"
#include "ui/views/GatesView.h"
#include "ui/views/PageViewport.h"

namespace varo::moravel::ui
{
namespace
{
    using test::addField;
    using test::addGate;

    TEST (PageViewport, GivesThePageTheLargerOfItsPlaceAndWhatItNeeds)
    {
        struct Case
        {
            juce::Point<int> needed;
            juce::Point<int> page;
            bool across, down;  // the scroll bars shown
        };
        juce::Component page;
        page.setVisible (true);
        PageViewport port;
        port.view (page);
        port.setBounds (0, 0, 1144, 608);
        auto const bar = port.getScrollBarThickness();
        ASSERT_GT (bar, 0);

        for (auto const& c : { Case { { 300, 200 }, { 1144, 608 }, false, false },
                               Case { { 1144, 608 }, { 1144, 608 }, false, false },
                               Case { { 504, 6564 }, { 1144 - bar, 6564 }, false, true },    // one tall column
                               Case { { 8568, 138 }, { 8568, 608 - bar }, true, false },     // one long chain
                               Case { { 1400, 852 }, { 1400, 852 }, true, true },            // a grid
                               Case { { 1140, 2000 }, { 1140, 2000 }, true, true },          // the bar makes it too narrow
                               Case { { 1150, 604 }, { 1150, 604 }, true, true } })          // too tall once a bar shows
        {
            port.fit (c.needed);
            EXPECT_EQ (page.getWidth(), c.page.x) << c.needed.x << " x " << c.needed.y;
            EXPECT_EQ (page.getHeight(), c.page.y) << c.needed.x << " x " << c.needed.y;
            EXPECT_EQ (port.getHorizontalScrollBar().isVisible(), c.across) << c.needed.x << " x " << c.needed.y;
            EXPECT_EQ (port.getVerticalScrollBar().isVisible(), c.down) << c.needed.x << " x " << c.needed.y;
        }

        // A place that grows takes a page that no longer needs more along.
        port.fit ({ 300, 200 });
        port.setBounds (0, 0, 1400, 800);
        EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 1400, 800));
        EXPECT_FALSE (port.fit ({ 300, 200 })) << "nothing changed";
    }

    TEST (PageViewport, ShowsAndHidesWithItsPageAndNeverTakesTheKeyboard)
    {
        juce::Component page;
        PageViewport port;
        EXPECT_FALSE (port.getWantsKeyboardFocus());
        port.view (page);
        EXPECT_FALSE (port.isVisible());
        page.setVisible (true);
        EXPECT_TRUE (port.isVisible());
        page.setVisible (false);
        EXPECT_FALSE (port.isVisible());
    }

    //==========================================================================
    // Big rigs on their pages

    /** Rigs of 64 effects: `chains` side by side of `length` each. */
    juce::StringArray bigRig (Engine& engine, int chains, int length)
    {
        juce::StringArray uids;
        for (int i = 0; i < chains * length; ++i)
        {
            uids.add ("f" + juce::String (i + 1));
            addField (engine, uids[i], "VARO STEREO FX", rig::kEffect);
        }
        for (int c = 0; c < chains; ++c)
            for (int i = 1; i < length; ++i)
                addGate (engine, "g" + juce::String (c * length + i), rig::kAudio, "field:" + uids[c * length + i - 1],
                         "field:" + uids[c * length + i]);
        return uids;
    }

    /** THE DITCH of a rig, shown in a viewport of the window's page area. */
    struct ShownDitch
    {
        explicit ShownDitch (test::UiRig& rig) : ditch (rig.engine, rig.say(), {})
        {
            ditch.setVisible (true);
            port.view (ditch);
            port.setBounds (0, 0, 1144, 608);
        }

        DitchView ditch;
        PageViewport port;
    };

    struct Shape
    {
        char const* name;
        int chains, length;
    };

    Shape const shapes[] { { "column", 64, 1 }, { "grid", 8, 8 }, { "chain", 1, 64 } };

    TEST (BigRigPages, TheDitchTakesTheSizeItsCardsNeedAndShowsThemAll)
    {
        for (auto const& shape : shapes)
        {
            test::UiRig rig;
            auto const uids = bigRig (rig.engine, shape.chains, shape.length);
            rig.start();

            ShownDitch shown (rig);
            auto& ditch = shown.ditch;
            auto& port = shown.port;

            auto const extent = planDitch (rig.engine, uids, 1144, 608).extent;
            EXPECT_GE (ditch.getWidth(), extent.x) << shape.name;
            EXPECT_GE (ditch.getHeight(), extent.y) << shape.name;
            EXPECT_TRUE (ditch.getWidth() > 1144 || ditch.getHeight() > 608) << shape.name << " scrolls";

            ASSERT_EQ (ditch.cards.size(), (size_t) uids.size());
            for (auto const& card : ditch.cards)
            {
                EXPECT_TRUE (ditch.getLocalBounds().contains (card->getBounds())) << shape.name << " " << card->uid;
                EXPECT_GE (card->getWidth(), 94) << shape.name;
                EXPECT_GE (card->getHeight(), 94) << shape.name;
                // The LEVEL bar stays below the title, the kind and a why tag of two lines.
                EXPECT_GE (card->level.getY(), 67) << shape.name;
            }

            // The view scrolls to the last card, and a point on it is that card.
            auto const& last = *ditch.cards.back();
            port.setViewPosition (last.getBounds().getCentre() - juce::Point<int> (500, 300));
            auto const visible = port.getViewArea();
            EXPECT_TRUE (visible.contains (last.getBounds())) << shape.name;
            EXPECT_EQ (ditch.cardAt (last.getBounds().getCentre().toFloat()), &last) << shape.name;

            for (auto const s : { Skin::varo, Skin::moravel })
            {
                test::SkinScope skin (s);
                test::snapshot (ditch, juce::String ("big-ditch-") + shape.name + "-" + test::skinName (s), 0.5f);
            }
        }
    }

    TEST (BigRigPages, TheWheelOverACardsLevelBarScrollsThePageAndLeavesTheLevel)
    {
        test::UiRig rig;
        bigRig (rig.engine, 64, 1);
        rig.start();
        ShownDitch shown (rig);
        auto& level = shown.ditch.cards.front()->level;
        auto const before = level.getValue();
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = -50.0f / 256.0f;  // one notch down, as the X server gives it
        auto const at = level.getLocalBounds().getCentre().toFloat();
        level.mouseWheelMove (test::mouseAt (level, at, {}, at), wheel);
        EXPECT_EQ (level.getValue(), before);
        EXPECT_GT (shown.port.getViewPositionY(), 0);
        EXPECT_EQ (rig.steps(), 0);
    }

    TEST (BigRigPages, TheGatesShowBothMatricesWholeOnAPageThatScrolls)
    {
        for (auto const& shape : shapes)
        {
            test::UiRig rig;
            bigRig (rig.engine, shape.chains, shape.length);
            addField (rig.engine, "keys", "VARO TONE", rig::kInstrument);
            rig.start();

            GatesView gates (rig.engine, rig.say());
            gates.setVisible (true);
            PageViewport port;
            port.view (gates);
            port.setBounds (0, 0, 1128, 592);

            // Sixty-five rows and columns of AUDIO: the MIDI matrix stands under it.
            EXPECT_GT (gates.audio.bounds.getWidth(), 1128.0f) << shape.name;
            EXPECT_FLOAT_EQ (gates.midi.bounds.getX(), gatesLayout::margin) << shape.name;
            EXPECT_GT (gates.midi.bounds.getY(), gates.audio.bounds.getBottom()) << shape.name;

            auto const page = gates.getLocalBounds().toFloat();
            EXPECT_TRUE (page.contains (gates.audio.bounds)) << shape.name;
            EXPECT_TRUE (page.contains (gates.midi.bounds)) << shape.name;
            EXPECT_GE (page.getBottom(), gates.midi.bounds.getBottom() + gatesLayout::hintHeight) << shape.name;
            for (auto const& cell : gates.cells)
                ASSERT_TRUE (page.contains (cell.area)) << shape.name << " " << cell.from << " > " << cell.to;

            // The last MIDI socket, scrolled to, is found where it is drawn.
            auto const& corner = gates.cells.back();
            port.setViewPosition (corner.area.getCentre().roundToInt() - juce::Point<int> (500, 300));
            EXPECT_TRUE (port.getViewArea().toFloat().contains (corner.area)) << shape.name;
            EXPECT_EQ (gates.cellAt (corner.area.getCentre()), (int) gates.cells.size() - 1) << shape.name;
        }
    }

    TEST (BigRigPages, ASmallRigStillFillsThePageAreaWithoutScrolling)
    {
        test::UiRig rig;
        bigRig (rig.engine, 1, 3);
        rig.start();

        ShownDitch shown (rig);
        auto& ditch = shown.ditch;
        GatesView gates (rig.engine, rig.say());
        gates.setVisible (true);
        PageViewport gatesPort;
        gatesPort.view (gates);
        gatesPort.setBounds (0, 0, 1128, 592);

        EXPECT_EQ (ditch.getBounds(), juce::Rectangle<int> (0, 0, 1144, 608));
        EXPECT_EQ (gates.getBounds(), juce::Rectangle<int> (0, 0, 1128, 592));
        for (auto* port : { &shown.port, &gatesPort })
        {
            EXPECT_FALSE (port->getHorizontalScrollBar().isVisible());
            EXPECT_FALSE (port->getVerticalScrollBar().isVisible());
        }
        // The usual places: three cards 96 high in three columns.
        EXPECT_EQ (ditch.cards[0]->getBounds(), juce::Rectangle<int> (228, 256, 176, 96));
    }

} // namespace
} // namespace varo::moravel::ui
