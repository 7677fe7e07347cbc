#include "export/MoravelStems.h"

#include <cmath>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/MoravelEngine.h"
#include "engine/graph/MoravelFieldNode.h"
#include "engine/MoravelRender.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/rig/MoravelRig.h"

namespace varo::moravel::live
{
namespace
{
    constexpr int kChannels = 2;
    constexpr int kBlock = 512;
    constexpr int kBits = 24;
    constexpr int kWriteBuffer = 32768;

    /** One stem on its way to the disk: written beside its file, which it
        replaces only once it is whole. */
    class StemFile
    {
    public:
        StemFile (juce::File const& target, double rate)
            : file (target), temp (target)
        {
            if (! temp.allowed())
                return;
            auto stream = std::make_unique<juce::FileOutputStream> (temp.file(), kWriteBuffer);
            if (! stream->openedOk())
                return;
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), rate, kChannels, kBits, {}, 0));
            if (writer != nullptr)
                out = stream.release();  // the writer owns it now
        }

        void write (juce::AudioBuffer<float> const& block, int n)
        {
            if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (block, 0, n))
            {
                writer.reset();
                failed = true;
            }
            frames += n;
        }

        /** Closes the file and puts it in place when every frame got there;
            otherwise no stem of that name is left. */
        void finish()
        {
            // The header goes in front, so the stream's end is the file's size
            // when every byte got to the disk (a short write leaves no error).
            juce::int64 expected = -1;
            if (writer != nullptr && writer->flush())
                expected = out->getPosition();
            writer.reset();  // writes the header again and closes the file
            auto const whole = ! failed && expected >= frames * kChannels * (kBits / 8)
                               && temp.file().getSize() == expected;
            if (! (whole && temp.commit()) && temp.allowed())
                file.deleteFile();
        }

    private:
        juce::File file;
        files::Replacement temp;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::OutputStream* out = nullptr;  // owned by the writer
        juce::int64 frames = 0;
        bool failed = false;
    };

    struct Stem
    {
        FieldNode* node = nullptr;
        juce::AudioBuffer<float> block { kChannels, kBlock };
        std::unique_ptr<StemFile> file;
    };
}

juce::int64 stemLength (int bars, double tempo, double rate)
{
    // The whole numerator first: 8 bars at 90 BPM are 1024000 samples, not one more.
    auto const exact = std::ceil ((double) bars * 240.0 * rate / tempo);
    return std::isfinite (exact) && exact > 0.0 ? (juce::int64) exact : 0;  // a tempo of "nan" renders nothing
}

juce::String stemName (int number, Strip const& strip)
{
    return juce::String (number).paddedLeft ('0', 2) + " " + strip.shortName() + (strip.ret ? " (RETURN)" : "");
}

void renderStems (Engine const& live, exporter::PluginSource& catalog, std::vector<Strip> const& strips,
                  juce::File const& stemsFolder, int bars, double rate)
{
    auto const fileFor = [&stemsFolder] (juce::String const& name)
    { return stemsFolder.getChildFile (juce::File::createLegalFileName (name) + ".wav"); };

    // The engine goes before its hub.
    NoPorts hub;
    Engine engine (catalog, hub);
    engine.prepareFor (kChannels, kChannels, rate, kBlock);
    engine.loadRigTree (live.rigTree.createCopy(), "EXPORT");
    engine.prepareFor (kChannels, kChannels, rate, kBlock);

    std::vector<std::unique_ptr<Stem>> stems;
    int number = 0;
    for (auto const& s : strips)
    {
        auto* node = engine.fieldNode (s.uid);
        if (node == nullptr || s.isMidiTool())
            continue;
        auto stem = std::make_unique<Stem>();
        stem->node = node;
        stem->block.clear();
        stem->file = std::make_unique<StemFile> (fileFor (stemName (++number, s)), rate);
        node->tapPosition.store (0);
        node->tap = &stem->block;
        stems.push_back (std::move (stem));
    }
    StemFile mix (fileFor ("MAIN OUT (THE WHOLE MIX)"), rate);

    engine.clock.locateTo.store (0.0);
    engine.clock.transport.store (1);

    renderOffline (engine, stemLength (bars, rig::tempoOf (live.rigTree), rate), kBlock, kChannels,
                   [&] (juce::AudioBuffer<float> const& block, int n)
                   {
                       // Each tap takes one block at a time and starts again at 0.
                       for (auto& stem : stems)
                       {
                           stem->file->write (stem->block, n);
                           stem->block.clear();
                           stem->node->tapPosition.store (0);
                       }
                       mix.write (block, n);
                       return true;
                   });

    for (auto& stem : stems)
        stem->node->tap = nullptr;
    for (auto& stem : stems)
        stem->file->finish();
    mix.finish();
}

} // namespace varo::moravel::live
