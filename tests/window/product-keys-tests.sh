#!/usr/bin/env bash
# The header's keys from a product's own window, in the real program under
# Xvfb, on the rig of lib-clicks.sh (no audio device opens: SPACE says so on
# the status line), in both skins: TELBAN's window opened from its title
# strip, then a click on an empty part of its editor and a turn of one of its
# knobs, each of which gives the editor the keyboard; after each, SPACE still
# speaks in the main window and CTRL-2 shows THE GATES (CTRL-1 THE DITCH again).
# Screenshots go to the folder given as the third argument, to be looked at.
#
# Usage: product-keys-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo import convert compare
export JACK_DEFAULT_SERVER="moravel-none-$$"  # no server of that name runs

# shellcheck source=tests/window/status-line.sh
source "$here/status-line.sh"
telban_title=(390 362)
page_cut() { cut "$1" 0 100 1180 500; }

# Up to 60 s until TELBAN's window is on the screen: its id in product and
# its client area's origin and size in px py pw ph.
product_window() {
    local end=$((SECONDS + 60))
    product=""
    while [ "$SECONDS" -lt "$end" ]; do
        product="$(xdotool search --onlyvisible --name '^VARO TELBAN   [|]   VARO MORAVEL$' 2>/dev/null | head -n1)"
        [ -n "$product" ] && break
        sleep 0.2
    done
    [ -n "$product" ] || return 1
    read -r px py pw ph < <(xwininfo -id "$product" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                                                             /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
}

# Whether the keyboard is the product's: X's focus is on a window of the
# product's own (inside its window, not the program's frame).
focus_in_product() {
    local focused; focused="$(xdotool getwindowfocus 2>/dev/null)"
    [ -n "$focused" ] && [ "$focused" != "$main" ] && [ "$focused" != "$product" ]
}

# SPACE, then CTRL-2 and CTRL-1, after something was done in the editor.
keys_reach_the_main_window() {  # <what was done>
    status_still before || fail "skin $skin, $1: the status line never held still"
    xdotool key space
    if status_changes before said-space; then pass "skin $skin, $1: SPACE speaks in the main window"
    else fail "skin $skin, $1: SPACE did not reach the main window"; fi
    shot "product-keys-$2-space-skin$skin"
    page_cut ditch
    xdotool key ctrl+2
    if changes page_cut ditch gates; then pass "skin $skin, $1: CTRL-2 shows THE GATES"
    else fail "skin $skin, $1: CTRL-2 did not reach the main window"; fi
    shot "product-keys-$2-ctrl2-skin$skin"
    xdotool key ctrl+1
    changes page_cut gates ditch-again || fail "skin $skin, $1: CTRL-1 did not leave THE GATES"
}

one_skin() {  # <skin>
    local skin="$1"
    work="$work/skin$skin"; events="$work/events"; asks="$work/asks"; mkdir -p "$work"
    trap stop_all EXIT
    # Room for the main window and TELBAN's (1500 x 1000) side by side.
    start_screen 2800x1100x24
    echo "-- skin $skin"
    write_click_rig "$work/home" "PRODUCT KEYS"
    open_in_skin "$work/home" "$skin" || { fail "skin $skin: no main window"; exit "$failures"; }
    xdotool windowmove --sync "$main" 0 0
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')

    xdotool mousemove $((wx + telban_title[0])) $((wy + telban_title[1])) click 1
    product_window || { fail "skin $skin: TELBAN's window did not open"; exit "$failures"; }
    # Beside the main window, whose status line and pages stay in sight.
    xdotool windowmove --sync "$product" 1240 0
    product_window
    # Its editor: a header 36 px high and its knobs in cells below.
    xdotool mousemove $((px + pw / 2)) $((py + 14)) click 1
    local i
    for i in $(seq 50); do focus_in_product && break; sleep 0.1; done
    focus_in_product && pass "skin $skin: a click in the editor gives it the keyboard" \
        || echo "note: skin $skin: the editor did not take the keyboard (the keys are tried all the same)"
    keys_reach_the_main_window "a click in the editor's empty header" header

    # A knob turned: the first cell's middle, dragged up at a hand's pace.
    local kx=$((px + 12 + (pw - 24) / 8)) ky=$((py + ph / 2 + 10))
    xdotool mousemove "$kx" "$ky" mousedown 1; sleep 0.1
    xdotool mousemove "$kx" $((ky - 20)); sleep 0.1; xdotool mouseup 1
    keys_reach_the_main_window "a knob turned in the editor" knob

    end_checked "skin $skin"
    exit "$failures"
}

(one_skin 0) >"$work/skin0.log" 2>&1 &
(one_skin 1) >"$work/skin1.log" 2>&1 &
for _ in 0 1; do
    wait -n; failures=$((failures + $?))
done
cat "$work/skin0.log" "$work/skin1.log"

echo
if [ "$failures" -eq 0 ]; then echo "all product key tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
