#!/usr/bin/env bash
# Shared by the click tests (source it after lib.sh): the saved rig's
# attributes, and the program's popups on the screen, waited for.
#
#   write_click_rig <home> <name>         that HOME's working rig: TELBAN feeds FOSK (a return) and
#                                         the main out, FOSK the main out, every MIDI in plays
#                                         TELBAN's keys 0-59 (gates a1, b2, c3, m4)
#   attr <file> <pattern> <attribute>     the attribute of the first element matching the pattern
#   elements <file>                       one element of the rig file per line
#   popups <menu|box>                     how many menus, or call-out boxes, are on the screen
#   wait_popups <menu|box> <count>        up to 30 s until that many are; false otherwise
#   wait_named <name> <count>             up to 30 s until that many windows of that name (a dialog's
#                                         title) are on the screen; false otherwise
#   box_origin                            the first call-out box's top left on the screen, in bx by

write_click_rig() {  # <home> <name>
    local folder="$1/.config/Quillmoor/VARO MORAVEL"
    mkdir -p "$folder"
    rig_file "$2" 112 >"$folder/last.moravel" <<'EOF'
<FIELD uid="t" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="0.6"/>
<FIELD uid="f" product="VARO FOSK" format="VST3" kind="EFFECT" on="1" level="1.0" ret="1"/>
<GATE uid="a1" kind="audio" src="field:t" dst="out:1" on="1" amount="1.0" channel="0" transpose="0"/>
<GATE uid="b2" kind="audio" src="field:t" dst="field:f" on="1" amount="0.35" channel="0" transpose="0"/>
<GATE uid="c3" kind="audio" src="field:f" dst="out:1" on="1" amount="1.0" channel="0" transpose="0"/>
<GATE uid="m4" kind="midi" src="midiin:all" dst="field:t" on="1" amount="1.0" channel="0" transpose="0" lowest="0" highest="59"/>
EOF
}

# One element per line of the saved rig, so that attributes can be read.
elements() { tr '\n' ' ' <"$1" | sed 's/>/>\n/g'; }
# <file> <pattern of the element> <attribute>: the attribute's value, empty when absent.
attr() { elements "$1" | grep -m1 -- "$2" | sed -n "s/.* $3=\"\([^\"]*\)\".*/\1/p"; }

# Whether a window is a call-out box: it has no name, and is not the screen's
# own window that covers everything.
is_box() {
    [ -z "$(xdotool getwindowname "$1" 2>/dev/null)" ] || return 1
    ! xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {exit !(x == 0 && y == 0)}'
}

popups() {  # <menu|box>
    local w count=0
    if [ "$1" == "menu" ]; then
        xdotool search --onlyvisible --name '^menu$' 2>/dev/null | wc -l
        return
    fi
    for w in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
        case "$1" in
            menu) [ "$(xdotool getwindowname "$w" 2>/dev/null)" == "menu" ] || continue ;;
            box) is_box "$w" || continue ;;
        esac
        count=$((count + 1))
    done
    echo "$count"
}

# Waits up to 30 s for that many popups of a kind: a busy program takes a
# click late, and a menu opens where the mouse is by then.
wait_popups() {  # <menu|box> <count>
    local i
    for i in $(seq 300); do
        [ "$(popups "$1")" == "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

# Up to 30 s until that many windows of that name are on the screen.
wait_named() {  # <name> <count>
    local i
    for i in $(seq 300); do
        [ "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l)" -eq "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

box_origin() {
    local w
    bx=""; by=""
    for w in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
        is_box "$w" || continue
        read -r bx by < <(xwininfo -id "$w" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
        return 0
    done
    return 1
}
