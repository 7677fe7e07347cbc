// A product window on the display, over a main component on a real engine
// with the fakes: the main window's header keys pressed while the product's
// editor has the focus act on the main window; other keys and ESC stay in the
// product window. Needs a display (ctest runs the app tests on a screen of their own, tests/screen.sh).

#include <gtest/gtest.h>

#include "app/MoravelApplication.h"
#include "app/MoravelWindows.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/TemporaryHome.h"
#include "support/WaitFor.h"
#include "ui/Display.h"
#include "ui/MoravelMain.h"

namespace varo::moravel
{
namespace
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    using test::waitFor;

    constexpr int ctrl = ModifierKeys::ctrlModifier;
    constexpr int shift = ModifierKeys::shiftModifier;

    class ProductWindowKeys : public testing::Test
    {
    protected:
        void SetUp() override
        {
            VARO_SKIP_WITHOUT_DISPLAY();
            main = std::make_unique<MainComponent> (engine, MainComponent::Hooks {});
            window = std::make_unique<MoravelApplication::ProductWindow> ("VARO TONE", juce::Colours::black, main.get());
            editor.setSize (300, 200);
            editor.setWantsKeyboardFocus (true);
            window->setContentNonOwned (&editor, true);
            window->setVisible (true);
            ASSERT_TRUE (waitFor ([this] { return window->getPeer() != nullptr && editor.isShowing(); }));
            editor.grabKeyboardFocus();
        }

        void TearDown() override
        {
            window.reset();
            main.reset();
        }

        /** A key handed to the product window's peer, as the display hands it on. */
        bool press (int code, int mods = 0)
        {
            return window->getPeer()->handleKeyPress (KeyPress (code, ModifierKeys (mods), 0));
        }

        double tempo() const { return (double) engine.rigTree.getProperty (rig::tempo); }

        test::TemporaryHome home;
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
        std::unique_ptr<MainComponent> main;
        juce::Component editor;  // the product's editor, holding the focus
        std::unique_ptr<MoravelApplication::ProductWindow> window;
    };

    TEST_F (ProductWindowKeys, HeaderKeysActOnTheMainWindow)
    {
        ASSERT_TRUE (editor.hasKeyboardFocus (false));

        EXPECT_TRUE (press (KeyPress::spaceKey));
        EXPECT_EQ (engine.clock.locateTo.load(), 0.0);
        EXPECT_EQ (engine.clock.transport.load(), (int) TransportRequest::play);

        EXPECT_TRUE (press ('3', ctrl));
        EXPECT_EQ (main->currentPage, (int) MainComponent::Page::river);

        engine.setTempo (140.0, true);
        main->timerCallback();  // the header keys follow the undo history
        EXPECT_TRUE (press ('z', ctrl));
        EXPECT_TRUE (waitFor ([this] { return tempo() == 120.0; })) << tempo();
        main->timerCallback();
        EXPECT_TRUE (press ('z', ctrl | shift));
        EXPECT_TRUE (waitFor ([this] { return tempo() == 140.0; })) << tempo();
    }

    TEST_F (ProductWindowKeys, SpaceHeldDownInTheProductWindowPlaysOnce)
    {
        auto down = true;
        main->heldKeys.isDown = [&down] (int code) { return code == KeyPress::spaceKey && down; };
        auto& clock = engine.clock;
        auto const nextBlock = [&clock]
        {
            auto const request = clock.transport.exchange (TransportRequest::none);
            if (request != TransportRequest::none)
                clock.playing.store (request == TransportRequest::play);
            return request;
        };

        EXPECT_TRUE (press (KeyPress::spaceKey));
        EXPECT_EQ (nextBlock(), (int) TransportRequest::play);
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            EXPECT_TRUE (press (KeyPress::spaceKey));
            EXPECT_EQ (nextBlock(), (int) TransportRequest::none) << "repeat " << repeat;
        }

        // Let go in the product window, then pressed again: it stops.
        down = false;
        window->getPeer()->handleKeyUpOrDown (false);
        down = true;
        EXPECT_TRUE (press (KeyPress::spaceKey));
        EXPECT_EQ (nextBlock(), (int) TransportRequest::stop);
        main->heldKeys.isDown = [] (int) { return false; };

        // Over the product's own editor the key grab says which is a repeat.
        window->grabbedKey (KeyPress (KeyPress::spaceKey), false);
        EXPECT_EQ (nextBlock(), (int) TransportRequest::play);
        window->grabbedKey (KeyPress (KeyPress::spaceKey), true);
        EXPECT_EQ (nextBlock(), (int) TransportRequest::none);
        window->grabbedKey (KeyPress (KeyPress::spaceKey), false);
        EXPECT_EQ (nextBlock(), (int) TransportRequest::stop);
    }

    TEST_F (ProductWindowKeys, OtherKeysAndEscStayInTheProductWindow)
    {
        struct Case
        {
            char const* what;
            int code;
            int mods;
        };
        for (auto const& c : { Case { "ESC", KeyPress::escapeKey, 0 }, Case { "SHIFT-SPACE", KeyPress::spaceKey, shift },
                               Case { "A", 'a', 0 }, Case { "RETURN", KeyPress::returnKey, 0 } })
        {
            SCOPED_TRACE (c.what);
            engine.clock.transport.store (TransportRequest::none);
            EXPECT_FALSE (press (c.code, c.mods));
            EXPECT_EQ (engine.clock.transport.load(), (int) TransportRequest::none);
        }
    }

} // namespace
} // namespace varo::moravel
