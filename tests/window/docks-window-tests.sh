#!/usr/bin/env bash
# The RANDOM, RESET and HISTORY docks and the thanks page in the real program
# under Xvfb (a screen of 1440 x 900, the main window at scale 1), once in each
# skin, with the demo products and the factory rig they make:
#   - RANDOM: a chip clicked (LEVELS), then RETURN rolls (the chip did not take
#     the keyboard focus), ORIGINAL shows, ESC closes;
#   - RESET: RETURN resets LEVELS and GATES, ESC closes;
#   - HISTORY with the two steps;
#   - the thanks page 4 s after a click on the wordmark, and ESC closes it;
#   - what the settings file keeps of the two docks after the program quits.
# Screenshots go to the folder given as the third argument, to be looked at.
#
# Usage: docks-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

setting() { grep -o "<VALUE name=\"$2\" val=\"[^\"]*\"" "$(settings_file "$1")" 2>/dev/null | sed 's/.*val="//; s/"$//'; }

for skin in 0 1; do
    echo "-- skin $skin"
    home="$work/home$skin"
    if ! open_in_skin "$home" "$skin"; then fail "no main window"; interrupt_group "$group_pid"; continue; fi

    click 952 29          # the RANDOM key
    click 700 148         # the LEVELS chip: LEVELS and SENDS ticked
    key Return            # rolls: the dock kept the focus
    sleep 0.3             # the header timer shows ORIGINAL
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
    sleep 3.6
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
