/*
 * Builds a fresh engine on the given ports, loads the rig, then feeds it one block at a time,
 * opening the probe only around the counted calls. The loop's own work (keyboard messages, test
 * signal, peak reading) stays outside the probe, so it never shows in the counts. Problems met
 * while loading are gathered as text and the run goes on, so a caller must check that text before
 * trusting the numbers.
 */
#include "RealtimeRun.h"

#include <cmath>
#include <memory>

#include "engine/MoravelEngine.h"
#include "fakes/FakePortHub.h"

namespace varo::moravel::test
{
// These names serve both as the fake hub's port names and inside the rig's port and gate entries,
// so the two sides agree.
char const* const kKeysInput = "KEYS";
char const* const kSynthOutput = "SYNTH";

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;

    /** The rig with the keyboard's input, a clocked output and a MIDI gate between them. */
    juce::ValueTree withPorts (juce::ValueTree tree)
    {
        // A ValueTree is a handle to shared data, so this edits the caller's tree in place: pass a
        // copy. A rig without the container is left without the port, and no error is raised.
        if (auto ports = tree.getChildWithName (rig::PORTS); ports.isValid())
        {
            juce::ValueTree out { rig::PORT };
            out.setProperty (rig::dir, "out", nullptr);
            out.setProperty (rig::name, kSynthOutput, nullptr);
            out.setProperty (rig::on, true, nullptr);
            out.setProperty (rig::clock, true, nullptr);
            ports.appendChild (out, nullptr);
        }

        if (auto gates = tree.getChildWithName (rig::GATES); gates.isValid())
        {
            gates.appendChild (rig::makeGate (rig::kMidi, juce::String ("midiin:") + kKeysInput,
                                              juce::String ("midiout:") + kSynthOutput),
                               nullptr);
        }
        return tree;
    }

    /** What the keyboard does before block b (fake hub only). */
    void play (FakePortHub& hub, int b, int sysexAt)
    {
        if (b == sysexAt)
        {
            juce::HeapBlock<juce::uint8> body (1000, true);
            body[0] = 0x7D;
            hub.deliverNow (kKeysInput, juce::MidiMessage::createSysExMessage (body.get(), 1000));
        }

        // The key holds for eight blocks, so the note-off at b % 8 == 4 matches its note-on:
        // blocks 0 and 4 both give 48, blocks 8 and 12 give 49. After 72 it wraps, at block 200.
        auto const key = 48 + (b / 8) % 25;
        if (b % 8 == 0)
            hub.deliverNow (kKeysInput, juce::MidiMessage::noteOn (1, key, (juce::uint8) 100));
        else if (b % 8 == 4)
            hub.deliverNow (kKeysInput, juce::MidiMessage::noteOff (1, key));
        if (b % 50 == 25)
            hub.deliverNow (kKeysInput, juce::MidiMessage::controllerEvent (1, 1, (b / 50) % 128));
    }

    // When given, keyboard is the same hub as ports; null means nobody plays.
    RealtimeRunResult run (Maker& maker, PortHub& ports, FakePortHub* keyboard, juce::ValueTree const& tree,
                           RealtimeProbe& probe, RealtimeRunOptions const& options)
    {
        RealtimeRunResult result;
        Engine engine (maker, ports);
        engine.prepareFor (options.channels, options.channels, kRate, kBlock);
        engine.loadRigTree (tree, "RIG");
        engine.prepareFor (options.channels, options.channels, kRate, kBlock);

        for (auto const& f : rig::container (engine.rigTree, rig::FIELDS))
        {
            ++result.fields;
            auto const uid = rig::getString (f, rig::uid);
            if (engine.fieldNode (uid) != nullptr)
                ++result.fieldsPlaying;
            else
                result.problem << rig::getString (f, rig::product) << " IS " << engine.fieldWhy (uid) << "; ";
        }
        for (auto const& [uid, why] : engine.gateErrors)
            result.problem << "GATE " << uid << ": " << why << "; ";
        result.nodes = engine.graph.getNumNodes();

        // The products are loaded now: the probe learns where they lie.
        probe.refresh();
        // A probe may be reused, so counts from an earlier run are dropped here.
        probe.reset();

        if (options.takeFolder != juce::File())
        {
            engine.armTake (options.takeFolder);
            if (engine.takeState.load() != TakeState::armed)
                result.problem << "NO TAKE WAS ARMED; ";
            result.takeFiles = (int) engine.takeWriters.size() + (engine.mainWriter != nullptr ? 1 : 0);
        }

        engine.clock.transport.store (TransportRequest::play);

        juce::AudioBuffer<float> block (options.channels, kBlock);
        juce::MidiBuffer midi;
        // Room reserved up front; clear() in the loop keeps it, so the buffer need not grow for
        // short messages.
        midi.ensureSize (4096);

        auto const total = options.warmUpBlocks + options.blocks;
        for (int b = 0; b < total; ++b)
        {
            // With 200 warm-up and 10000 counted blocks the long message comes before block 5200,
            // well inside the counted part. The -1 matches no block.
            if (keyboard != nullptr)
                play (*keyboard, b, options.longSysex ? options.warmUpBlocks + options.blocks / 2 : -1);

            // An interface input that carries a little sound, as a live input would.
            for (int c = 0; c < options.channels; ++c)
                for (int i = 0; i < kBlock; ++i)
                    block.setSample (c, i, 0.1f * std::sin (0.05f * (float) (b * kBlock + i)));
            midi.clear();

            auto const counted = b >= options.warmUpBlocks;
            if (counted)
                probe.start();
            engine.processBlock (block, midi);
            if (counted)
            {
                // Stopped before the peak is read. The block now holds the engine's output, which
                // is why the input is written anew each time round.
                probe.stop();
                result.peak = juce::jmax (result.peak, block.getMagnitude (0, kBlock));
            }
        }

        if (options.takeFolder != juce::File())
        {
            // Warm-up blocks are in the take too: 50 + 1000 blocks of 512 must give 537600
            // samples. Read before the stop request, since the block after it ends the take.
            result.takeRecorded = engine.takeState.load() == TakeState::recording
                               && engine.takeSamples.load() == (std::int64_t) total * kBlock;
            engine.clock.transport.store (TransportRequest::stop);
            engine.processBlock (block, midi);  // ends the take
            engine.finishTake();
        }

        result.blocks = options.blocks;
        result.counts = probe.counts();
        return result;
    }
} // namespace

RealtimeRunResult runUnderProbe (Maker& maker, juce::ValueTree const& tree, RealtimeProbe& probe,
                                 RealtimeRunOptions const& options)
{
    if (options.fakeHub)
    {
        // The engine goes before its hub.
        FakePortHub hub ({ kKeysInput }, { kSynthOutput });
        return run (maker, hub, &hub, withPorts (tree.createCopy()), probe, options);
    }

    NoPorts none;
    return run (maker, none, nullptr, tree.createCopy(), probe, options);
}

} // namespace varo::moravel::test
