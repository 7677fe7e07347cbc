#!/usr/bin/env bash
# Sets up, builds and starts the program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --target varo_moravel
build="${VARO_BUILD_DIR:-$here/build}"
exec "$build/varo-moravel" "$@"
