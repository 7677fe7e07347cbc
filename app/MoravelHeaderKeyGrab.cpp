// JUCE's X headers and its X window system come only with this switch (on X
// alone), and only on the first inclusion of the module's header: it goes first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/MoravelHeaderKeyGrab.h"
#include "app/MoravelXlib.h"

namespace varo::moravel
{
std::vector<GrabbedKey> headerKeysToGrab()
{
    using juce::ModifierKeys;
    constexpr int ctrl = ModifierKeys::ctrlModifier;
    constexpr int shift = ModifierKeys::shiftModifier;
    // Key symbols of X: the Latin letters and digits are their characters.
    return { { ' ', 0 },    { 'z', ctrl }, { 'z', ctrl | shift }, { 'y', ctrl }, { 's', ctrl },
             { 's', ctrl | shift }, { 'o', ctrl }, { '1', ctrl },   { '2', ctrl }, { '3', ctrl },
             { '4', ctrl } };
}

juce::KeyPress headerKeyPress (int symbol, int modifiers)
{
    auto const shifted = (modifiers & juce::ModifierKeys::shiftModifier) != 0;
    auto const code = shifted ? (int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) symbol) : symbol;
    return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0);
}

GrabbedKeysDown::GrabbedKeysDown (unsigned int repeatDelayMs) : repeatsWithinMs (repeatDelayMs + marginMs)
{
}

bool GrabbedKeysDown::pressed (int keycode, unsigned long timeMs)
{
    auto const now = (std::uint32_t) timeMs;
    auto const [key, isNew] = down.insert ({ keycode, now });
    auto const since = (std::uint32_t) (now - key->second);  // across the clock's wrap too
    key->second = now;
    return ! isNew && since <= repeatsWithinMs;
}

void GrabbedKeysDown::released (int keycode)
{
    down.erase (keycode);
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // The framework's symbols of Xlib have no key grab: the same library,
    // already loaded by the framework, gives it.
    using GrabKey = int (*) (::Display*, int, unsigned int, ::Window, Bool, int, int);
    using UngrabKey = int (*) (::Display*, int, unsigned int, ::Window);
    using LookupKeysym = KeySym (*) (XKeyEvent*, int);
    using DetectableAutoRepeat = Bool (*) (::Display*, Bool, Bool*);
    using AutoRepeatRate = Bool (*) (::Display*, unsigned int, unsigned int*, unsigned int*);

    struct Calls
    {
        GrabKey grab = nullptr;
        UngrabKey ungrab = nullptr;
        LookupKeysym lookup = nullptr;
        DetectableAutoRepeat detectableRepeats = nullptr;
        AutoRepeatRate repeatRate = nullptr;
    };

    Calls const& calls()
    {
        static Calls const found {
            xlib::function<GrabKey> ("XGrabKey"),
            xlib::function<UngrabKey> ("XUngrabKey"),
            xlib::function<LookupKeysym> ("XLookupKeysym"),
            xlib::function<DetectableAutoRepeat> ("XkbSetDetectableAutoRepeat"),
            xlib::function<AutoRepeatRate> ("XkbGetAutoRepeatRate"),
        };
        return found;
    }

    /** The core keyboard, to X's keyboard extension. */
    constexpr unsigned int coreKeyboard = 0x100;

    unsigned int xModifiers (int modifiers)
    {
        unsigned int mask = 0;
        if ((modifiers & juce::ModifierKeys::ctrlModifier) != 0)
            mask |= ControlMask;
        if ((modifiers & juce::ModifierKeys::shiftModifier) != 0)
            mask |= ShiftMask;
        return mask;
    }

    // X's KeyPress and KeyRelease event types (the framework's headers take
    // the names away).
    constexpr int keyPressEvent = 2;
    constexpr int keyReleaseEvent = 3;

    /** CAPS LOCK and NUM LOCK (Mod2 on every common layout) count as
        modifiers to X: each key is grabbed with them on and off. */
    constexpr unsigned int lockMasks[] = { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };

    template <typename Call>
    void forEachKey (::Display* d, Call&& call)
    {
        auto* const x = juce::X11Symbols::getInstance();
        for (auto const& key : headerKeysToGrab())
        {
            auto const code = x->xKeysymToKeycode (d, (KeySym) key.symbol);
            if (code == 0)
                continue;
            for (auto const locks : lockMasks)
                call ((int) code, xModifiers (key.modifiers) | locks);
        }
    }
} // namespace
#endif

// The grab is made on a display connection of its own: the keys it takes come
// to that connection, with the modifiers held as they were pressed, and never
// pass through the framework, which would not know of a CTRL pressed over the
// product's editor.
HeaderKeyGrab::HeaderKeyGrab (juce::Component& window, std::function<void (juce::KeyPress const&, bool repeat)> onKeyToUse)
    : onKey (std::move (onKeyToUse))
{
   #if JUCE_LINUX || JUCE_BSD
    auto* const peer = window.getPeer();
    auto const& c = calls();
    auto* const x = juce::X11Symbols::getInstance();
    if (peer == nullptr || c.grab == nullptr || c.ungrab == nullptr || c.lookup == nullptr
        || juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        return;

    auto* const d = x->xOpenDisplay (nullptr);
    if (d == nullptr)
        return;

    display = d;
    windowId = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    // A key held down then comes as presses alone until it goes up, without
    // the release that X otherwise puts before each repeat (this connection
    // only).
    if (c.detectableRepeats != nullptr)
        c.detectableRepeats (d, True, nullptr);
    // How soon a key held down repeats, to tell a repeat from a new press.
    unsigned int delay = 0, interval = 0;
    if (c.repeatRate != nullptr && c.repeatRate (d, coreKeyboard, &delay, &interval) != False && delay > 0)
        keysDown = GrabbedKeysDown (delay);
    // Reported to the window (not to the editor's owner), and the keyboard
    // let go at once after each key.
    forEachKey (d, [&] (int code, unsigned int modifiers)
                {
                    c.grab (d, code, modifiers, (::Window) windowId, False, GrabModeAsync, GrabModeAsync);
                    ++count;
                });
    x->xFlush (d);
    juce::LinuxEventLoop::registerFdCallback (x->xConnectionNumber (d), [this] (int) { takeKeys(); });
   #else
    juce::ignoreUnused (window);
   #endif
}

HeaderKeyGrab::~HeaderKeyGrab()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* const d = static_cast<::Display*> (display);
    if (d == nullptr)
        return;

    auto* const x = juce::X11Symbols::getInstance();
    juce::LinuxEventLoop::unregisterFdCallback (x->xConnectionNumber (d));
    // The grabs go with the connection.
    x->xCloseDisplay (d);
   #endif
}

void HeaderKeyGrab::takeKeys()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* const d = static_cast<::Display*> (display);
    auto* const x = juce::X11Symbols::getInstance();
    while (d != nullptr && x->xPending (d) > 0)
    {
        XEvent event {};
        x->xNextEvent (d, &event);
        if (event.type != keyPressEvent && event.type != keyReleaseEvent)
            continue;

        auto const keycode = (int) event.xkey.keycode;
        if (event.type == keyReleaseEvent)
        {
            // Where the server sends a release before each repeat all the same,
            // the repeat's press follows it at once with the same time.
            XEvent next {};
            if (x->xPending (d) > 0)
                x->xPeekEvent (d, &next);
            if (next.type == keyPressEvent && (int) next.xkey.keycode == keycode && next.xkey.time == event.xkey.time)
                continue;
            keysDown.released (keycode);
            continue;
        }

        // The key's own symbol (a letter in small, a digit, the space), and
        // SHIFT and CTRL as they were held when it was pressed.
        auto const symbol = calls().lookup (&event.xkey, 0);
        int modifiers = 0;
        if ((event.xkey.state & ShiftMask) != 0)
            modifiers |= juce::ModifierKeys::shiftModifier;
        if ((event.xkey.state & ControlMask) != 0)
            modifiers |= juce::ModifierKeys::ctrlModifier;
        auto const repeat = keysDown.pressed (keycode, event.xkey.time);
        if (onKey && symbol > 0 && symbol < 0x80)
            onKey (headerKeyPress ((int) symbol, modifiers), repeat);
    }
   #endif
}

} // namespace varo::moravel
