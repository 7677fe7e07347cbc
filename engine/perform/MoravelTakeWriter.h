#pragma once

// The writer of one take file. The audio thread copies each block into a
// queue made when the writer is made (a lock-free single-reader,
// single-writer ring); the take thread empties it into the file, and brings
// the WAV header up to date about once a second, so that a take cut short by
// a crash still says how much sound it holds. Nothing on the audio thread
// locks, waits, signals or allocates.
//
// The writer counts what it was given, what it had to drop (a queue the take
// thread could not empty in time) and what reached the file, and keeps the
// first reason a write failed. A dropped block keeps its place on the take's
// time line: the file holds silence there, so it stays in step with the
// other files of the take. Once a write fails nothing more is written to that
// file: what it holds stays one whole piece from the take's start.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace varo::moravel
{
namespace takefiles
{
class TakeFile;
}

class TakeWriter final : private juce::TimeSliceClient
{
public:
    /** Writes into a take file of the program's own (two channels); the
        queue holds `queueFrames` frames, less one. */
    TakeWriter (std::unique_ptr<takefiles::TakeFile> file, juce::TimeSliceThread& thread, int queueFrames);

    /** Writes into any writer of two channels, which it takes ownership of. */
    TakeWriter (juce::AudioFormatWriter* writer, juce::TimeSliceThread& thread, int queueFrames);

    ~TakeWriter() override;

    /** Audio thread: queues two channels of `numFrames` frames. False, and the
        frames are dropped (their place on the time line kept as silence), when
        the queue hasn't room for all of them. */
    bool write (float const* const* channels, int numFrames) noexcept;

    /** Stops the take thread's work on this writer, writes out what is queued
        (and the silence of a drop at the end), closes the file and puts its
        header right. Called by the destructor; once is enough. Once the audio
        thread let go of the writer. */
    void close();

    /** Frames given to write(). */
    std::int64_t recorded() const noexcept { return offered.load(); }

    /** Frames of the time line that reached the file, silence in place of
        dropped ones included (after close(): the whole frames it holds). */
    std::int64_t written() const noexcept { return onDisk.load(); }

    /** Frames dropped because the queue was full. */
    std::int64_t dropped() const noexcept { return lost.load(); }

    /** True after close() when the file holds the take's `length` frames as
        given, and its header says so. */
    bool whole (std::int64_t length) const noexcept { return written() >= length && dropped() == 0 && headerRight; }

    /** False after close() when the header could not be put right: the file
        is left as it is, for the next start to mend. */
    bool headerPutRight() const noexcept { return headerRight; }

    /** The first reason the file lost sound, in capitals; empty while it hasn't. */
    juce::String problem() const;

    /** The take thread brings the header up to date this often. */
    static constexpr juce::uint32 headerEveryMs = 1000;

private:
    /** Both of the above: `writer` is owned; `file` is the same writer when it is a take file. */
    TakeWriter (juce::AudioFormatWriter* writer, takefiles::TakeFile* file, juce::TimeSliceThread& thread, int queueFrames);

    int useTimeSlice() override;

    /** Take thread (or the closing thread once the take thread let go). */
    bool drain();
    void writeFrames (float const* left, float const* right, int frames);
    void writeSilence (std::int64_t frames);
    void fail (juce::String const& why);

    std::unique_ptr<juce::AudioFormatWriter> writer;
    takefiles::TakeFile* const takeFile;  // the writer, when it is a take file
    juce::TimeSliceThread& thread;
    double const rate;

    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> queue;
    juce::AudioBuffer<float> silence;

    // Drops: the audio thread keeps the open one (from `gapStart`, in frames
    // given, for `gapFrames`) and publishes it into the ring before the first
    // frames that follow it; the take thread writes silence there.
    struct Gap
    {
        std::int64_t start = 0;
        std::int64_t frames = 0;
    };
    static constexpr int gapRing = 64;
    std::array<Gap, gapRing> gaps {};
    std::atomic<std::uint32_t> gapsPublished { 0 };
    std::atomic<std::uint32_t> gapsTaken { 0 };
    std::atomic<std::int64_t> gapStart { 0 };
    std::atomic<std::int64_t> gapFrames { 0 };

    std::atomic<std::int64_t> offered { 0 };
    std::atomic<std::int64_t> lost { 0 };
    std::atomic<std::int64_t> onDisk { 0 };

    // Take thread, then the closing thread.
    std::int64_t placed = 0;  // frames of the time line passed to the writer, silence included
    bool failed = false;
    bool headerRight = true;
    juce::String firstProblem;
    juce::String headerProblem;
    juce::uint32 lastHeaderMs = 0;
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE (TakeWriter)
};

} // namespace varo::moravel
