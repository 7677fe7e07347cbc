#!/usr/bin/env bash
# What the window costs: the real program under Xvfb with the factory rig
# AGUA PRIMERA, left alone on each page, then playing. Each figure is the CPU
# taken over a window of seconds (user + system time from /proc/<pid>/stat),
# as % of one core: the whole process; its message thread, which paints the
# window; JUCE's timer thread, which wakes the window's timers; and Xvfb,
# which draws what the program sends. The rest of the process is the audio
# device's threads and the products' own (each JUCE VST3 product on Linux
# polls for its messages on a thread of its own until its editor opens).
#
#   1. no audio device, transport stopped: each page in turn (the window alone);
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

# user + system clock ticks of a process and all its threads, or of one thread.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The ticks of the program's threads named "JUCE Timer".
timer_ticks() {
    local total=0 task
    for task in /proc/"$app_pid"/task/*; do
        [ "$(cat "$task/comm" 2>/dev/null)" = "JUCE Timer" ] && total=$((total + $(cpu_ticks "$app_pid/task/${task##*/}")))
    done
    echo "$total"
}

# The CPU of the program, its message thread, its timer thread and Xvfb over
# the window, as % of a core.
measure() {  # <label>
    local a0 m0 j0 x0 t0 a1 m1 j1 x1 t1
    sleep 3  # what the last key started settles
    a0=$(cpu_ticks "$app_pid"); m0=$(cpu_ticks "$app_pid/task/$app_pid"); j0=$(timer_ticks)
    x0=$(cpu_ticks "$xvfb_pid"); t0=$(date +%s.%N)
    sleep "$seconds"
    a1=$(cpu_ticks "$app_pid"); m1=$(cpu_ticks "$app_pid/task/$app_pid"); j1=$(timer_ticks)
    x1=$(cpu_ticks "$xvfb_pid"); t1=$(date +%s.%N)
    if ! kill -0 "$app_pid" 2>/dev/null; then
        echo "| $1 | the program ended | | | |"; return
    fi
    awk -v label="$1" -v a=$((a1 - a0)) -v m=$((m1 - m0)) -v j=$((j1 - j0)) -v x=$((x1 - x0)) \
        -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
        'BEGIN { s = t1 - t0; f = 100 / hz / s
                 printf "| %s | %.1f | %.1f | %.1f | %.1f |\n", label, a * f, m * f, j * f, x * f }'
}

page() {  # <ctrl digit>: shows the page and moves the pointer off the window's controls
    xdotool windowfocus --sync "$main" 2>/dev/null
    xdotool key "ctrl+$1"
    xdotool mousemove $((wx + 1430)) $((wy + 890))
}

start_screen 1440x900x24 >&2

echo "| window, AGUA PRIMERA, $seconds s each | program | its message thread | its timer thread | Xvfb |"
echo "|---|---|---|---|---|"

# 1. No audio device: no JACK server of this run is named, and one that may
# run on the machine is not the program's business here.
export JACK_DEFAULT_SERVER="moravel-bench-none-$$"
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
