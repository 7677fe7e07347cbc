#!/usr/bin/env bash
# The audio server's comings and goings as the player meets them, in the real
# program under Xvfb with a JACK server of the test's own (the dummy driver):
#   - the program starts with no server: SPACE says that no audio device is
#     open and changes nothing;
#   - the server starts: the program takes it up by itself, and the rig does
#     not start playing by itself;
#   - SPACE plays; the server stops: the status line says so, and comes back
#     to it after the next text (SPACE's) has gone;
#   - SPACE while the server is away says no device; the server comes back,
#     and the rig stays silent until SPACE;
#   - THE RIVER's Output "<< none >>": SPACE says no device; the output back,
#     the rig stays silent.
# Everything runs in a /dev/shm of its own (a mount namespace; as root only),
# since stopped servers may break libjack's database for every client.
#
# Usage: jack-comings-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "these tests stop JACK servers" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import compare
export JACK_DEFAULT_SERVER="moravel-comings-$$"
# shellcheck source=tests/window/jack.sh
source "$here/jack.sh"
require_jack_tools

stop_on_exit

start_screen 1440x900x24

home="$work/home"
mkdir -p "$home/.config/Quillmoor/VARO MORAVEL"
install_demo "$home"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="skin" val="1"/>\n</PROPERTIES>\n' \
    >"$home/.config/Quillmoor/VARO MORAVEL/settings.xml"

# shellcheck source=tests/window/status-line.sh
source "$here/status-line.sh"
rest=(600 700)  # where the pointer rests: it hides nothing there
# SPACE with no device: the status line speaks and PLAY stays PLAY. The line
# before SPACE is the cut given (one that stays), else it is waited for to
# hold still.
space_says_no_device() {  # <label> [<cut>]
    if [ -n "${2:-}" ]; then cp "$work/$2.png" "$work/quiet-before.png"; else status_still quiet-before; fi
    play_cut play-before
    xdotool key space
    if status_changes quiet-before said; then pass "$1: SPACE says so"; else fail "$1: SPACE said nothing"; fi
    shot "comings-$(tr ' ' '-' <<<"$1")"
    taken $((wx + rest[0])) $((wy + rest[1]))
    play_cut play-after
    same play-before play-after && pass "$1: PLAY stays PLAY" || fail "$1: PLAY changed"
}
silent() {  # <label>
    local level; level="$(loudest 1)"
    [ "$level" -ge 0 ] && [ "$level" -lt 100 ] && pass "$1: the rig stays silent ($level)" || fail "$1: loudest sample $level"
}
# A choice in THE RIVER's Output box: the box opens its list (taken: the list
# has the keyboard), then the key, RETURN, and the pointer back at rest.
choose_output() {  # <key>
    xdotool mousemove $((wx + 230)) $((wy + 215)) click 1
    taken $((wx + 230)) $((wy + 215))
    xdotool key "$1" Return mousemove $((wx + rest[0])) $((wy + rest[1]))
    taken $((wx + rest[0])) $((wy + rest[1]))
}

#==============================================================================
echo "-- no server when the program starts"
start_checked "$home"
find_main 50 0.2 || { fail "no main window"; exit 1; }
read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
xdotool windowfocus --sync "$main" 2>/dev/null
wait_ready || exit 1
xdotool mousemove $((wx + rest[0])) $((wy + rest[1]))
taken $((wx + rest[0])) $((wy + rest[1]))
status_cut blank  # nothing to say yet: no device, none that went
space_says_no_device "no server"

echo "-- the server starts"
start_server
wait_for_client 20 && pass "the program took the server up by itself" || fail "the program did not open the server that started"
silent "the server taken up"
shot comings-taken-up

echo "-- the server stops while the rig plays"
play_cut play-idle
xdotool key space
changes play_cut play-idle play-on || fail "PLAY did not show the SPACE"
level="$(loudest 1)"
for _ in 1 2; do [ "$level" -gt 1000 ] && break; level="$(loudest 1)"; done  # the first notes' own time
[ "$level" -gt 1000 ] && pass "SPACE plays ($level)" || fail "after SPACE: loudest sample $level"
status_cut before-stop
stop_server
# The program stops the transport in the same look at the device that says
# the stop: once PLAY shows it, the stop's text is on the line.
changes play_cut play-on play-off || fail "PLAY still shows the transport playing after the server stopped"
status_cut stopped
if same before-stop stopped || same blank stopped; then fail "the stop was not said"; fi
shot comings-stopped
xdotool key space  # a text of its own over the stop's
status_changes stopped space-said && pass "SPACE's text replaces the stop's" || fail "SPACE said nothing over the stop"
back_to status_cut stopped && pass "the status line comes back to the stop" || fail "the stop is no longer shown after SPACE's text went"
shot comings-stop-stays

space_says_no_device "the server away" stopped  # the stop's text stays while the server is away
start_server
wait_for_client 20 && pass "the program came back to the server" || fail "the program did not come back to the server"
silent "the server back"

echo "-- THE RIVER's Output << none >>"
xdotool key ctrl+3
taken $((wx + rest[0])) $((wy + rest[1]))
choose_output Down
space_says_no_device "no output"
choose_output Up
wait_for_client 20 && pass "the output is back" || fail "the output did not come back"
silent "the output back"
shot comings-output-back

interrupt_group "$group_pid"
expect_eq "$exit_code" "0" "SIGINT ends the program with 0"

echo
if [ "$failures" -eq 0 ]; then echo "all JACK comings and goings tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
