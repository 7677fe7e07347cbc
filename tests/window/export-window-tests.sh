#!/usr/bin/env bash
# EXPORT TO ABLETON from THE RIG menu in the real program under Xvfb (a screen
# of 1440 x 900, the main window at scale 1), with the demo products and a
# blank Live set of the test's own under VARO_APPLICATIONS, on a "disk" that
# takes the set and its note but no stem (a file size limit):
#   - the set is written into its project folder, no stem and no half stem is;
#   - the note file says that the stems couldn't be written and promises none,
#     and says the products are to be put in by hand;
#   - the status line says what was written and where, how many stems
#     couldn't be written, and, beside that, that the desktop couldn't open
#     the set (a stand-in xdg-open that opens folders but no Live set)
#     (screenshot export-status, and export-status-line cut to the line, to
#     be looked at);
#   - with Live's blank set gone, the export says so at once, before it would
#     play any stem, and writes nothing (export-no-live-line).
#
# Usage: export-window-tests.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo import gzip
start_screen 1440x900x24

# A blank set: one track of each kind, as the export needs.
applications="$work/Applications"
templates="$applications/Ableton Live 12 Suite.app/Contents/App-Resources/Builtin/Templates"
mkdir -p "$templates"
track() {  # <tag> <id>
    echo "<$1 Id=\"$2\"><Name><EffectiveName Value=\"$1\"/><UserName Value=\"\"/></Name>"
    echo "<DeviceChain><AudioOutputRouting><Target Value=\"AudioOut/Main\"/><UpperDisplayString Value=\"Main\"/>"
    echo "<LowerDisplayString Value=\"\"/></AudioOutputRouting><Mixer><Volume><Manual Value=\"1\"/>"
    echo "<AutomationTarget Id=\"$(($2 + 10))\"/></Volume></Mixer><DeviceChain><Devices/></DeviceChain></DeviceChain></$1>"
}
{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<Ableton MajorVersion="5"><LiveSet><NextPointeeId Value="40"/><Tracks>'
    track MidiTrack 1; track AudioTrack 2; track ReturnTrack 3
    echo '</Tracks><MainTrack><DeviceChain><DeviceChain><Devices/></DeviceChain></DeviceChain></MainTrack></LiveSet></Ableton>'
} | gzip -c >"$templates/DefaultLiveSet.als"
export VARO_APPLICATIONS="$applications"

# A desktop whose opener opens folders but has no application for a Live set.
bin="$work/bin"
mkdir -p "$bin"
cat >"$bin/xdg-open" <<'EOS'
#!/bin/sh
case "$1" in *.als) exit 4 ;; esac
exit 0
EOS
chmod +x "$bin/xdg-open"

# The program on a disk of 300 kB a file: a stem of 4 bars is some 1.2 MB.
real_app="$app"
app="$work/limited-app.sh"
cat >"$app" <<EOS
#!/usr/bin/env bash
trap '' XFSZ
ulimit -f 300
export PATH="$bin:\$PATH"
exec "$real_app" "\$@"
EOS
chmod +x "$app"

home="$work/home"
if ! open_in_skin "$home" 0; then
    fail "no main window"
else
    key ctrl+o                     # THE RIG
    key Up; key Right              # EXPORT TO ABLETON, its first item
    shot "export-menu"
    from="$(said)"
    key Return                     # THE LIVE SET + 4 BARS OF STEMS

    note=""
    for _ in $(seq 600); do
        note="$(find "$home/Music" -name "ABOUT THIS EXPORT.txt" 2>/dev/null | head -n1)"
        [ -n "$note" ] && break
        sleep 0.1
    done
    # What was written and where, the stems that weren't, and beside it the set that couldn't be opened.
    exported='EXPORTED  \|  [^|]+\.als IN ~/Music/Quillmoor/VARO MORAVEL/Exports/[^|]+ Project  \|  [0-9]+ OF [0-9]+ STEMS COULDN.T BE WRITTEN  \|  [^|]+'
    if wait_said "status $exported  \|  COULD NOT OPEN [^|]+\.als: xdg-open FAILED \(EXIT 4\)" "$from" 60; then
        pass "the export is said, and the set that couldn't be opened beside it"
    else
        fail "the status after the export: $(grep '^status' "$events" | tail -n 3)"
    fi
    taken  # the export has ended and the status line is painted
    shot "export-status"
    import -window root -crop 800x24+$((wx + 190))+$((wy + 44)) "$shots/export-status-line.png"

    if [ -z "$note" ]; then
        fail "no export was written"
    else
        project="$(dirname "$note")"
        pass "exported into $(basename "$project")"
        sets="$(find "$project" -maxdepth 1 -name '*.als' | wc -l)"
        expect_eq "$sets" "1" "one Live set beside the note"
        expect_eq "$(find "$project/STEMS" -type f | wc -l)" "0" "no stem and no half stem on the full disk"
        text="$(tr -d '\r' <"$note")"
        grep -q "^STEMS: none; the [0-9]* WAVs of 4 bars couldn't be written.$" <<<"$text" \
            && pass "the note says no stem was written" || fail "the note's stems line: $(grep '^STEMS' <<<"$text")"
        grep -q "STEMS COULDN'T BE WRITTEN (.*): the disk was full" <<<"$text" \
            && pass "the note says why" || fail "no note on the stems: $text"
        grep -q "one WAV per strip" <<<"$text" && fail "the note promises stems it hasn't" || pass "no stem promised"
        grep -q "with its sound" <<<"$text" && fail "the note promises the products' sound" || pass "no sound promised"
        grep -q "put each in by hand" <<<"$text" && pass "the note says what to put in by hand" || fail "the set line: $text"
    fi

    # Without Live's blank set: said at once, nothing played, nothing made.
    mv "$applications/Ableton Live 12 Suite.app" "$work/Ableton Live away.app"
    projects="$(find "$home/Music" -name '* Project' -type d | wc -l)"
    from="$(said)"
    key ctrl+o; key Up; key Right
    key Return
    if wait_said "status EXPORT TO ABLETON  \|  ABLETON LIVE WASN.T FOUND IN $applications" "$from"; then
        pass "no Live is said"
    else
        fail "no word of the missing Live: $(grep '^status' "$events" | tail -n 3)"
    fi
    said_since "status .*PLAYING.*" "$from" && fail "it said it played the stems first" || pass "nothing said of playing"
    taken
    import -window root -crop 800x24+$((wx + 190))+$((wy + 44)) "$shots/export-no-live-line.png"
    expect_eq "$(find "$home/Music" -name '* Project' -type d | wc -l)" "$projects" "no export folder made"
    end_checked "export"
fi

echo
if [ "$failures" -eq 0 ]; then echo "all export window tests passed; screenshots in $shots"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
