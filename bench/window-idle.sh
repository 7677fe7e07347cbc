#!/usr/bin/env bash
# What the window costs: the real program under Xvfb, left alone with an
# empty rig on THE DITCH, then with the factory rig AGUA PRIMERA on each page,
# then playing. Each figure is taken over a window of seconds from
# /proc/<pid>/task/*: the CPU (user + system time, as % of one core) and the
# wake-ups (voluntary + involuntary context switches, a second) of the whole
# process; of its message thread, which paints the window; of JUCE's timer
# thread, which wakes the window's timers; and of Xvfb, which draws what the
# program sends. The rows with AGUA PRIMERA run with the tests' event line on
# (VARO_TEST_EVENTS, a 15 ms timer of its own), to know when the rig is built. "own" is the program's threads without those of the
# products it plays. Below each row, every thread that woke, by name.
#
# The products' threads are the framework's and stay: each JUCE VST3 product
# on Linux polls for its messages every few ms on a message thread of its own
# ("JUCE Plugin Message Thread" in the framework; it bears the process's name
# here) until its editor opens: in the rows "products' message threads,
# polling". The program's own threads are its message thread, the first
# "JUCE Timer" thread and every thread with a name of its own.
#
#   1. no audio device, transport stopped: an empty rig on THE DITCH, then
#      AGUA PRIMERA on each page in turn (the window alone);
#   2. a JACK server of the benchmark's own (the dummy driver, 48 kHz, periods
#      of 512), stopped and then playing, on THE DITCH and THE MIXER.
#
# Part 2 needs root for a /dev/shm of its own (libjack's database lives there,
# and a server or client killed in a run must not break it for the machine);
# without root it is left out and says so.
#
# Usage: window-idle.sh <varo-moravel> <demo-products folder> <scratch folder>
#        VARO_BENCH_SECONDS=<n> for windows of n seconds (10 by default).
set -uo pipefail

if [ -z "${VARO_PRIVATE_SHM:-}" ] && [ "$(id -u)" = "0" ] && unshare -m true 2>/dev/null; then
    exec unshare -m bash -c 'mount -t tmpfs -o size=256m tmpfs /dev/shm && VARO_PRIVATE_SHM=1 exec bash "$0" "$@"' "$0" "$@"
fi

here_bench="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/window/lib.sh
source "$here_bench/../tests/window/lib.sh"
begin_window_test xdotool xwininfo
seconds="${VARO_BENCH_SECONDS:-10}"
ticks="$(getconf CLK_TCK)"

# One line a thread of the process: "<tid> <ticks> <switches> <name>" (user +
# system clock ticks; voluntary + involuntary context switches).
threads_now() {  # <pid>
    local task name ticks v n
    for task in /proc/"$1"/task/*; do
        name="$(cat "$task/comm" 2>/dev/null)" || continue
        ticks="$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$task/stat" 2>/dev/null)" || continue
        v="$(awk '/^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 } END { print v + n }' "$task/status" 2>/dev/null)" || continue
        echo "${task##*/} ${ticks:-0} ${v:-0} $name"
    done
}

# The program's own threads: its message thread, the first "JUCE Timer"
# thread (the products' come later), and every thread that has a name of its
# own (the program's and the audio device's); the products' message threads
# bear the process's name unchanged. (An empty rig shows that the program's
# own unnamed threads do not wake.)
own_threads() {  # <threads_now lines>: the ids of the program's own threads
    awk -v app="$app_pid" -v self="$(cat "/proc/$app_pid/comm")" '
        { name = substr($0, length($1 $2 $3) + 4) }
        $1 == app { print $1; next }
        name == "JUCE Timer" { if (timer == "" || $1 + 0 < timer + 0) timer = $1; next }
        name != self { print $1 }
        END { if (timer != "") print timer }' <<<"$1"
}

# The CPU and wake-ups of the program (all, its own threads), its message
# thread, its timer thread and Xvfb over the window; then each name of thread
# that woke, with how many threads bear it.
measure() {  # <label>
    local before after x0 x1 t0 t1
    sleep 3  # what the last key started settles
    before="$(threads_now "$app_pid")"; x0="$(threads_now "$xvfb_pid")"; t0=$(date +%s.%N)
    sleep "$seconds"
    after="$(threads_now "$app_pid")"; x1="$(threads_now "$xvfb_pid")"; t1=$(date +%s.%N)
    if ! kill -0 "$app_pid" 2>/dev/null; then
        echo "| $1 | the program ended | | | | |"; return
    fi
    awk -v label="$1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" -v app="$app_pid" -v own="$(own_threads "$after")" \
        -v self="$(cat "/proc/$app_pid/comm" 2>/dev/null)" \
        -v before="$before" -v after="$after" -v x0="$x0" -v x1="$x1" '
        function load(text, tick, wake, name,   lines, n, i, f) {
            n = split(text, lines, "\n")
            for (i = 1; i <= n; i++) {
                if (split(lines[i], f, " ") < 4) continue
                tick[f[1]] = f[2]; wake[f[1]] = f[3]
                name[f[1]] = substr(lines[i], length(f[1] f[2] f[3]) + 4)
            }
        }
        function cell(c, w) { return sprintf("%.1f %% / %d", c * 100 / hz / s, w / s) }
        BEGIN {
            s = t1 - t0
            n = split(own, o, "\n"); for (i = 1; i <= n; i++) mine[o[i]] = 1
            load(before, tb, wb, nb); load(after, ta, wa, na)
            load(x0, xtb, xwb, xnb); load(x1, xta, xwa, xna)
            for (t in ta) {
                c = ta[t] - (t in tb ? tb[t] : 0); w = wa[t] - (t in wb ? wb[t] : 0)
                allc += c; allw += w
                if (t in mine) { ownc += c; oww += w }
                if (t == app) { mc = c; mw = w }
                if ((t in mine) && na[t] == "JUCE Timer") { jc += c; jw += w }
                who = ((t in mine) ? "" : "products\x27 ") na[t]
                byc[who] += c; byw[who] += w; byn[who]++
            }
            for (t in xta) { xc += xta[t] - (t in xtb ? xtb[t] : 0); xw += xwa[t] - (t in xwb ? xwb[t] : 0) }
            printf "| %s | %s | %s | %s | %s | %s |\n", label, cell(allc, allw), cell(ownc, oww), cell(mc, mw), cell(jc, jw), cell(xc, xw)
            for (who in byw) if (byw[who] > 0) {
                printf "|   %s (%d) | %s | | | | |\n", (who == "products\x27 " self ? "products\x27 message threads, polling" : who), byn[who], cell(byc[who], byw[who])
            }
        }'
}

page() {  # <ctrl digit>: shows the page and moves the pointer off the window's controls
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool key "ctrl+$1"
    xdotool mousemove $((wx + 1430)) $((wy + 890))
}

start_screen 1440x900x24 >&2

echo "| $seconds s each: CPU (% of a core) / wake-ups a second | program | its own threads | its message thread | its timer thread | Xvfb |"
echo "|---|---|---|---|---|---|"

# 1. No audio device: no JACK server of this run is named, and one that may
# run on the machine is not the program's business here.
export JACK_DEFAULT_SERVER="moravel-bench-none-$$"
# An empty rig first: what the program's own threads cost alone.
empty="$work/empty"
mkdir -p "$empty/.config/Quillmoor/VARO MORAVEL"
cat >"$empty/.config/Quillmoor/VARO MORAVEL/last.moravel" <<'EOR'
<?xml version="1.0" encoding="UTF-8"?>
<RIG name="EMPTY" tempo="120.0"/>
EOR
# As a user starts it: without the tests' event line (a timer of its own).
cat >"$(settings_file "$empty")" <<'EOS'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="skin" val="1"/>
</PROPERTIES>
EOS
HOME="$empty" start_in_group "$work/app.out" "$work/app.err" "$app"
app_pid=$group_pid
if ! find_main 300 0.1; then
    echo "FAILED: the program opened no window" >&2; exit 1
fi
read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
page 1
measure "THE DITCH, idle, empty rig, no audio device"
interrupt_group "$app_pid"

home="$work/home"
if ! open_in_skin "$home" 1 >&2; then
    echo "FAILED: the program opened no window" >&2; exit 1
fi
names=("" "THE DITCH" "THE GATES" "THE RIVER" "THE MIXER")
for n in 1 2 3 4; do
    page "$n"
    measure "${names[$n]}, idle, no audio device"
done
interrupt_group "$app_pid"

# 2. Through a JACK server of the run's own.
if [ -z "${VARO_PRIVATE_SHM:-}" ]; then
    echo "| playing | left out: a JACK server here needs root for a /dev/shm of its own | | | |"
    exit 0
fi
if ! command -v jackd >/dev/null 2>&1; then
    echo "| playing | left out: jackd is missing (scripts/setup.sh installs jackd2) | | | |"
    exit 0
fi
export JACK_DEFAULT_SERVER="moravel-bench-$$"
# shellcheck source=tests/window/jack.sh
source "$here/jack.sh"
jack_period=512
trap 'stop_server; stop_all' EXIT
start_server
if ! open_in_skin "$home" 1 >&2; then
    echo "FAILED: the program opened no window with the JACK server running" >&2; exit 1
fi
for n in 1 4; do
    page "$n"
    measure "${names[$n]}, stopped, JACK running"
done
page 1
xdotool key space
for n in 1 4; do
    page "$n"
    measure "${names[$n]}, playing"
done
xdotool key space
interrupt_group "$app_pid"
stop_server
