#!/usr/bin/env bash
# Virtual X servers for the tests, started one way: Xvfb picks a free display
# itself (-displayfd) and says which, so that tests running side by side never
# meet on one.
#
#   bash tests/screen.sh <command...>        runs the command with DISPLAY at a screen of its own
#                                            (1440x900x24; VARO_SCREEN sets another geometry) and
#                                            gives its exit code; without Xvfb the command runs as it is
#   source tests/screen.sh                   in a script: screen_start <geometry> <log file> starts one
#                                            (pid in screen_pid, DISPLAY exported; false when it could
#                                            not start), screen_stop ends it

screen_pid=""

screen_start() {  # <geometry> <log file>
    local fifo number=""
    fifo="$(mktemp -u)"
    mkfifo "$fifo" || return 1
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$fifo" >"$2" 2>&1 &
    screen_pid=$!
    # The display number comes once the server listens; nothing comes when it dies first.
    read -r -t 60 number <"$fifo"
    rm -f "$fifo"
    if [ -z "$number" ]; then
        kill -TERM "$screen_pid" 2>/dev/null; wait "$screen_pid" 2>/dev/null; screen_pid=""
        return 1
    fi
    export DISPLAY=":$number"
}

screen_stop() {
    if [ -n "$screen_pid" ] && kill -0 "$screen_pid" 2>/dev/null; then
        kill -TERM "$screen_pid" 2>/dev/null
        wait "$screen_pid" 2>/dev/null
    fi
    screen_pid=""
}

if [ "${BASH_SOURCE[0]}" == "$0" ]; then
    [ $# -gt 0 ] || { echo "usage: $0 <command...>" >&2; exit 2; }
    if ! command -v Xvfb >/dev/null 2>&1; then
        exec "$@"
    fi
    log="$(mktemp)"
    trap 'screen_stop; rm -f "$log"' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    if ! screen_start "${VARO_SCREEN:-1440x900x24}" "$log"; then
        echo "screen.sh: Xvfb did not start:" >&2; cat "$log" >&2
        exit 1
    fi
    "$@"
    exit $?
fi
