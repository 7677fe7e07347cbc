#!/usr/bin/env bash
# Configures and builds everything into build/ (Release, assertions live).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VARO_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" "$@"
