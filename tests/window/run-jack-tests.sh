#!/usr/bin/env bash
# The program playing through a real audio server, under Xvfb: a JACK server
# of this test's own (the dummy driver, no sound card), the program with the
# demo products and its start rig AGUA PRIMERA, then:
#   - its JACK client is named "VARO MORAVEL" and its outputs reach the server;
#   - SPACE plays: what its output ports carry has sound; SPACE again stops it;
#   - ctrl-2 shows THE GATES with its tab lit;
#   - the header in both skins.
# Screenshots go to the folder given as the third argument.
#
# Usage: run-jack-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
require_screen_tools xdotool xwininfo
require_demo_products

# The server, on a name of this run's own, stopped by its process id.
export JACK_DEFAULT_SERVER="moravel-test-$$"
# shellcheck source=tests/window/jack.sh
source "$here/jack.sh"
require_jack_tools
stop_on_exit

# libjack keeps a metadata database that a JACK client killed while it opens
# leaves broken, and from then on every JACK client and server waits on it
# for ever. A broken one (no metadata.db in it) that no process holds open
# is removed; one held open is a run in progress elsewhere: skip.
db="/dev/shm/jack_db-$(id -u)"
if [ -d "$db" ] && [ ! -s "$db/metadata.db" ]; then
    if ! command -v fuser >/dev/null 2>&1 || fuser "$db"/* >/dev/null 2>&1; then
        echo "SKIPPED: libjack's database $db is broken and may be held open by a JACK client elsewhere"
        exit 0
    fi
    rm -rf "$db"
    echo "note: removed libjack's broken database $db"
fi

start_screen 1440x900x24

start_server
pass "a JACK server of its own ($JACK_DEFAULT_SERVER)"

home="$work/home"; install_demo "$home"
settings="$home/.config/Quillmoor/VARO MORAVEL/settings.xml"

# Starts the program and waits for its main window; app_pid, main.
start_app() {
    start_checked "$home"
    main="$(xdotool search --name '^VARO MORAVEL$' | head -n1)"
    wait_ready
    xdotool windowfocus --sync "$main"
}

stop_app() {
    interrupt_group "$app_pid"
    expect_eq "$exit_code" "0" "SIGINT ends the program with 0"
}

# The header of the window, cut out of a screenshot.
header_shot() {
    shot "$1"
    read -r x y _ _ <<<"$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')"
    command -v convert >/dev/null 2>&1 && convert "$shots/$1.png" -crop "1180x100+$x+$y" "$shots/$1-header.png"
}

#==============================================================================
echo "-- the program's JACK client"
start_app
ports="$(timeout 20 jack_lsp -c)"
grep -qx "VARO MORAVEL:out_1" <<<"$ports" && pass "the client is named VARO MORAVEL" || fail "no port VARO MORAVEL:out_1 in [$ports]"
grep -A1 -x "VARO MORAVEL:out_1" <<<"$ports" | grep -q "system:playback_1" && pass "out_1 reaches the server's playback_1" || fail "out_1 is not connected: [$ports]"

echo "-- SPACE plays and stops"
quiet="$(loudest 1)"
[ "$quiet" -ge 0 ] && [ "$quiet" -lt 100 ] && pass "silent before PLAY ($quiet)" || fail "before PLAY: loudest sample $quiet"
xdotool key space
taken
playing="$(loudest 2)"
[ "$playing" -gt 1000 ] && pass "SPACE plays AGUA PRIMERA (loudest sample $playing)" || fail "after SPACE: loudest sample $playing"
header_shot jack-playing-skin-1

xdotool key space
taken
# The products' tails fade in their own time: a second is listened to again
# and again (up to 15 s) until it is silent.
for _ in $(seq 15); do
    stopped="$(loudest 1)"
    [ "$stopped" -lt 100 ] && break
done
[ "$stopped" -ge 0 ] && [ "$stopped" -lt 100 ] && pass "SPACE again stops it ($stopped)" || fail "after the second SPACE: loudest sample $stopped"

echo "-- ctrl-2"
xdotool key ctrl+2
taken
shot jack-the-gates
stop_app

echo "-- the header in skin 0"
sed -i 's|<VALUE name="skin" val="[^"]*"/>||' "$settings"
sed -i 's|</PROPERTIES>|  <VALUE name="skin" val="0"/>\n</PROPERTIES>|' "$settings"
start_app
header_shot jack-skin-0
stop_app

echo
if [ "$failures" -eq 0 ]; then echo "all JACK window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
