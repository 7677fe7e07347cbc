#!/usr/bin/env bash
# scripts/setup.sh on a machine where another package manager run holds apt's
# lock: it says it waits, waits, and goes on once the lock is free; it gives
# up with apt's own message when the lock stays taken past its bound, and
# fails at once on any other error. apt-get, dpkg-query and sudo are stand-ins
# on the PATH (every package missing; apt-get fails with apt's lock message
# while a count lasts), so nothing is installed and no real lock is touched.
#
# Usage: setup-apt-lock.sh <source folder>
set -uo pipefail

source_dir="${1:?usage: $0 <source folder>}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
echo "unknown ok not-installed"
SH
cat >"$work/bin/sudo" <<'SH'
#!/usr/bin/env bash
exec "$@"
SH
# Fails with the lock message while $STUB_DIR/locked holds a count above 0
# (counting it down), with another error when $STUB_DIR/broken exists; logs
# every call.
cat >"$work/bin/apt-get" <<'SH'
#!/usr/bin/env bash
echo "$*" >>"$STUB_DIR/calls"
if [ -e "$STUB_DIR/broken" ]; then
    echo "E: Unable to locate package nothing-such" >&2; exit 100
fi
left="$(cat "$STUB_DIR/locked" 2>/dev/null || echo 0)"
if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$STUB_DIR/locked"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    exit 100
fi
exit 0
SH
chmod +x "$work/bin"/*

# <case> <locked count> <bound in s> [broken]: runs the script, its output in $work/<case>.out
run_setup() {
    local name="$1" locked="$2" bound="$3"
    export STUB_DIR="$work/$name"
    mkdir -p "$STUB_DIR"
    echo "$locked" >"$STUB_DIR/locked"
    [ "${4:-}" == "broken" ] && touch "$STUB_DIR/broken"
    PATH="$work/bin:$PATH" VARO_APT_LOCK_WAIT="$bound" VARO_APT_LOCK_PAUSE=0.05 bash "$source_dir/scripts/setup.sh" >"$work/$name.out" 2>&1
    code=$?
    calls="$(wc -l <"$STUB_DIR/calls" 2>/dev/null || echo 0)"
    waits="$(grep -c "waiting for it (up to $bound s)" "$work/$name.out")"
}

run_setup free 0 30
[ "$code" -eq 0 ] && [ "$waits" -eq 0 ] && [ "$calls" -eq 2 ] \
    && pass "a free lock: update and install once each, no waiting" \
    || fail "a free lock: code $code, $waits waiting lines, $calls calls: $(cat "$work/free.out")"

run_setup busy 3 30
[ "$code" -eq 0 ] && [ "$waits" -eq 1 ] && [ "$calls" -eq 5 ] && grep -q "install" "$STUB_DIR/calls" \
    && pass "a lock held for a while: one line says so, then update and install go on" \
    || fail "a lock held for a while: code $code, $waits waiting lines, $calls calls: $(cat "$work/busy.out")"
grep -q "DPkg::Lock::Timeout" "$STUB_DIR/calls" \
    && pass "apt-get waits for its lock itself too" || fail "apt-get was not given a lock timeout"

run_setup held 1000 3
[ "$code" -ne 0 ] && [ "$waits" -eq 1 ] && grep -q "Could not get lock" "$work/held.out" \
    && pass "a lock held past the bound: gives up with apt's message" \
    || fail "a lock held past the bound: code $code, $waits waiting lines: $(cat "$work/held.out")"

run_setup broken 0 30 broken
[ "$code" -ne 0 ] && [ "$waits" -eq 0 ] && [ "$calls" -eq 1 ] && grep -q "Unable to locate" "$work/broken.out" \
    && pass "another error: fails at once with apt's message" \
    || fail "another error: code $code, $waits waiting lines, $calls calls: $(cat "$work/broken.out")"

echo
if [ "$failures" -eq 0 ]; then echo "setup waits for apt's lock"; else echo "$failures failure(s)"; fi
[ "$failures" -eq 0 ]
