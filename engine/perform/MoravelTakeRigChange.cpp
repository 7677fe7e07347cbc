// A take when the rig it records changes under it.
//
// The rig replaced (a rig file opened, a factory rig, NEW RIG, the undo or
// redo of any of these): its files belong to the fields that go, so the take
// ends where the rig changed, every file whole up to that point, before any
// field of the old rig leaves the graph. An armed take, which holds nothing
// yet, is cancelled.
//
// One field going (its REMOVE, the undo of the step that added it, another
// product in it): the take goes on, and that field's file ends where the
// field went, whole; the take's report says so.

#include "engine/MoravelEngine.h"

#include <cmath>

#include "engine/graph/MoravelFieldNode.h"
#include "engine/perform/MoravelTakeWriter.h"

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
    // What finishing or cancelling the take says is held for the next tick,
    // every line in order, so that it follows what the caller says of the
    // rig that came.
    auto const from = heldStatus.size();
    auto ended = false;
    {
        juce::ScopedValueSetter<bool> const holding (holdingTakeLines, true);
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
    }

    // A take the audio thread had ended already is reported as it is.
    auto const where = "THE RIG CHANGED AT BAR " + barOf (clock.beatNow.load());
    for (auto i = from; i < heldStatus.size(); ++i)
    {
        auto const text = heldStatus[i];
        heldStatus.set (i, text.startsWith ("REC") ? text + "  |  THE RIG CHANGED" : ended ? text + "  |  " + where : text);
    }
}

void Engine::endTakeFileOf (FieldNode& node, juce::String const& why)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* const slot = node.takeWriter.load();
    if (slot == nullptr)
        return;

    // A take the audio thread has ended is closed now, whole, as the timer
    // would close it.
    if (takeState.load() == TakeState::idle)
    {
        finishTake();
        return;
    }

    auto const place = (size_t) (slot - takeWriters.data());
    auto const beat = clock.beatNow.load();

    // The audio thread finds the node without a writer from its next pass on;
    // one under way may still write into the file until it ends.
    node.takeWriter.store (nullptr);
    if (place >= takeWriters.size() || *slot == nullptr)
        return;

    // Each field's file was made in the order of the writers.
    auto const name = place < (size_t) takeFiles.size() ? takeFiles[(int) place].getFileNameWithoutExtension()
                                                        : juce::String ("A FIELD'S FILE");

    if (audioPassOver())
    {
        (*slot)->close();

        // A take that hasn't started holds nothing of the field: its file,
        // only a header, goes as CANCEL would take it.
        if ((*slot)->recorded() == 0 && takeSamples.load() == 0)
        {
            slot->reset();
            if (place < (size_t) takeFiles.size())
                takeFiles[(int) place].deleteFile();
            return;
        }
    }
    // Else a pass that hangs may still write: the writer stays open, and the
    // take's end closes it with the others.

    takeFilesEnded.emplace_back (place, name + " ENDS AT BAR " + barOf (beat) + ": " + why);
}

} // namespace varo::moravel
