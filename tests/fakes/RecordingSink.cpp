/*
 * Keeps the MIDI messages passed to a sink in storage sized at construction, so recording never
 * grows a container. send() hands each buffer to record(), which copies every message into the
 * next free slot and then raises the count; events() and messages() copy out what lies below
 * size(). The log is held through a shared_ptr, so a holder can still read it after the sink is
 * gone.
 */
#include "fakes/RecordingSink.h"

#include <algorithm>
#include <cstring>

namespace varo::moravel::test
{
SinkLog::SinkLog (juce::String port, int capacity, int poolBytes)
    : portName (std::move (port)),
      store (size_t (std::max (0, capacity))),
      pool (size_t (std::max (0, poolBytes)))
{
}

// Needs one caller at a time, because count is read and later stored back and poolUsed is a plain
// variable. An empty buffer still advances sendCount.
void SinkLog::record (juce::MidiBuffer const& messages, double sampleRate, double lateMs) noexcept
{
    auto const send = sendCount.load (std::memory_order_relaxed);
    auto used = count.load (std::memory_order_relaxed);
    for (auto const m : messages)
    {
        if (used >= int (store.size()))
        {
            overflowCount.fetch_add (1, std::memory_order_relaxed);
            continue;
        }
        auto& e = store[size_t (used)];
        e = SentEvent {};
        e.size = m.numBytes;
        std::memcpy (e.bytes, m.data, size_t (std::min (3, m.numBytes)));
        if (m.numBytes > 3)
        {
            // With a 10-byte pool and 6 used, a 4-byte message fits exactly; a 5-byte one keeps
            // its event, true size and first three bytes only.
            if (poolUsed + m.numBytes <= int (pool.size()))
            {
                std::memcpy (pool.data() + poolUsed, m.data, size_t (m.numBytes));
                e.poolOffset = poolUsed;
                poolUsed += m.numBytes;
            }
            else
            {
                droppedCount.fetch_add (1, std::memory_order_relaxed);
            }
        }
        e.samplePosition = m.samplePosition;
        e.sampleRate = sampleRate;
        e.lateMs = lateMs;
        e.send = send;
        // Released last, so a reader that acquires the new count sees the finished event and its
        // pool bytes.
        count.store (++used, std::memory_order_release);
    }
    sendCount.store (send + 1, std::memory_order_release);
}

SentEvent SinkLog::event (int index) const
{
    jassert (index >= 0 && index < size());
    return store[size_t (index)];
}

std::vector<SentEvent> SinkLog::events() const
{
    auto const n = size();
    return { store.begin(), store.begin() + n };
}

// Long messages without pool bytes are left out, so indices can differ from those of events().
// Timestamps are sample positions, not seconds.
std::vector<juce::MidiMessage> SinkLog::messages() const
{
    std::vector<juce::MidiMessage> result;
    auto const n = size();
    for (int i = 0; i < n; ++i)
    {
        auto const& e = store[size_t (i)];
        if (e.size <= 3)
            result.emplace_back (e.bytes, e.size, double (e.samplePosition));
        else if (e.poolOffset >= 0)
            result.emplace_back (pool.data() + e.poolOffset, e.size, double (e.samplePosition));
    }
    return result;
}

RecordingSink::RecordingSink (juce::String port, int capacity)
    : shared (std::make_shared<SinkLog> (std::move (port), capacity))
{
}

RecordingSink::RecordingSink (std::shared_ptr<SinkLog> log) : shared (std::move (log))
{
    jassert (shared != nullptr);
}

RecordingSink::~RecordingSink()
{
    // Closed first, so onDestroyed already finds the log closed.
    shared->close();
    if (onDestroyed)
        onDestroyed();
}

void RecordingSink::send (juce::MidiBuffer const& messages, double sampleRate, double lateMs)
{
    shared->record (messages, sampleRate, lateMs);
}

} // namespace varo::moravel::test
