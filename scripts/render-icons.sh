#!/bin/sh
# Renders the logo and every icon file from icons/src/logo.svg. The build does
# not run this: the rendered files are committed, so run it again after
# changing the drawing and commit what it writes.
#
# Needs rsvg-convert (librsvg2-bin), ImageMagick's convert and python3.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
svg="$root/icons/src/logo.svg"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Each size is drawn from the vector source rather than scaled down from the
# large picture, so small icons keep crisp edges. convert writes 8-bit RGBA and
# drops the time stamps, so the same drawing gives the same bytes.
render() {  # size output
    rsvg-convert -w "$1" -h "$1" "$svg" -o "$tmp/raw.png"
    convert "$tmp/raw.png" -strip -define png:exclude-chunks=date,time "PNG32:$2"
}

render 1024 "$root/dist/logo.png"
# Every size that panels, launchers and window lists ask the icon theme for.
for s in 16 22 24 32 48 64 128; do
    render "$s" "$root/icons/${s}x${s}.png"
done
render 256 "$root/icons/128x128@2x.png"
render 512 "$root/icons/icon.png"

# The icon resource wants every image stored as PNG; convert writes the small
# ones as bitmaps, so the container is put together here.
for s in 16 24 32 48 64 256; do
    render "$s" "$tmp/ico-$s.png"
done
python3 - "$root/icons/icon.ico" "$tmp"/ico-16.png "$tmp"/ico-24.png "$tmp"/ico-32.png \
    "$tmp"/ico-48.png "$tmp"/ico-64.png "$tmp"/ico-256.png <<'PY'
import struct
import sys

out, pngs = sys.argv[1], [open(p, "rb").read() for p in sys.argv[2:]]
header = struct.pack("<HHH", 0, 1, len(pngs))
entries, offset = b"", 6 + 16 * len(pngs)
for png in pngs:
    width, height = struct.unpack(">II", png[16:24])
    # A size of 256 is written as 0 in the one-byte fields.
    entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
with open(out, "wb") as f:
    f.write(header + entries + b"".join(pngs))
PY
