// The MIDI input path: every message of every open input arrives here, on the
// MIDI input thread. It follows the clock of the followed input, leaves key
// learn, program changes and control changes for the timer, and queues the
// rest into the river nodes while the engine is prepared.
//
// portLock is held for the whole of each message: it serialises the inputs
// and keeps followPort, portRivers and onKeyLearned steady while they are read.
// The follow ring and the control change queue are fixed arrays: the clock,
// key learn, program changes and control changes allocate nothing. A river's
// collector is JUCE's own: it takes its own lock for each message, and its
// queue grows on the heap, under that lock, whenever more messages wait than
// it has held before; the river node takes the same lock on the audio thread
// for the moment it empties the queue.

#include "engine/MoravelEngine.h"

#include <cmath>

#include "engine/graph/MoravelMidiNodes.h"

namespace varo::moravel
{
namespace
{
    using Byte = juce::uint8;

    constexpr int pulsesPerBeat = 24;
    constexpr double shortestGapMs = 0.5;   // a doubled pulse
    constexpr double longestGapMs = 250.0;  // a late pulse, or the clock paused

    /** The river every enabled input also feeds. A port of this name feeds none. */
    juce::String const everyInput { "all" };

    /** The bytes a message of that status byte takes; 0 for system exclusive,
        whose length is its own. */
    int lengthOf (Byte status) noexcept
    {
        if (status < 0xF0)
            return (status & 0xE0) == 0xC0 ? 2 : 3;  // program change and channel pressure take one data byte

        switch (status)
        {
            case 0xF0: return 0;
            case 0xF1:
            case 0xF3: return 2;
            case 0xF2: return 3;
            default:   return 1;
        }
    }

    /** A message whose bytes can be read as MIDI: it starts with a status byte,
        holds every data byte its status needs, and each of them is below 0x80.
        Anything else came broken from the port and is dropped whole, so that
        no byte of it is ever used as a channel, controller or key. */
    bool isWhole (Byte const* data, int size) noexcept
    {
        if (data == nullptr || size < 1 || data[0] < 0x80)
            return false;

        auto const need = lengthOf (data[0]);
        if (size < need)
            return false;

        for (int i = 1; i < need; ++i)
            if (data[i] >= 0x80)
                return false;

        return true;
    }

    /** Song position, clock, start, continue and stop, and active sensing:
        they go no further than the clock, from any input. */
    bool isTiming (Byte status) noexcept
    {
        return status == 0xF2 || status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC
            || status == 0xFE;
    }

    /** Tenths of a BPM, for comparing tempos without the error of a decimal
        tenth in binary (120.1 - 120.0 is a little less than 0.1). */
    long long tenths (double bpm) { return std::llround (bpm * 10.0); }

    /** The followed input's clock, song position, start, continue and stop.
        `t` is the arrival time in ms. Under portLock. */
    void followClock (Engine& e, Byte const* data, double t)
    {
        auto& c = e.clock;

        switch (data[0])
        {
            case 0xF2:  // song position, in sixteenth notes
            {
                auto const p = (int64_t) data[1] + 128 * (int64_t) data[2];
                e.clockPulses = 6 * p;
                c.locateTo.store (juce::jmax (0.0, (double) p / 4.0));
                break;
            }

            case 0xF8:  // one pulse, 24 a beat
            {
                c.followMs.store (t);
                c.followBeat.store ((double) e.clockPulses / pulsesPerBeat);
                ++e.clockPulses;

                if (e.lastPulseMs >= 0.0)
                {
                    auto const gap = t - e.lastPulseMs;
                    if (gap > shortestGapMs && gap < longestGapMs)
                    {
                        e.pulseGaps[(size_t) (e.pulseGapCount % pulsesPerBeat)] = gap;
                        ++e.pulseGapCount;

                        // The count only matters up to a full ring and modulo its
                        // size: keep it in 24 ... 47 so that it never overflows.
                        if (e.pulseGapCount >= 2 * pulsesPerBeat)
                            e.pulseGapCount -= pulsesPerBeat;
                    }
                }
                e.lastPulseMs = t;

                if (e.pulseGapCount >= pulsesPerBeat)
                {
                    auto beatMs = 0.0;
                    for (auto const g : e.pulseGaps)
                        beatMs += g;

                    auto const bpm = std::round (60000.0 / beatMs * 10.0) / 10.0;
                    if (std::abs (tenths (bpm) - tenths (e.followedBpm)) >= 1)
                    {
                        e.followedBpm = bpm;
                        c.tempoNow.store (rig::clampTempo (bpm));
                    }
                }
                break;
            }

            case 0xFA:  // start: from the top, measuring anew
                e.pulseGapCount = 0;
                e.lastPulseMs = -1.0;
                e.followedBpm = 0.0;
                e.clockPulses = 0;
                c.followBeat.store (-1.0);
                c.locateTo.store (0.0);
                c.transport.store (TransportRequest::play);  // last: the block that takes it finds the locate
                break;

            case 0xFB:  // continue
                c.transport.store (TransportRequest::play);
                break;

            case 0xFC:  // stop: the next pulse measures no gap
                c.transport.store (TransportRequest::stop);
                c.followBeat.store (-1.0);
                e.lastPulseMs = -1.0;
                break;

            default:
                break;
        }
    }
}

//==============================================================================
void Engine::takePortMessage (juce::String const& port, juce::MidiMessage const& message)
{
    auto const* data = message.getRawData();
    auto const size = message.getRawDataSize();

    if (! isWhole (data, size))
        return;

    auto const status = data[0];

    // The arrival time, read before waiting for another input's message.
    auto const t = status != 0xF8 ? 0.0 : clock.now ? clock.now() : juce::Time::getMillisecondCounterHiRes();

    const juce::ScopedLock lock (portLock);

    // 1. The clock of the followed input. No input is followed while the name is empty.
    if (followPort.isNotEmpty() && port == followPort)
        followClock (*this, data, t);

    // 2. Timing goes no further.
    if (isTiming (status))
        return;

    auto const type = status & 0xF0;

    // 3. Key learn.
    if (type == 0x90 && data[2] > 0 && onKeyLearned)
        learnedKey.store (data[1]);

    // 4. Program change.
    if (type == 0xC0)
        programChange.store (data[1]);

    // 5. Control change, for the timer. One slot stays free: with 511 waiting,
    //    the change is lost for the timer (it still reaches the rivers).
    if (type == 0xB0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        ccQueue.prepareToWrite (1, start1, size1, start2, size2);
        if (size1 > 0)
        {
            auto& entry = ccSlots[(size_t) start1];
            entry.channel = (status & 0x0F) + 1;
            entry.number = data[1];
            entry.value = data[2];
            ccQueue.finishedWrite (1);
        }
    }

    // 6. The rivers: the input's own, then every input's, and only while prepared.
    if (! prepared.load())
        return;

    if (port == everyInput)
        return;

    auto const own = portRivers.find (port);
    if (own == portRivers.end() || own->second == nullptr)
        return;

    own->second->collector.addMessageToQueue (message);

    if (auto const all = portRivers.find (everyInput); all != portRivers.end() && all->second != nullptr)
        all->second->collector.addMessageToQueue (message);
}

} // namespace varo::moravel
