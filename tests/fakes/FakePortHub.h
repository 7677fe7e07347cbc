#pragma once

// A MIDI port source for tests. Its inputs and outputs are names a test sets;
// it records what it was told to listen to and which outputs were opened, and
// it delivers incoming messages the way a MIDI input thread does: from a
// thread of its own, only for inputs that are open at that moment, each
// message stamped with the arrival time in seconds on the high-resolution
// millisecond counter (as JUCE's MIDI inputs do). A message that already
// carries a non-zero stamp keeps it, so a test can script arrival times.
//
// listenTo() waits for a message being delivered to finish, as closing a real
// input does: once it returns, a port it closed delivers nothing more. So the
// onMessage callback must not wait for whoever calls listenTo().

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/MoravelInterfaces.h"
#include "fakes/RecordingSink.h"

namespace varo::moravel::test
{
class FakePortHub final : public PortHub
{
public:
    FakePortHub();
    FakePortHub (juce::StringArray inputs, juce::StringArray outputs);
    ~FakePortHub() override;

    juce::StringArray inputs() const override;
    juce::StringArray outputs() const override;
    void listenTo (juce::StringArray const& names) override;
    std::unique_ptr<MidiSink> openOutput (juce::String const& name) override;

    /** Changes the ports present. An open input that is no longer present closes. */
    void setInputs (juce::StringArray names);
    void setOutputs (juce::StringArray names);

    /** The inputs open now (each name once). */
    juce::StringArray listening() const;
    /** The list given to the last listenTo(), as given, and every list so far. */
    juce::StringArray lastListen() const;
    std::vector<juce::StringArray> listenHistory() const;

    /** Every name openOutput() was asked for, opened or not. */
    juce::StringArray openRequests() const;
    /** The logs of every sink opened, in order; a log outlives its sink. */
    std::vector<std::shared_ptr<SinkLog const>> sinks() const;
    /** The logs of the sinks opened on one output. */
    std::vector<std::shared_ptr<SinkLog const>> sinksOn (juce::String const& name) const;
    /** Sinks on that output not yet destroyed. */
    int openSinks (juce::String const& name) const;

    /** Queues a message; the hub's thread delivers it if the port is open then. */
    void deliver (juce::String const& port, juce::MidiMessage const& message);
    /** Waits until every queued message was delivered or dropped. Not from onMessage. */
    void flush();
    /** Delivers on the calling thread at once; false when the port is not open. */
    bool deliverNow (juce::String const& port, juce::MidiMessage const& message);

    /** Messages handed to onMessage, and messages dropped for a closed port. */
    int delivered() const;
    int dropped() const;

    /** True on the hub's delivery thread. */
    bool isDeliveryThread() const { return std::this_thread::get_id() == thread.get_id(); }

private:
    struct Pending
    {
        juce::String port;
        juce::MidiMessage message;
    };

    void run();
    void hand (juce::String const& port, juce::MidiMessage message);

    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;

    juce::StringArray presentInputs;
    juce::StringArray presentOutputs;
    juce::StringArray open;
    std::vector<juce::StringArray> history;
    juce::StringArray requests;
    std::vector<std::shared_ptr<SinkLog>> logs;

    std::deque<Pending> queue;
    bool inFlight = false;
    bool stopping = false;
    int deliveredCount = 0;
    int droppedCount = 0;

    std::thread thread;
};

} // namespace varo::moravel::test
