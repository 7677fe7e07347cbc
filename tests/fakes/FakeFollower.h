#pragma once

// A fake instrument that follows the host's play head, as a drum machine does:
// it reads the position at every block and ticks on every beat while the
// transport runs. Whatever the play head says that is not a finite number
// (position, tempo, time, bar start, a time signature that is no fraction),
// it notes in the log it was given instead of playing, so a test can fail on
// it where a real product might hang or fall silent.

#include <atomic>
#include <memory>

#include "fakes/FakeProducts.h"

namespace varo::moravel::test
{
/** What the followers sharing it saw: blocks, and the first odd value. */
class PlayHeadLog
{
public:
    /** Empty while every value was finite, else what the first odd one was. */
    juce::String problem() const;
    int blocks() const { return blockCount.load(); }

    void sawBlock() { blockCount.fetch_add (1); }
    void sawOdd (juce::String const& what);

private:
    std::atomic<int> blockCount { 0 };
    std::atomic<bool> odd { false };
    juce::String first;  // written once, by the one who set `odd`
};

/** An instrument of that name, 0 in / 2 out, reporting to the log. */
std::unique_ptr<FakeProduct> makeFakeFollower (std::shared_ptr<PlayHeadLog> log,
                                               juce::String const& name = "VARO FOLLOWER");

} // namespace varo::moravel::test
