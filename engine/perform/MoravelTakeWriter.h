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
// first reason a write failed. Once a write fails nothing more is written to
// that file: what it holds stays one whole piece from the take's start.

#include <atomic>
#include <cstdint>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>

namespace varo::moravel
{
/** An output stream straight onto a file, without a buffer of its own: a
    write that returns true has reached the file, and the first failed
    write's cause (errno) is kept; after it every further write is refused. */
class TakeFileStream final : public juce::OutputStream
{
public:
    explicit TakeFileStream (juce::File const& file);
    ~TakeFileStream() override;

    bool openedOk() const noexcept { return fd >= 0; }

    /** 0, or the errno of the first write that failed. */
    int failure() const noexcept { return firstErrno; }

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (void const* data, size_t numBytes) override;

private:
    int fd = -1;
    int firstErrno = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (TakeFileStream)
};

/** What a WAV file's header says against what the file holds, and whether it was mended. */
struct WavMend
{
    bool isWav = false;          // a RIFF WAVE file with a format and a data chunk
    bool mended = false;         // its sizes (and perhaps a last partial frame) were put right
    std::int64_t frames = 0;     // whole frames the file holds
};

/** Brings a WAV file's RIFF and data sizes in line with the file's length: the
    data runs from its chunk to the end of the file, cut to whole frames. A
    file whose header already agrees is left untouched. */
WavMend mendWavHeader (juce::File const& file);

class TakeWriter final : private juce::TimeSliceClient
{
public:
    /** Takes ownership of `writer` (two channels); the queue holds `queueFrames`
        frames, less one. `stream` is the writer's own stream, when it writes to
        `file`: it tells why a write failed, and the file's header is brought in
        line with its length when the writer closes. */
    TakeWriter (juce::AudioFormatWriter* writer, juce::TimeSliceThread& thread, int queueFrames,
                TakeFileStream* stream = nullptr, juce::File file = {});
    ~TakeWriter() override;

    /** Audio thread: queues two channels of `numFrames` frames. False, and the
        frames are dropped, when the queue hasn't room for all of them. */
    bool write (float const* const* channels, int numFrames) noexcept;

    /** Stops the take thread's work on this writer, writes out what is queued,
        closes the file and brings its header in line with the frames it holds.
        Called by the destructor; once is enough. */
    void close();

    /** Frames given to write(). */
    std::int64_t recorded() const noexcept { return offered.load(); }

    /** Frames that reached the file (after close(): the whole frames it holds). */
    std::int64_t written() const noexcept { return onDisk.load(); }

    /** Frames dropped because the queue was full. */
    std::int64_t dropped() const noexcept { return lost.load(); }

    /** The first reason the file lost sound, in capitals; empty while it hasn't. */
    juce::String problem() const;

    /** The take thread brings the header up to date this often. */
    static constexpr juce::uint32 headerEveryMs = 1000;

private:
    int useTimeSlice() override;

    /** Take thread (or the closing thread once the take thread let go). */
    bool drain();
    void fail (juce::String const& why);

    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::TimeSliceThread& thread;
    TakeFileStream* const stream;
    juce::File const file;

    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> queue;

    std::atomic<std::int64_t> offered { 0 };
    std::atomic<std::int64_t> lost { 0 };
    std::atomic<std::int64_t> onDisk { 0 };

    // Take thread, then the closing thread.
    bool failed = false;
    juce::String firstProblem;
    juce::uint32 lastHeaderMs = 0;
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE (TakeWriter)
};

} // namespace varo::moravel
