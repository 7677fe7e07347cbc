#!/usr/bin/env bash
# Shared by the window tests (source it): results, a screen under Xvfb,
# screenshots, and programs run in process groups of their own.
#
#   source "$(dirname "$0")/lib.sh"                   with the script's own arguments, <varo-moravel>
#                                                     <demo-products folder> <screenshot folder>: sets app,
#                                                     demo, shots (made), here (this folder), work (scratch)
#   require_screen_tools xdotool xwininfo             SKIPPED without Xvfb, FAILED without a tool
#   start_screen 1440x900x24                          starts Xvfb, exports DISPLAY
#   shot <name>                                       $shots/<name>.png of the whole screen
#   start_in_group <out> <err> <command...>           starts it in a group; its pid in group_pid
#   run_alone <command...>                            runs it to its end in a group, gives its code
#   interrupt_group <pid>                             SIGINT, wait, kill; the code in exit_code
#   stop_all                                          ends what was started (the EXIT trap does it)
#   open_in_skin <home> <skin>                        the program with the demo products in a skin, its
#                                                     window's origin in wx wy (needs app, demo)
#   click <x> <y>, key <keys>                         on the design surface of that window (scale 1)
#   nudge                                             the pointer a pixel and back: X events Xlib holds come in

app="${1:?usage: $0 <varo-moravel> <demo-products folder> <screenshot folder>}"
demo="${2:?usage: $0 <varo-moravel> <demo-products folder> <screenshot folder>}"
shots="${3:?usage: $0 <varo-moravel> <demo-products folder> <screenshot folder>}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
mkdir -p "$shots"

failures=0
xvfb_pid=""
group_pid=""
exit_code=""

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
expect_eq() { if [ "$1" == "$2" ]; then pass "$3"; else fail "$3: expected [$2], got [$1]"; fi; }

# Exits 1 when the demo products are not in $demo.
require_demo_products() {
    if [ ! -d "$demo" ] || ! ls "$demo"/VARO*.vst3 >/dev/null 2>&1; then
        echo "FAILED: no demo products in $demo (build the target varo_demo_all)"
        exit 1
    fi
}

# The opening of a window test that plays the demo products: the screenshot
# folder made and named absolutely, the tools (as require_screen_tools) and
# the products checked.
begin_window_test() {
    shots="$(cd "$shots" && pwd)"
    require_screen_tools "$@"
    require_demo_products
}

# Exits 0 with SKIPPED when Xvfb is missing, 1 when one of the tools is.
require_screen_tools() {
    if ! command -v Xvfb >/dev/null 2>&1; then
        echo "SKIPPED: Xvfb is not installed, so the window tests can't run (scripts/setup.sh installs it)"
        exit 0
    fi
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "FAILED: $tool is missing (scripts/setup.sh installs it)"
            exit 1
        fi
    done
}

# Starts Xvfb on a free display with one screen of the given geometry.
start_screen() {
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    if [ ! -s "$work/display" ]; then
        echo "FAILED: Xvfb did not start"; cat "$work/xvfb.log"; exit 1
    fi
    export DISPLAY=":$(head -n1 "$work/display")"
    echo "Xvfb on $DISPLAY"
}

shot() { command -v import >/dev/null 2>&1 && import -window root "$shots/$1.png"; }

# Every program gets a process group of its own, ended with it: under the
# sanitizers a child that JUCE forks can hang before it runs its program, and
# would keep the program's instance lock for the next start. (A background
# job of a script is no group leader, so setsid runs the program in place,
# with the job's pid as the group's.)
start_in_group() {  # <stdout file> <stderr file> <command...>
    local out="$1" err="$2"
    shift 2
    setsid "$@" >"$out" 2>"$err" &
    group_pid=$!
}

run_alone() {  # <command...>: runs it to its end, returns its code
    setsid "$@" &
    local pid=$!
    wait "$pid"; local code=$?
    kill -KILL -- "-$pid" 2>/dev/null
    return $code
}

# Interrupts a program started by start_in_group and waits for it to end; its
# exit code goes to exit_code ("still running" when it had to be killed).
interrupt_group() {
    local pid="$1"
    kill -INT "$pid"
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"; wait "$pid"; exit_code="still running"
    else
        wait "$pid"; exit_code=$?
    fi
    kill -KILL -- "-$pid" 2>/dev/null
    [ "$group_pid" == "$pid" ] && group_pid=""
}

settings_file() { echo "$1/.config/Quillmoor/VARO MORAVEL/settings.xml"; }

# Starts the program with that HOME and VARO_WINDOW_CHECK set, and waits (up
# to 30 s, or until it ends) for its first "VARO WINDOW" line; its pid in app_pid.
start_checked() {  # <home>
    : >"$work/app.out"
    HOME="$1" VARO_WINDOW_CHECK=1 start_in_group "$work/app.out" "$work/app.err" "$app"
    app_pid=$group_pid
    for _ in $(seq 300); do
        grep -q "^VARO WINDOW" "$work/app.out" && break
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
}

# Starts the program with that HOME and waits up to 30 s for its main window:
# its id in main, empty when none came.
start_for_main() {  # <home>
    HOME="$1" start_in_group "$work/app.out" "$work/app.err" "$app"
    find_main 300 0.1
}

# Looks for the main window up to <tries> times, <pause> s apart (a search can
# meet a window that goes while it looks: an X error and no answer); its id in
# main, empty when none came.
find_main() {  # <tries> <pause>
    local _
    main=""
    for _ in $(seq "$1"); do
        main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | head -n1)"
        [ -n "$main" ] && return 0
        sleep "$2"
    done
    return 1
}

# Ends the program with SIGINT: it must end with 0 and without an assertion of
# the framework in what it wrote.
end_checked() {  # <label>
    interrupt_group "$group_pid"
    expect_eq "$exit_code" "0" "$1: SIGINT ends the program with 0"
    local asserted
    asserted="$(grep "JUCE Assertion failure" "$work/app.err" | sort | uniq | head -n5 | tr '\n' ' ')"
    [ -z "$asserted" ] && pass "$1: no assertion" || fail "$1: the framework asserted: $asserted"
}

# Starts the program in a HOME of its own holding the demo products and the
# skin's setting, waits for its main window and raises it; false without one.
open_in_skin() {  # <home> <skin>
    local home="$1" skin="$2"
    mkdir -p "$home/.vst3" "$(dirname "$(settings_file "$home")")"
    cp -R "$demo"/VARO*.vst3 "$home/.vst3/"
    cat >"$(settings_file "$home")" <<EOS
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="skin" val="$skin"/>
</PROPERTIES>
EOS
    start_checked "$home"
    sleep 1
    find_main 50 0.2 || return 1
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    xdotool windowraise "$main"; sleep 0.3
}

# JUCE reads X's events when its connection has something new; an event that
# Xlib read ahead while JUCE asked X something else (a busy program asks
# often) waits in Xlib's queue for the next event. A hand on a mouse is never
# still: `nudge` moves the pointer a pixel and back, which brings such an
# event in and changes nothing where it lands. A wait for what a gesture
# shows nudges now and then.
nudge() { xdotool mousemove_relative 1 0 mousemove_relative -- -1 0; }

# A click at a point of the design surface, and keys, each followed by a pause.
pause=0.4
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep "$pause"; }
key() { xdotool key "$1"; sleep "$pause"; }

stop_all() {
    if [ -n "$group_pid" ]; then kill -KILL -- "-$group_pid" 2>/dev/null; fi
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then kill -TERM "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap stop_all EXIT
