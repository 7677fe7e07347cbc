#pragma once

// The command line: without a window the program lists the installed VARO
// products, renders a rig offline to a WAV file, or exports a rig as an
// Ableton Live set. It has its own catalog and, for a render or an export, its
// own engine on a port hub without ports; everything runs on the calling
// (message) thread, block by block, without an audio device.
//
//   --list                         the products, then their count
//   --rescan                       a full scan of the plug-in folders first
//   --render <rig> <seconds> <file.wav>
//   --export <rig> <folder> [<bars of stems>]
//   --help, -h                     the usage
//
// A rig is a factory rig's name (any letter case) or a rig file. Options are
// whole tokens, compared exactly. A command without all of its arguments, a
// token that starts with "-" and is no option (outside a command's
// arguments), a second command, or any other token that no command takes as
// its argument is a usage error: nothing runs.

#include <iosfwd>

#include <juce_core/juce_core.h>

namespace varo::moravel
{
class Catalog;
class Maker;

namespace cli
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 512;
    constexpr int kDefaultStemBars = 8;
    constexpr int kWriteBuffer = 32768;
    constexpr float kPeakFloorDb = -100.0f;

    /** The longest render in samples: a whole number of blocks within a 32-bit
        signed count. */
    constexpr juce::int64 kMaxRenderSamples = (juce::int64 (0x7fffffff) / kBlockSize) * kBlockSize;

    /** The most bars of stems: even at the slowest tempo (30 BPM, 8 s a bar)
        they stay within a 32-bit signed count of samples at 48000 Hz. */
    constexpr int kMaxStemBars = (int) (juce::int64 (0x7fffffff) / (8 * (juce::int64) kSampleRate));

    /** What a command line asks for. */
    struct Request
    {
        bool list = false;    // "--list"
        bool rescan = false;  // "--rescan"
        bool help = false;    // "--help" or "-h"

        /** Why the tokens ask for nothing that can run (a command without its
            arguments, an unknown option, two commands, a token nothing
            uses); empty when they are usable. */
        juce::String problem;

        bool exportSet = false;  // "--export" with at least two tokens after it
        juce::String exportRig;
        juce::String exportFolder;
        bool hasStemBars = false;
        juce::String exportStemBars;

        bool render = false;  // "--render" with at least three tokens after it
        juce::String renderRig;
        juce::String renderSeconds;
        juce::String renderFile;
    };

    /** The exit codes. kStemsMissing (below) shares 2 with a usage error. */
    constexpr int kDone = 0;
    constexpr int kFailed = 1;
    constexpr int kUsageError = 2;

    /** Holds SIGINT, SIGTERM and SIGHUP back from the calling thread and from
        every thread started from it from now on. Called first, before the
        framework or any thread starts: whatever the framework's start does
        with those signals, a stop that comes meanwhile waits, and
        runCommandLine lets it in once the job's own handlers are in place.
        The threads started meanwhile never take one. */
    void holdStopSignals();

    /** True when the program runs the command line instead of its window: a
        token is "--list", "--render", "--export", "--help" or "-h" exactly, or
        is an option that doesn't exist (a token starting with "-" other than
        "--rescan"), which the command line refuses. */
    bool wanted (juce::StringArray const& tokens);

    /** Reads the tokens. The first "--export" and the first "--render" count
        and take the tokens after them as their arguments, whatever those
        hold; one without enough tokens after it is a usage problem, and so
        are two commands (the one that did not run would pass unnoticed) and
        a token that is neither an option nor a command's argument. */
    Request parse (juce::StringArray const& tokens);

    /** The usage: each command with its arguments, then the exit codes and
        what each means. Lines end in a newline. */
    juce::String usage();

    /** A number of seconds to render: a finite decimal number from 0 up to the
        longest render. Gives the seconds and the samples they make (cut towards
        zero), or false with the error text. */
    bool readSeconds (juce::String const& text, double& seconds, juce::int64& samples, juce::String& error);

    /** A number of bars of stems: a whole number from 0 to kMaxStemBars (0 for
        the Live set alone), or false with the error text. */
    bool readStemBars (juce::String const& text, int& bars, juce::String& error);

    /** One line per product, then the count. */
    void listProducts (Maker const& maker, std::ostream& out);

    /** Renders the rig for the seconds into the WAV file. The file is written
        beside its place and takes that place only when it is complete, so a
        failed render leaves an earlier file as it was. Gives the exit code. */
    int render (Maker& maker, juce::String const& rigToken, juce::String const& secondsToken,
                juce::File const& file, std::ostream& out, std::ostream& err);

    /** The exit code of an export whose set was written but some of whose
        stems couldn't be: the set stands, and a script still learns that
        what it asked for is not all there. */
    constexpr int kStemsMissing = 2;

    /** Exports the rig as a Live set with the bars of stems the text gives
        (kDefaultStemBars when it is absent) into the folder, or, when the
        folder already holds an export, into a new project folder inside it
        named as the menu names one ("NAME Project", "NAME 2 Project", ...), so
        that two exports never mix. Gives the exit code: 0, 1 when it failed,
        kStemsMissing when stems couldn't all be written. */
    int exportSet (Catalog& catalog, juce::String const& rigToken, juce::File const& folder,
                   juce::String const* stemBarsToken, std::ostream& out, std::ostream& err);

    /** The command line on a catalog of the caller's: rescans or scans it first. */
    int run (juce::StringArray const& tokens, Catalog& catalog, std::ostream& out, std::ostream& err);

} // namespace cli

/** Runs the command line with its own catalog and gives the exit code: 1 when
    the rig was not found, a number is wrong, the render could not be written or
    the export failed, 2 when the arguments are wrong (with the usage on the
    error stream) or an export's stems couldn't all be written, otherwise 0.
    A job stopped by SIGINT, SIGTERM or SIGHUP takes back what it wrote and
    ends the program by that signal; the signals are let into this thread
    once its handlers are in place. Message thread. */
int runCommandLine (juce::StringArray const& tokens, std::ostream& out, std::ostream& err);

} // namespace varo::moravel
