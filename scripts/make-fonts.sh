#!/usr/bin/env bash
# Remakes the two compiled-in fonts and their licences in resources/ from the
# npm packages @fontsource/saira-condensed and @fontsource/syncopate: their
# latin WOFF2 subsets are unpacked to TrueType with Debian's fonttools (the
# hinting and the fonts' own timestamps are kept, so a remake gives the same
# bytes). Debian's python3 is named in full: another one on the PATH would not
# see its fonttools. Run it by hand when the fonts should change; the build
# never runs it.
set -euo pipefail

version=5.3.0
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/resources"

need=()
/usr/bin/python3 -c 'import fontTools' 2>/dev/null || need+=(python3-fonttools)
/usr/bin/python3 -c 'import brotli' 2>/dev/null || need+=(python3-brotli)
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# <package> <woff2 file in it> <ttf name> <licence name>
convert_font() {
    local package="$1" woff2="$2" ttf="$3" licence="$4"
    (cd "$work" && npm pack --silent "@fontsource/$package@$version" >/dev/null)
    mkdir -p "$work/$package"
    tar -xzf "$work/fontsource-$package-$version.tgz" -C "$work/$package"
    /usr/bin/python3 - "$work/$package/package/files/$woff2" "$out/$ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1], recalcTimestamp=False)
font.flavor = None
font.save(sys.argv[2])
PY
    cp "$work/$package/package/LICENSE" "$out/$licence"
    echo "wrote $out/$ttf ($(stat -c %s "$out/$ttf") bytes) and $licence"
}

convert_font saira-condensed saira-condensed-latin-600-normal.woff2 SairaCondensed-SemiBold.ttf SairaCondensed-LICENSE.txt
convert_font syncopate syncopate-latin-700-normal.woff2 Syncopate-Bold.ttf Syncopate-LICENSE.txt
