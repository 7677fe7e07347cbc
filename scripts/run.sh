#!/usr/bin/env bash
# Sets up, builds the program and the demo products, installs the demo products
# into ~/.vst3, and renders the factory rig "AGUA PRIMERA" for 8 seconds to a
# WAV file without opening a window. Prints where the file is.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --target varo_moravel varo_demo_all
build="${VARO_BUILD_DIR:-$here/build}"
"$here/scripts/install-demo.sh" "$build/demo-products"

out="$build/agua.wav"
"$build/varo-moravel" --render "AGUA PRIMERA" 8 "$out"
echo
echo "The render is at $out"
echo "Start the program with its window: $build/varo-moravel"
