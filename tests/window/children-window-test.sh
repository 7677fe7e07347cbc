#!/usr/bin/env bash
# The children the framework leaves: JUCE's X window system asks gsettings for
# the desktop's scale and theme and waits 200 ms for each answer. Here every
# gsettings answers after a second (a wrapper bound over /usr/bin/gsettings in
# a mount namespace of the test's own), so each one outlives the framework's
# wait; once every one of them has ended, the running program has no zombie
# child left.
#
# Runs as root in a mount namespace of its own (the one private-shm.sh makes);
# elsewhere it says SKIPPED.
#
# Usage: children-window-test.sh <varo-moravel> <demo-products folder> <screenshot folder>
set -uo pipefail

# shellcheck source=tests/window/private-shm.sh
source "$(dirname "$0")/private-shm.sh"
in_private_shm "a slow gsettings is bound over the system's own here" "$@"

# shellcheck source=tests/window/lib.sh
source "$(dirname "$0")/lib.sh"
begin_window_test xdotool xwininfo

if [ ! -x /usr/bin/gsettings ]; then
    echo "SKIPPED: /usr/bin/gsettings is missing (the framework runs none)"
    exit 0
fi
asked="$work/gsettings.log"
: >"$asked"
cp /usr/bin/gsettings "$work/gsettings.real"
cat >"$work/gsettings" <<EOF
#!/bin/sh
echo started >>"$asked"
sleep 1
"$work/gsettings.real" "\$@"
code=\$?
echo ended >>"$asked"
exit \$code
EOF
chmod +x "$work/gsettings"
mount --bind "$work/gsettings" /usr/bin/gsettings || { echo "FAILED: could not bind the slow gsettings"; exit 1; }

start_screen 1440x900x24
export JACK_DEFAULT_SERVER="moravel-children-none-$$"
open_in_skin "$work/home" 1 || fail "the program opened no window"

# Every gsettings started so far has ended (and one at least was started).
all_ended() {
    local started ended
    started=$(grep -c started "$asked"); ended=$(grep -c ended "$asked")
    [ "$started" -gt 0 ] && [ "$started" == "$ended" ]
}
zombies() { ps -o pid=,stat=,comm= --ppid "$app_pid" | awk '$2 ~ /^Z/' ; }
no_zombies() { [ -z "$(zombies)" ]; }

if within_seconds=60 within all_ended; then
    pass "the framework ran $(grep -c started "$asked") gsettings, each longer than it waits"
else
    fail "no gsettings ended within 60 s ($(grep -c started "$asked") started)"
fi
if within no_zombies; then
    pass "no zombie child once they have ended"
else
    fail "zombie children of the program: $(zombies | tr '\n' ' ')"
fi
kill -0 "$app_pid" 2>/dev/null && pass "the program runs on" || fail "the program ended"
end_checked "after the children"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
