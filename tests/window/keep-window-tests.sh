#!/usr/bin/env bash
# What the program keeps, in the real program under Xvfb with the demo products:
#   - a working rig that can't be read is kept aside in the settings folder,
#     said at start, and never written over;
#   - a read-only settings folder and a read-only settings.xml are said at
#     start; the file and its mode stay as they were after quitting;
#   - the settings folder turns read-only (skin VARO), or its disk fills up
#     (a small tmpfs, as root; skin MORAVEL), while the program runs: an
#     edit (a click on TELBAN's lamp) is said at once not to be kept, and
#     why; the line stands (it comes back after UNDO's); once there is room
#     again the next edit is kept, said so, and the line goes; a quit with
#     the fault says why on the error stream; last.moravel stays whole;
#   - a rig file, the working rig and settings.xml that are links into
#     another folder: SAVE and quitting write the files they point to, and
#     the links stay;
#   - SAVE and quitting killed at the rename (strace's fault injection): the
#     old file stays whole, and the next start clears the temporary file;
#   - SAVE and quitting killed at random moments: every file read back is the
#     old or the new whole rig, and the next start leaves no temporary file.
# What is said at start is read from the program's error stream (it writes
# the status line there too); screenshots show it on the status line.
#
# Usage: keep-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# The full disk is a small tmpfs over the settings folder: as root, the whole
# test runs in a mount namespace of its own, which goes with it.
if [ -z "${VARO_KEEP_NAMESPACE:-}" ] && [ "$(id -u)" == 0 ] && unshare -m --propagation private true 2>/dev/null; then
    exec env VARO_KEEP_NAMESPACE=1 unshare -m --propagation private bash "$0" "$@"
fi

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import python3
start_screen 1440x900x24

home="$work/home"
install_demo "$home"
settings="$(settings_file "$home")"
folder="$(dirname "$settings")"
rigs="$home/Music/Quillmoor/VARO MORAVEL/Rigs"
synced="$work/synced"
mkdir -p "$folder" "$rigs" "$synced"

write_rig() {  # <file> <name>
    cat >"$1" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<RIG name="$2" tempo="97" version="1">
  <FIELDS>
    <FIELD uid="00000000c1" product="VARO ZANT" format="VST3" kind="INSTRUMENT" on="1" level="0.5"/>
  </FIELDS>
  <GATES>
    <GATE uid="00000000d1" kind="audio" src="field:00000000c1" dst="out:1" on="1" amount="1.0" channel="0" transpose="0" loop="0"/>
  </GATES>
  <LEARN>
    <LINK cc="7" channel="1" target="master"/>
  </LEARN>
</RIG>
EOF
}
write_settings() {  # <file> [rigFile path]
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<PROPERTIES>'
        [ -n "${2:-}" ] && echo "  <VALUE name=\"rigFile\" val=\"$2\"/>"
        echo '</PROPERTIES>'
    } >"$1"
}
# A whole rig file: XML that parses, with a RIG root. Read by the interpreter
# itself: a python3 that is a version manager's shim takes most of a second
# to start, and the checks run after every kill.
python="$(python3 -c 'import sys; print(sys.executable)')"
whole_rig() { "$python" -c 'import sys, xml.etree.ElementTree as E; sys.exit(0 if E.parse(sys.argv[1]).getroot().tag == "RIG" else 1)' "$1" 2>/dev/null; }
is_link() { [ -L "$1" ]; }
mode_of() { stat -c %a "$1"; }
temporaries() { find "$folder" "$rigs" -maxdepth 1 -name '.*_temp*' 2>/dev/null | wc -l; }

# Starts the program and waits until its rig is built and painted (wait_ready,
# lib.sh): what it says at start is on the screen by then.
start() {
    : >"$work/app.err"
    start_for_main "$home"
    [ -n "$main" ] || return 1
    xdotool windowraise "$main"; xdotool windowfocus "$main" 2>/dev/null
    wait_ready
}
# Waits up to 30 s for a line on the program's error stream.
said_on_stderr() { local _; for _ in $(seq 300); do grep -qF "$1" "$work/app.err" && return 0; sleep 0.1; done; return 1; }
# Keys, each taken by the program (taken, lib.sh).
keys() { local k; for k in "$@"; do xdotool key "$k"; taken || return 1; done; }
# Waits up to 30 s, nudging now and then, for a check to hold: a save ends
# after the key that asked for it is taken.
fresh() { rm -rf "$folder" "$rigs" "$synced"; mkdir -p "$folder" "$rigs" "$synced"; }

echo "-- a working rig that can't be read"
fresh
write_rig "$work/whole" "CUT"
head -c 200 "$work/whole" >"$folder/last.moravel"
cp "$folder/last.moravel" "$work/cut.copy"
write_settings "$settings"
if start; then
    if said_on_stderr "THE WORKING RIG COULD NOT BE READ: KEPT ASIDE AS $folder/last UNREADABLE "; then
        pass "it says at start that the working rig could not be read, and where it is"
    else
        fail "nothing said of the unreadable working rig: $(cat "$work/app.err")"
    fi
    shot "keep-unreadable-working-rig"
    aside="$(find "$folder" -maxdepth 1 -name 'last UNREADABLE *.moravel' | head -n1)"
    [ -n "$aside" ] && cmp -s "$aside" "$work/cut.copy" && pass "the unreadable rig is kept aside as it was" \
        || fail "the unreadable rig was not kept aside whole"
    end_checked "unreadable working rig"
    cmp -s "$aside" "$work/cut.copy" && pass "quitting left the rig kept aside as it was" || fail "the rig kept aside was written"
    whole_rig "$folder/last.moravel" && pass "quitting wrote a working rig of its own" || fail "no whole working rig after quitting"
else
    fail "unreadable working rig: no main window"
fi

echo "-- a working rig that can't be read, read-only"
fresh
head -c 200 "$work/whole" >"$folder/last.moravel"
chmod 444 "$folder/last.moravel"
write_settings "$settings"
if start; then
    said_on_stderr "THE WORKING RIG COULD NOT BE READ: KEPT ASIDE AS " && pass "read-only: it says the working rig was kept aside" \
        || fail "read-only: nothing said of the unreadable working rig"
    ! grep -q "IS READ-ONLY" "$work/app.err" && pass "read-only: a rig kept aside is no working rig that can't be kept" \
        || fail "read-only: it says the working rig can't be kept, though a new one will be: $(grep "READ-ONLY" "$work/app.err")"
    end_checked "unreadable read-only working rig"
    aside="$(find "$folder" -maxdepth 1 -name 'last UNREADABLE *.moravel' | head -n1)"
    [ -n "$aside" ] && expect_eq "$(mode_of "$aside")" "444" "read-only: the rig kept aside keeps its mode"
    whole_rig "$folder/last.moravel" && pass "read-only: quitting wrote a working rig of its own" \
        || fail "read-only: no whole working rig after quitting"
else
    fail "unreadable read-only working rig: no main window"
fi

echo "-- a read-only settings.xml"
fresh
write_settings "$settings"
chmod 444 "$settings"
cp "$settings" "$work/settings.copy"
if start; then
    said_on_stderr "settings.xml IS READ-ONLY: THE SETTINGS CAN'T BE KEPT  |  $settings" \
        && pass "it says at start that the settings can't be kept" || fail "nothing said of the read-only settings.xml"
    shot "keep-read-only-settings"
    end_checked "read-only settings.xml"
    cmp -s "$settings" "$work/settings.copy" && pass "the read-only settings.xml is as it was" \
        || fail "the read-only settings.xml was written"
    expect_eq "$(mode_of "$settings")" "444" "settings.xml keeps its mode"
else
    fail "read-only settings.xml: no main window"
fi
chmod 644 "$settings"

echo "-- a read-only settings folder"
fresh
write_settings "$settings"
write_rig "$folder/last.moravel" "KEPT"
cp "$settings" "$work/settings.copy"; cp "$folder/last.moravel" "$work/last.copy"
chmod 555 "$folder"
if start; then
    said_on_stderr "THE SETTINGS FOLDER CAN'T BE WRITTEN: THE SETTINGS AND THE WORKING RIG WON'T BE KEPT  |  $folder" \
        && pass "it says at start that the settings folder can't be written" || fail "nothing said of the read-only folder"
    shot "keep-read-only-settings-folder"
    end_checked "read-only settings folder"
    cmp -s "$settings" "$work/settings.copy" && cmp -s "$folder/last.moravel" "$work/last.copy" \
        && pass "the files in the read-only folder are as they were" || fail "a file in the read-only folder was written"
    expect_eq "$(find "$folder" -name '*_temp*' | wc -l)" "0" "nothing left in the read-only folder"
else
    fail "read-only settings folder: no main window"
fi
chmod 755 "$folder"

# The working rig turns unkeepable while the program runs, on AGUA PRIMERA
# (the start rig): each edit is a click on TELBAN's lamp.
# shellcheck source=tests/window/status-line.sh
source "$here/status-line.sh"
telban_lamp=(324 366)
telban_on() {  # <rig file>: TELBAN's "on", or nothing when the file is no whole rig
    "$python" - "$1" <<'PY' 2>/dev/null
import sys, xml.etree.ElementTree as E
fields = [f for f in E.parse(sys.argv[1]).getroot().iter("FIELD") if f.get("product") == "VARO TELBAN"]
print(fields[0].get("on") if fields else "")
PY
}
ere() { sed -e 's/[][\.|$(){}?+*^]/\\&/g' <<<"$1"; }  # a text as a pattern of wait_said's
lamp() {  # <label>: a click on TELBAN's lamp, which the program takes as an edit
    local from; from="$(said)"
    click "${telban_lamp[@]}"
    wait_said "edit [0-9]+" "$from" || { fail "$1: the lamp's click made no edit"; return 1; }
}
fill() { head -c 8M /dev/zero >"$folder/filler" 2>/dev/null; true; }
unfill() { rm -f "$folder/filler"; }
close_folder() { chmod 555 "$folder"; }
open_folder() { chmod 755 "$folder"; }

cant_be_kept() {  # <label> <skin> <fault> <mend> <why>
    local label="$1" skin="$2" fault="$3" mend="$4" why="$5" from line
    line="THE WORKING RIG CAN'T BE KEPT  |  $why  |  $folder/last.moravel"
    cat >"$settings" <<EOS
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="skin" val="$skin"/>
</PROPERTIES>
EOS
    start || { fail "$label: no main window"; return; }
    read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    status_still "$label-blank"

    # An edit kept while all is well: TELBAN off.
    from="$(said)"
    lamp "$label" || return
    wait_said "kept [0-9]+" "$from" || { fail "$label: the first edit was not kept"; return; }
    expect_eq "$(telban_on "$folder/last.moravel")" "0" "$label: the working rig keeps the edit made while all is well"
    cp "$folder/last.moravel" "$work/kept.before"

    # The fault, and an edit (TELBAN on): said at once, with why.
    "$fault"
    from="$(said)"
    lamp "$label" || return
    if wait_said "status $(ere "$line")" "$from"; then pass "$label: it says at once: $line"
    else fail "$label: nothing said of the working rig that can't be kept: $(grep '^status' "$events" | tail -n2)"; fi
    taken
    shot "keep-cant-be-kept-$skin"
    status_cut "$label-line"; cp "$work/$label-line.png" "$shots/keep-cant-be-kept-line-$skin.png"
    cmp -s "$folder/last.moravel" "$work/kept.before" && pass "$label: last.moravel stays whole as it was" \
        || fail "$label: last.moravel changed while it couldn't be kept"

    # It stands: after UNDO's line it comes back (UNDO and REDO are edits, not kept either).
    from="$(said)"
    key ctrl+z
    wait_said "status UNDO  \|  .*" "$from" || fail "$label: UNDO said nothing"
    from="$(said)"
    if wait_said "status $(ere "$line")" "$from"; then pass "$label: the line comes back after UNDO's"
    else fail "$label: the line did not come back after UNDO's"; fi
    key ctrl+shift+z

    # Room again: the next edits are kept, said so, and the line goes (a
    # write tried again by itself may come first, as the room comes).
    from="$(said)"
    "$mend"
    key ctrl+z; key ctrl+shift+z
    wait_said "kept [0-9]+" "$from" || fail "$label: nothing kept once there was room again"
    wait_said "status $(ere "THE WORKING RIG IS KEPT AGAIN  |  $folder/last.moravel")" "$from" \
        && pass "$label: it says the working rig is kept again" || fail "$label: nothing said of the working rig kept again"
    # A write tried again by itself may come between the undo and the redo:
    # the redo is kept a moment later.
    telban_kept_on() { [ "$(telban_on "$folder/last.moravel")" = 1 ]; }
    within telban_kept_on
    expect_eq "$(telban_on "$folder/last.moravel")" "1" "$label: the working rig keeps the edit made while it couldn't be"
    back_to status_cut "$label-blank" && pass "$label: the line goes" || fail "$label: the status line did not go blank"

    # The fault again (said again), and a quit: the error stream says why.
    "$fault"
    cp "$folder/last.moravel" "$work/kept.before"
    from="$(said)"
    lamp "$label" || return
    wait_said "status $(ere "$line")" "$from" && pass "$label: a second fault is said again" || fail "$label: the second fault was not said"
    end_checked "$label"
    said_on_stderr "VARO MORAVEL  |  COULD NOT SAVE  |  $folder/last.moravel  |  $why" \
        && pass "$label: the quit says why it could not save" \
        || fail "$label: the quit's line: $(grep 'COULD NOT SAVE' "$work/app.err")"
    cmp -s "$folder/last.moravel" "$work/kept.before" && pass "$label: last.moravel stays whole after the quit" \
        || fail "$label: last.moravel changed at the quit"
    "$mend"
}

echo "-- the settings folder turns read-only while the program runs"
fresh
cant_be_kept "read-only" 0 close_folder open_folder "THE FOLDER IS READ-ONLY"

echo "-- the disk of the settings folder fills up while the program runs"
fresh
if [ -n "${VARO_KEEP_NAMESPACE:-}" ] && mount -t tmpfs -o size=4m tmpfs "$folder"; then
    cant_be_kept "full" 1 fill unfill "THE DISK IS FULL"
    umount "$folder"
else
    echo "SKIPPED: a small disk for the settings folder needs root and a mount namespace"
fi

echo "-- links into another folder"
fresh
write_rig "$synced/L.moravel" "L"
write_rig "$synced/last.moravel" "L"
write_settings "$synced/settings.xml" "$rigs/L.moravel"
ln -s "$synced/L.moravel" "$rigs/L.moravel"
ln -s "$synced/last.moravel" "$folder/last.moravel"
ln -s "$synced/settings.xml" "$settings"
cp "$synced/L.moravel" "$work/L.before"
cp "$synced/settings.xml" "$work/settings.before"
if start; then
    keys ctrl+s
    saved_through() { whole_rig "$synced/L.moravel" && ! cmp -s "$synced/L.moravel" "$work/L.before"; }
    within saved_through && pass "SAVE wrote the file the link points to" || fail "SAVE did not write the linked file"
    is_link "$rigs/L.moravel" && pass "the rig's link stays" || fail "SAVE replaced the rig's link"
    shot "keep-save-through-link"
    end_checked "links"
    is_link "$folder/last.moravel" && whole_rig "$synced/last.moravel" && grep -q 'name="L"' "$synced/last.moravel" \
        && pass "quitting wrote the working rig through its link" || fail "the working rig's link was not written through"
    is_link "$settings" && grep -q "name=\"rigFile\" val=\"$rigs/L.moravel\"" "$synced/settings.xml" \
        && pass "quitting wrote the settings through their link" || fail "the settings' link was not written through"
    expect_eq "$(find "$synced" -name '*_temp*' | wc -l)" "0" "nothing left beside the linked files"
else
    fail "links: no main window"
fi

# Kills at the rename: strace stops the program as it renames onto the file.
if command -v strace >/dev/null 2>&1; then
    killed_at_rename() {  # <label> <file> <how to save: quit or ctrl+s>
        local label="$1" target="$2" how="$3"
        cp "$target" "$work/target.before"
        : >"$work/app.err"
        # A start and a quit first, so that the settings folder holds all it
        # keeps: then the save asked for is the first rename of the next run.
        # (strace's -P can't pick the rename by its target: it looks at the
        # first path alone.)
        if start; then end_checked "$label, first start"; else fail "$label: no main window"; return; fi
        cp "$target" "$work/target.before"
        : >"$work/app.err"
        : >"$events"
        HOME="$home" VARO_TEST_EVENTS="$events" start_in_group "$work/app.out" "$work/app.err" strace -f -qq -o /dev/null \
            -e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:signal=KILL:when=1 "$app"
        if ! find_main 300 0.1; then fail "$label: no main window"; interrupt_group "$group_pid"; return; fi
        local pid="$group_pid"
        wait_ready "$label"
        # strace itself stops tracing on SIGINT: the quit goes to the program.
        # (The key is not waited for: the program is killed as it saves.)
        if [ "$how" == quit ]; then kill -INT "$(pgrep -P "$pid" | head -n1)"; else xdotool windowfocus "$main" 2>/dev/null; xdotool key ctrl+s; fi
        if ! ended_within "$pid" 30; then
            fail "$label: the program was not stopped at the rename within 30 s"; interrupt_group "$pid"; return
        fi
        wait "$pid"; local code=$?
        kill -KILL -- "-$pid" 2>/dev/null; group_pid=""
        expect_eq "$code" "137" "$label: killed at the rename"
        cmp -s "$target" "$work/target.before" && pass "$label: the old file is whole" || fail "$label: the old file changed"
        local stem; stem="$(basename "$target" .moravel)"
        [ -n "$(find "$(dirname "$target")" -maxdepth 1 -name ".${stem}_temp*.moravel")" ] \
            && pass "$label: the killed write left its temporary file" \
            || fail "$label: no temporary file left (the kill came elsewhere)"

        if start; then
            within test "$(temporaries)" -eq 0 && pass "$label: the next start cleared the temporary file" \
                || fail "$label: the temporary file is still there"
            ! grep -q "COULD NOT BE READ" "$work/app.err" && pass "$label: the next start read the working rig" \
                || fail "$label: the working rig was unreadable"
            end_checked "$label, next start"
            whole_rig "$target" && pass "$label: the file is a whole rig" || fail "$label: the file is no whole rig"
        else
            fail "$label: no main window at the next start"
        fi
    }

    echo "-- quitting killed at the working rig's rename"
    fresh
    write_rig "$folder/last.moravel" "W"
    write_settings "$settings"
    killed_at_rename "quit killed at the rename" "$folder/last.moravel" quit

    echo "-- SAVE killed at the rig file's rename"
    fresh
    write_rig "$rigs/S.moravel" "S"
    write_rig "$folder/last.moravel" "S"
    write_settings "$settings" "$rigs/S.moravel"
    killed_at_rename "SAVE killed at the rename" "$rigs/S.moravel" ctrl+s
else
    echo "SKIPPED: the kills at the rename need strace (scripts/setup.sh installs it)"
fi

echo "-- SAVE and quitting killed at random moments"
fresh
write_rig "$rigs/R.moravel" "R"
write_rig "$folder/last.moravel" "R"
cp "$rigs/R.moravel" "$work/R.first"
write_settings "$settings" "$rigs/R.moravel"
before_kills="$failures"
for try in $(seq 6); do
    if ! start; then fail "random kill $try: no main window"; interrupt_group "$group_pid"; continue; fi
    pid="$group_pid"
    keys ctrl+s
    # The saves and the quit, and a kill somewhere among them: the keys are
    # not waited for, and the pause is the random moment of the kill.
    if [ $((try % 2)) == 0 ]; then xdotool key ctrl+s ctrl+s; else kill -INT "$pid"; fi
    sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
    kill -KILL -- "-$pid" 2>/dev/null; wait "$pid" 2>/dev/null; group_pid=""
    for f in "$rigs/R.moravel" "$folder/last.moravel"; do
        whole_rig "$f" && grep -q 'name="R"' "$f" || fail "random kill $try: $(basename "$f") is not a whole rig"
    done
done
[ "$failures" -eq "$before_kills" ] && pass "random kills: every rig file read back whole"
if start; then
    within test "$(temporaries)" -eq 0 && pass "random kills: the next start left no temporary file" \
        || fail "random kills: temporary files stay: $(find "$folder" "$rigs" -name '.*_temp*')"
    end_checked "after the random kills"
fi

echo
if [ "$failures" -eq 0 ]; then echo "all keeping window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
