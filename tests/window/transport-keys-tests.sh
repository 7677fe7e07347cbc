#!/usr/bin/env bash
# PLAY without an audio device, and the keys after a click, in the real
# program under Xvfb (no sound card, no JACK server: no device opens), on the
# rig of lib-clicks.sh, in both skins:
#   - SPACE and the PLAY key: the status line says that no audio device is
#     open, PLAY stays PLAY; REC says the same for REC and arms nothing;
#   - RETURN and SPACE after a click on TELBAN's LEVEL bar (THE DITCH), on
#     its fader and on its MUTE (THE MIXER): no press; SIGINT saves the rig,
#     which must hold TELBAN on and not muted;
#   - after a choice in THE RIVER's Output box, SPACE speaks at once and
#     CTRL-1 shows THE DITCH.
# Each skin runs on a screen of its own, and MORAVEL's PLAY key on a third,
# all at once: most of the time goes in waiting for the program's status
# texts to go (6 s each).
# Screenshots go to the folder given as the third argument, to be looked at.
#
# Usage: transport-keys-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo import convert compare
export JACK_DEFAULT_SERVER="moravel-none-$$"  # no server of that name runs

# shellcheck source=tests/window/status-line.sh
source "$here/status-line.sh"
rec_x=850  # REC's middle on the design surface in MORAVEL's header (skin 1)
# Up to 30 s until the status line is blank again (its text goes after 6 s).
status_blank() { back_to status_cut blank; }
# A header key clicked with the pointer going back to rest at once, then
# taken there: a key's tooltip comes down over the status line once the
# pointer has rested on the key for 650 ms (on a busy machine, taking the click
# on the key would take that long), and the key's text lasts 6 s from the
# click, so the status line is looked at right after.
click_key() {  # <x> <y>
    xdotool mousemove $((wx + $1)) $((wy + $2)) click 1 mousemove $((wx + 600)) $((wy + 700))
    taken $((wx + 600)) $((wy + 700))
}

# A part of the test, in a subshell with a scratch folder and a screen of its
# own: the program in a skin, its products built, the status line still (its
# cut in blank) and the PLAY key's look in play-idle.
open_part() {  # <skin> <part>
    work="$work/$2"; events="$work/events"; mkdir -p "$work"
    [ "$1" == 0 ] && { play_x=636; rec_x=726; }  # VARO's header has them further left
    trap stop_all EXIT
    start_screen 1440x900x24
    echo "-- skin $1${3:+, $3}"
    write_click_rig "$work/home" "KEYS"
    open_in_skin "$work/home" "$1" || { fail "skin $1: no main window"; exit "$failures"; }
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool mousemove $((wx + 600)) $((wy + 700))   # (the products are built: open_in_skin waited for it)
    taken $((wx + 600)) $((wy + 700))
    status_still blank || fail "skin $1: the status line never held still at the start"
    play_cut play-idle
}

# MORAVEL's PLAY key (in skin 1, where its header has it), then SPACE: both
# say the same. Its exit code is its number of failures.
play_key_part() {
    local skin=1
    open_part 1 play-key "the PLAY key"
    click_key 788 29
    if status_changes blank said-click; then pass "skin $skin: the PLAY key speaks"; else fail "skin $skin: the PLAY key said nothing"; fi
    status_blank || fail "skin $skin: the text did not go"
    key space
    status_changes blank said-space || fail "skin $skin: SPACE said nothing after the PLAY key"
    same said-space said-click && pass "skin $skin: both say the same" || fail "skin $skin: SPACE and PLAY say different things"
    end_checked "skin $skin, the PLAY key"
    exit "$failures"
}

# The rest of one skin; its exit code is its number of failures.
one_skin() {  # <skin>
    local skin="$1" home saved
    open_part "$skin" "skin$skin"
    home="$work/home"

    # 1. PLAY without a device.
    key space
    if status_changes blank said-space; then pass "skin $skin: SPACE speaks"; else fail "skin $skin: SPACE said nothing"; fi
    shot "keys-space-no-device-skin$skin"
    play_cut play-now
    same play-idle play-now && pass "skin $skin: PLAY stays PLAY" || fail "skin $skin: PLAY changed after SPACE"
    status_blank || fail "skin $skin: the text did not go"
    click_key "$rec_x" 29  # REC: no take is armed without a device
    if status_changes blank said-rec && ! same said-space said-rec; then pass "skin $skin: REC speaks, of itself"; else fail "skin $skin: REC said nothing of its own"; fi
    shot "keys-rec-no-device-skin$skin"
    takes="$home/Music/Quillmoor/VARO MORAVEL/Takes"
    expect_eq "$(find "$takes" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)" "0" "skin $skin: REC armed no take"
    status_blank || fail "skin $skin: REC's text did not go"
    key space
    if status_changes blank said-after-rec && same said-space said-after-rec; then pass "skin $skin: SPACE after REC says no device"; else fail "skin $skin: SPACE after REC"; fi
    play_cut play-now
    same play-idle play-now && pass "skin $skin: after REC, PLAY stays PLAY" || fail "skin $skin: after REC, PLAY changed"

    # 2. RETURN and SPACE after clicks on controls that keep the focus.
    click 420 432  # TELBAN's LEVEL bar
    key Return; key Return; key Return; key space
    shot "keys-ditch-after-return-skin$skin"
    click 539 79   # THE MIXER
    # A drag at a hand's pace (the press, the motion and the release a tenth
    # of a second apart), so that the fader sees a drag and not a click.
    xdotool mousemove $((wx + 64)) $((wy + 500)) mousedown 1; sleep 0.1
    xdotool mousemove $((wx + 64)) $((wy + 520)); sleep 0.1; xdotool mouseup 1
    taken $((wx + 64)) $((wy + 520))
    key Return; key Return; key Return
    click 56 313   # TELBAN's MUTE: muted
    click 56 313   # and back
    key Return; key Return; key Return
    shot "keys-mixer-after-return-skin$skin"

    # After a choice in THE RIVER's Output box: SPACE and CTRL-1 at once.
    click 389 79   # THE RIVER
    cut river 0 100 1180 500
    click 230 215   # the list is open and has the keyboard
    key Down; key Return
    status_blank || fail "skin $skin: the status line did not come back to blank after the Output box"
    key space
    if status_changes blank said-river; then pass "skin $skin: SPACE speaks after the Output box"; else fail "skin $skin: SPACE did nothing after the Output box"; fi
    key ctrl+1
    cut page 0 100 1180 500
    same river page && fail "skin $skin: CTRL-1 did nothing after the Output box" || pass "skin $skin: CTRL-1 works after the Output box"
    shot "keys-after-output-box-skin$skin"

    end_checked "skin $skin"
    saved="$home/.config/Quillmoor/VARO MORAVEL/last.moravel"
    expect_eq "$(attr "$saved" 'FIELD uid="t"' on)" "1" "skin $skin: TELBAN still on after RETURN"
    [ "$(attr "$saved" 'FIELD uid="t"' mute)" != "1" ] && pass "skin $skin: TELBAN not muted after RETURN" || fail "skin $skin: RETURN pressed MUTE again"
    exit "$failures"
}

parts=(skin0 skin1 play-key)
(one_skin 0) >"$work/skin0.log" 2>&1 &
(one_skin 1) >"$work/skin1.log" 2>&1 &
(play_key_part) >"$work/play-key.log" 2>&1 &
for part in "${parts[@]}"; do
    wait -n; failures=$((failures + $?))
done
for part in "${parts[@]}"; do cat "$work/$part.log"; done

echo
if [ "$failures" -eq 0 ]; then echo "all transport key tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
