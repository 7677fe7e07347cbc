#pragma once

// A MIDI output for tests: it keeps what it was sent instead of sending it.
// Recording never allocates: the store is sized when the sink is made. One
// thread writes (the audio thread, or the message thread once when an outlet
// goes); any thread may read what was published so far.
//
// What was recorded lives in a SinkLog shared between the sink and whoever
// asks for it, so a test can still read it after the engine destroyed the sink.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/MoravelInterfaces.h"

namespace varo::moravel::test
{
/** One message as a sink received it. */
struct SentEvent
{
    std::uint8_t bytes[3] {};   // the first bytes of the message (all of a short one)
    int size = 0;               // the message's full length in bytes
    int poolOffset = -1;        // where a longer message's bytes are kept; -1 when dropped or short
    int samplePosition = 0;
    double sampleRate = 0.0;
    double lateMs = 0.0;
    int send = 0;               // which send() call brought it, counting from 0
};

/** What one sink was sent. */
class SinkLog
{
public:
    static constexpr int kDefaultCapacity = 4096;
    static constexpr int kDefaultPoolBytes = 16384;

    explicit SinkLog (juce::String port = {}, int capacity = kDefaultCapacity, int poolBytes = kDefaultPoolBytes);

    /** Stores every message of the block. One writer thread; never allocates. */
    void record (juce::MidiBuffer const& messages, double sampleRate, double lateMs) noexcept;

    juce::String const& port() const { return portName; }

    /** Events published so far. */
    int size() const { return count.load (std::memory_order_acquire); }
    SentEvent event (int index) const;
    std::vector<SentEvent> events() const;

    /** The messages, each stamped with its sample position; a long message
        whose bytes did not fit the pool is left out. */
    std::vector<juce::MidiMessage> messages() const;

    /** Calls of send() so far, messages that found no room, and long messages
        whose bytes were dropped (they are still counted as events). */
    int sends() const { return sendCount.load (std::memory_order_acquire); }
    int overflow() const { return overflowCount.load (std::memory_order_acquire); }
    int droppedBytes() const { return droppedCount.load (std::memory_order_acquire); }

    /** True once the sink that wrote here was destroyed. */
    bool closed() const { return isClosed.load (std::memory_order_acquire); }
    void close() { isClosed.store (true, std::memory_order_release); }

private:
    juce::String const portName;
    std::vector<SentEvent> store;
    std::vector<std::uint8_t> pool;
    int poolUsed = 0;
    std::atomic<int> count { 0 };
    std::atomic<int> sendCount { 0 };
    std::atomic<int> overflowCount { 0 };
    std::atomic<int> droppedCount { 0 };
    std::atomic<bool> isClosed { false };
};

/** The sink: records into its log. */
class RecordingSink final : public MidiSink
{
public:
    explicit RecordingSink (juce::String port = {}, int capacity = SinkLog::kDefaultCapacity);
    explicit RecordingSink (std::shared_ptr<SinkLog> log);
    ~RecordingSink() override;

    void send (juce::MidiBuffer const& messages, double sampleRate, double lateMs) override;

    SinkLog const& log() const { return *shared; }
    std::shared_ptr<SinkLog const> sharedLog() const { return shared; }

    /** Called from the destructor, after the log was closed. */
    std::function<void()> onDestroyed;

private:
    std::shared_ptr<SinkLog> shared;
};

} // namespace varo::moravel::test
