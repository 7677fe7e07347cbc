#!/usr/bin/env bash
# A product's own editor larger than the screen, in the real program under
# Xvfb on a screen of 1440 x 900, on a rig of TELBAN and ZANT:
#   - TELBAN's fixed editor (1500 x 1000, a window of the product's own) in a
#     product window of 1424 x 836: X shows its native windows only inside
#     the view, the window less its scroll bars (8 pixels, the look's), and
#     the scroll bars show beside it with none of the editor's background;
#   - SPACE after a click in the editor still speaks in the main window;
#   - a drag of the horizontal scroll bar brings the right edge into view
#     (QUILLMOOR and the HAT knob whole), the wheel over the vertical one
#     scrolls, and a drag of it brings the far corner into view (the value
#     boxes): the editor at -84, -172 in the view, which still holds all that
#     shows of it;
#   - a smaller window holds the editor in its smaller view;
#   - ZANT's resizable editor is shrunk to fit its window, and shows whole.
# Screenshots go to the folder given as the third argument, to be looked at.
#
# Usage: product-view-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import convert
export JACK_DEFAULT_SERVER="moravel-none-$$"  # no server of that name runs
trap stop_all EXIT

bar=8                   # the scroll bars' thickness
editor_background="#1D2421"  # TELBAN's
telban_title=(562 303)  # the cards' title strips on the design surface:
zant_title=(562 425)    # two fields without gates stand in one column

write_rig() {  # <home>
    local folder="$1/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    rig_file "BIG EDITORS" 120 >"$folder/last.moravel" <<'EOF'
<FIELD uid="t" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="1.0"/>
<FIELD uid="z" product="VARO ZANT" format="VST3" kind="INSTRUMENT" on="1" level="1.0"/>
EOF
}

geometry_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }
window_lines() { grep -c "^VARO WINDOW" "$work/app.out"; }

# The product's window on the screen: its id in product, its client area in
# px py pw ph.
find_product() {  # <NAME>
    product="$(xdotool search --onlyvisible --name "^VARO $1   [|]   VARO MORAVEL\$" 2>/dev/null | head -n1)"
    [ -n "$product" ] && read -r px py pw ph <<<"$(geometry_of "$product")"
}

# Clicks a card's title strip in the main window and waits for the product
# window it opens.
open_product() {  # <NAME> <x> <y>
    local before; before="$(window_lines)"
    xdotool windowraise "$main"
    xdotool mousemove $((wx + $2)) $((wy + $3)) click 1
    within eval '[ "$(window_lines)" -gt "$before" ]' || { fail "$1: no window came within 30 s"; return 1; }
    within find_product "$1" || { fail "$1: its window is not on the screen within 30 s"; return 1; }
}

# The windows inside the product window at least <w> x <h> large (the
# editor's native windows), each as "x y w h  sx sy sw sh  id": its rectangle
# on the screen, the part of it that X shows, cut by every window it lies in
# (the product window's client area first), and its id.
editor_windows() {  # <w> <h>
    xwininfo -id "$product" -tree | awk -v W="$1" -v H="$2" -v px="$px" -v py="$py" -v pw="$pw" -v ph="$ph" '
        function max(a, b) { return a > b ? a : b }
        function min(a, b) { return a < b ? a : b }
        BEGIN { cx[0] = px; cy[0] = py; cr[0] = px + pw; cb[0] = py + ph; base = -1 }
        # A child: "0x... (name): (class)  WxH+x+y  +X+Y", X and Y on the screen
        # (xwininfo writes "+-84" for -84), three blanks further in per level.
        /^ *0x[0-9a-f]+ / && match($0, /[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+ *$/) {
            split(substr($0, RSTART, RLENGTH), part, " ")
            indent = match($0, /[^ ]/) - 1
            if (base < 0) base = indent
            d = (indent - base) / 3 + 1
            split(part[1], size, "x"); w = size[1] + 0; h = size[2] + 0
            split(substr(part[2], 2), xy, "+"); x = xy[1] + 0; y = xy[2] + 0
            cx[d] = max(x, cx[d - 1]); cy[d] = max(y, cy[d - 1])
            cr[d] = min(x + w, cr[d - 1]); cb[d] = min(y + h, cb[d - 1])
            if (w >= W && h >= H)
                print x, y, w, h, " ", cx[d], cy[d], max(cr[d] - cx[d], 0), max(cb[d] - cy[d], 0), " ", $1
        }'
}

has_editor_windows() { editor_windows 1500 1000 | grep -q .; }

# Whether X shows the editor's native windows (at least 1500 x 1000, one at
# least) only inside the view of <vw> x <vh> at the client area's origin.
inside_view() {  # <vw> <vh>
    local lines; lines="$(editor_windows 1500 1000)"
    [ -n "$lines" ] || return 1
    awk -v px="$px" -v py="$py" -v vw="$1" -v vh="$2" '
        $7 > 0 && $8 > 0 && ($5 < px || $6 < py || $5 + $7 > px + vw || $6 + $8 > py + vh) { bad = 1 }
        END { exit bad }' <<<"$lines"
}

# Whether the editor's native windows lie at <dx> <dy> from the client area's
# origin ("-": anywhere on that axis).
editor_at() {  # <dx|-> <dy|->
    local lines; lines="$(editor_windows 1500 1000)"
    [ -n "$lines" ] && awk -v dx="$1" -v dy="$2" -v px="$px" -v py="$py" '
        (dx != "-" && $1 != px + dx) || (dy != "-" && $2 != py + dy) { bad = 1 }
        END { exit bad }' <<<"$lines"
}

# Whether the editor's native windows (at least 1000 x 600, one at least)
# fill the product window and show whole.
shows_whole() {
    local lines; lines="$(editor_windows 1000 600)"
    [ -n "$lines" ] && awk -v px="$px" -v py="$py" -v pw="$pw" -v ph="$ph" '
        $1 != px || $2 != py || $3 != pw || $4 != ph || $5 != $1 || $6 != $2 || $7 != $3 || $8 != $4 { bad = 1 }
        END { exit bad }' <<<"$lines"
}

# Up to 30 s until the product window's picture holds still over two grabs,
# then a screenshot of the whole screen under that name.
still_shot() {  # <name>
    local until=$((SECONDS + 30))
    import -window root -crop "${pw}x$ph+$px+$py" +repage -depth 8 "$work/still.ppm"
    while [ "$SECONDS" -lt "$until" ]; do
        import -window root -crop "${pw}x$ph+$px+$py" +repage -depth 8 "$work/still-again.ppm"
        if cmp -s "$work/still.ppm" "$work/still-again.ppm"; then shot "$1"; return 0; fi
        mv "$work/still-again.ppm" "$work/still.ppm"
    done
    shot "$1"
    fail "$1: the product window did not hold still within 30 s"
}

# The colours of a part of a screenshot, one "#RRGGBB" per line.
colours_in() {  # <shot> <w> <h> <x> <y>
    convert "$shots/$1.png" -crop "$2x$3+$4+$5" +repage -depth 8 -format %c histogram:info:- \
        | grep -o '#[0-9A-F]\{6\}' | sort -u
}

# The scroll bars in a screenshot: no pixel of the editor on them, and more
# than one colour on each (a thumb on the window's background).
bars_show() {  # <shot> <label>
    local right bottom
    right="$(colours_in "$1" "$bar" $((ph - bar)) $((px + pw - bar)) "$py")"
    bottom="$(colours_in "$1" $((pw - bar)) "$bar" "$px" $((py + ph - bar)))"
    if grep -qx "$editor_background" <<<"$right$(printf '\n')$bottom"; then
        fail "$2: the editor covers the scroll bars (its background is on them)"
    else
        pass "$2: none of the editor on the scroll bars"
    fi
    [ "$(wc -l <<<"$right")" -gt 1 ] && [ "$(wc -l <<<"$bottom")" -gt 1 ] && pass "$2: both scroll bars show" \
        || fail "$2: a scroll bar is one plain colour: [$(echo $right)] [$(echo $bottom)]"
}

#==============================================================================
start_screen 1440x900x24
home="$work/home"
write_rig "$home"
open_in_skin "$home" 0 || { fail "no main window"; exit 1; }

echo "-- TELBAN's fixed editor in a view with scroll bars"
open_product TELBAN "${telban_title[@]}" || exit 1
expect_eq "$px $py $pw $ph" "8 32 1424 836" "TELBAN's window takes the room of the screen"
view_w=$((pw - bar)); view_h=$((ph - bar))
within has_editor_windows || fail "TELBAN: no native window of the editor's size inside its window"
if within inside_view "$view_w" "$view_h"; then pass "TELBAN: the editor shows only inside the view of ${view_w} x $view_h"
else fail "TELBAN: the editor shows outside the view: [$(editor_windows 1500 1000 | tr '\n' ';')]"; fi
still_shot product-view-top-left
bars_show product-view-top-left "at the top left"

echo "-- the header's keys over the editor"
xdotool mousemove $((px + pw / 2)) $((py + 14)) click 1
# The keyboard is the product's once X's focus is on one of its editor's windows.
focus_in_editor() {
    local focused; focused="$(xdotool getwindowfocus 2>/dev/null)" || return 1
    editor_windows 1500 1000 | awk -v id="$(printf '0x%x' "$focused")" '$9 == id { found = 1 } END { exit ! found }'
}
within focus_in_editor && pass "a click in the editor gives it the keyboard" \
    || echo "note: the editor did not take the keyboard (SPACE is tried all the same)"
from="$(said)"
xdotool key space
wait_said "status .+" "$from" && pass "SPACE after a click in the editor speaks in the main window" \
    || fail "SPACE after a click in the editor said nothing in the main window"

echo "-- scrolling to the far corner"
# A thumb takes most of its bar: its middle is under the bar's middle.
xdotool mousemove $((px + view_w / 2)) $((py + ph - bar / 2)) mousedown 1 \
    mousemove $((px + view_w / 2 + 50)) $((py + ph - bar / 2)) mousemove $((px + pw + 200)) $((py + ph - bar / 2)) mouseup 1
if within editor_at -84 0; then pass "a drag of the horizontal scroll bar shows the right edge"
else fail "a drag of the horizontal scroll bar: [$(editor_windows 1500 1000 | tr '\n' ';')]"; fi
still_shot product-view-top-right
bars_show product-view-top-right "at the top right"
xdotool mousemove $((px + pw - bar / 2)) $((py + view_h / 2)) click 5
if within eval 'editor_at -84 - && ! editor_at - 0 && inside_view "$view_w" "$view_h"'; then pass "the wheel over the vertical scroll bar scrolls"
else fail "the wheel over the vertical scroll bar did not scroll: [$(editor_windows 1500 1000 | tr '\n' ';')]"; fi
xdotool mousemove $((px + pw - bar / 2)) $((py + view_h / 2)) mousedown 1 \
    mousemove $((px + pw - bar / 2)) $((py + view_h / 2 + 50)) mousemove $((px + pw - bar / 2)) $((py + ph + 60)) mouseup 1
if within editor_at -84 -172; then pass "a drag of the vertical scroll bar shows the far corner"
else fail "a drag of the vertical scroll bar: [$(editor_windows 1500 1000 | tr '\n' ';')]"; fi
inside_view "$view_w" "$view_h" && pass "at the far corner the editor shows only inside the view" \
    || fail "at the far corner the editor shows outside the view: [$(editor_windows 1500 1000 | tr '\n' ';')]"
still_shot product-view-far-corner
bars_show product-view-far-corner "at the far corner"

echo "-- a smaller window"
xdotool windowsize "$product" 900 600
within eval 'find_product TELBAN && [ "$pw $ph" == "900 600" ]' || fail "the window did not take 900 x 600"
if within inside_view $((900 - bar)) $((600 - bar)); then pass "a window of 900 x 600 holds the editor in its view"
else fail "a window of 900 x 600: [$(editor_windows 1500 1000 | tr '\n' ';')]"; fi
still_shot product-view-smaller
bars_show product-view-smaller "in a smaller window"

echo "-- ZANT's resizable editor shrunk to fit"
open_product ZANT "${zant_title[@]}" || exit 1
expect_eq "$px $py $pw $ph" "93 32 1254 836" "ZANT's window is the shrunk editor's size"
if within shows_whole; then pass "ZANT's editor fills its window and shows whole"
else fail "ZANT's editor: [$(editor_windows 1000 600 | tr '\n' ';')]"; fi
still_shot product-view-zant

end_checked "product views"

echo
if [ "$failures" -eq 0 ]; then echo "all product view tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
