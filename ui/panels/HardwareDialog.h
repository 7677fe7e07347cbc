#pragma once

// The dialog that adds a box on the desk (a synthesizer or effect reached
// through a MIDI output and heard back on an input pair) or edits one.
//
// What it preselects and what KEEP or ADD IT carries out are plain functions
// of item texts and indices; the alert window only shows them.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
class Engine;
}

namespace varo::moravel::ui
{
/** Opens the dialog for the box of that field uid, or for a new box when the
    uid names no field; modal, returns at once, and deletes itself when
    dismissed. `say` (may be empty) hears the status text after an add. */
void showHardwareDialog (Engine& engine, juce::String const& uid, std::function<void (juce::String const&)> say);

namespace hardware
{
    /** A list of items and the one preselected (-1 for none). */
    struct Choice
    {
        juce::StringArray items;
        int selected = 0;
    };

    /** The MIDI OUT list, with the port each item stands for (empty for the
        first, "(NO MIDI: AUDIO ONLY)"). */
    struct PortChoice : Choice
    {
        juce::StringArray ports;
    };

    /** A port stored in an edited box but not present now is listed after the
        present ones, marked as not connected, and preselected. */
    PortChoice portChoice (juce::StringArray const& outputs, bool editing, juce::String const& stored);

    /** AS IT COMES and CHANNEL 1 to 16; a stored channel outside 0 to 16 selects none. */
    Choice channelChoice (bool editing, int stored);

    /** One item per input pair of the interface (at least one); an edited box's
        pair beyond them is listed too, the extra pairs marked as not connected. */
    Choice pairChoice (int inputChannels, bool editing, int stored);

    /** The LATE text: the stored lateness with one decimal, or "0" for a new box. */
    juce::String lateText (bool editing, double stored);

    /** A LATE text in ms: no number reads as 0, and the value is kept to 0 ... 250. */
    double readLate (juce::String const& text);

    /** What KEEP or ADD IT hands the engine. */
    struct Answer
    {
        juce::String name;  // trimmed, in capitals
        juce::String port;  // empty: audio only
        int channel = 0;
        int pair = 1;
        double late = 0.0;
    };

    /** Reads the dialog: the name text, the index chosen in each list (-1 for
        none) with the ports kept when it opened, and the LATE text. */
    Answer readAnswer (juce::String const& name, juce::StringArray const& ports, int port, int channel, int pair,
                       juce::String const& late);

    /** Carries out KEEP (editing: the box of uid, silently, nothing when it is
        gone) or ADD IT (a new box, "MY SYNTH" for an empty name, then said). */
    void apply (Engine& engine, juce::String const& uid, bool adding, Answer answer,
                std::function<void (juce::String const&)> const& say);
} // namespace hardware

} // namespace varo::moravel::ui
