#!/usr/bin/env bash
# Runs a Windows test program for CTest under Wine (the runner, normally
# scripts/wine-run.sh), only inside the private test network that
# scripts/in-netns.sh makes, and only with a Wine server of that network.
#
# Wine makes a program's sockets in its server process, whichever network
# namespace the program itself runs in. A server of the same prefix left
# running outside (by any Wine program started there) would serve the tests
# too, and their broadcasts would leave by the machine's real interfaces.
#   tests/run-under-wine.sh RUNNER PROGRAM.exe [ARGS...]
set -euo pipefail

if [ $# -lt 2 ] || [[ "$1" == *.exe ]]; then
    echo "$0: no Wine runner: configure the Windows tree with -DCORVEL_WINE_RUNNER=\$PWD/scripts/wine-run.sh" >&2
    exit 2
fi

runner="$1"
shift

if [ "${CORVEL_PRIVATE_NETNS:-}" != 1 ]; then
    echo "$0: the Windows tests run only inside scripts/in-netns.sh (Corvel polls every IPv4 interface)" >&2
    exit 1
fi

# The prefix as scripts/wine-run.sh chooses it.
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${CORVEL_WINEPREFIX:-$root/build-windows/wine}"

# A Wine server works in a folder named after its prefix's device and inode.
# One that a Wine program outside left behind ends a few seconds after its
# last program (a configure-time check, say), so it is given time to go.
foreignServer() {
    [ -d "$prefix" ] || return 1

    local device inode folder ours pid cwd
    read -r device inode < <(stat -L -c '%d %i' "$prefix")
    folder="$(printf 'server-%x-%x' "$device" "$inode")"
    ours="$(readlink /proc/self/ns/net)"

    for pid in $(pgrep -x 'wineserver|wineserver64' || true); do
        cwd="$(readlink "/proc/$pid/cwd" 2>/dev/null || true)"

        if [ "${cwd##*/}" = "$folder" ] && [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null || true)" != "$ours" ]; then
            echo "$pid"
            return 0
        fi
    done

    return 1
}

deadline=$((SECONDS + 30))

while pid="$(foreignServer)"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "$0: the Wine server of $prefix (process $pid) runs outside this private network," >&2
        echo "so the tests' sockets would be made there. Wait for it to end, or stop it with" >&2
        echo "  WINEPREFIX=$prefix wineserver -k" >&2
        echo "or give this run a prefix of its own (CORVEL_WINEPREFIX)." >&2
        exit 1
    fi

    sleep 0.2
done

exec "$runner" "$@"
