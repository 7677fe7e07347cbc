#!/usr/bin/env bash
# Installs the built demo VARO products into ~/.vst3, where the program looks
# for them, replacing older copies. Builds nothing: build first (the target
# varo_demo_all, or scripts/build.sh). The bundles come from build/demo-products,
# or from the folder given as the first argument.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
from="${1:-${VARO_BUILD_DIR:-$here/build}/demo-products}"
to="$HOME/.vst3"

shopt -s nullglob
bundles=("$from"/VARO*.vst3)
if [ ${#bundles[@]} -eq 0 ]; then
    echo "install-demo: no demo products in $from (build the target varo_demo_all first)" >&2
    exit 1
fi

mkdir -p "$to"
for bundle in "${bundles[@]}"; do
    name="$(basename "$bundle")"
    # Copy beside the old one, then swap it in, so no half-copied bundle is ever seen.
    rm -rf "$to/.$name.new"
    cp -R "$bundle" "$to/.$name.new"
    rm -rf "$to/$name"
    mv "$to/.$name.new" "$to/$name"
    echo "installed $to/$name"
done
