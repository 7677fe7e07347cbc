#!/usr/bin/env bash
# The click that closes a menu does nothing else, in the real program under
# Xvfb (the main window at scale 1): each menu of the window, and the MIDI gate
# editor's call-out box, is opened and then closed by a click (or a press and
# drag) on something beside it that would change the rig if the click went on
# to it: a gate's knob, a field's lamp, an empty socket of THE GATES, a fader, a
# scene key. Each step has a target of its own; SIGINT ends the program, which
# saves the rig, and the saved rig must hold none of those changes. First, a
# menu worked with the button held down through its submenus still takes the
# item the button is released on.
#
# Usage: dismissing-click-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

# The rig of lib-clicks.sh: cards at (311, 353) and (695, 353), 174 x 94.

# <label> <button> <x> <y>: opens a menu with that click.
open_menu() {
    xdotool mousemove $((wx + $3)) $((wy + $4)) click "$2"
    wait_popups menu 1 || fail "$1: no menu opened"
    taken $((wx + $3)) $((wy + $4))
}
# <label> <x> <y>: a click beside the open popup closes it.
close_with_click() {
    xdotool mousemove $((wx + $2)) $((wy + $3)) click 1
    wait_popups menu 0 && wait_popups box 0 || fail "$1: the click left the popup open"
    taken $((wx + $2)) $((wy + $3))
}
# <label> <x> <y> <to y>: a press, a drag down and the release close it;
# each step taken by the program before the next.
close_with_drag() {
    xdotool mousemove $((wx + $2)) $((wy + $3)) mousedown 1; taken $((wx + $2)) $((wy + $3))
    xdotool mousemove $((wx + $2)) $((wy + ($3 + $4) / 2)); taken $((wx + $2)) $((wy + ($3 + $4) / 2))
    xdotool mousemove $((wx + $2)) $((wy + $4)); taken $((wx + $2)) $((wy + $4)); xdotool mouseup 1
    wait_popups menu 0 || fail "$1: the drag left the menu open"
    taken $((wx + $2)) $((wy + $4))
}
scene_key() { echo $((786 + 36 * ($1 - 1))) 72; }

home="$work/home"
write_click_rig "$home" "CLICKS"
open_in_skin "$home" 1 || { fail "no main window"; exit 1; }

# A menu worked with the button held still works: the MIDI gate's menu,
# pressed open, through ZONE's and CHANNEL IN's submenus (each closes under
# the held button) and back up to CLOSE, where the button comes up.
# Each submenu is waited for to open under the hovering pointer, and to close
# once it has moved on to CLOSE, before the button comes up.
xdotool mousemove $((wx + 240)) $((wy + 425)) mousedown 3
wait_popups menu 1 || fail "the held menu: it did not open"
for item in "300 325 2 ZONE" "300 345 2 CHANNEL IN" "300 285 1 CLOSE"; do
    read -r x y count name <<<"$item"
    xdotool mousemove $((wx + x)) $((wy + y))
    taken $((wx + x)) $((wy + y))
    wait_popups menu "$count" || fail "the held menu: over $name, $count menu(s) did not show"
done
xdotool mouseup 3
wait_popups menu 0 || fail "the held menu: the release on CLOSE left it open"

# THE DITCH: the ground's menu, closed on TELBAN > FOSK's knob; FOSK's card
# menu, closed on TELBAN's lamp; FOSK > MAIN OUT's gate menu, closed on
# FOSK's lamp; the MIDI gate editor (SHAPE IT from the MIDI gate's menu),
# closed on FOSK > MAIN OUT's knob.
open_menu "the ground's menu" 3 250 600; shot "dismissing-ground-menu"
close_with_click "the ground's menu" 590 390
open_menu "the card menu" 3 800 415; close_with_click "the card menu" 324 367
open_menu "the gate menu" 3 938 395; close_with_click "the gate menu" 708 367
open_menu "the MIDI gate's menu" 3 240 425; xdotool key Down Down Return
wait_popups box 1 || fail "SHAPE IT: no MIDI gate editor"
taken  # the box paints with the window
shot "dismissing-gate-editor"
close_with_click "the MIDI gate editor" 938 395

# THE GATES: TELBAN > MAIN OUT's menu, closed on the empty socket INPUTS 1-2 >
# FOSK; PLAY's learn menu, closed on INPUTS 1-2 > MAIN OUT.
click 239 79
open_menu "THE GATES' gate menu" 3 218 270; shot "dismissing-gates-menu"
close_with_click "THE GATES' gate menu" 194 246
open_menu "PLAY's learn menu" 3 788 29; close_with_click "PLAY's learn menu" 218 246

# THE MIXER: FOSK's strip menu, closed by dragging TELBAN's fader; the
# master's learn menu, a macro's menu, a scene's menu and the arrival menu;
# THE RIG, SKIN, MIDI and + ADD; the tempo's learn menu, closed on TELBAN's
# MUTE. Every other one is closed on a scene key of its own.
click 539 79
open_menu "the strip menu" 3 201 205; shot "dismissing-strip-menu"
close_with_drag "the strip menu" 64 448 600
open_menu "the master's learn menu" 3 1075 277; close_with_click "the master's learn menu" $(scene_key 3)
open_menu "the macro menu" 3 175 137; close_with_click "the macro menu" $(scene_key 4)
open_menu "the scene menu" 3 786 79; close_with_click "the scene menu" $(scene_key 8)
open_menu "the arrival menu" 1 1112 79; close_with_click "the arrival menu" $(scene_key 2)
open_menu "THE RIG" 1 390 29; close_with_click "THE RIG" $(scene_key 5)
open_menu "SKIN and SIZE" 1 1144 29; close_with_click "SKIN and SIZE" $(scene_key 6)
open_menu "the MIDI menu" 1 1112 29; close_with_click "the MIDI menu" $(scene_key 1)
open_menu "+ ADD" 1 605 29; close_with_click "+ ADD" $(scene_key 7)
open_menu "the tempo's learn menu" 3 701 29; close_with_click "the tempo's learn menu" 56 313
shot "dismissing-after"

end_checked "the menus"
saved="$home/.config/Quillmoor/VARO MORAVEL/last.moravel"
expect_eq "$(attr "$saved" 'GATE uid="m4"' on)" "0" "the held menu: CLOSE closed the MIDI gate"
expect_eq "$(attr "$saved" 'GATE uid="b2"' on)" "1" "the ground's menu: TELBAN > FOSK still open"
expect_eq "$(attr "$saved" 'FIELD uid="t"' on)" "1" "the card menu: TELBAN still on"
expect_eq "$(attr "$saved" 'FIELD uid="f"' on)" "1" "the gate menu: FOSK still on"
expect_eq "$(attr "$saved" 'GATE uid="c3"' on)" "1" "the MIDI gate editor: FOSK > MAIN OUT still open"
expect_eq "$(elements "$saved" | grep -c 'src="in:1"')" "0" "THE GATES: nothing dug from INPUTS 1-2"
expect_eq "$(attr "$saved" 'FIELD uid="t"' level)" "0.6" "the strip menu: TELBAN's level kept"
expect_eq "$(attr "$saved" 'FIELD uid="t"' mute)" "" "the tempo's learn menu: TELBAN not muted"
expect_eq "$(elements "$saved" | grep -c '<SCENE ')" "0" "the other menus: no scene stored"

echo
if [ "$failures" -eq 0 ]; then echo "every dismissing click did nothing else; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
