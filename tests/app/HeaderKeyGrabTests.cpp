// The keys a product window takes from a product's own editor are exactly the
// header's keys, ESC aside: none that the header would not use, none that it
// uses left to the product.

#include <gtest/gtest.h>

#include <set>

#include "app/MoravelHeaderKeyGrab.h"
#include "ui/MoravelHeader.h"

namespace varo::moravel
{
namespace
{
    juce::KeyPress pressOf (int symbol, int modifiers)
    {
        return headerKeyPress (symbol, modifiers);
    }

    bool usedByTheHeader (juce::KeyPress const& press)
    {
        auto const action = header::keyAction (press).key;
        return action != header::Key::none && action != header::Key::escape;
    }

    TEST (HeaderKeyGrab, TakesTheHeadersKeysAndNoOthers)
    {
        std::set<std::pair<int, int>> grabbed;
        for (auto const& key : headerKeysToGrab())
        {
            EXPECT_TRUE (usedByTheHeader (pressOf (key.symbol, key.modifiers)))
                << "grabbed but unused: " << pressOf (key.symbol, key.modifiers).getTextDescription();
            grabbed.insert ({ key.symbol, key.modifiers });
        }

        using juce::ModifierKeys;
        int const held[] { 0, ModifierKeys::shiftModifier, ModifierKeys::ctrlModifier,
                           ModifierKeys::ctrlModifier | ModifierKeys::shiftModifier, ModifierKeys::altModifier };
        juce::String const keys ("abcdefghijklmnopqrstuvwxyz0123456789 ");
        for (auto const symbol : keys)
            for (auto const modifiers : held)
            {
                // With SHIFT a digit's key gives its sign on most layouts (CTRL-SHIFT-1 comes as
                // CTRL-!), which the header leaves alone: the product keeps it.
                if (juce::CharacterFunctions::isDigit (symbol) && (modifiers & ModifierKeys::shiftModifier) != 0)
                    continue;
                if (usedByTheHeader (pressOf ((int) symbol, modifiers)))
                {
                    EXPECT_EQ (grabbed.count ({ (int) symbol, modifiers }), 1u)
                        << "the header's key left to the product: " << pressOf ((int) symbol, modifiers).getTextDescription();
                }
            }
    }

    TEST (HeaderKeyGrab, TellsTheRepeatsOfAKeyHeldDownFromItsPresses)
    {
        // Steps: D<ms> a key went down at that time of the window system's
        // clock (the first press, or a repeat while it stays down), U it went
        // up. At each D: N a new press, R a repeat. The keyboard repeats
        // after 500 ms, then every 33 ms.
        struct Row
        {
            char const* what;
            char const* steps;
            char const* presses;
        };
        for (auto const& row : {
                 Row { "held down", "D0 D500 D533 D566", "NRRR" },
                 Row { "let go and pressed again", "D0 D100 U D300 U D400", "NRNN" },
                 Row { "let go before it was pressed", "U D0 D500", "NR" },
                 // Its release went to another window (the grab had ended with
                 // the key that began it): the key is not held for ever.
                 Row { "its release never came, pressed again later", "D0 D500 D533 D3000 D3500", "NRRNR" },
                 Row { "its release never came, pressed again at once", "D0 D400", "NR" },
                 Row { "a repeat as late as the keyboard's delay and the margin", "D0 D750 D1500", "NRR" },
                 Row { "a press just after that", "D0 D751", "NN" },
                 Row { "held across the wrap of the clock", "D4294967000 D204 D237", "NRR" },
             })
        {
            SCOPED_TRACE (row.what);
            GrabbedKeysDown keys (500);
            int const space = 65;
            std::string presses;
            for (auto const& step : juce::StringArray::fromTokens (row.steps, " ", {}))
            {
                if (step == "U")
                    keys.released (space);
                else
                    presses += keys.pressed (space, (unsigned long) step.substring (1).getLargeIntValue()) ? "R" : "N";
            }
            EXPECT_EQ (presses, row.presses);
        }

        // Another key held down meanwhile is no repeat of SPACE, nor SPACE of it.
        GrabbedKeysDown keys (500);
        EXPECT_FALSE (keys.pressed (52, 0));
        EXPECT_FALSE (keys.pressed (65, 100));
        EXPECT_TRUE (keys.pressed (52, 500));
        EXPECT_TRUE (keys.pressed (65, 600));
    }

} // namespace
} // namespace varo::moravel
