// A take when the rig it records is replaced (a rig file opened, a factory
// rig, NEW RIG, the undo or redo of any of these): its files belong to the
// fields that go, so the take ends where the rig changed, every file whole up
// to that point, before any field of the old rig leaves the graph. An armed
// take, which holds nothing yet, is cancelled.

#include "engine/MoravelEngine.h"

#include <cmath>
#include <utility>

namespace varo::moravel
{
namespace
{
    juce::String barOf (double beat)
    {
        return juce::String ((int64_t) std::floor (beat / 4.0) + 1) + "."
               + juce::String ((int) std::floor (std::fmod (beat, 4.0)) + 1);
    }
} // namespace

void Engine::endTakeForRigChange()
{
    // What finishing or cancelling the take says waits for the next tick, so
    // that it follows what the caller says of the rig that came.
    juce::StringArray said;
    auto const keep = std::exchange (onStatus, [&said] (juce::String const& text) { said.add (text); });

    auto ended = false;
    for (;;)
    {
        auto state = takeState.load();
        if (state == TakeState::armed)
        {
            cancelTake();  // does nothing when the audio thread has just started it
            continue;
        }
        if ((state == TakeState::recording || state == TakeState::ending)
            && ! takeState.compare_exchange_strong (state, TakeState::idle))
            continue;  // the audio thread moved it meanwhile
        ended = state == TakeState::recording || state == TakeState::ending;
        break;
    }

    // A take that ends here, or that the audio thread ended and the timer
    // hasn't finished yet, is closed while every field it records is still
    // the engine's. A pass that hangs leaves it to the timer, as ever.
    if (ended)
        audioPassOver();
    takeDone.store (false);
    finishTake();

    onStatus = keep;

    // A take the audio thread had ended already is reported as it is.
    auto const where = "THE RIG CHANGED AT BAR " + barOf (clock.beatNow.load());
    for (auto const& text : said)
        heldStatus = text.startsWith ("REC") ? text + "  |  THE RIG CHANGED" : ended ? text + "  |  " + where : text;
}

} // namespace varo::moravel
