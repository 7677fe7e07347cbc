#!/usr/bin/env bash
# Sets up, builds every benchmark (Release, in build/) with the demo products,
# and runs them all. Prints the engine's table first: its overhead against a
# bare juce::AudioProcessorGraph, the render speed of the factory rigs, the
# cost of a sync, the real-time safety of whole rigs and the peak memory
# (bench/engine.cpp explains each figure); then what every other benchmark
# prints (bench/window-idle.sh, the window's CPU under Xvfb, last), and how
# each one ended.
#
#   scripts/bench.sh            every benchmark, for figures (some take minutes of real time)
#   scripts/bench.sh --quick    the engine's benchmark alone, short: it checks that it works; not for figures
#
# The machine should be quiet: the table gives its load at the start and the end.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARO_BUILD_DIR:-$here/build}"

quick=()
if [ "${1:-}" = "--quick" ]; then
    quick=(--quick)
fi

"$here/scripts/setup.sh"

names=()
for source in "$here"/bench/*.cpp; do
    names+=("$(basename "$source" .cpp)")
done
targets=(varo_demo_all varo_moravel)
for name in "${names[@]}"; do
    targets+=("varo_bench_$name")
done
"$here/scripts/build.sh" --target "${targets[@]}" >&2

results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"

# The engine's table first, then the rest in name order, the window last.
order=(engine)
if [ ${#quick[@]} -eq 0 ]; then
    for name in "${names[@]}"; do
        [ "$name" = engine ] || order+=("$name")
    done
    order+=(window-idle)
fi

declare -A codes seconds
for name in "${order[@]}"; do
    echo "running varo_bench_$name ..." >&2
    args=()
    [ "$name" = engine ] && args=("${quick[@]}")
    start=$(date +%s)
    set +e
    if [ "$name" = window-idle ]; then
        bash "$here/bench/window-idle.sh" "$build/varo-moravel" "$build/demo-products" "$results/window-idle-shots" \
            >"$results/$name.txt" 2>"$results/$name.log"
    else
        "$build/bench/varo_bench_$name" "${args[@]}" >"$results/$name.txt" 2>"$results/$name.log"
    fi
    codes[$name]=$?
    set -e
    seconds[$name]=$(( $(date +%s) - start ))
done

echo
cat "$results/engine.txt"
for name in "${order[@]}"; do
    [ "$name" = engine ] && continue
    echo
    [ "$name" = window-idle ] && echo "### bench/window-idle.sh" || echo "### varo_bench_$name"
    cat "$results/$name.txt"
done

echo
echo "| benchmark | exit code | seconds |"
echo "|---|---|---|"
status=0
for name in "${order[@]}"; do
    echo "| varo_bench_$name | ${codes[$name]} | ${seconds[$name]} |"
    [ "${codes[$name]}" = 0 ] || status=1
done
echo
echo "Progress and diagnostics of each benchmark: $results/<name>.log"
exit $status
