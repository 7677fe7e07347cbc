#pragma once

// Plays a whole rig offline under a RealtimeProbe: the engine is prepared as
// the command line prepares it (2 in, 2 out unless asked otherwise, 48000 Hz,
// blocks of 512), the
// transport runs, and after a warm-up the probe counts what the audio thread
// does in the blocks that follow.
//
// With a fake port hub the rig gets one MIDI input, "KEYS", and one MIDI
// output, "SYNTH", that sends MIDI clock and gets the keyboard's messages
// through a MIDI gate; between blocks (not counted) the keyboard plays a note
// every eight blocks, held for four, and moves the modulation wheel now and
// then, and when asked sends one long system-exclusive message halfway through.
// Without one the engine has no ports (NoPorts), as an offline render.
//
// Given a take folder, a take is armed into it before the transport starts,
// so that every counted block is recorded (a file per sounding field and one
// of the whole mix); the take is finished after the counting.

#include <juce_data_structures/juce_data_structures.h>

#include "RealtimeProbe.h"

namespace varo::moravel
{
class Maker;
}

namespace varo::moravel::test
{
struct RealtimeRunOptions
{
    int warmUpBlocks = 200;
    int blocks = 10000;
    bool fakeHub = false;
    bool longSysex = false;  // with the fake hub: a system-exclusive message of 1,000 bytes halfway
    int channels = 2;        // audio channels in and out
    juce::File takeFolder;   // when set, every counted block is recorded into a take there
};

struct RealtimeRunResult
{
    RealtimeCounts counts;
    int fields = 0;           // FIELDs in the rig
    int fieldsPlaying = 0;    // of those, fields with a live node
    int nodes = 0;            // nodes in the engine's graph
    int blocks = 0;           // blocks counted
    float peak = 0.0f;        // the loudest sample of the counted blocks
    int takeFiles = 0;        // files of the take (with a take folder)
    bool takeRecorded = false;  // the take recorded every counted block
    juce::String problem;     // why the rig could not be played as asked, else empty
};

/** Plays the rig (a copy of it) on a new engine of the maker, counting with the probe. */
RealtimeRunResult runUnderProbe (Maker& maker, juce::ValueTree const& tree, RealtimeProbe& probe,
                                 RealtimeRunOptions const& options);

/** The port names the fake hub offers. */
extern char const* const kKeysInput;
extern char const* const kSynthOutput;

} // namespace varo::moravel::test
