#!/usr/bin/env bash
# Renders every rig input the fuzzer keeps (the seeds in fuzz/corpus/rig and
# the inputs that once broke the program, in tests/fixtures/fuzz/rig) for a
# second with the real program and the demo products, in a home of its own.
# Each must end as a render ends (0, or 1 for a file that is no rig) and
# write nothing of the framework's assertions or a sanitizer's report.
#
# Usage: render-corpus.sh <varo-moravel> <demo-products folder>
set -uo pipefail
app="${1:?usage: $0 <varo-moravel> <demo-products folder>}"
demo="${2:?usage: $0 <varo-moravel> <demo-products folder>}"
root="$(cd "$(dirname "$0")/.." && pwd)"

if ! ls "$demo"/VARO*.vst3 >/dev/null 2>&1; then
    echo "FAILED: no demo products in $demo (build the target varo_demo_all)"
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.vst3"
cp -R "$demo"/VARO*.vst3 "$work/home/.vst3/"

failures=0
count=0
for rig in "$root"/fuzz/corpus/rig/* "$root"/tests/fixtures/fuzz/rig/*; do
    [ -f "$rig" ] || continue
    count=$((count + 1))
    name="${rig#"$root"/}"
    rm -f "$work/out.wav"
    env -u DISPLAY -u XDG_CONFIG_HOME HOME="$work/home" "$app" --render "$rig" 1 "$work/out.wav" >"$work/out" 2>"$work/err"
    code=$?
    report="$(grep -E "JUCE Assertion failure|Sanitizer|runtime error|std::bad_alloc|terminate called" "$work/err" | head -n3)"
    if [ "$code" -gt 1 ]; then
        echo "FAILED: $name ended with $code"; sed -n 1,20p "$work/err"; failures=$((failures + 1))
    elif [ -n "$report" ]; then
        echo "FAILED: $name: $report"; failures=$((failures + 1))
    elif [ "$code" -eq 0 ] && [ ! -s "$work/out.wav" ]; then
        echo "FAILED: $name rendered and wrote no WAV"; failures=$((failures + 1))
    else
        echo "ok: $name (exit $code)"
    fi
done

if [ "$count" -eq 0 ]; then
    echo "FAILED: no rig inputs under $root/fuzz/corpus/rig"
    exit 1
fi
[ "$failures" -eq 0 ] && echo "all $count rig inputs rendered cleanly" || echo "$failures of $count rig inputs FAILED"
[ "$failures" -eq 0 ]
