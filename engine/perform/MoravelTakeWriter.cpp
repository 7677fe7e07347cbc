#include "engine/perform/MoravelTakeWriter.h"

#include "engine/perform/MoravelTakeFiles.h"
#include "engine/rig/MoravelReplace.h"

namespace varo::moravel
{
namespace
{
    constexpr int idleWaitMs = 10;
    constexpr int silenceFrames = 4096;
} // namespace

TakeWriter::TakeWriter (std::unique_ptr<takefiles::TakeFile> file, juce::TimeSliceThread& threadToUse, int queueFrames)
    : TakeWriter (file.get(), file.get(), threadToUse, queueFrames)
{
    file.release();  // owned as the writer
}

TakeWriter::TakeWriter (juce::AudioFormatWriter* writerToOwn, juce::TimeSliceThread& threadToUse, int queueFrames)
    : TakeWriter (writerToOwn, nullptr, threadToUse, queueFrames)
{
}

TakeWriter::TakeWriter (juce::AudioFormatWriter* writerToOwn, takefiles::TakeFile* ownFile, juce::TimeSliceThread& threadToUse,
                        int queueFrames)
    : writer (writerToOwn),
      takeFile (ownFile),
      thread (threadToUse),
      rate (writer != nullptr ? writer->getSampleRate() : 0.0),
      fifo (juce::jmax (2, queueFrames)),
      queue (2, juce::jmax (2, queueFrames)),
      silence (2, silenceFrames)
{
    queue.clear();
    silence.clear();
    lastHeaderMs = juce::Time::getMillisecondCounter();
    thread.addTimeSliceClient (this);
}

TakeWriter::~TakeWriter()
{
    close();
}

bool TakeWriter::write (float const* const* channels, int numFrames) noexcept
{
    if (numFrames <= 0)
        return true;

    auto const at = offered.fetch_add (numFrames, std::memory_order_relaxed);
    auto const open = gapFrames.load (std::memory_order_relaxed);
    auto const published = gapsPublished.load (std::memory_order_relaxed);
    auto const ringFull = open > 0 && published - gapsTaken.load (std::memory_order_acquire) >= (std::uint32_t) gapRing;

    if (fifo.getFreeSpace() < numFrames || ringFull)
    {
        // The block is dropped; its place stays open as a gap that grows
        // until frames fit again.
        if (open == 0)
            gapStart.store (at, std::memory_order_relaxed);
        gapFrames.store (open + numFrames, std::memory_order_relaxed);
        lost.fetch_add (numFrames, std::memory_order_relaxed);
        return false;
    }

    if (open > 0)
    {
        // The gap goes out before the frames after it.
        gaps[published % gapRing] = { gapStart.load (std::memory_order_relaxed), open };
        gapsPublished.store (published + 1, std::memory_order_release);
        gapFrames.store (0, std::memory_order_relaxed);
    }

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numFrames, start1, size1, start2, size2);
    for (int c = 0; c < 2; ++c)
    {
        if (size1 > 0)
            queue.copyFrom (c, start1, channels[c], size1);
        if (size2 > 0)
            queue.copyFrom (c, start2, channels[c] + size1, size2);
    }
    fifo.finishedWrite (size1 + size2);
    return true;
}

int TakeWriter::useTimeSlice()
{
    auto const wrote = drain();

    auto const now = juce::Time::getMillisecondCounter();
    if (now - lastHeaderMs >= headerEveryMs)
    {
        lastHeaderMs = now;
        // Rewrites the header for the frames written so far.
        if (! failed && writer != nullptr)
            writer->flush();
    }
    return wrote ? 0 : idleWaitMs;
}

bool TakeWriter::drain()
{
    // The frames ready first, then the gaps: a gap before any of them was
    // published before them.
    auto const ready = fifo.getNumReady();
    auto taken = gapsTaken.load (std::memory_order_relaxed);
    auto const published = gapsPublished.load (std::memory_order_acquire);

    auto any = false;
    int done = 0;
    for (;;)
    {
        std::int64_t room = ready - done;
        if (taken != published)
        {
            auto const gap = gaps[taken % gapRing];
            auto const before = gap.start - placed;
            if (before <= 0)
            {
                writeSilence (gap.frames);
                gapsTaken.store (++taken, std::memory_order_release);
                any = true;
                continue;
            }
            room = juce::jmin (room, before);
        }
        if (room <= 0)
            break;

        int start1, size1, start2, size2;
        fifo.prepareToRead ((int) room, start1, size1, start2, size2);
        if (size1 > 0)
            writeFrames (queue.getReadPointer (0, start1), queue.getReadPointer (1, start1), size1);
        if (size2 > 0)
            writeFrames (queue.getReadPointer (0, start2), queue.getReadPointer (1, start2), size2);
        // What can't be written any more is let go, so that the queue never fills.
        fifo.finishedRead (size1 + size2);
        done += size1 + size2;
        any = true;
    }
    return any;
}

void TakeWriter::writeFrames (float const* left, float const* right, int frames)
{
    placed += frames;
    if (failed || writer == nullptr)
        return;

    float const* channels[2] = { left, right };
    if (writer->writeFromFloatArrays (channels, 2, frames))
        onDisk.fetch_add (frames);
    else
        fail (takeFile != nullptr && takeFile->failure() != 0 ? files::causeOf (takeFile->failure())
                                                              : juce::String ("THE FILE REFUSED THE SOUND"));
}

void TakeWriter::writeSilence (std::int64_t frames)
{
    while (frames > 0)
    {
        auto const n = (int) juce::jmin<std::int64_t> (frames, silenceFrames);
        writeFrames (silence.getReadPointer (0), silence.getReadPointer (1), n);
        frames -= n;
    }
}

void TakeWriter::fail (juce::String const& why)
{
    if (! failed)
        firstProblem = why;
    failed = true;
}

juce::String TakeWriter::problem() const
{
    auto text = firstProblem;
    if (text.isEmpty() && lost.load() > 0)
        text = "THE DISK COULDN'T KEEP UP: " + juce::String ((double) lost.load() / juce::jmax (1.0, rate), 1)
             + " S FILLED WITH SILENCE";
    if (headerProblem.isNotEmpty())
        text = text.isEmpty() ? headerProblem : text + "; " + headerProblem;
    return text;
}

void TakeWriter::close()
{
    if (closed)
        return;
    closed = true;

    thread.removeTimeSliceClient (this);  // waits for a slice under way
    while (drain())
    {
    }

    // A drop at the very end: its silence keeps the file as long as the take.
    if (auto const open = gapFrames.exchange (0); open > 0)
        writeSilence (open);

    if (takeFile != nullptr)
    {
        // The header says what the file holds: whole frames up to a failed
        // write. A header that can't be written leaves the file as it is (its
        // take folder stays marked, and the next start mends it).
        headerRight = takeFile->flush();
        if (! headerRight)
            headerProblem = "ITS HEADER COULDN'T BE PUT RIGHT (" + files::causeOf (takeFile->headerFailure())
                          + "), THE NEXT START MENDS IT";
        onDisk.store (takeFile->frames());
    }

    writer.reset();  // closes the file
}

} // namespace varo::moravel
