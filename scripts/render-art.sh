#!/usr/bin/env bash
# Renders the vector sources in resources/*.svg to the PNGs that the build embeds, each at its exact pixel size as a
# non-interlaced 8-bit RGBA PNG (colour type 6), and checks every result. The PNGs are committed, so building Corvel
# never needs this script; run it after editing an SVG and commit the PNGs it writes.
#
# Usage: scripts/render-art.sh [--sheet FILE]
#   --sheet FILE  also writes a contact sheet (all pictures at 2x on the panel colour) to FILE.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
res="$here/resources"

sheet=""
if [ "${1:-}" = "--sheet" ]; then
    sheet=${2:?"--sheet needs a file name"}
fi

if ! command -v rsvg-convert >/dev/null 2>&1; then
    echo "render-art.sh: rsvg-convert not found; install it with: sudo apt-get install librsvg2-bin" >&2
    exit 1
fi
if ! fc-list 2>/dev/null | grep -qi "DejaVu Sans:style=Bold"; then
    echo "render-art.sh: font DejaVu Sans Bold not found; install it with: sudo apt-get install fonts-dejavu-core" >&2
    exit 1
fi

# picture name, width, height[, source] (the PNG is named <name>.png, its source <source>.svg, by default <name>.svg)
pictures=(
    "logosmall_2x 240 252"
    "stop_2x 200 100"
    "tap_2x 200 100"
    "step_2x 200 100"
    "forward_2x 120 160"
    "reverse_2x 120 160"
    "bally_2x 200 120"
    "gmfullOn_2x 100 60"
    "gmfadeOn_2x 100 60"
    "gmfadeOff_2x 100 60"
    "gmfullOff_2x 100 60"
    "smallButton_2x 60 60"
    "smallLogo 128 32"
    "info 50 50"
    "sequence_inactive2x 122 112"
    "sequence_active2x 122 112"
    "corvel-icon-48 48 48 corvel-icon"
    "corvel-icon-128 128 128 corvel-icon"
    "corvel-icon-256 256 256 corvel-icon"
)

# Prints "width height depth colourtype interlace" from a PNG's IHDR chunk (bytes 16 to 28 of the file).
ihdr() {
    od -An -tu1 -j16 -N13 -v "$1" | tr -s ' \n' ' ' |
        awk '{ printf "%d %d %d %d %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8, $9, $10, $13 }'
}

# Checks the PNG signature and that the IHDR is the first chunk.
isPng() {
    [ "$(od -An -tx1 -N16 -v "$1" | tr -d ' \n')" = "89504e470d0a1a0a0000000d49484452" ]
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failed=0
for entry in "${pictures[@]}"; do
    read -r name w h from <<<"$entry"
    src="$res/${from:-$name}.svg"
    out="$res/$name.png"
    if [ ! -f "$src" ]; then
        echo "missing source: $src" >&2
        failed=1
        continue
    fi

    rsvg-convert --width "$w" --height "$h" --format png --output "$tmp/$name.png" "$src"

    # Cairo writes RGBA already; anything else is converted rather than committed as it is.
    if ! isPng "$tmp/$name.png" || [ "$(ihdr "$tmp/$name.png" | cut -d' ' -f3-5)" != "8 6 0" ]; then
        if ! command -v convert >/dev/null 2>&1; then
            echo "$name: rsvg-convert did not write 8-bit RGBA and ImageMagick (convert) is missing" >&2
            failed=1
            continue
        fi
        convert "$tmp/$name.png" -depth 8 -interlace none -define png:color-type=6 "PNG32:$tmp/$name.rgba.png"
        mv "$tmp/$name.rgba.png" "$tmp/$name.png"
    fi

    read -r gw gh depth type interlace < <(ihdr "$tmp/$name.png")
    if ! isPng "$tmp/$name.png" || [ "$gw" != "$w" ] || [ "$gh" != "$h" ] || [ "$depth" != 8 ] || [ "$type" != 6 ] ||
        [ "$interlace" != 0 ]; then
        echo "$name: got ${gw}x${gh} depth $depth colour type $type interlace $interlace," \
            "want ${w}x${h} depth 8 colour type 6 interlace 0" >&2
        failed=1
        continue
    fi

    mv "$tmp/$name.png" "$out"
    printf '%-22s %4dx%-4d %6d bytes\n' "$name.png" "$w" "$h" "$(stat -c %s "$out")"
done

if [ "$failed" -ne 0 ]; then
    echo "render-art.sh: some pictures failed" >&2
    exit 1
fi

if [ -n "$sheet" ]; then
    if ! command -v montage >/dev/null 2>&1; then
        echo "render-art.sh: montage (ImageMagick) not found; install it with: sudo apt-get install imagemagick" >&2
        exit 1
    fi
    files=()
    for entry in "${pictures[@]}"; do
        read -r name _ _ <<<"$entry"
        files+=("$res/$name.png")
    done
    montage -background '#233845' -fill '#c9d6de' -font DejaVu-Sans -pointsize 10 -label '%t' \
        -geometry '240x252>+12+12' -tile 4x "${files[@]}" "$tmp/sheet.png"
    convert "$tmp/sheet.png" -filter point -resize 200% "$sheet"
    echo "contact sheet: $sheet"
fi
