#!/usr/bin/env bash
# Shared by the window tests (source it): results, a screen under Xvfb,
# screenshots, and programs run in process groups of their own.
#
#   source "$(dirname "$0")/lib.sh"                   with the script's own arguments, <varo-moravel>
#                                                     <demo-products folder> <screenshot folder>: sets app,
#                                                     demo, shots (made), here (this folder), work (scratch)
#   require_screen_tools xdotool xwininfo             SKIPPED without Xvfb, FAILED without a tool
#   start_screen 1440x900x24                          starts Xvfb, exports DISPLAY
#   kill_screen                                       kills it under the program (SIGKILL), its display
#                                                     number kept from other tests' servers until the end
#   shot <name>                                       $shots/<name>.png of the whole screen
#   start_in_group <out> <err> <command...>           starts it in a group; its pid in group_pid
#   run_alone <command...>                            runs it to its end in a group, gives its code
#   interrupt_group <pid>                             SIGINT, wait, kill; the code in exit_code
#   within <command...>                               until the command succeeds, up to 30 s
#                                                     ($within_seconds); false otherwise
#   ended_within <pid> [<seconds>]                    until the process has ended, up to 30 s;
#                                                     false while it still runs
#   wait_end                                          until the program started last (group_pid) has ended,
#                                                     up to 30 s; its exit code in code, else its group is
#                                                     killed and code is "still running" (false)
#   rig_of <file> <name> <product...>                 a rig file of those instruments, in that order
#   stop_all                                          ends what was started (the EXIT trap does it)
#   install_demo <home>                               the demo products in that HOME's ~/.vst3
#   install_misbehaving <home> <folder> <product...>  the same and those misbehaving ones from that folder
#   rig_file <name> <tempo> [<attributes>] <elements  a rig file as the program writes one, on standard
#                                                     output: the FIELD and GATE lines given in their
#                                                     groups, other lines (SCENES, MACROS) after LEARN
#   open_in_skin <home> <skin>                        the program with the demo products in a skin, its
#                                                     window's origin in wx wy (needs app, demo)
#   click <x> <y>, key <keys>                         on the design surface of that window (scale 1), each
#                                                     waiting until the program has taken it (taken)
#
# What the program says (VARO_TEST_EVENTS, set by start_checked and
# start_for_main; app/MoravelTestEvents.h lists its lines) is in $events:
#   said                                              how many lines it has said so far
#   wait_said <pattern> <from> [<seconds>]            up to 30 s (or that many) until a line matching the
#                                                     pattern comes after line <from>; false otherwise
#   wait_ready [<label>]                              up to 60 s until every field's product is built and the
#                                                     window painted after it; FAILED otherwise
#   wait_ready_since <from> <label>                   the same after line <from> (another rig), up to 30 s
#   taken [<x> <y>]                                   moves the pointer a pixel off (x, y) (by default where
#                                                     it is) and waits until the program has taken that move
#                                                     and painted after it: everything sent before is taken
#   locate <beats>                                    asks the program (VARO_TEST_ASKS) to move its play head
#                                                     there; waits until it has, painted (FAILED after 30 s)

app="${1:?usage: $0 <varo-moravel> <demo-products folder> <screenshot folder>}"
demo="${2:?usage: $0 <varo-moravel> <demo-products folder> <screenshot folder>}"
shots="${3:?usage: $0 <varo-moravel> <demo-products folder> <screenshot folder>}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
mkdir -p "$shots"

events="$work/events"
asks="$work/asks"
failures=0
xvfb_pid=""""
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

# Starts Xvfb on a free display with one screen of the given geometry (the
# way every test starts one: tests/screen.sh).
# shellcheck source=tests/screen.sh
source "$here/../screen.sh"
start_screen() {
    if ! screen_start "$1" "$work/xvfb.log"; then
        echo "FAILED: Xvfb did not start"; cat "$work/xvfb.log"; exit 1
    fi
    xvfb_pid="$screen_pid"
    echo "Xvfb on $DISPLAY"
}

# A display killed under the program stays no one's display while this test
# runs: a server of a test running beside it would take the free number, and
# a program that still looks for this test's display would open its window
# there. A stand-in holds the server's address (the abstract socket a server
# must have), and closes every connection at once, as a display that is gone.
held_displays=()
kill_screen() {
    local number="${DISPLAY#:}"
    kill -KILL "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null
    python3 - "$number" >/dev/null 2>&1 <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
for _ in range(1000):  # the killed server's address goes with its process
    try:
        s.bind("\0/tmp/.X11-unix/X" + sys.argv[1]); break
    except OSError:
        time.sleep(0.01)
else:
    sys.exit(1)
s.listen(16)
while True:
    s.accept()[0].close()
PY
    held_displays+=($!)
    held() { grep -q " @/tmp/.X11-unix/X$number\$" /proc/net/unix; }
    within held || echo "note: display :$number could not be held after its server was killed"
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
    if ! ended_within "$pid" 30; then
        kill -KILL "$pid"; wait "$pid"; exit_code="still running"
    else
        wait "$pid"; exit_code=$?
    fi
    kill -KILL -- "-$pid" 2>/dev/null
    [ "$group_pid" == "$pid" ] && group_pid=""
}

# Runs the command every 0.1 s until it succeeds, up to 30 s (or
# $within_seconds); false when it never did.
within() {  # <command...>
    local i
    for ((i = 0; i < ${within_seconds:-30} * 10; i++)); do "$@" && return 0; sleep 0.1; done
    return 1
}

# Waits up to <seconds> (30 by default) for a process to end; false while it
# still runs then.
ended_within() {  # <pid> [<seconds>]
    local i
    for ((i = 0; i < ${2:-30} * 50; i++)); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.02; done
    ! kill -0 "$1" 2>/dev/null
}

# Waits for the program started last to end, and ends what is left of its
# group: its code in code ("still running" when it had to be killed).
wait_end() {
    local pid="$group_pid" ok=0
    if ended_within "$pid" 30; then wait "$pid"; code=$?; else kill -KILL -- "-$pid"; wait "$pid"; code="still running"; ok=1; fi
    kill -KILL -- "-$pid" 2>/dev/null
    group_pid=""
    return $ok
}

# A rig file of those instruments, each on its own, in that order (uids
# 00000000a1, 00000000a2, ...).
rig_of() {  # <file> <name> <product...>
    local file="$1" name="$2" i=0 product
    shift 2
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo "<RIG name=\"$name\" tempo=\"120\" version=\"1\">"
        echo '  <FIELDS>'
        for product in "$@"; do
            i=$((i + 1))
            echo "    <FIELD uid=\"00000000a$i\" product=\"$product\" format=\"VST3\" kind=\"INSTRUMENT\" on=\"1\" level=\"1\"/>"
        done
        echo '  </FIELDS>'
        echo '</RIG>'
    } >"$file"
}

settings_file() { echo "$1/.config/Quillmoor/VARO MORAVEL/settings.xml"; }

# Starts the program with that HOME and VARO_WINDOW_CHECK set, and waits (up
# to 30 s, or until it ends) for its first "VARO WINDOW" line; its pid in app_pid.
start_checked() {  # <home>
    : >"$work/app.out"
    : >"$events"; : >"$asks"
    HOME="$1" VARO_WINDOW_CHECK=1 VARO_TEST_EVENTS="$events" VARO_TEST_ASKS="$asks" start_in_group "$work/app.out" "$work/app.err" "$app"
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
    : >"$events"; : >"$asks"
    HOME="$1" VARO_TEST_EVENTS="$events" VARO_TEST_ASKS="$asks" start_in_group "$work/app.out" "$work/app.err" "$app"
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

# The demo products in a HOME's ~/.vst3, where the program looks for them.
install_demo() {  # <home>
    mkdir -p "$1/.vst3"
    cp -R "$demo"/VARO*.vst3 "$1/.vst3/"
}

# The demo products and those misbehaving ones (demo/misbehaving) in that
# HOME's ~/.vst3; FAILED when one of them wasn't built.
install_misbehaving() {  # <home> <misbehaving-products folder> <product...>
    local home="$1" from="$2" product
    shift 2
    for product in "$@"; do
        if [ ! -d "$from/$product.vst3" ]; then
            echo "FAILED: no $product in $from (build the target varo_demo_misbehaving)"
            exit 1
        fi
    done
    install_demo "$home"
    for product in "$@"; do cp -R "$from/$product.vst3" "$home/.vst3/"; done
}

# A rig file as the program writes one, on standard output: the RIG element
# with that name and tempo (and any more attributes, as they are written)
# around the elements read from standard input, one a line: each FIELD line in
# FIELDS, each GATE line in GATES (empty without one), every other line
# (SCENES, MACROS, indented as they nest) after LEARN.
rig_file() {  # <name> <tempo> [<more RIG attributes>] <elements
    local line fields=() gates=() rest=()
    while IFS= read -r line; do
        case "$line" in
            "<FIELD "*) fields+=("    $line") ;;
            "<GATE "*) gates+=("    $line") ;;
            *) rest+=("  $line") ;;
        esac
    done
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<RIG name=\"$1\" tempo=\"$2\" follow=\"\" version=\"1\"${3:+ $3}>"
    rig_group FIELDS "${fields[@]}"
    rig_group GATES "${gates[@]}"
    echo '  <PORTS/>'
    echo '  <LEARN/>'
    [ ${#rest[@]} -eq 0 ] || printf '%s\n' "${rest[@]}"
    echo '</RIG>'
}
rig_group() {  # <NAME> <lines...>: a group of rig_file's, empty without lines
    local name="$1"; shift
    if [ $# -eq 0 ]; then echo "  <$name/>"; return; fi
    echo "  <$name>"; printf '%s\n' "$@"; echo "  </$name>"
}

# Starts the program in a HOME of its own holding the demo products and the
# skin's setting, waits for its main window and raises it; false without one.
open_in_skin() {  # <home> <skin>
    local home="$1" skin="$2"
    mkdir -p "$(dirname "$(settings_file "$home")")"
    install_demo "$home"
    cat >"$(settings_file "$home")" <<EOS
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="skin" val="$skin"/>
</PROPERTIES>
EOS
    start_checked "$home"
    find_main 300 0.1 || return 1
    # A start may show a window that goes again: the main window is the one
    # there once the rig is built and painted.
    wait_ready "$skin"
    find_main 300 0.1 || return 1
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    xdotool windowraise "$main"
}

# (Read with bash's own mapfile: a loaded machine makes every fork dear.)
said() {
    local lines=()
    [ -f "$events" ] && mapfile -t lines <"$events"
    echo "${#lines[@]}"
}

# Whether the program started last is gone (then nothing more will be said).
program_gone() { [ -n "$group_pid" ] && ! kill -0 "$group_pid" 2>/dev/null; }

# Whether a line after line <from> matches the pattern (a whole line).
said_since() {  # <pattern> <from>
    local lines=() line
    [ -f "$events" ] && mapfile -t -s "$2" lines <"$events"
    for line in "${lines[@]}"; do [[ "$line" =~ ^($1)$ ]] && return 0; done
    return 1
}

wait_said() {  # <pattern> <from> [<seconds>]
    local i tries=$((${3:-30} * 50))
    for ((i = 0; i < tries; i++)); do
        said_since "$1" "$2" && return 0
        program_gone && { said_since "$1" "$2"; return; }
        sleep 0.02
    done
    return 1
}

wait_ready() {  # [<label>]
    wait_said "ready [0-9]+" 0 60 && return 0
    fail "${1:+$1: }the program did not say within 60 s that every field's product was built and the window painted"
    return 1
}

wait_ready_since() {  # <from> <label>: the same, for a rig that came after line <from>
    wait_said "ready [0-9]+" "$1" && return 0
    fail "$2: the program did not say within 30 s that every field's product was built and the window painted"
    return 1
}

# The program takes X's events in the order they come: once it has taken a
# move of the pointer sent after a click or a key, and painted after it, it
# has dealt with that click or key too. The move goes to a pixel beside the
# last place the program said, so that it is always news, and back.
taken() {  # [<x> <y>]
    local x y X Y from last="" lines=() line to
    if [ $# -ge 2 ]; then x="$1"; y="$2"; else eval "$(xdotool getmouselocation --shell)"; x="$X"; y="$Y"; fi
    [ -f "$events" ] && mapfile -t lines <"$events"
    from="${#lines[@]}"
    for line in "${lines[@]}"; do [[ "$line" == pointer\ * ]] && last="$line"; done
    to=$((x + 1)); [ "$last" == "pointer $to $y" ] && to=$((x + 2))
    xdotool mousemove "$to" "$y"
    if wait_said "pointer $to $y" "$from"; then xdotool mousemove "$x" "$y"; return 0; fi
    xdotool mousemove "$x" "$y"
    fail "the program did not take what was sent at $x $y: no \"pointer $to $y\" in what it said within 30 s"
    return 1
}

# Asks the program (VARO_TEST_ASKS) to move its play head to a beat, and waits
# until it has and the whole window has painted after it.
locate() {  # <beats>
    local from; from="$(said)"
    echo "locate $1" >>"$asks"
    wait_said "located $1" "$from" && return 0
    fail "the program did not say within 30 s that its play head was at beat $1 (no audio device?)"
    return 1
}

# A click at a point of the design surface, and keys, each taken by the program.
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; taken $((wx + $1)) $((wy + $2)); }
key() { xdotool key "$1"; taken; }

stop_all() {
    if [ -n "$group_pid" ]; then kill -KILL -- "-$group_pid" 2>/dev/null; fi
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then kill -TERM "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
    local holder
    for holder in "${held_displays[@]}"; do kill -KILL "$holder" 2>/dev/null; done
    rm -rf "$work"
}
trap stop_all EXIT
