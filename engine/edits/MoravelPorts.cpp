// The edits of the rig's MIDI ports and timing: switching an input or output
// on or off, the input whose clock the rig follows, MIDI clock on an output,
// the rig's lookahead and the lateness of one output.
//
// Each is one undo step (or joins the compound edit that is open) and only
// writes the rig tree; the tree listener and the sync carry it into the graph.
// A PORT entry is known by its direction and name together, and stays in the
// rig when its device goes.

#include "engine/MoravelEngine.h"

#include <cmath>
#include <cstdio>

namespace varo::moravel
{
namespace
{
    juce::String const kIn { "in" };
    juce::String const kOut { "out" };

    /** A new PORT with its first values, set before it is attached so that
        they make no undo records of their own. */
    juce::ValueTree newPort (juce::String const& direction, juce::String const& name, bool on)
    {
        juce::ValueTree p { rig::PORT };
        p.setProperty (rig::dir, direction, nullptr);
        p.setProperty (rig::name, name, nullptr);
        p.setProperty (rig::on, on, nullptr);
        p.setProperty (rig::clock, false, nullptr);
        return p;
    }

    /** The PORT entry for that direction and name, made and appended through
        the undo manager when missing: a new input starts on, a new output off.
        Invalid when the rig has no "PORTS", so that nothing is stored then. */
    juce::ValueTree portEntry (juce::ValueTree ports, juce::String const& direction, juce::String const& name,
                               juce::UndoManager* undo)
    {
        if (! ports.isValid())
            return {};

        for (auto const& p : ports)
            if (rig::getString (p, rig::dir) == direction && rig::getString (p, rig::name) == name)
                return p;

        auto p = newPort (direction, name, direction == kIn);
        ports.appendChild (p, undo);
        return p;
    }

    /** The nearest whole number, halves to the even one, as text ("12", "14", "-3"). */
    juce::String wholeText (double value)
    {
        auto whole = std::floor (value);
        auto const rest = value - whole;
        if (rest > 0.5 || (rest == 0.5 && std::fmod (whole, 2.0) != 0.0))
            whole += 1.0;

        char text[400];
        std::snprintf (text, sizeof (text), "%.0f", whole + 0.0);  // + 0.0: no "-0"
        return text;
    }

    /** The value with exactly one decimal place ("300.0"). */
    juce::String tenthText (double value)
    {
        char text[400];
        std::snprintf (text, sizeof (text), "%.1f", value);
        return text;
    }
}

//==============================================================================
void Engine::setPortOn (juce::String const& direction, juce::String const& name, bool on)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (stepDepth == 0)
        step (undo, juce::String (direction == kIn ? "MIDI IN " : "MIDI OUT ") + name + (on ? " ON" : " OFF"));

    auto entry = portEntry (rig::container (rigTree, rig::PORTS), direction, name, &undo);
    if (entry.isValid())
        entry.setProperty (rig::on, on, &undo);
}

void Engine::setFollow (juce::String const& port)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (stepDepth == 0)
        step (undo, port.isEmpty() ? juce::String ("CLOCK: THE RIG'S OWN") : "CLOCK: FOLLOW " + port);

    rigTree.setProperty (rig::follow, port, &undo);
}

void Engine::setPortClock (juce::String const& port)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto const wasOn = portClock (port);

    if (stepDepth == 0)
        step (undo, "CLOCK TO " + port + (wasOn ? " OFF" : " ON"));

    auto entry = portEntry (rig::container (rigTree, rig::PORTS), kOut, port, &undo);
    if (! entry.isValid())
        return;

    entry.setProperty (rig::clock, ! wasOn, &undo);

    // Sending clock opens the output; stopping it leaves the output as it is.
    if (! wasOn)
        entry.setProperty (rig::on, true, &undo);
}

void Engine::setLookahead (double ms)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Not a number of milliseconds: nothing to store or to show.
    if (! std::isfinite (ms))
        return;

    if (stepDepth == 0)
        step (undo, "LOOKAHEAD " + wholeText (ms) + " ms");

    rigTree.setProperty (rig::lookahead, rig::clampLookahead (ms), &undo);
}

void Engine::setPortLate (juce::String const& port, double ms)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! std::isfinite (ms))
        return;

    // An entry made here is not part of the step: undoing it leaves the entry.
    auto ports = rig::container (rigTree, rig::PORTS);
    auto entry = rig::findPort (rigTree, kOut, port);
    if (! entry.isValid() && ports.isValid())
    {
        entry = newPort (kOut, port, false);
        ports.appendChild (entry, nullptr);
    }

    if (stepDepth == 0)
        step (undo, port + " LATE " + tenthText (ms) + " ms");

    if (entry.isValid())
        entry.setProperty (rig::late, rig::clampLate (ms), &undo);
}

} // namespace varo::moravel
