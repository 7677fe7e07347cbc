#!/usr/bin/env bash
# Random but valid user input to the real program under Xvfb (a screen of
# 1440 x 900) with the demo products, from a fixed seed: one session in skin 0
# and one in skin 1, each in a HOME of its own, half the time each. What a
# session does and checks is in abuse_driver.py beside this script: it fails
# when the program dies, its window stops answering, the framework asserts or a
# sanitizer reports, its memory grows past a bound, it does not end with 0 on
# SIGINT, or a rig it saved does not load again with --render.
#
# The program may crash here, and a JACK client that dies can break libjack's
# database in /dev/shm for every JACK client on the machine: so everything
# runs in a /dev/shm of its own (a mount namespace, as root), and no JACK
# server is reachable by the name the program gets.
#
# Each session's log of actions goes to <screenshot folder>/abuse/, with a
# screenshot of its end (or of the failure); a log replays with --replay.
#
# Usage: abuse-window-test.sh <varo-moravel> <demo-products folder> <screenshot folder>
#                             [--seconds N (both skins, default 60)] [--seed S (default 1)]
#                             [--skin 0|1 (only that one)] [--replay LOG]
#                             [--answer-seconds N] [--rss-growth-mb N] [--shot-every N]
#                             [--allow TEXT (a known fault's stderr line: noted, not failed)]
set -uo pipefail

if [ "${VARO_ABUSE_OWN_SHM:-}" != "1" ]; then
    if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null 2>&1; then
        echo "SKIPPED: the abuse test needs root and unshare for a /dev/shm of its own"
        exit 0
    fi
    if ! unshare -m --propagation private true 2>/dev/null; then
        echo "SKIPPED: no mount namespace here (unshare -m), so no /dev/shm of the test's own"
        exit 0
    fi
    export VARO_ABUSE_OWN_SHM=1
    exec unshare -m --propagation private bash -c \
        'mount -t tmpfs -o size=256m,mode=1777 tmpfs /dev/shm || { echo "SKIPPED: no tmpfs of its own on /dev/shm"; exit 0; }
         exec bash "$0" "$@"' "$0" "$@"
fi

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
shift 3
seconds=60 seed=1 only="" replay="" extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --seed) seed="$2"; shift 2 ;;
        --skin) only="$2"; shift 2 ;;
        --replay) replay="$2"; shift 2 ;;
        --answer-seconds|--rss-growth-mb|--shot-every|--allow) extra+=("$1" "$2"); shift 2 ;;
        *) echo "FAILED: unknown argument $1"; exit 1 ;;
    esac
done

begin_window_test xdotool import
if ! command -v python3 >/dev/null 2>&1; then
    echo "FAILED: python3 is missing (scripts/setup.sh installs it)"
    exit 1
fi
start_screen 1440x900x24

skins=(0 1)
if [ -n "$replay" ]; then
    [ -f "$replay" ] || { echo "FAILED: no log $replay"; exit 1; }
    replay="$(cd "$(dirname "$replay")" && pwd)/$(basename "$replay")"
    read -r _ _ seed _ only _ seconds < <(head -n1 "$replay")
    skins=("$only")
elif [ -n "$only" ]; then
    skins=("$only")
fi
each=$(awk -v s="$seconds" -v n="${#skins[@]}" 'BEGIN { printf "%g", s / n }')
logs="$shots/abuse"
mkdir -p "$logs"

for skin in "${skins[@]}"; do
    echo "-- skin $skin, seed $seed, $each s"
    home="$work/home-$skin"
    mkdir -p "$(dirname "$(settings_file "$home")")"
    install_demo "$home"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="skin" val="%s"/>\n</PROPERTIES>\n' \
        "$skin" >"$(settings_file "$home")"
    log="$logs/seed-$seed-skin-$skin.log"
    [ -n "$replay" ] && log="$logs/replay-of-$(basename "$replay")"
    args=(--app "$app" --home "$home" --skin "$skin" --seconds "$each" --seed "$seed" --log "$log"
          --shots "$logs" --work "$work" "${extra[@]}")
    [ -n "$replay" ] && args+=(--replay "$replay")
    if python3 "$here/abuse_driver.py" "${args[@]}"; then
        pass "skin $skin, seed $seed"
    else
        fail "skin $skin, seed $seed (replay: bash $0 <varo-moravel> <demo-products> <shots> --replay $log)"
    fi
done

echo
if [ "$failures" -eq 0 ]; then echo "the abuse test passed; logs and screenshots in $logs"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
