// THE GATES on the real demo products: what each product's buses and MIDI
// flags, as the VST3 host reports them, give the two matrices.

#include <gtest/gtest.h>

#include "DemoInstall.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelRig.h"
#include "fakes/FakePortHub.h"
#include "ui/views/GatesView.h"

namespace varo::moravel
{
namespace
{
    juce::StringArray keysOf (std::vector<ui::GateLine> const& lines)
    {
        // Order and duplicates are kept, so the comparisons below also check how the lines are
        // sorted.
        juce::StringArray keys;
        for (auto const& l : lines)
            keys.add (l.key);
        return keys;
    }

    TEST (GatesOnDemoProducts, EveryProductGivesTheRowsAndColumnsOfItsBusesAndMidi)
    {
        auto& catalog = test::demoCatalog();
        test::FakePortHub ports { {}, {} };
        {
            Engine engine (catalog, ports);
            engine.prepareFor (2, 2, 48000.0, 512);
            for (auto const& product : catalog.products())
                engine.addField (product);
            engine.sync();

            // A field's key by its product's short name.
            auto const f = [&engine] (juce::String const& shortName)
            {
                // The engine gives out the uids in addField, so the expected keys have to be
                // looked up in the rig. A name that isn't found gives an empty key, which matches
                // no line and fails the comparison.
                for (auto const& field : rig::container (engine.rigTree, rig::FIELDS))
                    if (rig::shortName (rig::getString (field, rig::product)) == shortName)
                        return "field:" + rig::getString (field, rig::uid);
                return juce::String();
            };

            ui::GatesView page (engine, {});
            page.setBounds (0, 0, 1128, 592);
            // fieldNode takes the bare uid, hence the cut prefix. A product that didn't load is
            // named here, before the lists are compared.
            for (auto const* name : { "BRINDOSA", "PELTRA", "SIVORN", "UVRA", "ZANT" })
                ASSERT_NE (engine.fieldNode (f (name).fromFirstOccurrenceOf ("field:", false, false)), nullptr) << name;

            // After the input, the fields stand in alphabetical order. UVRA is missing, as it has
            // no audio to give.
            EXPECT_EQ (keysOf (page.audio.rows),
                       juce::StringArray (std::initializer_list<juce::String> { juce::String ("in:1"), f ("BRINDOSA"), f ("FOSK"), f ("LORVENTA"), f ("PELTRA"), f ("SIVORN"),
                                            f ("TELBAN"), f ("TRUVEL"), f ("ZANT") }));
            // PELTRA, TELBAN and ZANT have rows but no column here: they give audio and take none.
            // SIVORN has two columns, its side input being a destination of its own.
            EXPECT_EQ (keysOf (page.audio.cols),
                       juce::StringArray (std::initializer_list<juce::String> { f ("BRINDOSA"), f ("FOSK"), f ("LORVENTA"), f ("SIVORN"), f ("SIVORN") + ":side",
                                            f ("TRUVEL"), "out:1" }));
            // UVRA is the one product that sends MIDI, and it takes MIDI as well, so it is in both
            // lists.
            EXPECT_EQ (keysOf (page.midi.rows), juce::StringArray (std::initializer_list<juce::String> { "midiin:all", f ("UVRA") }));
            EXPECT_EQ (keysOf (page.midi.cols), juce::StringArray (std::initializer_list<juce::String> { f ("PELTRA"), f ("TELBAN"), f ("UVRA"), f ("ZANT") }));
        }
    }

} // namespace
} // namespace varo::moravel
