// Returns, sends and boxes on the desk.
//
// A return is a field marked "ret": a shared effect every other field can send
// to. A send is nothing but the audio gate from a field's main output into the
// return's main input; its amount is the send level. A box on the desk is a
// FIELD of kind "HARDWARE", played through a MIDI output and heard on an input
// pair of the interface.
//
// Each operation only changes the rig tree inside one named undo step (or the
// compound edit that is open); none of them posts a status text of its own.

#include "engine/MoravelEngine.h"
#include "engine/edits/MoravelEditing.h"

#include <cmath>
#include <optional>

namespace varo::moravel
{
namespace
{
    juce::String fieldKey (juce::String const& uid) { return "field:" + uid; }

    /** A box's name as the rig keeps it: trimmed, in capitals. */
    juce::String boxName (juce::String const& name) { return name.trim().toUpperCase(); }

    int clampHwChannel (int channel) { return juce::jlimit (0, 16, channel); }
    int clampHwPair (int pair) { return juce::jlimit (1, 16, pair); }

    /** A box's lateness, clamped; a value that is not a number counts as none. */
    double clampBoxLate (double ms) { return std::isnan (ms) ? 0.0 : rig::clampLate (ms); }
}

//==============================================================================
juce::StringArray Engine::returns() const
{
    juce::StringArray uids;
    for (auto const& f : rig::container (rigTree, rig::FIELDS))
        if (rig::fieldIsReturn (f))
            uids.add (rig::getString (f, rig::uid));
    return uids;
}

float Engine::sendAmount (juce::String const& fieldUid, juce::String const& returnUid) const
{
    auto const send = findGate (rig::kAudio, fieldKey (fieldUid), fieldKey (returnUid));
    if (! send.isValid() || ! rig::gateOn (send))
        return 0.0f;
    return (float) rig::gateAmount (send);
}

void Engine::setSend (juce::String const& fieldUid, juce::String const& returnUid, float amount, bool newStep)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Not a level at all: nothing to write.
    if (std::isnan (amount))
        return;

    auto const from = fieldKey (fieldUid);
    auto const to = fieldKey (returnUid);
    auto send = findGate (rig::kAudio, from, to);

    std::optional<CompoundEdit> edit;
    if (newStep)
        edit.emplace (*this, "SEND " + describe (from) + " > " + describe (to));

    auto const level = rig::clampAmount (amount);

    // A send is dug only for a level above 0, by every rule of digging: never
    // from a field to itself, never into a box, and as a loop when the return's
    // water already reaches the field. Between uids that name no field there
    // is nothing to dig.
    if (level > 0.0f && ! send.isValid() && field (fieldUid).isValid() && field (returnUid).isValid())
    {
        auto const uid = addGate (rig::kAudio, from, to);
        if (uid.isNotEmpty())
            send = gate (uid);
    }

    if (! send.isValid())
        return;

    if (level > 0.0f && ! rig::getBool (send, rig::on, false))
        send.setProperty (rig::on, true, &undo);

    send.setProperty (rig::amount, (double) level, &undo);
}

void Engine::setReturn (juce::String const& fieldUid, bool isReturn)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto f = field (fieldUid);
    if (! f.isValid() || rig::fieldIsReturn (f) == isReturn)
        return;

    if (stepDepth == 0)
        step (undo, rig::shortName (rig::getString (f, rig::product))
                        + (isReturn ? " IS A RETURN" : " IS NOT A RETURN"));

    f.setProperty (rig::ret, isReturn, &undo);
}

void Engine::addReturn (ProductInfo const& product)
{
    JUCE_ASSERT_MESSAGE_THREAD
    CompoundEdit edit (*this, "ADD " + rig::shortName (product.name) + " (A RETURN)");

    auto f = field (addField (product));
    if (f.isValid())
        f.setProperty (rig::ret, true, &undo);
}

//==============================================================================
juce::String Engine::addHardware (juce::String const& name, juce::String const& port, int channel, int pair,
                                  double late)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto product = boxName (name);
    if (product.isEmpty())
        product = "MY SYNTH";

    CompoundEdit edit (*this, "ADD " + product + " (HARDWARE)");

    auto fields = rig::container (rigTree, rig::FIELDS);
    if (! fields.isValid())
        return {};

    auto const uid = rig::newUid();

    juce::ValueTree f { rig::FIELD };
    f.setProperty (rig::uid, uid, nullptr);
    f.setProperty (rig::product, product, nullptr);
    f.setProperty (rig::format, juce::String(), nullptr);
    f.setProperty (rig::kind, rig::kHardware, nullptr);
    f.setProperty (rig::on, true, nullptr);
    f.setProperty (rig::level, 1.0, nullptr);
    f.setProperty (rig::hwPort, port, nullptr);
    f.setProperty (rig::hwChannel, clampHwChannel (channel), nullptr);
    f.setProperty (rig::hwPair, clampHwPair (pair), nullptr);
    f.setProperty (rig::late, clampBoxLate (late), nullptr);
    fields.appendChild (f, &undo);

    // The box is heard on the main out.
    addGate (rig::kAudio, fieldKey (uid), rig::kMain);

    // And can be played at once.
    if (port.isNotEmpty() && ! portOn ("out", port))
        setPortOn ("out", port, true);

    return uid;
}

void Engine::setHardware (juce::String const& fieldUid, juce::String const& name, juce::String const& port,
                          int channel, int pair, double late)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto f = field (fieldUid);
    if (! f.isValid())
        return;

    auto const product = boxName (name);

    if (stepDepth == 0)
        step (undo, product + " (HARDWARE)");

    f.setProperty (rig::product, product, &undo);
    f.setProperty (rig::hwPort, port, &undo);
    f.setProperty (rig::hwChannel, clampHwChannel (channel), &undo);
    f.setProperty (rig::hwPair, clampHwPair (pair), &undo);
    f.setProperty (rig::late, clampBoxLate (late), &undo);
}

} // namespace varo::moravel
