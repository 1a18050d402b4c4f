#!/usr/bin/env bash
# Pictures of the real Corvel window for the documentation: the app runs on a
# private X server against the simulated console, inside a private network
# namespace, and is driven with the mouse.
#
#   scripts/take-screenshots.sh [BUILD_DIR] [OUTPUT_DIR]
#
# Writes window-portrait.png, window-landscape.png, window-wide.png,
# window-page-picker.png and window-about.png to OUTPUT_DIR (default docs/).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
out=$(realpath -m "${2:-$root/docs}")
app="$build/Corvel"
console="$build/tools/corvel-console"

for exe in "$app" "$console"; do
    if [ ! -x "$exe" ]; then
        echo "take-screenshots: $exe is missing; build first (make build)" >&2
        exit 1
    fi
done

if [ "${CORVEL_PRIVATE_NETNS:-}" != 1 ]; then
    exec "$root/scripts/in-netns.sh" "$0" "$build" "$out"
fi

# shellcheck source=SCRIPTDIR/x-helpers.sh
source "$root/scripts/x-helpers.sh"
restartWithOwnTmp "$0" "$build" "$out"

work=$(mktemp -d)
consolePid=""
appPid=""

cleanup()
{
    stopProcess "$appPid"
    stopProcess "$consolePid"
    stopProcess "$xvfbPid"
    rm -rf "$work"
}
trap cleanup EXIT

fail()
{
    echo "take-screenshots: $*" >&2
    exit 1
}

recallQueryCount()
{
    grep '"event":"query"' "$work/console.jsonl" | grep -c '"kind":"recall"' || true
}

recallQueriesReach()
{
    [ "$(recallQueryCount)" -ge "$1" ]
}

# Waits for a refresh of the given number of recalls after the current count.
awaitRefresh()
{
    local target=$(($(recallQueryCount) + $1))
    shift
    "$@"
    waitFor 20 recallQueriesReach "$target" || fail "no refresh after: $*"
    sleep 1 # let the repaint land
}

shoot()
{
    mkdir -p "$out"
    shootWindow "$out/window-$1.png"
    echo "wrote $out/window-$1.png"
}

startXvfb "$work" || fail "could not start Xvfb"

"$console" --json --port 0 >"$work/console.jsonl" 2>"$work/console.err" &
consolePid=$!
waitFor 20 grep -q '"event":"listening"' "$work/console.jsonl" || fail "the console did not start"

"$app" >"$work/app.log" 2>&1 &
appPid=$!
waitFor 20 haveCorvelWindow || fail "no Corvel window"
placeWindow 40 40 320 480
waitFor 20 recallQueriesReach 12 || fail "Corvel did not connect to the console"

# Fire two recalls; choosing page 1 in the picker then shows them active.
clickAt 0.0489 0.0997 0.1911 0.1246
clickAt 0.2867 0.2336 0.1911 0.1246
clickAt 0.0378 0.0031 0.0933 0.0654
sleep 1
shoot page-picker

# Page 1 is the picker's first cell, at (8, 8) plus the spare pixels' share.
cellW=$((($(panelW) - 16) / 3))
cellH=$((($(panelH) - 16) / 8))
awaitRefresh 12 click $(($(panelX) + 8 + cellW / 2)) $(($(panelY) + 8 + cellH / 2))
shoot portrait

placeWindow 40 40 480 320
sleep 1
shoot landscape

awaitRefresh 48 placeWindow 40 40 1024 768
shoot wide

placeWindow 40 40 320 480
sleep 1
clickAt 0.891 0.007 0.0781 0.0521
sleep 1
shoot about

clickCloseButton
waitFor 20 eval '! isRunning "$appPid"' || fail "Corvel did not quit"
