#!/usr/bin/env bash
# Runs a Windows test program for CTest under Wine (the runner, normally
# scripts/wine-run.sh), only inside the private test network that
# scripts/in-netns.sh makes: the panel and application tests start links
# that poll every interface, and check no guard of their own.
#
# The tests have a Wine prefix of their own, beside the program's folder tree
# (build-windows/wine-tests), whose display is Wine's null driver: the
# framework's hidden message window, through which every thread hands work
# to the message thread, can only be made where Wine has a display, and the
# tests need no X server.
#   tests/run-under-wine.sh RUNNER PROGRAM.exe [ARGS...]
set -euo pipefail

if [ $# -lt 2 ] || [[ "$1" == *.exe ]]; then
    echo "$0: no Wine runner: configure the Windows tree with -DCORVEL_WINE_RUNNER=\$PWD/scripts/wine-run.sh" >&2
    exit 2
fi

if [ "${CORVEL_PRIVATE_NETNS:-}" != 1 ]; then
    echo "$0: the Windows tests run only inside scripts/in-netns.sh (Corvel polls every IPv4 interface)" >&2
    exit 1
fi

runner="$1"
program="$2"
tree="$(cd "$(dirname "$program")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done && pwd)"
export CORVEL_WINEPREFIX="${CORVEL_TEST_WINEPREFIX:-$tree/wine-tests}"
unset DISPLAY WAYLAND_DISPLAY

marker="$CORVEL_WINEPREFIX/.corvel-null-display"

if [ ! -f "$marker" ]; then
    "$runner" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    touch "$marker"
fi

# Wine's server, and the programs it starts when a test first needs them,
# outlive that test by seconds holding the output they were started with,
# and CTest waits for a test's output to close. Started first by a quiet run
# of the same program, they serve every later test of this network; all Wine
# servers in it are this run's.
ours="$(readlink /proc/self/ns/net)"
started=false

for pid in $(pgrep -x 'wineserver|wineserver64' || true); do
    if [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null || true)" = "$ours" ]; then
        started=true
    fi
done

if ! $started; then
    "$runner" "$program" --gtest_list_tests </dev/null >/dev/null 2>&1 || true
fi

exec "$@"
