// THE RIVER on the fakes: the panel layout in tables, rows that follow the
// port hub, the keys' undo steps, LOOKAHEAD and LATE written once per drag
// or typed value, sliders held through rebuilds, and pictures in both skins.

#include <map>

#include <gtest/gtest.h>

#include "support/Snapshot.h"
#include "ui/SameImages.h"
#include "ui/MoravelLook.h"
#include "ui/PageFrame.h"
#include "ui/SyntheticMouse.h"
#include "ui/UiRig.h"
#include "ui/views/RiverLayout.h"
#include "ui/views/RiverView.h"

namespace varo::moravel::ui
{
namespace
{
    using juce::Rectangle;
    using test::leftButton;

    /** Every value written to one property of the rig, in order. */
    struct Writes final : juce::ValueTree::Listener
    {
        // JUCE keeps listeners with the ValueTree object they were added to, not with the data it
        // shares, so the copy is held as a member for as long as it should listen.
        Writes (juce::ValueTree t, juce::Identifier p) : tree (std::move (t)), property (std::move (p))
        {
            tree.addListener (this);
        }
        ~Writes() override { tree.removeListener (this); }

        // Changes in child trees arrive here as well, so listening at the rig's root also catches
        // LATE on a PORT. A child added with its properties already set is no property change and
        // isn't recorded.
        void valueTreePropertyChanged (juce::ValueTree& where, juce::Identifier const& changed) override
        {
            if (changed == property)
                values.add (where[property]);
        }

        juce::ValueTree tree;
        juce::Identifier property;
        juce::Array<juce::var> values;
    };

    /** Drags a slider from one value's place to another's, through a few points. */
    void press (juce::Slider& slider, double from)
    {
        auto const at = juce::Point<float> ((float) slider.getPositionOfValue (from), 10.0f);
        slider.mouseDown (test::mouseAt (slider, at, leftButton(), at));
    }

    // The press point stays the same through the drag, as a mouse would report it. From 0 to 40
    // the four moves land on the places of 10, 20, 30 and 40.
    void moveTo (juce::Slider& slider, double from, double to)
    {
        auto const start = juce::Point<float> ((float) slider.getPositionOfValue (from), 10.0f);
        for (int i = 1; i <= 4; ++i)
        {
            auto const v = from + (to - from) * i / 4.0;
            slider.mouseDrag (test::mouseAt (slider, { (float) slider.getPositionOfValue (v), 10.0f }, leftButton(), start));
        }
    }

    void release (juce::Slider& slider, double from)
    {
        auto const start = juce::Point<float> ((float) slider.getPositionOfValue (from), 10.0f);
        // Lets go where the slider stands now, so the release itself moves nothing.
        auto const end = juce::Point<float> ((float) slider.getPositionOfValue (slider.getValue()), 10.0f);
        slider.mouseUp (test::mouseAt (slider, end, leftButton(), start));
    }

    class River : public ::testing::Test
    {
    protected:
        // The page gets no device manager here, and its last argument counts calls, so that the
        // LOOK AGAIN key can be tested without a real rescan.
        void open (int width = 1128, int height = 592)
        {
            page = std::make_unique<RiverView> (rig.engine, nullptr, rig.say(), [this] { ++rescans; });
            page->setBounds (0, 0, width, height);
        }

        test::UiRig rig;
        std::unique_ptr<RiverView> page;
        int rescans = 0;
    };

    //==========================================================================
    // Layout.

    TEST (RiverLayout, PanelsAtPageSizes)
    {
        // Panels keep 2 pixels to the page's edge and 12 between them. At 1180 wide the first ends
        // at 2 + 424 = 426, the next runs from 438 to 802 and the last from 814 to 1178. OUT and
        // PRODUCTS share that last column, with 12 between them in height as well.
        struct Case
        {
            int width, height;
            // The two smallest pages check that sizes stop at zero and don't go negative: at 10 x
            // 10 the first panel takes all 6 pixels left inside the edges and the others get a
            // width of zero.
            Rectangle<int> interfacePanel, inPanel, outPanel, productsPanel;
        } const cases[] {
            { 1180, 720, { 2, 2, 424, 716 }, { 438, 2, 364, 716 }, { 814, 2, 364, 398 }, { 814, 412, 364, 306 } },
            { 1128, 592, { 2, 2, 406, 588 }, { 420, 2, 346, 588 }, { 778, 2, 348, 334 }, { 778, 348, 348, 242 } },
            { 10, 10, { 2, 2, 6, 6 }, { 8, 2, 0, 6 }, { 8, 2, 0, 6 }, { 8, 8, 0, 0 } },
            { 0, 0, { 2, 2, 0, 0 }, { 2, 2, 0, 0 }, { 2, 2, 0, 0 }, { 2, 2, 0, 0 } },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
            auto const p = riverLayout::panels (c.width, c.height);
            EXPECT_EQ (p.interfacePanel, c.interfacePanel);
            EXPECT_EQ (p.inPanel, c.inPanel);
            EXPECT_EQ (p.outPanel, c.outPanel);
            EXPECT_EQ (p.productsPanel, c.productsPanel);
        }

        // The size open() uses, so the tests of the live page can be checked against these places.
        // LOOKAHEAD stays 12 pixels inside its panel: OUT ends at 1126, and the slider at 940 +
        // 174 = 1114.
        auto const p = riverLayout::panels (1128, 592);
        EXPECT_EQ (riverLayout::selector (p), Rectangle<int> (14, 42, 382, 536));
        EXPECT_EQ (riverLayout::lookahead (p.outPanel), Rectangle<int> (940, 300, 174, 24));
        EXPECT_EQ (riverLayout::lookaheadLabel (p.outPanel), Rectangle<int> (790, 300, 146, 24));
        EXPECT_EQ (riverLayout::ownClock (p.inPanel), Rectangle<int> (432, 550, 180, 28));
        EXPECT_EQ (riverLayout::lookAgain (p.productsPanel), Rectangle<int> (790, 550, 230, 28));
        EXPECT_EQ (riverLayout::clockLine (p.inPanel), Rectangle<int> (434, 528, 318, 14));
    }

    TEST (RiverLayout, RowsAndTheirControls)
    {
        // Rows start 42 down, 12 in from the sides, and follow at 30 pixels, 26 high. The region
        // ends at 120 - 12 = 108, so the third row at 102 keeps 6 pixels; it is cut, not dropped,
        // and the count stays as asked.
        auto const areas = riverLayout::rows ({ 0, 0, 300, 120 }, 3);
        ASSERT_EQ (areas.size(), 3u);
        EXPECT_EQ (areas[0], Rectangle<int> (12, 42, 276, 26));
        EXPECT_EQ (areas[1], Rectangle<int> (12, 72, 276, 26));
        EXPECT_EQ (areas[2], Rectangle<int> (12, 102, 276, 6));  // what was left

        // Controls are set from the right end. At 300 wide the mode key ends at 299, ON at 213 and
        // LATE at 148, and the name takes 76 pixels of the rest; without LATE it gets 150. At 100
        // wide ON keeps its 62 pixels, the mode key is cut from 78 to 28 and the name has no
        // width.
        struct Case
        {
            int width;
            bool late;
            Rectangle<int> on, mode, lateAt, name;
        } const cases[] {
            { 300, true, { 151, 3, 62, 20 }, { 221, 3, 78, 20 }, { 78, 3, 70, 20 }, { 0, 0, 76, 26 } },
            { 300, false, { 151, 3, 62, 20 }, { 221, 3, 78, 20 }, {}, { 0, 0, 150, 26 } },
            { 100, false, { 1, 3, 62, 20 }, { 71, 3, 28, 20 }, {}, { 0, 0, 0, 26 } },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (juce::String (c.width) + (c.late ? " with LATE" : ""));
            auto const r = riverLayout::placeRow ({ 0, 0, c.width, 26 }, c.late);
            EXPECT_EQ (r.on, c.on);
            EXPECT_EQ (r.mode, c.mode);
            if (c.late)
            {
                EXPECT_EQ (r.late, c.lateAt);
            }
            EXPECT_EQ (r.name, c.name);
        }
    }

    TEST (RiverLayout, ProductsThreeToARowAsFarAsTheRegionReaches)
    {
        struct Case
        {
            // The first 18 pixels hold no names, then come rows of three, 14 high, and only whole
            // rows are drawn. At 59 high 41 remain, two rows and six names; at 60 there are 42,
            // just enough for a third row and the seventh name.
            int height, count, drawn;
        } const cases[] { { 59, 7, 6 }, { 60, 7, 7 }, { 46, 7, 6 }, { 45, 7, 3 }, { 17, 7, 0 }, { 200, 0, 0 } };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (juce::String (c.height) + " px, " + juce::String (c.count) + " products");
            auto const names = riverLayout::productNames ({ 10, 20, 300, c.height }, c.count);
            EXPECT_EQ ((int) names.size(), c.drawn);
        }
        auto const names = riverLayout::productNames ({ 10, 20, 300, 60 }, 7);
        EXPECT_EQ (names[4], juce::Rectangle<float> (110, 20 + 18 + 14, 96, 14));
        EXPECT_EQ (names[6], juce::Rectangle<float> (10, 20 + 18 + 28, 96, 14));
    }

    //==========================================================================
    // Rows and keys.

    TEST_F (River, RowsFollowThePortHubWithinATick)
    {
        rig.engine.setPortOn ("in", "KEYS", false);
        open();
        EXPECT_EQ (page->getTimerInterval(), 500);
        ASSERT_EQ (page->inputs.size(), 1u);
        ASSERT_EQ (page->outputs.size(), 1u);
        EXPECT_FALSE (page->inputs[0]->on->getToggleState());
        EXPECT_FALSE (page->outputs[0]->on->getToggleState());  // an output without a PORT is off
        // The layout test's row, moved: it starts at 778 + 12 = 790 and is 348 - 24 = 324 wide,
        // and ON begins 149 before its right end, 790 + 324 - 149 = 965.
        EXPECT_EQ (page->outputs[0]->on->getBounds(), Rectangle<int> (965, 47, 62, 20));
        EXPECT_EQ (page->outputs[0]->mode->getBounds(), Rectangle<int> (1035, 47, 78, 20));
        EXPECT_EQ (page->outputs[0]->late->getBounds(), Rectangle<int> (892, 47, 70, 20));
        EXPECT_EQ (page->outputs[0]->bounds, Rectangle<int> (790, 44, 100, 26));
        EXPECT_EQ (page->inputs[0]->late, nullptr);

        auto const rebuilds = page->rebuilds;
        page->timerCallback();
        EXPECT_EQ (page->rebuilds, rebuilds);  // nothing changed

        // KEYS moves from the first row to the second and must take its OFF along, as port
        // settings go by name and not by row.
        rig.ports.setInputs ({ "PADS", "KEYS" });
        rig.ports.setOutputs ({});
        page->timerCallback();
        ASSERT_EQ (page->inputs.size(), 2u);
        EXPECT_EQ (page->inputs[0]->port, "PADS");
        EXPECT_TRUE (page->inputs[0]->on->getToggleState());  // an input without a PORT is on
        EXPECT_EQ (page->inputs[1]->port, "KEYS");
        EXPECT_FALSE (page->inputs[1]->on->getToggleState());
        EXPECT_TRUE (page->outputs.empty());
        EXPECT_EQ (page->seenInputs, juce::StringArray ({ "PADS", "KEYS" }));
    }

    TEST_F (River, FollowClickedTwiceGivesTheRigItsOwnClockBack)
    {
        open();
        rig.engine.clock.tempoNow.store (97.26);
        EXPECT_EQ (page->clockText(), "CLOCK: THE RIG'S OWN  |  97.3 BPM");

        // Runs the click handler alone, without the button's own press. The key's lit state is
        // read after a tick, when the page has taken it from the rig.
        page->inputs[0]->mode->onClick();
        EXPECT_EQ (rig.lastStep(), "CLOCK: FOLLOW KEYS");
        page->timerCallback();
        EXPECT_TRUE (page->inputs[0]->mode->getToggleState());
        EXPECT_EQ (page->clockText(), "CLOCK: FOLLOWING KEYS  |  97.3 BPM");

        page->inputs[0]->mode->onClick();
        EXPECT_EQ (rig.lastStep(), "CLOCK: THE RIG'S OWN");
        EXPECT_TRUE (rig::followOf (rig.engine.rigTree).isEmpty());
        page->timerCallback();
        EXPECT_FALSE (page->inputs[0]->mode->getToggleState());

        // THE RIG'S OWN CLOCK does the same.
        page->inputs[0]->mode->onClick();
        auto const steps = rig.steps();
        page->ownClock.onClick();
        EXPECT_EQ (rig.steps(), steps + 1);
        EXPECT_EQ (rig.lastStep(), "CLOCK: THE RIG'S OWN");
    }

    TEST_F (River, ClockOnAlsoSwitchesTheOutputOnInOneStep)
    {
        open();
        auto const steps = rig.steps();
        page->outputs[0]->mode->onClick();
        // Two settings change but the history grows by one, so a single undo takes back the clock
        // and the output together.
        EXPECT_EQ (rig.steps(), steps + 1);
        EXPECT_EQ (rig.lastStep(), "CLOCK TO SYNTH OUT ON");
        EXPECT_TRUE (rig.engine.portClock ("SYNTH OUT"));
        EXPECT_TRUE (rig.engine.portOn ("out", "SYNTH OUT"));
        page->timerCallback();
        EXPECT_TRUE (page->outputs[0]->on->getToggleState());
        EXPECT_TRUE (page->outputs[0]->mode->getToggleState());

        page->outputs[0]->mode->onClick();
        EXPECT_EQ (rig.lastStep(), "CLOCK TO SYNTH OUT OFF");
        EXPECT_FALSE (rig.engine.portClock ("SYNTH OUT"));
        // Not the mirror of switching on: the output stays on when its clock goes off, and the ON
        // key's own click below is what turns it off.
        EXPECT_TRUE (rig.engine.portOn ("out", "SYNTH OUT"));

        page->outputs[0]->on->onClick();
        EXPECT_EQ (rig.lastStep(), "MIDI OUT SYNTH OUT OFF");
        page->inputs[0]->on->onClick();
        EXPECT_EQ (rig.lastStep(), "MIDI IN KEYS OFF");
    }

    TEST_F (River, LookAgainRescansThenRebuilds)
    {
        open();
        auto const rebuilds = page->rebuilds;
        page->lookAgain.onClick();
        // No tick lies between the click and these checks: the rescan and the rebuild both happen
        // inside the click.
        EXPECT_EQ (rescans, 1);
        EXPECT_EQ (page->rebuilds, rebuilds + 1);
    }

    //==========================================================================
    // Sliders: one write per drag or typed value, never set while held.

    TEST_F (River, LookaheadDraggedFromZeroToFortyWritesOnlyForty)
    {
        open();
        Writes writes (rig.engine.rigTree, rig::lookahead);
        auto const steps = rig.steps();

        press (page->lookahead, 0.0);
        moveTo (page->lookahead, 0.0, 40.0);
        EXPECT_EQ (page->lookahead.getValue(), 40.0);
        // The slider already shows 40 but the rig has nothing yet: the places the drag passed on
        // the way never reach the tree.
        EXPECT_TRUE (writes.values.isEmpty());
        release (page->lookahead, 0.0);

        EXPECT_EQ (writes.values, juce::Array<juce::var> ({ 40.0 }));
        EXPECT_EQ (rig.steps(), steps + 1);
        EXPECT_EQ (rig.lastStep(), "LOOKAHEAD 40 ms");
        EXPECT_EQ (rig.engine.stepDepth, 0);

        // A value typed into the box is written at once, as one step.
        juce::Label* box = nullptr;
        // A slider's text box is a Label among its children. Setting its text with a synchronous
        // notification acts as an entry typed by hand, with no press or release around it.
        for (auto* child : page->lookahead.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr);
        box->setText ("25", juce::sendNotificationSync);
        EXPECT_EQ (writes.values, juce::Array<juce::var> ({ 40.0, 25.0 }));
        EXPECT_EQ (rig.steps(), steps + 2);
        EXPECT_EQ (rig.lastStep(), "LOOKAHEAD 25 ms");
    }

    TEST_F (River, ASliderHeldThroughAFollowedTempoSurvivesAndWritesAtRelease)
    {
        // With a followed clock the engine writes the tempo to the rig from its own timer
        // callback, which is what disturbs the page during the drag.
        rig.engine.setFollow ("KEYS");
        rig.engine.setPortOn ("out", "SYNTH OUT", true);  // its PORT exists, so LATE changes a property
        open();

        struct Case
        {
            char const* what;
            // A function and not a reference, because a rebuild may replace the row's slider; it
            // is asked again whenever the current one is needed.
            std::function<RiverView::Slider&()> slider;
            juce::Identifier property;
            double to;
        } const cases[] {
            { "LATE", [this]() -> RiverView::Slider& { return *page->outputs[0]->late; }, rig::late, 20.0 },
            { "LOOKAHEAD", [this]() -> RiverView::Slider& { return page->lookahead; }, rig::lookahead, 30.0 },
        };

        auto tempo = 121.0;
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            page->timerCallback();
            auto& slider = c.slider();
            Writes writes (rig.engine.rigTree, c.property);

            press (slider, 0.0);
            moveTo (slider, 0.0, c.to);
            // Read back instead of assuming c.to: a drag goes by pixels, and a pixel needn't give
            // that value exactly.
            auto const held = slider.getValue();
            EXPECT_GT (held, 0.0);

            // The followed clock moves: the engine writes the tempo, the page goes dirty.
            rig.engine.clock.tempoNow.store (tempo += 3.0);
            rig.engine.timerCallback();
            EXPECT_TRUE (page->dirty);
            auto const rebuilds = page->rebuilds;
            page->timerCallback();
            page->rebuild();  // the main component's call waits as well
            // Both the timer and a direct call hold back while the slider is down, and dirty stays
            // set, so the rebuild is put off and not lost.
            EXPECT_EQ (page->rebuilds, rebuilds);
            EXPECT_TRUE (page->dirty);
            EXPECT_EQ (&c.slider(), &slider);
            EXPECT_EQ (slider.getValue(), held);

            release (slider, 0.0);
            EXPECT_EQ (writes.values, juce::Array<juce::var> ({ held }));
            // The first tick after the release does the rebuild that was put off, and the rebuilt
            // page must show the value just written.
            page->timerCallback();
            EXPECT_EQ (page->rebuilds, rebuilds + 1);
            EXPECT_EQ (c.slider().getValue(), held);
        }
        EXPECT_EQ (rig.engine.portLate ("SYNTH OUT"), page->outputs[0]->late->getValue());
    }

    TEST_F (River, AKeyHeldDownHoldsTheRebuildToo)
    {
        open();
        // Kept from before the port goes away; if the row were removed during the press, the
        // release below would go to a destroyed button.
        juce::Component& key = *page->inputs[0]->on;
        auto const at = key.getLocalBounds().getCentre().toFloat();
        key.mouseDown (test::mouseAt (key, at, leftButton(), at));
        ASSERT_TRUE (page->controlHeld());

        rig.ports.setInputs ({});
        page->timerCallback();
        ASSERT_EQ (page->inputs.size(), 1u);
        EXPECT_EQ (page->inputs[0]->on.get(), &key);

        key.mouseUp (test::mouseAt (key, at, leftButton(), at));
        page->timerCallback();
        EXPECT_TRUE (page->inputs.empty());
    }

    //==========================================================================
    TEST_F (River, PicturesCutALongPortNameAtItsRowAndShowNoRowsWithoutPorts)
    {
        rig.engine.setFollow ("KEYS");
        rig.engine.setPortClock ("SYNTH OUT");
        rig.engine.setPortLate ("SYNTH OUT", 12.5);
        rig.engine.setLookahead (20.0);

        juce::String const longName { "A PORT WITH A NAME FAR TOO LONG FOR ITS ROW" };
        struct Picture
        {
            juce::Image image;
            juce::Rectangle<int> name, rest, outPanel;  // in the picture
        };
        // Opens a new page for each picture, so the ports set just before are shown without a
        // tick. With an empty port name no row matches, and name and rest stay empty.
        auto const picture = [this] (juce::String const& file, juce::String const& port)
        {
            open();
            test::PageFrame frame (*page);
            Picture p;
            p.image = test::snapshot (frame, file, 1.0f);
            auto const offset = page->getPosition();
            p.outPanel = page->outPanel.translated (offset.x, offset.y);
            for (auto const& row : page->outputs)
                if (row->port == port)
                {
                    p.name = row->bounds.translated (offset.x, offset.y);
                    // From the end of the name to the panel's right edge, at the row's height: the
                    // area a name that isn't cut would run into.
                    p.rest = p.name.withLeft (p.name.getRight()).withRight (p.outPanel.getRight());
                }
            return p;
        };

        std::map<Skin, Picture> named, shortNamed, empty;
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            test::SkinScope scope (skin);
            // The two pictures of a skin differ in the second port's name alone, so a difference
            // to the right of the name can come only from the name running over.
            rig.ports.setOutputs ({ "SYNTH OUT", longName });
            named[skin] = picture ("river-" + test::skinName (skin), longName);
            rig.ports.setOutputs ({ "SYNTH OUT", "B" });
            shortNamed[skin] = picture ("river-short-name-" + test::skinName (skin), "B");
        }

        rig.ports.setInputs ({});
        rig.ports.setOutputs ({});
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            test::SkinScope scope (skin);
            empty[skin] = picture ("river-no-ports-" + test::skinName (skin), {});
        }

        EXPECT_FALSE (test::sameImages (named[Skin::varo].image, named[Skin::moravel].image)) << "the skins paint differently";
        for (auto const skin : { Skin::varo, Skin::moravel })
        {
            SCOPED_TRACE (test::skinName (skin));
            auto const& a = named[skin];
            auto const& b = shortNamed[skin];
            ASSERT_FALSE (a.name.isEmpty()) << "no row for the long name";
            ASSERT_EQ (a.name, b.name) << "both names have the same row";
            EXPECT_TRUE (test::differIn (a.image, b.image, a.name)) << "the names show";
            EXPECT_FALSE (test::differIn (a.image, b.image, a.rest)) << "the long name runs past its row's name";
            EXPECT_TRUE (test::differIn (a.image, empty[skin].image, a.outPanel)) << "the output rows show";
        }
    }

} // namespace
} // namespace varo::moravel::ui
