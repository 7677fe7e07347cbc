#pragma once

// Counts the heap calls and the locks of one thread (the audio thread) while
// a probe is open on it, and tells whose they are.
//
// A program that links RealtimeProbe.cpp replaces malloc, calloc, realloc,
// free, the aligned allocators and the pthread mutex, read-write lock, spin
// lock and condition wait entry points with versions that count on the
// thread that asked for it and then call the C library. Because the program
// defines them, they also stand in for the calls made by JUCE and by the
// products' modules, which the program loads later.
//
// Each counted call is put down to whoever made it, by walking its stack from
// the innermost frame out: the first frame that belongs to a product module,
// to one of the program's own functions or to a part of JUCE with a will of
// its own (the graph, the plug-in host) decides. JUCE's small helpers (a
// MidiBuffer, a CriticalSection) count as whoever called them. The accepted
// exceptions of the program's own code are told apart by the helper they go
// through (a MIDI output's send, JUCE's MIDI collector, ...).
//
// JUCE's SpinLock is a loop of atomic exchanges, not a call into the C
// library: it is not counted.

#include <array>
#include <cstdint>

#include <juce_core/juce_core.h>

namespace varo::moravel::test
{
/** Whose a counted call is. */
enum class Origin
{
    ownCode,           // the program's own code: must stay at 0
    midiOutQueue,      // accepted: a MIDI output's send (its queue)
    riverCollector,    // accepted: a river's MIDI collector (JUCE's MidiMessageCollector)
    midiBufferGrowth,  // accepted: a MIDI buffer growing for a long system-exclusive message
    dryGrowth,         // accepted: a field node's `dry` growing for a longer block
    paramLock,         // accepted: the engine's paramLock while a macro is mapped
    juceGraph,         // JUCE's AudioProcessorGraph (each node's callback lock)
    juceHost,          // JUCE's plug-in host (the VST3 instance)
    products,          // the products' own modules
    other              // none of these: the caller that drives the audio thread
};

constexpr int kOrigins = 10;

/** A short name for a table column or a message. */
char const* nameOf (Origin origin);

/** True for the five exceptions that the program's own code may make. */
bool isAccepted (Origin origin);

/** What the probe counted. */
struct RealtimeCounts
{
    std::array<std::uint64_t, kOrigins> heap {};   // malloc, calloc, realloc, aligned allocations and free
    std::array<std::uint64_t, kOrigins> locks {};  // mutex, read-write, spin locks (tries too) and condition waits

    std::uint64_t heapOf (Origin o) const { return heap[(size_t) o]; }
    std::uint64_t locksOf (Origin o) const { return locks[(size_t) o]; }

    /** Up to four stacks of calls put down to the program's own code, one text each. */
    juce::StringArray ownStacks;

    RealtimeCounts& operator+= (RealtimeCounts const& other);
};

/** One probe per program at a time. Open it on the message thread after the
    products are loaded; then start() and stop() on the thread to be counted. */
class RealtimeProbe
{
public:
    /** False in a build whose sanitizers own these entry points: then it counts nothing. */
    static bool available();

    RealtimeProbe();
    ~RealtimeProbe();

    /** Learns where the modules loaded now lie (products loaded later are not
        recognised as products). Called by the constructor. */
    void refresh();

    /** Counting on the calling thread starts or stops. */
    void start();
    void stop();

    /** The counts since the probe opened or was last reset, with the stacks of
        the program's own calls turned into names. Call it while stopped. */
    RealtimeCounts counts() const;
    void reset();

    RealtimeProbe (RealtimeProbe const&) = delete;
    RealtimeProbe& operator= (RealtimeProbe const&) = delete;
};

/** Counts while in scope on this thread. */
class ProbeScope
{
public:
    explicit ProbeScope (RealtimeProbe& p) : probe (p) { probe.start(); }
    ~ProbeScope() { probe.stop(); }

    ProbeScope (ProbeScope const&) = delete;
    ProbeScope& operator= (ProbeScope const&) = delete;

private:
    RealtimeProbe& probe;
};

} // namespace varo::moravel::test
