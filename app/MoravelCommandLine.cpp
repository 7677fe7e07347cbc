#include "app/MoravelCommandLine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <memory>
#include <limits>
#include <ostream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "app/MoravelCatalog.h"
#include "engine/MoravelEngine.h"
#include "engine/rig/MoravelFactory.h"
#include "engine/rig/MoravelReplace.h"
#include "engine/MoravelInterfaces.h"
#include "engine/MoravelRender.h"
#include "engine/rig/MoravelRig.h"
#include "engine/rig/MoravelText.h"
#include "export/MoravelExport.h"

namespace varo::moravel
{
namespace
{
    constexpr int kChannels = 2;
    constexpr int kBitsPerSample = 24;

    //==========================================================================
    // A job stopped by a signal (Ctrl-C, a kill, a terminal closed) takes back
    // what it wrote and still ends by that signal, so that whoever started it
    // learns how it ended.

    /** The signals that stop a job in order. */
    constexpr int kStopSignals[] { SIGINT, SIGTERM, SIGHUP };

    /** The signal that stopped the job, 0 while none did. */
    std::atomic<int> stopSignal { 0 };

    /** Above 0 while the job has something to take back, or a scan under way
        to end between two files, and asks stopped() as it goes. */
    std::atomic<int> stoppable { 0 };

    static_assert (std::atomic<int>::is_always_lock_free, "used in a signal handler");

    extern "C" void onStopSignal (int signal)
    {
        // A second signal, or one while there is nothing to take back, ends
        // the program at once, by the signal, as if it had no handler.
        ::signal (signal, SIG_DFL);
        if (stoppable.load() == 0 || stopSignal.load() != 0)
        {
            ::raise (signal);  // delivered as the handler returns
            return;
        }
        stopSignal.store (signal);
    }

    bool stopped()
    {
        return stopSignal.load() != 0;
    }

    sigset_t stopSet()
    {
        sigset_t set;
        sigemptyset (&set);
        for (auto const signal : kStopSignals)
            sigaddset (&set, signal);
        return set;
    }

    /** While it exists, the stop signals reach onStopSignal, except those that
        were ignored when the program started (a job started in the
        background by a script ignores SIGINT, and keeps doing so). Made, it
        lets the stop signals into this thread: one held back until now (see
        holdStopSignals), or by whoever started the program, arrives then. */
    class StopSignals
    {
    public:
        StopSignals()
        {
            for (size_t i = 0; i < std::size (kStopSignals); ++i)
            {
                struct sigaction action {};
                action.sa_handler = onStopSignal;
                sigemptyset (&action.sa_mask);
                action.sa_flags = SA_RESTART;
                ::sigaction (kStopSignals[i], nullptr, &previous[i]);
                if (previous[i].sa_handler != SIG_IGN)
                    ::sigaction (kStopSignals[i], &action, nullptr);
            }

            auto const set = stopSet();
            ::pthread_sigmask (SIG_UNBLOCK, &set, nullptr);
        }

        ~StopSignals()
        {
            for (size_t i = 0; i < std::size (kStopSignals); ++i)
                ::sigaction (kStopSignals[i], &previous[i], nullptr);
        }

        /** After the job: one stopped by a signal ends the program by it. */
        static void endIfStopped()
        {
            if (auto const signal = stopSignal.load(); signal != 0)
            {
                ::signal (signal, SIG_DFL);
                ::raise (signal);
            }
        }

    private:
        struct sigaction previous[std::size (kStopSignals)] {};
    };

    /** While it exists, a stop signal lets the job take back what it wrote. */
    struct Stoppable
    {
        Stoppable() { stoppable.fetch_add (1); }
        ~Stoppable() { stoppable.fetch_sub (1); }
    };

    /** A token as a file or folder: resolved against the working directory, so
        that an absolute path stays itself. */
    juce::File resolve (juce::String const& token)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (token);
    }

    /** The index of the first token equal to the option, or -1. */
    int firstOf (juce::StringArray const& tokens, char const* option)
    {
        return tokens.indexOf (option, false);
    }

    bool isDigit (juce::juce_wchar c)
    {
        return c >= '0' && c <= '9';
    }

    /** A plain decimal number: a sign, digits with at most one decimal point
        (at least one digit), and an exponent. No blanks, "inf", "nan" or hex. */
    bool isDecimal (juce::String const& text)
    {
        auto p = text.getCharPointer();
        if (*p == '+' || *p == '-')
            ++p;

        int digits = 0;
        while (isDigit (*p)) { ++p; ++digits; }
        if (*p == '.')
        {
            ++p;
            while (isDigit (*p)) { ++p; ++digits; }
        }
        if (digits == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            if (! isDigit (*p))
                return false;
            while (isDigit (*p))
                ++p;
        }
        return p.isEmpty();
    }

    /** The power of ten of a plain decimal number's first significant digit
        (0 for "5", -3 for "0.005", 2 for "1e2"), saturating far out; 0 for zero. */
    juce::int64 decimalExponent (juce::String const& text)
    {
        constexpr juce::int64 far = 1000000000;
        auto p = text.getCharPointer();
        if (*p == '+' || *p == '-')
            ++p;

        juce::int64 place = 0, fraction = 0, fromFirst = 0;
        bool found = false, afterPoint = false;
        for (; *p != 0 && *p != 'e' && *p != 'E'; ++p)
        {
            if (*p == '.')
            {
                afterPoint = true;
            }
            else if (afterPoint)
            {
                fraction = juce::jmin (far, fraction + 1);
                if (! found && *p != '0')
                {
                    found = true;
                    place = -fraction;
                }
            }
            else if (found || *p != '0')
            {
                found = true;
                fromFirst = juce::jmin (far, fromFirst + 1);
            }
        }
        if (! found)
            return 0;
        if (fromFirst > 0)
            place = fromFirst - 1;

        juce::int64 exponent = 0;
        if (*p == 'e' || *p == 'E')
        {
            ++p;
            auto const negative = *p == '-';
            if (*p == '+' || *p == '-')
                ++p;
            for (; *p >= '0' && *p <= '9'; ++p)
                exponent = juce::jmin (far, exponent * 10 + (*p - '0'));
            if (negative)
                exponent = -exponent;
        }
        return place + exponent;
    }

    /** The value of a plain decimal number (see isDecimal), correctly rounded;
        infinite when it is out of range. Read with the standard library:
        JUCE's reading lets a long exponent wrap round to a small one. */
    double decimalValue (juce::String const& text)
    {
        auto const utf8 = text.toStdString();
        auto const* begin = utf8.data();
        auto const* end = begin + utf8.size();
        if (begin != end && *begin == '+')
            ++begin;

        double value = 0.0;
        auto const [stop, error] = std::from_chars (begin, end, value);
        if (error == std::errc::result_out_of_range)
            return decimalExponent (text) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
        if (error != std::errc() || stop != end)
            return std::nan ("");
        return value;
    }

    /** Why a rig file did not load, looked at after the load failed: "NO SUCH
        FILE" when nothing is there; "COULD NOT BE READ: " and why when its
        bytes can't be read as text (a folder, a pipe or device, a file this
        user may not read or one past the largest text read, a text in UTF-16
        or UTF-32, which the reader does not take); else the load's own error
        (the file holds no rig), with "IT IS EMPTY" for an empty file. */
    juce::String whyNotLoaded (juce::File const& file, juce::String const& loadError)
    {
        auto const unreadable = juce::String ("COULD NOT BE READ: ");
        auto const path = file.getFullPathName();
        struct stat info {};
        if (::stat (path.toRawUTF8(), &info) != 0)
        {
            auto const statError = errno;
            return statError == ENOENT || statError == ENOTDIR ? juce::String ("NO SUCH FILE")
                                                               : unreadable + files::causeOf (statError);
        }
        if (S_ISDIR (info.st_mode))
            return unreadable + "IT IS A FOLDER";
        if (! S_ISREG (info.st_mode))
            return unreadable + "IT IS NOT A PLAIN FILE";
        if ((juce::int64) info.st_size > text::kMaxFileBytes)
            return unreadable + "IT IS LARGER THAN " + juce::String (text::kMaxFileBytes >> 20) + " MB";

        // Opened as the reader opens it: without waiting, whatever it has become.
        auto const fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return unreadable + files::causeOf (errno);
        unsigned char start[4] {};
        auto const got = ::read (fd, start, sizeof (start));
        auto const readError = errno;
        ::close (fd);
        if (got < 0)
            return unreadable + files::causeOf (readError);
        if (got == 0)
            return loadError + ": IT IS EMPTY";

        // A byte-order mark says what the text is; the longer marks first.
        struct Mark
        {
            unsigned char bytes[4];
            ssize_t size;
            char const* encoding;
        };
        static constexpr Mark marks[] { { { 0xFF, 0xFE, 0x00, 0x00 }, 4, "UTF-32" }, { { 0x00, 0x00, 0xFE, 0xFF }, 4, "UTF-32" },
                                        { { 0xFF, 0xFE }, 2, "UTF-16" }, { { 0xFE, 0xFF }, 2, "UTF-16" } };
        for (auto const& mark : marks)
            if (got >= mark.size && std::equal (mark.bytes, mark.bytes + mark.size, start))
                return unreadable + "ITS TEXT IS " + mark.encoding + ", NOT UTF-8";
        return loadError;
    }

    /** Loads the rig the token names: a factory rig by its name in any letter
        case, else a rig file, which `file` then names. False, with why (see
        whyNotLoaded), when neither. */
    bool findRig (Engine& engine, Maker const& maker, juce::String const& token, juce::String& error,
                  juce::File* file = nullptr)
    {
        for (auto const& factoryRig : factory::rigs())
        {
            if (factoryRig.name.equalsIgnoreCase (token))
            {
                engine.loadRigTree (factoryRig.build (maker), "RIG");
                return true;
            }
        }
        auto const rigFile = resolve (token);
        if (file != nullptr)
            *file = rigFile;
        if (engine.loadRig (rigFile, error))
            return true;
        error = whyNotLoaded (rigFile, error);
        return false;
    }

    /** True when both paths lead to one file on the disk, through links too. */
    bool sameFile (juce::File const& a, juce::File const& b)
    {
        struct stat first {}, second {};
        return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0
               && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev
               && first.st_ino == second.st_ino;
    }

    /** Why a render may not take the target's place, or nothing: it never
        writes over the rig it renders, nor over a file that holds something
        other than a WAV file (an empty file holds nothing to lose). */
    juce::String whyNotOver (juce::File const& target, juce::File const& rigFile)
    {
        if (rigFile != juce::File() && sameFile (target, rigFile))
            return "it is the rig being rendered";
        if (! target.existsAsFile() || target.getSize() == 0)
            return {};

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (target), true));
        return reader == nullptr ? juce::String ("it isn't a WAV file") : juce::String();
    }

    void prepareOffline (Engine& engine)
    {
        engine.prepareFor (kChannels, kChannels, cli::kSampleRate, cli::kBlockSize);
    }

    /** Every field with "plays" or why it is silent, then every gate with why it
        carries nothing. */
    void reportRig (Engine& engine, std::ostream& out)
    {
        for (auto const& f : rig::container (engine.rigTree, rig::FIELDS))
        {
            if (! f.hasType (rig::FIELD))
                continue;
            auto const why = engine.fieldWhy (rig::getString (f, rig::uid));
            out << "  " << rig::getString (f, rig::product) << "  "
                << (why.isNotEmpty() ? why : juce::String ("plays")) << "\n";
        }

        for (auto const& g : rig::container (engine.rigTree, rig::GATES))
        {
            if (! g.hasType (rig::GATE))
                continue;
            out << "  gate " << engine.describe (rig::getString (g, rig::src)) << " > "
                << engine.describe (rig::getString (g, rig::dst));
            auto const why = engine.gateWhy (rig::getString (g, rig::uid));
            if (why.isNotEmpty())
                out << "  (" << why << ")";
            out << "\n";
        }
    }

    /** A WAV file being written beside its target; it takes the target's place
        only when finish() finds it whole. Dropped unfinished, it goes and the
        target stays as it was. */
    class WavBeside
    {
    public:
        explicit WavBeside (juce::File const& target) : temp (target)
        {
            if (! temp.allowed())
                return;

            auto stream = std::make_unique<juce::FileOutputStream> (temp.file(), cli::kWriteBuffer);
            if (! stream->openedOk())
                return;

            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), cli::kSampleRate, (unsigned int) kChannels,
                                               kBitsPerSample, {}, 0));
            if (writer != nullptr)
                stream.release();  // the writer owns it now
        }

        bool isOpen() const { return writer != nullptr; }

        bool write (juce::AudioBuffer<float> const& block)
        {
            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
                return false;
            frames += block.getNumSamples();
            return true;
        }

        /** Closes the file, reads its header back and moves it into place. */
        bool finish()
        {
            if (writer == nullptr)
                return false;
            writer.reset();  // writes the final header and flushes

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (
                wav.createReaderFor (new juce::FileInputStream (temp.file()), true));
            auto const whole = reader != nullptr && reader->lengthInSamples == frames
                               && (int) reader->numChannels == kChannels && reader->bitsPerSample == kBitsPerSample
                               && reader->sampleRate == cli::kSampleRate;
            reader.reset();

            return whole && temp.commit();
        }

    private:
        files::Replacement temp;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::int64 frames = 0;
    };

    /** General notation with at most six significant digits, as the stream
        writes it by default; -0 prints as 0. */
    template <typename Number>
    juce::String general (Number value)
    {
        std::ostringstream text;
        text << (value + Number (0));
        return text.str();
    }
} // namespace

namespace cli
{
//==============================================================================
void holdStopSignals()
{
    auto const set = stopSet();
    ::pthread_sigmask (SIG_BLOCK, &set, nullptr);
}

bool wanted (juce::StringArray const& tokens)
{
    for (auto const& token : tokens)
        if (token.startsWith ("-") && token != "--rescan")
            return true;
    return false;
}

Request parse (juce::StringArray const& tokens)
{
    Request request;
    request.list = tokens.contains ("--list", false);
    request.rescan = tokens.contains ("--rescan", false);
    request.help = tokens.contains ("--help", false) || tokens.contains ("-h", false);

    // The tokens a command takes as its arguments are never options.
    std::vector<bool> argument ((size_t) tokens.size(), false);
    auto const take = [&argument, &tokens] (int first, int count)
    {
        for (int i = first; i < juce::jmin (first + count, tokens.size()); ++i)
            argument[(size_t) i] = true;
    };

    auto const readExport = [&] (int e)
    {
        take (e + 1, 3);
        if (tokens.size() - e - 1 >= 2)
        {
            request.exportSet = true;
            request.exportRig = tokens[e + 1];
            request.exportFolder = tokens[e + 2];
            request.hasStemBars = tokens.size() - e - 1 >= 3;
            if (request.hasStemBars)
                request.exportStemBars = tokens[e + 3];
        }
        else if (request.problem.isEmpty())
        {
            request.problem = "--export needs a rig and a folder";
        }
    };

    auto const readRender = [&] (int r)
    {
        take (r + 1, 3);
        if (tokens.size() - r - 1 >= 3)
        {
            request.render = true;
            request.renderRig = tokens[r + 1];
            request.renderSeconds = tokens[r + 2];
            request.renderFile = tokens[r + 3];
        }
        else if (request.problem.isEmpty())
        {
            request.problem = "--render needs a rig, a number of seconds and a WAV file";
        }
    };

    // The command that comes first takes its arguments first: the other one
    // counts only where it isn't one of them.
    auto const e = firstOf (tokens, "--export");
    auto const r = firstOf (tokens, "--render");
    if (e >= 0 && (r < 0 || e < r))
    {
        readExport (e);
        if (r >= 0 && ! argument[(size_t) r])
            readRender (r);
    }
    else if (r >= 0)
    {
        readRender (r);
        if (e >= 0 && ! argument[(size_t) e])
            readExport (e);
    }

    for (int i = 0; i < tokens.size(); ++i)
    {
        auto const& token = tokens[i];
        if (argument[(size_t) i] || ! token.startsWith ("-"))
            continue;
        if (token != "--list" && token != "--rescan" && token != "--render" && token != "--export" && token != "--help"
            && token != "-h")
        {
            request.problem = "there is no option " + token;
            break;
        }
    }

    // Every token is used: a second command, which would not run, or a word
    // that is no command's argument is a script's mistake, said rather than
    // passed over.
    if (request.problem.isEmpty())
    {
        int commands = 0;
        for (int i = 0; i < tokens.size(); ++i)
            if (! argument[(size_t) i] && (tokens[i] == "--render" || tokens[i] == "--export"))
                ++commands;
        if (commands > 1)
            request.problem = "only one --render or --export runs at a time";
    }
    for (int i = 0; i < tokens.size() && request.problem.isEmpty(); ++i)
        if (! argument[(size_t) i] && ! tokens[i].startsWith ("-"))
            request.problem = "\"" + tokens[i] + "\" is neither an option nor an argument of one";
    return request;
}

juce::String usage()
{
    return "usage: varo-moravel                                       the window\n"
           "       varo-moravel --list [--rescan]                     the installed VARO products, then their count\n"
           "       varo-moravel --render <rig> <seconds> <file.wav>   the rig played offline into a WAV file\n"
           "       varo-moravel --export <rig> <folder> [<bars>]      the rig as an Ableton Live set with <bars> of stems\n"
           "                                                          (8 when not given, 0 for the set alone)\n"
           "       varo-moravel --help | -h                           this text\n"
           "<rig> is a factory rig's name (in any letter case) or a rig file. --rescan looks through the\n"
           "plug-in folders again first. A WAV file there already is replaced; any other file is not.\n"
           "exit codes:\n"
           "  0  done\n"
           "  1  failed: no such rig, a number out of range, a file that can't be written, a failed export\n"
           "  2  wrong arguments (this text follows), or an export that wrote its set but not every stem\n"
           "     (its notes say which and why)\n";
}

bool readSeconds (juce::String const& text, double& seconds, juce::int64& samples, juce::String& error)
{
    auto const maxSeconds = (double) kMaxRenderSamples / kSampleRate;
    auto const trimmed = text.trim();

    // Checked as a double before it is cut to a count, so that no value can
    // overflow the count.
    auto const value = (isDecimal (trimmed) ? decimalValue (trimmed) : std::nan ("")) + 0.0;  // -0 is 0
    if (! std::isfinite (value) || value < 0.0 || value > maxSeconds
        || (juce::int64) (value * kSampleRate) > kMaxRenderSamples)
    {
        error = "seconds must be a number from 0 to " + juce::String ((int) maxSeconds) + ", not \"" + text + "\"";
        return false;
    }

    seconds = value;
    samples = (juce::int64) (value * kSampleRate);
    return true;
}

bool readStemBars (juce::String const& text, int& bars, juce::String& error)
{
    auto const trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    auto negative = false;
    if (*p == '+' || *p == '-')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;
    int digits = 0;
    while (isDigit (*p) && value <= kMaxStemBars)
    {
        value = value * 10 + (p.getAndAdvance() - '0');
        ++digits;
    }

    auto const valid = digits > 0 && p.isEmpty() && value <= kMaxStemBars && (! negative || value == 0);
    if (! valid)
    {
        error = "bars of stems must be a whole number from 0 to " + juce::String (kMaxStemBars) + ", not \"" + text + "\"";
        return false;
    }

    bars = (int) value;
    return true;
}

//==============================================================================
void listProducts (Maker const& maker, std::ostream& out)
{
    auto const products = maker.products();
    for (auto const& p : products)
        out << p.name << "  |  " << p.kind << "  |  " << p.format << "  |  in " << p.ins << " out " << p.outs << "\n";
    out << (int) products.size() << " VARO products\n";
}

int render (Maker& maker, juce::String const& rigToken, juce::String const& secondsToken, juce::File const& file,
            std::ostream& out, std::ostream& err)
{
    double seconds = 0.0;
    juce::int64 total = 0;
    juce::String error;
    if (! readSeconds (secondsToken, seconds, total, error))
    {
        err << error << "\n";
        return 1;
    }

    // The engine goes before its hub.
    NoPorts hub;
    Engine engine (maker, hub);
    prepareOffline (engine);

    juce::File rigFile;
    if (! findRig (engine, maker, rigToken, error, &rigFile))
    {
        err << "no rig called " << rigToken << " (" << error << ")\n";
        return 1;
    }

    if (auto const why = whyNotOver (file, rigFile); why.isNotEmpty())
    {
        err << "won't write over " << file.getFullPathName() << ": " << why << "\n";
        return 1;
    }

    // Builds the graph of the loaded rig.
    prepareOffline (engine);
    reportRig (engine, out);

    Stoppable stoppable;
    WavBeside wav (file);
    if (! wav.isOpen())
    {
        err << "couldn't write " << file.getFullPathName() << ": " << files::whyNotWritten (file, false) << "\n";
        return 1;
    }

    // The engine starts from its current position, the start of the rig.
    engine.clock.transport.store (TransportRequest::play);

    // Whole blocks: the file ends on the block that passes the time asked for.
    auto const wholeBlocks = (total + kBlockSize - 1) / kBlockSize * (juce::int64) kBlockSize;
    float peak = 0.0f;
    auto const written = renderOffline (engine, wholeBlocks, kBlockSize, kChannels,
                                        [&] (juce::AudioBuffer<float> const& block, int numSamples)
                                        {
                                            peak = std::max (peak, block.getMagnitude (0, numSamples));
                                            return ! stopped() && wav.write (block);
                                        });
    // Stopped, the file never takes its place: the earlier file stays as it was.
    if (stopped())
        return kFailed;
    if (! written || ! wav.finish())
    {
        err << "couldn't write " << file.getFullPathName() << ": " << files::whyNotWritten (file, true) << "\n";
        return 1;
    }

    auto const db = juce::Decibels::gainToDecibels (peak, kPeakFloorDb);
    out << "rendered " << general (seconds) << " s to " << file.getFullPathName() << "  peak " << general (db)
        << " dB\n";
    return 0;
}

int exportSet (Catalog& catalog, juce::String const& rigToken, juce::File const& folder,
               juce::String const* stemBarsToken, std::ostream& out, std::ostream& err)
{
    exporter::Options options;
    options.stemBars = kDefaultStemBars;
    options.sampleRate = kSampleRate;
    options.stopped = [] { return stopped(); };

    juce::String error;
    if (stemBarsToken != nullptr && ! readStemBars (*stemBarsToken, options.stemBars, error))
    {
        err << error << "\n";
        return 1;
    }

    // The engine goes before its hub.
    NoPorts hub;
    Engine engine (catalog, hub);
    prepareOffline (engine);

    if (! findRig (engine, catalog, rigToken, error))
    {
        err << "no rig " << rigToken << " (" << error << ")\n";
        return 1;
    }

    prepareOffline (engine);

    // Never into an earlier export, nor one that starts at the same moment:
    // their stems and this one's would mix.
    Stoppable stoppable;
    auto const claim = exporter::claimFolder (folder, exporter::legalNameOf (engine.rigTree), false);
    if (claim.problem.isNotEmpty())
    {
        out << "failed: " << claim.problem << "\n";
        return 1;
    }

    auto const result = exporter::toAbleton (engine, catalog, claim.folder, options);
    if (! result.ok)
        claim.release();
    if (result.stopped)
        return kFailed;

    if (result.ok)
        out << "exported " << result.setFile.getFullPathName() << "\n";
    else
        out << "failed: " << result.message << "\n";

    // A product whose stored sound was refused is in the stems with its start sound.
    for (auto const& f : rig::container (engine.rigTree, rig::FIELDS))
    {
        auto const uid = rig::getString (f, rig::uid);
        if (auto const entry = engine.fieldNodes.find (uid); entry != engine.fieldNodes.end() && entry->second.stateRefused)
            out << "  note: " << rig::getString (f, rig::product) << "  " << engine.fieldWhy (uid) << "\n";
    }
    for (auto const& note : result.stemNotes)
        out << "  note: " << note << "\n";
    for (auto const& note : result.byHand)
        out << "  note: " << note << "\n";

    if (! result.ok)
        return 1;
    return result.stemsMissing() ? kStemsMissing : 0;
}

int run (juce::StringArray const& tokens, Catalog& catalog, std::ostream& out, std::ostream& err)
{
    auto const request = parse (tokens);

    if (request.problem.isNotEmpty())
    {
        err << request.problem << "\n" << usage();
        return kUsageError;
    }
    if (request.help)
    {
        out << usage();
        return kDone;
    }

    {
        Stoppable scanning;
        if (request.rescan)
            catalog.scan (true);
        else if (catalog.products().empty())
            catalog.scan (false);
    }
    if (stopped())
        return 1;

    if (request.list)
        listProducts (catalog, out);

    if (request.exportSet)
        return exportSet (catalog, request.exportRig, resolve (request.exportFolder),
                          request.hasStemBars ? &request.exportStemBars : nullptr, out, err);

    if (request.render)
        return render (catalog, request.renderRig, request.renderSeconds, resolve (request.renderFile), out, err);

    return 0;
}

} // namespace cli

//==============================================================================
int runCommandLine (juce::StringArray const& tokens, std::ostream& out, std::ostream& err)
{
    StopSignals signals;
    auto code = 1;
    {
        // A stop during the catalog's own scan waits for the plug-in file
        // being looked at: the scan never takes it for one that crashed.
        auto catalog = [] { Stoppable scanning; return std::make_unique<Catalog> ([] { return stopped(); }); }();
        if (! stopped())
            code = cli::run (tokens, *catalog, out, err);
    }
    out.flush();
    err.flush();
    StopSignals::endIfStopped();
    return code;
}

} // namespace varo::moravel
