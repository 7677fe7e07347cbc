/*
 * Opens the system's MIDI ports by name and carries messages both ways. Incoming messages go from
 * JUCE's callback straight to onMessage with the name of their port. Outgoing blocks pass through
 * a PortSink, which records their note-offs in a ledger before the output's own thread gets them
 * to send on time. When the sink closes, that ledger supplies the note-offs the stopped thread no
 * longer sends. Which ports open and close is settled by the reconcile and openFirst templates.
 */
#include "app/MoravelPorts.h"

#include <limits>

namespace varo::moravel
{
namespace
{
    // Below every finite time, so the first note-off of a key replaces it and a finite cut-off in
    // takeFrom skips it.
    constexpr double kNone = -std::numeric_limits<double>::infinity();

    /** One opened MIDI output. Its background thread sends the queued blocks at
        their times while the sink exists. */
    class PortSink final : public MidiSink
    {
    public:
        explicit PortSink (std::unique_ptr<juce::MidiOutput> opened) : output (std::move (opened))
        {
            output->startBackgroundThread();
        }

        ~PortSink() override
        {
            // The thread throws its queue away when it stops; the note-offs in it
            // go out now, so that nothing keeps sounding on the far side.
            auto const from = juce::Time::getMillisecondCounterHiRes() - ports::kUnsentMarginMs;
            // The cut-off is read before this stop, so however long the stop takes, nothing
            // dropped meanwhile falls before it. Closing at 10000 ms gives 9950: a note-off due at
            // 9960 is sent now, one due at 9940 counts as gone out.
            output->stopBackgroundThread();
            for (auto const& message : ledger.takeFrom (from))
                output->sendMessageNow (message);
            output = nullptr;
        }

        void send (juce::MidiBuffer const& messages, double sampleRate, double lateMs) override
        {
            if (messages.isEmpty())
                return;
            auto const start = juce::Time::getMillisecondCounterHiRes() + lateMs;
            // Noted before it is queued, and with the same start time, so the thread never holds a
            // note-off the ledger doesn't know.
            ledger.note (messages, start, sampleRate);
            output->sendBlockOfMessages (messages, start, sampleRate);
        }

        std::unique_ptr<juce::MidiOutput> output;

    private:
        ports::NoteOffLedger ledger;
    };
} // namespace

//==============================================================================

Devices::Devices() = default;

Devices::~Devices()
{
    // No names means every open input is stopped and erased while the members its callback uses
    // still exist.
    listenTo ({});
}

juce::StringArray Devices::inputs() const
{
    juce::StringArray names;
    for (auto const& device : juce::MidiInput::getAvailableDevices())
        names.add (device.name);
    return names;
}

juce::StringArray Devices::outputs() const
{
    juce::StringArray names;
    for (auto const& device : juce::MidiOutput::getAvailableDevices())
        names.add (device.name);
    return names;
}

void Devices::listenTo (juce::StringArray const& names)
{
    // Nothing to open: don't ask the system for its devices.
    auto const available = names.isEmpty() ? juce::Array<juce::MidiDeviceInfo>() : juce::MidiInput::getAvailableDevices();

    ports::reconcile<juce::MidiInput> (
        openInputs, available, names,
        [this] (juce::MidiDeviceInfo const& device)
        {
            // Null when the device won't open; reconcile then tries the next device of that name.
            auto input = juce::MidiInput::openDevice (device.identifier, this);
            if (input != nullptr)
                input->start();
            return input;
        },
        [] (juce::MidiInput& input) { input.stop(); });
}

std::unique_ptr<MidiSink> Devices::openOutput (juce::String const& name)
{
    auto output = ports::openFirst<juce::MidiOutput> (juce::MidiOutput::getAvailableDevices(), name,
                                                      [] (juce::MidiDeviceInfo const& device)
                                                      { return juce::MidiOutput::openDevice (device.identifier); });
    if (output == nullptr)
        return {};
    return std::make_unique<PortSink> (std::move (output));
}

void Devices::handleIncomingMidiMessage (juce::MidiInput* source, juce::MidiMessage const& message)
{
    // JUCE calls this on its MIDI input thread, so onMessage must not count on the message thread.
    if (onMessage && source != nullptr)
        onMessage (source->getName(), message);
}

//==============================================================================

namespace ports
{
    NoteOffLedger::NoteOffLedger()
    {
        for (auto& time : due)
            time.store (kNone, std::memory_order_relaxed);
    }

    void NoteOffLedger::note (juce::MidiBuffer const& block, double startMs, double sampleRate) noexcept
    {
        // Written as a negation so that NaN is turned away along with zero and negative rates.
        if (! (sampleRate > 0.0))
            return;
        auto const msPerSample = 1000.0 / sampleRate;

        for (auto const metadata : block)
        {
            auto const* data = metadata.data;
            if (metadata.numBytes < 3)
                continue;
            auto const status = data[0] & 0xf0;
            auto const isOff = status == 0x80 || (status == 0x90 && data[2] == 0);
            if (! isOff)
                continue;

            // Channel 2, key 60 gives 1 * 128 + 60 = 188; takeFrom turns 188 back into channel 188
            // / 128 + 1 = 2 and key 188 % 128 = 60.
            auto const index = (size_t) ((data[0] & 0x0f) * 128 + (data[1] & 0x7f));
            auto const time = startMs + msPerSample * metadata.samplePosition;
            auto& slot = due[index];
            auto seen = slot.load (std::memory_order_relaxed);
            // Keeps the later time: a failed exchange reloads `seen`, and the loop ends once the
            // slot holds this time or a later one. Relaxed order is enough, as no other data hangs
            // on the slot.
            while (time > seen && ! slot.compare_exchange_weak (seen, time, std::memory_order_relaxed)) {}
        }
    }

    std::vector<juce::MidiMessage> NoteOffLedger::takeFrom (double fromMs)
    {
        std::vector<juce::MidiMessage> offs;
        for (size_t index = 0; index < due.size(); ++index)
        {
            // Reads and empties the slot in one step, so times before the cut-off are cleared too.
            auto const time = due[index].exchange (kNone, std::memory_order_relaxed);
            if (time >= fromMs)
                offs.push_back (juce::MidiMessage::noteOff ((int) (index / 128) + 1, (int) (index % 128)));
        }
        return offs;
    }
} // namespace ports

} // namespace varo::moravel
