#pragma once

// Products that misbehave, built only for the tests (the target
// varo_demo_misbehaving, into <build>/demo-misbehaving; never installed):
//
//   "VARO WILD"      an instrument whose output is NaN, infinities and samples
//                    far beyond full scale, mixed with plain ones
//   "VARO CRASH"     crashes the process that creates it, as a scan does
//   "VARO REFUSE"    scans like any product, but cannot be created: its edit
//                    controller is refused (see RefusingWrapper.cpp)
//   "VARO THOUSAND"  a quiet instrument that reports 5000 parameters
//   "VARO TOPPLE"    a quiet instrument that scans and plays like any product,
//                    but crashes the process that gives it a stored state
//   "VARO DAWDLE"    a quiet instrument that takes kDawdleMs to be made, as a
//                    big product made elsewhere may take seconds
//   "VARO SEVER"     a quiet instrument that, given a stored state, breaks a
//                    connection of its own to the X server under itself
//                    (the server stays; see MisbehavingDisplay.h)
//   "VARO GRASP"     a quiet instrument that, given a stored state, sets an X
//                    IO error handler of its own that calls exit(), as
//                    another toolkit does, and takes seconds more to be made
//
// Like the demo products, each module holds this whole library and picks its
// product by id in createPluginFilter (MisbehavingEntry.cpp).

namespace juce
{
class AudioProcessor;
}

namespace varo::moravel::demo
{
enum class Misbehaving
{
    wild,
    crash,
    refuse,
    thousand,
    topple,
    dawdle,
    sever,
    grasp
};

/** How long "VARO DAWDLE" takes to be made. */
constexpr int kDawdleMs = 1500;

/** How long "VARO GRASP" waits, being made, for the host to take its IO
    error handler back, and how long it goes on being made after that. */
constexpr int kGraspWaitsMs = 60000;
constexpr int kGraspThenMs = 3000;

/** How many parameters "VARO THOUSAND" reports (before the host's bypass). */
constexpr int kThousandParameters = 5000;

/** A new processor of the product; the caller owns it. "VARO CRASH" never returns. */
juce::AudioProcessor* newMisbehaving (Misbehaving product);

} // namespace varo::moravel::demo
