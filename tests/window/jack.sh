#!/usr/bin/env bash
# Shared by the window tests that play through a JACK server of their own
# (source it after lib.sh, with JACK_DEFAULT_SERVER set to a name of the
# run's own):
#   require_jack_tools           FAILED without jackd, jack_lsp, jack_rec,
#                                jack_evmon, stdbuf or od
#   start_server                 a server of that name (the dummy driver, 48 kHz,
#                                periods of $jack_period, 512 unless set), up
#                                when its socket is; its pid in jack_pid. A
#                                JACK client of the test's own (jack_evmon)
#                                writes the server's events to $jack_events
#   stop_server                  SIGTERM to it, and waits (SIGKILL after 10 s);
#                                then the events client goes
#   stop_on_exit                 at the script's end: the program first (a JACK
#                                client), then the server, then the screen
#   client_connected             whether the program's out_1 reaches the
#                                server's playback_1 now (one jack_lsp)
#   wait_for_client <seconds>    until it does (false when it never did): looked
#                                at when the server says that ports were
#                                connected, and every 2 s besides
#   loudest <seconds>            the loudest sample, out of 32767, of what the
#                                program's out_1 and out_2 carry meanwhile
#                                (-1 when nothing was recorded)

jack_pid=""
evmon_pid=""
jack_events="$work/jack-events"
socket="/dev/shm/jack_${JACK_DEFAULT_SERVER:?}_$(id -u)_0"

require_jack_tools() {
    local tool
    for tool in jackd jack_lsp jack_rec jack_evmon stdbuf od; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "FAILED: $tool is missing (scripts/setup.sh installs jackd2)"
            exit 1
        fi
    done
}

# Waits up to <seconds> for a process of ours to end; SIGKILL then.
end_within() {  # <pid> <seconds>
    ended_within "$1" "$2" || kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

start_server() {
    local i
    jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p "${jack_period:-512}" >>"$work/jackd.log" 2>&1 &
    jack_pid=$!
    for ((i = 0; i < 1500; i++)); do
        if [ -S "$socket" ]; then
            : >"$jack_events"
            # Every event of the server, a line each as it comes ("Ports 5 and 3
            # connected"); it never starts a server of its own.
            JACK_NO_START_SERVER=1 stdbuf -oL jack_evmon >>"$jack_events" 2>/dev/null &
            evmon_pid=$!
            return 0
        fi
        sleep 0.02
    done
    echo "FAILED: the JACK server did not start within 30 s"; cat "$work/jackd.log"; exit 1
}

stop_server() {
    [ -n "$jack_pid" ] || return 0
    kill -TERM "$jack_pid" 2>/dev/null
    end_within "$jack_pid" 10
    jack_pid=""
    # The events client outlives its server: it closes on SIGTERM.
    if [ -n "$evmon_pid" ]; then
        kill -TERM "$evmon_pid" 2>/dev/null
        end_within "$evmon_pid" 10
        evmon_pid=""
    fi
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

client_connected() {
    timeout 10 jack_lsp -c 2>/dev/null | grep -A1 -x "VARO MORAVEL:out_1" | grep -q "system:playback_1"
}

# Every jack_lsp is a JACK client of its own that the server must take in:
# the ports are looked at when the server said that some were connected, and
# every 2 s in case that came before the events client listened.
wait_for_client() {  # <seconds>
    local lines=() line read=0 connects next=0 end=$((SECONDS + $1))
    while :; do
        connects=0
        [ -f "$jack_events" ] && mapfile -t -s "$read" lines <"$jack_events"
        read=$((read + ${#lines[@]}))
        for line in "${lines[@]}"; do [[ "$line" == *" connected" ]] && connects=$((connects + 1)); done
        lines=()
        if [ "$connects" -gt 0 ] || [ "$SECONDS" -ge "$next" ]; then
            next=$((SECONDS + 2))
            client_connected && return 0
        fi
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.05
    done
}

loudest() {
    rm -f "$work/out.wav"
    timeout 30 jack_rec -f "$work/out.wav" -b 16 -d "$1" "VARO MORAVEL:out_1" "VARO MORAVEL:out_2" >/dev/null 2>&1
    [ -s "$work/out.wav" ] || { echo "-1"; return; }
    # 16-bit samples after the 44-byte header.
    od -An -v -t d2 -j 44 "$work/out.wav" | tr -s ' ' '\n' \
        | awk 'BEGIN { m = 0 } $1 != "" { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m }'
}
