#!/usr/bin/env bash
# The test suite under the sanitizers, each in a build folder of its own:
#
#   1. AddressSanitizer with UndefinedBehaviorSanitizer: every test (unit,
#      integration with the demo products and the command line, window),
#      among them every rig input of the fuzz corpus and fixtures rendered by
#      the program with the demo products (fuzz/render-corpus.sh, the test
#      rig-corpus-render), which must end without a report;
#   2. ThreadSanitizer: the unit tests whose code runs on several threads:
#      the MIDI input path, takes, and the engine's frame and teardown.
#
#   bash scripts/sanitize.sh             # both
#   bash scripts/sanitize.sh address     # only the first
#   bash scripts/sanitize.sh thread      # only the second
#
# The build folders are build-asan and build-tsan (VARO_ASAN_BUILD_DIR,
# VARO_TSAN_BUILD_DIR). A finding ends its test program with an error, so
# the exit code is 0 only when both runs are clean. Findings inside JUCE that
# are JUCE's own are listed, with the reason, in scripts/sanitizers/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
sup="$here/scripts/sanitizers"
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(address thread)

# Tests of threads: the MIDI input path, takes, the engine frame and its
# teardown, the port hubs that deliver from their own threads, and the render
# sequences handed to an audio thread while edits build new ones.
thread_tests='MidiInput*:*BrokenMessage*:*PortWithoutRiver*:*PulseGap*:*SteadyClock*:*UnfollowedClock*'
thread_tests+=':Takes*:*EndOnTheNextBar*:*NotArmed*:EngineFrame*:*BusLayouts*:EngineLifetime*'
thread_tests+=':FakePortHub*:PortHub*:Devices*:OpenFirst*:Reconcile*:QuitWhileRecording*'
thread_tests+=':SequenceExchange*:*OnItsOwnThread*:DeviceStop*:EnginePlayer*:DeviceWatch*'

configure() {  # <build folder> <compile flags> <extra program link flags> <what to build...>
    local build="$1" flags="$2" programs="$3"
    shift 3
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARO_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags $programs" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
    cmake --build "$build" "$@"
}

# JUCE opens the X11 libraries itself and closes them again at the end, so
# that the leak report can't name them: linked into the programs here, they
# stay, and their own leaks are told apart (lsan.supp).
x11_kept="-Wl,--no-as-needed -lX11 -lXext -lXcursor -lXinerama -lXrandr -lXrender -Wl,--as-needed"

# JUCE reaches for display 0 when DISPLAY is not set: a display that isn't
# there keeps the tests off any X server that happens to run here (the
# window tests start their own).
export DISPLAY=":4095"

status=0
for run in "${runs[@]}"; do
    case "$run" in
        address)
            build="${VARO_ASAN_BUILD_DIR:-$here/build-asan}"
            echo "sanitize: AddressSanitizer + UndefinedBehaviorSanitizer, every test ($build)"
            configure "$build" "-fsanitize=address,undefined -fno-omit-frame-pointer -g1" "$x11_kept"
            (
                cd "$build"
                # A small quarantine: a test that measures the memory of a long
                # render would otherwise count what the sanitizer holds back.
                export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:quarantine_size_mb=8"
                export LSAN_OPTIONS="suppressions=$sup/lsan.supp:print_suppressions=0"
                export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$sup/ubsan.supp"
                failed=0
                ctest --output-on-failure -LE window || failed=1
                # The window tests run the program many times, several times
                # slower here than in the plain build: past ctest's time limit.
                bash "$here/tests/window/run-window-tests.sh" "$build/varo-moravel" "$build/demo-products" \
                    "$build/window-shots" || failed=1
                exit $failed
            ) || status=1
            ;;
        thread)
            build="${VARO_TSAN_BUILD_DIR:-$here/build-tsan}"
            echo "sanitize: ThreadSanitizer, the tests of threads ($build)"
            configure "$build" "-fsanitize=thread -g1" "" --target varo_unit_tests varo_app_tests
            (
                export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sup/tsan.supp"
                for program in varo_unit_tests varo_app_tests; do
                    "$build/tests/$program" --gtest_brief=1 --gtest_filter="$thread_tests" || exit 1
                done
            ) || status=1
            ;;
        *)
            echo "sanitize: unknown run '$run' (address or thread)" >&2
            exit 2
            ;;
    esac
done
exit $status
