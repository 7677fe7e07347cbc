#!/usr/bin/env bash
# Quitting the real program under Xvfb with something open over the window:
# each menu of the header, THE DITCH and THE MIXER, each dialog (RENAME, the
# hardware box dialog with a list dropped, NAME of a scene and of a macro),
# the SAVE AS chooser, the MIDI gate editor, the three docks, and a product
# window closed by removing its field (or by its close button as its field
# goes). Each case starts the program on
# AGUA PRIMERA (or a rig with a MIDI gate), opens the thing, quits with SIGINT
# (or SIGTERM) and checks: the exit code 0, no assertion of the framework,
# the working rig kept. One screenshot per case shows what was open.
#
# Usage: quit-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder> [menus|windows]
# (the menus, or the dialogs, docks and windows; both without the fourth argument)
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

group="${4:-all}"
home="$work/home"
install_demo "$home"
last="$(dirname "$(settings_file "$home")")/last.moravel"

focus() { xdotool windowraise "$main"; xdotool windowfocus "$main" 2>/dev/null; }
at() { echo $((wx + $1)) $((wy + $2)); }  # a point of the design surface
right_click() { xdotool mousemove $(at "$1" "$2") click 3; wait_popups menu 1 || echo "no menu at $1 $2 yet"; taken $(at "$1" "$2"); }

# Points of the design surface (the window at scale 1) in AGUA PRIMERA.
rig_button=(388 28); add_button=(604 28); midi_key=(1112 29); skin_key=(1144 29)
random_key=(951 28); history_key=(1048 28); reset_key=(1079 28)
mixer_tab=(539 78); scene_1=(785 78); macro_1=(175 136)
telban_title=(390 362); telban_body=(390 400); ground=(600 200); gate_knob=(589 389)
midi_gate_knob=(337 425)  # in the rig with a MIDI gate

# Starts the program on a working rig: AGUA PRIMERA as the first start left it, or the one given.
start() {  # [rig file]
    if [ -n "${1:-}" ]; then cp "$1" "$last"; elif [ -f "$work/agua.moravel" ]; then cp "$work/agua.moravel" "$last"; fi
    start_for_main "$home"
    [ -n "$main" ] || return 1
    wait_ready || return 1
    main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"  # the window that stayed
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    focus
}

# Ends the program with the signal, waits, and checks the code and stderr.
stop_with() {  # <signal> <label>
    local pid="$group_pid" code
    kill -"$1" "$pid"
    if ! ended_within "$pid" 30; then kill -KILL -- "-$pid"; code="still running"; else wait "$pid"; code=$?; fi
    kill -KILL -- "-$pid" 2>/dev/null
    group_pid=""
    expect_eq "$code" "0" "$2: SIG$1 ends the program with 0"
    local asserted
    asserted="$(grep -E "JUCE Assertion failure|Sanitizer|runtime error" "$work/app.err" | sort | uniq | head -n5 | tr '\n' ' ')"
    [ -z "$asserted" ] && pass "$2: nothing asserted" || fail "$2: $asserted"
}

# <label> <signal> <function that opens the thing> [rig file]
quit_with() {
    local label="$1" signal="$2" rig="${4:-}" name="AGUA PRIMERA"
    [ -n "$rig" ] && name="$(grep -o '<RIG name="[^"]*"' "$rig" | sed 's/<RIG name="//; s/"$//')"
    if ! start "$rig"; then fail "$label: no main window"; interrupt_group "$group_pid"; return; fi
    "$3"
    taken
    shot "quit-$label"
    stop_with "$signal" "$label"
    grep -q "<RIG name=\"$name\"" "$last" && pass "$label: the working rig is kept" \
        || fail "$label: the working rig is not $name"
}

nothing() { :; }
quit_with first-start INT nothing
cp "$last" "$work/agua.moravel"

menu_up() { wait_popups menu "$1" || echo "no $1 menu(s) yet"; }
rig_menu() { key ctrl+o; menu_up 1; }
rig_submenu() { key ctrl+o; key Down; key Right; menu_up 2; }
skin_menu() { click "${skin_key[@]}"; menu_up 1; }
midi_menu() { click "${midi_key[@]}"; menu_up 1; }
add_menu() { click "${add_button[@]}"; menu_up 1; }
ground_menu() { right_click "${ground[@]}"; }
card_menu() { right_click "${telban_body[@]}"; }
gate_menu() { right_click "${gate_knob[@]}"; }
# Keys, each taken by the program before the next: a key that opens a menu
# or a dialog has it open for the keys after it.
keys() { local k; for k in "$@"; do xdotool key "$k"; taken || return 1; done; }
rename_dialog() { key ctrl+o; keys Down Down Down Down Down Down Down Return; }
box_dialog() { right_click "${ground[@]}"; keys Up Return; wait_named "A BOX ON YOUR DESK" 1 || fail "no A BOX ON YOUR DESK dialog"; taken; }
box_dialog_list() { box_dialog; keys Tab Return; }  # the MIDI OUT list, dropped
midi_gate_editor() { right_click "${midi_gate_knob[@]}"; keys Down Down Return; }
save_as_chooser() { key ctrl+shift+s; wait_named "SAVE THE RIG" 1 || fail "no SAVE THE RIG chooser"; }
random_dock() { click "${random_key[@]}"; }
reset_dock() { click "${reset_key[@]}"; }
history_dock() { click "${history_key[@]}"; }
scene_menu() { right_click "${scene_1[@]}"; }
scene_name_dialog() { right_click "${scene_1[@]}"; keys Down Return; right_click "${scene_1[@]}"; keys Down Down Down Down Down Return; }
macro_menu() { click "${mixer_tab[@]}"; right_click "${macro_1[@]}"; }
macro_name_dialog() { macro_menu; keys Up Up Return; }

rig_file "MIDI GATE" 120 >"$work/midi-gate.moravel" <<'EOF'
<FIELD uid="00000000e1" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="1.0"/>
<GATE uid="00000000f1" kind="midi" src="midiin:all" dst="field:00000000e1" on="1" amount="1.0" channel="0" transpose="0" loop="0"/>
<GATE uid="00000000f2" kind="audio" src="field:00000000e1" dst="out:1" on="1" amount="1.0" channel="0" transpose="0" loop="0"/>
EOF

if [ "$group" != "windows" ]; then
    quit_with rig-menu INT rig_menu
    quit_with rig-menu-term TERM rig_menu
    quit_with rig-factory-submenu INT rig_submenu
    quit_with skin-menu INT skin_menu
    quit_with midi-menu INT midi_menu
    quit_with add-menu INT add_menu
    quit_with ground-menu INT ground_menu
    quit_with card-menu INT card_menu
    quit_with gate-menu INT gate_menu
    quit_with scene-menu INT scene_menu
    quit_with macro-menu INT macro_menu
fi

if [ "$group" != "menus" ]; then
    quit_with rename-dialog INT rename_dialog
    quit_with rename-dialog-term TERM rename_dialog
    quit_with box-dialog INT box_dialog
    quit_with box-dialog-list INT box_dialog_list
    quit_with save-as-chooser INT save_as_chooser
    quit_with midi-gate-editor INT midi_gate_editor "$work/midi-gate.moravel"
    quit_with random-dock INT random_dock
    quit_with reset-dock INT reset_dock
    quit_with history-dock INT history_dock
    quit_with macro-name-dialog INT macro_name_dialog
    quit_with scene-name-dialog INT scene_name_dialog
fi

# Up to 60 s until that many product windows are on the screen (their count
# in product_titles): a product's window comes slowly on a busy machine.
product_windows() {  # <count>
    local i
    for i in $(seq 600); do
        product_titles="$(xdotool search --name '   |   VARO MORAVEL$' 2>/dev/null | wc -l)"
        [ "$product_titles" -eq "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# TELBAN's window opened from its title strip, then TELBAN removed from its
# card's menu (the window closes with it).
product_window_removed() {
    xdotool mousemove $(at "${telban_title[@]}") click 1  # (its window comes over the pointer: no taken)
    product_windows 1 || fail "TELBAN's window did not open"
    focus
    right_click "${telban_body[@]}"
    keys Up Up Up Return
    product_windows 0
    expect_eq "$product_titles" "0" "REMOVE closes TELBAN's window"
}
# TELBAN's window closed by its close button while TELBAN leaves the rig (an
# undo takes back the rig that brought it) in the same round of the program's
# event loop: the program is stopped while both are sent, and meets them
# together when it goes on.
rig_file "ONE TELBAN" 120 >"$work/one-telban.moravel" <<'EOF'
<FIELD uid="00000000e7" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="1.0"/>
EOF
close_window() {  # <window id>: as its close button does
    python3 - "$1" <<'PY'
import ctypes as C, sys
x = C.CDLL("libX11.so.6")
x.XOpenDisplay.restype = C.c_void_p; x.XOpenDisplay.argtypes = [C.c_char_p]
x.XInternAtom.restype = C.c_ulong; x.XInternAtom.argtypes = [C.c_void_p, C.c_char_p, C.c_int]
x.XSendEvent.argtypes = [C.c_void_p, C.c_ulong, C.c_int, C.c_long, C.c_void_p]
x.XSync.argtypes = [C.c_void_p, C.c_int]
class Message(C.Structure):
    _fields_ = [("type", C.c_int), ("serial", C.c_ulong), ("send_event", C.c_int), ("display", C.c_void_p),
                ("window", C.c_ulong), ("message_type", C.c_ulong), ("format", C.c_int), ("l", C.c_long * 5),
                ("pad", C.c_long * 16)]
d = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = Message(type=33, send_event=1, window=window, message_type=x.XInternAtom(d, b"WM_PROTOCOLS", 0), format=32)
event.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, window, 0, 0, C.byref(event))
x.XSync(d, 0)
PY
}
product_window_closed_as_its_field_goes() {
    local from; from="$(said)"
    HOME="$home" run_alone timeout 30 "$app" "$work/one-telban.moravel"
    wait_ready_since "$from" "ONE TELBAN"
    focus
    xdotool mousemove $(at 562 364) click 1  # the one card's title strip
    product_windows 1
    local product
    product="$(xdotool search --name '^VARO TELBAN   [|]   VARO MORAVEL$' 2>/dev/null | head -n1)"
    [ -n "$product" ] || { fail "TELBAN's window did not open"; return; }
    focus
    kill -STOP "$group_pid"
    close_window "$product"
    xdotool key ctrl+z
    kill -CONT "$group_pid"
    # A program that was stopped takes a while to catch up (seconds, seen;
    # longer on a busy machine).
    product_windows 0
    [ "$product_titles" -eq 0 ] || shot "product-window-closed-as-its-field-goes"
    expect_eq "$product_titles" "0" "TELBAN's window is gone with TELBAN"
}

if [ "$group" != "menus" ]; then
    quit_with product-window-closed-as-its-field-goes INT product_window_closed_as_its_field_goes
    quit_with product-window-removed INT product_window_removed
    grep -q 'product="VARO TELBAN"' "$last" && fail "TELBAN is still in the working rig" || pass "TELBAN was removed"
fi

echo
if [ "$failures" -eq 0 ]; then echo "all quit window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
