#!/usr/bin/env bash
# Shows Corvel on your desktop against the simulated console, with no real
# console and without touching your network: both run in a private network
# namespace that has only loopback, so Corvel's discovery polls cannot leave
# the machine. The console prints what it receives in this terminal, and
# reads this terminal as its own desk: lines typed here change its show as
# the console's operator would, and the window follows.
#
#   scripts/demo.sh [BUILD_DIR]        (make demo)
#
# Close the Corvel window, or press Ctrl+C here, to end the demo.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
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
    exec "$root/scripts/in-netns.sh" "$0" "$build"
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

consolePid=""
appPid=""

cleanup()
{
    for pid in $appPid $consolePid; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cat <<'EOF'
Corvel demo: the simulated console and the Corvel window, on a private network.
Close the Corvel window (or press Ctrl+C) to end it.

This terminal is the console's desk: type a line, press Return, and the window
follows. Recalls are numbered 0 to 47 as the console prints them (the window
counts from 1: its Recall 6 is recall 5 here); pages 1 to 24, as in the window.
  on 5               put recall 5 on (off 5 puts it off, fire 5 toggles it)
  name 5 Blue wash   rename recall 5
  page 3             make page 3 the current page
  help               all the commands

Console events:
EOF

# A job started with & would read /dev/null; the console reads this terminal.
# Corvel's own queries are not printed, so they do not bury the desk's lines.
"$console" --hide-queries <&0 &
consolePid=$!

# Give the console a moment to open its ports, so the window finds it on its first search.
sleep 0.5
if ! kill -0 "$consolePid" 2>/dev/null; then
    wait "$consolePid" || true
    echo "demo: the simulated console did not start" >&2
    exit 1
fi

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
echo "Corvel ended (status $status); stopping the console."
exit "$status"
