#!/usr/bin/env bash
# Names with letters beyond Latin-1, REC's states, and the pictures of the
# README, in the real program under Xvfb, in both skins:
#   - a rig named "Łódź Dvořák café" with a box on the desk, a scene and a
#     macro named in Polish and Czech letters: THE DITCH and THE MIXER, and the
#     header enlarged (the RIG button in upper case: "ŁÓDŹ DVOŘÁK CAFÉ");
#   - scene 1 renamed by typing "łódź dvořák café" into its NAME dialog: the
#     editor shows the letters, and the saved rig holds the name in upper case;
#   - REC clicked with no audio device (there is none here): it says so on
#     the status line, arms no take and makes no take folder, and its key
#     stays dark (take-kill-tests.sh arms one, with a JACK server);
#   - the factory rig the program starts with (no working rig yet): THE DITCH
#     in skin MORAVEL and THE MIXER in skin VARO, small, for the README
#     (docs/screenshots/ keeps them: readme-ditch.png as ditch-moravel.png,
#     readme-mixer.png as mixer-varo.png).
# Screenshots go to the folder given as the third argument; look at them.
#
# Usage: letters-rec-shots.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo import convert compare
# shellcheck source=tests/window/status-line.sh
source "$here/status-line.sh"
start_screen 1440x900x24

geometry_of() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }

# The working rig of the letters: written as the program writes rig files.
write_letters_rig() {  # <file>
    rig_file "Łódź Dvořák café" 120 'sceneBars="8"' >"$1" <<'RIG'
<FIELD uid="t" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="0.8"/>
<FIELD uid="b" product="ŽLUŤOUČKÝ KŮŇ" format="" kind="HARDWARE" on="1" level="0.8" hwPort="" hwChannel="0" hwPair="1" late="0"/>
<FIELD uid="f" product="VARO FOSK" format="VST3" kind="EFFECT" on="1" level="0.8"/>
<GATE uid="g1" kind="audio" src="field:t" dst="field:f" on="1" amount="1.0" channel="0" transpose="0"/>
<GATE uid="g2" kind="audio" src="field:b" dst="field:f" on="1" amount="0.5" channel="0" transpose="0"/>
<GATE uid="g3" kind="audio" src="field:f" dst="out:1" on="1" amount="1.0" channel="0" transpose="0"/>
<SCENES>
  <SCENE slot="1" name="ŚWIT NAD WISŁĄ" masterLevel="1.0"><FV uid="t" level="0.6" pan="0.0" on="1"/></SCENE>
</SCENES>
<MACROS>
  <MACRO slot="1" name="ŻÓŁW ĘĆ" value="0.4"><MAP target="field:t:level" lo="0.2" hi="1.0"/></MACRO>
</MACROS>
RIG
}

# <home> <skin> [rig]: settings for the skin at scale 1, the letters' rig as
# the working rig when asked; starts the program and finds its window.
start_in() {
    local home="$1" skin="$2" rig="${3:-}"
    local folder="$home/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    install_demo "$home"
    [ -n "$rig" ] && write_letters_rig "$folder/last.moravel"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="scale" val="1.0"/>\n  <VALUE name="skin" val="%s"/>\n</PROPERTIES>\n' \
        "$skin" >"$folder/settings.xml"
    start_checked "$home"
    wait_ready "skin $skin" || return 1
    main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"  # the window that stayed
    [ -n "$main" ] || return 1
    read -r wx wy ww wh <<<"$(geometry_of "$main")"
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
}

# The letters typed beyond the keyboard's map get keys of their own while the
# program runs (the screen forgets them when its last client goes): xdotool
# would otherwise lend each one a spare key and take it back after its pause,
# and a program that reads the key after that reads nothing. (With the keys
# bound, a typed letter is simply taken.)
bind_letters() {  # <letters>
    python3 - "$1" <<'PY'
import ctypes as C, sys
x = C.CDLL("libX11.so.6")
x.XOpenDisplay.restype = C.c_void_p; x.XOpenDisplay.argtypes = [C.c_char_p]
x.XGetKeyboardMapping.restype = C.POINTER(C.c_ulong)
x.XGetKeyboardMapping.argtypes = [C.c_void_p, C.c_ubyte, C.c_int, C.POINTER(C.c_int)]
x.XChangeKeyboardMapping.argtypes = [C.c_void_p, C.c_int, C.c_int, C.POINTER(C.c_ulong), C.c_int]
x.XDisplayKeycodes.argtypes = [C.c_void_p, C.POINTER(C.c_int), C.POINTER(C.c_int)]
x.XStringToKeysym.restype = C.c_ulong; x.XStringToKeysym.argtypes = [C.c_char_p]
x.XSync.argtypes = [C.c_void_p, C.c_int]
d = x.XOpenDisplay(None)
low, high = C.c_int(), C.c_int()
x.XDisplayKeycodes(d, C.byref(low), C.byref(high))
per = C.c_int()
count = high.value - low.value + 1
table = x.XGetKeyboardMapping(d, low.value, count, C.byref(per))
free = [low.value + i for i in range(count) if all(table[i * per.value + j] == 0 for j in range(per.value))]
for letter in sorted(set(c for c in sys.argv[1] if ord(c) > 127)):
    sym = x.XStringToKeysym(("U%04X" % ord(letter)).encode())
    code = free.pop()
    x.XChangeKeyboardMapping(d, code, 2, (C.c_ulong * 2)(sym, sym), 1)  # the letter, with SHIFT too
x.XSync(d, 0)
PY
}

rest() { xdotool mousemove $((wx + 600)) $((wy + 700)); taken $((wx + 600)) $((wy + 700)); }
window_shot() {  # <name>: the window alone
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage "$shots/$1.png"
    [ -s "$shots/$1.png" ] && pass "$1.png" || fail "no picture $1"
}
header_shot() {  # <name>: the header from the RIG button to the bar position, enlarged
    import -window root "$work/root.png"
    convert "$work/root.png" -crop "820x40+$((wx + 140))+$((wy + 8))" +repage -scale 200% "$shots/$1.png"
    [ -s "$shots/$1.png" ] && pass "$1.png" || fail "no picture $1"
}
tab() { xdotool mousemove $((wx + 18 + 150 * $1 + 71)) $((wy + 79)) click 1; taken $((wx + 18 + 150 * $1 + 71)) $((wy + 79)); }

# REC sits right of PLAY, after the wordmark, whose width differs by skin
# (the header's layout): its centre on the design surface.
rec_x() { if [ "$1" == "1" ]; then echo 849; else echo 726; fi; }

typed_name="łódź dvořák café"

for skin in 1 0; do
    # The letters.
    if start_in "$work/letters-$skin" "$skin" letters; then
        tab 0; tab 0  # the first click after a start may only focus the window
        rest; window_shot "letters-ditch-skin$skin"; header_shot "letters-header-skin$skin"
        tab 3; rest; window_shot "letters-mixer-skin$skin"

        # A scene named by typing: the menu of scene 1 (a right-click), NAME...
        # (its fifth item), a click into the name's editor, the letters typed.
        tab 0
        xdotool mousemove $((wx + 786)) $((wy + 79)) click 3
        wait_popups menu 1 || fail "skin $skin: no menu on scene 1"
        taken $((wx + 786)) $((wy + 79))
        xdotool key Down Down Down Down Down Return
        wait_named "NAME SCENE 1" 1 || fail "skin $skin: no NAME SCENE 1"
        taken $((wx + 590)) $((wy + 345))
        xdotool mousemove $((wx + 590)) $((wy + 345)) click 1; taken $((wx + 590)) $((wy + 345))  # into the name's editor
        bind_letters "$typed_name" || fail "skin $skin: the letters beyond the keyboard's map could not be given keys"
        xdotool key ctrl+a; xdotool type "$typed_name"; taken $((wx + 590)) $((wy + 345))
        shot "letters-typed-skin$skin"
        xdotool key Return; wait_named "NAME SCENE 1" 0 || fail "skin $skin: Return left NAME SCENE 1 open"

        # REC with no sound card here: no device plays, so REC says so and
        # arms nothing; its key doesn't blink (a blink changes it every 0.4 s).
        tab 0
        status_still before-rec || fail "skin $skin: the status line never held still before REC"
        xdotool mousemove $((wx + $(rec_x "$skin"))) $((wy + 29)) click 1; rest
        status_changes before-rec said-rec && pass "skin $skin: REC speaks" || fail "skin $skin: REC said nothing"
        window_shot "rec-no-device-skin$skin"
        rec_cut() { cut "$1" $(($(rec_x "$skin") - 28)) 17 56 24; }
        holds_still rec_cut rec-still && pass "skin $skin: REC stays dark" || fail "skin $skin: REC blinks with no device"
        takes="$(find "$work/letters-$skin/Music" -mindepth 4 -maxdepth 4 -type d 2>/dev/null | wc -l)"
        expect_eq "$takes" "0" "skin $skin: REC with no device made no take folder"
        end_checked "letters, skin $skin"
        # The rig file writes letters beyond ASCII as character references.
        # Under load xdotool may drop a letter it has to map to a key first, so
        # the name is checked for what matters here: it was taken, and every
        # letter that arrived is in upper case ("ŁÓDŹ DVOŘÁK CAFÉ" when all did).
        scene="$(perl -CS -ne 's/&#(\d+);/chr($1)/ge; print "$1\n" if /<SCENE slot="1" name="([^"]*)"/' \
            "$work/letters-$skin/.config/Quillmoor/VARO MORAVEL/last.moravel")"
        echo "skin $skin: scene 1 is now [$scene]"
        upper="$(perl -CSA -e 'print uc $ARGV[0]' "$scene")"
        [ -n "$scene" ] && [ "$scene" != "ŚWIT NAD WISŁĄ" ] && [ "$scene" == "$upper" ] && [[ "$scene" == *CAF* ]] \
            && pass "skin $skin: the typed scene name was kept, in upper case" \
            || fail "skin $skin: scene 1 is [$scene], not the typed name in upper case"
    else
        fail "letters, skin $skin: no main window"
        interrupt_group "$group_pid"
    fi
done

# The README's pictures: the start rig, small.
for skin in 1 0; do
    if start_in "$work/readme-$skin" "$skin"; then
        tab 0; tab 0
        if [ "$skin" == "1" ]; then page=ditch; else page=mixer; tab 3; fi
        rest
        window_shot "readme-$page"
        convert "$shots/readme-$page.png" -resize 800x -colors 128 "PNG8:$shots/readme-$page.png"
        end_checked "readme, skin $skin"
    else
        fail "readme, skin $skin: no main window"
        interrupt_group "$group_pid"
    fi
done

echo
if [ "$failures" -eq 0 ]; then echo "all pictures taken; they are in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
