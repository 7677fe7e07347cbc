#pragma once

// The take files on disk: the program's own WAV header (RIFF, or RF64 once a
// file passes what a 32-bit size can say), the writer of a take file's
// 24-bit sound, a WAV reader that walks every chunk as its size declares, the
// mark a take folder holds while its files are open, and the mend at start of
// the takes a crash or a kill left unfinished.
//
// Only what the program knows it left unfinished is mended: the files a take
// folder's mark names, in the program's own header layout, whose data chunk
// is the last one. Every other file stays as it is, byte for byte; the mend
// never shortens a file and no file that holds sound is ever removed here.
// (The writer of a take file cuts back only the part of a frame that a disk
// which filled took before it refused the rest.)

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <sys/types.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace varo::moravel::takefiles
{
/** The program's header: RIFF, a JUNK chunk of 28 bytes (the room RF64's
    ds64 chunk takes), an extensible format chunk, and the data chunk's head. */
constexpr int headerBytes = 104;

/** The largest size a RIFF header may give its file (4 GiB less 1); past it
    the header becomes RF64. Tests lower it to switch small files. */
extern std::atomic<std::int64_t> mostRiffBytes;

/** How the header of a take file is written in place; tests put a refusal here. */
using HeaderWrite = ssize_t (*) (int fd, void const* bytes, size_t count, off_t at);
extern std::atomic<HeaderWrite> headerWrite;

/** How a take file's bytes are read where they lie; tests put a failing disk here. */
using FileRead = ssize_t (*) (int fd, void* bytes, size_t count, off_t at);
extern std::atomic<FileRead> fileRead;

//==============================================================================
/** What a WAV file's chunks declare, read without trusting more than they
    say: every size is weighed against the file's length before it is added
    to anything (a size beyond what an int64 holds reads as its largest). */
struct WavFacts
{
    bool isWav = false;            // RIFF or RF64, WAVE, a format and a data chunk
    bool rf64 = false;
    bool ownLayout = false;        // the program's header: JUNK or ds64 of 28, fmt, data at headerBytes
    bool dataIsLast = false;       // no chunk follows the data chunk
    std::int64_t length = 0;       // the file's length
    std::int64_t riffBytes = 0;    // the RIFF size the header gives (ds64's in RF64)
    std::int64_t dataAt = 0;       // the first byte of the sound
    std::int64_t dataBytes = 0;    // the data size the header gives (ds64's in RF64)
    int channels = 0;
    int bits = 0;
    int blockAlign = 0;
    double rate = 0.0;
    int error = 0;                 // the errno of an open or a read that failed: nothing above is known
};

WavFacts readWav (juce::File const& file);

//==============================================================================
/** A take file: the program's header, then 24-bit sound of two channels,
    written straight to the file (no buffer of its own), so a write that
    returns true has reached it. The first failed write's errno is kept and
    every later one refused. flush() brings the header up to date; the header
    turns RF64 once the sizes pass mostRiffBytes. */
class TakeFile final : public juce::AudioFormatWriter
{
public:
    /** Makes the file and writes its header; null when either fails (the
        errno in `error`), and then no file is left behind. */
    static std::unique_ptr<TakeFile> create (juce::File const& file, double rate, int& error);

    ~TakeFile() override;

    bool write (int const** samples, int numSamples) override;

    /** Brings the header in line with the whole frames written; false when it was refused. */
    bool flush() override;

    /** 0, or the errno of the first write of sound that failed. */
    int failure() const noexcept { return writeErrno; }

    /** 0, or the errno of the last header write that failed. */
    int headerFailure() const noexcept { return headerErrno; }

    /** Whole frames the file holds. The part of a frame that a failed write
        left is cut back from the file, so that nothing follows its data. */
    std::int64_t frames() const noexcept { return bytesOnDisk / frameBytes; }

    juce::File const& getFile() const noexcept { return file; }

    static constexpr int frameBytes = 6;

private:
    TakeFile (juce::File f, int fd, double rate);

    juce::File const file;
    int fd = -1;
    int writeErrno = 0;
    int headerErrno = 0;
    std::int64_t bytesOnDisk = 0;
    bool headerTried = true;  // a header was written (or tried) since the last sound
    std::vector<unsigned char> packed;

    JUCE_DECLARE_NON_COPYABLE (TakeFile)
};

/** The 104 bytes of the program's header for `dataBytes` of 24-bit stereo at `rate`. */
void makeHeader (unsigned char* header, double rate, std::int64_t dataBytes);

//==============================================================================
/** The mark a take folder holds from before its first file is made until
    every file was closed with its header put right. It names the files. */
inline constexpr char const* markName = ".moravel-take-open";

/** Makes the folder's mark; false when it can't be written. */
bool openMark (juce::File const& folder);

/** Adds a file's name to the mark, before the file is made. */
bool markFile (juce::File const& folder, juce::String const& fileName);

/** Removes the mark (every file of the take was closed whole). */
void closeMark (juce::File const& folder);

/** True when the folder itself (not a link) holds a mark (not a link). */
bool isMarked (juce::File const& folder);

//==============================================================================
struct MendResult
{
    bool isTake = false;   // a folder of the program's with a mark
    bool mended = false;   // some file's sizes were put right
    bool finished = false; // every named file is whole now, and the mark is gone
    int error = 0;         // the errno of the first file whose sizes couldn't be put right
    std::int64_t fewestFrames = 0;  // the whole frames its shortest and its longest
    std::int64_t mostFrames = 0;    // file of the program's hold, once mended
};

/** Puts right the sizes of one file of the program's, as its length gives
    them: whole frames of sound, RF64 past mostRiffBytes. A file that agrees,
    one of another layout, and one whose data chunk isn't the last are left
    byte for byte. True in `changed` when it was written; false returned when
    it couldn't be read or needed a change that was refused (its errno in
    `error`, when given). */
bool mendFile (juce::File const& file, bool& changed, int* error = nullptr);

/** Mends the files a marked folder's mark names, and removes the mark when
    every one is whole. A folder without a mark, or a link, is not touched.
    Files that end apart are left so: none is shortened or lengthened. */
MendResult mendTake (juce::File const& folder);

} // namespace varo::moravel::takefiles
