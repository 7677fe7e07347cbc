#!/usr/bin/env bash
# Looks at the main window's status line (and other parts of the design
# surface) for the window tests that wait for what it says. Source it after
# lib.sh:
#   cut <name> <x> <y> <w> <h>   a part of the design surface, into <name>.png
#   same <a> <b>                 two cuts alike to the pixel
#   status_cut <name>            the status line
#   status_changes <before> <name>   up to 20 s, nudging, until the status line
#                                differs from <before>; its cut in <name>
#   status_still <name>          up to 20 s until the line holds still for a
#                                second; its cut in <name>

cut() { import -window root -crop "$4x$5+$((wx + $2))+$((wy + $3))" +repage "$work/$1.png"; }
same() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" == "0" ]; }
status_cut() { cut "$1" 0 44 1180 22; }

status_changes() {  # <before> <name>
    local i
    for i in $(seq 40); do
        sleep 0.5; status_cut "$2"
        same "$1" "$2" || return 0
        [ $((i % 2)) -eq 0 ] && nudge
    done
    return 1
}

status_still() {  # <name>
    local i
    status_cut "$1"
    for i in $(seq 20); do
        sleep 1; status_cut still
        same "$1" still && return 0
        cp "$work/still.png" "$work/$1.png"
    done
    return 1
}
