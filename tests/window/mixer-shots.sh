#!/usr/bin/env bash
# THE MIXER and the scene bar in the real program under Xvfb, in both skins:
# a rig of nine strips (two of them returns, one MIDI tool without a strip),
# one of ten and one of a MIDI tool alone, each with sends turned up, three
# stored scenes and the arrival set to crossing over 8 bars (at 240 BPM: 8 s). On THE MIXER the MAP key of macro 3 is
# clicked (lit) for the first picture; then it is clicked again, an empty
# scene key is clicked (stored: the last scene, filled) and a stored one
# (crossing over: part-filled) for the second. In each skin a rig whose scene
# is crossing over is then replaced by another rig from a second launch.
# The screenshots (the main window, and the scene bar enlarged) go to the
# folder given as the third argument; look at them.
#
# Usage: mixer-shots.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import convert
start_screen 1440x900x24

# A rig: <file> then "<uid> <PRODUCT WORD> <KIND> <ret 0|1>" per field. Every
# field that makes sound runs to the main out; f1 and f2 send into the returns.
write_rig() {
    local file="$1"; shift
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<RIG name="MIXER SHOTS" tempo="240" follow="" version="1" sceneBars="8">'
        echo '  <FIELDS>'
        local uid word kind ret
        for field in "$@"; do
            read -r uid word kind ret <<<"$field"
            echo "    <FIELD uid=\"$uid\" product=\"VARO $word\" format=\"VST3\" kind=\"$kind\" on=\"1\" level=\"0.8\" ret=\"$ret\"/>"
        done
        echo '  </FIELDS>'
        echo '  <GATES>'
        for field in "$@"; do
            read -r uid word kind ret <<<"$field"
            [ "$kind" == "MIDI" ] && continue
            echo "    <GATE uid=\"g$uid\" kind=\"audio\" src=\"field:$uid\" dst=\"out:1\" on=\"1\" amount=\"1.0\" channel=\"0\" transpose=\"0\"/>"
        done
        echo '    <GATE uid="s1" kind="audio" src="field:f1" dst="field:r1" on="1" amount="0.6" channel="0" transpose="0"/>'
        echo '    <GATE uid="s2" kind="audio" src="field:f2" dst="field:r2" on="1" amount="0.3" channel="0" transpose="0"/>'
        echo '  </GATES>'
        echo '  <PORTS/>'
        echo '  <LEARN/>'
        echo '  <SCENES>'
        for slot in 1 2 3; do
            echo "    <SCENE slot=\"$slot\" name=\"PART $slot\" masterLevel=\"1.0\">"
            echo "      <FV uid=\"f1\" level=\"0.$((slot * 3))\" pan=\"0.0\" on=\"1\"/>"
            echo "      <FV uid=\"f2\" level=\"1.0\" pan=\"0.$slot\" on=\"1\"/>"
            echo '    </SCENE>'
        done
        echo '  </SCENES>'
        echo '  <MACROS>'
        echo '    <MACRO slot="1" name="WASH" value="0.4"><MAP target="field:f1:level" lo="0.2" hi="1.0"/></MACRO>'
        echo '    <MACRO slot="2" name="MACRO 2" value="0.0"><MAP target="field:f1:pan" lo="0.0" hi="1.0"/><MAP target="field:f2:pan" lo="0.0" hi="1.0"/></MACRO>'
        echo '  </MACROS>'
        echo '</RIG>'
    } >"$file"
}

nine=("f1 TELBAN INSTRUMENT 0" "f2 ZANT INSTRUMENT 0" "f3 PELTRA INSTRUMENT 0" "f4 TRUVEL EFFECT 0"
      "f5 SIVORN EFFECT 0" "n1 UVRA MIDI 0" "f6 ZANT INSTRUMENT 0" "f7 PELTRA INSTRUMENT 0"
      "r1 FOSK EFFECT 1" "r2 LORVENTA EFFECT 1")
ten=("${nine[@]}" "f8 BRINDOSA EFFECT 0")
tools=("n1 UVRA MIDI 0")

geometry_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }

# A click at a point of the 1180 x 720 design surface (the window at scale 1).
click_at() {
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
    xdotool mousemove $((wx + $1)) $((wy + $2)) click 1
    taken $((wx + $1)) $((wy + $2))
}

scene_key() { echo $((708 + 63 + 36 * ($1 - 1) + 15)) 79; }

# How far a crossing into scene 2 has come, read off its key: the fill grows
# from the key's left edge (x 807 of the surface) to its right (836) with the
# crossing's progress; this is the width of the run of the fill's colour from
# x 808 along the key's top row (above its number), 28 when full.
crossing_fill() {
    import -window root -crop "28x1+$((wx + 808))+$((wy + 73))" +repage -depth 8 txt:- 2>/dev/null |
        awk 'NR == 1 { next } NR == 2 { first = $3 } $3 != first { print NR - 2; found = 1; exit } END { if (!found) print NR - 1 }'
}
# Waits (up to 30 s) until the crossing is about a third of the way over.
crossing_a_third_over() {
    local until=$((SECONDS + 30)) fill
    while [ "$SECONDS" -lt "$until" ]; do
        fill="$(crossing_fill)"
        [ "${fill:-0}" -ge 9 ] && return 0
        sleep 0.1
    done
    return 1
}

# <skin> <name> <fields...>: one start of the program and its screenshots.
shoot() {
    local skin="$1" name="$2"; shift 2
    local home="$work/home-$name-$skin"
    local folder="$home/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    install_demo "$home"
    write_rig "$folder/last.moravel" "$@"
    cat >"$folder/settings.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="scale" val="1.0"/>
  <VALUE name="skin" val="$skin"/>
</PROPERTIES>
EOF
    : >"$events"
    HOME="$home" VARO_WINDOW_CHECK=1 VARO_TEST_EVENTS="$events" start_in_group "$work/app.out" "$work/app.err" "$app"
    local pid="$group_pid"
    for _ in $(seq 300); do
        grep -q "^VARO WINDOW" "$work/app.out" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    wait_ready "$name, skin $skin"
    main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"  # the window that stayed
    if [ -z "$main" ]; then fail "$name, skin $skin: no main window"; return; fi
    read -r wx wy ww wh <<<"$(geometry_of "$main")"

    local shot="$shots/mixer-$name-skin$skin"
    click_at 539 79                   # the tab THE MIXER
    click_at 470 155                  # MAP of macro 3: lit while it waits for a control
    xdotool mousemove $((wx + 600)) $((wy + 10))
    taken $((wx + 600)) $((wy + 10))
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage "$shot.png"

    # A crossing writes the mix, which a waiting MAP would take: stop it first.
    click_at 470 155
    click_at $(scene_key 4)           # an empty key: stored, the last scene
    click_at $(scene_key 2)           # a stored key: crossing over 8 bars (16 s)
    xdotool mousemove $((wx + 600)) $((wy + 10))
    # The crossing runs on the program's clock: a picture a third of the way over.
    crossing_a_third_over || fail "$name, skin $skin: the crossing did not come a third of the way within 30 s (its key's fill: $(crossing_fill) of 28)"
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage "$shot-crossing.png"
    convert "$work/root.png" -crop "460x30+$((wx + 703))+$((wy + 64))" +repage -scale 300% "$shot-scenebar.png"
    [ -s "$shot.png" ] && pass "$name, skin $skin: $shot.png" || fail "$name, skin $skin: no screenshot"

    interrupt_group "$pid"
    expect_eq "$exit_code" "0" "$name, skin $skin: SIGINT ends the program with 0"
    if grep -q "JUCE Assertion failure" "$work/app.err"; then
        fail "$name, skin $skin: $(grep "JUCE Assertion failure" "$work/app.err" | sort -u | head -n3 | tr '\n' ' ')"
    fi
}

# The top row of scene key n (as crossing_fill reads key 2's): alike for two
# keys that are neither lit nor crossing over.
key_row() {
    import -window root -crop "28x1+$((wx + 772 + 36 * ($1 - 1)))+$((wy + 73))" +repage -depth 8 txt:- 2>/dev/null
}
key_unlit() { [ "$(key_row "$1")" == "$(key_row 8)" ]; }
key_lit() { ! key_unlit "$1"; }

# <skin>: a rig whose scene 1 crosses over 8 bars (16 s at 120 BPM), and,
# while it crosses, another rig without scenes handed over by a second
# launch: the recall ends with its rig, so the new rig's key 1 is neither
# crossing nor lit, and its TELBAN keeps its own level.
another_rig_while_crossing() {
    local skin="$1"
    local home="$work/home-crossing-$skin"
    local folder="$home/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    rig_file CROSSING 120 'sceneBars="8"' >"$folder/last.moravel" <<'EOF'
<FIELD uid="t" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="0.3"/>
<GATE uid="g" kind="audio" src="field:t" dst="out:1" on="1" amount="1.0" channel="0" transpose="0"/>
<SCENES>
  <SCENE slot="1" name="LOUDER" masterLevel="1.0"><FV uid="t" level="0.6" pan="0.0" on="1"/></SCENE>
</SCENES>
EOF
    sed 's/name="CROSSING"/name="OTHER"/; s/level="0.3"/level="0.7"/; /SCENE/d' "$folder/last.moravel" >"$work/OTHER.moravel"

    if ! open_in_skin "$home" "$skin"; then fail "crossing, skin $skin: no main window"; return; fi
    xdotool windowfocus --sync "$main"
    click 539 79                      # the tab THE MIXER
    click $(scene_key 1)              # stored: crossing over 8 bars
    xdotool mousemove $((wx + 600)) $((wy + 10)); taken $((wx + 600)) $((wy + 10))
    within key_lit 1 || fail "crossing, skin $skin: key 1 did not start crossing over within 30 s"

    local from; from="$(said)"
    HOME="$home" run_alone timeout 30 "$app" "$work/OTHER.moravel"
    wait_ready_since "$from" "crossing, skin $skin: OTHER handed over"
    if within key_unlit 1; then
        pass "crossing, skin $skin: the rig that came lights no key"
    else
        fail "crossing, skin $skin: key 1 of a rig without scenes is lit or crossing over"
    fi
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "460x30+$((wx + 703))+$((wy + 64))" +repage -scale 300% \
        "$shots/mixer-other-rig-while-crossing-skin$skin-scenebar.png"

    end_checked "crossing, skin $skin"
    # The file wraps long elements over lines.
    expect_eq "$(perl -0ne 'print $1 if /<FIELD uid="t"[^>]*?\slevel="([^"]*)"/' "$folder/last.moravel")" "0.7" \
        "crossing, skin $skin: OTHER's TELBAN keeps its level"
    expect_eq "$(grep -c '<SCENE ' "$folder/last.moravel")" "0" "crossing, skin $skin: OTHER holds no scene"
}

for skin in 1 0; do
    shoot "$skin" nine "${nine[@]}"
    shoot "$skin" ten "${ten[@]}"
    another_rig_while_crossing "$skin"
done
shoot 1 tools "${tools[@]}"           # no strip: the page says what to do

echo
if [ "$failures" -eq 0 ]; then echo "mixer screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
