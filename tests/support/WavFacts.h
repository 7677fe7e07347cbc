#pragma once

// What a WAV file written by the program holds, and what a folder of them
// holds, read back for the tests.

#include <juce_audio_formats/juce_audio_formats.h>

namespace varo::moravel::test
{
struct Wav
{
    juce::int64 frames = -1;  // -1 when the file can't be read as a WAV
    int channels = 0;
    int bits = 0;
    double rate = 0.0;
    float peak = 0.0f;  // over every channel; 0 unless the samples were read
};

/** Reads the file's format and, unless withSamples is false (a long file), its peak. */
Wav readWav (juce::File const& file, bool withSamples = true);

/** Writes a short WAV file of silence (the frames given, 2 channels of 16
    bits at 44100 Hz): an earlier render that a test expects to find again.
    True when it was written. */
bool writeWav (juce::File const& file, int frames);

/** The names of what a folder holds (files and folders), sorted ignoring
    case: a stems folder, an export folder. */
juce::StringArray namesIn (juce::File const& folder);

} // namespace varo::moravel::test
