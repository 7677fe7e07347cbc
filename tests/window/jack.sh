#!/usr/bin/env bash
# Shared by the window tests that play through a JACK server of their own
# (source it after lib.sh, with JACK_DEFAULT_SERVER set to a name of the
# run's own):
#   require_jack_tools           FAILED without jackd, jack_lsp, jack_rec or od
#   start_server                 a server of that name (the dummy driver, 48 kHz,
#                                periods of $jack_period, 512 unless set), up
#                                when its socket is; its pid in jack_pid
#   stop_server                  SIGTERM to it, and waits (SIGKILL after 10 s)
#   stop_on_exit                 at the script's end: the program first (a JACK
#                                client), then the server, then the screen
#   wait_for_client <seconds>    until the program's out_1 reaches the server's
#                                playback_1 (false when it never did)
#   loudest <seconds>            the loudest sample, out of 32767, of what the
#                                program's out_1 and out_2 carry meanwhile
#                                (-1 when nothing was recorded)

jack_pid=""
socket="/dev/shm/jack_${JACK_DEFAULT_SERVER:?}_$(id -u)_0"

require_jack_tools() {
    local tool
    for tool in jackd jack_lsp jack_rec od; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "FAILED: $tool is missing (scripts/setup.sh installs jackd2)"
            exit 1
        fi
    done
}

start_server() {
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p "${jack_period:-512}" >>"$work/jackd.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 300); do [ -S "$socket" ] && return 0; sleep 0.1; done
    echo "FAILED: the JACK server did not start within 30 s"; cat "$work/jackd.log"; exit 1
}

stop_server() {
    [ -n "$jack_pid" ] || return 0
    kill -TERM "$jack_pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$jack_pid" 2>/dev/null && kill -KILL "$jack_pid" 2>/dev/null
    wait "$jack_pid" 2>/dev/null
    jack_pid=""
}

stop_on_exit() {
    # shellcheck disable=SC2317  # run by the trap
    jack_on_exit() {
        if [ -n "$group_pid" ]; then interrupt_group "$group_pid"; fi
        stop_server
        stop_all
    }
    trap jack_on_exit EXIT
}

wait_for_client() {  # <seconds>
    for _ in $(seq $(($1 * 5))); do
        timeout 10 jack_lsp -c 2>/dev/null | grep -A1 -x "VARO MORAVEL:out_1" | grep -q "system:playback_1" && return 0
        sleep 0.2
    done
    return 1
}

loudest() {
    rm -f "$work/out.wav"
    timeout 30 jack_rec -f "$work/out.wav" -b 16 -d "$1" "VARO MORAVEL:out_1" "VARO MORAVEL:out_2" >/dev/null 2>&1
    [ -s "$work/out.wav" ] || { echo "-1"; return; }
    # 16-bit samples after the 44-byte header.
    od -An -v -t d2 -j 44 "$work/out.wav" | tr -s ' ' '\n' \
        | awk 'BEGIN { m = 0 } $1 != "" { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'
}
