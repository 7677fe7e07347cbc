#!/usr/bin/env bash
# SPACE held down, in the real program under Xvfb, playing through a JACK
# server of this test's own (the dummy driver) in a private /dev/shm, on the
# rig of lib-clicks.sh. The server repeats a key held down as a desktop does
# (after 500 ms, 30 times a second):
#   - in the main window, SPACE held until the server has sent 40 presses of
#     it (about 2 s) plays the rig once, from bar 1, and it plays on after the
#     key is let go; a second SPACE stops it;
#   - in TELBAN's own editor (its window opened from its title strip, a click
#     in the editor giving it the keyboard), where the product window's key
#     grab takes SPACE, the same with SPACE held for 2 s (X's focus must be
#     inside the product window then, else the grab is not what is tested).
# The program's "transport" lines (VARO_TEST_EVENTS) tell each start and stop:
# from the first press to the second SPACE they must be one start and one stop.
# Screenshots (while SPACE is held, and after) go to the folder given as the
# third argument, to be looked at.
#
# Runs as root in a mount namespace of its own with a tmpfs on /dev/shm, so
# that nothing of its JACK server or client touches the machine's /dev/shm.
#
# Usage: held-keys-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "a JACK server of its own runs here" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo xev xset stdbuf import
export JACK_DEFAULT_SERVER="moravel-held-$$"
# shellcheck source=tests/window/jack.sh
source "$here/jack.sh"
require_jack_tools
stop_on_exit

telban_title=(390 362)

# The program's transport lines after line <from>, a word each ("playing
# stopped").
transport_since() {  # <from>
    local lines=() line out=""
    mapfile -t -s "$1" lines <"$events"
    for line in "${lines[@]}"; do [[ "$line" == "transport "* ]] && out+="${line#transport } "; done
    echo "${out% }"
}

# The presses of a key that the server has sent to the main window since xev
# began to listen there.
xev_pid=""
listen_to_main() {
    stdbuf -oL xev -id "$main" -event keyboard >"$work/xev.out" 2>&1 &
    xev_pid=$!
}
presses_at_least() {  # <count>
    [ "$(grep -c '^KeyPress' "$work/xev.out")" -ge "$1" ]
}

# SPACE pressed once more and let go: the transport stops. From line <from>
# on, the program must have said one start and then that stop.
second_space_stops() {  # <from> <where> <shot name>
    xdotool key space
    taken
    wait_said "transport stopped" "$1" || fail "$2: the second SPACE did not stop the transport"
    shot "held-space-$3-after"
    expect_eq "$(transport_since "$1")" "playing stopped" "$2: SPACE held down plays once, from bar 1; a second SPACE stops"
}

start_screen 2800x1100x24
xset r on
xset r rate 500 30
if xset q | grep -q "auto repeat:  on"; then pass "the server repeats a key held down"
else fail "the server's auto-repeat is off: $(xset q | grep -i 'auto repeat')"; fi

start_server
pass "a JACK server of its own in a private /dev/shm"

write_click_rig "$work/home" "HELD KEYS"
open_in_skin "$work/home" 1 || { fail "no main window"; exit 1; }
wait_for_client 30 || fail "the program's outputs never reached the JACK server"
xdotool windowmove --sync "$main" 0 0
read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
xdotool windowfocus --sync "$main" 2>/dev/null
xdotool mousemove $((wx + 600)) $((wy + 700))
taken $((wx + 600)) $((wy + 700))

#==============================================================================
echo "-- SPACE held in the main window"
listen_to_main
from="$(said)"
xdotool keydown space
# Held until the server has sent the press and 39 repeats (2 s at its pace).
within presses_at_least 40 || fail "main window: the server sent $(grep -c '^KeyPress' "$work/xev.out") presses of a held SPACE in 30 s"
shot "held-space-main-held"
xdotool keyup space
taken
kill -TERM "$xev_pid" 2>/dev/null; wait "$xev_pid" 2>/dev/null
wait_said "transport playing" "$from" || fail "main window: SPACE held down did not play"
second_space_stops "$from" "main window" main

#==============================================================================
echo "-- SPACE held in TELBAN's own editor"
xdotool mousemove $((wx + telban_title[0])) $((wy + telban_title[1])) click 1
product=""
find_product() { product="$(xdotool search --onlyvisible --name '^VARO TELBAN   [|]   VARO MORAVEL$' 2>/dev/null | head -n1)"; [ -n "$product" ]; }
if within find_product; then
    xdotool windowmove --sync "$product" 1240 0
    read -r px py pw < <(xwininfo -id "$product" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                                                        /Width:/ {w=$2} END {print x, y, w}')
    # A click in the editor's empty header gives it the keyboard.
    xdotool mousemove $((px + pw / 2)) $((py + 14)) click 1
    # X's focus on a window inside the product window (the editor's, not the
    # product window's own): else SPACE would go the main window's way, and
    # the grab would not be what is tested.
    focused=""
    focus_in_product() {
        focused="$(xdotool getwindowfocus -f 2>/dev/null)"
        [ -n "$focused" ] && [ "$focused" != "$product" ] \
            && xwininfo -id "$product" -tree | grep -qE "^ +$(printf '0x%x' "$focused") "
    }
    within focus_in_product && pass "a click in the editor gives it the keyboard" \
        || fail "the keyboard's focus is not inside TELBAN's product window after a click in its editor (focus: $focused)"
    taken
    from="$(said)"
    xdotool keydown space
    sleep 2   # the hold itself, as the player holds the key: the product window's grab takes the repeats
    shot "held-space-editor-held"
    xdotool keyup space
    taken
    wait_said "transport playing" "$from" || fail "editor: SPACE held down did not play"
    second_space_stops "$from" "editor" editor
else
    fail "TELBAN's window did not open"
fi

end_checked "held keys"

echo
if [ "$failures" -eq 0 ]; then echo "all held key tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
