#!/usr/bin/env bash
# What a click hits is what the user sees, in the real program under Xvfb, in
# both skins, on the rig of lib-clicks.sh, laid out like AGUA PRIMERA (TELBAN
# feeds FOSK and the main out, FOSK the main out; every MIDI in plays
# TELBAN's keys 0-59):
#   - FOSK's card body, where TELBAN > MAIN OUT ran behind it, is FOSK's: a
#     click there switches nothing, a right-click opens FOSK's menu (its first
#     item, TURN OFF, is taken);
#   - each gate's knob switches that gate and no other;
#   - the MIDI gate editor, LOWEST KEY dragged all the way right: the picture
#     shows what the saved rig holds;
#   - THE GATES: FOSK's own socket digs nothing and says why.
# SIGINT ends the program, which saves the rig; the saved rig is read back.
# Look at the pictures: the gates, a hover label, the editor after the drag,
# the status line of THE GATES.
#
# Usage: click-target-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

# The mouse over a point, taken by the program and painted (lib.sh).
hover() { xdotool mousemove $((wx + $1)) $((wy + $2)); taken $((wx + $1)) $((wy + $2)); }

# Cards at (311, 353) and (695, 353), 174 x 94. Where TELBAN > MAIN OUT ran
# behind FOSK it now dips under it, its knob at the bottom of the dip.
fosk_body=(780 396)
knob_a1=(746 485); knob_b2=(590 390); knob_c3=(938 395); knob_m4=(240 425)

for skin in 0 1; do
    echo "-- skin $skin"
    home="$work/home-$skin"
    write_click_rig "$home" "CLICK TARGETS"
    open_in_skin "$home" "$skin" || { fail "skin $skin: no main window"; interrupt_group "$group_pid"; continue; }
    shot "click-targets-skin-$skin"

    # FOSK's body: nothing under the mouse but the card, a click switches
    # nothing, a right-click is FOSK's menu.
    hover "${fosk_body[@]}"; shot "click-fosk-body-skin-$skin"
    click "${fosk_body[@]}"
    xdotool mousemove $((wx + fosk_body[0])) $((wy + fosk_body[1])) click 3
    wait_popups menu 1 || fail "skin $skin: no menu on FOSK's body"
    taken $((wx + fosk_body[0])) $((wy + fosk_body[1]))
    shot "click-fosk-menu-skin-$skin"
    key Down; key Return
    wait_popups menu 0 || fail "skin $skin: FOSK's menu stayed open"

    # Each knob switches its own gate; the label of the one under the mouse.
    for k in knob_a1 knob_b2 knob_c3; do
        declare -n at="$k"
        click "${at[@]}"
    done
    hover "${knob_a1[@]}"; shot "click-label-skin-$skin"

    # The MIDI gate editor from SHAPE IT: LOWEST KEY (its bar at 124..294, 102
    # of the editor, 20 px into the box) pressed near its left end and dragged
    # far past its right one.
    xdotool mousemove $((wx + knob_m4[0])) $((wy + knob_m4[1])) click 3
    wait_popups menu 1 || fail "skin $skin: no menu on the MIDI gate"
    taken $((wx + knob_m4[0])) $((wy + knob_m4[1]))
    key Down; key Down; key Return
    if wait_popups box 1 && box_origin; then
        taken $((bx + 150)) $((by + 122))
        xdotool mousemove $((bx + 150)) $((by + 122)) mousedown 1
        # Each step of the drag taken by the program before the next.
        for x in 190 230 270 300 330 420 560; do xdotool mousemove $((bx + x)) $((by + 122)); taken $((bx + x)) $((by + 122)); done
        xdotool mouseup 1
        taken $((bx + 560)) $((by + 122))
        shot "click-gate-editor-dragged-skin-$skin"
        key Escape
        wait_popups box 0 || fail "skin $skin: ESC left the editor open"
    else
        fail "skin $skin: SHAPE IT opened no editor"
    fi

    # THE GATES: FOSK's own socket (FOSK's row, FOSK's column).
    click 239 79
    click 194 294
    hover 194 294; shot "click-own-socket-skin-$skin"

    end_checked "skin $skin"
    saved="$home/.config/Quillmoor/VARO MORAVEL/last.moravel"
    expect_eq "$(attr "$saved" 'FIELD uid="f"' on)" "0" "skin $skin: the right-click on FOSK's body was FOSK's menu"
    expect_eq "$(attr "$saved" 'FIELD uid="t"' on)" "1" "skin $skin: TELBAN untouched"
    for uid in a1 b2 c3; do
        expect_eq "$(attr "$saved" "GATE uid=\"$uid\"" on)" "0" "skin $skin: $uid's knob closed $uid, and nothing else did"
    done
    lowest="$(attr "$saved" 'GATE uid="m4"' lowest)"; highest="$(attr "$saved" 'GATE uid="m4"' highest)"
    expect_eq "$highest" "127" "skin $skin: the drag took the range to the top"
    [ -n "$lowest" ] && [ "$lowest" -ge 60 ] && [ "$lowest" -le "$highest" ] \
        && pass "skin $skin: the range is stored in order ($lowest-$highest)" \
        || fail "skin $skin: the range stored is $lowest-$highest"
    expect_eq "$(elements "$saved" | grep -c 'src="field:f" dst="field:f"')" "0" "skin $skin: FOSK's own socket dug nothing"
done

echo
if [ "$failures" -eq 0 ]; then echo "every click hit what was shown; pictures in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
