#!/usr/bin/env bash
# The display goes away while a rig's products are built, in the real program
# under Xvfb: a rig of demo products with "VARO DAWDLE" (demo/misbehaving),
# which takes a while to be made, so that the moment can be hit.
#   - At start, the X server killed while the opening mark names DAWDLE
#     (three rounds: which thread notices first varies), at once after the
#     mark appears, and at once after it goes (before the window is up):
#     each time the program ends by its own line with exit 1, with no crash
#     and nothing asserted, the working rig untouched and no mark left; the
#     next start on a new display opens that same rig and blames nothing.
#   - At start, "VARO GRASP" sets an IO error handler of its own that calls
#     exit(), as another toolkit does, and goes on being made: the program
#     takes its own handler back meanwhile (GRASP says when), and the X server
#     killed then ends it the same way (two rounds).
#   - In the running window, TELBAN turned off and at once (within the working
#     rig's write delay) a second launch hands the slow rig over; the X server
#     is killed while DAWDLE is built: the same end, the working rig kept with
#     TELBAN off, no mark left, and the next start blames no file.
#
# The program's display is killed under it: in a /dev/shm of its own.
#
# Usage: opening-display-gone-window-test.sh <varo-moravel> <demo-products folder> <screenshot folder>
#        <misbehaving-products folder>
set -uo pipefail

# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "the program's display is killed under it" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
misbehaving="${4:?usage: $0 <varo-moravel> <demo-products folder> <screenshot folder> <misbehaving-products folder>}"
home="$work/home"
install_misbehaving "$home" "$misbehaving" "VARO DAWDLE" "VARO GRASP"
start_screen 1440x900x24

folder="$(dirname "$(settings_file "$home")")"
rigs="$work/rigs"
mkdir -p "$folder" "$rigs"
last="$folder/last.moravel"
mark="$folder/opening.mark"
telban_lamp=(324 366)  # TELBAN's lamp on the design surface of AGUA PRIMERA (scale 1)

# Demo products around two slow ones: the mark names DAWDLE for seconds.
rig_of "$work/slow.moravel" SLOW "VARO TELBAN" "VARO DAWDLE" "VARO SIVORN" "VARO TELBAN" "VARO DAWDLE" "VARO SIVORN"

said_on_stderr() { grep -F "$1" "$work/app.err"; }
# Whether the mark names that product; whether it is there at all.
mark_names() { grep -qF "product=\"$1\"" "$mark" 2>/dev/null; }
mark_stands() { [ -f "$mark" ]; }
no_mark() { [ ! -f "$mark" ]; }

# Polls fast for a moment of the opening: the program is killed out from
# under it within a few hundredths of a second. False after 60 s.
wait_fast() {  # <command...>
    local i
    for ((i = 0; i < 6000; i++)); do "$@" && return 0; program_gone && return 1; sleep 0.01; done
    return 1
}

# The end after the display went: exit 1, the program's own line, no crash.
check_end() {  # <label>
    expect_eq "$code" "1" "$1: the exit code"
    local line bad
    line="$(said_on_stderr "THE DISPLAY WENT AWAY")"
    [ -n "$line" ] && pass "$1: it says so: $line" || fail "$1: nothing said of the display: $(tail -n3 "$work/app.err" | tr '\n' ' ')"
    bad="$(grep -E "JUCE Assertion failure|Sanitizer|runtime error|Segmentation|XIO" "$work/app.err" | sort | uniq | head -n5 | tr '\n' ' ')"
    [ -z "$bad" ] && pass "$1: nothing asserted, no crash" || fail "$1: $bad"
    no_mark && pass "$1: no opening mark left" || fail "$1: the opening mark is left: $(cat "$mark")"
}

# The next start, on a new display: it opens the working rig and blames nothing.
check_next_start() {  # <label> <what the working rig holds: slow|grasping|other>
    start_screen 1440x900x24
    : >"$work/app.err"
    start_for_main "$home"
    if [ -z "$main" ]; then fail "$1, next start: no main window: $(head -c 400 "$work/app.err")"; wait_end; return; fi
    wait_ready "$1, next start"
    [ -z "$(said_on_stderr "TOOK THE PROGRAM DOWN")" ] && pass "$1, next start: nothing is blamed" \
        || fail "$1, next start: $(said_on_stderr "TOOK THE PROGRAM DOWN")"
    expect_eq "$(find "$folder" -maxdepth 1 -name 'last TOOK THE PROGRAM DOWN *' | wc -l)" "0" "$1, next start: no rig kept aside"
    shot "opening-display-gone-next-start-${1// /-}"
    end_checked "$1, next start"
    if [ "$2" == slow ]; then
        [ "$(grep -c 'product="VARO DAWDLE"' "$last")" == "2" ] \
            && pass "$1, next start: the slow rig was opened again" || fail "$1, next start: the working rig is not the slow rig"
    elif [ "$2" == grasping ]; then
        grep -q 'product="VARO GRASP"' "$last" \
            && pass "$1, next start: GRASP's rig was opened again" || fail "$1, next start: the working rig is not GRASP's"
    else
        ! grep -q 'VARO DAWDLE' "$last" && grep -q "<RIG" "$last" \
            && pass "$1, next start: the working rig is the one before" || fail "$1, next start: the working rig changed"
    fi
}

# At start: the slow rig is the working rig; the display goes at a moment of
# its opening.
at_start() {  # <label> <moment: the command that tells it came>
    local label="$1"; shift
    echo "-- at start, $label"
    cp "$work/slow.moravel" "$last"
    : >"$work/app.err"; : >"$events"
    HOME="$home" VARO_TEST_EVENTS="$events" start_in_group "$work/app.out" "$work/app.err" "$app"
    if ! wait_fast "$@"; then
        fail "$label: the moment never came (mark: $(cat "$mark" 2>/dev/null))"
        wait_end; start_screen 1440x900x24; return
    fi
    kill_screen
    wait_end
    check_end "$label"
    cmp -s "$last" "$work/slow.moravel" && pass "$label: the working rig is untouched" || fail "$label: the working rig changed"
    check_next_start "$label" slow
}

# Once the mark has come and gone: the products are all built.
mark_came=0
came_and_went() { mark_stands && mark_came=1; [ "$mark_came" == 1 ] && no_mark; }

for round in 1 2 3; do
    at_start "while DAWDLE is built, round $round" mark_names "VARO DAWDLE"
done
at_start "as the mark appears" mark_stands
mark_came=0
at_start "as the mark goes" came_and_went

echo "-- at start, a product that sets an IO error handler of its own while it is made"
rig_of "$last" GRASPING "VARO TELBAN" "VARO GRASP" "VARO SIVORN"
: >"$work/app.err"
start_for_main "$home"
if [ -n "$main" ] && wait_ready "GRASP's rig without states"; then
    end_checked "GRASP's rig without states"
    tr '\n' ' ' <"$last" | grep -q 'product="VARO GRASP"[^>]* state="[^"]' \
        && pass "the working rig holds GRASP's state" || fail "no state of GRASP in the working rig: $(head -c 600 "$last")"
else
    fail "the program did not come up on GRASP's rig without states: $(head -c 400 "$work/app.err")"
    wait_end
fi
cp "$last" "$work/grasping.moravel"
taken_back() { grep -qF "VARO GRASP: ITS IO ERROR HANDLER WAS TAKEN BACK" "$work/app.err"; }
for round in 1 2; do
    label="GRASP's handler, round $round"
    cp "$work/grasping.moravel" "$last"
    : >"$work/app.err"; : >"$events"
    HOME="$home" VARO_TEST_EVENTS="$events" start_in_group "$work/app.out" "$work/app.err" "$app"
    # (GRASP waits a minute for it; the display goes all the same after 30 s.)
    if within taken_back; then pass "$label: the program took its handler back while GRASP was made"
    else fail "$label: the program did not take its handler back while GRASP was made (mark: $(cat "$mark" 2>/dev/null))"; fi
    kill_screen
    wait_end
    check_end "$label"
    cmp -s "$last" "$work/grasping.moravel" && pass "$label: the working rig is untouched" || fail "$label: the working rig changed"
    check_next_start "$label" grasping
done

echo "-- in the running window, an edit, then at once a rig handed over by a second launch"
for round in 1 2; do
    label="second launch, round $round"
    rm -f "$last"
    : >"$work/app.err"
    start_for_main "$home"
    if [ -z "$main" ]; then fail "$label: no main window"; wait_end; continue; fi
    wait_ready "$label" || { wait_end; continue; }
    # TELBAN off: the working rig is written a moment later, after the opening has begun.
    main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    xdotool windowraise "$main"; xdotool windowfocus "$main" 2>/dev/null
    edit_from="$(said)"
    click "${telban_lamp[@]}"
    wait_said "edit [0-9]+" "$edit_from" || fail "$label: the lamp's click made no edit"
    cp "$work/slow.moravel" "$rigs/S.moravel"
    HOME="$home" setsid "$app" "$rigs/S.moravel" >"$work/launch.out" 2>"$work/launch.err" &
    launch_pid=$!
    if ! wait_fast mark_names "VARO DAWDLE"; then
        fail "$label: the mark never named DAWDLE"; kill -KILL "$launch_pid"; wait_end; continue
    fi
    kill_screen
    wait_end
    check_end "$label"
    # (Whether the line can say the working rig is kept depends on which
    # thread noticed first; the edit is kept either way.)
    [ "$(attr "$last" 'product="VARO TELBAN"' on)" == "0" ] && pass "$label: the working rig keeps TELBAN off" \
        || fail "$label: the working rig lost the edit made before the opening: $(head -c 600 "$last" 2>&1)"
    ended_within "$launch_pid" 90 && pass "$label: the launch ended" || { fail "$label: the launch still runs"; kill -KILL -- "-$launch_pid"; }
    wait "$launch_pid" 2>/dev/null
    ! grep -q "went down while it opened" "$work/launch.err" && pass "$label: the launch blames nothing" \
        || fail "$label: the launch blames the rig: $(cat "$work/launch.err")"
    cmp -s "$rigs/S.moravel" "$work/slow.moravel" && pass "$label: the rig file is untouched" || fail "$label: the rig file changed"
    check_next_start "$label" other
done

echo
if [ "$failures" -eq 0 ]; then echo "all opening display-gone window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
