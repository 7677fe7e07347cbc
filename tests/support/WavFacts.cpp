/*
 * Reads the facts of a WAV back through JUCE's reader, writes silent ones, and lists folders.
 */
#include "support/WavFacts.h"

namespace varo::moravel::test
{
Wav readWav (juce::File const& file, bool withSamples)
{
    Wav wav;
    juce::WavAudioFormat format;
    // The true has the stream deleted when no reader can be made; otherwise the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return wav;

    wav.frames = reader->lengthInSamples;
    wav.channels = (int) reader->numChannels;
    wav.bits = (int) reader->bitsPerSample;
    wav.rate = reader->sampleRate;
    if (withSamples && wav.frames > 0)
    {
        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) wav.frames);
        reader->read (&samples, 0, (int) wav.frames, 0, true, true);
        wav.peak = samples.getMagnitude (0, (int) wav.frames);
    }
    return wav;
}

bool writeWav (juce::File const& file, int frames)
{
    // FileOutputStream appends to an existing file, so the old one must go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat format;
    // The writer takes the stream over only on success; until the release below, an early return
    // still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();  // the writer owns it now
    // For 0 frames the buffer still has one, while the count written stays 0.
    juce::AudioBuffer<float> silence (2, juce::jmax (1, frames));
    silence.clear();
    return writer->writeFromAudioSampleBuffer (silence, 0, frames);
}

juce::StringArray namesIn (juce::File const& folder)
{
    juce::StringArray names;
    for (auto const& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    // The disk lists entries in no fixed order.
    names.sort (true);
    return names;
}

} // namespace varo::moravel::test
