#!/usr/bin/env bash
# The program's windows under Xvfb, on a screen of 1440 x 900, each run in a
# HOME of its own:
#   - a first start without products: the "VARO WINDOW" line, "NEW RIG", and a
#     SIGINT that quits through the normal shutdown (settings.xml, last.moravel);
#   - a restart reloads last.moravel and keeps another "rigFile";
#   - with the demo products the start rig is the first factory rig they make;
#   - a second launch with a rig file's path opens it in the running instance,
#     anything else is ignored, and "--render" and "--list" still do their work;
#   - product windows: TELBAN fixed in a viewport, ZANT shrunk to fit, PELTRA
#     in the generic editor, each titled "VARO <NAME>   |   VARO MORAVEL";
#   - a resize stores the scale; a stored scale is clamped and fitted at start.
# Screenshots of the windows go to the folder given as the third argument.
#
# Usage: run-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
require_screen_tools xdotool xwininfo
app_pid=""

# The screen.
start_screen 1440x900x24

# Writes a rig file of products and no gates: <file> <name> <tempo> "<uid> VARO <NAME> <KIND>"...
write_rig() {
    local file="$1" name="$2" tempo="$3"
    shift 3
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo "<RIG name=\"$name\" tempo=\"$tempo\" follow=\"\" version=\"1\">"
        echo "  <FIELDS>"
        local field uid rest
        for field in "$@"; do
            uid="${field%% *}"; rest="${field#* }"
            echo "    <FIELD uid=\"$uid\" product=\"${rest% *}\" format=\"VST3\" kind=\"${rest##* }\" on=\"1\" level=\"1.0\"/>"
        done
        echo "  </FIELDS>"
        echo "  <GATES/>"
        echo "  <PORTS/>"
        echo "  <LEARN/>"
        echo "</RIG>"
    } >"$file"
}

settings_of() { echo "$1/.config/Quillmoor/VARO MORAVEL"; }
rig_name() { grep -o '<RIG name="[^"]*"' "$1" 2>/dev/null | head -n1 | sed 's/<RIG name="//; s/"$//'; }
setting() { grep -o "<VALUE name=\"$2\" val=\"[^\"]*\"" "$(settings_of "$1")/settings.xml" 2>/dev/null | sed 's/.*val="//; s/"$//'; }

# Starts the program in a HOME and waits for its first "VARO WINDOW" line.
start_app() {
    start_checked "$1"
    wait_ready
}

window_lines() { grep -c "^VARO WINDOW" "$work/app.out"; }

# Waits for the n-th "VARO WINDOW" line and prints it.
nth_window_line() {
    for _ in $(seq 200); do
        [ "$(window_lines)" -ge "$1" ] && break
        sleep 0.1
    done
    grep "^VARO WINDOW" "$work/app.out" | sed -n "${1}p"
}

# Interrupts the program and waits for it to end (its code in exit_code);
# fails on any assertion of the framework.
interrupt_app() {
    interrupt_group "$app_pid"
    app_pid=""
    local asserted
    asserted="$(grep "JUCE Assertion failure" "$work/app.err" | sort | uniq | head -n5 | tr '\n' ' ')"
    [ -z "$asserted" ] || fail "the framework asserted: $asserted"
}

main_window() { xdotool search --name '^VARO MORAVEL$' | head -n1; }

geometry_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }

#==============================================================================
echo "-- a first start without products"
home1="$work/home1"; mkdir -p "$home1"
start_app "$home1"
expect_eq "$(nth_window_line 1)" "VARO WINDOW  native yes  close yes  minimise yes  zoom yes  edges resize yes  bounds 130 90 1180 720" "the main window's line"
shot main-new-rig
interrupt_app; expect_eq "$exit_code" "0" "SIGINT ends the program with 0"
folder1="$(settings_of "$home1")"
[ -f "$folder1/settings.xml" ] && pass "settings.xml written" || fail "no settings.xml"
expect_eq "$(rig_name "$folder1/last.moravel")" "NEW RIG" "the working rig without products"
[ -e "$folder1/instance.socket" ] && fail "the instance socket stayed behind" || pass "the instance socket is gone"

echo "-- a restart reloads the working rig and keeps another current rig file"
sed -i 's/<RIG name="NEW RIG"/<RIG name="KEPT ACROSS STARTS"/' "$folder1/last.moravel"
cat >"$folder1/settings.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="rigFile" val="$work/elsewhere.moravel"/>
  <VALUE name="scale" val="0.3"/>
  <VALUE name="skin" val="0"/>
</PROPERTIES>
EOF
start_app "$home1"
main="$(main_window)"
expect_eq "$(geometry_of "$main")" "425 270 590 360" "a stored scale of 0.3 opens at 0.5, centred"
if command -v import >/dev/null 2>&1; then
    shot main-skin-0
    # The design surface fills a window of its own shape; a wider window shows
    # plain background in the bars beside it.
    xdotool windowsize "$main" 800 360; taken $((425 + 20)) $((270 + 20))
    shot main-skin-0-wide
    expect_eq "$(convert "$shots/main-skin-0-wide.png" -format '%[pixel:p{475,450}]' info:)" "srgb(26,25,23)" "skin 0 paints the background 0xff1a1917 beside the surface"
fi
interrupt_app; expect_eq "$exit_code" "0" "SIGINT ends the program with 0"
expect_eq "$(rig_name "$folder1/last.moravel")" "KEPT ACROSS STARTS" "last.moravel was reloaded and saved again"
expect_eq "$(setting "$home1" rigFile)" "$work/elsewhere.moravel" "rigFile keeps the other file"

#==============================================================================
echo "-- with the demo products"
if [ ! -d "$demo" ] || ! ls "$demo"/VARO*.vst3 >/dev/null 2>&1; then
    fail "no demo products in $demo (build the target varo_demo_all)"
    echo "$failures failure(s)"; exit 1
fi
home2="$work/home2"; mkdir -p "$home2/.vst3"
cp -R "$demo"/VARO*.vst3 "$home2/.vst3/"
folder2="$(settings_of "$home2")"

start_app "$home2"
shot main-factory-rig
interrupt_app; expect_eq "$exit_code" "0" "SIGINT ends the program with 0"
expect_eq "$(rig_name "$folder2/last.moravel")" "AGUA PRIMERA" "the start rig is the first factory rig whose products are installed"

write_rig "$work/three windows.moravel" "THREE WINDOWS" 120 \
    "00000000a1 VARO TELBAN INSTRUMENT" "00000000a2 VARO ZANT INSTRUMENT" "00000000a3 VARO PELTRA INSTRUMENT"
cp "$work/three windows.moravel" "$work/not a rig.txt"
mkdir -p "$work/a folder.moravel"

start_app "$home2"
main="$(main_window)"

echo "-- second launches"
for junk in "$work/missing.moravel" "$work/not a rig.txt" "$work/a folder.moravel" "--rescan"; do
    HOME="$home2" run_alone timeout 30 "$app" "$junk"; code=$?
    expect_eq "$code" "0" "a second launch with [$(basename -- "$junk")] ends with 0"
done
from="$(said)"
HOME="$home2" run_alone timeout 30 "$app" "$work/three windows.moravel"; code=$?
expect_eq "$code" "0" "a second launch with a rig file ends with 0"
wait_ready_since "$from" "THREE WINDOWS"
shot main-opened-by-second-launch

HOME="$home2" run_alone timeout 120 "$app" --render "dos bueyes" 1 "$work/render.wav" >"$work/render.out"; code=$?
expect_eq "$code" "0" "--render with a window open ends with 0"
[ -s "$work/render.wav" ] && pass "--render with a window open wrote its file" || fail "--render wrote nothing"
HOME="$home2" run_alone timeout 60 "$app" --list >"$work/list.out"; code=$?
expect_eq "$(tail -n1 "$work/list.out")" "9 VARO products" "--list with a window open lists"

echo "-- product windows"
# A click on a card's title strip opens its product's window. THE DITCH lies
# at (18, 96) in the main window at scale 1; a rig of n fields without gates
# stands in one column of cards 176 x 96, 26 apart, centred at x 572 and y 304
# of the page.
read -r mx my _ _ <<<"$(geometry_of "$main")"
open_field() {  # <card index> <cards in the rig> [again: its window is open already | none: no window comes]
    local top=$((304 - ($2 * 96 + ($2 - 1) * 26) / 2 + $1 * 122)) before
    before="$(window_lines)"
    xdotool windowraise "$main"
    xdotool mousemove $((mx + 18 + 484 + 60)) $((my + 96 + top + 12)) click 1
    # No window must come: the click is taken (the move right after it still
    # lands on the main window, whatever the click brings to the front).
    [ -n "${3:-}" ] && { taken $((mx + 18 + 484 + 60)) $((my + 96 + top + 12)); return; }
    # A loaded machine has been seen to lose the click: after 10 s a second
    # one, said in the log, with the screen as it was.
    local i
    for i in $(seq 100); do [ "$(window_lines)" -gt "$before" ] && return; sleep 0.1; done
    shot "product-click-unanswered-$1"
    echo "note: the click on card $1 opened no window in 10 s; clicking again"
    xdotool windowraise "$main"
    xdotool mousemove $((mx + 18 + 484 + 60)) $((my + 96 + top + 12)) click 1
}
# Waits (up to 30 s) until the window of that name is on the screen and its
# picture holds still over two grabs: a product paints its window in its own time.
painted() {  # <product name>
    local until=$((SECONDS + 30)) id="" x y w h
    while [ "$SECONDS" -lt "$until" ]; do
        id="$(xdotool search --onlyvisible --name "^VARO $1   [|]   VARO MORAVEL\$" 2>/dev/null | head -n1)"
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { fail "no window of $1 on the screen within 30 s"; return 1; }
    read -r x y w h <<<"$(geometry_of "$id")"
    import -window root -crop "${w}x$h+$x+$y" +repage -depth 8 "$work/painted.ppm"
    while [ "$SECONDS" -lt "$until" ]; do
        import -window root -crop "${w}x$h+$x+$y" +repage -depth 8 "$work/painted-again.ppm"
        cmp -s "$work/painted.ppm" "$work/painted-again.ppm" && return 0
        mv "$work/painted-again.ppm" "$work/painted.ppm"
    done
    fail "the window of $1 did not hold still within 30 s"
}
open_field 0 3
expect_eq "$(nth_window_line 2)" "VARO WINDOW  native yes  close yes  minimise yes  zoom yes  edges resize yes  bounds 8 32 1424 836" "TELBAN: fixed, in a viewport of the room"
painted TELBAN; shot product-telban
open_field 1 3
expect_eq "$(nth_window_line 3)" "VARO WINDOW  native yes  close yes  minimise yes  zoom yes  edges resize yes  bounds 93 32 1254 836" "ZANT: resizable, shrunk to fit"
painted ZANT; shot product-zant
open_field 2 3
line="$(nth_window_line 4)"
case "$line" in
    "VARO WINDOW  native yes  close yes  minimise yes  zoom yes  edges resize yes  bounds "*) pass "PELTRA: the generic editor ($line)" ;;
    *) fail "PELTRA: got [$line]" ;;
esac
painted PELTRA; shot product-peltra
titles="$(xdotool search --name 'VARO' getwindowname %@ 2>/dev/null | sort)"
for name in TELBAN ZANT PELTRA; do
    grep -qx "VARO $name   |   VARO MORAVEL" <<<"$titles" && pass "the title of $name" || fail "no window titled [VARO $name   |   VARO MORAVEL] in [$titles]"
done
open_field 0 3 again
expect_eq "$(window_lines)" "4" "opening TELBAN again opens no second window"

echo "-- a resize stores the scale"
xdotool windowraise "$main"
xdotool windowsize "$main" 1500 720
for _ in $(seq 50); do [ "$(setting "$home2" scale)" == "1.0" ] && break; sleep 0.1; done
expect_eq "$(setting "$home2" scale)" "1.0" "after a resize to 1500 x 720 the stored scale is 1.0"
xdotool windowsize "$main" 1180 720; taken $((mx + 600)) $((my + 400))

echo "-- a rig without those fields closes their windows"
product_titles() { xdotool search --name 'VARO' getwindowname %@ 2>/dev/null | grep -c '   |   VARO MORAVEL$'; }
expect_eq "$(product_titles)" "3" "three product windows are open"
write_rig "$work/other.moravel" "OTHER" 100 "00000000b1 VARO FOSK EFFECT" "00000000b2 VARO NOWHERE INSTRUMENT"
from="$(said)"
HOME="$home2" run_alone timeout 30 "$app" "$work/other.moravel"; code=$?
expect_eq "$code" "0" "a second launch with another rig file ends with 0"
for _ in $(seq 50); do [ "$(product_titles)" == "0" ] && break; sleep 0.1; done
expect_eq "$(product_titles)" "0" "no product window is left"
wait_ready_since "$from" "OTHER"
shot main-after-other-rig

echo "-- a product that isn't installed opens no window"
open_field 1 2 none
expect_eq "$(window_lines)" "4" "no window for a product that isn't installed"
shot main-missing-product

interrupt_app; expect_eq "$exit_code" "0" "SIGINT after product windows were open ends with 0"
expect_eq "$(rig_name "$folder2/last.moravel")" "OTHER" "the rig opened by the last second launch is the working rig"
expect_eq "$(setting "$home2" rigFile)" "$work/other.moravel" "rigFile is the file the second launch opened"

echo "-- a stored scale larger than the screen allows"
sed -i 's|<VALUE name="scale" val="[^"]*"/>|<VALUE name="scale" val="2.0"/>|' "$folder2/settings.xml"
start_app "$home2"
main="$(main_window)"
expect_eq "$(geometry_of "$main")" "35 32 1370 836" "2.0 becomes 1.75, then 836 / 720 of the design size, centred"
shot main-scaled
interrupt_app; expect_eq "$exit_code" "0" "SIGINT ends the program with 0"
expect_eq "$(setting "$home2" scale)" "2.0" "the stored scale stays as the user chose it"

echo
if [ "$failures" -eq 0 ]; then echo "all window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
