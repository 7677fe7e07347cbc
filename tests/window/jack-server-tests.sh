#!/usr/bin/env bash
# The program and a JACK server of the test's own (the dummy driver) under
# Xvfb, as a musician's machine treats them: the server stopped and started
# again while the program runs, or started after it.
#   - no server: THE RIVER offers the device types there are (ALSA) and says
#     that no device is open, in both skins;
#   - a server started after the program is taken up at once, with nothing
#     chosen, and the next start plays through it;
#   - a stored choice of no device: with a server running, JACK opens anyway;
#   - THE RIVER's Output "<< none >>": no assertion, the program says that the
#     rig plays nothing, and so again at the next start;
#   - stops during edits: the server is stopped (SIGTERM) again and again while
#     UNDO and REDO flip between whole factory rigs and the rig plays. The
#     program lives through every stop, prints no assertion (but JUCE's own
#     note that the server went), shows the transport stopped and says so,
#     opens the server again when it is back, and SPACE plays it.
# The first four run one after another beside the stops, in a run of this
# script of their own (VARO_JACK_FIRST=1) with its own screen and /dev/shm;
# their lines come after the stops'. A program that may crash and servers
# that are killed would break libjack's database in /dev/shm for every JACK
# client on the machine, so everything here runs in a /dev/shm of its own (a
# mount namespace; as root only).
# Screenshots go to the folder given as the third argument, to be looked at.
#
# Usage: jack-server-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
#        VARO_JACK_STOPS=<n> for more server stops than the 12 of a CI run.
set -uo pipefail

# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "these tests stop JACK servers and may crash the program" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import convert compare
export JACK_DEFAULT_SERVER="moravel-server-$$"
# shellcheck source=tests/window/jack.sh
source "$here/jack.sh"
require_jack_tools
stops="${VARO_JACK_STOPS:-12}"
jack_period=256

stop_on_exit

# shellcheck source=tests/window/status-line.sh
source "$here/status-line.sh"

# A HOME with the demo products and a settings file of a skin and an audio setup.
make_home() {  # <home> <skin> [<DEVICESETUP element>]
    local folder="$1/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    install_demo "$1"
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="skin" val="%s"/>\n' "$2"
        [ -n "${3:-}" ] && printf '  <VALUE name="audio" val="%s"/>\n' "$(sed 's/&/\&amp;/g; s/"/\&quot;/g; s/</\&lt;/g; s/>/\&gt;/g' <<<"$3")"
        printf '</PROPERTIES>\n'
    } >"$folder/settings.xml"
}
# The stored audio setup: the settings file keeps it as an element of its own.
audio_setting() { tr -d '\r\n' <"$(settings_file "$1")" | grep -o '<VALUE name="audio"> *<DEVICESETUP[^>]*>'; }

# Starts the program and waits for its main window; its origin in wx wy.
start_app() {  # <home>
    start_checked "$1"
    find_main 50 0.2 || { fail "no main window"; return 1; }
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    wait_ready || return 1
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool mousemove $((wx + 600)) $((wy + 700))  # the pointer rests where it hides nothing
    taken $((wx + 600)) $((wy + 700))
}
# Keys, taken by the program (lib.sh) with the pointer at rest.
keys() { xdotool key "$@"; taken $((wx + 600)) $((wy + 700)); }

# SPACE, and a wait (up to 30 s, nudging: status-line.sh) until the PLAY key
# of the header shows that the program took it, so that what comes next
# (edits, a server stop) comes after it; the key's look then in play-on.
space_taken() {
    play_cut play-before
    xdotool key space
    changes play_cut play-before play-on
}
# The program stops the transport when it finds its device stopped: up to
# 30 s until the PLAY key no longer shows the SPACE of space_taken.
transport_stopped() { changes play_cut play-on play-off; }

# The framework's assertions in what the program wrote (its note in the JACK
# device that the server went away is a plain line of the program's own).
assertions() {
    grep "JUCE Assertion failure" "$work/app.err" | sort | uniq -c | head -n5 | tr '\n' ' '
}
no_assertion() {  # <label>
    local asserted; asserted="$(assertions)"
    [ -z "$asserted" ] && pass "$1: no assertion" || fail "$1: the framework asserted: $asserted"
}

# How many ports of the program's JACK client there are, of a kind (in or out).
client_ports() { timeout 10 jack_lsp 2>/dev/null | grep -c "^VARO MORAVEL:$1_"; }

# A choice in a combo box of THE INTERFACE: the box at a point of the design
# surface, then <downs> presses of Down and Return in its list.
choose() {  # <x> <y> <downs> <shot>
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool mousemove $((wx + $1)) $((wy + $2)) click 1
    taken $((wx + $1)) $((wy + $2))  # the list is open and has the keyboard
    shot "$4"
    for _ in $(seq "$3"); do xdotool key Down; done
    xdotool key Return
    xdotool mousemove $((wx + 600)) $((wy + 700))
    taken $((wx + 600)) $((wy + 700))
}
# THE INTERFACE at scale 1: the type box, and (below it) the output and input boxes.
type_box=(288 173)
output_box=(230 215)

#==============================================================================
# The checks that come before the stops, in the run of their own.
first_checks() {
    local skin home level setup

    #--------------------------------------------------------------------------
    echo "-- no server: THE RIVER offers ALSA and says no device is open"
    for skin in 0 1; do
        home="$work/home-none-$skin"; make_home "$home" "$skin"
        start_app "$home" || continue
        keys ctrl+3
        shot "jack-river-no-device-skin$skin"
        xdotool mousemove $((wx + type_box[0])) $((wy + type_box[1])) click 1; taken $((wx + type_box[0])) $((wy + type_box[1]))
        shot "jack-river-no-device-types-skin$skin"
        keys Escape
        end_checked "no server, skin $skin"
    done

    #--------------------------------------------------------------------------
    echo "-- a server started after the program: taken up at once"
    home="$work/home-late"; make_home "$home" 1
    start_app "$home"
    start_server
    if wait_for_client 30; then pass "the server was taken up at once, nothing chosen"; else fail "no VARO MORAVEL:out_1 on the server after it started"; fi
    keys ctrl+3
    shot jack-river-late-chosen   # THE RIVER shows JACK, listed first now that its server runs
    end_checked "late server"
    start_app "$home"
    wait_for_client 30 && pass "the next start plays through JACK" || fail "the next start did not open JACK"
    keys space
    level="$(loudest 2)"
    [ "$level" -gt 1000 ] && pass "SPACE plays through it (loudest sample $level)" || fail "after SPACE: loudest sample $level"
    end_checked "late server, next start"

    #--------------------------------------------------------------------------
    echo "-- a stored choice of no device, with a server running"
    home="$work/home-nothing"
    make_home "$home" 1 '<DEVICESETUP deviceType="JACK" audioOutputDeviceName="" audioInputDeviceName=""/>'
    start_app "$home"
    wait_for_client 30 && pass "JACK opens over a stored choice of no device" || fail "the stored choice of no device was kept"
    end_checked "stored nothing"
    setup="$(audio_setting "$home")"
    grep -q 'name="audio"' "$(settings_file "$home")" && fail "the stored setup is still [$(grep -A1 'name="audio"' "$(settings_file "$home")")]" || pass "the choice of no device is forgotten"

    #--------------------------------------------------------------------------
    echo "-- THE RIVER's Output << none >>"
    home="$work/home-no-output"; make_home "$home" 0
    start_app "$home"
    wait_for_client 30 || fail "JACK did not open"
    keys ctrl+3
    choose "${output_box[@]}" 1 jack-river-output-list   # from system (the current one) to << none >>
    kill -0 "$group_pid" 2>/dev/null && pass "the program lives with no output" || fail "the program ended when the output went"
    expect_eq "$(client_ports out) $(client_ports in)" "0 2" "the client has no output port, and its two inputs"
    shot jack-river-output-none-skin0
    end_checked "output none"
    setup="$(audio_setting "$home")"
    grep -q 'audioOutputDeviceName=""' <<<"$setup" && pass "the choice is stored" || fail "the stored setup is [$setup]"
    sed -i 's|<VALUE name="skin" val="0"/>|<VALUE name="skin" val="1"/>|' "$(settings_file "$home")"
    start_app "$home"
    kill -0 "$group_pid" 2>/dev/null && pass "a start with no output lives" || fail "a start with no output ended"
    keys ctrl+3
    shot jack-river-output-none-start-skin1
    end_checked "output none, next start"
}

start_screen 1440x900x24
if [ -n "${VARO_JACK_FIRST:-}" ]; then
    first_checks
    [ "$failures" -eq 0 ]; exit
fi
(unset VARO_PRIVATE_SHM; export VARO_JACK_FIRST=1; in_private_shm "the checks before the stops" "$app" "$demo" "$shots") >"$work/first.log" 2>&1 &
first=$!
#==============================================================================
echo "-- $stops server stops during edits"
home="$work/home-stops"; make_home "$home" 1
start_server
start_app "$home"
wait_for_client 30 || fail "JACK did not open"
# Opens factory rig <n> from THE RIG menu, as one undo step.
open_factory_rig() {
    local from; from="$(said)"
    keys ctrl+o; keys Down Right
    for _ in $(seq $(($1 - 1))); do xdotool key Down; done
    keys Return
    wait_ready_since "$from" "factory rig $1"
}
# Three of them one after another: UNDO and REDO swap whole rigs.
for rig in 1 2 4; do open_factory_rig "$rig"; done
shot jack-stops-rig-loaded

echo "   a stop while the rig plays, and the server back"
space_taken || fail "PLAY did not show the SPACE"
shot jack-stops-playing
status_cut before-stop
stop_server
transport_stopped || fail "PLAY still shows the transport playing after the server stopped"
status_cut stopped
same before-stop stopped && fail "the status line did not say the stop"
shot jack-stops-stopped
keys ctrl+3
shot jack-river-stopped-skin1
keys ctrl+1
start_server
wait_for_client 30 && pass "the program came back to the server" || fail "the program did not come back to the server"
taken $((wx + 600)) $((wy + 700))
shot jack-stops-back

# UNDO and REDO, 40 times each, about 20 ms apart (xdotool waits 8 ms
# after each press and release of a key or a modifier).
flips=()
for _ in $(seq 40); do flips+=(ctrl+z ctrl+shift+z); done
lived=0; back=0
for n in $(seq "$stops"); do
    space_taken || fail "stop $n: PLAY did not show the SPACE"
    from="$(said)"
    xdotool key --delay 8 "${flips[@]}" &
    edits=$!
    sleep "0.$((RANDOM % 9 + 1))"  # a moment of its own in the edits to stop the server at
    stop_server
    wait "$edits" 2>/dev/null
    taken $((wx + 600)) $((wy + 700))  # every edit key taken
    if ! kill -0 "$group_pid" 2>/dev/null; then
        fail "stop $n: the program ended"; tail -n 20 "$work/app.err"
        break
    fi
    transport_stopped || fail "stop $n: PLAY still shows the transport playing after the server stopped"
    said_since "edit [0-9]+" "$from" || fail "stop $n: the program said no edit after the UNDO and REDO keys"
    lived=$((lived + 1))
    start_server
    if wait_for_client 30; then back=$((back + 1)); else fail "stop $n: the program did not come back to the server"; fi
done
expect_eq "$lived" "$stops" "the program lived through every server stop"
expect_eq "$back" "$lived" "it came back to the server each time"
echo "   after the stops: the transport stopped, and SPACE plays"
for _ in $(seq 8); do keys ctrl+z; done  # back to the start rig, AGUA PRIMERA
quiet="$(loudest 1)"
[ "$quiet" -ge 0 ] && [ "$quiet" -lt 100 ] && pass "stopped while nobody pressed PLAY ($quiet)" || fail "loudest sample $quiet before SPACE"
space_taken || fail "PLAY did not show the SPACE after the stops"
level="$(loudest 2)"
[ "$level" -gt 1000 ] && pass "SPACE plays AGUA PRIMERA (loudest sample $level)" || fail "after SPACE: loudest sample $level"
if [ -n "$group_pid" ]; then
    interrupt_group "$group_pid"
    expect_eq "$exit_code" "0" "stops during edits: SIGINT ends the program with 0"
fi
no_assertion "stops during edits"

wait "$first"; first_code=$?
cat "$work/first.log"
[ "$first_code" -eq 0 ] || fail "the checks before the stops failed"

echo
if [ "$failures" -eq 0 ]; then echo "all JACK server tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
