// A MIDI gate's shape read and written as one value, its short text for the
// gate labels, the quick edit of channel and transpose alone, and the request
// for the next key played that a split at a key waits on.

#include "engine/MoravelEngine.h"

#include <algorithm>

namespace varo::moravel
{
namespace
{
    juce::String midiTitle (Engine const& engine, juce::ValueTree const& g)
    {
        return "MIDI " + engine.describe (rig::getString (g, rig::src)) + " > "
             + engine.describe (rig::getString (g, rig::dst));
    }
}

juce::String keyName (int key)
{
    return juce::MidiMessage::getMidiNoteName (key, true, true, 3);
}

//==============================================================================
Engine::MidiShape Engine::midiShape (juce::String const& uid) const
{
    return rig::shapeOf (gate (uid));
}

juce::String Engine::describeShape (juce::String const& uid) const
{
    auto const s = midiShape (uid);
    juce::String text;

    if (s.channel > 0)
        text << "  ONLY CH " << s.channel;
    if (s.lowest > 0 || s.highest <= 126)
        text << "  " << keyName (s.lowest) << ".." << keyName (s.highest);
    if (s.velLow > 1 || s.velHigh <= 126)
        text << "  VEL " << s.velLow << ".." << s.velHigh;
    if (s.transpose != 0)
        text << "  " << (s.transpose > 0 ? "+" : "") << s.transpose;
    if (s.octDown)
        text << "  OCT BELOW";
    if (s.octUp)
        text << "  OCT ABOVE";
    if (s.velFixed > 0)
        text << "  FIXED " << s.velFixed;
    if (s.channelOut > 0)
        text << "  TO CH " << s.channelOut;

    return text;
}

void Engine::setMidiShape (juce::String const& uid, MidiShape const& shape, juce::String const& title)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto g = gate (uid);
    if (! g.isValid())
        return;

    if (stepDepth == 0)
        step (undo, title.isEmpty() ? midiTitle (*this, g) : title);

    auto const keys = std::minmax (shape.lowest, shape.highest);
    auto const velocities = std::minmax (shape.velLow, shape.velHigh);

    g.setProperty (rig::channel, juce::jlimit (0, 16, shape.channel), &undo);
    g.setProperty (rig::channelOut, juce::jlimit (0, 16, shape.channelOut), &undo);
    g.setProperty (rig::transpose, juce::jlimit (-rig::limits::transposeMax, rig::limits::transposeMax, shape.transpose), &undo);
    g.setProperty (rig::lowest, juce::jlimit (0, 127, keys.first), &undo);
    g.setProperty (rig::highest, juce::jlimit (0, 127, keys.second), &undo);
    g.setProperty (rig::velLow, juce::jlimit (1, 127, velocities.first), &undo);
    g.setProperty (rig::velHigh, juce::jlimit (1, 127, velocities.second), &undo);
    g.setProperty (rig::velFixed, juce::jlimit (0, 127, shape.velFixed), &undo);
    g.setProperty (rig::octDown, shape.octDown, &undo);
    g.setProperty (rig::octUp, shape.octUp, &undo);
}

void Engine::setGateMidi (juce::String const& uid, int channel, int transpose)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto g = gate (uid);
    if (! g.isValid())
        return;

    if (stepDepth == 0)
        step (undo, midiTitle (*this, g));

    g.setProperty (rig::channel, juce::jlimit (0, 16, channel), &undo);
    g.setProperty (rig::transpose, juce::jlimit (-rig::limits::transposeMax, rig::limits::transposeMax, transpose), &undo);
}

void Engine::requestKey (std::function<void (int note)> answer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The MIDI input thread reads the request under the port lock; the old
    // request, if any, is freed after the lock is let go.
    {
        const juce::ScopedLock lock (portLock);
        std::swap (onKeyLearned, answer);
    }
}

} // namespace varo::moravel
