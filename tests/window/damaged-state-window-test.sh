#!/usr/bin/env bash
# Rig files whose product states are damaged, in the real program under Xvfb
# with the demo products:
#   - as the working rig (last.moravel): the window opens, each field says why
#     its product plays its start sound, and at quitting the working rig keeps
#     the states as the file had them;
#   - handed over by a second launch: the launch ends, the running program
#     lives on, and SAVE writes the rig to its file with the states as they were;
#   - a state whose framework tail (the private data the products' VST3
#     wrapper appends) is damaged: two starts on it and a hand-over, each
#     without a crash or an assertion of the framework.
# The rigs are the fuzz fixtures of both kinds (sizes the data doesn't hold,
# bytes that are not UTF-8); screenshots show THE DITCH with the fields' reasons.
#
# Usage: damaged-state-window-test.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import
start_screen 1440x900x24

fixtures="$here/../fixtures/fuzz/rig"
sizes="$fixtures/states-with-sizes-the-data-does-not-hold.moravel"
not_utf8="$fixtures/states-that-are-not-utf8.moravel"
tail_damaged="$fixtures/a-state-whose-framework-tail-is-damaged.moravel"

home="$work/home"
install_demo "$home"
folder="$(dirname "$(settings_file "$home")")"
rigs="$work/rigs"
mkdir -p "$folder" "$rigs"

states_of() { grep -o ' state="[^"]*"' "$1" | sort; }
# The file holds the rig named and every state of the other file, as it was.
keeps_states() {  # <file> <rig name> <file with the states>
    grep -q "<RIG name=\"$2\"" "$1" && [ "$(states_of "$1")" == "$(states_of "$3")" ]
}
# Waits up to 30 s, nudging now and then, for a check to hold.
# The main window raised and given the keyboard; the keys after it are each
# waited for until the program has taken them (key, lib.sh).
focus_main() {
    find_main 100 0.2 || return 1
    xdotool windowraise "$main"; xdotool windowfocus "$main" 2>/dev/null
}

echo "-- a working rig with states of sizes the data doesn't hold"
cp "$sizes" "$folder/last.moravel"
start_checked "$home"
if grep -q "^VARO WINDOW" "$work/app.out" && kill -0 "$app_pid" 2>/dev/null; then
    pass "the window opens on the working rig"
    wait_ready "the working rig"   # every field built, or its reason said
    focus_main && key ctrl+1
    shot "damaged-state-working-rig"
else
    fail "the window did not open on the working rig: $(head -c 400 "$work/app.err")"
fi
end_checked "the working rig"
keeps_states "$folder/last.moravel" "STATES WITH SIZES THE DATA DOESN'T HOLD" "$sizes" \
    && pass "at quitting the working rig keeps its states as they were" \
    || fail "the working rig's states were written over: $(states_of "$folder/last.moravel" | head -c 300)"

echo "-- a second launch hands over a rig with states that are not UTF-8"
start_checked "$home"
if ! grep -q "^VARO WINDOW" "$work/app.out"; then
    fail "the window did not open: $(head -c 400 "$work/app.err")"
else
    cp "$not_utf8" "$rigs/B.moravel"
    wait_ready "the first rig"
    from="$(said)"
    HOME="$home" run_alone timeout 60 "$app" "$rigs/B.moravel"
    expect_eq "$?" "0" "the second launch hands the rig over and ends"
    wait_ready_since "$from" "the rig handed over"
    kill -0 "$app_pid" 2>/dev/null && pass "the running program lives on" || fail "the running program died: $(head -c 400 "$work/app.err")"

    # SAVE writes the handed-over rig to its file once the program has it.
    saved_whole() { ! cmp -s "$rigs/B.moravel" "$not_utf8" && keeps_states "$rigs/B.moravel" "STATES THAT ARE NOT UTF-8" "$not_utf8"; }
    save_it() { focus_main && key ctrl+s && saved_whole; }
    within save_it && pass "SAVE writes the rig to its file with its states as they were" \
        || fail "SAVE did not write the rig with its states: $(states_of "$rigs/B.moravel" | head -c 300)"
    key ctrl+1
    shot "damaged-state-handed-over"
    kill -0 "$app_pid" 2>/dev/null && pass "the program still runs" || fail "the program died after the save"
fi
end_checked "after the hand-over"
keeps_states "$folder/last.moravel" "STATES THAT ARE NOT UTF-8" "$not_utf8" \
    && pass "at quitting the working rig is the handed-over rig with its states" \
    || fail "the working rig is not the handed-over rig with its states"

echo "-- a working rig whose FOSK has a damaged framework tail, started twice and handed over"
for round in 1 2; do
    cp "$tail_damaged" "$folder/last.moravel"
    start_checked "$home"
    if grep -q "^VARO WINDOW" "$work/app.out" && wait_ready "start $round" && kill -0 "$app_pid" 2>/dev/null; then
        pass "start $round: the window opens on the working rig and its products are built"
        focus_main && key ctrl+1
        shot "damaged-tail-start-$round"
    else
        fail "start $round: the window did not open on the working rig: $(head -c 400 "$work/app.err")"
    fi
    end_checked "start $round"
done
start_checked "$home"
if grep -q "^VARO WINDOW" "$work/app.out"; then
    cp "$tail_damaged" "$rigs/T.moravel"
    wait_ready "the first rig"
    from="$(said)"
    HOME="$home" run_alone timeout 60 "$app" "$rigs/T.moravel"
    expect_eq "$?" "0" "the second launch hands the rig with the damaged tail over and ends"
    wait_ready_since "$from" "the rig with the damaged tail"
    kill -0 "$app_pid" 2>/dev/null && pass "the running program lives on after the hand-over" \
        || fail "the running program died: $(head -c 400 "$work/app.err")"
else
    fail "the window did not open: $(head -c 400 "$work/app.err")"
fi
end_checked "after the hand-over of the damaged tail"

echo
if [ "$failures" -eq 0 ]; then echo "all damaged-state window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
