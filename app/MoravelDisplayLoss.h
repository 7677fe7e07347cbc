#pragma once

// The end of the display: the X server ends (a desktop logged out of) or the
// connection to it drops (an ssh link that goes). Every framework copy in the
// process notices it on the thread that reads its connection: the program's
// own on the message thread, each product's (a product carries a framework of
// its own) on that product's own thread. Xlib then calls the one IO error
// handler of the process and, when that returns, ends the process with
// exit(1), whose exit handlers would run on whatever thread noticed first and
// tear down what the other threads still use.
//
// While a DisplayLoss exists, the handler is the program's: it never returns.
// On the message thread it writes the working rig once more (a foreign
// thread can't: the rig and the products belong to the message thread) and
// ends the process at once, without exit handlers, with kExitCode. A foreign
// thread waits there for the message thread, which notices soon enough (its
// own connection is gone too); when that doesn't come within graceMs, the
// process ends anyway with the working rig as last kept (it is kept as the
// rig changes, see MoravelKeepWorking.h). Either way one line on the error
// stream says the display went away.
//
// The handler is one per process, and a product's framework sets its own as
// it starts its window system (as a product is made or its window opened),
// and puts back the one it found as it goes. The program keeps the last word:
// it sets its handler at start, again after each product window opens
// (claim), and again every claimMs (on a timer, and from a thread of its own
// while a rig's products are built), so that a product's handler is never in
// place for long; and on the program's own connection it also sets
// the exit handler that Xlib calls after the handler returns (libX11 1.7 and
// later), so that even a product's handler that returns does not end the
// process through exit() when the program's connection is the one that
// breaks.
//
// It is set before the first product is built, taken back after each
// product is made and, while they are built, by the thread: a start or a
// rig's opening may take seconds, in which the message thread notices
// nothing. Until the window is up, and while a rig's
// products are built, nothing is written as it ends: the working rig on the
// disk is the whole one (the last write says so). The opening mark goes as
// it ends: a display that goes away is no rig's fault.
//
// A connection of a product's own may also break while the display stays (a
// product that corrupts its Xlib stream, or closes its display under its own
// event thread). Only the program's own connection, broken on the message
// thread, is taken at its word; for any other the handler asks the X server
// with a new connection to the program's display. One that opens means the
// display is there: the product took the program down, which ends by another
// line, at once, the opening mark left to name the product.
//
// Elsewhere than on X it does nothing.

#include <functional>
#include <memory>

#include <juce_events/juce_events.h>

namespace varo::moravel
{
/** What the program says, on the error stream, as it ends for want of a display. */
constexpr char const* kDisplayGoneText = "VARO MORAVEL  |  THE DISPLAY WENT AWAY: THE PROGRAM ENDS";

/** What it says as a product breaks its own connection to a display that stays. */
constexpr char const* kProductConnectionText
    = "VARO MORAVEL  |  A PRODUCT BROKE ITS OWN CONNECTION TO THE DISPLAY: THE PROGRAM ENDS";

class DisplayLoss final : private juce::Timer
{
public:
    /** The exit code when the display went away. */
    static constexpr int kExitCode = 1;

    /** How long a foreign thread that noticed first waits for the message thread. */
    static constexpr int graceMs = 3000;

    /** How often the handler is taken back. */
    static constexpr int claimMs = 100;

    /** Message thread, once the window system is up and before any product
        is built. `lastWrite` writes the working rig once more as the program
        ends (true when the working rig is kept: written, or nothing to write);
        it runs on the message thread only. */
    explicit DisplayLoss (std::function<bool()> lastWrite);

    /** The timer stops and nothing is written any more; the handler stays, as
        products may outlive this. */
    ~DisplayLoss() override;

    /** Makes the program's handler Xlib's IO error handler again; true when
        another one (a product's) had taken its place. Any thread. */
    static bool claim();

    /** A rig's products are being built, its opening mark `mark` standing;
        no file: that is over. The mark goes as the program ends for want of
        a display; meanwhile the handler is taken back every claimMs from a
        thread of its own, as the message thread, building, runs no timer,
        and a product being made may set a handler of its own that ends the
        process (another toolkit's). Message thread. */
    void opening (juce::File const& mark);

private:
    class Claiming;

    void timerCallback() override;

    std::unique_ptr<Claiming> claiming;

    JUCE_DECLARE_NON_COPYABLE (DisplayLoss)
};

} // namespace varo::moravel
