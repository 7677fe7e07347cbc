// Pictures of the skin in both palettes, written to snapshots/ in the build
// folder: pills, a fader and knobs, a tooltip, a popup menu, panels and the
// history panel. Each test also checks a pixel or two of its picture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/Snapshot.h"
#include "ui/MoravelLook.h"
#include "ui/panels/HistoryPanel.h"

namespace varo::moravel
{
namespace
{
    using test::Canvas;
    using test::SkinScope;
    using test::skinName;
    using test::snapshot;

    // Both skins, so each test loops over them and writes one picture per skin, with the skin's
    // name at the end of the file name.
    Skin const bothSkins[] = { Skin::varo, Skin::moravel };

    juce::Colour background()
    {
        // The palette is looked up at call time, so call this only while the test's SkinScope is
        // alive. A paint callback picks up whichever skin is current when it runs.
        return juce::Colour (getPalette (currentSkin()).background);
    }

    /** A backdrop in the skin's background colour holding the components. */
    class Backdrop final : public juce::Component
    {
    public:
        Backdrop (int w, int h) { setSize (w, h); }
        void paint (juce::Graphics& g) override { g.fillAll (background()); }
    };

    /** The pixel at design coordinates (x, y) of a snapshot made at scale 2. */
    juce::Colour at (juce::Image const& image, int x, int y)
    {
        // Design (14, 14) reads image pixel (28, 28). JUCE returns transparent black outside the
        // image, so a wrong coordinate fails a colour check instead of crashing.
        return image.getPixelAt (2 * x, 2 * y);
    }

    /** Two colours alike within 2 in every channel. */
    bool near (juce::Colour a, juce::Colour b)
    {
        // The channels arrive as int, so the difference is signed before abs. The slack of 2
        // absorbs rounding when translucent fills are blended, which an exact comparison would
        // trip over.
        auto const close = [] (int x, int y) { return std::abs (x - y) <= 2; };
        return close (a.getRed(), b.getRed()) && close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue())
            && close (a.getAlpha(), b.getAlpha());
    }

    /** Text buttons in a row, `width` wide with 10 px between them, one of
        them (or none) hovered, pictured under `name`. */
    juce::Image pillRow (LookAndFeel& look, std::vector<juce::TextButton*> const& buttons, int width,
                         juce::Button const* hovered, juce::String const& name)
    {
        // Each pill takes its width plus a 10 px gap, with one more gap at the start. Five pills
        // of 80 give 5 * 90 + 10 = 460, and the height is 10 + 24 + 10 = 44.
        Canvas canvas ((int) buttons.size() * (width + 10) + 10, 44, [&] (juce::Graphics& g) {
            g.fillAll (background());
            for (size_t i = 0; i < buttons.size(); ++i)
            {
                auto& b = *buttons[i];
                // The look draws a button in the button's own coordinates, so its bounds stay at
                // zero and the graphics origin moves instead.
                b.setBounds (0, 0, width, 24);
                // setOrigin adds to the current origin, so each turn must restore it. Without this
                // the offsets would pile up and later pills would land too far right.
                juce::Graphics::ScopedSaveState save (g);
                g.setOrigin (10 + (width + 10) * (int) i, 10);
                // The look is called directly with the hover flag, so no mouse or window is
                // needed. With a null `hovered` no address matches and no pill is hovered.
                look.drawButtonBackground (g, b, {}, &b == hovered, false);
                look.drawButtonText (g, b, &b == hovered, false);
            }
        });
        return snapshot (canvas, name);
    }

    TEST (SkinSnapshots, Pills)
    {
        for (auto const skin : bothSkins)
        {
            SkinScope scope (skin);
            auto const& p = getPalette (skin);
            // The order in the list below fixes the columns. At 80 wide, pill i starts at x = 10 +
            // 90 * i, and the pixel checks depend on that.
            juce::TextButton on ("ON"), off ("OFF"), hovered ("HOVERED"), disabled ("DISABLED"), squeezed ("SQUEEZED INTO ITS PILL");
            on.setToggleState (true, juce::dontSendNotification);
            disabled.setEnabled (false);
            auto const image = pillRow (scope.look(), { &on, &off, &hovered, &disabled, &squeezed }, 80, &hovered,
                                        "pills-" + skinName (skin));
            // The point lies 4 px in and 4 px down from the first pill's corner at (10, 10), clear
            // of the centred label. A lit fill is the text colour at alpha 0xd9 (about 85%), so
            // the expected value is blended over the background.
            EXPECT_PRED2 (near, at (image, 14, 14), background().overlaidWith (juce::Colour (p.text).withAlpha ((juce::uint8) 0xd9)))
                << "a lit pill";
            // The second pill starts at x = 100, so 104 is again 4 px inside it.
            EXPECT_PRED2 (near, at (image, 104, 14), juce::Colour (p.deep)) << "an idle pill is a deep field";
        }
    }

    // The transport as the header shows it: PLAY playing beside REC idle,
    // armed or ending between blinks, and recording (or lit in its blink).
    TEST (SkinSnapshots, RecStatesBesidePlay)
    {
        for (auto const skin : bothSkins)
        {
            SkinScope scope (skin);
            auto const& p = getPalette (skin);
            auto const hot = juce::Colour (p.hot);
            juce::TextButton play ("STOP"), idle ("REC"), between ("REC"), recording ("2.5");
            play.setToggleState (true, juce::dontSendNotification);
            recording.setToggleState (true, juce::dontSendNotification);
            // All three get the hot on-colour, but only `recording` is toggled on, so the other
            // two must not show it as their fill.
            for (auto* rec : { &idle, &between, &recording })
                rec->setColour (juce::TextButton::buttonOnColourId, hot);
            // The off text colour is what sets the state between blinks apart from idle. The edge
            // check below expects it to colour the outline as well as the label.
            between.setColour (juce::TextButton::textColourOffId, hot);
            auto const image = pillRow (scope.look(), { &play, &idle, &between, &recording }, 50, nullptr,
                                        "rec-states-" + skinName (skin));
            EXPECT_PRED2 (near, at (image, 14, 14), background().overlaidWith (juce::Colour (p.text).withAlpha ((juce::uint8) 0xd9)))
                << "PLAY lit";
            // At 50 wide the pills start at 10, 70, 130 and 190, so 194 is 4 px inside the last
            // one. Its own on-colour must replace the pale fill that PLAY shows.
            EXPECT_PRED2 (near, at (image, 194, 14), hot) << "REC recording: hot, unlike PLAY";
            // x = 130 is the third pill's left edge and y = 22 is half its height, 10 + 12, where
            // the outline runs straight.
            EXPECT_PRED2 (near, at (image, 130, 22), hot) << "REC between blinks: a hot edge";
        }
    }

    TEST (SkinSnapshots, FaderAndKnobs)
    {
        for (auto const skin : bothSkins)
        {
            SkinScope scope (skin);
            Backdrop backdrop (300, 180);
            juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
            juce::Slider line (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
            juce::Slider knob0 (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            juce::Slider knob1 (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            juce::Slider knobBig (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            // Ranges are set before values because a slider clamps its value to its range. `line`
            // is left out, as it gets a range with zero in the middle.
            for (auto* s : { &fader, &knob0, &knob1, &knobBig })
                s->setRange (0.0, 1.0);
            fader.setValue (0.7);
            line.setRange (-1.0, 1.0);
            line.setValue (0.4);
            // knob0 is never given a value and stays at 0, so the two small knobs show both ends
            // of the travel.
            knob1.setValue (1.0);
            knobBig.setValue (0.4);
            // The backdrop does not own its children. They are declared after it, so they are
            // destroyed first and detach themselves from it.
            for (auto* s : { &fader, &line, &knob0, &knob1, &knobBig })
                backdrop.addAndMakeVisible (s);
            fader.setBounds (10, 10, 40, 160);
            line.setBounds (70, 140, 220, 24);
            knob0.setBounds (70, 20, 48, 48);
            knob1.setBounds (130, 20, 48, 48);
            knobBig.setBounds (190, 10, 90, 90);
            auto const image = snapshot (backdrop, "sliders-" + skinName (skin));
            auto const& p = getPalette (skin);
            // The fader covers y 10 to 170, so at 0.7 the level is near y = 58 and y = 140 is well
            // below it. There the water lies at alpha 0xbf (about 75%) over the deep field.
            EXPECT_PRED2 (near, at (image, 30, 140), juce::Colour (p.deep).overlaidWith (juce::Colour (p.water).withAlpha ((juce::uint8) 0xbf)))
                << "the fader's water";
        }
    }

    TEST (SkinSnapshots, TooltipAndPopupMenu)
    {
        for (auto const skin : bothSkins)
        {
            SkinScope scope (skin);
            auto& look = scope.look();
            juce::String const tip ("Click a step to go there: everything between now and that step is undone or redone");
            // Only the size of this rectangle is used. The picture is drawn from its own origin,
            // wherever the look would have placed the tip on a 1000 by 800 screen.
            auto const tipBounds = look.getTooltipBounds (tip, { 0, 0 }, { 0, 0, 1000, 800 });

            Canvas tooltip (tipBounds.getWidth(), tipBounds.getHeight(),
                            [&] (juce::Graphics& g) { look.drawTooltip (g, tip, tipBounds.getWidth(), tipBounds.getHeight()); });
            auto const tipImage = snapshot (tooltip, "tooltip-" + skinName (skin));
            auto const& p = getPalette (skin);
            // x = 1 is inside the strip at the edge and left of the text. The strip is the text
            // colour at alpha 0x66 (40%) over the deep background.
            EXPECT_PRED2 (near, at (tipImage, 1, 10), juce::Colour (p.deep).overlaidWith (juce::Colour (p.text).withAlpha ((juce::uint8) 0x66)))
                << "the strip on the left";

            struct Item
            {
                char const* text;
                // The rows below fill these by position, so keep the order when adding a flag. All
                // but `header` go to drawPopupMenuItem; `header` picks the drawing function.
                bool header, separator, active, highlighted, ticked, sub;
            };
            // The rows cover a header, a highlighted item, a submenu, a separator and a disabled
            // item. The two skin rows compare with the loop's skin, so exactly one is ticked in
            // each picture.
            Item const items[] = {
                { "THE RIG", true, false, true, false, false, false },
                { "OPEN A RIG...", false, false, true, false, false, false },
                { "SAVE", false, false, true, true, false, false },
                { "FACTORY RIGS", false, false, true, false, false, true },
                { "", false, true, true, false, false, false },
                { "SKIN", true, false, true, false, false, false },
                { "VARO", false, false, true, false, skin == Skin::varo, false },
                { "MORAVEL  (night water)", false, false, true, false, skin == Skin::moravel, false },
                { "NOTHING TO UNDO", false, false, false, false, false, false },
            };
            int const width = 240;
            // The 8 allows 4 px above and below the rows, like the 4 px at each side of a row.
            // Drawing starts at the look's border size, so a border other than 4 would shift the
            // rows off centre.
            int height = 8;
            std::vector<int> heights;
            for (auto const& item : items)
            {
                int w = 0, h = 0;
                // Heights are measured in a first pass because the canvas needs its total height
                // before anything is painted. The ideal width is ignored, as the menu is fixed at
                // 240.
                look.getIdealPopupMenuItemSize (item.text, item.separator, -1, w, h);
                heights.push_back (h);
                height += h;
            }
            Canvas menu (width, height, [&] (juce::Graphics& g) {
                look.drawPopupMenuBackground (g, width, height);
                int y = look.getPopupMenuBorderSize();
                // `heights` has one entry per item in the same order, so one index serves both.
                for (size_t i = 0; i < heights.size(); ++i)
                {
                    auto const& item = items[i];
                    juce::Rectangle<int> const area (4, y, width - 8, heights[i]);
                    if (item.header)
                        look.drawPopupMenuSectionHeader (g, area, item.text);
                    else
                        look.drawPopupMenuItem (g, area, item.separator, item.active, item.highlighted, item.ticked,
                                                item.sub, item.text, {}, nullptr, nullptr);
                    y += heights[i];
                }
            });
            auto const menuImage = snapshot (menu, "menu-" + skinName (skin));
            // (2, 2) is left of the rows, which start at x = 4, so it shows bare background.
            // Nothing is blended there, hence the exact comparison.
            EXPECT_EQ (at (menuImage, 2, 2), juce::Colour (getPalette (skin).deep));
        }
    }

    TEST (SkinSnapshots, PanelsAndFields)
    {
        for (auto const skin : bothSkins)
        {
            SkinScope scope (skin);
            Canvas canvas (560, 200, [] (juce::Graphics& g) {
                g.fillAll (background());
                LookAndFeel::drawPanel (g, { 10, 10, 260, 120 }, "02  MIDI IN", true);
                LookAndFeel::drawPanel (g, { 290, 10, 260, 120 }, "HISTORY", false);
                // The half-pixel origin puts a one-pixel outline on pixel centres, so it does not
                // smear over two rows. The text rectangles below use the same fields without the
                // half.
                LookAndFeel::drawField (g, { 30.5f, 50.5f, 90, 24 }, false);
                LookAndFeel::drawField (g, { 140.5f, 50.5f, 90, 24 }, true);
                g.setColour (juce::Colour (getPalette (currentSkin()).text));
                g.setFont (LookAndFeel::data (12.0f));
                g.drawText ("120.00", juce::Rectangle<int> (30, 50, 90, 24), juce::Justification::centred);
                g.setFont (LookAndFeel::font (12.0f));
                g.drawText ("RIG", juce::Rectangle<int> (140, 50, 90, 24), juce::Justification::centred);
                g.setFont (LookAndFeel::heading (20.0f));
                g.drawText ("THE DITCH", juce::Rectangle<int> (20, 150, 300, 30), juce::Justification::centredLeft);
                // A title that is only a number shows a badge with no text after it.
                LookAndFeel::drawPanel (g, { 330, 150, 220, 40 }, "12", true);
            });
            auto const image = snapshot (canvas, "panels-" + skinName (skin));
            // (25, 25) falls in the badge of the first panel. (300, 25) is 10 px into the second
            // panel, which has no number, and just left of its title, so it shows plain panel
            // body.
            EXPECT_NE (at (image, 25, 25), at (image, 300, 25)) << "an active badge is lit";
        }
    }

    TEST (SkinSnapshots, HistoryPanel)
    {
        // Times shown in local time then come out alike on every machine. The setting is
        // process-wide and stays in force after this test, and tzset makes the C library read it.
        setenv ("TZ", "UTC", 1);
        tzset();
        for (auto const skin : bothSkins)
        {
            SkinScope scope (skin);
            // An action that changes nothing. Both methods must return true, because JUCE does not
            // record an action whose perform fails and clears the history when an undo fails.
            struct Mark final : juce::UndoableAction
            {
                bool perform() override { return true; }
                bool undo() override { return true; }
            };
            juce::UndoManager undo;
            auto const separator = juce::String::charToString (31);
            juce::int64 ms = 1700000000000;
            for (auto const* title : { "DIG VARO TELBAN > MAIN OUT", "LEVEL VARO ZANT", "SCENE 3",
                                       "LOOKAHEAD 20 ms", "ADD VARO PELTRA", "REMOVE VARO FOSK" })
            {
                // Each perform needs its own transaction, or all six would merge into one step.
                // The name carries the title, character 31 and a time in ms; 61 s between steps
                // puts each in a different minute.
                undo.beginNewTransaction (title + separator + juce::String (ms += 61000));
                undo.perform (new Mark());
            }
            // Two undos leave four steps done and two to redo, so "LOOKAHEAD 20 ms" is the current
            // one.
            undo.undo();
            undo.undo();

            Backdrop backdrop (360, 320);
            // The panel takes the manager by reference, so `undo` is declared earlier and outlives
            // it.
            ui::HistoryPanel panel (undo);
            backdrop.addAndMakeVisible (panel);
            panel.setBounds (10, 10, 340, 300);
            auto const image = snapshot (backdrop, "history-" + skinName (skin));
            // Rows 0 and 1 are the two undone steps, newest first, which puts the current step at
            // index 2.
            EXPECT_EQ (panel.rowAt (2).kind, ui::HistoryPanel::Row::current);
            // Rows are 24 px high from y = 50, so this compares the middle of row 2 at y = 110
            // with the middle of row 0 at y = 62.
            EXPECT_NE (at (image, 30, 50 + 2 * 24 + 12), at (image, 30, 50 + 12)) << "the current row is highlighted";
        }
    }

} // namespace
} // namespace varo::moravel
