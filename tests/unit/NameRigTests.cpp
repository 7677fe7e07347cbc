// Naming the rig: the trimmed text in capitals, one undo step named after it,
// joined to a compound edit that is already open; blank text changes nothing.

#include <gtest/gtest.h>

#include "engine/MoravelEngine.h"
#include "engine/edits/MoravelEditing.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "fakes/FakeProducts.h"
#include "support/UndoTitles.h"

namespace varo::moravel
{
namespace
{
    // Checks how the engine names a rig, by reading back the rig's name property and the titles on
    // the undo history. Each test clears that history before it calls nameRig, so the titles and
    // steps it then looks at come from that call alone.
    class NameRig : public ::testing::Test
    {
    protected:
        juce::String name() const { return engine.rigTree.getProperty (rig::name).toString(); }

        // Members are built in this order and destroyed in reverse, so the engine is handed
        // finished fakes and goes before them.
        test::FakeMaker maker;
        test::FakePortHub ports;
        Engine engine { maker, ports };
    };

    TEST_F (NameRig, TakesTheTrimmedTextInCapitalsAsOneStep)
    {
        struct Row
        {
            char const* text;
            char const* name;   // expected afterwards
            char const* title;  // the new undo step, empty for none
        };
        Row const rows[] {
            { "  late set  ", "LATE SET", "NAME LATE SET" },
            { "A$(X)", "A$(X)", "NAME A$(X)" },
            { "   ", "BEFORE", "" },
            { "", "BEFORE", "" },
        };

        for (auto const& row : rows)
        {
            SCOPED_TRACE (row.text);
            // The null undo manager keeps this reset out of the history. "BEFORE" differs from the
            // other expected names, so a row where nothing changes can be told from one that was
            // renamed.
            engine.rigTree.setProperty (rig::name, "BEFORE", nullptr);
            engine.undo.clearUndoHistory();

            engine.nameRig (row.text);

            EXPECT_EQ (name(), row.name);
            auto const titles = test::undoTitles (engine);
            if (juce::String (row.title).isEmpty())
                EXPECT_TRUE (titles.isEmpty());
            else
                EXPECT_EQ (titles, juce::StringArray (row.title));
        }
    }

    TEST_F (NameRig, UndoBringsTheOldNameBack)
    {
        engine.rigTree.setProperty (rig::name, "OLD", nullptr);
        engine.undo.clearUndoHistory();
        engine.nameRig ("new");
        engine.undo.undo();
        EXPECT_EQ (name(), "OLD");
        engine.undo.redo();
        EXPECT_EQ (name(), "NEW");
    }

    TEST_F (NameRig, JoinsACompoundEditThatIsOpen)
    {
        engine.undo.clearUndoHistory();
        {
            // The inner braces matter: the edit closes when they end, and only then are the titles
            // read. "NAME INSIDE" must not show up as a step of its own.
            CompoundEdit edit (engine, "BIG CHANGE");
            engine.nameRig ("inside");
        }
        EXPECT_EQ (test::undoTitles (engine), juce::StringArray ("BIG CHANGE"));
        EXPECT_EQ (engine.stepDepth, 0);
        EXPECT_EQ (name(), "INSIDE");
    }
} // namespace
} // namespace varo::moravel
