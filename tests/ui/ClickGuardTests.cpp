// The press that closes a popup goes nowhere else: a real window on the
// display, a real menu (or call-out box) over it, and presses fed to the
// window's peer as X hands them on, several in one go as a busy program gets
// them. Needs a display (ctest runs the ui tests on a screen of their own, tests/screen.sh).

#include <gtest/gtest.h>

#include "ui/MessageLoop.h"
#include "ui/Display.h"
#include "ui/MoravelClickGuard.h"
#include "ui/MoravelLook.h"

namespace varo::moravel
{
namespace
{
    /** A window that counts the mouse events it gets. */
    struct Pad final : juce::Component
    {
        void mouseDown (juce::MouseEvent const&) override { ++downs; }
        void mouseDrag (juce::MouseEvent const&) override { ++drags; }
        void mouseUp (juce::MouseEvent const&) override { ++ups; }
        int downs = 0, drags = 0, ups = 0;
    };

    /** What the window's peer is handed: a move, a press, drags, a release. */
    enum class Step
    {
        move,
        press,
        drag,
        release
    };

    struct Feed
    {
        Step step;
        juce::Point<float> at;
    };

    class ClickGuard : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            VARO_SKIP_WITHOUT_DISPLAY();
            juce::LookAndFeel::setDefaultLookAndFeel (&look);
            pad.setBounds (100, 100, 600, 400);
            pad.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            pad.setVisible (true);
            test::runMessages (100);
        }

        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            test::runMessages (50);
            pad.removeFromDesktop();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        /** A menu at (150, 150) of the screen, over the window's top left. */
        void showMenu()
        {
            juce::PopupMenu menu;
            menu.addItem (1, "ONE");
            menu.addItem (2, "TWO");
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 150, 150, 1, 1 }),
                                [this] (int item) { chosen = item; });
            ASSERT_GT (juce::Component::getNumCurrentlyModalComponents(), 0);
        }

        /** Hands the steps to the window's peer, one after the other, with
            nothing run in between. Points are the window's own. */
        void feed (std::vector<Feed> const& steps)
        {
            auto* peer = pad.getPeer();
            ASSERT_NE (peer, nullptr);
            for (auto const& s : steps)
            {
                auto const mods = s.step == Step::press || s.step == Step::drag
                                      ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                      : juce::ModifierKeys();
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, s.at, mods,
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
            }
        }

        static std::vector<Feed> clickAt (juce::Point<float> p)
        {
            return { { Step::move, p }, { Step::press, p }, { Step::release, p } };
        }

        LookAndFeel look;
        Pad pad;
        int chosen = -1;
    };

    TEST_F (ClickGuard, APressBesideAMenuClosesItAndReachesNothing)
    {
        struct Case
        {
            char const* what;
            std::vector<Feed> steps;
        };
        juce::Point<float> const beside { 450.0f, 300.0f };
        Case const cases[] {
            { "a click", clickAt (beside) },
            { "a press dragged and released",
              { { Step::move, beside }, { Step::press, beside }, { Step::drag, beside.translated (0, 30) },
                { Step::drag, beside.translated (0, 60) }, { Step::release, beside.translated (0, 60) } } },
        };
        for (auto const& c : cases)
        {
            SCOPED_TRACE (c.what);
            pad.downs = pad.drags = pad.ups = 0;
            chosen = -1;
            showMenu();
            feed (c.steps);
            test::runMessages (60);
            EXPECT_EQ (chosen, 0);
            EXPECT_EQ (pad.downs, 0);
            EXPECT_EQ (pad.drags, 0);
            EXPECT_EQ (pad.ups, 0);
            EXPECT_FALSE (holdingDismissingPress());
            EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);

            // The next click is the window's again.
            feed (clickAt (beside));
            EXPECT_EQ (pad.downs, 1);
            EXPECT_EQ (pad.ups, 1);
        }
    }

    TEST_F (ClickGuard, TheNextPressInTheSameBatchGoesWhereItWasMeant)
    {
        // A busy program gets both clicks at once: the first closes the menu,
        // the second is the window's.
        showMenu();
        auto steps = clickAt ({ 450.0f, 300.0f });
        for (auto const& s : clickAt ({ 500.0f, 320.0f }))
            steps.push_back (s);
        feed (steps);
        EXPECT_EQ (pad.downs, 1);
        EXPECT_EQ (pad.ups, 1);
        test::runMessages (60);
        EXPECT_EQ (chosen, 0);
        EXPECT_FALSE (holdingDismissingPress());
    }

    TEST_F (ClickGuard, APressThatClosesAWatchedCallOutBoxReachesNothing)
    {
        auto content = std::make_unique<juce::Component>();
        content->setSize (120, 80);
        auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), { 140, 140, 8, 8 }, nullptr);
        guardDismissingPress (box);
        test::runMessages (50);
        juce::Component::SafePointer<juce::CallOutBox> alive (&box);

        feed (clickAt ({ 450.0f, 300.0f }));
        test::runMessages (60);
        EXPECT_EQ (alive.getComponent(), nullptr);
        EXPECT_EQ (pad.downs, 0);
        EXPECT_EQ (pad.ups, 0);
    }

    TEST_F (ClickGuard, AMenuClosedWithoutAPressHoldsNothing)
    {
        showMenu();
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
        test::runMessages (30);
        EXPECT_FALSE (holdingDismissingPress());
        feed (clickAt ({ 450.0f, 300.0f }));
        EXPECT_EQ (pad.downs, 1);
    }

} // namespace
} // namespace varo::moravel
