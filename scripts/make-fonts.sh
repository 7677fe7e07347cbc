#!/usr/bin/env bash
# Remakes the two compiled-in fonts and their licences in resources/ from the
# npm packages @fontsource/saira-condensed and @fontsource/syncopate (Debian
# ships neither font). Each package holds its font cut into WOFF2 subsets by
# script (latin, latin-ext and, for Saira Condensed, vietnamese); the subsets
# are unpacked with Debian's fonttools and put back together into one TrueType
# font with every letter the font has, so names in Polish, Czech, Romanian,
# Turkish or Vietnamese draw as letters, not boxes.
#
# The subsets come from one font and name their glyphs the same way: a glyph
# that several subsets carry (a base letter under an accented one) is taken
# once, and the script stops if two subsets disagree on one. Outlines, advance
# widths, hinting and the character map are joined; the OpenType layout tables
# (kerning pairs, alternates) are the latin subset's, since the program draws
# text without them. The fonts' own timestamps are kept, so a remake gives the
# same bytes. Debian's python3 is named in full: another one on the PATH would
# not see its fonttools. Run it by hand when the fonts should change; the build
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
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=300 "${need[@]}" >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# <package> <weight> <ttf name> <licence name> <subset>...: the first subset is
# the base whose names, metrics and layout tables the font keeps.
make_font() {
    local package="$1" weight="$2" ttf="$3" licence="$4"
    shift 4
    (cd "$work" && npm pack --silent "@fontsource/$package@$version" >/dev/null)
    mkdir -p "$work/$package"
    tar -xzf "$work/fontsource-$package-$version.tgz" -C "$work/$package"
    local files=()
    for subset in "$@"; do
        files+=("$work/$package/package/files/$package-$subset-$weight-normal.woff2")
    done
    /usr/bin/python3 - "$out/$ttf" "${files[@]}" <<'PY'
import io
import sys
from fontTools.misc.xmlWriter import XMLWriter
from fontTools.ttLib import TTFont

target, paths = sys.argv[1], sys.argv[2:]
fonts = [TTFont(p, recalcTimestamp=False) for p in paths]
base = fonts[0]


def described(font, name):
    """A glyph as text (outline, components by name, hinting), to compare
    glyphs across subsets whose glyph numbers differ."""
    text = io.BytesIO()
    writer = XMLWriter(text)
    font['glyf'][name].toXML(writer, font)
    return text.getvalue()


for other in fonts[1:]:
    for tag in ('fpgm', 'prep', 'cvt ', 'gasp'):
        if (tag in base) != (tag in other) or (tag in base and base[tag].compile(base) != other[tag].compile(other)):
            sys.exit(f'{paths[0]} and {other.reader.file.name}: the subsets differ in {tag!r}')

orders = [list(f.getGlyphOrder()) for f in fonts]
order = list(orders[0])
known = set(order)
glyf, hmtx = base['glyf'], base['hmtx']
mapping = dict(base.getBestCmap())
for other in fonts[1:]:
    for name in other.getGlyphOrder():
        if name in known:
            if described(base, name) != described(other, name):
                sys.exit(f'glyph {name} differs between the subsets')
            continue
        glyf[name] = other['glyf'][name]
        hmtx[name] = other['hmtx'][name]
        order.append(name)
        known.add(name)
    for code, name in other.getBestCmap().items():
        if mapping.setdefault(code, name) != name:
            sys.exit(f'U+{code:04X} maps to {mapping[code]} and {name} in different subsets')
base.setGlyphOrder(order)
glyf.glyphOrder = order

for table in base['cmap'].tables:
    table.cmap = {c: n for c, n in mapping.items() if table.format != 4 or c <= 0xFFFF}

if 'hdmx' in base:
    if all('hdmx' in f and f['hdmx'].hdmx.keys() == base['hdmx'].hdmx.keys() for f in fonts):
        for size in list(base['hdmx'].hdmx):
            widths = {}
            for font, names in zip(fonts, orders):
                for name in names:
                    widths.setdefault(name, font['hdmx'].hdmx[size][name])
            base['hdmx'].hdmx[size] = widths
    else:
        del base['hdmx']

if 'GDEF' in base and base['GDEF'].table.GlyphClassDef is not None:
    classes = base['GDEF'].table.GlyphClassDef.classDefs
    for other in fonts[1:]:
        if 'GDEF' in other and other['GDEF'].table.GlyphClassDef is not None:
            for name, kind in other['GDEF'].table.GlyphClassDef.classDefs.items():
                classes.setdefault(name, kind)

maxp = base['maxp']
for field in ('maxZones', 'maxTwilightPoints', 'maxStorage', 'maxFunctionDefs', 'maxInstructionDefs',
              'maxStackElements', 'maxSizeOfInstructions'):
    setattr(maxp, field, max(getattr(f['maxp'], field) for f in fonts))

os2 = base['OS/2']
os2.recalcUnicodeRanges(base)
os2.usFirstCharIndex = min(mapping)
os2.usLastCharIndex = min(max(mapping), 0xFFFF)
os2.recalcAvgCharWidth(base)

base.flavor = None
base.save(target)
PY
    cp "$work/$package/package/LICENSE" "$out/$licence"
    echo "wrote $out/$ttf ($(stat -c %s "$out/$ttf") bytes, subsets $*) and $licence"
}

make_font saira-condensed 600 SairaCondensed-SemiBold.ttf SairaCondensed-LICENSE.txt latin latin-ext vietnamese
make_font syncopate 700 Syncopate-Bold.ttf Syncopate-LICENSE.txt latin latin-ext
