#!/usr/bin/env bash
# Every dialog with a text field takes typing at once, in the real program
# under Xvfb (skin 0, the demo products, AGUA PRIMERA): RENAME, the hardware
# box dialog (its name at once, its lateness after TAB), NAME of a scene and
# NAME of a macro. Each is opened from its menu with the keyboard, typed into
# straight away and closed with RETURN; the saved rig is read back after a
# SIGINT. A screenshot of each dialog as it opens shows its text selected.
#
# Usage: dialogs-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

home="$work/home"
if ! open_in_skin "$home" 0; then fail "no main window"; exit 1; fi
xdotool windowfocus "$main" 2>/dev/null
last="$(dirname "$(settings_file "$home")")/last.moravel"

at() { echo $((wx + $1)) $((wy + $2)); }
# Each gesture waits until the program has taken it and painted (taken, lib.sh).
right_click() { xdotool mousemove $(at "$1" "$2") click 3; wait_popups menu 1 || echo "no menu at $1 $2 yet"; taken $(at "$1" "$2"); }
# Keys, each taken by the program before the next: a key that opens a menu
# or a dialog has it open for the keys after it.
keys() { local k; for k in "$@"; do xdotool key "$k"; taken || return 1; done; }
typed() { xdotool type "$1"; taken; }
# A dialog of that title is up, and has the keyboard, before the typing.
dialog() {  # <title pattern>
    wait_named "$1" 1 || fail "no dialog [$1] on the screen"
    taken
}

echo "-- RENAME"
keys ctrl+o Down Down Down Down Down Down Down Return
dialog "RENAME THE RIG"
shot dialog-rename
typed "night shift"
keys Return

echo "-- the hardware box dialog"
right_click 600 200                   # the ground's menu; its last item adds a box
keys Up Return
dialog "A BOX ON YOUR DESK"
shot dialog-box
typed "desk two"
keys Tab Tab Tab Tab                  # MIDI OUT, CHANNEL, ITS AUDIO IN, LATE
typed "12.5"
keys Return

echo "-- NAME of a scene"
right_click 785 78                    # scene 1: STORE THE MIX HERE
keys Down Return
right_click 785 78                    # NAME... of the stored scene
keys Down Down Down Down Down Return
dialog "NAME SCENE 1"
shot dialog-scene-name
typed "verse"
keys Return

echo "-- NAME of a macro"
click 539 78                          # THE MIXER
right_click 175 136                   # MACRO 1's menu: NAME... is the second item from the bottom
keys Up Up Return
dialog "NAME .*"
shot dialog-macro-name
typed "filter"
keys Return
wait_named "NAME .*" 0 || fail "RETURN left the macro's NAME open"
shot dialog-after

end_checked "dialogs"
grep -q '<RIG name="NIGHT SHIFT"' "$last" && pass "RENAME took the typing" || fail "RENAME did not take the typing"
grep -q 'product="DESK TWO"' "$last" && pass "the box dialog's name took the typing" || fail "the box's name is not DESK TWO"
grep -q 'late="12.5"' "$last" && pass "the box dialog's lateness took the typing" || fail "the box's lateness is not 12.5"
grep -q '<SCENE[^>]*name="VERSE"' "$last" && pass "NAME took the scene's name" || fail "the scene is not named VERSE"
grep -q '<MACRO[^>]*name="FILTER"' "$last" && pass "NAME took the macro's name" || fail "the macro is not named FILTER"

echo
if [ "$failures" -eq 0 ]; then echo "all dialog window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
