#!/usr/bin/env bash
# Shows Corvel on your desktop against the simulated console, with no real
# console and without touching your network: both run in a private network
# namespace that has only loopback, so Corvel's discovery polls cannot leave
# the machine. The console prints what it receives in this terminal, and
# reads this terminal as its own desk: lines typed here change its show as
# the console's operator would, and the window follows.
#
#   scripts/demo.sh [--consoles N] [BUILD_DIR]      (make demo [CONSOLES=N])
#
# With --consoles 2 (up to 4) several consoles answer, as a main console and
# its backup would: console 1 on the usual TCP port, each other one on a free
# port of its own, all on the discovery port, their lines marked [console 1],
# [console 2], ...; this terminal is the desk of console 1.
#
# Close the Corvel window, or press Ctrl+C here, to end the demo.
set -euo pipefail

maxConsoles=4

usage()
{
    cat <<EOF
usage: scripts/demo.sh [--consoles N] [BUILD_DIR]    (make demo [CONSOLES=N])
  --consoles N   start N simulated consoles, 1 to $maxConsoles (default 1): each on a
                 TCP port of its own, all answering polls on the discovery port
  BUILD_DIR      the build tree holding Corvel (default: build)
EOF
}

badUsage()
{
    echo "demo: $1" >&2
    usage >&2
    exit 2
}

consoles=1
buildArg=""

while [ $# -gt 0 ]; do
    case "$1" in
        --consoles)
            [ $# -ge 2 ] || badUsage "--consoles needs a number from 1 to $maxConsoles"
            consoles=$2
            shift 2
            ;;
        --consoles=*)
            consoles=${1#*=}
            shift
            ;;
        -h|--help)
            usage
            exit 0
            ;;
        -*)
            badUsage "unknown option $1"
            ;;
        *)
            [ -z "$buildArg" ] || badUsage "one build directory only, not '$buildArg' and '$1'"
            buildArg=$1
            shift
            ;;
    esac
done

case "$consoles" in
    [1-9]) [ "$consoles" -le "$maxConsoles" ] || badUsage "--consoles needs a number from 1 to $maxConsoles, not '$consoles'" ;;
    *) badUsage "--consoles needs a number from 1 to $maxConsoles, not '$consoles'" ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${buildArg:-$root/build}")
app="$build/Corvel"
console="$build/tools/corvel-console"

for exe in "$app" "$console"; do
    if [ ! -x "$exe" ]; then
        echo "demo: $exe is missing; build first (make build)" >&2
        exit 1
    fi
done

if [ -z "${DISPLAY:-}" ]; then
    cat >&2 <<'EOF'
demo: no desktop session (DISPLAY is not set).
The demo opens the Corvel window on your desktop; run it from a terminal in a
graphical session. Without one, `make screenshots` runs the same demo
on a private X server and saves pictures of the window in docs/.
EOF
    exit 1
fi

# Inside the namespace only local X connections work: a display reached over
# TCP (such as "host:10" from ssh -X) is on the other side.
case "$DISPLAY" in
    :*|unix:*) ;;
    *)
        echo "demo: DISPLAY=$DISPLAY is reached over the network, which the demo's private network cannot see; run it on the desktop itself" >&2
        exit 1
        ;;
esac

if [ "${CORVEL_PRIVATE_NETNS:-}" != 1 ]; then
    exec "$root/scripts/in-netns.sh" "$0" --consoles "$consoles" "$build"
fi

# From here on: inside the private network namespace.
if ! xdpyinfo >/dev/null 2>&1; then
    cat >&2 <<EOF
demo: cannot reach the X server of DISPLAY=$DISPLAY from the private network.
The X server must listen on its socket file /tmp/.X11-unix/X${DISPLAY#*:}
(X servers that listen only on an abstract socket cannot be reached from
another network namespace).
EOF
    exit 1
fi

consolePids=()
appPid=""

cleanup()
{
    for pid in $appPid "${consolePids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$consoles" -eq 1 ]; then
    cat <<'EOF'
Corvel demo: the simulated console and the Corvel window, on a private network.
Close the Corvel window (or press Ctrl+C) to end it.

This terminal is the console's desk: type a line, press Return, and the window
follows. Recalls are numbered 0 to 47 as the console prints them (the window
counts from 1: its Recall 6 is recall 5 here); pages 1 to 24, as in the window.
EOF
else
    cat <<EOF
Corvel demo: $consoles simulated consoles and the Corvel window, on a private network.
Close the Corvel window (or press Ctrl+C) to end it.

Each console has a TCP port of its own (its first line names it) and all
answer polls on the discovery port; their lines begin with [console N].
Corvel connects to the first that answers: a "client connected" line says
which. Press C in the window (or click its status line) to see them all and
choose another.

This terminal is the desk of console 1 only: type a line, press Return, and
console 1 changes; the window follows while Corvel drives console 1. The other
consoles read no desk. Recalls are numbered 0 to 47 as the consoles print them
(the window counts from 1: its Recall 6 is recall 5 here); pages 1 to 24.
EOF
fi

cat <<'EOF'
  on 5               put recall 5 on (off 5 puts it off, fire 5 toggles it)
  name 5 Blue wash   rename recall 5
  page 3             make page 3 the current page
  help               all the commands

Console events:
EOF

# Corvel's own queries are not printed, so they do not bury the desk's lines.
for ((n = 1; n <= consoles; n++)); do
    args=(--hide-queries)

    # Console 1 on the usual port; the others on free ones, the port named by their first line.
    if [ "$consoles" -gt 1 ]; then
        args+=(--name "console $n")
        [ "$n" -eq 1 ] || args+=(--port 0)
    fi

    # A job started with & would read /dev/null; console 1 reads this terminal.
    if [ "$n" -eq 1 ]; then
        "$console" "${args[@]}" <&0 &
    else
        "$console" "${args[@]}" </dev/null &
    fi

    consolePids+=($!)
done

# Give the consoles a moment to open their ports, so the window finds them on its first search.
sleep 0.5
for pid in "${consolePids[@]}"; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" || true
        echo "demo: a simulated console did not start (its reason is above)" >&2
        exit 1
    fi
done

started=$(date +%s)
"$app" &
appPid=$!
status=0
wait "$appPid" || status=$?
appPid=""

if [ "$status" -eq 0 ] && [ $(($(date +%s) - started)) -lt 3 ]; then
    echo
    echo "demo: Corvel ended at once. Only one Corvel may run at a time: is another one open?" >&2
fi

echo
if [ "$consoles" -eq 1 ]; then
    echo "Corvel ended (status $status); stopping the console."
else
    echo "Corvel ended (status $status); stopping the consoles."
fi
exit "$status"
