#!/usr/bin/env bash
# However the program ends, the working rig keeps the edit made last, in the
# real program under Xvfb with the demo products. Each case starts on AGUA
# PRIMERA, turns TELBAN off with its lamp, and ends the program:
#   - SIGINT (the control): exit 0;
#   - SIGHUP (the terminal it was started from closed): it quits as on
#     SIGTERM, exit 0;
#   - SIGKILL once the program says it has written the working rig since the
#     edit ("kept", app/MoravelTestEvents.h): exit 137;
#   - the X server killed, once the working rig was written and at once after
#     the edit: no crash, a line on the error stream that the display went
#     away, exit 1 (three rounds each: which thread notices first varies).
# Each: the exit code, nothing asserted, and TELBAN off in last.moravel.
#
# A program whose display is killed may crash: the test runs in a /dev/shm
# of its own (private-shm.sh).
#
# Usage: end-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "the program's display is killed under it" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import python3
start_screen 1440x900x24

home="$work/home"
install_demo "$home"
last="$(dirname "$(settings_file "$home")")/last.moravel"
telban_lamp=(324 366)  # TELBAN's lamp on the design surface of AGUA PRIMERA (scale 1)

# Whether the working rig is whole and holds TELBAN off. (The interpreter itself:
# a python3 that is a version manager's shim takes most of a second to start.)
python="$(python3 -c 'import sys; print(sys.executable)')"
telban_off() {
    "$python" - "$last" <<'PY' 2>/dev/null
import sys, xml.etree.ElementTree as E
fields = [f for f in E.parse(sys.argv[1]).getroot().iter("FIELD") if f.get("product") == "VARO TELBAN"]
sys.exit(0 if fields and all(f.get("on") == "0" for f in fields) else 1)
PY
}

# Starts on the start rig (AGUA PRIMERA) and turns TELBAN off; false when
# the program did not take it.
start_and_edit() {  # <label>
    rm -f "$last"
    : >"$work/app.err"
    start_for_main "$home"
    [ -n "$main" ] || { fail "$1: no main window"; return 1; }
    wait_ready "$1" || return 1
    main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    xdotool windowraise "$main"; xdotool windowfocus "$main" 2>/dev/null
    edit_from="$(said)"
    click "${telban_lamp[@]}"
    wait_said "edit [0-9]+" "$edit_from" || { fail "$1: the lamp's click made no edit"; return 1; }
}

# Waits until the program says it wrote the working rig after the edit.
wait_kept() {  # <label>
    wait_said "kept [0-9]+" "$edit_from" && return 0
    fail "$1: the program did not say within 30 s that it wrote the working rig"
    return 1
}

# The code, what the program wrote on its error stream, and the edit kept.
check_end() {  # <label> <expected code>
    expect_eq "$code" "$2" "$1: the exit code"
    local asserted
    asserted="$(grep -E "JUCE Assertion failure|Sanitizer|runtime error|Segmentation" "$work/app.err" | sort | uniq | head -n5 | tr '\n' ' ')"
    [ -z "$asserted" ] && pass "$1: nothing asserted" || fail "$1: $asserted"
    if [ -f "$last" ] && telban_off; then pass "$1: the working rig keeps TELBAN off"
    else fail "$1: the working rig lost the edit"; fi
}

end_with_signal() {  # <label> <signal> <expected code> [kept]
    start_and_edit "$1" || { wait_end; return; }
    [ "${4:-}" == kept ] && { wait_kept "$1" || { wait_end; return; }; }
    shot "end-$1"
    kill -"$2" "$group_pid"
    wait_end
    check_end "$1" "$3"
}

# Kills the X server under the program; a new one comes for the next case.
end_with_display_gone() {  # <label> [kept]
    start_and_edit "$1" || { wait_end; return; }
    [ "${2:-}" == kept ] && { wait_kept "$1" || { wait_end; return; }; }
    kill_screen
    wait_end
    check_end "$1" 1
    grep -q "THE DISPLAY WENT AWAY" "$work/app.err" && pass "$1: it says the display went away: $(grep "THE DISPLAY WENT AWAY" "$work/app.err")" \
        || fail "$1: nothing said of the display: $(tail -n3 "$work/app.err" | tr '\n' ' ')"
    start_screen 1440x900x24
}

end_with_signal interrupt INT 0
end_with_signal hang-up HUP 0
end_with_signal kill-after-keeping KILL 137 kept
for round in 1 2 3; do
    end_with_display_gone "display-gone-after-keeping-$round" kept
    end_with_display_gone "display-gone-at-once-$round"
done

echo
if [ "$failures" -eq 0 ]; then echo "all ending window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
