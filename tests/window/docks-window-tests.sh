#!/usr/bin/env bash
# The RANDOM, RESET and HISTORY docks and the thanks page in the real program
# under Xvfb (a screen of 1440 x 900, the main window at scale 1), once in each
# skin, with the demo products and the factory rig they make:
#   - RANDOM: a chip clicked (LEVELS), then RETURN rolls (the chip did not take
#     the keyboard focus), ORIGINAL shows, ESC closes;
#   - RESET: RETURN resets LEVELS and GATES, ESC closes;
#   - HISTORY with the two steps;
#   - the thanks page 4 s after a click on the wordmark, and ESC closes it;
#   - what the settings file keeps of the two docks after the program quits.
# Screenshots go to the folder given as the third argument, to be looked at.
#
# Usage: docks-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

app="$1"
demo="$2"
shots="$3"

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "SKIPPED: Xvfb is not installed, so the window tests can't run (scripts/setup.sh installs it)"
    exit 0
fi
for tool in xdotool xwininfo import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAILED: $tool is missing (scripts/setup.sh installs it)"
        exit 1
    fi
done
if [ ! -d "$demo" ] || ! ls "$demo"/VARO*.vst3 >/dev/null 2>&1; then
    echo "FAILED: no demo products in $demo (build the target varo_demo_all)"
    exit 1
fi

work="$(mktemp -d)"
mkdir -p "$shots"
failures=0
app_pid=""
xvfb_pid=""

cleanup() {
    if [ -n "$app_pid" ]; then kill -KILL -- "-$app_pid" 2>/dev/null; fi
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then kill -TERM "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
expect_eq() { if [ "$1" == "$2" ]; then pass "$3"; else fail "$3: expected [$2], got [$1]"; fi; }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
    echo "FAILED: Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
echo "Xvfb on $DISPLAY"

settings_file() { echo "$1/.config/Quillmoor/VARO MORAVEL/settings.xml"; }
setting() { grep -o "<VALUE name=\"$2\" val=\"[^\"]*\"" "$(settings_file "$1")" 2>/dev/null | sed 's/.*val="//; s/"$//'; }

# Starts the program in its own process group and waits for its window.
start_app() {
    HOME="$1" VARO_WINDOW_CHECK=1 setsid "$app" >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    for _ in $(seq 300); do
        grep -q "^VARO WINDOW" "$work/app.out" && break
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    sleep 1
}

# SIGINT, then waits: the program quits through its normal shutdown.
stop_app() {
    kill -INT "$app_pid"
    for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "the program did not quit on SIGINT"
    kill -KILL -- "-$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
}

# A click at a point of the design surface (the window is at scale 1).
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep 0.4; }
key() { xdotool key "$1"; sleep 0.4; }

for skin in 0 1; do
    echo "-- skin $skin"
    home="$work/home$skin"
    mkdir -p "$home/.vst3" "$(dirname "$(settings_file "$home")")"
    cp -R "$demo"/VARO*.vst3 "$home/.vst3/"
    cat >"$(settings_file "$home")" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="skin" val="$skin"/>
</PROPERTIES>
EOF
    start_app "$home"
    main="$(xdotool search --name '^VARO MORAVEL$' | head -n1)"
    if [ -z "$main" ]; then fail "no main window"; stop_app; continue; fi
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    xdotool windowraise "$main"; sleep 0.3

    click 952 29          # the RANDOM key
    click 700 148         # the LEVELS chip: LEVELS and SENDS ticked
    key Return            # rolls: the dock kept the focus
    sleep 0.3             # the header timer shows ORIGINAL
    import -window root "$shots/docks-random-skin$skin.png"
    key Escape            # closes RANDOM, which stores its state

    click 1080 29         # the RESET key
    key Return            # resets LEVELS and GATES
    import -window root "$shots/docks-reset-skin$skin.png"
    key Escape

    click 1048 29         # the HISTORY key
    import -window root "$shots/docks-history-skin$skin.png"
    key Escape

    click 60 28           # the wordmark
    sleep 3.6
    import -window root "$shots/thanks-skin$skin.png"
    key Escape
    import -window root "$shots/thanks-closed-skin$skin.png"

    stop_app
    expect_eq "$(setting "$home" random)" "60|LEVELS SENDS" "skin $skin: RANDOM kept its ticks"
    expect_eq "$(setting "$home" reset)" "60|LEVELS GATES" "skin $skin: RESET kept its ticks"
    asserted="$(grep "JUCE Assertion failure" "$work/app.err" | sort | uniq | head -n5 | tr '\n' ' ')"
    [ -z "$asserted" ] && pass "skin $skin: no assertion" || fail "skin $skin: the framework asserted: $asserted"
done

echo
if [ "$failures" -eq 0 ]; then echo "all dock window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
