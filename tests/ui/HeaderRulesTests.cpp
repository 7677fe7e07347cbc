// The header's rules as plain functions: REC's text and light, the bar
// position, the status line's expiry, a take's folder name and the keyboard
// table.

#include <gtest/gtest.h>

#include "engine/MoravelEngine.h"
#include "ui/MoravelHeader.h"

namespace varo::moravel
{
namespace
{
    using header::Key;

    TEST (HeaderRules, RecShowsRecordedBarsWithOneDecimal)
    {
        struct Row
        {
            int state;
            double tempo;
            int64_t samples;
            double rate;
            char const* text;
        };
        for (auto const& row : {
                 Row { 0, 120.0, 96000, 48000.0, "REC" },
                 Row { 1, 120.0, 96000, 48000.0, "REC" },
                 Row { 2, 120.0, 96000, 48000.0, "1.0" },
                 Row { 3, 100.0, 480000, 48000.0, "4.2" },
                 Row { 2, 120.0, 0, 48000.0, "0.0" },
                 Row { 2, 120.0, 2, 0.0, "1.0" },  // a rate below 1 counts as 1
             })
            EXPECT_EQ (header::recText (row.state, row.tempo, row.samples, row.rate), row.text)
                << row.state << " " << row.samples;
    }

    TEST (HeaderRules, RecBlinksEvery400MsWhileArmedOrEnding)
    {
        struct Row
        {
            int state;
            juce::uint32 ms;
            bool lit;
        };
        for (auto const& row : { Row { 0, 0, false }, Row { 0, 400, false }, Row { 1, 0, true }, Row { 1, 399, true },
                                 Row { 1, 400, false }, Row { 1, 800, true }, Row { 2, 400, true }, Row { 3, 399, true },
                                 Row { 3, 400, false } })
            EXPECT_EQ (header::recLit (row.state, row.ms), row.lit) << row.state << " at " << row.ms;
    }

    TEST (HeaderRules, OnceTheTakeStartsTheStatusLineNoLongerSaysArmed)
    {
        juce::String const armed { "REC  |  ARMED  |  PRESS PLAY: THE TAKE STARTS ON BAR 1" };
        juce::String const recording { "REC  |  RECORDING  |  PRESS REC AGAIN: THE TAKE ENDS ON THE NEXT BAR LINE" };
        juce::String const stands { "KEEP  |  THE WORKING RIG CAN'T BE KEPT" };
        juce::String const other { "UNDO  |  TELBAN LEVEL" };
        struct Row
        {
            juce::String shown;
            int state;
            bool started;
            juce::String line;
        };
        for (auto const& row : {
                 Row { armed, TakeState::armed, false, armed },
                 Row { armed, TakeState::recording, false, recording },
                 Row { armed, TakeState::recording, true, recording },
                 // The armed line went by before PLAY: the start is said all the same, once.
                 Row { {}, TakeState::recording, true, recording },
                 Row { stands, TakeState::recording, true, recording },
                 Row { {}, TakeState::recording, false, {} },
                 // What else the player was told stays.
                 Row { other, TakeState::recording, true, other },
                 Row { armed, TakeState::ending, false, "REC  |  ENDS ON THE NEXT BAR LINE" },
                 Row { recording, TakeState::ending, false, "REC  |  ENDS ON THE NEXT BAR LINE" },
                 Row { other, TakeState::ending, false, other },
             })
            EXPECT_EQ (header::takeLine (row.shown, stands, row.state, row.started), row.line)
                << row.shown << " " << row.state << " " << row.started;
    }

    TEST (HeaderRules, BarPositionCountsFromBarOneBeatOne)
    {
        struct Row
        {
            double beat;
            char const* text;
        };
        for (auto const& row : { Row { 0.0, "BAR 1.1" }, Row { 3.99, "BAR 1.4" }, Row { 4.0, "BAR 2.1" },
                                 Row { 9.5, "BAR 3.2" }, Row { 400.0, "BAR 101.1" } })
            EXPECT_EQ (header::barText (row.beat), row.text) << row.beat;
    }

    TEST (HeaderRules, StatusGoesAfter6000MsUnlessALearnWaits)
    {
        struct Row
        {
            char const* text;
            juce::uint32 since, now;
            bool learning, expired;
        };
        for (auto const& row : {
                 Row { "X", 1000, 7000, false, false },  // exactly 6000 ms: still shown
                 Row { "X", 1000, 7001, false, true },
                 Row { "X", 1000, 99999, true, false },  // a learn waits
                 Row { "", 1000, 99999, false, false },  // nothing to clear
                 Row { "X", 0xfffff000u, 0x00000100u, false, false },  // across the counter's wrap: 4352 ms
                 Row { "X", 0xfffff000u, 0x00001000u, false, true },   // across the wrap: 8192 ms
             })
            EXPECT_EQ (header::statusExpired (row.text, row.since, row.now, row.learning), row.expired)
                << row.text << " " << row.since << " " << row.now;
    }

    TEST (HeaderRules, ATakeIsNamedAfterTheRigAndTheTime)
    {
        juce::Time const at (2026, 11, 15, 9, 30, 0, 0, true);  // months count from 0
        auto const takeName = [&at] (juce::String const& rig) { return Engine::takeFolderFor (rig, at).getFileName(); };
        EXPECT_EQ (takeName ("my rig"), "MY RIG 2026-12-15 09.30.00");
        EXPECT_EQ (takeName ("  a/b: "), "AB 2026-12-15 09.30.00");  // trimmed, made legal
        EXPECT_EQ (takeName (""), "2026-12-15 09.30.00");  // no blank in front
    }

    TEST (HeaderRules, KeyboardTable)
    {
        using juce::KeyPress;
        using juce::ModifierKeys;
        auto const ctrl = ModifierKeys::ctrlModifier;
        auto const shift = ModifierKeys::shiftModifier;
        auto const alt = ModifierKeys::altModifier;

        struct Row
        {
            int code;
            int mods;
            Key key;
            int page;
        };
        for (auto const& row : {
                 Row { 'Z', ctrl, Key::undo, -1 },
                 Row { 'z', ctrl, Key::undo, -1 },
                 Row { 'Z', ctrl | shift, Key::redo, -1 },
                 Row { 'Y', ctrl, Key::redo, -1 },
                 Row { 'Z', ctrl | alt, Key::none, -1 },
                 Row { 'Z', 0, Key::none, -1 },
                 Row { 'S', ctrl, Key::save, -1 },
                 Row { 's', ctrl | shift, Key::saveAs, -1 },
                 Row { 'O', ctrl, Key::rigMenu, -1 },
                 Row { KeyPress::spaceKey, 0, Key::playFromStart, -1 },
                 Row { KeyPress::spaceKey, shift, Key::none, -1 },
                 Row { KeyPress::spaceKey, ctrl, Key::none, -1 },
                 Row { '1', ctrl, Key::page, 0 },
                 Row { '2', ctrl, Key::page, 1 },
                 Row { '4', ctrl | shift | alt, Key::page, 3 },
                 Row { '5', ctrl, Key::none, -1 },
                 Row { '2', 0, Key::none, -1 },
                 Row { KeyPress::escapeKey, 0, Key::escape, -1 },
                 Row { KeyPress::escapeKey, shift, Key::none, -1 },
                 Row { 'Q', 0, Key::none, -1 },
             })
        {
            auto const action = header::keyAction (KeyPress (row.code, ModifierKeys (row.mods), 0));
            EXPECT_EQ (action.key, row.key) << row.code << " " << row.mods;
            EXPECT_EQ (action.page, row.page) << row.code << " " << row.mods;
        }
    }
} // namespace
} // namespace varo::moravel
