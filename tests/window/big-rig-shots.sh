#!/usr/bin/env bash
# Rigs of 64 fields in the real program under Xvfb, in both skins: all in one
# column, in a grid of eight chains of eight, and one long chain. THE DITCH
# keeps its cards readable and scrolls; what the mouse does after scrolling
# lands on the right thing:
#   - column: scrolled to the foot with the wheel, the last card's lamp turns
#     it off and a right-click opens its menu; THE GATES scrolled to the foot,
#     a click on the MIDI matrix digs a gate and a right-click opens its menu;
#   - grid: a dig from the first card dragged to the corner of the page
#     scrolls it along, and dropped on MAIN OUT digs the gate;
#   - chain: scrolled to its far end with the wheel, the last card's lamp.
# The saved rig (SIGINT ends the program, which saves it) is read back.
# Screenshots go to the folder given as the third argument, to be looked at.
#
# Usage: big-rig-shots.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import convert compare
start_screen 1440x900x24

products=(TELBAN:INSTRUMENT ZANT:INSTRUMENT PELTRA:INSTRUMENT TRUVEL:EFFECT SIVORN:EFFECT FOSK:EFFECT
          LORVENTA:EFFECT BRINDOSA:EFFECT)

# <file> <shape>: 64 fields; a chain's first field is an instrument, the rest
# effects; a chain's last field runs to the main out. "column" has no gates.
write_rig() {
    local file="$1" shape="$2" chains length
    case "$shape" in
        column) chains=64; length=1 ;;
        grid) chains=8; length=8 ;;
        chain) chains=1; length=64 ;;
    esac
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo "<RIG name=\"SIXTY-FOUR $shape\" tempo=\"120\" follow=\"\" version=\"1\">"
        echo '  <FIELDS>'
        local c i n p
        for ((c = 0; c < chains; c++)); do
            for ((i = 0; i < length; i++)); do
                n=$((c * length + i + 1))
                if [ "$shape" == column ]; then p=${products[$(((n - 1) % 8))]}
                elif [ "$i" -eq 0 ]; then p=${products[$((c % 3))]}
                else p=${products[$((3 + (i - 1) % 5))]}; fi
                echo "    <FIELD uid=\"f$n\" product=\"VARO ${p%%:*}\" format=\"VST3\" kind=\"${p##*:}\" on=\"1\" level=\"0.8\"/>"
            done
        done
        echo '  </FIELDS>'
        echo '  <GATES>'
        if [ "$shape" != column ]; then
            for ((c = 0; c < chains; c++)); do
                for ((i = 1; i < length; i++)); do
                    n=$((c * length + i))
                    echo "    <GATE uid=\"g$n\" kind=\"audio\" src=\"field:f$n\" dst=\"field:f$((n + 1))\" on=\"1\" amount=\"0.5\" channel=\"0\" transpose=\"0\"/>"
                done
                echo "    <GATE uid=\"o$c\" kind=\"audio\" src=\"field:f$(((c + 1) * length))\" dst=\"out:1\" on=\"1\" amount=\"1.0\" channel=\"0\" transpose=\"0\"/>"
            done
        fi
        echo '  </GATES>'
        echo '  <PORTS/>'
        echo '  <LEARN/>'
        echo '</RIG>'
    } >"$file"
}

# The program is slow under Xvfb with 64 products on a busy machine, so every
# gesture is waited for until the program has taken it and painted (taken,
# lib.sh), and what it did is then looked for in one region of the surface
# (x y w h): `snap` pictures the region before the gesture, `changed` waits
# until it differs (up to 30 s, the program taking a move of the pointer
# between looks), `still` until it holds still over two more looks, each after
# the program has taken a move and painted: for the one gesture that goes on
# by itself (a drag held at an edge scrolls on the program's clock), so that a
# picture shows where the scroll ended.
region=()
grab() {  # <file>: the region of the screen now
    import -window root -crop "${region[2]}x${region[3]}+$((wx + region[0]))+$((wy + region[1]))" +repage -depth 8 "$work/$1.ppm"
}
same() { cmp -s "$work/$1.ppm" "$work/$2.ppm"; }
snap() { region=("$@"); grab before; }
changed() {
    local until=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$until" ]; do
        grab now
        same before now || { taken; return 0; }
        taken
    done
    return 1
}
still() {
    local until=$((SECONDS + 30)) held=0
    grab now
    while [ "$SECONDS" -lt "$until" ]; do
        taken; grab later
        if same now later; then held=$((held + 1)); [ "$held" -ge 2 ] && return 0; else held=0; fi
        mv "$work/later.ppm" "$work/now.ppm"
    done
    return 1
}

# A click in the middle of a region (x y w h) that waits for the region to
# change: the pointer rests there first (a hover look is no change), and
# stays until the change shows, since a busy program judges a click by where
# the pointer is when it gets round to the release.
press() {
    xdotool mousemove $((wx + $1 + $3 / 2)) $((wy + $2 + $4 / 2))
    taken $((wx + $1 + $3 / 2)) $((wy + $2 + $4 / 2))
    snap "$@"
    xdotool click 1
    taken $((wx + $1 + $3 / 2)) $((wy + $2 + $4 / 2))
    changed
}

focus() { xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main"; }
# <x> <y> <button> <times>: the wheel turned there, every step taken and painted.
wheel() { xdotool mousemove $((wx + $1)) $((wy + $2)) click --repeat "$4" --delay 1 "$3"; taken $((wx + $1)) $((wy + $2)); }
# The saved rig of a HOME on one line (the writer wraps long elements).
saved_of() { tr '\n' ' ' <"$1/.config/Quillmoor/VARO MORAVEL/last.moravel" | tr -s ' '; }
expect_saved() {  # <home> <pattern> <what it shows> <what it lacks>
    grep -q "$2" <<<"$(saved_of "$1")" && pass "$3" || fail "$4"
}

# <home> <skin> <shape>: the program on that rig; false without a window.
open_rig() {
    local folder="$1/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    write_rig "$folder/last.moravel" "$3"
    open_in_skin "$1" "$2" || return 1  # every product built and painted
    focus
}

# THE DITCH's page is (18, 96, 1144, 608) of the surface, THE GATES' (26, 104,
# 1128, 592); a scroll bar is 8 thick, at the right and at the foot.
ditch_down=(1154 96 8 608)
ditch_across=(18 696 1144 8)
gates_down=(1146 104 8 592)
status=(200 44 780 22)

for skin in 0 1; do
    echo "-- skin $skin"

    # One column: 64 cards of 94, 8 apart, from y 22 of a page 6564 high and
    # 1136 wide (x 480, 176 wide). At the foot the view starts at y 5956, so
    # the last card stands at y 492 of the view: its lamp at (488 + 6, 501 + 6).
    home="$work/column-$skin"
    if open_rig "$home" "$skin" column; then
        shot "big-column-ditch-skin$skin"
        snap "${ditch_down[@]}"; wheel 300 400 5 200; changed   # down, over the ground
        shot "big-column-ditch-foot-skin$skin"
        lamp=($((18 + 488)) $((96 + 501)) 13 13)
        press "${lamp[@]}" || fail "column, skin $skin: the lamp did not change"
        menu=($((18 + 568)) $((96 + 542)) 200 100)
        snap "${menu[@]}"; xdotool mousemove $((wx + menu[0])) $((wy + menu[1])) click 3; changed
        shot "big-column-card-menu-skin$skin"
        snap "${menu[@]}"; key Escape; changed

        # THE GATES: AUDIO is 65 rows by more columns than the page is wide,
        # MIDI stands under it. At the foot the last MIDI row's sockets are 36
        # above the view's foot (the socket's middle, the margin, the hint);
        # the view is 584 high under the horizontal scroll bar.
        press 168 68 142 22 || fail "column, skin $skin: THE GATES' tab did not light"
        shot "big-column-gates-skin$skin"
        snap "${gates_down[@]}"; wheel 600 400 5 200; changed
        shot "big-column-gates-foot-skin$skin"
        socket=($((26 + 6 + 150 + 12)) $((104 + 584 - 36)))   # MIDI: the last row into the first column
        snap "${status[@]}"; click "${socket[@]}"; changed || fail "column, skin $skin: nothing said after the MIDI socket's click"
        menu=("${socket[@]}" 200 100)
        snap "${menu[@]}"; xdotool mousemove $((wx + socket[0])) $((wy + socket[1])) click 3; changed
        shot "big-column-gate-menu-skin$skin"
        snap "${menu[@]}"; key Escape; changed
        end_checked "column, skin $skin"
        expect_saved "$home" '<FIELD uid="f64"[^>]* on="0"' "column, skin $skin: the last card's lamp turned it off" \
            "column, skin $skin: f64 is still on"
        expect_saved "$home" 'kind="midi"[^>]*dst="field:f1"' "column, skin $skin: a MIDI gate dug at the foot of THE GATES" \
            "column, skin $skin: no MIDI gate into f1"
    else
        fail "column, skin $skin: no main window"; interrupt_group "$group_pid"
    fi

    # A grid of 8 x 8 on a page of 1400 x 852 (128 a column, cards 94 wide):
    # f1 stands at (205, 22), its audio spout at (299, 60). Dragged to the
    # window's corner (beyond the page's) the page scrolls to its end (264,
    # 252), where MAIN OUT's middle is at (1314 - 264, 426 - 252) of the view.
    home="$work/grid-$skin"
    if open_rig "$home" "$skin" grid; then
        shot "big-grid-ditch-skin$skin"
        snap "${ditch_across[@]}"
        xdotool mousemove $((wx + 18 + 299)) $((wy + 96 + 60)) mousedown 1
        xdotool mousemove $((wx + 600)) $((wy + 400)); taken $((wx + 600)) $((wy + 400))
        # Each move near the edge scrolls up to 40 (held still, the drag
        # repeats on its own, but a busy program may not get round to it);
        # each is taken by the program before the next.
        for i in $(seq 12); do
            xdotool mousemove $((wx + 1176 + i % 2 * 2)) $((wy + 716 + i % 2 * 2)); taken $((wx + 1176 + i % 2 * 2)) $((wy + 716 + i % 2 * 2))
        done
        changed && still   # the gate to MAIN OUT below says whether the page got there
        outlet=($((18 + 1314 - 264)) $((96 + 426 - 252)))
        snap $((outlet[0] - 108)) $((outlet[1] - 6)) 36 12   # where the dig line comes into MAIN OUT
        xdotool mousemove $((wx + outlet[0])) $((wy + outlet[1]))
        changed || fail "grid, skin $skin: the dig line did not follow the mouse to MAIN OUT"
        shot "big-grid-dig-skin$skin"
        snap "${status[@]}"; xdotool mouseup 1
        changed || fail "grid, skin $skin: nothing said after the dig"
        shot "big-grid-dug-skin$skin"
        end_checked "grid, skin $skin"
        expect_saved "$home" 'src="field:f1" dst="out:1"' "grid, skin $skin: the dig scrolled along and reached MAIN OUT" \
            "grid, skin $skin: no gate f1 > MAIN OUT"
    else
        fail "grid, skin $skin: no main window"; interrupt_group "$group_pid"
    fi

    # One chain: 64 columns of 128 on a page 8568 wide and 600 high. At its
    # end the view starts at x 7424: the last card at x 845, y 253 of the
    # view, its lamp at (853 + 6, 262 + 6).
    home="$work/chain-$skin"
    if open_rig "$home" "$skin" chain; then
        shot "big-chain-ditch-skin$skin"
        snap "${ditch_across[@]}"; wheel 600 600 5 220; changed   # the wheel scrolls a page that only scrolls sideways
        shot "big-chain-ditch-end-skin$skin"
        lamp=($((18 + 853)) $((96 + 262)) 13 13)
        press "${lamp[@]}" || fail "chain, skin $skin: the lamp did not change"
        shot "big-chain-off-skin$skin"
        end_checked "chain, skin $skin"
        expect_saved "$home" '<FIELD uid="f64"[^>]* on="0"' "chain, skin $skin: the last card's lamp turned it off" \
            "chain, skin $skin: f64 is still on"
    else
        fail "chain, skin $skin: no main window"; interrupt_group "$group_pid"
    fi
done

echo
if [ "$failures" -eq 0 ]; then echo "all big rig window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
