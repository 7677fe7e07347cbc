#pragma once

// The mark a rig leaves while its products are built: a small file in the
// settings folder naming the process, the rig file being opened and the
// product being built, cleared once every product is built. A product that
// takes the process down leaves it behind; the next start finds the mark of a
// process that is gone and says which rig and which product took the program
// down. One such death is no proof against the working rig (a kill, a power
// cut or the OOM killer leave the same mark): the start tries it again, its
// mark saying so, and keeps it aside (rather than go down with it again) only
// when it takes the program down again while building the same product. A
// second launch whose running program went down while it opened the launch's
// rig finds the same mark.
//
// The mark is written in place, whole in one write, and not synced: it only
// has to outlive the process, not the computer.

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

#include "engine/MoravelInterfaces.h"

namespace varo::moravel::mark
{
/** A process, told apart from a later one that gets the same id: its id, its
    start in the system's clock ticks since boot, and the boot. */
struct Process
{
    int pid = 0;
    juce::int64 started = 0;
    juce::String boot;

    bool operator== (Process const& other) const
    {
        return pid == other.pid && started == other.started && boot == other.boot;
    }
};

/** This process. */
Process thisProcess();

/** Whether the process still runs (a process that has ended but is not yet
    reaped does not). */
bool runs (Process const& process);

/** What a mark says. */
struct Mark
{
    Process process;
    juce::File rig;         // the rig file being opened
    bool working = false;   // the working rig, opened at start
    juce::String product;   // the product being built; empty before the first

    /** The working rig tried again: the product it was building when it took
        the program down the time before (empty: before its first product). */
    std::optional<juce::String> fellBefore;
};

/** The mark's file in a settings folder. */
juce::File fileIn (juce::File const& folder);

/** A mark as its file holds it, and back; nothing for a text that is not a
    whole mark. */
juce::String toText (Mark const& mark);
std::optional<Mark> fromText (juce::String const& text);

/** The mark in the folder; nothing when there is none or it is damaged. */
std::optional<Mark> read (juce::File const& folder);

/** Leaves the mark in the folder (over the one there), whole or not at all. */
bool write (juce::File const& folder, Mark const& mark);

/** Takes the mark away. */
void clear (juce::File const& folder);

/** The mark of a process that went down while it built a rig's products:
    read and taken away. Nothing when there is none, when its process still
    runs (another instance's, left as it is), or when it is damaged (taken
    away: nothing can be told from it). */
std::optional<Mark> takeFallen (juce::File const& folder);

/** What a working rig that took the program down is kept aside as (keep::setAside). */
constexpr char const* kAsideWhy = "TOOK THE PROGRAM DOWN";

/** What a start does with the working rig, given the mark of a fall. */
enum class Verdict
{
    open,      // no fall of the working rig: open it as always
    tryAgain,  // its first fall (or one while building another product): open it once more
    setAside   // it fell again while building the same product: keep it aside
};

/** The verdict on the working rig `workingRig` for a fallen mark (or none). */
Verdict judge (std::optional<Mark> const& fallen, juce::File const& workingRig);

/** The copies of the working rig that starts kept aside beside it because
    they took the program down, the newest first. */
juce::Array<juce::File> keptAside (juce::File const& workingRig);

/** The status line for a fallen mark. The working rig: where it was kept
    (`aside`), or that it stays as it was and is not opened (`aside` empty).
    Another file: its name and path. Either way the product, when known. */
juce::String fallenText (Mark const& mark, juce::File const& aside);

/** The status line of a start that tries the working rig again. */
juce::String againText (Mark const& fallen);

/** The line that stands on the status line once the working rig is kept
    aside, until a rig is opened. */
juce::String asideStandingText (Mark const& fallen);

/** What a second launch says when the running program went down while it
    opened the launch's rig (the product, when known). */
juce::String launchText (juce::File const& rig, juce::String const& product);

/** Whether the program of that process id went down while it opened that
    rig file: its mark is there, names the file, and its process is gone.
    The product it was building in `product`. */
bool wentDownOpening (juce::File const& folder, int pid, juce::File const& rig, juce::String& product);

/** The maker the engine builds products with: the catalog's, with each
    product it makes named in the mark while a rig's building is marked. */
class Marker final : public Maker
{
public:
    Marker (juce::File settingsFolder, Maker& made);

    /** Leaves the mark of a rig whose products are about to be built; a
        working rig tried again after a fall says while building what. */
    void begin (juce::File const& rig, bool working, std::optional<juce::String> fellBefore = {});

    /** Every product is built: the mark goes. Nothing when none was left. */
    void end();

    /** Whether a rig's products are being built (its mark stands). */
    bool building() const { return current.has_value(); }

    /** Told the mark's file before it is written, and no file once it has gone. */
    std::function<void (juce::File const&)> standing;

    /** Called once each product is made (or could not be). */
    std::function<void()> made;

    std::vector<ProductInfo> products() const override;
    std::unique_ptr<juce::AudioPluginInstance> make (ProductInfo const& product, double sampleRate, int blockSize,
                                                     juce::String& error) override;
    bool find (juce::String const& name, juce::String const& preferredFormat, ProductInfo& result) const override;

private:
    juce::File const folder;
    Maker& maker;
    std::optional<Mark> current;
};

} // namespace varo::moravel::mark
