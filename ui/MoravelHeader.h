#pragma once

// The header's rules as plain functions: the REC button's text and light, the
// bar position, the status line's expiry, the line of a take that has started
// and the keyboard table. The main component's header handlers
// (MoravelHeader.cpp) read and act on them.

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel::header
{
/** The recorded bars of a take: tempo x seconds / 60 / 4, one decimal. */
juce::String recordedBars (double tempo, int64_t samples, double sampleRate);

/** REC's text by the take state: "REC" while idle or armed, else the
    recorded bars. */
juce::String recText (int takeState, double tempo, int64_t samples, double sampleRate);

/** Whether REC is lit: always while recording; blinking every 400 ms while
    armed or ending; never while idle. */
bool recLit (int takeState, juce::uint32 millis);

/** The status line once a take has started: a line that still says the take
    is armed, or that it records once its end was asked for elsewhere (a
    controller's REC), gives way to the line of the take as it is now. At the
    tick the take starts (`started`), a line showing nothing or only the
    `standing` text says so too; any other text stays. */
juce::String takeLine (juce::String const& shown, juce::String const& standing, int takeState, bool started);

/** "BAR " bar "." beat for a position in beats (four beats a bar). */
juce::String barText (double beat);

/** Whether a status text stamped at `since` goes at `now`: older than 6000 ms
    (unsigned, so the counter may wrap) and no MIDI learn waiting. */
bool statusExpired (juce::String const& text, juce::uint32 since, juce::uint32 now, bool learning);

/** The RIG button's text. */
juce::String rigText (juce::String const& rigName);

/** The tempo field's tooltip, for a rig following `follow` (empty: its own clock). */
juce::String tempoTip (juce::String const& follow);

/** The MIDI key's tooltip, learning or not. */
juce::String midiTip (bool learning);

/** What a key press does in the main window. */
enum class Key
{
    none,
    undo,
    redo,
    save,
    saveAs,
    rigMenu,
    playFromStart,
    page,
    escape
};

struct KeyAction
{
    Key key = Key::none;
    int page = -1;  // for Key::page, 0 to 3
};

/** The keyboard table; CTRL is the command key. */
KeyAction keyAction (juce::KeyPress const& press);

/** Whether a key held down acts again at each of the keyboard's repeats. SPACE
    doesn't: it starts and stops the transport, so it acts on its press alone
    and a held SPACE plays once. The others do, as when pressed again: a held
    CTRL-Z undoes step after step. */
bool actsOnRepeat (Key key);

} // namespace varo::moravel::header
