#!/usr/bin/env bash
# A rig whose product takes the program down, in the real program under Xvfb:
# "VARO TOPPLE" (demo/misbehaving) crashes the process that gives it a stored
# state; "VARO DAWDLE" is a good product that takes a while to be made.
#   - A start killed (SIGKILL) while a good slow rig's products are built:
#     the next start opens that rig again and says so, nothing is kept aside.
#   - TOPPLE's rig as the working rig: the first start goes down, and so does
#     the next one, which tries it once more; the one after that sets the
#     working rig aside, comes up with the start rig and says which rig and
#     which product took the program down, and the status line comes back to
#     where the rig went; in each skin, THE RIG menu's KEPT ASIDE opens it by
#     clicks (it takes the program down again, and the next start names it);
#   - handed to a running window by a second launch: the window goes down,
#     the launch says so and ends non-zero at once (not after its wait for
#     the instance to go); the next start keeps its working rig and names the
#     file that took the program down.
#   - "VARO SEVER" breaks a connection of its own to the X server (which
#     stays) as it is given its state: that is the product's fall, not the
#     display's; the start that goes down says nothing of a display that went
#     away and leaves its mark, so does the one that tries the rig again, and
#     the next start keeps the rig aside.
# What is said at start is read from the program's error stream (it writes
# the status line there too); screenshots show it on the status line.
#
# Usage: toppled-start-window-test.sh <varo-moravel> <demo-products folder> <screenshot folder>
#        <misbehaving-products folder>
set -uo pipefail

# The program goes down on purpose: in a /dev/shm of its own.
# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "the program is taken down while its audio device may be open" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import
# shellcheck source=tests/window/lib-clicks.sh
source "$(dirname "$0")/lib-clicks.sh"
misbehaving="${4:?usage: $0 <varo-moravel> <demo-products folder> <screenshot folder> <misbehaving-products folder>}"
home="$work/home"
install_misbehaving "$home" "$misbehaving" "VARO TOPPLE" "VARO DAWDLE" "VARO SEVER"
start_screen 1440x900x24
folder="$(dirname "$(settings_file "$home")")"
rigs="$work/rigs"
mkdir -p "$folder" "$rigs"
last="$folder/last.moravel"

# TELBAN, then TOPPLE: the product named must be the one that went down.
rig_of "$work/toppled-bare.moravel" TOPPLED "VARO TELBAN" "VARO TOPPLE"

# Waits up to 30 s for the program started last to end; its code in code.
ended() {
    code="still running"
    ended_within "$app_pid" 30 || return 1
    wait "$app_pid"; code=$?; group_pid=""
}
# Starts the program and waits (up to 30 s, or until it ends) for its main
# window, then for its rig built.
start() {
    local _
    : >"$work/app.err"; : >"$events"; : >"$asks"
    HOME="$home" VARO_TEST_EVENTS="$events" VARO_TEST_ASKS="$asks" start_in_group "$work/app.out" "$work/app.err" "$app"
    app_pid=$group_pid
    for _ in $(seq 300); do
        find_main 1 0 && { wait_ready "$1"; return; }
        program_gone && return 1
        sleep 0.1
    done
    return 1
}
# Starts the program on a working rig that takes it down, and waits for its
# end (code in code): false when it ends with 0 or lives on (it is ended then).
falls() {
    : >"$work/app.err"
    HOME="$home" start_in_group "$work/app.out" "$work/app.err" "$app"
    app_pid=$group_pid
    if ended; then [ "$code" != "0" ]; return; fi
    interrupt_group "$app_pid"
    return 1
}
said_on_stderr() { grep -F "$1" "$work/app.err"; }
# Starts the program on a working rig whose products hold no states yet, ends
# it, and checks that the product's state was kept as the program quit.
stores_state() {  # <product> <label>
    if start "$2"; then
        end_checked "$2"
        tr '\n' ' ' <"$last" | grep -q "product=\"$1\"[^>]* state=\"[^\"]" \
            && pass "the working rig holds ${1#VARO }'s state" \
            || fail "no state of ${1#VARO } in the working rig: $(head -c 600 "$last")"
    else
        fail "the program did not come up on $2: $(head -c 400 "$work/app.err")"
        program_gone || interrupt_group "$app_pid"
    fi
}
settings="$(settings_file "$home")"
mark="$folder/opening.mark"
set_skin() {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="skin" val="%s"/>\n</PROPERTIES>\n' "$1" >"$settings"
}
mark_names() { grep -qF "product=\"$1\"" "$mark" 2>/dev/null; }
kept_aside() { find "$folder" -maxdepth 1 -name 'last TOOK THE PROGRAM DOWN *.moravel'; }
# The RIG button's middle on the design surface, by skin (the wordmark before it differs).
rig_button_x=(269 388)
# Where the working rig went, for as long as no rig is opened: the status
# line comes back to it once the start's line has had its time.
lasting="THE WORKING RIG IS KEPT ASIDE: IT TOOK THE PROGRAM DOWN TWICE WHILE BUILDING VARO TOPPLE  [|]  OPEN IT FROM KEPT ASIDE [(]THE RIG MENU[)]"
# The RIG button clicked, KEPT ASIDE (the fourth row) from the keyboard, and
# its one rig clicked: false when a menu did not come.
open_kept_aside() {  # <skin>
    local sub x y w h
    main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"  # the window that stayed
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    click "${rig_button_x[$1]}" 28
    wait_popups menu 1 || return 1
    key Down; key Down; key Down; key Right
    wait_popups menu 2 || return 1
    shot "toppled-kept-aside-menu-skin$1"
    sub="$(for w in $(xdotool search --onlyvisible --name '^menu$'); do
        xwininfo -id "$w" | awk -v w="$w" '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {a=$2} /Height/ {b=$2} END {print x, y, a, b, w}'
    done | sort -n | tail -n1)"
    read -r x y w h _ <<<"$sub"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}


# The start rig's fields: the first factory rig's, none of them TOPPLE.
fields_on_show() { grep -c "<FIELD " "$last"; }

echo "-- a start killed while a good slow rig's products are built: the next start opens it again"
rig_of "$last" SLOW "VARO TELBAN" "VARO DAWDLE" "VARO SIVORN"
: >"$work/app.err"
HOME="$home" start_in_group "$work/app.out" "$work/app.err" "$app"
app_pid=$group_pid
# (The first start scans the products: a minute for it on a busy machine.)
if within_seconds=60 within mark_names "VARO DAWDLE"; then
    kill -KILL "$app_pid"
    ended; expect_eq "$code" "137" "the start is killed while DAWDLE is built"
    if start "the start after the kill"; then
        line="$(said_on_stderr "TOOK THE PROGRAM DOWN")"
        [[ "$line" == *"THE WORKING RIG TOOK THE PROGRAM DOWN WHILE BUILDING VARO DAWDLE LAST TIME: OPENED ONCE MORE"* ]] \
            && pass "the start says it tries the rig again: $line" || fail "no line of a rig tried again: [$line]"
        expect_eq "$(kept_aside | wc -l)" "0" "nothing is kept aside"
        xdotool windowraise "$main"
        shot "toppled-killed-start-again"
        end_checked "the start after the kill"
        grep -q 'product="VARO DAWDLE"' "$last" && pass "the working rig is the slow rig, opened again" \
            || fail "the working rig is not the slow rig: $(head -c 400 "$last")"
    else
        fail "the start after the kill did not come up: $(head -c 400 "$work/app.err")"
        end_checked "the start after the kill"
    fi
else
    fail "the mark never named DAWDLE: $(cat "$mark" 2>/dev/null)"
    interrupt_group "$app_pid"
fi
if start "the start after that"; then
    [ -z "$(said_on_stderr "TOOK THE PROGRAM DOWN")" ] && pass "the start after that says nothing" \
        || fail "it was said again: $(said_on_stderr "TOOK THE PROGRAM DOWN")"
    end_checked "the start after that"
else
    fail "the start after that did not come up: $(head -c 400 "$work/app.err")"
fi

cp "$work/toppled-bare.moravel" "$last"

echo "-- the working rig's products get their states: TOPPLE's is stored at quitting"
stores_state "VARO TOPPLE" "the rig without states"
cp "$last" "$work/toppled.moravel"

echo "-- a start with TOPPLE's state in the working rig goes down"
if falls; then
    pass "the first start went down (exit $code)"
elif [ "$code" = "still running" ]; then
    # Handled some other way one day: the program may live, as long as the
    # next start is not locked out; falls has ended this one.
    pass "the first start lived on"
else
    fail "the first start ended with 0"
fi

echo "-- the next start tries the working rig once more: it goes down again"
if falls; then
    pass "the start that tried again went down (exit $code)"
    grep -qF 'fellBefore="VARO TOPPLE"' "$mark" && pass "its mark says it tried again after a fall on TOPPLE" \
        || fail "no mark of a rig tried again: $(cat "$mark" 2>/dev/null)"
    expect_eq "$(kept_aside | wc -l)" "0" "nothing is kept aside yet"
else
    fail "the start that tried again $([ "$code" = "still running" ] && echo "lived on" || echo "ended with 0")"
fi

echo "-- the next start sets the working rig aside and comes up with the start rig"
if start "the start after the one that went down"; then
    aside="$(find "$folder" -maxdepth 1 -name 'last TOOK THE PROGRAM DOWN *.moravel' | head -n1)"
    line="$(said_on_stderr "TOOK THE PROGRAM DOWN")"
    [[ "$line" == *"THE WORKING RIG TOOK THE PROGRAM DOWN WHILE BUILDING VARO TOPPLE: KEPT ASIDE AS $aside"* ]] \
        && pass "the line names the working rig, the product and where the rig went: $line" \
        || fail "no line naming the rig and TOPPLE: [$line] $(head -c 600 "$work/app.err")"
    [ -n "$aside" ] && cmp -s "$aside" "$work/toppled.moravel" \
        && pass "the working rig is kept aside as it was" || fail "the working rig is not kept aside whole: $(ls "$folder")"
    wait_said "status $lasting" 0 60 && pass "the status line comes back to where the rig went" \
        || fail "no lasting line: $(grep '^status' "$events" | tail -n3)"
    xdotool windowraise "$main"
    shot "toppled-start"
    end_checked "the start with the start rig"
    [ -f "$last" ] && ! grep -q "VARO TOPPLE" "$last" \
        && pass "the working rig is the start rig now" || fail "the working rig still holds TOPPLE"
else
    fail "the start after the one that went down did not come up: $(head -c 400 "$work/app.err")"
    end_checked "the start after the one that went down"
fi

echo "-- a start after that starts as always"
if start "the start after"; then
    [ -z "$(said_on_stderr "TOOK THE PROGRAM DOWN")" ] && pass "nothing more is said" \
        || fail "it was said again: $(said_on_stderr "TOOK THE PROGRAM DOWN")"
    before="$(fields_on_show)"
else
    fail "the start after did not come up: $(head -c 400 "$work/app.err")"
fi

echo "-- a second launch hands TOPPLE's rig to the running window"
cp "$work/toppled.moravel" "$rigs/T.moravel"
begun=$SECONDS
HOME="$home" run_alone timeout 60 "$app" "$rigs/T.moravel" 2>"$work/launch.err"
launch_code=$?
took=$((SECONDS - begun))
[ "$launch_code" != "0" ] && [ "$launch_code" != "124" ] \
    && pass "the launch ends non-zero (exit $launch_code)" || fail "the launch ended with $launch_code"
[ "$took" -lt 20 ] && pass "the launch ends at once ($took s)" || fail "the launch took $took s"
grep -qF "went down while it opened $rigs/T.moravel (VARO TOPPLE)" "$work/launch.err" \
    && pass "the launch says so: $(cat "$work/launch.err")" || fail "the launch did not say so: $(head -c 400 "$work/launch.err")"
ended && pass "the running window went down (exit $code)" || { fail "the running window lives on"; interrupt_group "$app_pid"; }

echo "-- the next start keeps its working rig and names the file"
if start "the start after the hand-over"; then
    line="$(said_on_stderr "TOOK THE PROGRAM DOWN")"
    [[ "$line" == *"RIG  |  T.moravel  |  TOOK THE PROGRAM DOWN WHILE BUILDING VARO TOPPLE  |  $rigs/T.moravel"* ]] \
        && pass "the line names the file and the product: $line" || fail "no line naming T.moravel: [$line] $(head -c 600 "$work/app.err")"
    [ -z "$(find "$folder" -maxdepth 1 -name 'last TOOK THE PROGRAM DOWN *.moravel' -newer "$work/toppled.moravel" -not -name "$(basename "$aside")")" ] \
        && pass "the working rig is not set aside" || fail "the working rig was set aside: $(ls "$folder")"
    cmp -s "$rigs/T.moravel" "$work/toppled.moravel" && pass "the file stays as it was" || fail "the file changed"
    xdotool windowraise "$main"
    shot "toppled-hand-over"
    end_checked "the start after the hand-over"
    [ "$(fields_on_show)" == "$before" ] && ! grep -q "VARO TOPPLE" "$last" \
        && pass "the working rig stays the one it was" || fail "the working rig changed: $(head -c 400 "$last")"
else
    fail "the start after the hand-over did not come up: $(head -c 400 "$work/app.err")"
fi

# Each skin: TOPPLE's rig down twice, then the start that keeps it aside says
# where it went on a line that stays, and THE RIG menu's KEPT ASIDE opens it.
for skin in 0 1; do
    echo "-- skin $skin: the rig kept aside is said until a rig is opened, and KEPT ASIDE opens it"
    while read -r old; do [ -n "$old" ] && rm -f "$old"; done < <(kept_aside)
    cp "$work/toppled.moravel" "$last"
    set_skin "$skin"
    for try in first again; do
        falls || fail "skin $skin: the $try start did not go down (exit $code)"
    done
    if ! start "skin $skin: the start that keeps the rig aside"; then
        fail "skin $skin: the start that keeps the rig aside did not come up: $(head -c 400 "$work/app.err")"
        continue
    fi
    aside="$(kept_aside | head -n1)"
    [ -n "$aside" ] && pass "skin $skin: kept aside as $(basename "$aside")" || fail "skin $skin: nothing kept aside"
    wait_said "status $lasting" 0 60 && pass "skin $skin: the status line comes back to where the rig went" \
        || fail "skin $skin: no lasting line: $(grep '^status' "$events" | tail -n3)"
    main="$(xdotool search --name '^VARO MORAVEL$' 2>/dev/null | tail -n1)"
    xdotool windowraise "$main"
    taken
    shot "toppled-kept-aside-line-skin$skin"
    if open_kept_aside "$skin"; then
        ended && [ "$code" != "0" ] && pass "skin $skin: KEPT ASIDE opened the rig, which took the program down again (exit $code)" \
            || { fail "skin $skin: the rig kept aside was not opened (exit $code)"; interrupt_group "$app_pid"; }
    else
        fail "skin $skin: THE RIG menu or its KEPT ASIDE did not come"
        end_checked "skin $skin: the start that keeps the rig aside"
        continue
    fi
    if start "skin $skin: the start after the rig kept aside went down"; then
        line="$(said_on_stderr "TOOK THE PROGRAM DOWN")"
        [[ "$line" == *"RIG  |  $(basename "$aside")  |  TOOK THE PROGRAM DOWN WHILE BUILDING VARO TOPPLE  |  $aside"* ]] \
            && pass "skin $skin: the next start names the rig kept aside: $line" || fail "skin $skin: [$line]"
        [ -f "$aside" ] && cmp -s "$aside" "$work/toppled.moravel" && pass "skin $skin: the rig kept aside stays as it was" \
            || fail "skin $skin: the rig kept aside changed or went"
        end_checked "skin $skin: the start after the rig kept aside went down"
        ! grep -q "VARO TOPPLE" "$last" && pass "skin $skin: the working rig stays the start rig" \
            || fail "skin $skin: the working rig holds TOPPLE"
    else
        fail "skin $skin: the start after the rig kept aside went down did not come up: $(head -c 400 "$work/app.err")"
    fi
done

echo "-- a product that breaks its own connection to the display, which stays, takes the program down: its rig is blamed"
while read -r old; do [ -n "$old" ] && rm -f "$old"; done < <(kept_aside)
rig_of "$last" SEVERED "VARO TELBAN" "VARO SEVER"
stores_state "VARO SEVER" "SEVER's rig without states"
cp "$last" "$work/severed.moravel"
for try in first second; do
    if falls; then pass "SEVER, the $try start: it went down (exit $code)"
    else fail "SEVER, the $try start did not go down (exit $code)"; fi
    [ -z "$(said_on_stderr "THE DISPLAY WENT AWAY")" ] && pass "SEVER, the $try start: it does not say the display went away" \
        || fail "SEVER, the $try start: $(said_on_stderr "THE DISPLAY WENT AWAY")"
    line="$(said_on_stderr "CONNECTION TO THE DISPLAY")"
    [ -n "$line" ] && pass "SEVER, the $try start: it says what broke: $line" || fail "SEVER, the $try start: nothing said: $(tail -n3 "$work/app.err" | tr '\n' ' ')"
    mark_names "VARO SEVER" && pass "SEVER, the $try start: its mark stays, naming SEVER" \
        || fail "SEVER, the $try start: no mark naming SEVER: $(cat "$mark" 2>/dev/null)"
done
grep -qF 'fellBefore="VARO SEVER"' "$mark" && pass "SEVER: the second start's mark says it tried again after a fall on SEVER" \
    || fail "SEVER: no mark of a rig tried again: $(cat "$mark" 2>/dev/null)"
if start "SEVER, the start after two falls"; then
    aside="$(kept_aside | head -n1)"
    line="$(said_on_stderr "TOOK THE PROGRAM DOWN")"
    [[ "$line" == *"THE WORKING RIG TOOK THE PROGRAM DOWN WHILE BUILDING VARO SEVER: KEPT ASIDE AS $aside"* ]] \
        && pass "SEVER: the start after two falls keeps the rig aside: $line" || fail "SEVER: [$line] $(head -c 600 "$work/app.err")"
    [ -n "$aside" ] && cmp -s "$aside" "$work/severed.moravel" && pass "SEVER: the working rig is kept aside as it was" \
        || fail "SEVER: the working rig is not kept aside whole: $(ls "$folder")"
    xdotool windowraise "$main"
    shot "toppled-severed-kept-aside"
    end_checked "SEVER, the start after two falls"
else
    fail "SEVER: the start after two falls did not come up: $(head -c 400 "$work/app.err")"
    program_gone || interrupt_group "$app_pid"
fi

echo
if [ "$failures" -eq 0 ]; then echo "all toppled-start window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
