#!/usr/bin/env bash
# After some use, in the real program under Xvfb, in both skins, with a rig
# of eight strips and one return:
#   - THE MIXER shows all nine strips and does not scroll (the wheel, with
#     SHIFT, moves nothing);
#   - RANDOM with all three chips rolled: ORIGINAL shows and the note beside
#     it wraps to a second line instead of losing its end; BACK TO RANDOM
#     (wider still) the same;
#   - HISTORY opened on a long history (two RANDOM steps and 16 TEMPO steps
#     from the wheel) shows NOW in its first row: a click there changes
#     nothing, a click on the row under it goes back one step.
# The saved rig's tempo (SIGINT ends the program, which saves it) says how
# many steps were taken back. Screenshots go to the folder given as the third
# argument, to be looked at.
#
# Usage: long-use-shots.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import convert compare
start_screen 1440x900x24

write_rig() {
    local i
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<RIG name="EIGHT AND A RETURN" tempo="120" follow="" version="1">'
        echo '  <FIELDS>'
        for i in 1 2 3 4 5 6 7 8; do
            echo "    <FIELD uid=\"f$i\" product=\"VARO TELBAN\" format=\"VST3\" kind=\"INSTRUMENT\" on=\"1\" level=\"0.8\"/>"
        done
        echo '    <FIELD uid="r1" product="VARO FOSK" format="VST3" kind="EFFECT" on="1" level="0.8" ret="1"/>'
        echo '  </FIELDS>'
        echo '  <GATES>'
        for i in 1 2 3 4 5 6 7 8; do
            echo "    <GATE uid=\"g$i\" kind=\"audio\" src=\"field:f$i\" dst=\"out:1\" on=\"1\" amount=\"1.0\" channel=\"0\" transpose=\"0\"/>"
        done
        echo '    <GATE uid="s1" kind="audio" src="field:f1" dst="field:r1" on="1" amount="0.5" channel="0" transpose="0"/>'
        echo '    <GATE uid="gr" kind="audio" src="field:r1" dst="out:1" on="1" amount="1.0" channel="0" transpose="0"/>'
        echo '  </GATES>'
        echo '  <PORTS/>'
        echo '  <LEARN/>'
        echo '</RIG>'
    } >"$1"
}

# A region of the surface (x y w h) pictured now, into <file>.ppm.
grab() {
    import -window root -crop "$4x$5+$((wx + $2))+$((wy + $3))" +repage -depth 8 "$work/$1.ppm"
}
same() { cmp -s "$work/$1.ppm" "$work/$2.ppm"; }
# Waits (up to 30 s) until a region differs from its picture <file>, the
# program taking a move of the pointer and painting between looks (taken,
# lib.sh): whatever was sent before has been dealt with at the first look.
changes() {  # <file> <x> <y> <w> <h>
    local until=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$until" ]; do
        grab now "$2" "$3" "$4" "$5"
        same "$1" now || { taken; return 0; }
        taken
    done
    return 1
}
# Waits (up to 30 s) until a region is as its picture <file> again.
comes_back() {  # <file> <x> <y> <w> <h>
    local until=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$until" ]; do
        grab now "$2" "$3" "$4" "$5"
        same "$1" now && return 0
        taken
    done
    return 1
}
# A click in the middle of a region (x y w h) that waits for the region to
# change: the pointer rests there first (a hover look is no change), and the
# click is taken before the region is looked at.
press() {
    xdotool mousemove $((wx + $1 + $3 / 2)) $((wy + $2 + $4 / 2))
    taken $((wx + $1 + $3 / 2)) $((wy + $2 + $4 / 2))
    grab pressed "$@"
    xdotool click 1
    taken $((wx + $1 + $3 / 2)) $((wy + $2 + $4 / 2))
    changes pressed "$@"
}
focus() { xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main"; }
tempo_of() {
    tr '\n' ' ' <"$1/.config/Quillmoor/VARO MORAVEL/last.moravel" | grep -o '<RIG [^>]*' | grep -o ' tempo="[^"]*"' \
        | cut -d'"' -f2 | awk '{ printf "%g", $1 }'
}

# The status line's left part, where every text it says begins: the header
# keys' tooltips show over its right part (JUCE may bring the HISTORY key's
# back after a click on the dock, the pointer elsewhere).
status=(200 44 520 22)
strips=(26 170 994 200)   # THE MIXER's row of strips, the top of it
history=(838 98 320 400)

for skin in 0 1; do
    echo "-- skin $skin"
    home="$work/home-$skin"
    folder="$home/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    write_rig "$folder/last.moravel"
    if ! open_in_skin "$home" "$skin"; then fail "skin $skin: no main window"; interrupt_group "$group_pid"; continue; fi
    focus

    # THE MIXER: nine strips fit; the wheel finds nothing to scroll.
    press 468 68 142 22 || fail "skin $skin: THE MIXER's tab did not light"
    shot "long-mixer-skin$skin"
    grab rest "${status[@]}"   # the status line at rest: nothing said yet
    grab before "${strips[@]}"
    # Over a strip's name, where no knob or fader takes the wheel.
    xdotool mousemove $((wx + 500)) $((wy + 190)) keydown shift click --repeat 6 --delay 1 5 keyup shift
    xdotool click --repeat 6 --delay 1 5
    taken $((wx + 500)) $((wy + 190))   # every wheel step taken and painted
    grab after "${strips[@]}"
    same before after && pass "skin $skin: THE MIXER with eight strips and a return does not scroll" \
        || fail "skin $skin: THE MIXER scrolled"
    press 18 68 142 22

    # RANDOM: LEVELS and ROUTES with SENDS, RETURN rolls; ORIGINAL comes.
    press 938 15 28 28 || fail "skin $skin: RANDOM did not open"
    press 614 136 172 24 || fail "skin $skin: LEVELS did not tick"
    press 970 136 172 24 || fail "skin $skin: ROUTES did not tick"
    xdotool mousemove $((wx + 300)) $((wy + 690))   # away: no tooltip over the dock
    taken $((wx + 300)) $((wy + 690))
    grab before 598 98 560 146
    key Return
    changes before 598 98 560 146
    shot "long-random-note-skin$skin"
    press 874 208 92 24 || fail "skin $skin: ORIGINAL did not turn into BACK TO RANDOM"   # wider
    xdotool mousemove $((wx + 300)) $((wy + 690))
    taken $((wx + 300)) $((wy + 690))
    shot "long-random-back-skin$skin"
    key Escape

    # Sixteen TEMPO steps from the wheel over the tempo field (it follows
    # the wordmark: 579 in VARO, 702 in MORAVEL).
    tempo_x=$([ "$skin" == 0 ] && echo 579 || echo 702)
    xdotool mousemove $((wx + tempo_x)) $((wy + 29)) click --repeat 16 --delay 1 4
    xdotool mousemove $((wx + 300)) $((wy + 690))   # away, so that no tooltip covers the status line
    taken $((wx + 300)) $((wy + 690))

    # HISTORY: rows of 24 from y 138; the first one visible is NOW.
    press 1034 15 28 28 || fail "skin $skin: HISTORY did not open"
    shot "long-history-skin$skin"
    xdotool mousemove $((wx + 950)) $((wy + 150))   # the first row shown
    taken $((wx + 950)) $((wy + 150))
    # Whatever was said before has left the status line (a text stands for 6 s
    # on the program's clock): it is as it was at rest.
    comes_back rest "${status[@]}" || fail "skin $skin: the status line did not come back to rest within 30 s"
    cp "$work/rest.ppm" "$work/quiet.ppm"
    xdotool click 1
    taken $((wx + 950)) $((wy + 150))   # the click taken and painted
    # Away over the ground, where no tooltip shows. A text the click said
    # would stand for 6 s, well past this.
    xdotool mousemove $((wx + 300)) $((wy + 690))
    taken $((wx + 300)) $((wy + 690))
    grab after "${status[@]}"
    for _ in $(seq 10); do
        same quiet after && break
        taken; grab after "${status[@]}"
    done
    same quiet after && pass "skin $skin: the first row of HISTORY is NOW: a click there says and does nothing" \
        || { convert "$work/quiet.ppm" "$shots/long-history-quiet-skin$skin.png"; convert "$work/after.ppm" "$shots/long-history-after-skin$skin.png"
             fail "skin $skin: a click on HISTORY's first row moved through the history (both pictures kept)"; }
    xdotool mousemove $((wx + 950)) $((wy + 174)) click 1   # the row under it: back one step
    changes quiet "${status[@]}" || fail "skin $skin: nothing said after a click on the row under NOW"
    shot "long-history-back-skin$skin"
    key Escape

    end_checked "skin $skin"
    expect_eq "$(tempo_of "$home")" "135" "skin $skin: sixteen steps up, one back"
done

echo
if [ "$failures" -eq 0 ]; then echo "all long use window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
