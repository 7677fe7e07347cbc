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

} // namespace
} // namespace varo::moravel
