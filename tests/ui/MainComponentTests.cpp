// The main component on a real engine over the fakes, with its clocks put in
// by the test: pages and tabs, the status line, REC, PLAY, the keyboard, the
// ESC chain, UNDO and REDO, and the header's refresh from the rig.

#include <gtest/gtest.h>

#include "SyntheticMouse.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/PlayBlocks.h"
#include "support/Snapshot.h"
#include "support/TemporaryHome.h"
#include "ui/MoravelHeader.h"
#include "ui/MoravelMain.h"
#include "ui/MoravelMainLayout.h"
#include "ui/views/GatesView.h"
#include "ui/views/RiverView.h"
#include "ui/panels/MixerView.h"
#include "ui/panels/RandomDock.h"
#include "ui/views/DitchView.h"

namespace varo::moravel
{
namespace
{
    using Page = MainComponent::Page;
    using juce::KeyPress;
    using juce::ModifierKeys;

    // The fixture for the whole file: a real engine over fake products and ports, with a main
    // component on top that no window or running timer drives. A test sets now, calls tick() where
    // the timer would, and reads the component's own members and the engine's atomics. Since
    // nothing moves by itself, times and tick counts in the tests are exact.
    class Window : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Built here and not as a member initialiser, so the engine is complete first and a
            // test can destroy the component early with main.reset() and then look at what the
            // engine has left.
            main = std::make_unique<MainComponent> (engine, MainComponent::Hooks {});
            // The component reads the time through this function, so raising now is all it takes
            // to let time pass. The lambda holds the fixture, which outlives the component.
            main->millis = [this] { return now; };
        }

        void TearDown() override
        {
            // Tests leave takes armed or recording, often by writing the state directly. 0 is the
            // state without a take, so the component is destroyed with none under way.
            engine.takeState.store (0);
            main.reset();
            // currentSkin() gives a reference to a setting that outlives the fixture. Tests write
            // to it, so the skin found at the start is put back or the next test would begin in
            // another one.
            currentSkin() = skin;
        }

        void tick() { main->timerCallback(); }
        // Returns whether the component took the key. The text character is 0, so the component
        // has only the key code and the modifiers to go by.
        bool press (int code, int mods = 0) { return main->keyPressed (KeyPress (code, ModifierKeys (mods), 0)); }
        juce::String const& status() const { return main->statusText; }

        // The toggle states in page order: ditch, gates, river, mixer. shown() uses the same
        // order, so both can be compared with the same four flags.
        std::array<bool, 4> lit() const
        {
            std::array<bool, 4> tabs {};
            for (size_t i = 0; i < tabs.size(); ++i)
                tabs[i] = main->tabs[i].getToggleState();
            return tabs;
        }

        std::array<bool, 4> shown() const
        {
            return { main->ditch->isVisible(), main->gates->isVisible(), main->river->isVisible(),
                     main->mixer->isVisible() };
        }

        // The order of these members matters. The skin is read before any component exists, and
        // the home, the maker and the ports stand before the engine that is built on them.
        // Destruction runs the other way, so they also outlive it.
        Skin const skin = currentSkin();
        test::TemporaryHome home;
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
        // In milliseconds. REC blinks in slots of 400 ms, lit in the even ones: 100000 / 400 = 250
        // is even, so a blinking REC would be lit at this time.
        juce::uint32 now = 100000;
        std::unique_ptr<MainComponent> main;
    };

    constexpr int ctrl = ModifierKeys::ctrlModifier;
    constexpr int shift = ModifierKeys::shiftModifier;

    //==========================================================================
    TEST_F (Window, StartsOnTheDitchAndShowsPagesOnlyThroughShowPage)
    {
        EXPECT_EQ (main->currentPage, 0);
        EXPECT_EQ (shown(), (std::array<bool, 4> { true, false, false, false }));
        EXPECT_EQ (lit(), (std::array<bool, 4> { true, false, false, false }));

        // The counts are taken as they stand and compared by difference, so the test doesn't
        // depend on how often the pages were rebuilt while the component was being made.
        auto const gates = main->gates->rebuilds;
        auto const river = main->river->rebuilds;
        auto const mixer = main->mixer->rebuilds;
        auto const ditch = main->ditch->rebuilds;

        // Showing the page that is already up still rebuilds it, hence gates + 2 after two calls.
        main->showPage (Page::gates);
        main->showPage (Page::gates);
        EXPECT_EQ (main->gates->rebuilds, gates + 2);
        EXPECT_EQ (shown(), (std::array<bool, 4> { false, true, false, false }));
        EXPECT_EQ (lit(), (std::array<bool, 4> { false, true, false, false }));

        main->showPage (Page::river);
        EXPECT_EQ (main->river->rebuilds, river + 1);

        // The mixer and the ditch are shown without a rebuild, and leaving the gates doesn't
        // rebuild them either: their count is still the one from the two calls above.
        main->showPage (Page::mixer);
        main->showPage (Page::ditch);
        EXPECT_EQ (main->mixer->rebuilds, mixer);
        EXPECT_EQ (main->ditch->rebuilds, ditch);
        EXPECT_EQ (main->gates->rebuilds, gates + 2);
        EXPECT_EQ (main->currentPage, 0);
    }

    TEST_F (Window, ATabLightsOnlyThroughShowPage)
    {
        test::click (main->tabs[2], { 20, 10 }, test::leftButton());
        EXPECT_EQ (main->currentPage, 2);
        EXPECT_EQ (lit(), (std::array<bool, 4> { false, false, true, false }));

        // Without its handler the click reaches the button but not showPage. A button that toggled
        // itself on a click would light here, and the tabs would no longer agree with the page
        // shown.
        main->tabs[3].onClick = nullptr;  // a click alone
        test::click (main->tabs[3], { 20, 10 }, test::leftButton());
        EXPECT_EQ (lit(), (std::array<bool, 4> { false, false, true, false }));
    }

    TEST_F (Window, ScalesTheSurfaceIntoTheWindow)
    {
        struct Row
        {
            int w, h;
            juce::Rectangle<int> surface;
        };
        // The surface is 1180 by 720, scaled by the tighter side and centred. At 590 wide the
        // scale is 590 / 1180 = 0.5, so the height is 360 and (720 - 360) / 2 = 180 is left above.
        // At 1780 wide the height holds the scale at 1, and (1780 - 1180) / 2 = 300 is left beside
        // it.
        for (auto const& row : { Row { 590, 720, { 0, 180, 590, 360 } }, Row { 1780, 720, { 300, 0, 1180, 720 } } })
        {
            main->setSize (row.w, row.h);
            EXPECT_EQ (main->getLocalArea (&main->content, main->content.getLocalBounds()), row.surface) << row.w;
        }
    }

    TEST_F (Window, LaysTheHeaderOutAgainWhenAsked)
    {
        auto const rec = main->recButton.getBounds();
        // Both bounds are emptied first, so the checks below can only pass if layoutContent() sets
        // them again.
        main->recButton.setBounds ({});
        main->ditch->setBounds ({});
        main->layoutContent();
        EXPECT_EQ (main->recButton.getBounds(), rec);
        // The pages show through their viewports, which scroll a big rig.
        auto const shown = [this] (juce::Component& page) { return main->content.getLocalArea (&page, page.getLocalBounds()); };
        EXPECT_EQ (shown (*main->ditch), juce::Rectangle<int> (18, 96, 1144, 608));
        EXPECT_EQ (main->ditchPort.getBounds(), juce::Rectangle<int> (18, 96, 1144, 608));
        // The gates' viewport sits 8 pixels inside the page area on each side: 18 + 8 = 26, 96 + 8
        // = 104, 1144 - 16 = 1128 and 608 - 16 = 592. The ditch's viewport fills the area.
        EXPECT_EQ (main->gatesPort.getBounds(), juce::Rectangle<int> (26, 104, 1128, 592));
        EXPECT_EQ (main->gates->getLocalBounds(), juce::Rectangle<int> (0, 0, 1128, 592)) << "a small rig fits";
        EXPECT_EQ (main->pageArea, juce::Rectangle<int> (18, 96, 1144, 608));
    }

    TEST_F (Window, TheLongestBarPositionLeavesTheHeaderKeysAsTheyAre)
    {
        // The header at BAR 1.1 and at BAR 9999.4, pictured in both skins: the
        // keys right of the bar position look the same in both pictures.
        for (auto const s : { Skin::varo, Skin::moravel })
        {
            main->applySkin (s);
            // The smallest rectangle around both keys, so whatever lies between them is compared
            // too. It is read after applySkin(), in case the skin moves the keys.
            auto const keys = main->randomKey.getBounds().getUnion (main->skinKey.getBounds());
            auto const picture = [&] (double beat, juce::String const& name) {
                engine.clock.beatNow.store (beat);
                // Pictured at scale 1, one pixel is one unit of the content's layout, so the keys'
                // bounds can cut the picture directly.
                return test::snapshot (main->content, name, 1.0f).getClippedImage (keys);
            };
            auto const first = picture (0.0, "header-bar-1-" + test::skinName (s));
            auto const last = picture (39995.0, "header-bar-9999-" + test::skinName (s));
            // 39995 / 4 = 9998.75, so 9998 bars are over and this is bar 9999; 39995 - 39992 = 3
            // beats into it is beat 4. The check makes sure the second picture really shows the
            // long text.
            ASSERT_EQ (header::barText (39995.0), "BAR 9999.4");
            auto differing = 0;
            for (int y = 0; y < keys.getHeight(); ++y)
                for (int x = 0; x < keys.getWidth(); ++x)
                    differing += first.getPixelAt (x, y) != last.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << test::skinName (s);
        }
    }

    TEST_F (Window, NoStatusTextRunsPastItsLine)
    {
        // Pictured with each text and with none: the status strip's rows differ
        // nowhere left or right of the status line.
        juce::String longName;
        // 128 accented capitals, used below for a folder and a file name alike, make a path far
        // longer than the line.
        for (int i = 0; i < 128; ++i)
            longName << juce::String::charToString (0x00c9);
        auto const path = "/home/someone/Music/Quillmoor/VARO MORAVEL/Exports/" + longName + " Project/" + longName + ".als";
        auto const line = layout::statusLine();
        // The strip's full height across the full width of the layout, so text running out on
        // either side is caught.
        auto const rows = juce::Rectangle<int> (0, layout::statusStrip().getY(), layout::kWidth, layout::statusStrip().getHeight());

        // The texts cover three ways of running over: sheer length, line breaks that could add
        // rows, and tabs. Names and paths come from users and can hold any of these.
        for (auto const& text : { "EXPORT TO ABLETON  |  COULDN'T WRITE " + path,
                                  "RIG  |  A\nB  |  " + longName + "\n" + longName + "\n" + longName,
                                  "RIG  |  TAB\tTAB  |  " + path })
        {
            // The line is blanked before each text, so the comparison picture never holds the text
            // of the round before.
            main->say ({});
            auto const none = test::snapshot (main->content, "status-none", 1.0f).getClippedImage (rows);
            main->say (text);
            auto const with = test::snapshot (main->content, "status-long", 1.0f).getClippedImage (rows);

            auto outside = 0, inside = 0;
            for (int y = 0; y < rows.getHeight(); ++y)
            {
                for (int x = 0; x < rows.getWidth(); ++x)
                {
                    auto const differs = none.getPixelAt (x, y) != with.getPixelAt (x, y);
                    // The columns right at the line's edges count as inside, which leaves room for
                    // glyph edges that blur over the boundary.
                    if (x < line.getX() - 1 || x > line.getRight() + 1)
                        outside += differs ? 1 : 0;
                    else
                        inside += differs ? 1 : 0;
                }
            }
            EXPECT_EQ (outside, 0) << text;
            // Without this check a line that drew nothing would pass the one above.
            EXPECT_GT (inside, 0) << "the text shows: " << text;
        }
    }

    TEST_F (Window, AnOpenDockGoesBeforeThePagesAndTheLookAndFeel)
    {
        // What the dock sees of the window while it is destroyed.
        struct Watched final : ui::RandomDock
        {
            Watched (MainComponent& m, bool& ok)
                : ui::RandomDock ({ { "LEVELS", {} } }, {}, {}, {}), main (m), sawAll (ok)
            {
            }
            ~Watched() override { sawAll = &getLookAndFeel() == &main.look && main.ditch != nullptr && main.mixer != nullptr; }

            MainComponent& main;
            // A reference to the test's own variable, because the dock is gone by the time the
            // result is read.
            bool& sawAll;
        };

        bool sawAll = false;
        main->randomDock = std::make_unique<Watched> (*main, sawAll);
        // Added to the content as a real dock would be. Without a parent, getLookAndFeel() would
        // give the default one and the check would fail for the wrong reason.
        main->content.addAndMakeVisible (*main->randomDock);
        main.reset();
        EXPECT_TRUE (sawAll);
    }

    //==========================================================================
    TEST_F (Window, AStatusTextGoesAtTheFirstTickAfter6000Ms)
    {
        main->say ("DUG  |  A > B");
        // The limit itself still counts as standing: at 6000 ms the text stays, and at 6001 ms the
        // next tick blanks it. Time alone changes nothing without a tick.
        now += 6000;
        tick();
        EXPECT_EQ (status(), "DUG  |  A > B");
        now += 1;
        tick();
        EXPECT_EQ (status(), "");

        main->say ("X");
        main->say ("");  // blanks at once
        EXPECT_EQ (status(), "");
    }

    TEST_F (Window, WhileATextStandsTheStatusLineComesBackToIt)
    {
        juce::String stands = "THE AUDIO DEVICE STOPPED  |  JACK: system  |  IT OPENS AGAIN WHEN IT IS BACK";
        // Captured by reference, so emptying the string later in the test is how the condition
        // ends. The component asks for the text again and doesn't keep the first answer.
        main->standing = [&stands] { return stands; };
        main->say (stands);
        now += 60000;
        tick();
        EXPECT_EQ (status(), stands) << "it never goes by itself";

        // A text said over the standing one gets its usual 6000 ms. When it runs out the line goes
        // back to the standing text and not to blank.
        main->say ("UNDO  |  DUG A > B");
        now += 6000;
        tick();
        EXPECT_EQ (status(), "UNDO  |  DUG A > B");
        now += 1;
        tick();
        EXPECT_EQ (status(), stands) << "the next edit's text goes, and the line comes back";

        // The device is back: its news goes as any text goes.
        stands = {};
        main->say ("THE AUDIO DEVICE IS BACK  |  JACK: system");
        now += 6001;
        tick();
        EXPECT_EQ (status(), "");
    }

    TEST_F (Window, AStatusTextStaysWhileALearnWaits)
    {
        engine.learnTarget = "tempo";
        main->say ("MIDI LEARN  |  TEMPO");
        // Ten times the usual limit, so only the waiting learn can be keeping the text. Once the
        // learn is cancelled the text is long overdue and goes at the very next tick.
        now += 60000;
        tick();
        EXPECT_EQ (status(), "MIDI LEARN  |  TEMPO");
        engine.cancelLearn();
        tick();
        EXPECT_EQ (status(), "");

        // A learn that ends sooner leaves the text its 6000 ms.
        engine.learnTarget = "play";
        main->say ("MIDI LEARN  |  PLAY / STOP");
        // The limit runs from when the text was said, not from the end of the learn: 1000 + 5001 =
        // 6001 ms, just past it.
        now += 1000;
        engine.cancelLearn();
        tick();
        EXPECT_EQ (status(), "MIDI LEARN  |  PLAY / STOP");
        now += 5001;
        tick();
        EXPECT_EQ (status(), "");
    }

    TEST_F (Window, EngineReportsReachTheStatusLineUntilTheWindowGoes)
    {
        ASSERT_TRUE (engine.onStatus != nullptr);
        engine.onStatus ("REC  |  CANCELLED");
        EXPECT_EQ (status(), "REC  |  CANCELLED");
        // An engine report is stamped like any other text, so its 6000 ms start when it arrives.
        EXPECT_EQ (main->statusTime, now);
        // The component takes its handler off the engine as it goes. The engine lives on, and a
        // later report would otherwise call into a destroyed component.
        main.reset();
        EXPECT_TRUE (engine.onStatus == nullptr);
    }

    //==========================================================================
    TEST_F (Window, RecArmsANamedTakeBlinksCancelsAndEnds)
    {
        engine.rigTree.setProperty (rig::name, "my rig", nullptr);
        // The wall clock names the folder and is separate from millis, which times the blinking
        // and the status line. The rig's name goes into the folder name in capitals.
        main->wallClock = [] { return juce::Time (2026, 11, 15, 9, 30, 0, 0, true); };  // months from 0

        main->recPressed();
        EXPECT_EQ (engine.takeState.load(), 1);
        auto const folder = Engine::takesFolder().getChildFile ("MY RIG 2026-12-15 09.30.00");
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (status(), "REC  |  ARMED  |  PRESS PLAY: THE TAKE STARTS ON BAR 1");

        std::vector<bool> blinks;
        // The slot is now / 400, lit when even. 800 and 1199 fall in slot 2, 1200 and 1599 in slot
        // 3, and 1600 in slot 4, so both edges of a slot are tried.
        for (juce::uint32 at : { 800u, 1199u, 1200u, 1599u, 1600u })
        {
            now = at;
            tick();
            blinks.push_back (main->recButton.getToggleState());
        }
        EXPECT_EQ (blinks, (std::vector<bool> { true, true, false, false, true }));
        EXPECT_EQ (main->recButton.getButtonText(), "REC");

        // Pressed again before the take has started, REC cancels it, and the folder made on arming
        // is removed so that no empty one stays behind.
        main->recPressed();
        EXPECT_EQ (engine.takeState.load(), 0);
        EXPECT_FALSE (folder.exists());
        EXPECT_EQ (status(), "REC  |  CANCELLED");
    }

    TEST_F (Window, RecWithoutADeviceArmsNothingAndSaysWhatPlaySays)
    {
        auto runs = false;
        // Captured by reference, so setting runs further down brings the device back without
        // replacing the function.
        engine.deviceRuns = [&runs] { return runs; };

        // A real click on the button, not a call to recPressed(), so a button that lit itself when
        // clicked would be noticed. At this now a blinking REC would be lit as well, so a dark one
        // means that nothing is armed.
        test::click (main->recButton, main->recButton.getLocalBounds().getCentre().toFloat(), test::leftButton());
        EXPECT_EQ (engine.takeState.load(), 0);
        EXPECT_FALSE (Engine::takesFolder().exists());
        EXPECT_EQ (status(), Engine::noDeviceToRecordText());
        tick();
        EXPECT_FALSE (main->recButton.getToggleState());

        main->playOrStop (false);
        EXPECT_EQ (status(), Engine::noDeviceToPlayText());
        // The two messages may differ only before the first separator. What follows it is compared
        // with the separator included.
        EXPECT_EQ (Engine::noDeviceToRecordText().fromFirstOccurrenceOf ("  |  ", true, false),
                   Engine::noDeviceToPlayText().fromFirstOccurrenceOf ("  |  ", true, false));

        runs = true;
        main->recPressed();
        EXPECT_EQ (engine.takeState.load(), 1);
        EXPECT_EQ (status(), "REC  |  ARMED  |  PRESS PLAY: THE TAKE STARTS ON BAR 1");
    }

    TEST_F (Window, RecWhileRecordingEndsOnTheNextBarAndShowsTheBars)
    {
        // The take states as plain numbers: 0 none, 1 armed, 2 recording, 3 ending. The counters
        // are set by hand, as no audio block runs in this test.
        engine.takeState.store (2);
        // 96000 samples at 48000 a second are 2 seconds, which at 120 beats a minute is 4 beats,
        // or 1.0 bars.
        engine.takeSamples.store (96000);
        engine.sampleRate = 48000.0;
        engine.clock.tempoNow.store (120.0);
        now = 1200;  // an odd 400 ms slot: recording is lit all the same
        tick();
        EXPECT_EQ (main->recButton.getButtonText(), "1.0");
        EXPECT_TRUE (main->recButton.getToggleState());

        main->recPressed();
        EXPECT_EQ (engine.takeState.load(), 3);
        EXPECT_EQ (status(), "REC  |  ENDS ON THE NEXT BAR LINE");
        tick();
        EXPECT_FALSE (main->recButton.getToggleState());  // ending blinks

        main->say ("");
        main->recPressed();  // already ending: nothing
        EXPECT_EQ (engine.takeState.load(), 3);
        EXPECT_EQ (status(), "");

        // 10 seconds at 100 beats a minute are 16.67 beats, or 4.17 bars, shown rounded as 4.2.
        // The figure after the point is a tenth of a bar, not a beat.
        engine.takeSamples.store (480000);
        engine.clock.tempoNow.store (100.0);
        tick();
        EXPECT_EQ (main->recButton.getButtonText(), "4.2");
    }

    // Once the take records, the line no longer says it is armed: it says
    // what REC shows. The blocks are played here, as the audio device would.
    struct TakeStart
    {
        char const* name;
        bool playingWhenArmed;   // else PLAY after REC: the take starts on bar 1
        bool saidSince;          // another text came on the line after REC's
        bool endedBeforeTheTick; // a controller's REC asked for the end at once
        char const* line;        // the line at the first tick of the take; empty: the one said since
    };

    // GoogleTest finds this by argument type and prints the case's name when it fails. Without it
    // the struct would be printed as raw bytes.
    void PrintTo (TakeStart const& c, std::ostream* os) { *os << c.name; }

    // Window is already a test class, so only the parameter interface is added. Deriving from
    // TestWithParam as well would bring in testing::Test twice.
    class TakeStarting : public Window, public ::testing::WithParamInterface<TakeStart>
    {
    };

    TEST_P (TakeStarting, TheLineSaysWhatRecShows)
    {
        auto const c = GetParam();
        engine.prepareFor (2, 2, 48000.0, 512);
        std::int64_t ran = 0;
        // Plays n blocks of 512 samples at zero input, the size the engine was prepared for. ran
        // is shared by the calls, so a later one goes on from the earlier ones.
        auto const blocks = [&] (int n) { test::playBlocks (engine, n, 512, ran, [] (std::int64_t) { return 0.0f; }); };
        if (c.playingWhenArmed)
        {
            main->playOrStop (false);
            // 40 x 512 = 20480 samples are about 0.43 seconds, or 0.85 beats at the default tempo
            // of 120. The start of bar 1 is past, so the take has to wait for a later bar line.
            blocks (40);  // into bar 1
            ASSERT_TRUE (engine.clock.playing.load());
        }

        main->recPressed();
        ASSERT_EQ (engine.takeState.load(), (int) TakeState::armed);
        auto const armed = status();
        ASSERT_TRUE (armed.startsWith ("REC  |  ARMED  |  ")) << armed;
        now += 100;
        tick();
        EXPECT_EQ (status(), armed);  // not yet started: armed it is

        if (c.saidSince)
            main->say ("SCENE 1  |  SCENE 1  |  NOW");
        // Read after the optional text and before the take starts, so it is what must still be on
        // the line when no new text is due.
        auto const said = status();
        if (! c.playingWhenArmed)
            main->playOrStop (false);
        // Goes block by block to stop right after the take begins, before any tick has seen it.
        // The bound of 400 blocks, about 4.3 seconds, is more than two bars at 120, so a take that
        // never starts fails the check below and doesn't hang the test.
        for (int i = 0; i < 400 && engine.takeState.load() != TakeState::recording; ++i)
            blocks (1);
        ASSERT_EQ (engine.takeState.load(), (int) TakeState::recording);
        if (c.endedBeforeTheTick)
        {
            // The state goes on to ending before the header has seen recording, so the tick must
            // say that the take ends and skip the recording line.
            ASSERT_TRUE (engine.endTakeOnNextBar());
        }

        now += 100;
        tick();
        EXPECT_NE (main->recButton.getButtonText(), "REC");  // the take's bars
        // An empty line in the case stands for a text said after REC's own, which the start of the
        // take must not replace.
        if (*c.line != 0)
        {
            EXPECT_EQ (status(), c.line);
            EXPECT_EQ (main->statusTime, now);  // its own 6 s
        }
        else
        {
            EXPECT_EQ (status(), said);
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Window, TakeStarting,
        ::testing::Values (
            TakeStart { "armed stopped, then PLAY", false, false, false,
                        "REC  |  RECORDING  |  PRESS REC AGAIN: THE TAKE ENDS ON THE NEXT BAR LINE" },
            TakeStart { "armed while playing", true, false, false,
                        "REC  |  RECORDING  |  PRESS REC AGAIN: THE TAKE ENDS ON THE NEXT BAR LINE" },
            TakeStart { "ending already", true, false, true, "REC  |  ENDS ON THE NEXT BAR LINE" },
            TakeStart { "another text since", true, true, false, "" }));

    TEST_F (Window, AnEndAskedElsewhereTurnsTheRecordingLineIntoTheEndingOne)
    {
        main->recPressed();
        // Written directly in place of blocks, since only the header's response to the change of
        // state matters here.
        engine.takeState.store (TakeState::recording);  // the bar line came
        tick();
        ASSERT_TRUE (status().startsWith ("REC  |  RECORDING  |  "));

        engine.takeState.store (TakeState::ending);  // a controller's REC
        now += 100;
        tick();
        EXPECT_EQ (status(), "REC  |  ENDS ON THE NEXT BAR LINE");

        // The tick rewrites the line only while it still shows REC's own text. The take is still
        // ending here, and the scene's text stays.
        main->say ("SCENE 1  |  SCENE 1  |  NOW");
        now += 100;
        tick();
        EXPECT_EQ (status(), "SCENE 1  |  SCENE 1  |  NOW");  // other texts are left alone
    }

    //==========================================================================
    TEST_F (Window, PlayStartsFromBarOneUnlessShiftAndStopsWhilePlaying)
    {
        auto& clock = engine.clock;
        struct Row
        {
            bool playing, keepPosition;
            double locate;
            int transport;
        };
        // Only the first row, stopped and without keepPosition, asks for a move to beat 0. Keeping
        // the position sends play alone, and while playing either form sends stop alone.
        for (auto const& row : { Row { false, false, 0.0, 1 }, Row { false, true, -1.0, 1 }, Row { true, false, -1.0, 0 },
                                 Row { true, true, -1.0, 0 } })
        {
            // Both are set to -1, meaning no request, before each row. No audio block runs to take
            // the requests, so a value from the row before would otherwise still be there.
            clock.locateTo.store (-1.0);
            clock.transport.store (-1);
            clock.playing.store (row.playing);
            main->playOrStop (row.keepPosition);
            EXPECT_EQ (clock.locateTo.load(), row.locate) << row.playing << row.keepPosition;
            EXPECT_EQ (clock.transport.load(), row.transport) << row.playing << row.keepPosition;
        }

        clock.playing.store (true);
        tick();
        EXPECT_EQ (main->playButton.getButtonText(), "STOP");
        EXPECT_TRUE (main->playButton.getToggleState());
        clock.playing.store (false);
        tick();
        EXPECT_EQ (main->playButton.getButtonText(), "PLAY");
    }

    TEST_F (Window, SpaceAndThePageKeys)
    {
        auto& clock = engine.clock;
        EXPECT_TRUE (press (KeyPress::spaceKey));
        EXPECT_EQ (clock.locateTo.load(), 0.0);
        EXPECT_EQ (clock.transport.load(), 1);

        clock.transport.store (-1);
        // SHIFT with SPACE isn't taken, and the transport still holds the -1 set just above, so no
        // request was made either.
        EXPECT_FALSE (press (KeyPress::spaceKey, shift));
        EXPECT_EQ (clock.transport.load(), -1);

        auto const rebuilds = main->gates->rebuilds;
        EXPECT_TRUE (press ('2', ctrl));
        EXPECT_EQ (main->currentPage, 1);
        EXPECT_EQ (main->gates->rebuilds, rebuilds + 1);
        EXPECT_EQ (lit(), (std::array<bool, 4> { false, true, false, false }));

        // There are four pages, so CTRL 5 is left for others to handle, and so is a digit without
        // CTRL.
        EXPECT_FALSE (press ('5', ctrl));
        EXPECT_EQ (main->currentPage, 1);
        EXPECT_FALSE (press ('3'));
        EXPECT_EQ (main->currentPage, 1);
    }

    TEST_F (Window, SpaceActsOnItsPressAloneNotOnTheKeyboardsRepeats)
    {
        // Steps: P SPACE pressed, the window system having it down (the first
        // press, or a repeat while it stays down); U let go, the release heard;
        // T let go where no window heard it, then the header's tick; K and R a
        // new press and a repeat handed on by a product window's key grab,
        // which tells them apart itself. After each press, the request that
        // the next audio block takes: 1 play, 0 stop, - none.
        struct Row
        {
            char const* what;
            char const* steps;
            char const* requests;
        };
        auto& clock = engine.clock;
        for (auto const& row : { Row { "held down: the press and its repeats", "PPPPP", "1----" },
                                 Row { "let go and pressed again", "PPUPPUP", "1-0-1" },
                                 Row { "let go over another window", "PPTP", "1-0" },
                                 Row { "held down over a product's editor", "KRRRKRK", "1---0-1" } })
        {
            SCOPED_TRACE (row.what);
            clock.playing.store (false);
            clock.transport.store (TransportRequest::none);
            auto down = false;
            // Stands in for asking the window system. Only P makes the key count as down; K and R
            // come through a product window, so for them it reads as up.
            main->heldKeys.isDown = [&down] (int code) { return code == KeyPress::spaceKey && down; };
            main->keyStateChanged (false);  // nothing held from the row before

            juce::String requests;
            for (auto const* step = row.steps; *step != 0; ++step)
            {
                down = *step == 'P';
                if (*step == 'U')
                    main->keyStateChanged (false);
                else if (*step == 'T')
                    tick();
                else
                {
                    KeyPress const space (KeyPress::spaceKey);
                    // Always taken: no control under it clicks.
                    EXPECT_TRUE (*step == 'P' ? main->keyPressed (space) : main->headerKey (space, *step == 'R'));
                    // Takes the request and clears it in one go, as an audio block would, so a
                    // repeat that asks for nothing is written down as "-".
                    auto const request = clock.transport.exchange (TransportRequest::none);
                    // Playing follows the request, so the next real press asks for the opposite.
                    // In PPUPPUP the three real presses give 1, 0 and 1, with a dash for each of
                    // the two repeats.
                    if (request != TransportRequest::none)
                        clock.playing.store (request == TransportRequest::play);
                    requests << (request == TransportRequest::none ? juce::String ("-") : juce::String (request));
                }
            }
            EXPECT_EQ (requests, juce::String (row.requests));
        }
        // The function set in the last round refers to that round's own variable, which is gone,
        // so it is replaced before anything can ask again.
        main->heldKeys.isDown = [] (int) { return false; };
    }

    TEST_F (Window, APressTheWindowSystemHasNotSeenIsNeverARepeat)
    {
        // Handed on from elsewhere (a test, a modal box): SPACE SPACE SPACE
        // plays, stops and plays.
        auto& clock = engine.clock;
        for (auto const expected : { 1, 0, 1 })
        {
            EXPECT_TRUE (press (KeyPress::spaceKey));
            auto const request = clock.transport.exchange (TransportRequest::none);
            EXPECT_EQ (request, expected);
            // There is no engine block to do this. Without it each press would find the transport
            // stopped and ask for play again.
            clock.playing.store (request == TransportRequest::play);
        }
    }

    TEST_F (Window, AHeldCtrlZUndoesStepAfterStep)
    {
        engine.setTempo (130.0, true);
        engine.setTempo (140.0, true);
        // Every key reads as held, the case in which SPACE would be ignored. Undo must not follow
        // that rule: each repeat takes back one more step, 140 to 130 and then 130 to 120.
        main->heldKeys.isDown = [] (int) { return true; };  // Z and CTRL stay down
        EXPECT_TRUE (press ('z', ctrl));
        // Lets the message loop run for 50 ms so that the undo key's click is carried out before
        // the tempo is read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ ((double) engine.rigTree.getProperty (rig::tempo), 130.0);
        EXPECT_TRUE (press ('z', ctrl));  // the repeat
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ ((double) engine.rigTree.getProperty (rig::tempo), 120.0);
    }

    TEST_F (Window, EscClosesTheThanksPageThenCancelsALearn)
    {
        // A learn is waiting while the page is open, so both could answer ESC. One press may close
        // only the topmost, and the learn must survive the first.
        engine.learnTarget = "tempo";
        main->nameSpot.onClick();
        ASSERT_TRUE (main->thanksPage.isVisible());

        EXPECT_TRUE (press (KeyPress::escapeKey));
        EXPECT_FALSE (main->thanksPage.isVisible());
        EXPECT_EQ (engine.learnTarget, "tempo");

        EXPECT_TRUE (press (KeyPress::escapeKey));
        EXPECT_TRUE (engine.learnTarget.isEmpty());
        EXPECT_EQ (status(), "MIDI LEARN  |  CANCELLED");

        main->say ("");
        EXPECT_TRUE (press (KeyPress::escapeKey));  // nothing to close: swallowed
        EXPECT_EQ (status(), "");
        EXPECT_FALSE (press (KeyPress::escapeKey, ctrl));
    }

    //==========================================================================
    TEST_F (Window, UndoAndRedoSayTheStepsTitle)
    {
        engine.setTempo (130.0, true);
        main->undoStep();
        EXPECT_EQ (status(), "UNDO  |  TEMPO");
        EXPECT_EQ ((double) engine.rigTree.getProperty (rig::tempo), 120.0);
        main->redoStep();
        EXPECT_EQ (status(), "REDO  |  TEMPO");

        // A step with an empty title, whose change goes through the undo manager so that there is
        // something to take back. The status line falls back to CHANGE for it.
        Engine::step (engine.undo, "");
        engine.rigTree.setProperty (rig::name, "UNNAMED", &engine.undo);
        main->undoStep();
        EXPECT_EQ (status(), "UNDO  |  CHANGE");
    }

    TEST_F (Window, CtrlZClicksTheUndoKeyOnlyWhileItIsEnabled)
    {
        tick();
        EXPECT_FALSE (main->undoKey.isEnabled());
        // The shortcut is taken even with nothing to undo, but the disabled key isn't clicked, so
        // the status line stays blank.
        EXPECT_TRUE (press ('Z', ctrl));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (status(), "");

        engine.setTempo (140.0, true);
        // The tick brings the undo and redo keys in line with the history before they are checked.
        tick();
        EXPECT_TRUE (main->undoKey.isEnabled());
        EXPECT_FALSE (main->redoKey.isEnabled());
        EXPECT_TRUE (press ('z', ctrl));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (status(), "UNDO  |  TEMPO");

        tick();
        EXPECT_TRUE (press ('Z', ctrl | shift));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (status(), "REDO  |  TEMPO");
    }

    //==========================================================================
    TEST_F (Window, RefreshesTheRigNameTempoAndFollow)
    {
        // The header follows the rig tree as it changes: there is no tick between the changes and
        // the checks in this test.
        engine.rigTree.setProperty (rig::name, "my rig", nullptr);
        EXPECT_EQ (main->rigButton.getButtonText(), "RIG:  MY RIG");
        engine.rigTree.setProperty (rig::tempo, 98.5, nullptr);
        EXPECT_DOUBLE_EQ (main->tempoField.value, 98.5);

        // While the rig follows another clock its tempo can't be set by hand, so the field is
        // disabled and its tooltip names the source. An empty name gives the field back.
        engine.rigTree.setProperty (rig::follow, "IAC BUS 1", nullptr);
        EXPECT_FALSE (main->tempoField.isEnabled());
        EXPECT_EQ (main->tempoField.getTooltip(),
                   "TEMPO: following IAC BUS 1's clock (THE RIVER > THE RIG'S OWN CLOCK takes it back)");

        engine.rigTree.setProperty (rig::follow, "", nullptr);
        EXPECT_TRUE (main->tempoField.isEnabled());
        EXPECT_TRUE (main->tempoField.getTooltip().startsWith ("TEMPO for the whole rig"));

        // The whole tree is replaced here, not one property, so the header must take its values
        // from the new one: its name, and the tempo of 120 in place of 98.5.
        engine.loadRigTree (rig::empty ("OTHER"), "OPENED");
        EXPECT_EQ (main->rigButton.getButtonText(), "RIG:  OTHER");
        EXPECT_DOUBLE_EQ (main->tempoField.value, 120.0);
    }

    TEST_F (Window, ATempoThatIsNoNumberShowsAsThe120ItPlaysAt)
    {
        // A rig file holds text, and JUCE reads these as numbers.
        for (auto const* odd : { "nan", "inf", "-inf", "1e999" })
        {
            // 98.5 comes first because the field already starts at 120. Otherwise a field that
            // ignored the odd value would pass as well.
            engine.rigTree.setProperty (rig::tempo, 98.5, nullptr);
            engine.rigTree.setProperty (rig::tempo, odd, nullptr);
            EXPECT_DOUBLE_EQ (main->tempoField.value, 120.0) << odd;
        }
    }

    TEST_F (Window, ATempoDragIsOneStepAndIsNotOverwrittenByItsEcho)
    {
        auto& field = main->tempoField;
        juce::Point<float> const from { 40, 14 };
        field.mouseDown (test::mouseAt (field, from, test::leftButton(), from));
        // 4 pixels upward are 1 beat a minute: from y 14 to 10 gives 121, and to 6 further down
        // gives 122.
        field.mouseDrag (test::mouseAt (field, { 40, 10 }, test::leftButton(), from));
        EXPECT_DOUBLE_EQ ((double) engine.rigTree.getProperty (rig::tempo), 121.0);

        // The field keeps its own value while it is dragged. The next move still counts from where
        // the drag began, 120 + 2 = 122, and not from this 90.
        engine.rigTree.setProperty (rig::tempo, 90.0, nullptr);  // a change from elsewhere mid-drag
        EXPECT_DOUBLE_EQ (field.value, 121.0);

        field.mouseDrag (test::mouseAt (field, { 40, 6 }, test::leftButton(), from));
        field.mouseUp (test::mouseAt (field, { 40, 6 }, test::leftButton(), from));
        EXPECT_DOUBLE_EQ ((double) engine.rigTree.getProperty (rig::tempo), 122.0);

        engine.undo.undo();  // the whole drag at once
        EXPECT_DOUBLE_EQ ((double) engine.rigTree.getProperty (rig::tempo), 120.0);
        EXPECT_DOUBLE_EQ (field.value, 120.0);
    }

    TEST_F (Window, TheMidiKeyShowsAWaitingLearn)
    {
        engine.learnTarget = "rec";
        tick();
        EXPECT_TRUE (main->midiKey.getToggleState());
        EXPECT_EQ (main->midiKey.getTooltip(), "MIDI LEARN IS WAITING: click (or ESC) to cancel");
        engine.cancelLearn();
        tick();
        EXPECT_FALSE (main->midiKey.getToggleState());
        EXPECT_EQ (main->midiKey.getTooltip(), "MIDI: MIDI LEARN for the rig, and what is learned");
    }

    TEST_F (Window, RecTakesTheSkinsHotColourEveryTick)
    {
        for (auto const s : { Skin::varo, Skin::moravel })
        {
            // Written directly and not through applySkin(), so only the tick can bring the new
            // colour to the button.
            currentSkin() = s;
            tick();
            EXPECT_EQ (main->recButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (getPalette (s).hot));
        }
    }

    TEST_F (Window, RecKeepsItsHotEdgeBetweenBlinksUntilTheTakeIsOver)
    {
        // Asks whether the colour is set on the button itself. findColour() alone would also
        // answer with the look and feel's colour and couldn't show that the button's own was taken
        // off again.
        auto const hotText = [this] { return main->recButton.isColourSpecified (juce::TextButton::textColourOffId); };
        for (auto const s : { Skin::moravel, Skin::varo })
        {
            currentSkin() = s;
            for (auto const state : { 1, 2, 3 })
            {
                engine.takeState.store (state);
                // 1200 / 400 = 3 is an odd slot, in which an armed or ending REC is dark. The hot
                // text colour has to show in all three states even so.
                now = 1200;  // between blinks
                tick();
                EXPECT_TRUE (hotText()) << "take state " << state;
                EXPECT_EQ (main->recButton.findColour (juce::TextButton::textColourOffId), juce::Colour (getPalette (s).hot));
            }
            // With the take over the button's own colour is removed, not overwritten, so the text
            // goes back to what the look and feel gives.
            engine.takeState.store (0);
            tick();
            EXPECT_FALSE (hotText());
        }
    }
} // namespace
} // namespace varo::moravel
