#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly, in the Wine prefix that
# CORVEL_WINEPREFIX names (default: build-windows/wine under the project).
# The emulator CTest uses for the cross-built tests, and the way the scripts
# start Corvel.exe and corvel-console.exe.
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
    exit 2
fi

here="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${CORVEL_WINEPREFIX:-$here/build-windows/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko prompts, and no window of Wine's own asking for them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine=""
for candidate in wine wine64 /usr/lib/wine/wine64; do
    if command -v "$candidate" >/dev/null 2>&1; then
        wine="$(command -v "$candidate")"
        break
    fi
done

if [ -z "$wine" ]; then
    echo "$0: Wine is not installed (scripts/install-deps.sh --windows installs wine64)" >&2
    exit 127
fi

# Wine's server makes every socket of the programs it serves, in the network
# namespace it was started in; one still running from an earlier private
# namespace (it lingers a few seconds after its last program) would put ours
# there. Such a server is waited out, then ended.
our_namespace="$(readlink /proc/self/ns/net)"

for pid in $(pgrep -x wineserver 2>/dev/null; pgrep -x wineserver64 2>/dev/null); do
    # (A server may end while it is looked at.)
    prefix="$({ tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | sed -n 's/^WINEPREFIX=//p' || true)"
    [ "$prefix" = "$WINEPREFIX" ] || continue
    [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" != "$our_namespace" ] || continue

    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done

    kill "$pid" 2>/dev/null || true
done

exec "$wine" "$@"
