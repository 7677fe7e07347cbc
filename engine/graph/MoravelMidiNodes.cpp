/*
 * Moves MIDI into, through and out of the graph while keeping track of started notes so that they
 * can be ended. The gate records which keys each incoming note came out as, and a later note-off
 * ends exactly those even if the shape has changed since. The two sending nodes mark sounding
 * notes in a flag table and send the outstanding note-offs when they are released or destroyed.
 * The receiving node drains a collector once per block and holds back learned controllers. Each
 * node gathers its events in a buffer of its own, given its room in the constructor.
 */
#include "engine/graph/MoravelMidiNodes.h"

#include <cmath>

namespace varo::moravel
{
namespace
{
    // Reserved up front so that ordinary blocks need no allocation during processing.
    constexpr int assemblyCapacity = 8192;   // bytes held ready in each node's own MIDI buffers

    // From 0xF0 up the low four bits are part of the message type, not a channel, so channel
    // filtering and rewriting must leave these messages alone.
    bool isSystem (juce::uint8 status) noexcept { return status >= 0xF0; }

    void addBytes (juce::MidiBuffer& into, int time, juce::uint8 a)
    {
        into.addEvent (&a, 1, time);
    }

    void addBytes (juce::MidiBuffer& into, int time, juce::uint8 a, juce::uint8 b, juce::uint8 c)
    {
        juce::uint8 const bytes[3] = { a, b, c };
        into.addEvent (bytes, 3, time);
    }

    // Song position pointer for a beat, in sixteenths.
    void addSongPosition (juce::MidiBuffer& into, double beat)
    {
        // Rounds down to the sixteenth already reached, then sends 14 bits with the low seven
        // first. Beat 40.1 gives 160, sent as 0x20 and 0x01.
        auto const p = (juce::int64) std::floor (beat * 4.0);
        addBytes (into, 0, 0xF2, (juce::uint8) (p & 0x7F), (juce::uint8) ((p >> 7) & 0x7F));
    }

    // Copies a channel message into `bytes` with its channel replaced (`channel` 1 to 16);
    // returns its length.
    int onChannel (juce::uint8 (&bytes)[3], juce::uint8 const* data, int size, int channel) noexcept
    {
        auto const count = juce::jmin (size, 3);
        for (int i = 0; i < count; ++i)
            bytes[i] = data[i];
        // Needs at least one byte and no system message: on channel 1, 0x93 rightly becomes 0x90,
        // but 0xF8 would turn into 0xF0.
        bytes[0] = (juce::uint8) ((data[0] & 0xF0) | (channel - 1));
        return count;
    }

    // Ends every marked note and sends the block at once; used as an outlet or box goes.
    void sendEndings (NoteFlags& sounding, MidiSink* sink, double sampleRate)
    {
        if (sink == nullptr)
            return;
        juce::MidiBuffer endings;
        // This also clears the flags, so a release followed by destruction sends the endings just
        // once.
        endNotes (sounding, endings, 0);
        if (! endings.isEmpty())
            sink->send (endings, sampleRate, 0.0);
    }
}

NoteEvent NoteEvent::read (juce::uint8 const* data, int size) noexcept
{
    NoteEvent e;
    if (data == nullptr || size < 1)
        return e;

    auto const type = data[0] & 0xF0;
    if (type != 0x80 && type != 0x90)
        return e;

    // Only note messages are checked here; other types have already returned with the kind they
    // were constructed with.
    if (size < 3 || data[1] >= 0x80 || data[2] >= 0x80)
    {
        e.kind = malformed;
        return e;
    }

    // Counted from 0, so it can index the tables directly, whereas the gate's settings count
    // channels from 1.
    e.channel = data[0] & 0x0F;
    e.key = data[1];
    e.velocity = data[2];
    // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
    e.kind = type == 0x90 && e.velocity > 0 ? on : off;
    return e;
}

// Returns true for a note-on alone. A repeated note-on sets the same flag again, so endNotes later
// writes one ending for it.
bool followNote (NoteFlags& flags, juce::uint8 const* data, int size) noexcept
{
    auto const note = NoteEvent::read (data, size);
    if (note.kind == NoteEvent::on)
        flags[(size_t) note.channel][(size_t) note.key] = true;
    else if (note.kind == NoteEvent::off)
        flags[(size_t) note.channel][(size_t) note.key] = false;
    return note.kind == NoteEvent::on;
}

void endNotes (NoteFlags& flags, juce::MidiBuffer& into, int time)
{
    for (size_t channel = 0; channel < flags.size(); ++channel)
        for (size_t key = 0; key < flags[channel].size(); ++key)
            if (flags[channel][key])
            {
                addBytes (into, time, (juce::uint8) (0x80 | channel), (juce::uint8) key, 0);
                flags[channel][key] = false;
            }
}

//==============================================================================
MidiGate::MidiGate() : Plumbing (BusesProperties())
{
    setShape ({});
    built.ensureSize (assemblyCapacity);
}

// Values are stored unchecked, because processBlock clamps each number when it loads it.
void MidiGate::setShape (MidiShape const& shape) noexcept
{
    channel.store (shape.channel);
    channelOut.store (shape.channelOut);
    transpose.store (shape.transpose);
    lowest.store (shape.lowest);
    highest.store (shape.highest);
    velLow.store (shape.velLow);
    velHigh.store (shape.velHigh);
    velFixed.store (shape.velFixed);
    octDown.store (shape.octDown);
    octUp.store (shape.octUp);
}

// Ends the keys on the channel stored when they started, not the one set now. Channel 3 gives
// status 0x82. A negative key marks a free slot, and freeing each slot as it is ended makes a
// second call write nothing.
void MidiGate::endHeld (Held& record, juce::MidiBuffer& into, int time)
{
    auto const status = (juce::uint8) (record.channel < 1 ? 0x80 : 0x80 + juce::jmin (record.channel, 16) - 1);
    for (auto& key : record.notes)
    {
        if (key < 0)
            continue;
        addBytes (into, time, status, (juce::uint8) (key & 0x7F), 0);
        key = -1;
    }
}

void MidiGate::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();

    // The shape as it stands for this block, each value kept within its range.
    auto const open = on.load();
    // 0 lets all channels through; likewise an output channel of 0 keeps the incoming one and a
    // fixed velocity of 0 keeps the played one.
    auto const filter = juce::jlimit (0, 16, channel.load());
    auto const outChannel = juce::jlimit (0, 16, channelOut.load());
    auto const shift = juce::jlimit (-48, 48, transpose.load());
    auto const keyLow = juce::jlimit (0, 127, lowest.load());
    auto const keyHigh = juce::jlimit (0, 127, highest.load());
    auto const softest = juce::jlimit (1, 127, velLow.load());
    auto const hardest = juce::jlimit (1, 127, velHigh.load());
    auto const fixed = juce::jlimit (0, 127, velFixed.load());
    auto const below = octDown.load();
    auto const above = octUp.load();

    built.clear();

    // Runs only in the block where the gate closes, and puts the endings at sample 0, ahead of
    // that block's events.
    if (! open && wasOpen)
        for (auto& keys : held)
            for (auto& record : keys)
                endHeld (record, built, 0);
    wasOpen = open;

    for (auto const event : midi)
    {
        auto const* data = event.data;
        auto const size = event.numBytes;
        auto const t = event.samplePosition;
        if (size < 1 || data[0] < 0x80)
            continue;

        auto const note = NoteEvent::read (data, size);
        if (note.kind == NoteEvent::malformed)
            continue;

        // An ending always ends what its key started, whatever the shape says now.
        if (note.kind == NoteEvent::off)
        {
            // Looked up by the incoming channel and key, so a 60 that was sent as 67 is ended by
            // the note-off for 60. This has to come before the channel filter and the open check,
            // or changing either would leave notes hanging.
            endHeld (held[(size_t) note.channel][(size_t) note.key], built, t);
            continue;
        }

        auto const system = isSystem (data[0]);
        auto const c = system ? 0 : (data[0] & 0x0F) + 1;
        if (! system && filter >= 1 && c != filter)
            continue;

        if (note.kind == NoteEvent::on)
        {
            if (! open || note.key < keyLow || note.key > keyHigh || note.velocity < softest || note.velocity > hardest)
                continue;

            auto& record = held[(size_t) note.channel][(size_t) note.key];
            // A key struck again without a note-off first ends what it started before; otherwise
            // the slots would be overwritten and the old keys never ended.
            endHeld (record, built, t);

            auto const o = outChannel > 0 ? outChannel : c;
            record.channel = o;
            auto const status = (juce::uint8) (0x90 + juce::jmin (o, 16) - 1);
            auto const velocity = (juce::uint8) juce::jmin (fixed > 0 ? fixed : note.velocity, 127);
            auto slot = 0;
            auto const send = [&] (int k)
            {
                // A key outside the MIDI range is dropped and takes no slot. With no shift and the
                // upper octave on, 120 is sent while 132 is not.
                if (k < 0 || k > 127)
                    return;
                addBytes (built, t, status, (juce::uint8) k, velocity);
                record.notes[slot++] = k;
            };

            // With a shift of 7 and both octaves on, key 60 comes out as 67, 55 and 79.
            auto const k = note.key + shift;
            send (k);
            if (below)
                send (k - 12);
            if (above)
                send (k + 12);
            continue;
        }

        // Notes have been dealt with by now; a closed gate drops everything else too, system
        // messages included.
        if (! open)
            continue;

        if (! system && outChannel > 0)
        {
            juce::uint8 bytes[3] = {};
            built.addEvent (bytes, onChannel (bytes, data, size, outChannel), t);
        }
        else
            built.addEvent (data, size, t);
    }

    // Replaced only now, since the loop above was still reading from it. The -1 takes events to
    // the end of the buffer.
    midi.clear();
    midi.addEvents (built, 0, -1, 0);
}

//==============================================================================
RiverIn::RiverIn (juce::String const& portName, LearnTable const* learnedTable, double sampleRate)
    : Plumbing (BusesProperties()),
      port (portName),
      learned (learnedTable)
{
    // Ready before anything can be queued, whatever rate the engine has now.
    collectorRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    collector.reset (collectorRate);
    incoming.ensureSize (assemblyCapacity);
}

// The test is written as a negation so that NaN is turned away along with zero and negative rates.
// Resetting the collector also discards messages still queued in it.
void RiverIn::prepareToPlay (double rate, int)
{
    // Not at a rate that is no rate: the collector keeps the one it has.
    if (! (rate > 0.0))
        return;
    collectorRate = rate;
    collector.reset (collectorRate);
}

void RiverIn::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();

    auto const n = buffer.getNumSamples();
    // An empty block leaves queued messages in the collector for the next one.
    if (n <= 0)
        return;

    incoming.clear();
    collector.removeNextBlockOfMessages (incoming, n);

    for (auto const event : incoming)
    {
        auto const* data = event.data;
        if (learned != nullptr && event.numBytes >= 3 && (data[0] & 0xF0) == 0xB0 && data[1] < 0x80)
        {
            // 128 controllers per channel: controller 7 on the second channel is entry 135. The
            // check on data[1] keeps the index at 2047 or below.
            auto const index = (size_t) (data[0] & 0x0F) * 128 + data[1];
            if ((*learned)[index].load (std::memory_order_relaxed))
                continue;
        }
        midi.addEvent (data, event.numBytes, event.samplePosition);
    }
}

//==============================================================================
Outlet::Outlet (juce::String const& portName, Clock const* clockSource, std::unique_ptr<Sink> portSink)
    : Plumbing (BusesProperties()),
      port (portName),
      transport (clockSource),
      sink (std::move (portSink))
{
    out.ensureSize (assemblyCapacity);
}

Outlet::~Outlet()
{
    // The sink is still alive in the destructor's body, so the last note-offs can go out.
    sendEndings (sounding, sink.get(), sampleRate);
}

void Outlet::prepareToPlay (double rate, int)
{
    if (rate > 0.0)
        sampleRate = rate;
}

void Outlet::releaseResources()
{
    sendEndings (sounding, sink.get(), sampleRate);
}

void Outlet::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    out.clear();

    auto const clockOn = clock.load();
    if (clockOn && transport != nullptr)
    {
        auto const& t = *transport;
        auto const beat = t.blockBeat;
        auto const endBeat = t.blockEndBeat;

        if (std::isfinite (beat) && std::isfinite (endBeat))
        {
            if (t.started)
            {
                // At or before beat 0 a plain start is enough. Later, the position must come
                // before the continue message, because the receiver resumes from the position it
                // was last given.
                if (beat <= 0.0)
                {
                    addBytes (out, 0, 0xFA);
                }
                else
                {
                    addSongPosition (out, beat);
                    addBytes (out, 0, 0xFB);
                }
            }
            else if (t.located && t.blockPlaying)
            {
                addSongPosition (out, beat);
            }

            if (t.stopped)
                addBytes (out, 0, 0xFC);

            if (t.blockPlaying && beat < endBeat && t.bpm > 0.0)
            {
                // Clock ticks run at 24 per beat over a half-open range. From beat 1.0 to 1.1 the
                // ticks are 24, 25 and 26, and a block starting at 1.1 begins with 27, so none is
                // lost or doubled. The small offset keeps a tick whose beat lies a rounding error
                // above it.
                auto const first = (juce::int64) std::ceil (beat * 24.0 - 0.0000001);
                auto const end = (juce::int64) std::ceil (endBeat * 24.0 - 0.0000001);
                auto const lastSample = juce::jmax (t.blockSamples - 1, 0);
                auto const samplesPerBeat = t.blockRate * 60.0 / t.bpm;
                for (auto i = first; i < end; ++i)
                {
                    // At 48000 Hz and 120 bpm a beat is 24000 samples, so tick 25 in a block
                    // starting at beat 1.0 falls on sample 1000. The clamp below keeps rounding
                    // from placing a tick outside the block.
                    auto const at = std::floor (((double) i / 24.0 - beat) * samplesPerBeat + 0.000001);
                    addBytes (out, (int) juce::jlimit (0.0, (double) lastSample, at), 0xF8);
                }
            }
        }
    }

    // Turning the clock off while the transport plays sends one stop, so the receiver isn't left
    // running without ticks.
    if (! clockOn && wasClock && transport != nullptr && transport->blockPlaying)
        addBytes (out, 0, 0xFC);
    wasClock = clockOn;

    for (auto const event : midi)
    {
        if (event.numBytes < 1 || event.data[0] < 0x80)
            continue;
        auto const note = NoteEvent::read (event.data, event.numBytes);
        if (note.kind == NoteEvent::malformed)
            continue;
        // Flags follow what is really passed on, which is what sendEndings relies on later.
        followNote (sounding, event.data, event.numBytes);
        out.addEvent (event.data, event.numBytes, event.samplePosition);
    }
    midi.clear();

    if (! out.isEmpty() && sink != nullptr)
    {
        auto lateMs = late.load();
        // NaN fails the first comparison, so it becomes 0 just as negative and infinite values do.
        if (! (lateMs >= 0.0) || ! std::isfinite (lateMs))
            lateMs = 0.0;
        sink->send (out, sampleRate, lateMs);
    }
}

//==============================================================================
HardwareNode::HardwareNode (juce::String const& productName, std::unique_ptr<MidiSink> portSink, int hwChannel)
    : Plumbing (stereo()),
      name (productName),
      sink (std::move (portSink)),
      channel (juce::jlimit (0, 16, hwChannel))
{
    block.ensureSize (assemblyCapacity);
}

HardwareNode::~HardwareNode()
{
    sendEndings (sounding, sink.get(), sampleRate);
}

void HardwareNode::prepareToPlay (double rate, int)
{
    if (rate > 0.0)
        sampleRate = rate;
}

void HardwareNode::releaseResources()
{
    sendEndings (sounding, sink.get(), sampleRate);
}

// Audio is left untouched; only the MIDI is taken out and sent.
void HardwareNode::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
        return;

    block.clear();
    for (auto const event : midi)
    {
        auto const* data = event.data;
        auto const size = event.numBytes;
        if (size < 1 || data[0] < 0x80 || NoteEvent::read (data, size).kind == NoteEvent::malformed)
            continue;

        if (channel > 0 && ! isSystem (data[0]))
        {
            juce::uint8 bytes[3] = {};
            auto const count = onChannel (bytes, data, size, channel);
            // Follows the rewritten bytes, so the endings go to the channel the notes were sent
            // on. With channel 1 set, a note arriving as 0x94 is marked under index 0, not 4.
            followNote (sounding, bytes, count);
            block.addEvent (bytes, count, event.samplePosition);
        }
        else
        {
            followNote (sounding, data, size);
            block.addEvent (data, size, event.samplePosition);
        }
    }
    midi.clear();

    if (sink != nullptr && ! block.isEmpty())
        sink->send (block, sampleRate, 0.0);
}

} // namespace varo::moravel
