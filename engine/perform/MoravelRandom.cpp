// The RANDOM roll, the ORIGINAL switch and RESET: three whole-rig edits, each
// one undo step. A roll moves chosen parts of the mix toward fresh random
// values by an amount; the switch flips the mix between the rig from before
// the first roll and the one after the last; a reset puts chosen parts of the
// rig back to plain defaults.

#include "engine/MoravelEngine.h"

namespace varo::moravel
{
namespace
{
    juce::String const kLevels { "LEVELS" };
    juce::String const kSends { "SENDS" };
    juce::String const kRoutes { "ROUTES" };
    juce::String const kFields { "FIELDS" };
    juce::String const kWiring { "WIRING" };
    juce::String const kGates { "GATES" };
    juce::String const kClock { "CLOCK" };

    /** The word of a roll's amount in its step title. */
    juce::String amountWord (float amount)
    {
        auto const w = 100.0f * amount;
        if (w < 25.0f)
            return "SUBTLE";
        if (w < 50.0f)
            return "MILD";
        if (w < 80.0f)
            return "BOLD";
        return "WILD";
    }

    /** An audio gate that does not end at the main out: a send or a route
        between fields, or a way out of another output pair. */
    bool rollable (juce::ValueTree const& gate)
    {
        return rig::getString (gate, rig::kind) == rig::kAudio && rig::getString (gate, rig::dst) != rig::kMain;
    }

    /** Every child of a container, from the last to the first, through undo. */
    void removeAll (juce::ValueTree container, juce::UndoManager& undo)
    {
        for (int i = container.getNumChildren(); --i >= 0;)
            container.removeChild (i, &undo);
    }


    /** Sets a level or an amount; a value that is the same in single precision
        is left as the rig holds it. */
    void setValue (juce::ValueTree& tree, juce::Identifier const& id, float value, juce::UndoManager& undo)
    {
        if (tree.hasProperty (id) && (float) rig::getDouble (tree, id, 0.0) == value)
            return;
        tree.setProperty (id, (double) value, &undo);
    }

    /** Writes a property only when the source has it. */
    void copyValue (juce::ValueTree& target, juce::ValueTree const& source, juce::Identifier const& id,
                    juce::UndoManager& undo)
    {
        if (auto const* value = source.getPropertyPointer (id))
            target.setProperty (id, *value, &undo);
    }
} // namespace

//==============================================================================
void Engine::roll (juce::StringArray const& parts, float amount)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Random random;
    random.setSeedRandomly();

    if (! randomOriginal.isValid() || showingOriginal)
        randomOriginal = rigTree.createCopy();
    showingOriginal = false;

    if (stepDepth == 0)
        step (undo, "RANDOM " + parts.joinIntoString (" ") + " (" + amountWord (amount) + ")");

    if (parts.contains (kLevels))
    {
        for (auto f : rig::container (rigTree, rig::FIELDS))
        {
            if (! f.hasType (rig::FIELD))
                continue;

            auto const old = (float) rig::getDouble (f, rig::level, 0.0);
            auto const t = 0.35f + (1.15f - 0.35f) * random.nextFloat();
            auto const level = juce::jlimit (0.0f, (float) rig::limits::levelMax, old + (t - old) * amount);
            setValue (f, rig::level, level, undo);
        }
    }

    auto const sends = parts.contains (kSends);
    auto const routes = parts.contains (kRoutes);

    if (sends || routes)
    {
        for (auto g : rig::container (rigTree, rig::GATES))
        {
            if (! g.hasType (rig::GATE) || ! rollable (g))
                continue;

            if (sends)
            {
                auto const old = (float) rig::getDouble (g, rig::amount, 0.0);
                auto const t = 0.05f + 0.95f * random.nextFloat();
                auto const newAmount = juce::jlimit (0.0f, 1.0f, old + (t - old) * amount);
                setValue (g, rig::amount, newAmount, undo);
            }

            if (routes && 0.5f * amount > random.nextFloat())
                g.setProperty (rig::on, ! rig::getBool (g, rig::on, false), &undo);
        }
    }

    randomLast = rigTree.createCopy();
}

void Engine::toggleOriginal()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! randomOriginal.isValid())
        return;

    auto const source = showingOriginal ? randomLast : randomOriginal;

    if (stepDepth == 0)
        step (undo, showingOriginal ? "BACK TO RANDOM" : "ORIGINAL");

    for (auto const& copy : rig::container (source, rig::FIELDS))
    {
        if (! copy.hasType (rig::FIELD))
            continue;

        auto live = field (rig::getString (copy, rig::uid));
        if (! live.isValid())
            continue;

        copyValue (live, copy, rig::level, undo);
        copyValue (live, copy, rig::on, undo);
    }

    for (auto const& copy : rig::container (source, rig::GATES))
    {
        if (! copy.hasType (rig::GATE))
            continue;

        auto live = gate (rig::getString (copy, rig::uid));
        if (! live.isValid())
            continue;

        copyValue (live, copy, rig::amount, undo);
        copyValue (live, copy, rig::on, undo);
    }

    showingOriginal = ! showingOriginal;
}

//==============================================================================
void Engine::reset (juce::StringArray const& parts)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Fields removed below come back with their products' sounds on undo.
    captureStates();

    if (stepDepth == 0)
        step (undo, "RESET " + parts.joinIntoString (" "));

    auto fields = rig::container (rigTree, rig::FIELDS);
    auto gates = rig::container (rigTree, rig::GATES);

    if (parts.contains (kFields))
    {
        if (gates.isValid())
            removeAll (gates, undo);
        if (fields.isValid())
            removeAll (fields, undo);
    }

    if (parts.contains (kLevels))
    {
        for (auto f : fields)
        {
            if (! f.hasType (rig::FIELD))
                continue;

            f.setProperty (rig::level, 1.0, &undo);
            f.setProperty (rig::on, true, &undo);
            f.setProperty (rig::pan, 0.0, &undo);
            f.setProperty (rig::mute, false, nullptr);
            f.setProperty (rig::solo, false, nullptr);
        }
        rigTree.setProperty (rig::masterLevel, 1.0, &undo);
    }

    if (parts.contains (kWiring) && gates.isValid())
    {
        removeAll (gates, undo);

        juce::ValueTree firstInstrument;
        for (auto const& f : fields)
        {
            if (! f.hasType (rig::FIELD))
                continue;

            auto const kind = rig::getString (f, rig::kind);
            if (kind == rig::kMidiTool)
                continue;

            auto const key = "field:" + rig::getString (f, rig::uid);
            gates.appendChild (rig::makeGate (rig::kAudio, key, rig::kMain), &undo);

            if (kind == rig::kInstrument && ! firstInstrument.isValid())
                firstInstrument = f;
        }

        if (firstInstrument.isValid())
            gates.appendChild (rig::makeGate (rig::kMidi, rig::kAllMidiIn, "field:" + rig::getString (firstInstrument, rig::uid)),
                               &undo);
    }

    if (parts.contains (kGates))
    {
        for (auto g : gates)
        {
            if (! g.hasType (rig::GATE))
                continue;

            g.setProperty (rig::on, true, &undo);
            g.setProperty (rig::amount, rig::getString (g, rig::dst) == rig::kMain ? 1.0 : 0.5, &undo);
        }
    }

    if (parts.contains (kClock))
    {
        rigTree.setProperty (rig::tempo, 120.0, &undo);
        rigTree.setProperty (rig::follow, juce::String(), &undo);
        for (auto p : rig::container (rigTree, rig::PORTS))
            if (p.hasType (rig::PORT))
                p.setProperty (rig::clock, false, &undo);
    }
}

} // namespace varo::moravel
