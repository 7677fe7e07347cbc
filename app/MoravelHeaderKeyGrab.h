#pragma once

// The header's keys over a product's own editor.
//
// A product's editor is a window of the product's own, embedded in its product
// window; once a click inside it has given it the keyboard, its keys go to the
// product and never reach the program. The product window's frame takes the
// header's keys (SPACE, CTRL-Z and the rest, ESC aside) before the editor
// does, through a key grab on the window for exactly those keys: they then
// go to the main window as when the product window itself has the keyboard.
// Every other key stays the product's.
//
// What a product gives up: those keys typed into a field of its own editor
// (a SPACE in a name, say) go to the header; the program can't tell the
// product's text fields from the rest of its editor.
//
// A key held down comes again as a press of its own at each of the
// keyboard's repeats; the grab tells them from a new press, and says which
// it hands on (SPACE acts on its press alone, CTRL-Z on each repeat too).

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace varo::moravel
{
/** One key taken from a product's editor: a key symbol of the window system
    (for letters and digits, the character itself) with SHIFT and CTRL as
    juce::ModifierKeys flags. */
struct GrabbedKey
{
    int symbol = 0;
    int modifiers = 0;
};

/** The header's keys that a product window takes from the editor it shows. */
std::vector<GrabbedKey> headerKeysToGrab();

/** The key press the program takes for a grabbed key held with those
    modifiers: a letter with SHIFT comes in capitals, as from the keyboard. */
juce::KeyPress headerKeyPress (int symbol, int modifiers);

/** Which grabbed keys are down, from the grab's own key events.

    A key's release reaches the grab only while the grab holds the keyboard:
    a key pressed while another grabbed key held it (SPACE while CTRL-Z is
    held) and let go once that one is up goes up in the window that has the
    keyboard, unseen here. A key counts as held down only while its repeats
    could still be coming: a press later than the keyboard's repeat delay
    (and a margin) after the key's last press or repeat is a new press. */
class GrabbedKeysDown
{
public:
    /** Added to the keyboard's delay: a repeat comes late by up to this on a
        loaded machine. */
    static constexpr unsigned int marginMs = 250;

    /** The keyboard repeats a key held down `repeatDelayMs` after its
        press (then faster). */
    explicit GrabbedKeysDown (unsigned int repeatDelayMs);

    /** A grabbed key (the window system's keycode) went down at that time
        (the window system's milliseconds, which wrap at 2^32): whether that
        is a repeat of it held down rather than a new press. */
    bool pressed (int keycode, unsigned long timeMs);

    /** It went up. */
    void released (int keycode);

private:
    unsigned int repeatsWithinMs;
    std::map<int, std::uint32_t> down;  // each key down, with its last press or repeat
};

/** The grab of those keys on one window, for as long as this lives (or the
    window's native window does): each grabbed key comes to `onKey` with
    whether it is a repeat of the key held down, on the
    message thread. Nothing where there is no X display. */
class HeaderKeyGrab
{
public:
    /** Grabs them on the window's native window; the window must be on the desktop. */
    HeaderKeyGrab (juce::Component& window, std::function<void (juce::KeyPress const&, bool repeat)> onKey);
    ~HeaderKeyGrab();

    /** How many key combinations were grabbed (each key with CAPS LOCK and
        NUM LOCK on and off). */
    int grabbed() const noexcept { return count; }

private:
    void takeKeys();

    std::function<void (juce::KeyPress const&, bool repeat)> onKey;
    GrabbedKeysDown keysDown { 660 };  // X's own delay, until the keyboard's is known
    void* display = nullptr;  // the grab's own connection
    unsigned long windowId = 0;
    int count = 0;

    JUCE_DECLARE_NON_COPYABLE (HeaderKeyGrab)
};

} // namespace varo::moravel
