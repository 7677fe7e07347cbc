#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in a build folder of their own, and runs each
# one for a bounded time over its seed corpus.
#
#   bash scripts/fuzz.sh                  # every target, 60 s each
#   bash scripts/fuzz.sh 300 rig midi     # two targets, 300 s each
#
# VARO_FUZZ_SECONDS sets the default time, VARO_FUZZ_BUILD_DIR the build
# folder (build-fuzz), VARO_FUZZ_TIMEOUT the seconds one input may take (10):
# an input that takes longer hangs the program, and is a finding as a crash
# is. CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs. The committed seeds
# in fuzz/corpus/<target> are only read (with the words in fuzz/<target>.dict
# where there is one); what a run learns goes to
# <build>/fuzz-corpus/<target>, a crashing or hanging input to
# <build>/fuzz-crashes/<target>/. The exit code is 1 when any target crashed,
# hung or broke a promise.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARO_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${VARO_FUZZ_SECONDS:-60}"
timeout="${VARO_FUZZ_TIMEOUT:-10}"
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
    seconds="$1"
    shift
fi
all=(rig plugins settings command_line midi second_launch product_state)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

"$here/scripts/setup.sh"
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (apt-get install clang)" >&2; exit 1; }

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -gline-tables-only -Wno-unknown-warning-option -Wno-overloaded-virtual"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVARO_BUILD_FUZZ=ON -DVARO_BUILD_TESTS=OFF -DVARO_BUILD_BENCH=OFF -DVARO_BUILD_DEMO=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$here/scripts/sanitizers/ubsan.supp}"

failed=0
summary=()
for target in "${targets[@]}"; do
    seeds="$here/fuzz/corpus/$target"
    corpus="$build/fuzz-corpus/$target"
    crashes="$build/fuzz-crashes/$target"
    log="$build/fuzz-logs/$target.log"
    mkdir -p "$seeds" "$corpus" "$crashes" "$(dirname "$log")"

    dict=()
    [ -f "$here/fuzz/$target.dict" ] && dict=(-dict="$here/fuzz/$target.dict")

    echo "fuzz: $target for $seconds s"
    status=0
    "$build/fuzz/fuzz_$target" "$corpus" "$seeds" "${dict[@]}" \
        -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$crashes/" >"$log" 2>&1 || status=$?

    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)"
    if [ $status -ne 0 ]; then
        failed=1
        summary+=("$target  ${runs:-?} inputs  FAILED (exit $status), see $log and $crashes")
        tail -40 "$log" >&2
    else
        summary+=("$target  ${runs:-?} inputs  no crash")
    fi
done

echo
printf '%s\n' "${summary[@]}"
exit $failed
