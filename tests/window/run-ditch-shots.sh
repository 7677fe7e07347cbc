#!/usr/bin/env bash
# THE DITCH and the MIDI gate editor under Xvfb, in both skins, for a look:
#   - a chain of three fields behind a MIDI tool, with a closed gate and a
#     MIDI gate with a shape;
#   - a card whose product is not installed;
#   - a circle of five effects closed by a loop gate;
#   - the MIDI gate editor in its call-out box (from the page tests' binary).
# Each rig is the working rig of a HOME of its own; the program starts on it,
# the screen is taken, and SIGINT ends the program.
#
# Usage: run-ditch-shots.sh <varo-moravel> <demo-products folder> <screenshot folder> <varo_ui_tests>
set -uo pipefail

uitests="$4"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool import
start_screen 1440x900x24

field() { echo "    <FIELD uid=\"$1\" product=\"VARO $2\" format=\"VST3\" kind=\"$3\" on=\"1\" level=\"1.0\"/>"; }
gate() {  # <uid> <kind> <src> <dst> <on> <amount> [<loop> [extra attributes]]
    echo "    <GATE uid=\"$1\" kind=\"$2\" src=\"$3\" dst=\"$4\" on=\"$5\" amount=\"$6\" channel=\"0\" transpose=\"0\" loop=\"${7:-0}\" ${8:-}/>"
}

# Writes <home>'s working rig and its settings with the skin: <home> <skin> <name>; FIELDS and GATES from stdin.
write_home() {
    local home="$1" skin="$2" name="$3" folder
    folder="$home/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    install_demo "$home"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo "<RIG name=\"$name\" tempo=\"120\" follow=\"\" version=\"1\">"
        cat
        echo "  <PORTS/>"
        echo "  <LEARN/>"
        echo "</RIG>"
    } >"$folder/last.moravel"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="skin" val="%s"/>\n</PROPERTIES>\n' "$skin" \
        >"$folder/settings.xml"
}

chain_rig() {
    echo "  <FIELDS>"
    field u UVRA MIDI; field z ZANT INSTRUMENT; field f FOSK EFFECT; field t TRUVEL EFFECT
    echo "  </FIELDS>"
    echo "  <GATES>"
    gate m1 midi midiin:all field:u 1 1.0 0 'lowest="36" highest="59"'
    gate m2 midi field:u field:z 1 1.0
    gate a1 audio field:z field:f 1 0.5
    gate a2 audio field:f field:t 0 0.8
    gate a3 audio field:t out:1 1 1.0
    echo "  </GATES>"
}

missing_rig() {
    echo "  <FIELDS>"
    field x NOWHERE EFFECT
    echo "  </FIELDS>"
    echo "  <GATES>"
    gate x1 audio in:1 field:x 1 1.0
    gate x2 audio field:x out:1 1 1.0
    echo "  </GATES>"
}

circle_rig() {
    local names=(FOSK LORVENTA TRUVEL SIVORN BRINDOSA) i
    echo "  <FIELDS>"
    for i in 0 1 2 3 4; do field "c$i" "${names[$i]}" EFFECT; done
    echo "  </FIELDS>"
    echo "  <GATES>"
    for i in 0 1 2 3; do gate "g$i" audio "field:c$i" "field:c$((i + 1))" 1 0.5; done
    gate back audio field:c4 field:c0 1 0.3 1
    gate out audio field:c4 out:1 1 1.0
    echo "  </GATES>"
}

shoot_rig() {  # <rig function> <skin> <picture name>
    local home="$work/home-$3"
    "$1" | write_home "$home" "$2" "$(tr a-z- A-Z' ' <<<"$3")"
    start_for_main "$home"
    if [ -z "$main" ]; then
        fail "$3: no main window"
    else
        wait_ready "$3"
        shot "$3" && pass "$3.png" || fail "$3: no screenshot"
    fi
    interrupt_group "$group_pid"
}

for skin in 0 1; do
    shoot_rig chain_rig "$skin" "ditch-chain-skin-$skin"
    shoot_rig missing_rig "$skin" "ditch-missing-product-skin-$skin"
    shoot_rig circle_rig "$skin" "ditch-circle-of-five-skin-$skin"
done

# The editor in its call-out box: the page tests open it on this display.
if VARO_X_SHOTS="$shots" "$uitests" --gtest_filter='EditorWindow.*' >"$work/editor.out" 2>&1; then
    grep -q "SKIPPED" "$work/editor.out" && fail "the editor window test skipped itself" || pass "the editor in its call-out box"
else
    fail "the editor window test"; tail -n 20 "$work/editor.out"
fi

echo
if [ "$failures" -eq 0 ]; then echo "all ditch pictures taken; they are in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
