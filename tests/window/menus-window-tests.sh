#!/usr/bin/env bash
# The header's menus in the real program under Xvfb (a screen of 1440 x 900,
# the main window at scale 1), once in each skin, with the demo products:
#   - SKIN and SIZE from the skin key (130 % and more marked too big here);
#   - THE RIG from ctrl-O, and its FACTORY RIGS submenu from the keyboard;
#   - the MIDI menu from the MIDI key;
#   - the SAVE AS chooser from ctrl-shift-S, closed with ESC;
#   - SAVE AS writes nothing when it is cancelled, and the program ends cleanly.
# Screenshots go to the folder given as the third argument, to be looked at.
#
# Usage: menus-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

for skin in 0 1; do
    echo "-- skin $skin"
    home="$work/home$skin"
    if ! open_in_skin "$home" "$skin"; then fail "no main window"; interrupt_group "$group_pid"; continue; fi

    click 1144 29         # the skin key
    wait_popups menu 1 || fail "skin $skin: no SKIN and SIZE menu"
    shot "menus-skin-size-skin$skin"
    key Escape

    key ctrl+o            # THE RIG
    wait_popups menu 1 || fail "skin $skin: no THE RIG menu"
    shot "menus-rig-skin$skin"
    key Down; key Right   # FACTORY RIGS
    wait_popups menu 2 || fail "skin $skin: no FACTORY RIGS submenu"
    shot "menus-rig-factory-skin$skin"
    key Escape; key Escape

    click 1112 29         # the MIDI key
    wait_popups menu 1 || fail "skin $skin: no MIDI menu"
    shot "menus-midi-skin$skin"
    key Escape

    key ctrl+shift+s      # SAVE AS: the chooser
    wait_named "SAVE THE RIG" 1 || fail "skin $skin: no SAVE THE RIG chooser"
    taken
    shot "menus-save-as-skin$skin"
    key Escape
    wait_named "SAVE THE RIG" 0 || fail "skin $skin: ESC left the chooser open"

    rigs="$home/Music/Quillmoor/VARO MORAVEL/Rigs"
    [ -d "$rigs" ] && pass "skin $skin: SAVE AS made the rigs folder" || fail "skin $skin: no rigs folder"
    expect_eq "$(find "$rigs" -type f 2>/dev/null | wc -l)" "0" "skin $skin: a cancelled SAVE AS writes nothing"

    end_checked "skin $skin"
done

echo
if [ "$failures" -eq 0 ]; then echo "all menu window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
