#!/usr/bin/env bash
# Takes at the program's edges, through a JACK server of this test's own (the
# dummy driver) in a private /dev/shm, on a rig of one TELBAN:
#   - REC armed and then a quit: the take never started, so nothing of it is
#     left in Takes/; its folder is named after the rig in upper case, with
#     letters beyond Latin-1; the header, enlarged, in both phases of REC's
#     blink (rec-armed-a and -b, to be looked at);
#   - REC, SPACE: once the take records, the status line says so (no longer
#     that it is armed; take-recording-header, to be looked at);
#   - REC, SPACE, and the program killed (SIGKILL) 2 to 5 s into the take:
#     the take folder still holds its open-take mark; a start with Takes/
#     mounted read-only leaves every file byte for byte and the mark, and
#     says on the status line and on stderr which take it couldn't mend and
#     why (screenshot take-unmended-status, to be looked at); the next start,
#     on a writable disk again, mends the take's WAV files (each header gives
#     the whole frames its file holds; a frame the kill cut in the middle
#     stays in the file, outside the sizes, and the sound recorded is there),
#     removes the mark, and names the take on the status line, with how far
#     apart its files end when they don't end together (screenshots
#     take-mended-status-1 to 3, to be looked at);
#   - REC, SPACE on a rig of two TELBANs, and a second launch with another rig
#     file, which the running window opens: the take ends where the rig
#     changed, every file whole up to there and all of the same length, no
#     open-take mark left, and the status line says so (the program's
#     "status" lines; screenshot take-rig-changed-status, to be looked at).
#
# Runs as root in a mount namespace of its own with a tmpfs on /dev/shm: a
# JACK client killed mid-run would otherwise leave libjack's database on the
# machine broken for every later client.
#
# Usage: take-kill-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "a JACK client is killed here" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import convert python3
export JACK_DEFAULT_SERVER="moravel-take-$$"
# shellcheck source=tests/window/jack.sh
source "$here/jack.sh"
require_jack_tools
stop_on_exit

start_screen 1440x900x24
start_server
pass "a JACK server of its own in a private /dev/shm"

home="$work/home"
takes="$home/Music/Quillmoor/VARO MORAVEL/Takes"
folder="$home/.config/Quillmoor/VARO MORAVEL"
mkdir -p "$folder"
rig_file "Łódź cut" 120 >"$folder/last.moravel" <<'EOF'
<FIELD uid="t" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="0.8"/>
<GATE uid="g" kind="audio" src="field:t" dst="out:1" on="1" amount="1.0" channel="0" transpose="0"/>
EOF

rec_x=849   # REC on the design surface in skin 1 (right of PLAY)

# Waits up to <seconds> for a command to succeed; false when it never did.
wait_for() {  # <seconds> <command...>
    local seconds="$1"; shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
mark=".moravel-take-open"
marks() { find "$takes" -name "$mark" 2>/dev/null | wc -l; }
take_folders() { find "$takes" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | wc -l; }
has_take() { [ "$(take_folders)" -ge 1 ]; }
# True when every WAV of the take holds sound beyond its header.
recording() {
    local f n=0
    while IFS= read -r -d '' f; do
        [ "$(stat -c %s "$f")" -gt 48104 ] || return 1
        n=$((n + 1))
    done < <(find "$takes" -name '*.wav' -print0)
    [ "$n" -ge 2 ]
}


# Each WAV: "<name> <file length> <RIFF size> <data size> <frames a reader finds>".
headers() {
    python3 - "$takes" <<'PY'
import os, struct, sys, wave
for root, _, files in os.walk(sys.argv[1]):
    for name in sorted(f for f in files if f.endswith(".wav")):
        path = os.path.join(root, name)
        data = open(path, 'rb').read()
        riff = struct.unpack('<I', data[4:8])[0] if len(data) >= 8 else -1
        size = struct.unpack('<I', data[100:104])[0] if len(data) >= 104 else -1
        print(f"{name}|{len(data)}|{riff}|{size}|{(len(data) - 104) // 6}")
PY
}

#==============================================================================
echo "-- REC armed, then quit"
if ! open_in_skin "$home" 1; then fail "no main window"; exit 1; fi
xdotool windowfocus --sync "$main"
click "$rec_x" 29   # REC, the click taken and painted
wait_for 60 has_take && pass "REC armed a take" || fail "REC made no take folder within 60 s"
expect_eq "$(find "$takes" -mindepth 1 -maxdepth 1 -type d -name 'ŁÓDŹ CUT *' | wc -l)" "1" \
    "the armed take's folder is named after the rig in upper case"
# REC blinks on the program's own clock, every 0.4 s: the header is grabbed
# until it differs from the first picture, and that grab is the other phase.
xdotool mousemove $((wx + 600)) $((wy + 700)); taken $((wx + 600)) $((wy + 700))
header_grab() { import -window root -crop "820x40+$((wx + 140))+$((wy + 8))" +repage -depth 8 "$work/header-$1.ppm"; }  # <a|b>
header_grab a
blinked=""
for _ in $(seq 300); do
    header_grab b
    cmp -s "$work/header-a.ppm" "$work/header-b.ppm" || { blinked=1; break; }
done
[ -n "$blinked" ] && pass "REC armed blinks" || fail "REC armed did not blink within 300 looks"
for phase in a b; do
    convert "$work/header-$phase.ppm" -scale 200% "$shots/rec-armed-$phase.png"
done
end_checked "armed"
expect_eq "$(take_folders)" "0" "a take that never started leaves nothing in Takes/ at quit"

# The program on the working rig, REC and SPACE: a take that records.
# The status line then says so, no longer that the take is armed.
start_a_take() {
    if ! open_in_skin "$home" 1; then fail "no main window"; exit 1; fi
    xdotool windowfocus --sync "$main"
    local from; from="$(said)"
    click "$rec_x" 29   # REC, the click taken and painted
    wait_for 60 has_take || fail "REC made no take folder within 60 s"
    xdotool key space
    wait_for 30 recording
    recording && pass "the take records (every file holds more than a second)" \
        || fail "the take did not start recording within 30 s (no JACK device?)"
    wait_said "status REC  \|  RECORDING  \|  .*" "$from" \
        && pass "the status line says the take records" \
        || fail "the status line did not say within 30 s that the take records: $(grep '^status ' "$events" | tail -n 3 | tr '\n' ' ')"
    import -window root "$work/recording.png"
    convert "$work/recording.png" -crop "1180x66+$wx+$wy" +repage -scale 150% "$shots/take-recording-header.png"
}

#==============================================================================
echo "-- killed during a take"
start_a_take
sleep $((2 + RANDOM % 3))     # a kill at a moment of the take's own
kill -KILL -- "-$group_pid"; wait "$group_pid" 2>/dev/null; group_pid=""
pass "the program was killed during the take"
echo "before the next start (name|length|RIFF size|data size|frames held):"
headers | sed 's/^/  /'
expect_eq "$(marks)" "1" "the killed take's folder holds its open-take mark"
cut_take="$(basename "$(find "$takes" -mindepth 1 -maxdepth 1 -type d | head -n1)")"

# A start with the take's disk read-only (Takes/ bound over itself read-only,
# in this test's mount namespace): nothing changes, and the start says so.
sums() { find "$takes" -type f -print0 | sort -z | xargs -0 sha256sum; }
before="$(sums)"
mount --bind "$takes" "$takes" && mount -o remount,bind,ro "$takes" \
    || { fail "Takes/ could not be made read-only"; exit 1; }
start_checked "$home"
find_main 150 0.2 || { fail "no main window on a read-only disk"; exit 1; }
read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
unmended="TAKE  \|  CUT SHORT, COULDN'T BE MENDED: ${cut_take//./\\.} \(READ-ONLY FILE SYSTEM\)  \|  LEFT AS IT IS: THE NEXT START TRIES AGAIN"
# (Other lines of the start may stand beside it.)
beside="(.*  \|  )?"
if wait_said "status $beside$unmended(  \|  .*)?" 0 60; then
    pass "the start says which take it couldn't mend, and why"
else
    fail "the start did not say within 60 s that it couldn't mend $cut_take"
    grep '^status ' "$events" | sed 's/^/  /'
fi
shot take-unmended
convert "$shots/take-unmended.png" -crop "1180x30+$wx+$((wy + 40))" +repage -scale 150% \
    "$shots/take-unmended-status.png" 2>/dev/null
grep -Eq "^VARO MORAVEL  \|  $beside$unmended(  \|  .*)?$" "$work/app.err" && pass "and says it on stderr" \
    || fail "stderr does not name the take that couldn't be mended: $(head -c 600 "$work/app.err")"
end_checked "read-only disk"
expect_eq "$(sums)" "$before" "every file of the take is left as it was"
expect_eq "$(marks)" "1" "the take keeps its open-take mark for a later start"
umount "$takes" || { fail "Takes/ could not be made writable again"; exit 1; }

# The status line says it for 6 s from the start: screenshots as soon as the
# window is there (1), once it has painted its products (2) and once it has
# taken a move of the pointer (3).
mended_shot() {  # <n>
    shot "take-mended-$1"
    convert "$shots/take-mended-$1.png" -crop "1180x30+$wx+$((wy + 40))" +repage -scale 150% \
        "$shots/take-mended-status-$1.png" 2>/dev/null
}
start_checked "$home"
find_main 150 0.2 || { fail "no main window after the kill"; exit 1; }
read -r wx wy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
mended_shot 1
wait_ready "after the kill" && mended_shot 2
taken $((wx + 600)) $((wy + 700)) && mended_shot 3
echo "after the next start:"
headers | sed 's/^/  /'
while IFS='|' read -r name length riff size frames; do
    expect_eq "$riff $size" "$((96 + frames * 6)) $((frames * 6))" "$name: the header gives the whole frames the file holds"
    [ "$frames" -gt 48000 ] && pass "$name keeps more than a second of sound ($frames frames)" \
        || fail "$name holds $frames frames"
done < <(headers)
expect_eq "$(marks)" "0" "the mended take's mark is gone"
# The files of the take end together, or the start says how far apart.
spread="$(headers | awk -F'|' 'NR == 1 {lo = $5; hi = $5} {if ($5 < lo) lo = $5; if ($5 > hi) hi = $5} END {print hi - lo}')"
case "$spread" in
    0) apart="" ;;
    1) apart=" \(ITS FILES END UP TO 1 FRAME APART\)" ;;
    *) apart=" \(ITS FILES END UP TO $spread FRAMES APART\)" ;;
esac
mended="TAKE  \|  CUT SHORT, MENDED: ${cut_take//./\\.}$apart  \|  IN MY TAKES \(THE RIG MENU\)"
said_since "status $beside$mended(  \|  .*)?" 0 && pass "the status line names the mended take (its files $spread frames apart)" \
    || fail "the status line did not say [$mended]: $(grep '^status ' "$events" | head -n3 | tr '\n' ' ')"
end_checked "mended"

#==============================================================================
echo "-- another rig opened during a take"
rm -rf "$takes"
rigs="$work/rigs"
mkdir -p "$rigs"
rig_file Two 120 >"$folder/last.moravel" <<'EOF'
<FIELD uid="t" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="0.8"/>
<FIELD uid="u" product="VARO TELBAN" format="VST3" kind="INSTRUMENT" on="1" level="0.5"/>
<GATE uid="g" kind="audio" src="field:t" dst="out:1" on="1" amount="1.0" channel="0" transpose="0"/>
<GATE uid="h" kind="audio" src="field:u" dst="out:1" on="1" amount="1.0" channel="0" transpose="0"/>
EOF
sed 's/name="Two"/name="Other"/; /uid="u"/d; /uid="h"/d' "$folder/last.moravel" >"$rigs/Other.moravel"

start_a_take
expect_eq "$(find "$takes" -name '*.wav' | wc -l)" "3" "the take records a file for each field and one of the whole mix"
# Into its second bar (a bar is 2 s at 120 BPM and 48 kHz), so that the bar
# the status line names is one of the take's own.
past_bar_2() {
    local f
    while IFS= read -r -d '' f; do
        [ "$(stat -c %s "$f")" -gt $((104 + 6 * 48000 * 5 / 2)) ] || return 1
    done < <(find "$takes" -name '*.wav' -print0)
}
wait_for 30 past_bar_2 || fail "the take did not reach its second bar within 30 s"

# The second launch hands the rig file over to the running window.
from="$(said)"
HOME="$home" run_alone timeout 30 "$app" "$rigs/Other.moravel"
wait_ready_since "$from" "Other handed over"
changed='TAKE  \|  [0-9]+\.[0-9] BARS  \|  TWO [^|]+  \|  IN MY TAKES \(THE RIG MENU\)  \|  THE RIG CHANGED AT BAR ([2-9]|[1-9][0-9]+)\.[1-4]'
if wait_said "status $changed" "$from"; then
    pass "the status line says the take ended where the rig changed"
else
    fail "the status line did not say within 30 s that the take ended where the rig changed"
fi
echo "the status line since the second launch:"
tail -n +"$((from + 1))" "$events" | grep '^status ' | sed 's/^/  /'
shot take-rig-changed
convert "$shots/take-rig-changed.png" -crop "1180x30+$wx+$((wy + 40))" +repage -scale 150% \
    "$shots/take-rig-changed-status.png" 2>/dev/null
expect_eq "$(marks)" "0" "the take that ended as the rig changed leaves no open-take mark"
echo "after the rig changed (name|length|RIFF size|data size|frames held):"
headers | sed 's/^/  /'
lengths=""
while IFS='|' read -r name length riff size frames; do
    expect_eq "$length $riff $size" "$((104 + frames * 6)) $((96 + frames * 6)) $((frames * 6))" \
        "$name: whole, its header gives the frames it holds"
    lengths="$lengths $frames"
done < <(headers)
expect_eq "$(echo "$lengths" | tr ' ' '\n' | sed '/^$/d' | sort -u | wc -l)" "1" \
    "every file of the take has the same length in frames ($lengths )"
# The take is closed: what its files hold no longer grows.
before="$(headers)"
taken $((wx + 600)) $((wy + 700))
expect_eq "$(headers)" "$before" "the files no longer grow once the rig changed"
end_checked "rig changed"

echo
if [ "$failures" -eq 0 ]; then echo "take screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
