#include "fakes/FakePortHub.h"

namespace varo::moravel::test
{
FakePortHub::FakePortHub() : FakePortHub ({}, {}) {}

FakePortHub::FakePortHub (juce::StringArray inputs, juce::StringArray outputs)
    : presentInputs (std::move (inputs)), presentOutputs (std::move (outputs))
{
    thread = std::thread ([this] { run(); });
}

FakePortHub::~FakePortHub()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

juce::StringArray FakePortHub::inputs() const
{
    std::lock_guard<std::mutex> guard (lock);
    return presentInputs;
}

juce::StringArray FakePortHub::outputs() const
{
    std::lock_guard<std::mutex> guard (lock);
    return presentOutputs;
}

void FakePortHub::listenTo (juce::StringArray const& names)
{
    std::unique_lock<std::mutex> guard (lock);
    history.push_back (names);
    open.clear();
    for (auto const& name : names)
        if (presentInputs.contains (name))
            open.addIfNotAlreadyThere (name);

    // A port closed here must not deliver once this returns.
    if (! isDeliveryThread())
        idle.wait (guard, [this] { return ! inFlight; });
}

std::unique_ptr<MidiSink> FakePortHub::openOutput (juce::String const& name)
{
    std::lock_guard<std::mutex> guard (lock);
    requests.add (name);
    if (! presentOutputs.contains (name))
        return {};
    auto log = std::make_shared<SinkLog> (name);
    logs.push_back (log);
    return std::make_unique<RecordingSink> (std::move (log));
}

void FakePortHub::setInputs (juce::StringArray names)
{
    std::lock_guard<std::mutex> guard (lock);
    presentInputs = std::move (names);
    for (int i = open.size(); --i >= 0;)
        if (! presentInputs.contains (open[i]))
            open.remove (i);
}

void FakePortHub::setOutputs (juce::StringArray names)
{
    std::lock_guard<std::mutex> guard (lock);
    presentOutputs = std::move (names);
}

juce::StringArray FakePortHub::listening() const
{
    std::lock_guard<std::mutex> guard (lock);
    return open;
}

juce::StringArray FakePortHub::lastListen() const
{
    std::lock_guard<std::mutex> guard (lock);
    return history.empty() ? juce::StringArray {} : history.back();
}

std::vector<juce::StringArray> FakePortHub::listenHistory() const
{
    std::lock_guard<std::mutex> guard (lock);
    return history;
}

juce::StringArray FakePortHub::openRequests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return requests;
}

std::vector<std::shared_ptr<SinkLog const>> FakePortHub::sinks() const
{
    std::lock_guard<std::mutex> guard (lock);
    return { logs.begin(), logs.end() };
}

std::vector<std::shared_ptr<SinkLog const>> FakePortHub::sinksOn (juce::String const& name) const
{
    std::lock_guard<std::mutex> guard (lock);
    std::vector<std::shared_ptr<SinkLog const>> result;
    for (auto const& log : logs)
        if (log->port() == name)
            result.push_back (log);
    return result;
}

int FakePortHub::openSinks (juce::String const& name) const
{
    int n = 0;
    for (auto const& log : sinksOn (name))
        if (! log->closed())
            ++n;
    return n;
}

void FakePortHub::deliver (juce::String const& port, juce::MidiMessage const& message)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        queue.push_back ({ port, message });
    }
    wake.notify_all();
}

void FakePortHub::flush()
{
    jassert (! isDeliveryThread());
    std::unique_lock<std::mutex> guard (lock);
    idle.wait (guard, [this] { return stopping || (queue.empty() && ! inFlight); });
}

bool FakePortHub::deliverNow (juce::String const& port, juce::MidiMessage const& message)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        if (! open.contains (port))
        {
            ++droppedCount;
            return false;
        }
        ++deliveredCount;
    }
    hand (port, message);
    return true;
}

int FakePortHub::delivered() const
{
    std::lock_guard<std::mutex> guard (lock);
    return deliveredCount;
}

int FakePortHub::dropped() const
{
    std::lock_guard<std::mutex> guard (lock);
    return droppedCount;
}

void FakePortHub::hand (juce::String const& port, juce::MidiMessage message)
{
    if (message.getTimeStamp() == 0.0)
        message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    if (onMessage)
        onMessage (port, message);
}

void FakePortHub::run()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! queue.empty(); });
        if (stopping)
            break;

        auto next = std::move (queue.front());
        queue.pop_front();
        if (! open.contains (next.port))
        {
            ++droppedCount;
            idle.notify_all();
            continue;
        }

        ++deliveredCount;
        inFlight = true;
        guard.unlock();
        hand (next.port, next.message);
        guard.lock();
        inFlight = false;
        idle.notify_all();
    }
    idle.notify_all();
}

} // namespace varo::moravel::test
