#!/usr/bin/env bash
# A rig whose product takes the program down, in the real program under Xvfb:
# "VARO TOPPLE" (demo/misbehaving) crashes the process that gives it a stored
# state. Its rig
#   - as the working rig: the first start goes down; the next one sets the
#     working rig aside, comes up with the start rig and says which rig and
#     which product took the program down;
#   - handed to a running window by a second launch: the window goes down,
#     the launch says so and ends non-zero at once (not after its wait for
#     the instance to go); the next start keeps its working rig and names the
#     file that took the program down.
# What is said at start is read from the program's error stream (it writes
# the status line there too); screenshots show it on the status line.
#
# Usage: toppled-start-window-test.sh <varo-moravel> <demo-products folder> <screenshot folder>
#        <misbehaving-products folder>
set -uo pipefail

# The program goes down on purpose: in a /dev/shm of its own.
# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "the program is taken down while its audio device may be open" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import
misbehaving="${4:?usage: $0 <varo-moravel> <demo-products folder> <screenshot folder> <misbehaving-products folder>}"
if [ ! -d "$misbehaving/VARO TOPPLE.vst3" ]; then
    echo "FAILED: no VARO TOPPLE in $misbehaving (build the target varo_demo_misbehaving)"
    exit 1
fi
start_screen 1440x900x24

home="$work/home"
mkdir -p "$home/.vst3"
cp -R "$demo"/VARO*.vst3 "$misbehaving/VARO TOPPLE.vst3" "$home/.vst3/"
folder="$(dirname "$(settings_file "$home")")"
rigs="$work/rigs"
mkdir -p "$folder" "$rigs"
last="$folder/last.moravel"

# TELBAN, then TOPPLE: the product named must be the one that went down.
cat >"$last" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<RIG name="TOPPLED" tempo="120" version="1">
  <FIELDS>
    <FIELD uid="00000000a1" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="1"/>
    <FIELD uid="00000000a2" product="VARO TOPPLE" format="VST3" kind="INSTRUMENT" on="1" level="1"/>
  </FIELDS>
  <GATES>
    <GATE uid="00000000b1" kind="audio" src="field:00000000a1" dst="out:1" on="1" amount="1"/>
  </GATES>
</RIG>
EOF

# Waits up to 30 s for the program started last to end; its code in code.
ended() {
    code="still running"
    ended_within "$app_pid" 30 || return 1
    wait "$app_pid"; code=$?; group_pid=""
}
# Starts the program and waits (up to 30 s, or until it ends) for its main
# window, then for its rig built.
start() {
    local _
    : >"$work/app.err"; : >"$events"; : >"$asks"
    HOME="$home" VARO_TEST_EVENTS="$events" VARO_TEST_ASKS="$asks" start_in_group "$work/app.out" "$work/app.err" "$app"
    app_pid=$group_pid
    for _ in $(seq 300); do
        find_main 1 0 && { wait_ready "$1"; return; }
        program_gone && return 1
        sleep 0.1
    done
    return 1
}
said_on_stderr() { grep -F "$1" "$work/app.err"; }
# The start rig's fields: the first factory rig's, none of them TOPPLE.
fields_on_show() { grep -c "<FIELD " "$last"; }

echo "-- the working rig's products get their states: TOPPLE's is stored at quitting"
if start "the rig without states"; then
    end_checked "the rig without states"
    tr '\n' ' ' <"$last" | grep -q 'product="VARO TOPPLE"[^>]* state="[^"]' \
        && pass "the working rig holds TOPPLE's state" || fail "no state of TOPPLE in the working rig: $(head -c 600 "$last")"
else
    fail "the program did not come up on the rig without states: $(head -c 400 "$work/app.err")"
fi
cp "$last" "$work/toppled.moravel"

echo "-- a start with TOPPLE's state in the working rig goes down"
: >"$work/app.err"
HOME="$home" start_in_group "$work/app.out" "$work/app.err" "$app"
app_pid=$group_pid
if ended; then
    [ "$code" != "0" ] && pass "the first start went down (exit $code)" || fail "the first start ended with 0"
else
    # Handled some other way one day: the program may live, as long as the
    # next start is not locked out; this one is ended.
    interrupt_group "$app_pid"
    pass "the first start lived on"
fi

echo "-- the next start sets the working rig aside and comes up with the start rig"
if start "the start after the one that went down"; then
    aside="$(find "$folder" -maxdepth 1 -name 'last TOOK THE PROGRAM DOWN *.moravel' | head -n1)"
    line="$(said_on_stderr "TOOK THE PROGRAM DOWN")"
    [[ "$line" == *"THE WORKING RIG TOOK THE PROGRAM DOWN WHILE BUILDING VARO TOPPLE: KEPT ASIDE AS $aside"* ]] \
        && pass "the line names the working rig, the product and where the rig went: $line" \
        || fail "no line naming the rig and TOPPLE: [$line] $(head -c 600 "$work/app.err")"
    [ -n "$aside" ] && cmp -s "$aside" "$work/toppled.moravel" \
        && pass "the working rig is kept aside as it was" || fail "the working rig is not kept aside whole: $(ls "$folder")"
    xdotool windowraise "$main"
    shot "toppled-start"
    end_checked "the start with the start rig"
    [ -f "$last" ] && ! grep -q "VARO TOPPLE" "$last" \
        && pass "the working rig is the start rig now" || fail "the working rig still holds TOPPLE"
else
    fail "the start after the one that went down did not come up: $(head -c 400 "$work/app.err")"
    end_checked "the start after the one that went down"
fi

echo "-- a start after that starts as always"
if start "the start after"; then
    [ -z "$(said_on_stderr "TOOK THE PROGRAM DOWN")" ] && pass "nothing more is said" \
        || fail "it was said again: $(said_on_stderr "TOOK THE PROGRAM DOWN")"
    before="$(fields_on_show)"
else
    fail "the start after did not come up: $(head -c 400 "$work/app.err")"
fi

echo "-- a second launch hands TOPPLE's rig to the running window"
cp "$work/toppled.moravel" "$rigs/T.moravel"
begun=$SECONDS
HOME="$home" run_alone timeout 60 "$app" "$rigs/T.moravel" 2>"$work/launch.err"
launch_code=$?
took=$((SECONDS - begun))
[ "$launch_code" != "0" ] && [ "$launch_code" != "124" ] \
    && pass "the launch ends non-zero (exit $launch_code)" || fail "the launch ended with $launch_code"
[ "$took" -lt 20 ] && pass "the launch ends at once ($took s)" || fail "the launch took $took s"
grep -qF "went down while it opened $rigs/T.moravel (VARO TOPPLE)" "$work/launch.err" \
    && pass "the launch says so: $(cat "$work/launch.err")" || fail "the launch did not say so: $(head -c 400 "$work/launch.err")"
ended && pass "the running window went down (exit $code)" || { fail "the running window lives on"; interrupt_group "$app_pid"; }

echo "-- the next start keeps its working rig and names the file"
if start "the start after the hand-over"; then
    line="$(said_on_stderr "TOOK THE PROGRAM DOWN")"
    [[ "$line" == *"RIG  |  T.moravel  |  TOOK THE PROGRAM DOWN WHILE BUILDING VARO TOPPLE  |  $rigs/T.moravel"* ]] \
        && pass "the line names the file and the product: $line" || fail "no line naming T.moravel: [$line] $(head -c 600 "$work/app.err")"
    [ -z "$(find "$folder" -maxdepth 1 -name 'last TOOK THE PROGRAM DOWN *.moravel' -newer "$work/toppled.moravel" -not -name "$(basename "$aside")")" ] \
        && pass "the working rig is not set aside" || fail "the working rig was set aside: $(ls "$folder")"
    cmp -s "$rigs/T.moravel" "$work/toppled.moravel" && pass "the file stays as it was" || fail "the file changed"
    xdotool windowraise "$main"
    shot "toppled-hand-over"
    end_checked "the start after the hand-over"
    [ "$(fields_on_show)" == "$before" ] && ! grep -q "VARO TOPPLE" "$last" \
        && pass "the working rig stays the one it was" || fail "the working rig changed: $(head -c 400 "$last")"
else
    fail "the start after the hand-over did not come up: $(head -c 400 "$work/app.err")"
fi

echo
if [ "$failures" -eq 0 ]; then echo "all toppled-start window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
