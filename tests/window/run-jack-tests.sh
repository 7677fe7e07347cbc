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
for tool in jackd jack_lsp jack_rec od; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAILED: $tool is missing (scripts/setup.sh installs jackd2)"
        exit 1
    fi
done
require_demo_products

# The server, on a name of this run's own, stopped by its process id.
export JACK_DEFAULT_SERVER="moravel-test-$$"
jack_pid=""
stop_server() {
    [ -n "$jack_pid" ] || return 0
    kill -TERM "$jack_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$jack_pid" 2>/dev/null && kill -KILL "$jack_pid" 2>/dev/null
    wait "$jack_pid" 2>/dev/null
    jack_pid=""
}
on_exit() {
    # The program first (a JACK client), then the server, then the screen.
    if [ -n "$group_pid" ]; then interrupt_group "$group_pid"; fi
    stop_server
    stop_all
}
trap on_exit EXIT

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

jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack_pid=$!
socket="/dev/shm/jack_${JACK_DEFAULT_SERVER}_$(id -u)_0"
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
if [ ! -S "$socket" ]; then
    echo "FAILED: the JACK server did not start"; cat "$work/jackd.log"; exit 1
fi
pass "a JACK server of its own ($JACK_DEFAULT_SERVER)"

home="$work/home"; mkdir -p "$home/.vst3"
cp -R "$demo"/VARO*.vst3 "$home/.vst3/"
settings="$home/.config/Quillmoor/VARO MORAVEL/settings.xml"

# Starts the program and waits for its main window; app_pid, main.
start_app() {
    start_checked "$home"
    main="$(xdotool search --name '^VARO MORAVEL$' | head -n1)"
    sleep 1  # the first paint
    xdotool windowfocus --sync "$main"
    sleep 0.3
}

stop_app() {
    interrupt_group "$app_pid"
    expect_eq "$exit_code" "0" "SIGINT ends the program with 0"
}

# The loudest sample of what the program's two outputs carry for <seconds>,
# out of 32767.
loudest() {
    rm -f "$work/out.wav"
    timeout 30 jack_rec -f "$work/out.wav" -b 16 -d "$1" "VARO MORAVEL:out_1" "VARO MORAVEL:out_2" >/dev/null 2>&1
    [ -s "$work/out.wav" ] || { echo "-1"; return; }
    # 16-bit samples after the 44-byte header.
    od -An -v -t d2 -j 44 "$work/out.wav" | tr -s ' ' '\n' \
        | awk 'BEGIN { m = 0 } $1 != "" { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'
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
sleep 1
playing="$(loudest 2)"
[ "$playing" -gt 1000 ] && pass "SPACE plays AGUA PRIMERA (loudest sample $playing)" || fail "after SPACE: loudest sample $playing"
header_shot jack-playing-skin-1

xdotool key space
sleep 2  # the tails of the products fade
stopped="$(loudest 1)"
[ "$stopped" -ge 0 ] && [ "$stopped" -lt 100 ] && pass "SPACE again stops it ($stopped)" || fail "after the second SPACE: loudest sample $stopped"

echo "-- ctrl-2"
xdotool key ctrl+2
sleep 0.5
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
