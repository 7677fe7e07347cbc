#!/usr/bin/env bash
# THE GATES and THE RIVER of the real program under Xvfb, in both skins, for
# a look: a rig of two MIDI tools in a chain (the socket back up the chain and
# each tool's own socket are crosses, as is an effect's own audio socket),
# an instrument and two effects. THE RIVER shows the interface chooser with
# no device and the placeholder lines of a machine without MIDI ports.
# Each skin runs in a HOME of its own; a click on a tab shows each page, the
# mouse rests on a socket for its tooltip, and SIGINT ends the program.
#
# Usage: gates-river-shots.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

field() { echo "    <FIELD uid=\"$1\" product=\"VARO $2\" format=\"VST3\" kind=\"$3\" on=\"1\" level=\"1.0\"/>"; }
gate() {  # <uid> <kind> <src> <dst> <on> <amount>
    echo "    <GATE uid=\"$1\" kind=\"$2\" src=\"$3\" dst=\"$4\" on=\"$5\" amount=\"$6\" channel=\"0\" transpose=\"0\" loop=\"0\"/>"
}

geometry_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }

write_home() {  # <home> <skin>
    local folder="$1/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    install_demo "$1"
    cat >"$folder/last.moravel" <<RIG
<?xml version="1.0" encoding="UTF-8"?>
<RIG name="GATES AND RIVER" tempo="120" follow="" version="1" lookahead="15">
  <FIELDS>
$(field u1 UVRA MIDI; field u2 UVRA MIDI; field z ZANT INSTRUMENT; field f FOSK EFFECT; field t TRUVEL EFFECT)
  </FIELDS>
  <GATES>
$(gate m1 midi midiin:all field:u1 1 1.0; gate m2 midi field:u1 field:u2 1 1.0; gate m3 midi field:u2 field:z 1 1.0
  gate a1 audio field:z field:f 1 0.5; gate a2 audio field:f field:t 0 0.8; gate a3 audio field:t out:1 1 1.0)
  </GATES>
  <PORTS/>
  <LEARN/>
</RIG>
RIG
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="skin" val="%s"/>\n</PROPERTIES>\n' "$2" \
        >"$folder/settings.xml"
}

# Up to 30 s until the tooltip of what is under the pointer is on the screen
# and its picture holds still over two grabs: it comes on the tooltip's own
# timer, in a window of its own, beside the pointer (one that stood for what
# the pointer left, a tab say, may still be going: it lies elsewhere).
tooltip_shown() {
    local until=$((SECONDS + 30)) id geometry X Y at="" before=""
    eval "$(xdotool getmouselocation --shell)"
    while [ "$SECONDS" -lt "$until" ]; do
        at=""
        for id in $(xdotool search --onlyvisible --name '^tooltip$' 2>/dev/null); do
            read -r x y w h <<<"$(geometry_of "$id" 2>/dev/null)"
            [ -n "${h:-}" ] && [ $((y - Y)) -lt 60 ] && [ $((Y - y - h)) -lt 60 ] && { at="$x $y $w $h"; break; }
        done
        if [ -z "$at" ]; then before=""; sleep 0.05; continue; fi
        read -r x y w h <<<"$at"
        import -window root -crop "${w}x$h+$x+$y" +repage -depth 8 "$work/tip.ppm"
        [ "$before" == "$at" ] && cmp -s "$work/tip.ppm" "$work/tip-before.ppm" && return 0
        before="$at"; mv "$work/tip.ppm" "$work/tip-before.ppm"
    done
    return 1
}

for skin in 0 1; do
    home="$work/home-$skin"
    write_home "$home" "$skin"
    start_for_main "$home"
    if [ -z "$main" ]; then
        fail "skin $skin: no main window"
    else
        wait_ready "skin $skin"
        main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"  # the window that stayed
        # The tabs stand at (18 + 150 i, 68, 142, 22) of the design surface, at scale 1.
        read -r mx my _ _ <<<"$(geometry_of "$main")"
        tab() { xdotool mousemove $((mx + 18 + 150 * $1 + 71)) $((my + 79)) click 1; taken $((mx + 18 + 150 * $1 + 71)) $((my + 79)); }
        tab 0  # the first click after a start may only focus the window
        tab 1
        # Over a socket until its tooltip shows: the pointer taken there, and
        # on a busy machine (a tooltip's timer may miss the pointer at rest)
        # off and back again, up to three times.
        socket=($((mx + 18 + 150 + 24 + 12)) $((my + 96 + 8 + 6 + 124 + 24 * 3 + 12)))
        tip=""
        for _ in 1 2 3; do
            xdotool mousemove $((mx + 600)) $((my + 700)); taken $((mx + 600)) $((my + 700))
            xdotool mousemove "${socket[@]}"; taken "${socket[@]}"
            tooltip_shown && { tip=1; break; }
        done
        [ -n "$tip" ] || fail "skin $skin: no tooltip over the socket (three hovers, 30 s each)"
        shot "gates-skin-$skin" && pass "gates-skin-$skin.png" || fail "skin $skin: no picture of THE GATES"
        tab 2
        shot "river-skin-$skin" && pass "river-skin-$skin.png" || fail "skin $skin: no picture of THE RIVER"
    fi
    interrupt_group "$group_pid"
    expect_eq "$exit_code" "0" "skin $skin: the program ends with 0 on SIGINT"
done

echo
if [ "$failures" -eq 0 ]; then echo "all pictures taken; they are in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
