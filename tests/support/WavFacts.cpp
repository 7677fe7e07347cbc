#include "support/WavFacts.h"

namespace varo::moravel::test
{
Wav readWav (juce::File const& file, bool withSamples)
{
    Wav wav;
    juce::WavAudioFormat format;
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

juce::StringArray namesIn (juce::File const& folder)
{
    juce::StringArray names;
    for (auto const& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (true);
    return names;
}

} // namespace varo::moravel::test
