#!/usr/bin/env bash
# Looks at the main window's status line (and other parts of the design
# surface) for the window tests that wait for what it says. Source it after
# lib.sh:
#   cut <name> <x> <y> <w> <h>       a part of the design surface, into <name>.png
#   same <a> <b>                     two cuts alike to the pixel
#   status_cut <name>                the status line
#   play_cut <name>                  the PLAY key of the header (at play_x)
#   changes <cutter> <before> <name> up to 30 s until the part that <cutter>
#                                    (status_cut, play_cut) cuts differs from the
#                                    cut <before>; its cut in <name>
#   back_to <cutter> <name>          up to 30 s until that part is the cut
#                                    <name> again (a text gone after its 6 s)
#   holds_still <cutter> <name>      up to 30 s until it holds still for a
#                                    second; its cut in <name>
#   status_changes <before> <name>   changes status_cut <before> <name>
#   status_still <name>              holds_still status_cut <name>
# Each cut is a screenshot of its own, and the next one is taken as soon as
# it is compared (a tenth of a second apart, to spare a busy machine).

cut() { import -window root -crop "$4x$5+$((wx + $2))+$((wy + $3))" +repage "$work/$1.png"; }
same() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" == "0" ]; }
status_cut() { cut "$1" 0 44 1180 22; }
# The PLAY key's left edge on the design surface: 758 in MORAVEL's header
# (skin 1), 636 in VARO's (skin 0).
play_x=758
play_cut() { cut "$1" "$play_x" 17 58 24; }

changes() {  # <cutter> <before> <name>
    local end=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$end" ]; do
        "$1" "$3"
        same "$2" "$3" || return 0
        sleep 0.1
    done
    return 1
}

back_to() {  # <cutter> <name>
    local end=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$end" ]; do
        "$1" back-now
        same "$2" back-now && return 0
        sleep 0.1
    done
    return 1
}

# Nothing tells that a line will stay as it is: a second without a change is
# taken as still (a text comes all at once, and the program's texts last 6 s).
holds_still() {  # <cutter> <name>
    local end=$((SECONDS + 30)) since=${EPOCHREALTIME//[.,]/}
    "$1" "$2"
    while [ "$SECONDS" -lt "$end" ]; do
        sleep 0.2
        "$1" still-now
        if same "$2" still-now; then
            [ $((${EPOCHREALTIME//[.,]/} - since)) -ge 1000000 ] && return 0
        else
            cp "$work/still-now.png" "$work/$2.png"; since=${EPOCHREALTIME//[.,]/}
        fi
    done
    return 1
}

status_changes() { changes status_cut "$1" "$2"; }
status_still() { holds_still status_cut "$1"; }
