#!/usr/bin/env bash
# The RANDOM, RESET and HISTORY docks and the thanks page in the real program
# under Xvfb (a screen of 1440 x 900, the main window at scale 1), once in each
# skin, with the demo products and the factory rig they make:
#   - RANDOM: a chip clicked (LEVELS), then RETURN rolls (the chip did not take
#     the keyboard focus), ORIGINAL shows, ESC closes;
#   - RESET: RETURN resets LEVELS and GATES, ESC closes;
#   - HISTORY with the two steps;
#   - the thanks page once it has come in whole after a click on the
#     wordmark, and ESC closes it;
#   - what the settings file keeps of the two docks after the program quits.
# Screenshots go to the folder given as the third argument, to be looked at.
#
# Usage: docks-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import compare
start_screen 1440x900x24

# A region of the surface (x y w h) pictured now, into <file>.ppm; whether two
# pictures are the same, exactly or within a tenth of each channel.
grab() { import -window root -crop "$4x$5+$((wx + $2))+$((wy + $3))" +repage -depth 8 "$work/$1.ppm"; }
same() { cmp -s "$work/$1.ppm" "$work/$2.ppm"; }
alike() { [ "$(compare -metric AE -fuzz 10% "$work/$1.ppm" "$work/$2.ppm" null: 2>&1)" == "0" ]; }
# Up to 30 s until a region differs from its picture <file>, the program
# taking a move of the pointer and painting between looks (taken, lib.sh).
changes() {  # <file> <x> <y> <w> <h>
    local until=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$until" ]; do
        grab now "$2" "$3" "$4" "$5"; same "$1" now && { taken; continue; }
        return 0
    done
    return 1
}
# The thanks page comes in on its own clock, item after item, the last ones
# at its foot, over a light that drifts slowly: up to 30 s until its foot
# shows something and then looks alike twice running.
thanks_in() {
    local until=$((SECONDS + 30)) foot=(200 596 780 120)
    grab first "${foot[@]}"; cp "$work/first.ppm" "$work/before.ppm"
    while [ "$SECONDS" -lt "$until" ]; do
        taken; grab now "${foot[@]}"
        ! alike first now && alike before now && return 0
        mv "$work/now.ppm" "$work/before.ppm"
    done
    return 1
}

setting() { grep -o "<VALUE name=\"$2\" val=\"[^\"]*\"" "$(settings_file "$1")" 2>/dev/null | sed 's/.*val="//; s/"$//'; }

for skin in 0 1; do
    echo "-- skin $skin"
    home="$work/home$skin"
    if ! open_in_skin "$home" "$skin"; then fail "no main window"; interrupt_group "$group_pid"; continue; fi

    click 952 29          # the RANDOM key
    click 700 148         # the LEVELS chip: LEVELS and SENDS ticked
    original=(874 208 92 24)
    grab before "${original[@]}"
    key Return            # rolls: the dock kept the focus
    changes before "${original[@]}" || fail "skin $skin: RETURN did not roll (no ORIGINAL)"   # the header timer shows it
    shot "docks-random-skin$skin"
    key Escape            # closes RANDOM, which stores its state

    click 1080 29         # the RESET key
    key Return            # resets LEVELS and GATES
    shot "docks-reset-skin$skin"
    key Escape

    click 1048 29         # the HISTORY key
    shot "docks-history-skin$skin"
    key Escape

    click 60 28           # the wordmark
    thanks_in || fail "skin $skin: the thanks page did not come in whole within 30 s"
    shot "thanks-skin$skin"
    key Escape
    shot "thanks-closed-skin$skin"

    end_checked "skin $skin"
    expect_eq "$(setting "$home" random)" "60|LEVELS SENDS" "skin $skin: RANDOM kept its ticks"
    expect_eq "$(setting "$home" reset)" "60|LEVELS GATES" "skin $skin: RESET kept its ticks"
done

echo
if [ "$failures" -eq 0 ]; then echo "all dock window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
