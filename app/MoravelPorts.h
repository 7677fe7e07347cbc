#pragma once

// The MIDI port hub on the computer's MIDI devices. The engine decides which
// inputs to listen to and which outputs to open; the hub only opens and closes
// the system ports, delivers incoming messages by port name, and schedules the
// outgoing blocks of each opened output. Ports are known by name only; two
// devices of the same name are one port.

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "engine/MoravelInterfaces.h"

namespace varo::moravel
{
class Devices final : public PortHub,
                      public juce::MidiInputCallback
{
public:
    Devices();

    /** Closes every input before the hub goes. */
    ~Devices() override;

    juce::StringArray inputs() const override;
    juce::StringArray outputs() const override;
    void listenTo (juce::StringArray const& names) override;
    std::unique_ptr<MidiSink> openOutput (juce::String const& name) override;

    void handleIncomingMidiMessage (juce::MidiInput* source, juce::MidiMessage const& message) override;

    /** The inputs being listened to, at most one per name. Message thread. */
    std::map<juce::String, std::unique_ptr<juce::MidiInput>> openInputs;

    JUCE_DECLARE_NON_COPYABLE (Devices)
};

namespace ports
{
    /** Brings the open inputs to the names: closes each open input whose name
        is not among them, then opens, in the system's order, each available
        device whose name is among them and not yet open. A device that fails to
        open leaves the name to the next device of that name; an input already
        open under a listed name is left untouched. */
    template <typename Input>
    void reconcile (std::map<juce::String, std::unique_ptr<Input>>& open,
                    juce::Array<juce::MidiDeviceInfo> const& available,
                    juce::StringArray const& names,
                    std::function<std::unique_ptr<Input> (juce::MidiDeviceInfo const&)> const& openDevice,
                    std::function<void (Input&)> const& stop)
    {
        for (auto it = open.begin(); it != open.end();)
        {
            if (names.contains (it->first))
            {
                ++it;
                continue;
            }
            stop (*it->second);
            it = open.erase (it);
        }

        for (auto const& device : available)
        {
            if (! names.contains (device.name) || open.count (device.name) != 0)
                continue;
            if (auto input = openDevice (device))
                open.emplace (device.name, std::move (input));
        }
    }

    /** The first available device of that name that opens, or null. */
    template <typename Output>
    std::unique_ptr<Output> openFirst (juce::Array<juce::MidiDeviceInfo> const& available, juce::String const& name,
                                       std::function<std::unique_ptr<Output> (juce::MidiDeviceInfo const&)> const& openDevice)
    {
        for (auto const& device : available)
            if (device.name == name)
                if (auto output = openDevice (device))
                    return output;
        return {};
    }

    /** The note-offs an output has been handed, with the time each is due.
        When the output closes, its sending thread throws away whatever is still
        queued; the note-offs among those are sent at once instead, so that no
        note is left hanging. Recording is lock-free and allocation-free, for
        the audio thread. */
    class NoteOffLedger
    {
    public:
        NoteOffLedger();

        /** Notes the note-offs (note-ons of velocity 0 included) of a block
            handed to the output to start at `startMs` on the high-resolution
            millisecond counter, each due at its sample position at the rate. */
        void note (juce::MidiBuffer const& block, double startMs, double sampleRate) noexcept;

        /** The note-offs due at `fromMs` or later, in channel and key order, as
            note-offs of velocity 0; afterwards the ledger is empty. */
        std::vector<juce::MidiMessage> takeFrom (double fromMs);

    private:
        // The latest due time per channel and key, at (channel - 1) * 128 + key;
        // minus infinity for none.
        std::array<std::atomic<double>, 16 * 128> due;
    };

    /** How long before the moment an output starts closing a queued message
        may still be unsent: the sending thread picks a message up 20 ms ahead
        of its time and drops it when told to stop meanwhile. */
    constexpr double kUnsentMarginMs = 50.0;

} // namespace ports
} // namespace varo::moravel
