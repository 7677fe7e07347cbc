#pragma once

// The working rig kept as the rig changes, not only at a clean quit: a kill,
// a power cut or a product that takes the process down costs at most the last
// few seconds of edits.
//
// The working rig is written whole (beside it, then in its place) a short
// while after the rig last changed, and no later than a few seconds after the
// first change not yet written, however long a drag goes on. Sound shaped
// inside a product changes no property of the rig: while a product window is
// open, what the products hold is captured into the rig now and then (and
// once more as the last such window closes); only a capture that changed
// something comes back as a change, and is written. A working rig that can't
// be written (a full disk, a folder turned read-only) is said at once, with
// why, and stands so until a write works again. Everything here runs on the
// message thread.

#include <functional>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace juce
{
class PropertiesFile;
}

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::keep
{
/** When the working rig is written next, and when the products are looked
    into. Times in ms on any clock that only goes forward. */
class WorkingSchedule
{
public:
    /** After the last change: a drag's steps or a word typed come together. */
    static constexpr double quietMs = 1500.0;

    /** After the first change not yet written, whatever comes after it. */
    static constexpr double longestMs = 5000.0;

    /** Between looks into the products while a window of theirs is open. */
    static constexpr double lookMs = 10000.0;

    /** After a write that failed, when no change asks sooner: a disk with
        room again takes the working rig by itself, without being tried
        over and over. */
    static constexpr double retryMs = 15000.0;

    /** The rig changed. */
    void changed (double now);

    /** Whether a change waits to be written. */
    bool pending() const { return firstChange >= 0.0; }

    /** Whether the write of a waiting change is due. */
    bool writeDue (double now) const;

    /** The rig was written. */
    void written();

    /** Its write failed: the change still waits, and is tried again at the
        next change's time or retryMs from now, whichever comes first. */
    void failed (double now);

    /** Whether the products are to be looked into now: every lookMs while a
        product window is open, and once as the last one has closed. */
    bool lookDue (double now, bool productWindowOpen);

private:
    double firstChange = -1.0;
    double lastChange = -1.0;
    double retryAt = -1.0;  // while a failed write waits to be tried again
    double lastLook = -1.0;  // negative while no product window is open
};

/** Follows the rig and writes the working rig as the schedule says. */
class KeepWorking final : private juce::ValueTree::Listener,
                          private juce::Timer
{
public:
    struct Hooks
    {
        /** Writes the working rig whole; true when it was written, else
            false with why not in `why` (as the status line says it). */
        std::function<bool (juce::String& why)> write;

        /** Captures what the products hold into the rig: what changed comes
            back as changes of the rig. */
        std::function<void()> look;

        /** Whether a product window is open. */
        std::function<bool()> productWindowOpen;

        /** Milliseconds on a clock that only goes forward (the
            high-resolution counter when unset). */
        std::function<double()> now;

        /** After each write of the working rig, with the count of writes. */
        std::function<void (int)> written;

        /** A write failed, with why: at the first that fails, and again
            only for one that fails for another reason. */
        std::function<void (juce::String const& why)> notKept;

        /** The first write that worked after one that failed. */
        std::function<void()> keptAgain;
    };

    /** How often the schedule is looked at. */
    static constexpr int tickMs = 250;

    /** Follows the rig from now on: what it holds now counts as kept. */
    KeepWorking (juce::ValueTree rig, Hooks hooks);
    ~KeepWorking() override;

    /** What the timer does: looks into the products and writes when due. */
    void tick();

    /** For an end that can't wait: looks into the products and writes a
        change that waits, at once. True when the working rig on disk holds
        the rig as it is now. */
    bool writeNow();

    /** How many times the working rig was written. */
    int writes() const { return count; }

    /** Whether the last write failed: the working rig on disk is behind the
        rig until one works. */
    bool behind() const { return failing; }

    /** Why the last write failed; empty while none did. */
    juce::String const& whyBehind() const { return why; }

private:
    void timerCallback() override { tick(); }
    bool write();
    void changed();

    void valueTreePropertyChanged (juce::ValueTree&, juce::Identifier const&) override { changed(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed(); }
    void valueTreeRedirected (juce::ValueTree&) override { changed(); }

    juce::ValueTree rig;
    Hooks hooks;
    WorkingSchedule schedule;
    bool writing = false;
    int count = 0;
    bool failing = false;
    juce::String why;

    JUCE_DECLARE_NON_COPYABLE (KeepWorking)
};

/** Writes the engine's rig, with its products' states, whole to the working
    rig's file, as quitting does: the rig's own file (the one SAVE writes to)
    stays what it was, and goes into the settings as "rigFile" once the
    working rig is written. True when it was written, else false with why not
    in `why` when one is asked for. */
bool writeWorkingRig (Engine& engine, juce::PropertiesFile& settings, juce::File const& workingRig,
                      juce::String* why = nullptr);

} // namespace varo::moravel::keep
