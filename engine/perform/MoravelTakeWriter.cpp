#include "engine/perform/MoravelTakeWriter.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varo::moravel
{
namespace
{
    constexpr int idleWaitMs = 10;
    constexpr int riffHeaderBytes = 12;
    constexpr int chunkHeaderBytes = 8;
    constexpr int mostHeaderBytes = 65536;

    juce::String causeOf (int error)
    {
        switch (error)
        {
            case ENOSPC: return "THE DISK IS FULL";
            case EDQUOT: return "THE DISK QUOTA IS USED UP";
            case EFBIG:  return "THE FILE SIZE LIMIT WAS REACHED";
            default:     return juce::String (std::strerror (error)).toUpperCase();
        }
    }

    std::uint32_t le32 (unsigned char const* p)
    {
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

    void putLe32 (unsigned char* p, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (unsigned char) (v >> (8 * i));
    }

    bool writeAt (int fd, void const* data, size_t bytes, off_t at)
    {
        return ::pwrite (fd, data, bytes, at) == (ssize_t) bytes;
    }
} // namespace

//==============================================================================
TakeFileStream::TakeFileStream (juce::File const& file)
    : fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
{
}

TakeFileStream::~TakeFileStream()
{
    if (fd >= 0)
        ::close (fd);
}

bool TakeFileStream::setPosition (juce::int64 newPosition)
{
    if (fd < 0 || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return false;
    position = newPosition;
    return true;
}

bool TakeFileStream::write (void const* data, size_t numBytes)
{
    if (fd < 0 || firstErrno != 0)
        return false;

    auto const* bytes = static_cast<char const*> (data);
    while (numBytes > 0)
    {
        auto const done = ::write (fd, bytes, numBytes);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
        {
            firstErrno = done < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += done;
        numBytes -= (size_t) done;
        position += done;
    }
    return true;
}

//==============================================================================
WavMend mendWavHeader (juce::File const& file)
{
    WavMend result;
    auto const path = file.getFullPathName().toRawUTF8();
    auto const fd = ::open (path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return result;

    struct stat facts {};
    unsigned char head[riffHeaderBytes] {};
    if (::fstat (fd, &facts) != 0 || ::pread (fd, head, sizeof (head), 0) != (ssize_t) sizeof (head)
        || std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 8, "WAVE", 4) != 0)
    {
        ::close (fd);
        return result;
    }

    // The chunks before the sound: JUCE writes a JUNK chunk (room for a
    // 64-bit header) and the format chunk before "data".
    auto const length = (std::int64_t) facts.st_size;
    std::int64_t at = riffHeaderBytes;
    std::int64_t dataAt = -1;
    int frameBytes = 0;
    while (at + chunkHeaderBytes <= length && at < mostHeaderBytes)
    {
        unsigned char chunk[chunkHeaderBytes + 16] {};
        auto const got = ::pread (fd, chunk, sizeof (chunk), (off_t) at);
        if (got < chunkHeaderBytes)
            break;

        auto const size = (std::int64_t) le32 (chunk + 4);
        if (std::memcmp (chunk, "fmt ", 4) == 0 && got >= chunkHeaderBytes + 14)
            frameBytes = chunk[chunkHeaderBytes + 12] | (chunk[chunkHeaderBytes + 13] << 8);  // block align
        if (std::memcmp (chunk, "data", 4) == 0)
        {
            dataAt = at + chunkHeaderBytes;
            break;
        }
        at += chunkHeaderBytes + size + (size & 1);
    }

    if (dataAt < 0 || frameBytes <= 0 || length < dataAt)
    {
        ::close (fd);
        return result;
    }

    result.isWav = true;
    result.frames = (length - dataAt) / frameBytes;
    auto const dataBytes = result.frames * frameBytes;
    auto const wholeLength = dataAt + dataBytes;

    unsigned char sizes[4] {};
    unsigned char dataSize[4] {};
    if (::pread (fd, sizes, 4, 4) != 4 || ::pread (fd, dataSize, 4, (off_t) (dataAt - 4)) != 4)
    {
        ::close (fd);
        return {};
    }

    auto const riffWanted = (std::uint32_t) (wholeLength - chunkHeaderBytes);
    auto const dataWanted = (std::uint32_t) dataBytes;

    if (wholeLength != length || le32 (sizes) != riffWanted || le32 (dataSize) != dataWanted)
    {
        // A last frame cut in the middle goes; then the sizes say what is left.
        auto ok = wholeLength == length || ::ftruncate (fd, (off_t) wholeLength) == 0;
        putLe32 (sizes, riffWanted);
        putLe32 (dataSize, dataWanted);
        ok = ok && writeAt (fd, sizes, 4, 4) && writeAt (fd, dataSize, 4, (off_t) (dataAt - 4));
        result.mended = ok;
        if (! ok)
            result.isWav = false;
    }

    ::close (fd);
    return result;
}

//==============================================================================
TakeWriter::TakeWriter (juce::AudioFormatWriter* writerToOwn, juce::TimeSliceThread& threadToUse, int queueFrames,
                        TakeFileStream* writersStream, juce::File writtenFile)
    : writer (writerToOwn),
      thread (threadToUse),
      stream (writersStream),
      file (std::move (writtenFile)),
      fifo (juce::jmax (2, queueFrames)),
      queue (2, juce::jmax (2, queueFrames))
{
    queue.clear();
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

    offered.fetch_add (numFrames, std::memory_order_relaxed);

    if (fifo.getFreeSpace() < numFrames)
    {
        lost.fetch_add (numFrames, std::memory_order_relaxed);
        return false;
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
        // Rewrites the header for the frames written so far and goes back to the end.
        if (! failed && writer != nullptr)
            writer->flush();
    }
    return wrote ? 0 : idleWaitMs;
}

bool TakeWriter::drain()
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    if (size1 + size2 <= 0)
        return false;

    for (auto const& [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
    {
        if (size <= 0 || failed || writer == nullptr)
            continue;

        float const* channels[2] = { queue.getReadPointer (0, start), queue.getReadPointer (1, start) };
        if (writer->writeFromFloatArrays (channels, 2, size))
            onDisk.fetch_add (size);
        else
            fail (stream != nullptr && stream->failure() != 0 ? causeOf (stream->failure())
                                                                : juce::String ("THE FILE REFUSED THE SOUND"));
    }

    // What can't be written any more is let go, so that the queue never fills.
    fifo.finishedRead (size1 + size2);
    return true;
}

void TakeWriter::fail (juce::String const& why)
{
    if (! failed)
        firstProblem = why;
    failed = true;
}

juce::String TakeWriter::problem() const
{
    if (firstProblem.isNotEmpty())
        return firstProblem;
    if (lost.load() > 0)
        return "THE DISK COULDN'T KEEP UP";
    return {};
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

    writer.reset();  // writes the header and closes the file

    if (file != juce::File())
    {
        // The file's own length decides: a write cut short leaves whole frames
        // up to the cut, and the header then says exactly that.
        auto const mend = mendWavHeader (file);
        if (mend.isWav)
            onDisk.store (mend.frames);
        else
        {
            // Not even the header reached the file: it holds no sound, and a
            // file that no program could read is not left behind.
            onDisk.store (0);
            fail (stream != nullptr && stream->failure() != 0 ? causeOf (stream->failure())
                                                                : juce::String ("THE FILE HOLDS NO WHOLE HEADER"));
            file.deleteFile();
        }
    }
}

} // namespace varo::moravel
