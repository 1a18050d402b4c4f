#!/usr/bin/env bash
# Renders the live panel (portrait, landscape, wide), the page picker and the
# About view into docs/, fed by the simulated console. Everything runs inside
# a private network namespace.
#   scripts/render-previews.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build"
fi

cmake --build "$build" -j "$(nproc)" --target corvel-console corvel-preview

"$root/scripts/in-netns.sh" bash -c '
    set -euo pipefail
    "$1/tools/corvel-console" --quiet &
    console=$!
    trap "kill $console 2>/dev/null; wait $console 2>/dev/null || true" EXIT
    # Recalls 1, 6 and 14 active, so both recall images show.
    "$1/tools/preview/corvel-preview" "$2/docs" --fire 0,5,13
' bash "$build" "$root"
