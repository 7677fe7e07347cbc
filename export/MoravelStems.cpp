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

    using Trouble = StemOutcome::Trouble;
} // namespace

/** One stem on its way to the disk: written beside its file, which it
    replaces only once it is whole and committed. The file there stays as
    it was until then, and for good when the stem can't be written whole. */
class StemFile
{
public:
    StemFile (juce::File const& target, juce::String const& name, double rate)
        : file (target), temp (target, true)
    {
        outcome.name = name;
        outcome.fileName = target.getFileName();
        outcome.trouble = Trouble::cantOpen;
        // The stems folder itself is made as the first stem takes its place.
        if (target.getParentDirectory().exists() && ! target.getParentDirectory().isDirectory())
        {
            outcome.trouble = Trouble::noFolder;
            return;
        }
        if (target.isDirectory())
            return;
        if (! temp.allowed())
        {
            outcome.trouble = Trouble::cantReplace;  // a read-only stem from before stays
            return;
        }
        auto stream = std::make_unique<juce::FileOutputStream> (temp.file(), kWriteBuffer);
        if (! stream->openedOk())
            return;
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, kChannels, kBits, {}, 0));
        if (writer != nullptr)
        {
            out = stream.release();  // the writer owns it now
            outcome.trouble = Trouble::none;
        }
    }

    void write (juce::AudioBuffer<float> const& block, int n)
    {
        if (outcome.silent && block.getMagnitude (0, n) > 0.0f)
            outcome.silent = false;
        if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (block, 0, n))
        {
            writer.reset();
            failed = true;
        }
        frames += n;
    }

    /** Whether there was a file in the stem's place before it was written. */
    bool hadFile() const { return earlier; }

    /** Closes the file and tells whether every frame got there (and it
        may still take its file's place): Trouble::none then, and commit()
        puts it in place. */
    StemOutcome finish()
    {
        if (outcome.trouble != Trouble::none)
            return kept();

        // The header goes in front, so the stream's end is the file's size
        // when every byte got to the disk (a short write leaves no error).
        juce::int64 expected = -1;
        if (writer != nullptr && writer->flush())
            expected = out->getPosition();
        writer.reset();  // writes the header again and closes the file
        auto const whole = ! failed && expected >= frames * kChannels * (kBits / 8)
                           && temp.file().getSize() == expected;
        if (! whole)
            outcome.trouble = Trouble::incomplete;
        else if (! files::mayReplace (temp.replaced()))
            outcome.trouble = Trouble::cantReplace;
        return outcome.trouble == Trouble::none ? outcome : kept();
    }

    /** Puts a whole stem in its file's place: false, the file there as it was, when it can't. */
    bool commit() { return temp.commit(); }

    /** The stem's file. */
    juce::File const& target() const { return file; }

private:
    /** The outcome of a stem that isn't in place: the file there, if any, is from before. */
    StemOutcome kept()
    {
        outcome.earlierKept = file.existsAsFile();
        return outcome;
    }

    juce::File file;
    bool const earlier = file.exists();
    files::Replacement temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::OutputStream* out = nullptr;  // owned by the writer
    juce::int64 frames = 0;
    bool failed = false;
    StemOutcome outcome;
};

namespace
{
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

RenderedStems::RenderedStems() = default;
RenderedStems::~RenderedStems() = default;
RenderedStems::RenderedStems (RenderedStems&&) noexcept = default;
RenderedStems& RenderedStems::operator= (RenderedStems&&) noexcept = default;

bool RenderedStems::commit()
{
    for (size_t i = 0; i < files.size(); ++i)
    {
        auto& outcome = outcomes[i];
        if (outcome.trouble != Trouble::none)
            continue;
        auto const hadFile = files[i]->hadFile();
        if (! files[i]->commit())
        {
            problem = files[i]->target();
            return false;
        }
        outcome.made = ! hadFile;
    }
    return true;
}

juce::StringArray RenderedStems::newFiles() const
{
    juce::StringArray names;
    for (size_t i = 0; i < files.size(); ++i)
        if (outcomes[i].trouble == Trouble::none && ! files[i]->hadFile())
            names.add (outcomes[i].fileName);
    return names;
}

void RenderedStems::drop()
{
    files.clear();
}

std::vector<StemOutcome> renderStems (Engine const& live, exporter::PluginSource& catalog, std::vector<Strip> const& strips,
                                      juce::File const& stemsFolder, int bars, double rate,
                                      std::function<bool()> const& stopped)
{
    auto rendered = renderWholeStems (live, catalog, strips, stemsFolder, bars, rate, stopped);
    for (size_t i = 0; i < rendered.files.size(); ++i)
    {
        auto& outcome = rendered.outcomes[i];
        if (outcome.trouble != Trouble::none)
            continue;
        if (rendered.files[i]->commit())
            outcome.made = ! rendered.files[i]->hadFile();
        else
        {
            outcome.trouble = Trouble::cantReplace;
            outcome.earlierKept = rendered.files[i]->target().existsAsFile();
        }
    }
    return rendered.outcomes;
}

RenderedStems renderWholeStems (Engine const& live, exporter::PluginSource& catalog, std::vector<Strip> const& strips,
                                juce::File const& stemsFolder, int bars, double rate,
                                std::function<bool()> const& stopped)
{
    auto const fileFor = [&stemsFolder, rate] (juce::String const& name)
    { return std::make_unique<StemFile> (stemsFolder.getChildFile (juce::File::createLegalFileName (name) + ".wav"), name, rate); };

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
        stem->file = fileFor (stemName (++number, s));
        node->tapPosition.store (0);
        node->tap = &stem->block;
        stems.push_back (std::move (stem));
    }
    auto mix = fileFor ("MAIN OUT (THE WHOLE MIX)");

    engine.clock.locateTo.store (0.0);
    engine.clock.transport.store (1);

    auto const whole = renderOffline (engine, stemLength (bars, rig::tempoOf (live.rigTree), rate), kBlock, kChannels,
                   [&] (juce::AudioBuffer<float> const& block, int n)
                   {
                       if (stopped && stopped())
                           return false;
                       // Each tap takes one block at a time and starts again at 0.
                       for (auto& stem : stems)
                       {
                           stem->file->write (stem->block, n);
                           stem->block.clear();
                           stem->node->tapPosition.store (0);
                       }
                       mix->write (block, n);
                       return true;
                   });

    for (auto& stem : stems)
        stem->node->tap = nullptr;

    // A render that was stopped leaves no stem: their files go unnamed.
    RenderedStems rendered;
    if (! whole && stopped && stopped())
        return rendered;
    for (auto& stem : stems)
    {
        rendered.outcomes.push_back (stem->file->finish());
        rendered.files.push_back (std::move (stem->file));
    }
    rendered.outcomes.push_back (mix->finish());
    rendered.files.push_back (std::move (mix));
    return rendered;
}

juce::StringArray stemNotes (std::vector<StemOutcome> const& stems)
{
    auto const total = juce::String ((int) stems.size());
    juce::StringArray notes;

    auto const namesOf = [&stems] (auto const& pick, juce::String StemOutcome::*name)
    {
        juce::StringArray names;
        for (auto const& s : stems)
            if (pick (s))
                names.add (s.*name);
        return names;
    };

    for (auto const& [trouble, why] : { std::pair (Trouble::noFolder, "the folder STEMS couldn't be made"),
                                        std::pair (Trouble::cantOpen, "no file could be opened for writing there"),
                                        std::pair (Trouble::incomplete, "the disk was full (or a file size limit was reached) before the file was whole"),
                                        std::pair (Trouble::cantReplace, "the finished file couldn't take the place of the one there") })
    {
        auto const names = namesOf ([trouble = trouble] (StemOutcome const& s) { return s.trouble == trouble; }, &StemOutcome::name);
        if (! names.isEmpty())
            notes.add (juce::String (names.size()) + " OF " + total + " STEMS COULDN'T BE WRITTEN (" + names.joinIntoString (", ")
                       + "): " + why);
    }

    auto const kept = namesOf ([] (StemOutcome const& s) { return s.earlierKept; }, &StemOutcome::fileName);
    if (! kept.isEmpty())
        notes.add ("STEMS FROM BEFORE (" + kept.joinIntoString (", ") + "): an earlier export's, which this one couldn't replace; "
                   + (kept.size() == 1 ? "it is" : "they are") + " not of this set");

    auto const silent = namesOf ([] (StemOutcome const& s) { return s.trouble == Trouble::none && s.silent; }, &StemOutcome::name);
    if (! silent.isEmpty())
        notes.add ((silent.size() == 1 ? "SILENT STEM " : "SILENT STEMS ") + silent.joinIntoString (", ")
                   + ": silent from start to end; an offline render plays no MIDI and no inputs, so what waits for them stays silent");
    return notes;
}

} // namespace varo::moravel::live
