#include "app/MoravelKeepWorking.h"

#include <utility>

#include <juce_data_structures/juce_data_structures.h>

#include "engine/MoravelEngine.h"

namespace varo::moravel::keep
{
void WorkingSchedule::changed (double now)
{
    if (firstChange < 0.0)
        firstChange = now;
    lastChange = now;
}

bool WorkingSchedule::writeDue (double now) const
{
    if (! pending())
        return false;
    if (retryAt >= 0.0 && now >= retryAt)
        return true;
    // After a failure only a change since then asks on the usual times.
    return lastChange >= firstChange && (now - lastChange >= quietMs || now - firstChange >= longestMs);
}

void WorkingSchedule::written()
{
    firstChange = -1.0;
    lastChange = -1.0;
    retryAt = -1.0;
}

void WorkingSchedule::failed (double now)
{
    // The changes already waiting don't ask again at once: the next one
    // counts from here, like the first after a write.
    firstChange = now;
    lastChange = now - 1.0;
    retryAt = now + retryMs;
}

bool WorkingSchedule::lookDue (double now, bool productWindowOpen)
{
    if (! productWindowOpen)
    {
        // The last window closed since the last look: what was shaped in it
        // since then is looked at once more.
        auto const closed = lastLook >= 0.0;
        lastLook = -1.0;
        return closed;
    }
    if (lastLook < 0.0)
    {
        lastLook = now;  // a window just opened: nothing shaped in it yet
        return false;
    }
    if (now - lastLook < lookMs)
        return false;
    lastLook = now;
    return true;
}

//==============================================================================

KeepWorking::KeepWorking (juce::ValueTree rigTree, Hooks h) : rig (std::move (rigTree)), hooks (std::move (h))
{
    if (! hooks.now)
        hooks.now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    rig.addListener (this);
    startTimer (tickMs);
}

KeepWorking::~KeepWorking()
{
    stopTimer();
    rig.removeListener (this);
}

void KeepWorking::changed()
{
    // The write's own capture of the products' states goes into the file it writes.
    if (! writing)
        schedule.changed (hooks.now());
}

void KeepWorking::tick()
{
    auto const open = hooks.productWindowOpen && hooks.productWindowOpen();
    if (schedule.lookDue (hooks.now(), open) && hooks.look)
        hooks.look();
    if (schedule.writeDue (hooks.now()))
        write();
}

bool KeepWorking::writeNow()
{
    if (hooks.look)
        hooks.look();
    return ! schedule.pending() || write();
}

bool KeepWorking::write()
{
    if (! hooks.write)
    {
        schedule.written();
        return false;
    }

    writing = true;
    juce::String reason;
    auto const ok = hooks.write (reason);
    writing = false;

    if (ok)
    {
        schedule.written();
        ++count;
        if (hooks.written)
            hooks.written (count);
        if (std::exchange (failing, false))
        {
            why = {};
            if (hooks.keptAgain)
                hooks.keptAgain();
        }
        return true;
    }

    schedule.failed (hooks.now());

    // Said once, not at every write that fails the same way: the line stands.
    auto const news = ! failing || reason != why;
    failing = true;
    why = reason;
    if (news && hooks.notKept)
        hooks.notKept (why);
    return false;
}

//==============================================================================

bool writeWorkingRig (Engine& engine, juce::PropertiesFile& settings, juce::File const& workingRig, juce::String* why)
{
    // Saving makes the saved file the rig's own: the working rig is no file
    // of the user's, and SAVE must go on writing to the one the rig came from.
    auto const own = engine.rigFile;
    auto const written = engine.saveRig (workingRig, why);
    engine.rigFile = own;
    if (! written)
        return false;

    settings.setValue ("rigFile", own.getFullPathName());
    settings.saveIfNeeded();
    return true;
}

} // namespace varo::moravel::keep
