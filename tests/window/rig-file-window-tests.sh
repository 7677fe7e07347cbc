#!/usr/bin/env bash
# Rig files in the real program under Xvfb, with the demo products:
#   - a rig opened (MY RIGS, or a second launch handing it over), then CTRL-Z
#     and CTRL-S: the opened file is never written; SAVE writes the earlier
#     rig to its own file, or asks for one when it has none (the chooser is
#     cancelled); CTRL-SHIFT-Z and CTRL-S write the opened rig to its file;
#   - a start rig built at start (the working rig unreadable) has no file,
#     whatever "rigFile" says: CTRL-S asks;
#   - SAVE over a read-only rig file (mode 444 in a writable folder) and a
#     read-only working rig at quitting: neither file nor its mode changes,
#     and "rigFile" stays with the working rig it was stored with;
#   - a launch right as the running program quits: it waits for that program
#     to go and opens its own window.
# The rigs are read back from the files; screenshots show the status line.
#
# Usage: rig-file-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

home="$work/home"
install_demo "$home"
settings="$(settings_file "$home")"
folder="$(dirname "$settings")"
rigs="$home/Music/Quillmoor/VARO MORAVEL/Rigs"
mkdir -p "$folder" "$rigs"

# A rig with what a careless save would lose: a learned link, a macro, a port.
write_rig() {  # <file> <name>
    cat >"$1" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<RIG name="$2" tempo="97" follow="" version="1">
  <FIELDS>
    <FIELD uid="00000000c1" product="VARO ZANT" format="VST3" kind="INSTRUMENT" on="1" level="0.5"/>
  </FIELDS>
  <GATES>
    <GATE uid="00000000d1" kind="audio" src="field:00000000c1" dst="out:1" on="1" amount="1.0" channel="0" transpose="0" loop="0"/>
  </GATES>
  <PORTS>
    <PORT dir="in" name="KEYS" on="0" clock="0"/>
  </PORTS>
  <LEARN>
    <LINK cc="7" channel="1" target="master"/>
  </LEARN>
  <MACROS>
    <MACRO slot="1" name="FILTER"/>
  </MACROS>
</RIG>
EOF
}

write_settings() {  # [rigFile path]
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<PROPERTIES>'
        [ -n "${1:-}" ] && echo "  <VALUE name=\"rigFile\" val=\"$1\"/>"
        echo '</PROPERTIES>'
    } >"$settings"
}
setting() { grep -o "<VALUE name=\"$1\" val=\"[^\"]*\"" "$settings" 2>/dev/null | sed 's/.*val="//; s/"$//'; }
mode_of() { stat -c %a "$1"; }
same() { cmp -s "$1" "$2"; }

start() {
    start_for_main "$home"
    [ -n "$main" ] || return 1
    wait_ready || return 1
    main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"  # the window that stayed
    xdotool windowraise "$main"; xdotool windowfocus "$main" 2>/dev/null
}
# Keys, each taken by the program (taken, lib.sh) before the next: a key that
# opens a menu has it open for the keys after it.
keys() { local k; for k in "$@"; do xdotool key "$k"; taken || return 1; done; }
# Waits up to 30 s, nudging now and then, for a check to hold: what a key
# asks for may end after the key is taken (a save, a chooser coming up).
# Without a window manager nothing gives the keyboard back once a chooser has gone.
refocus() { xdotool windowraise "$main"; xdotool windowfocus "$main" 2>/dev/null; }
chooser_open() { xdotool search --name '^SAVE THE RIG$' 2>/dev/null | head -n1; }
chooser_shown() { [ -n "$(chooser_open)" ]; }
rig_written() { grep -q "<RIG name=\"$1\"" "$2" && ! same "$2" "$3"; }  # <name> <file> <its copy before>
b_whole() { rig_written B "$rigs/B.moravel" "$work/B.copy" && grep -q 'cc="7"' "$rigs/B.moravel" && grep -q 'name="FILTER"' "$rigs/B.moravel"; }

# Each case: <label> <how the rig comes in>, over an earlier rig (Z) with or
# without a file. B comes first in MY RIGS.
open_my_rig() { keys ctrl+o Down Down Right Return; }
hand_it_over() {
    local from; from="$(said)"
    HOME="$home" run_alone timeout 30 "$app" "$rigs/B.moravel"
    wait_ready_since "$from" "B handed over"
}

for how in open_my_rig hand_it_over; do
    for earlier in "with a file" "without a file"; do
        label="$how, earlier rig $earlier"
        echo "-- $label"
        write_rig "$rigs/B.moravel" "B"
        cp "$rigs/B.moravel" "$work/B.copy"
        if [ "$earlier" == "with a file" ]; then
            write_rig "$rigs/Z.moravel" "Z"
            cp "$rigs/Z.moravel" "$folder/last.moravel"
            cp "$rigs/Z.moravel" "$work/Z.before"
            write_settings "$rigs/Z.moravel"
        else
            rm -f "$rigs/Z.moravel" "$folder/last.moravel"
            write_settings
        fi
        if ! start; then fail "$label: no main window"; interrupt_group "$group_pid"; continue; fi

        "$how"
        keys ctrl+z
        keys ctrl+s
        shot "rig-file-undo-save-$how-${earlier// /-}"
        same "$rigs/B.moravel" "$work/B.copy" && pass "$label: B is read back unchanged" || fail "$label: B was written"
        if [ "$earlier" == "with a file" ]; then
            [ -z "$(chooser_open)" ] && pass "$label: SAVE asked nothing" || fail "$label: SAVE asked for a file"
            within rig_written Z "$rigs/Z.moravel" "$work/Z.before" \
                && pass "$label: SAVE wrote the earlier rig to its own file" || fail "$label: SAVE did not write the earlier rig to its file"
        else
            within chooser_shown && pass "$label: SAVE asks for a file" || fail "$label: SAVE did not ask"
            keys Escape
            refocus
        fi

        keys ctrl+shift+z
        keys ctrl+s
        within b_whole \
            && pass "$label: after REDO, SAVE writes B to B, whole" || fail "$label: after REDO, B was not saved whole"
        end_checked "$label"
        expect_eq "$(setting rigFile)" "$rigs/B.moravel" "$label: rigFile is B's, the rig on show at quitting"
    done
done

echo "-- a start rig built at start has no file"
echo "not a rig" >"$folder/last.moravel"
write_rig "$rigs/Z.moravel" "Z"
cp "$rigs/Z.moravel" "$work/Z.copy"
write_settings "$rigs/Z.moravel"
if start; then
    keys ctrl+s
    within chooser_shown && pass "a start rig: SAVE asks for a file" || fail "a start rig: SAVE did not ask"
    keys Escape
    same "$rigs/Z.moravel" "$work/Z.copy" && pass "a start rig: the stored rig file is not written" || fail "a start rig: the stored rig file was written"
    end_checked "a start rig"
    expect_eq "$(setting rigFile)" "" "a start rig: no rigFile is stored"
else
    fail "a start rig: no main window"
fi

echo "-- read-only rig files"
write_rig "$rigs/READ ONLY.moravel" "READ ONLY"
chmod 444 "$rigs/READ ONLY.moravel"
cp "$rigs/READ ONLY.moravel" "$folder/last.moravel"
cp "$rigs/READ ONLY.moravel" "$work/R.copy"
write_settings "$rigs/READ ONLY.moravel"
if start; then
    keys ctrl+s
    shot "rig-file-read-only-save"
    same "$rigs/READ ONLY.moravel" "$work/R.copy" && pass "SAVE leaves a read-only rig file as it was" \
        || fail "SAVE wrote over a read-only rig file"
    expect_eq "$(mode_of "$rigs/READ ONLY.moravel")" "444" "the read-only rig file keeps its mode"

    # The working rig made read-only too, and the rig on show changed
    # (NEW RIG): quitting can't save it, and rigFile stays with it.
    chmod 444 "$folder/last.moravel"
    cp "$folder/last.moravel" "$work/last.copy"
    keys ctrl+o Down Down Down Return
    interrupt_group "$group_pid"
    expect_eq "$exit_code" "0" "quitting with a read-only working rig ends with 0"
    grep -q "COULD NOT SAVE  |  $folder/last.moravel" "$work/app.err" && pass "it says it could not save the working rig" \
        || fail "no COULD NOT SAVE for the working rig"
    same "$folder/last.moravel" "$work/last.copy" && pass "the read-only working rig is as it was" \
        || fail "the read-only working rig was written"
    expect_eq "$(mode_of "$folder/last.moravel")" "444" "the working rig keeps its mode"
    expect_eq "$(setting rigFile)" "$rigs/READ ONLY.moravel" "rigFile stays with the working rig kept"
else
    fail "read-only: no main window"
fi
chmod 644 "$rigs/READ ONLY.moravel" "$folder/last.moravel"

echo "-- a launch as the running program quits"
write_settings
for try in 1 2 3; do
    if ! start; then fail "try $try: no main window"; interrupt_group "$group_pid"; continue; fi
    first="$group_pid"
    kill -INT "$first"
    from="$(said)"
    HOME="$home" VARO_TEST_EVENTS="$events" setsid "$app" "$rigs/B.moravel" >"$work/second.out" 2>"$work/second.err" &
    second=$!
    ended_within "$first" 30
    wait "$first"; code=$?
    expect_eq "$code" "0" "try $try: the quitting program ends with 0"
    window=""
    for _ in $(seq 300); do
        kill -0 "$second" 2>/dev/null || break
        window="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | head -n1)"
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -n "$window" ] && kill -0 "$second" 2>/dev/null; then
        pass "try $try: the launch opened a window of its own once the other had gone"
        group_pid="$second"
        if [ "$try" == 1 ]; then
            wait_ready_since "$from" "the new program"
            shot "rig-file-launch-after-quit"
        fi
        interrupt_group "$second"
        expect_eq "$exit_code" "0" "try $try: the new program ends with 0"
    else
        wait "$second"
        fail "try $try: the launch opened nothing and ended with $? ($(cat "$work/second.err"))"
    fi
done

echo
if [ "$failures" -eq 0 ]; then echo "all rig file window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
