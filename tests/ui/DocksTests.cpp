// The main component's three docks on a real engine with fake products: one
// dock at a time, the settings they keep, the roll and reset notes, closes on
// the next message (and none after the main component is gone), the ORIGINAL
// key from the header timer, ESC, the name spot and the thanks page.

#include <gtest/gtest.h>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "ui/MoravelMain.h"
#include "ui/MessageLoop.h"
#include "ui/SyntheticMouse.h"
#include "ui/panels/HistoryPanel.h"
#include "ui/panels/RandomDock.h"
#include "unit/RigBuilder.h"

namespace varo::moravel
{
namespace
{
    /** A mouse event at a point of the component, pressed there. */
    juce::MouseEvent eventAt (juce::Component& component, juce::Point<float> at,
                              juce::ModifierKeys mods = test::leftButton())
    {
        // The point goes in twice, as the mouse's place and as the place of the press, so the
        // event reads as a click that did not move.
        return test::mouseAt (component, at, mods, at);
    }
    using test::runMessages;

    juce::String titleOf (juce::String const& description)
    {
        // Step descriptions can carry more text after character 31. Cutting there leaves the title
        // to compare; a description without that character comes back whole.
        return description.upToFirstOccurrenceOf (juce::String::charToString (31), false, false);
    }

    // Runs a real engine on fake products and fake ports under a real MainComponent. The engine,
    // the settings and the folder belong to the fixture, so a test can destroy or replace the main
    // component and still look at what it left in the history or the settings.
    class Docks : public ::testing::Test
    {
    protected:
        Docks()
        {
            folder.createDirectory();
            test::addField (engine, "00000000f1", "VARO TONE").setProperty (rig::level, 0.5, nullptr);
            test::addField (engine, "00000000f2", "VARO STEREO FX", rig::kEffect);
            test::addGate (engine, "00000000g1", "audio", "field:00000000f1", "field:00000000f2", false, 0.3);
            test::addGate (engine, "00000000g2", "audio", "field:00000000f2", "out:1", true, 0.7);
            // Forgets the steps made while building the rig, so steps() counts from zero and the
            // newest description belongs to what the test itself did.
            engine.undo.clearUndoHistory();
            open();
        }

        ~Docks() override
        {
            // The order matters: the main component goes first, then messages it may have posted
            // are run while the engine and settings still exist, and the folder is deleted after
            // that.
            main.reset();
            runMessages (10);
            folder.deleteRecursively();
        }

        void open()
        {
            MainComponent::Hooks hooks;
            // Lends the fixture's settings by pointer; a main component made with plain Hooks has
            // none, which one of the tests relies on.
            hooks.settings = &settings;
            main = std::make_unique<MainComponent> (engine, std::move (hooks));
        }

        /** Which dock is open: "random", "reset", "history" or "" (checking that
            at most one is, and that exactly its key is lit). */
        juce::String openDock() const
        {
            juce::StringArray open;
            if (main->randomDock != nullptr)
                open.add ("random");
            if (main->resetDock != nullptr)
                open.add ("reset");
            if (main->historyPanel != nullptr)
                open.add ("history");
            // EXPECT and not ASSERT, since this helper returns a value. A second open dock is
            // reported by name, and the joined result then fails the caller's comparison too.
            EXPECT_LE (open.size(), 1) << open.joinIntoString (" ");
            EXPECT_EQ (main->randomKey.getToggleState(), main->randomDock != nullptr);
            EXPECT_EQ (main->resetKey.getToggleState(), main->resetDock != nullptr);
            EXPECT_EQ (main->historyKey.getToggleState(), main->historyPanel != nullptr);
            return open.joinIntoString (" ");
        }

        // Counts the steps that undo could take back. The list starts with the newest, which is
        // why the tests read entry 0 for the latest title.
        int steps() const { return engine.undo.getUndoDescriptions().size(); }

        // A name not yet in use, so runs don't meet in the same folder. It stands before the
        // settings because members are built in order of declaration and the settings file lies
        // inside it.
        juce::File const folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getNonexistentChildFile ("moravel-docks", {}, false) };
        juce::PropertiesFile settings { folder.getChildFile ("settings.xml"), [] {
                                           juce::PropertiesFile::Options options;
                                           options.storageFormat = juce::PropertiesFile::storeAsXML;
                                           // A negative delay turns off the timed saving, so a
                                           // file on disk during a test comes from an explicit
                                           // save and not from a timer that happened to fire.
                                           options.millisecondsBeforeSaving = -1;
                                           return options;
                                       }() };
        test::FakeMaker maker { test::FakeMaker::Empty {} };
        test::FakePortHub ports;
        // Built from the maker and the ports, so it is declared after them and destroyed before
        // them.
        Engine engine { maker, ports };
        std::unique_ptr<MainComponent> main;
    };

    //==========================================================================
    TEST_F (Docks, OpeningOneClosesTheOthersAndStoresTheirState)
    {
        struct Step
        {
            char const* what;
            void (MainComponent::*toggle)();
            char const* open;
            char const* random;
            char const* reset;
        };
        // The rows run in order on one main component, each starting where the last one ended. A
        // state is stored when its dock closes: opening RESET writes RANDOM's "60|SENDS", and
        // opening HISTORY then writes RESET's "60|LEVELS GATES". Before the bar stands the amount,
        // after it the ticked keys.
        std::vector<Step> const steps {
            { "RANDOM", &MainComponent::toggleRandom, "random", "", "" },
            { "RESET over RANDOM", &MainComponent::toggleReset, "reset", "60|SENDS", "" },
            { "HISTORY over RESET", &MainComponent::toggleHistory, "history", "60|SENDS", "60|LEVELS GATES" },
            { "RANDOM over HISTORY", &MainComponent::toggleRandom, "random", "60|SENDS", "60|LEVELS GATES" },
            { "RANDOM again: closed", &MainComponent::toggleRandom, "", "60|SENDS", "60|LEVELS GATES" },
            { "HISTORY", &MainComponent::toggleHistory, "history", "60|SENDS", "60|LEVELS GATES" },
            { "HISTORY again: closed", &MainComponent::toggleHistory, "", "60|SENDS", "60|LEVELS GATES" },
        };
        for (auto const& s : steps)
        {
            (main.get()->*s.toggle)();
            EXPECT_EQ (openDock(), s.open) << s.what;
            EXPECT_EQ (settings.getValue ("random"), s.random) << s.what;
            EXPECT_EQ (settings.getValue ("reset"), s.reset) << s.what;
        }
        // Timed saving is off in this fixture, so the file can exist here just because closing a
        // dock saved it.
        EXPECT_TRUE (folder.getChildFile ("settings.xml").existsAsFile()) << "saved when a dock closed";
    }

    TEST_F (Docks, StoredStatesComeBackAndBadOnesAreIgnored)
    {
        struct Case
        {
            char const* stored;
            char const* random;
            char const* reset;
        };
        // Both docks are given the same text and keep the keys they know. From "30|LEVELS ROUTES
        // CLOCK" RANDOM drops CLOCK and RESET drops ROUTES, while both take the amount 30. Text
        // without a bar leaves each dock with its plain state.
        for (auto const& c : { Case { "30|LEVELS ROUTES CLOCK", "30|LEVELS ROUTES", "30|LEVELS CLOCK" },
                               Case { "no bar at all", "60|SENDS", "60|LEVELS GATES" },
                               Case { "", "60|SENDS", "60|LEVELS GATES" } })
        {
            // Written anew on each pass, before the docks open, because closing them on the pass
            // before has stored their own states under the same keys.
            settings.setValue ("random", c.stored);
            settings.setValue ("reset", c.stored);
            main->toggleRandom();
            EXPECT_EQ (main->randomDock->getState(), c.random) << c.stored;
            main->toggleReset();
            EXPECT_EQ (main->resetDock->getState(), c.reset) << c.stored;
            // Closes RESET, so the next pass opens a new dock that reads the settings again;
            // RANDOM was already closed when RESET opened.
            main->toggleReset();
        }
    }

    TEST_F (Docks, WithoutASettingsFileTheDocksStartPlainAndStoreNothing)
    {
        // Destroys the old main component before the new one is built. A plain assignment would
        // build the new one first, and for a moment two would share the engine.
        main.reset();
        main = std::make_unique<MainComponent> (engine, MainComponent::Hooks {});
        // Goes into the fixture's settings, which this main component was not given. The dock must
        // therefore start with SENDS and not with LEVELS.
        settings.setValue ("random", "10|LEVELS");
        main->toggleRandom();
        EXPECT_EQ (main->randomDock->getState(), "60|SENDS");
        // Moves the dock away from its plain state, so that a store on closing would show as a
        // changed value in the check below.
        main->randomDock->pick ({ "ROUTES" });
        main->toggleReset();
        EXPECT_EQ (main->resetDock->getState(), "60|LEVELS GATES");
        main->toggleReset();
        EXPECT_EQ (settings.getValue ("random"), "10|LEVELS");
        EXPECT_EQ (settings.getValue ("reset"), "");
    }

    TEST_F (Docks, WhatEachDockIsGiven)
    {
        main->toggleRandom();
        auto& random = *main->randomDock;
        EXPECT_EQ (random.words.title, "RANDOM");
        EXPECT_TRUE (random.amount.isVisible());
        // Stops the test if the count is wrong, since the lines below index into these lists.
        ASSERT_EQ (random.chips.size(), (size_t) 3);
        ASSERT_EQ (random.quicks.size(), (size_t) 3);
        EXPECT_EQ (random.quicks[0].first->getButtonText(), "THE WATER");
        EXPECT_EQ (random.quicks[0].first->getTooltip(), "Tick SENDS, ROUTES");
        EXPECT_EQ (random.quicks[2].first->getTooltip(), "Tick everything");
        EXPECT_EQ (random.chips[1]->getTooltip(), "the AMOUNT of every gate that isn't the main out");

        // Destroys RANDOM's dock, so the reference random must not be used from here on.
        main->toggleReset();
        auto& reset = *main->resetDock;
        // RESET has no use for an amount on screen, though its stored state still begins with one,
        // as in "60|LEVELS GATES".
        EXPECT_FALSE (reset.amount.isVisible());
        ASSERT_EQ (reset.chips.size(), (size_t) 5);
        EXPECT_EQ (reset.chips[4]->key, "FIELDS");
        EXPECT_EQ (reset.quicks[1].first->getButtonText(), "ALL BUT THE FIELDS");
        EXPECT_EQ (reset.quicks[2].first->getTooltip(), "Tick everything");
        EXPECT_EQ (reset.words.hint, "THE MIDI MAP, PORTS, SKIN AND SIZE STAY. UNDO TAKES IT BACK.");
        EXPECT_EQ (reset.closeButton.getButtonText(), "CANCEL");
    }

    TEST_F (Docks, BothDocksAre146High)
    {
        main->toggleRandom();
        // All three panels share the top at 98 and the right edge at 1158: 598 + 560, 498 + 660
        // and 838 + 320. They differ in width, and HISTORY in height as well.
        EXPECT_EQ (main->randomDock->getBounds(), juce::Rectangle<int> (598, 98, 560, 146));
        main->toggleReset();
        EXPECT_EQ (main->resetDock->getBounds(), juce::Rectangle<int> (498, 98, 660, 146));
        main->toggleHistory();
        EXPECT_EQ (main->historyPanel->getBounds(), juce::Rectangle<int> (838, 98, 320, 400));
    }

    //==========================================================================
    TEST_F (Docks, RollAndResetWriteTheirNoteAsOneStepAndLeaveTheStatusLine)
    {
        struct Case
        {
            char const* what;
            void (MainComponent::*toggle)();
            // A pointer to the member that owns the dock, so one loop body can serve both docks.
            // It is followed after the toggle, because before that the member is empty.
            std::unique_ptr<ui::RandomDock> MainComponent::*dock;
            juce::StringArray ticks;
            char const* note;
            char const* title;
        };
        // The ticks are handed over out of order on purpose: ROUTES, LEVELS comes back as LEVELS
        // ROUTES in note and title, so the wording follows the dock's own order and not the order
        // of ticking. RANDOM's title also has a word for the amount, which is 60 here.
        std::vector<Case> const cases {
            { "RANDOM", &MainComponent::toggleRandom, &MainComponent::randomDock, { "ROUTES", "LEVELS" },
              "ROLLED  LEVELS ROUTES  (NEVER TEMPO, THE PORTS, THE MAIN OUT, OR INSIDE A PRODUCT)",
              "RANDOM LEVELS ROUTES (BOLD)" },
            { "RESET", &MainComponent::toggleReset, &MainComponent::resetDock, { "GATES", "LEVELS" },
              "RESET  LEVELS GATES  (UNDO TAKES IT BACK)", "RESET LEVELS GATES" },
        };
        for (auto const& c : cases)
        {
            (main.get()->*c.toggle)();
            auto& dock = *(main.get()->*c.dock);
            dock.pick (c.ticks);
            // A known text in the status line, so the last check of the loop can tell that the
            // roll wrote its note in the dock and left this line alone.
            main->say ("AS IT WAS");
            auto const before = steps();

            dock.roll();
            EXPECT_EQ (dock.note, c.note) << c.what;
            // A roll may change many values, yet one undo must take them all back, so the history
            // grows by exactly one.
            EXPECT_EQ (steps(), before + 1) << c.what;
            EXPECT_EQ (titleOf (engine.undo.getUndoDescriptions()[0]), c.title) << c.what;
            EXPECT_EQ (engine.stepDepth, 0) << c.what;
            EXPECT_EQ (main->statusText, "AS IT WAS") << c.what;
        }
    }

    TEST_F (Docks, HeaderTimerKeepsTheOriginalKeyInStep)
    {
        main->toggleRandom();
        auto& dock = *main->randomDock;
        // Called by hand instead of waiting for the header's timer; the key's visibility, text and
        // width are read after such a tick.
        main->timerCallback();
        EXPECT_FALSE (dock.originalButton.isVisible()) << "nothing rolled yet";

        dock.pick ({ "LEVELS" });
        dock.roll();
        main->timerCallback();
        EXPECT_TRUE (dock.originalButton.isVisible());
        EXPECT_EQ (dock.originalButton.getButtonText(), "ORIGINAL");
        EXPECT_EQ (dock.originalButton.getWidth(), 92);

        dock.onOriginal();
        // The engine holds which of the two states is showing. The dock reads it on the tick, and
        // going to the original is itself a step that undo can take back.
        EXPECT_TRUE (engine.showingOriginal);
        EXPECT_EQ (titleOf (engine.undo.getUndoDescriptions()[0]), "ORIGINAL");
        main->timerCallback();
        EXPECT_EQ (dock.originalButton.getButtonText(), "BACK TO RANDOM");
        // The longer text needs more room, so the key grows from 92 to 128 along with its wording.
        EXPECT_EQ (dock.originalButton.getWidth(), 128);

        // Closes and reopens the dock, which destroys the object that dock refers to. The last
        // check goes through main again and finds the same wording, since a new dock takes it from
        // the engine.
        main->toggleRandom();  // the snapshots live in the engine
        main->toggleRandom();
        main->timerCallback();
        EXPECT_EQ (main->randomDock->originalButton.getButtonText(), "BACK TO RANDOM");
    }

    //==========================================================================
    TEST_F (Docks, CloseAndEscCloseOnTheNextMessage)
    {
        struct Case
        {
            char const* what;
            void (MainComponent::*toggle)();
            // A function and not a pointer, because the dock doesn't exist when the table is built
            // and is gone again by the last check of each row.
            std::function<juce::Component*()> dock;
            std::function<void()> ask;
        };
        auto& m = *main;
        auto const esc = juce::KeyPress (juce::KeyPress::escapeKey);
        std::vector<Case> const cases {
            { "RANDOM's CLOSE", &MainComponent::toggleRandom, [&m] { return m.randomDock.get(); },
              [&m] { m.randomDock->closeButton.onClick(); } },
            { "ESC in RANDOM", &MainComponent::toggleRandom, [&m] { return m.randomDock.get(); },
              [&m, esc] { EXPECT_TRUE (m.randomDock->keyPressed (esc)); } },
            { "RESET's CANCEL", &MainComponent::toggleReset, [&m] { return m.resetDock.get(); },
              [&m] { m.resetDock->closeButton.onClick(); } },
            { "ESC in HISTORY", &MainComponent::toggleHistory, [&m] { return m.historyPanel.get(); },
              [&m, esc] { EXPECT_TRUE (m.historyPanel->keyPressed (esc)); } },
            { "HISTORY's CLOSE", &MainComponent::toggleHistory, [&m] { return m.historyPanel.get(); },
              [&m] { m.historyPanel->closeButton.onClick(); } },
        };
        for (auto const& c : cases)
        {
            (m.*c.toggle)();
            c.ask();
            // The request comes from inside a handler of the dock or its button. Destroying the
            // dock there would pull the running handler's owner away, so the closing waits for the
            // next message.
            EXPECT_NE (c.dock(), nullptr) << c.what << ": still there inside its click";
            runMessages();
            EXPECT_EQ (c.dock(), nullptr) << c.what;
            EXPECT_EQ (openDock(), "") << c.what;
        }
        // Closing by message stores the state just as closing by key does.
        EXPECT_EQ (settings.getValue ("random"), "60|SENDS");
        EXPECT_EQ (settings.getValue ("reset"), "60|LEVELS GATES");
    }

    TEST_F (Docks, CloseRequestsThatFindNothingDoNothing)
    {
        main->toggleRandom();
        // A copy of the function, not a reference: the original belongs to the dock and dies with
        // it, while this one is called or still pending after that.
        auto askRandom = main->randomDock->onClose;
        askRandom();
        main->toggleRandom();  // closed by its key before the request runs
        main->toggleReset();   // and another dock open meanwhile
        runMessages();
        // The request came from a RANDOM dock that is already gone. When it runs it must find
        // nothing to close, and must not take the RESET dock that is open by now.
        EXPECT_EQ (openDock(), "reset");

        auto askReset = main->resetDock->onClose;
        askReset();
        main.reset();
        runMessages();  // the main component is gone: nothing happens
        // Asks once more with the main component destroyed, so the function itself has to notice
        // that its target is gone before it posts or does anything.
        askReset();
        runMessages();
    }

    TEST_F (Docks, DestroyingTheMainComponentDestroysAnOpenDockFirst)
    {
        // Looks at the main component from inside the dock's destruction. The flags start as
        // false, so a callback that didn't come, or came too late, fails the checks below.
        struct Watch : juce::ComponentListener
        {
            MainComponent* main = nullptr;
            bool seen = false, lookStill = false, ownLookStill = false, contentStill = false;
            // Called at the start of the dock's destructor, when the look, the content and the
            // parent link should all still be in place. Members destroyed in another order would
            // show up here.
            void componentBeingDeleted (juce::Component& dock) override
            {
                seen = true;
                lookStill = &juce::LookAndFeel::getDefaultLookAndFeel() == &main->look;
                ownLookStill = &main->getLookAndFeel() == &main->look;
                contentStill = dock.getParentComponent() == &main->content;
            }
        } watch;
        // A pointer of its own is needed: reset() empties the unique_ptr before it runs the
        // destructor, so the fixture's main is already null inside the callback.
        watch.main = main.get();

        main->toggleRandom();
        // A state other than the plain one, though nothing of it may reach the settings when the
        // main component goes with the dock still open.
        main->randomDock->pick ({ "LEVELS" });
        main->randomDock->addComponentListener (&watch);
        main.reset();

        EXPECT_TRUE (watch.seen);
        EXPECT_TRUE (watch.lookStill) << "the desktop's look-and-feel was dropped before the dock";
        EXPECT_TRUE (watch.ownLookStill);
        EXPECT_TRUE (watch.contentStill);
        EXPECT_EQ (settings.getValue ("random"), "") << "a dock open at the end stores nothing";
    }

    //==========================================================================
    TEST_F (Docks, EscClosesTheOpenDockAtOnce)
    {
        auto const esc = juce::KeyPress (juce::KeyPress::escapeKey);
        for (auto toggle : { &MainComponent::toggleHistory, &MainComponent::toggleReset, &MainComponent::toggleRandom })
        {
            (main.get()->*toggle)();
            // The key goes to the main component here and not to the dock, so no handler of the
            // dock is running and it can be destroyed at once. The check follows with no messages
            // run in between.
            EXPECT_TRUE (main->keyPressed (esc));
            EXPECT_EQ (openDock(), "") << "at once, not on the next message";
        }
        EXPECT_EQ (settings.getValue ("random"), "60|SENDS");
        EXPECT_EQ (settings.getValue ("reset"), "60|LEVELS GATES");

        main->toggleRandom();
        // Two things now wait for ESC. The first press ends the learn and leaves the dock open,
        // the second closes the dock; both count as handled.
        engine.learnTarget = "tempo";
        EXPECT_TRUE (main->keyPressed (esc));
        EXPECT_EQ (openDock(), "random") << "a waiting learn is cancelled first";
        EXPECT_TRUE (main->keyPressed (esc));
        EXPECT_EQ (openDock(), "");
    }

    TEST_F (Docks, NameSpotClosesTheDocksAndShowsTheThanksPage)
    {
        main->toggleRandom();
        // Differs from the plain SENDS, so "60|ROUTES" in the settings below shows that the name
        // spot closed the dock by the way that stores its state.
        main->randomDock->pick ({ "ROUTES" });

        main->nameSpot.mouseUp (eventAt (main->nameSpot, { 4, 4 }, juce::ModifierKeys::rightButtonModifier));
        EXPECT_FALSE (main->thanksPage.isVisible()) << "a popup click opens nothing";
        EXPECT_EQ (openDock(), "random");

        main->nameSpot.mouseUp (eventAt (main->nameSpot, { 4, 4 }));
        EXPECT_EQ (openDock(), "");
        EXPECT_EQ (settings.getValue ("random"), "60|ROUTES");
        EXPECT_TRUE (main->thanksPage.isVisible());
        // The page's timer runs while it is shown and must stop when it is hidden, so both are
        // checked together at each change.
        EXPECT_TRUE (main->thanksPage.isTimerRunning());
        EXPECT_EQ (main->thanksPage.getBounds(), main->content.getLocalBounds());

        main->toggleReset();  // a dock opening closes the page
        EXPECT_FALSE (main->thanksPage.isVisible());
        EXPECT_FALSE (main->thanksPage.isTimerRunning());
        EXPECT_EQ (openDock(), "reset");

        // Opens the page again by its handler, this time with RESET open, so that a plain click on
        // the page can be tried as the second way to close it.
        main->nameSpot.onClick();
        main->thanksPage.mouseUp (eventAt (main->thanksPage, { 100, 100 }));
        EXPECT_FALSE (main->thanksPage.isVisible());
        EXPECT_FALSE (main->thanksPage.isTimerRunning());
    }

} // namespace
} // namespace varo::moravel
