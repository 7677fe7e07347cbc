#!/usr/bin/env bash
# The bar position in the header while the program plays, in both skins: a
# JACK server of this test's own (the dummy driver) in a private /dev/shm, a
# rig at 300 BPM played, its play head moved to bar 13. MORAVEL's wide wordmark leaves the bar
# position 44 units before the RANDOM key; the header keys look the same
# before and while the bar count runs, so the text never reaches them.
# Screenshots (the window, and the header enlarged) go to the folder given as
# the third argument, to be looked at.
#
# Runs as root in a mount namespace of its own with a tmpfs on /dev/shm, so
# that nothing of its JACK server or client touches the machine's /dev/shm.
#
# Usage: bar-position-shots.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "a JACK server of its own runs here" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import convert compare
export JACK_DEFAULT_SERVER="moravel-bar-$$"
# shellcheck source=tests/window/jack.sh
source "$here/jack.sh"
require_jack_tools
stop_on_exit

start_screen 1440x900x24
start_server
pass "a JACK server of its own in a private /dev/shm"

grab() {  # <file> <x> <y> <w> <h>: a region of the surface now
    import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "$4x$5+$((wx + $2))+$((wy + $3))" +repage "$work/$1.png"
}
same() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" == "0" ]; }

keys=(938 15 224 28)   # the seven header keys, RANDOM first

for skin in 0 1; do
    echo "-- skin $skin"
    home="$work/home-$skin"
    folder="$home/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    rig_file FAST 300 >"$folder/last.moravel" <<'EOF'
<FIELD uid="t" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="0.8"/>
<GATE uid="g" kind="audio" src="field:t" dst="out:1" on="1" amount="1.0" channel="0" transpose="0"/>
EOF
    if ! open_in_skin "$home" "$skin"; then fail "skin $skin: no main window"; interrupt_group "$group_pid"; continue; fi
    xdotool mousemove $((wx + 300)) $((wy + 690))   # over the ground: no tooltip
    taken $((wx + 300)) $((wy + 690))               # the keys as the start painted them
    grab before "${keys[@]}"
    grab text-before 760 16 170 24

    key space              # plays from bar 1
    locate 48 || { interrupt_group "$group_pid"; continue; }   # bar 13, and the window painted after it
    shot "bar-position-skin$skin"
    convert "$shots/bar-position-skin$skin.png" -crop "600x50+$((wx + 580))+$((wy + 5))" +repage -scale 200% \
        "$shots/bar-position-header-skin$skin.png"
    # The window painted whole after the locate. A busy machine may be
    # mid-paint at a grab: a few more looks (a bar text over the keys would
    # stay in every one).
    grab playing "${keys[@]}"
    for _ in $(seq 10); do
        same before playing && break
        sleep 0.5; grab playing "${keys[@]}"
    done
    same before playing && pass "skin $skin: the header keys are untouched by the bar position" \
        || { cp "$work/before.png" "$shots/bar-position-keys-before-skin$skin.png"
             cp "$work/playing.png" "$shots/bar-position-keys-playing-skin$skin.png"
             fail "skin $skin: the header keys changed while the bar count ran (both pictures kept)"; }
    grab text-playing 760 16 170 24
    same text-before text-playing && fail "skin $skin: the bar position did not move (no JACK device?)" \
        || pass "skin $skin: the bar count ran"
    key space
    end_checked "skin $skin"
done

echo
if [ "$failures" -eq 0 ]; then echo "bar position screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
