#!/usr/bin/env bash
# Runs a window test in a /dev/shm of its own, for the tests that stop JACK
# servers or kill JACK clients: libjack's database there, once broken, hangs
# every later JACK client on the machine. Source it first, before lib.sh:
#
#   source "$(dirname "$0")/private-shm.sh"
#   in_private_shm "<why the test needs it>" "$@"
#
# The script runs again inside a mount namespace of its own (as root only)
# with a fresh tmpfs on /dev/shm; elsewhere it says SKIPPED and ends with 0.

in_private_shm() {  # <why> <the script's arguments...>
    local why="$1"; shift
    [ -n "${VARO_PRIVATE_SHM:-}" ] && return 0
    if [ "$(id -u)" != "0" ] || ! unshare -m true 2>/dev/null; then
        echo "SKIPPED: a private /dev/shm needs root (unshare -m); $why"
        exit 0
    fi
    exec env VARO_PRIVATE_SHM=1 unshare -m --propagation private \
        bash -c 'mount -t tmpfs -o size=256m tmpfs /dev/shm && exec bash "$@"' bash "$0" "$@"
}
