#!/usr/bin/env bash
# THE DITCH's gestures on the real window under Xvfb, in both skins, with
# pictures to look at:
#   - the menu of a box card (right-click);
#   - BOX SETTINGS of a box whose MIDI port and input pair are not there,
#     kept with RETURN: the saved rig still holds both;
#   - the dig line mid-drag from ZANT's audio spout;
#   - DIG INTO when the dig is dropped on SIVORN (it has a side chain);
#     ITS SIDE CHAIN is chosen with the keys, and the saved rig holds the gate;
#   - the ground's menu.
# The rig is the working rig of a HOME of its own; SIGINT ends the program,
# which saves the rig.
#
# Usage: ditch-gesture-shots.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

write_home() {  # <home> <skin>
    local folder="$1/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    install_demo "$1"
    cat >"$folder/last.moravel" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<RIG name="GESTURES" tempo="120" follow="" version="1">
  <FIELDS>
    <FIELD uid="z" product="VARO ZANT" format="VST3" kind="INSTRUMENT" on="1" level="1.0"/>
    <FIELD uid="s" product="VARO SIVORN" format="VST3" kind="EFFECT" on="1" level="1.0"/>
    <FIELD uid="b" product="DESK SYNTH" format="" kind="HARDWARE" on="1" level="1.0" hwPort="OLD BOX" hwChannel="2" hwPair="2" late="7.5"/>
  </FIELDS>
  <GATES>
    <GATE uid="g1" kind="audio" src="field:z" dst="out:1" on="1" amount="1.0" channel="0" transpose="0" loop="0"/>
    <GATE uid="g2" kind="audio" src="field:b" dst="out:1" on="1" amount="0.5" channel="0" transpose="0" loop="0"/>
  </GATES>
  <PORTS/>
  <LEARN/>
</RIG>
EOF
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="skin" val="%s"/>\n</PROPERTIES>\n' "$2" \
        >"$folder/settings.xml"
}

geometry_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}'; }
at() { echo $((wx + $1)) $((wy + $2)); }  # a point of the 1180 x 720 design surface (the window at scale 1)
focus() { xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main"; }

# Three cards in one column: the page (18, 96, 1144, 608) puts them 176 wide
# at x 484 and 96 high at y 134, 256 and 378 of the page.
spout=(678 268)     # ZANT's audio spout
sivorn=(590 400)    # SIVORN's body
box=(590 524)       # the box card's body
ground=(950 170)

for skin in 0 1; do
    home="$work/home-$skin"
    write_home "$home" "$skin"
    start_for_main "$home"
    if [ -z "$main" ]; then
        fail "skin $skin: no main window"
        interrupt_group "$group_pid"
        continue
    fi
    wait_ready "skin $skin"
    main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"  # the window that stayed
    read -r wx wy <<<"$(geometry_of "$main")"
    focus

    # The box card's menu.
    xdotool mousemove $(at "${box[@]}") click 3
    wait_popups menu 1 || fail "skin $skin: no menu on the box card"
    taken $(at "${box[@]}")  # the menu has the keyboard
    shot "ditch-box-menu-skin-$skin" && pass "box menu, skin $skin" || fail "box menu, skin $skin: no screenshot"

    # BOX SETTINGS (the third item); a new name, then KEEP.
    xdotool key Down Down Down Return
    wait_named "BOX SETTINGS" 1 || fail "skin $skin: no BOX SETTINGS"
    taken $(at 589 280)
    shot "ditch-box-dialog-skin-$skin" && pass "box dialog, skin $skin" || fail "box dialog, skin $skin: no screenshot"
    xdotool mousemove $(at 589 280) click 1 key ctrl+a type "desk two"
    xdotool key Return
    wait_named "BOX SETTINGS" 0 || fail "skin $skin: KEEP left BOX SETTINGS open"

    # The dig line, mid-drag.
    xdotool mousemove $(at "${spout[@]}") mousedown 1
    xdotool mousemove $(at 760 300); taken $(at 760 300)   # each step taken before the next
    xdotool mousemove $(at "${ground[@]}")
    taken $(at "${ground[@]}")
    shot "ditch-dig-line-skin-$skin" && pass "dig line, skin $skin" || fail "dig line, skin $skin: no screenshot"

    # DIG INTO on SIVORN, answered ITS SIDE CHAIN.
    xdotool mousemove $(at "${sivorn[@]}"); taken $(at "${sivorn[@]}"); xdotool mouseup 1
    wait_popups menu 1 || fail "skin $skin: no DIG INTO menu on SIVORN"
    taken $(at "${sivorn[@]}")
    shot "ditch-dig-into-skin-$skin" && pass "DIG INTO, skin $skin" || fail "DIG INTO, skin $skin: no screenshot"
    xdotool key Down Down Return
    wait_popups menu 0 || fail "skin $skin: DIG INTO stayed open"
    taken $(at "${sivorn[@]}")

    # The ground's menu (SIVORN now stands in a column of its own).
    xdotool mousemove $(at 330 640) click 3
    wait_popups menu 1 || fail "skin $skin: no menu on the ground"
    taken $(at 330 640)
    shot "ditch-ground-menu-skin-$skin" && pass "ground menu, skin $skin" || fail "ground menu, skin $skin: no screenshot"
    xdotool key Escape
    wait_popups menu 0 || fail "skin $skin: ESC left the ground's menu open"

    interrupt_group "$group_pid"
    saved="$home/.config/Quillmoor/VARO MORAVEL/last.moravel"
    grep -q 'src="field:z" dst="field:s:side"' "$saved" && pass "skin $skin: ITS SIDE CHAIN dug the gate" \
        || fail "skin $skin: no gate into SIVORN's side chain"
    grep -q 'product="DESK TWO"' "$saved" && pass "skin $skin: KEEP renamed the box" || fail "skin $skin: no KEEP"
    grep -q 'hwPort="OLD BOX"' "$saved" && grep -q 'hwPair="2"' "$saved" \
        && pass "skin $skin: KEEP kept the unplugged port and pair" || fail "skin $skin: KEEP lost the port or the pair"
done

echo
if [ "$failures" -eq 0 ]; then echo "all gesture pictures taken; they are in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
