#include "engine/perform/MoravelTakeFiles.h"
#include "engine/rig/MoravelText.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varo::moravel::takefiles
{
std::atomic<std::int64_t> mostRiffBytes { 0xFFFFFFFFLL };
std::atomic<HeaderWrite> headerWrite { &::pwrite };
std::atomic<FileRead> fileRead { &::pread };

namespace
{
    constexpr int riffHead = 12;
    constexpr int chunkHead = 8;
    constexpr int roomAt = 12;        // JUNK, or ds64 in RF64
    constexpr int roomBytes = 28;
    constexpr int fmtAt = 48;
    constexpr int dataHeadAt = 96;
    constexpr std::uint32_t noSize = 0xFFFFFFFFu;
    constexpr std::uint64_t mostInt64 = (std::uint64_t) std::numeric_limits<std::int64_t>::max();

    std::uint32_t le32 (unsigned char const* p)
    {
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
             | ((std::uint32_t) p[3] << 24);
    }

    std::uint64_t le64 (unsigned char const* p) { return (std::uint64_t) le32 (p) | ((std::uint64_t) le32 (p + 4) << 32); }

    void put16 (unsigned char* p, std::uint32_t v)
    {
        p[0] = (unsigned char) v;
        p[1] = (unsigned char) (v >> 8);
    }

    void put32 (unsigned char* p, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (unsigned char) (v >> (8 * i));
    }

    void put64 (unsigned char* p, std::uint64_t v)
    {
        put32 (p, (std::uint32_t) v);
        put32 (p + 4, (std::uint32_t) (v >> 32));
    }

    bool isId (unsigned char const* p)
    {
        for (int i = 0; i < 4; ++i)
            if (p[i] < 0x20 || p[i] > 0x7e)
                return false;
        return true;
    }

    /** True when every byte was read; a read that fails (not one that ends
        at the file's end) puts its errno in `error`. */
    bool readAt (int fd, void* into, size_t bytes, std::int64_t at, int& error)
    {
        auto const got = fileRead.load() (fd, into, bytes, (off_t) at);
        if (got < 0)
            error = errno;
        return got == (ssize_t) bytes;
    }

    /** Sets the sizes of a header that holds the program's layout (its format
        chunk kept as it is): RIFF, or RF64 when the sizes need it or the
        header already was one. */
    void setSizes (unsigned char* h, std::int64_t dataBytes, int blockAlign, bool rf64)
    {
        auto const riffBytes = (std::int64_t) (headerBytes - chunkHead) + dataBytes;
        rf64 = rf64 || riffBytes > mostRiffBytes.load();

        std::memcpy (h, rf64 ? "RF64" : "RIFF", 4);
        put32 (h + 4, rf64 ? noSize : (std::uint32_t) riffBytes);
        std::memcpy (h + 8, "WAVE", 4);
        std::memcpy (h + roomAt, rf64 ? "ds64" : "JUNK", 4);
        put32 (h + roomAt + 4, roomBytes);
        std::memset (h + roomAt + chunkHead, 0, roomBytes);
        if (rf64)
        {
            put64 (h + roomAt + 8, (std::uint64_t) riffBytes);
            put64 (h + roomAt + 16, (std::uint64_t) dataBytes);
            put64 (h + roomAt + 24, (std::uint64_t) (dataBytes / juce::jmax (1, blockAlign)));
        }
        std::memcpy (h + dataHeadAt, "data", 4);
        put32 (h + dataHeadAt + 4, rf64 ? noSize : (std::uint32_t) dataBytes);
    }

    bool writeHeaderAt (int fd, unsigned char const* header, int& error)
    {
        auto const wrote = headerWrite.load() (fd, header, (size_t) headerBytes, 0);
        if (wrote == headerBytes)
            return true;
        error = wrote < 0 ? errno : EIO;
        return false;
    }

    bool isPlainFile (juce::File const& file)
    {
        struct stat facts {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &facts) == 0 && S_ISREG (facts.st_mode);
    }
} // namespace

//==============================================================================
WavFacts readWav (juce::File const& file)
{
    // A file that can't be opened or read (a failing disk, no permission)
    // says why: what it holds is not known, not found to be something else.
    WavFacts facts;
    auto const fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        facts.error = errno;
        return facts;
    }

    struct stat st {};
    unsigned char head[riffHead] {};
    if (::fstat (fd, &st) != 0)
        facts.error = errno;
    if (facts.error != 0 || ! S_ISREG (st.st_mode) || ! readAt (fd, head, sizeof (head), 0, facts.error)
        || (std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0)
        || std::memcmp (head + 8, "WAVE", 4) != 0)
    {
        ::close (fd);
        return facts;
    }

    // Sizes as the file gives them, unsigned; each is weighed against what
    // the file holds past the place it applies to before any sum.
    auto const length = (std::uint64_t) st.st_size;
    facts.length = (std::int64_t) length;
    facts.rf64 = std::memcmp (head, "RF64", 4) == 0;
    auto const riff32 = le32 (head + 4);
    std::uint64_t riffBytes = riff32;

    std::uint64_t ds64Data = 0;
    auto haveDs64Data = false;
    auto sawFmt = false;
    auto sawData = false;
    auto roomFirst = false;
    std::uint64_t fmtWhere = 0;

    // Each chunk as its size declares it, with the pad byte of an odd one.
    std::uint64_t at = riffHead;
    while (at <= length && length - at >= chunkHead)
    {
        unsigned char chunk[chunkHead] {};
        if (! readAt (fd, chunk, sizeof (chunk), (std::int64_t) at, facts.error) || ! isId (chunk))
            break;
        std::uint64_t size = le32 (chunk + 4);
        auto const bodyAt = at + chunkHead;  // <= length
        auto const room = length - bodyAt;   // what the file holds from the chunk's body on

        if (at == roomAt && size == roomBytes
            && std::memcmp (chunk, facts.rf64 ? "ds64" : "JUNK", 4) == 0)
            roomFirst = true;

        if (facts.rf64 && at == roomAt && std::memcmp (chunk, "ds64", 4) == 0 && size >= 24)
        {
            unsigned char ds64[24] {};
            if (! readAt (fd, ds64, sizeof (ds64), (std::int64_t) bodyAt, facts.error))
                break;
            if (riff32 == noSize)
                riffBytes = le64 (ds64);
            ds64Data = le64 (ds64 + 8);
            haveDs64Data = true;
        }
        else if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            unsigned char fmt[16] {};
            if (! readAt (fd, fmt, sizeof (fmt), (std::int64_t) bodyAt, facts.error))
                break;
            facts.channels = fmt[2] | (fmt[3] << 8);
            facts.rate = (double) le32 (fmt + 4);
            facts.blockAlign = fmt[12] | (fmt[13] << 8);
            facts.bits = fmt[14] | (fmt[15] << 8);
            sawFmt = true;
            fmtWhere = at;
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            if (facts.rf64 && size == noSize && haveDs64Data)
                size = ds64Data;
            sawData = true;
            facts.dataAt = (std::int64_t) bodyAt;
            facts.dataBytes = (std::int64_t) juce::jmin (size, mostInt64);

            // Another chunk counts only where the file holds its head, and
            // inside what the RIFF size covers (a chunk at `next` lies inside
            // when next + 8 <= 8 + riffBytes). A data size past the file's
            // end leaves no room for one.
            facts.dataIsLast = true;
            auto const pad = size & 1;
            if (size <= room && room - size >= pad + chunkHead)
            {
                auto const next = bodyAt + size + pad;  // <= length - chunkHead
                unsigned char after[4] {};
                facts.dataIsLast = next > riffBytes || ! readAt (fd, after, sizeof (after), (std::int64_t) next, facts.error)
                                || ! isId (after);
            }
            break;
        }

        // A chunk that runs past the file's end has nothing after it.
        if (size > room || room - size < (size & 1))
            break;
        at = bodyAt + size + (size & 1);
    }
    facts.riffBytes = (std::int64_t) juce::jmin (riffBytes, mostInt64);
    ::close (fd);

    facts.isWav = facts.error == 0 && sawFmt && sawData && facts.blockAlign > 0;
    facts.ownLayout = facts.isWav && roomFirst && fmtWhere == (std::uint64_t) fmtAt && facts.dataAt == headerBytes;
    return facts;
}

//==============================================================================
void makeHeader (unsigned char* h, double rate, std::int64_t dataBytes)
{
    std::memset (h, 0, headerBytes);
    auto* fmt = h + fmtAt;
    std::memcpy (fmt, "fmt ", 4);
    put32 (fmt + 4, 40);
    auto* f = fmt + chunkHead;
    auto const hz = (std::uint32_t) juce::roundToInt (rate);
    put16 (f + 0, 0xFFFE);  // extensible
    put16 (f + 2, 2);
    put32 (f + 4, hz);
    put32 (f + 8, hz * (std::uint32_t) TakeFile::frameBytes);
    put16 (f + 12, TakeFile::frameBytes);
    put16 (f + 14, 24);
    put16 (f + 16, 22);
    put16 (f + 18, 24);
    put32 (f + 20, 3);  // front left, front right
    static unsigned char const pcm[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
    std::memcpy (f + 24, pcm, sizeof (pcm));
    setSizes (h, dataBytes, TakeFile::frameBytes, false);
}

std::unique_ptr<TakeFile> TakeFile::create (juce::File const& file, double rate, int& error)
{
    error = 0;
    auto const path = file.getFullPathName().toRawUTF8();
    // Never over a file that is there already: it may hold sound.
    auto const fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        error = errno;
        return {};
    }

    unsigned char header[headerBytes];
    makeHeader (header, rate, 0);
    if (! writeHeaderAt (fd, header, error))
    {
        // Made here a moment ago and holding no sound.
        ::close (fd);
        ::unlink (path);
        return {};
    }
    if (::lseek (fd, headerBytes, SEEK_SET) != headerBytes)
    {
        error = errno;
        ::close (fd);
        ::unlink (path);
        return {};
    }
    return std::unique_ptr<TakeFile> (new TakeFile (file, fd, rate));
}

TakeFile::TakeFile (juce::File f, int fileDescriptor, double rate)
    : juce::AudioFormatWriter (nullptr, "WAV", rate, 2, 24),
      file (std::move (f)),
      fd (fileDescriptor)
{
    usesFloatingPointData = false;
}

TakeFile::~TakeFile()
{
    if (fd >= 0)
    {
        if (! headerTried)
            flush();
        ::close (fd);
    }
}

bool TakeFile::write (int const** samples, int numSamples)
{
    if (fd < 0 || writeErrno != 0)
        return false;
    if (numSamples <= 0)
        return true;

    headerTried = false;
    packed.resize ((size_t) numSamples * frameBytes);
    auto* p = packed.data();
    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < 2; ++c)
        {
            auto const* channel = samples[c] != nullptr ? samples[c] : samples[0];
            auto const v = (std::uint32_t) (channel[i] >> 8);
            *p++ = (unsigned char) v;
            *p++ = (unsigned char) (v >> 8);
            *p++ = (unsigned char) (v >> 16);
        }

    auto const* bytes = packed.data();
    auto left = packed.size();
    while (left > 0)
    {
        auto const done = ::write (fd, bytes, left);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            writeErrno = done < 0 ? errno : ENOSPC;
            // The part of a frame the disk took before it refused the rest
            // goes again: the file ends with its last whole frame, where the
            // header's data ends.
            if (auto const whole = frames() * frameBytes; whole != bytesOnDisk
                && ::ftruncate (fd, (off_t) (headerBytes + whole)) == 0)
                bytesOnDisk = whole;
            return false;
        }
        bytes += done;
        left -= (size_t) done;
        bytesOnDisk += done;
    }
    return true;
}

bool TakeFile::flush()
{
    if (fd < 0)
        return false;
    unsigned char header[headerBytes];
    makeHeader (header, sampleRate, frames() * frameBytes);
    auto error = 0;
    auto const ok = writeHeaderAt (fd, header, error);
    headerErrno = ok ? 0 : error;
    headerTried = true;
    return ok;
}

//==============================================================================
namespace
{
    constexpr char const* markHeading = "VARO MORAVEL: a take is open in this folder; its files:\n";

    juce::File markOf (juce::File const& folder) { return folder.getChildFile (markName); }

    bool appendToMark (juce::File const& folder, juce::String const& text, bool fresh)
    {
        auto const path = markOf (folder).getFullPathName();
        auto const fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_TRUNC : O_APPEND),
                                0644);
        if (fd < 0)
            return false;
        auto const* bytes = text.toRawUTF8();
        auto const size = (ssize_t) std::strlen (bytes);
        auto const ok = ::write (fd, bytes, (size_t) size) == size;
        return ::close (fd) == 0 && ok;
    }
} // namespace

bool openMark (juce::File const& folder)
{
    return appendToMark (folder, markHeading, true);
}

bool markFile (juce::File const& folder, juce::String const& fileName)
{
    return appendToMark (folder, fileName + "\n", false);
}

void closeMark (juce::File const& folder)
{
    if (isMarked (folder))
        ::unlink (markOf (folder).getFullPathName().toRawUTF8());
}

bool isMarked (juce::File const& folder)
{
    struct stat facts {};
    return ::lstat (folder.getFullPathName().toRawUTF8(), &facts) == 0 && S_ISDIR (facts.st_mode)
        && isPlainFile (markOf (folder));
}

//==============================================================================
namespace
{
    /** mendFile, and the whole frames the file holds once mended (-1 for a
        file not of the program's). */
    bool mendOne (juce::File const& file, bool& changed, int& error, std::int64_t& frames)
    {
        changed = false;
        error = 0;
        frames = -1;
        if (! isPlainFile (file))
            return true;

        auto const facts = readWav (file);
        if (facts.error != 0)
        {
            // Not known to be anything else: the mark stays for a later start.
            error = facts.error;
            return false;
        }
        if (! facts.isWav || ! facts.ownLayout || ! facts.dataIsLast)
            return true;  // not as the program writes its files: left as it is

        frames = (facts.length - facts.dataAt) / facts.blockAlign;
        auto const dataBytes = frames * facts.blockAlign;
        if (facts.dataBytes == dataBytes && facts.riffBytes == facts.dataAt - chunkHead + dataBytes)
            return true;  // whole

        auto const fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
        {
            error = errno;
            return false;
        }

        // The format chunk stays as it is; only the sizes (and RIFF or RF64) change.
        unsigned char header[headerBytes];
        auto ok = readAt (fd, header, sizeof (header), 0, error);
        if (! ok && error == 0)
            error = EIO;
        else
        {
            setSizes (header, dataBytes, facts.blockAlign, facts.rf64);
            ok = writeHeaderAt (fd, header, error);
        }
        if (::close (fd) != 0 && ok)
        {
            error = errno;
            ok = false;
        }
        changed = ok;
        return ok;
    }
} // namespace

bool mendFile (juce::File const& file, bool& changed, int* error)
{
    auto why = 0;
    std::int64_t frames = 0;
    auto const ok = mendOne (file, changed, why, frames);
    if (error != nullptr)
        *error = why;
    return ok;
}

MendResult mendTake (juce::File const& folder)
{
    MendResult result;
    if (! isMarked (folder))
        return result;
    result.isTake = true;

    // The mark is the program's own UTF-8, read as such whatever became of it.
    juce::String listed;
    text::readFile (markOf (folder), listed, text::kMaxFileBytes, text::Decoding::utf8);
    auto const names = juce::StringArray::fromLines (listed);
    auto allWhole = true;
    auto counted = false;
    for (int i = 1; i < names.size(); ++i)
    {
        auto const& name = names[i];
        if (name.isEmpty() || name.containsChar ('/') || name == "." || name == "..")
            continue;
        auto changed = false;
        auto error = 0;
        std::int64_t frames = -1;
        if (! mendOne (folder.getChildFile (name), changed, error, frames))
        {
            allWhole = false;
            if (result.error == 0)
                result.error = error != 0 ? error : EIO;
        }
        result.mended = result.mended || changed;
        if (frames >= 0)
        {
            result.fewestFrames = counted ? juce::jmin (result.fewestFrames, frames) : frames;
            result.mostFrames = counted ? juce::jmax (result.mostFrames, frames) : frames;
            counted = true;
        }
    }

    if (allWhole)
    {
        closeMark (folder);
        result.finished = true;
    }
    return result;
}

} // namespace varo::moravel::takefiles
