#!/usr/bin/env bash
# Shows Corvel on your desktop against the simulated console, with no real
# console and without touching your network: both run in a private network
# namespace that has only loopback, so Corvel's discovery polls cannot leave
# the machine. The console prints what it receives in this terminal, and
# reads this terminal as its own desk: lines typed here change its show as
# the console's operator would, and the window follows.
#
#   scripts/demo.sh [--build] [--consoles N] [BUILD_DIR]  (make demo [CONSOLES=N])
#
# --build first builds the two programs the demo runs, and nothing else, in
# BUILD_DIR (configured as make build does), with a line per step: the
# build's own output goes to a log file it names.
#
# With --consoles 2 (up to 4) several consoles answer, as a main console and
# its backup would: console 1 on the usual TCP port, each other one on a free
# port of its own, all on the discovery port, their lines marked [console 1],
# [console 2], ...; this terminal is the desk of console 1, and Corvel
# connects to console 1: the others start once it has.
#
# Close the Corvel window, or press Ctrl+C here, to end the demo.
set -euo pipefail

maxConsoles=4

# The first build of Corvel and the console on a fresh tree, configure
# included, as measured on this project's build machine with no compiler
# cache: 45 s with 6 jobs, 70 s with 2.
firstBuildTime="about a minute (45 s with 6 jobs, 70 s with 2 on the project's machine)"

usage()
{
    cat <<EOF
usage: scripts/demo.sh [--build] [--consoles N] [BUILD_DIR]    (make demo [CONSOLES=N])
  --build        build Corvel and the simulated console first (their output
                 goes to BUILD_DIR/demo-build.log); JOBS sets the parallel jobs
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
buildFirst=false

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
        --build)
            buildFirst=true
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

# Configures the tree if it is not yet, and builds the two programs alone.
buildDemo()
{
    local log="$build/demo-build.log"
    local jobs=${JOBS:-$(nproc)}
    local started

    mkdir -p "$build"
    : >"$log"
    started=$(date +%s)

    if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "demo: configuring $build (log: $log)"
    fi

    # As make build configures it, so the demo and the suite share one tree.
    if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug >>"$log" 2>&1; then
        echo "demo: configuring failed; the end of $log:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi

    if [ ! -x "$app" ] || [ ! -x "$console" ]; then
        echo "demo: building Corvel and the simulated console, $jobs jobs at a time (log: $log);"
        echo "      the first build compiles JUCE: $firstBuildTime"
    fi

    if ! cmake --build "$build" -j "$jobs" --target Corvel corvel-console >>"$log" 2>&1; then
        echo "demo: the build failed; the end of $log:" >&2
        tail -n 20 "$log" >&2
        exit 1
    fi

    local took=$(($(date +%s) - started))
    echo "demo: built in $((took / 60)) min $((took % 60)) s"
}

if $buildFirst && [ "${CORVEL_PRIVATE_NETNS:-}" != 1 ]; then
    buildDemo
fi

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
follows. Recalls 1 to 48 and pages 1 to 24 are numbered as in the window.
EOF
else
    others="Console 2 starts"
    [ "$consoles" -eq 2 ] || others="Consoles 2 to $consoles start"
    cat <<EOF
Corvel demo: $consoles simulated consoles and the Corvel window, on a private network.
Close the Corvel window (or press Ctrl+C) to end it.

This terminal is the desk of console 1, and Corvel connects to console 1
first, so what you type here shows in the window. $others once it has
(their lines begin with [console N]); press C in the window (or click its
status line) to see them all and choose another. Only console 1 reads a desk.
Recalls 1 to 48 and pages 1 to 24 are numbered as in the window.
EOF
fi

cat <<'EOF'
  on 5               put recall 5 on (off 5 puts it off, fire 5 toggles it)
  name 5 Blue wash   rename recall 5
  page 3             make page 3 the current page
  help               all the commands

Console events:
EOF

# The usual TCP port, as a real console's; console 1 has it.
consolePort=6455

# Starts console N; console 1 reads this terminal, the others nothing.
# Corvel's own queries are not printed, so they do not bury the desk's lines.
startConsole()
{
    local n=$1
    local args=(--hide-queries)

    # Console 1 on the usual port; the others on free ones, the port named by their first line.
    if [ "$consoles" -gt 1 ]; then
        args+=(--name "console $n")
    fi

    if [ "$n" -eq 1 ]; then
        args+=(--port "$consolePort")
    else
        args+=(--port 0)
    fi

    # A job started with & would read /dev/null; console 1 reads this terminal.
    if [ "$n" -eq 1 ]; then
        "$console" "${args[@]}" <&0 &
    else
        "$console" "${args[@]}" </dev/null &
    fi

    consolePids+=($!)
}

# Each console started so far still runs (one that cannot open its ports ends at once).
consolesRun()
{
    for pid in "${consolePids[@]}"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" || true
            echo "demo: a simulated console did not start (its reason is above)" >&2
            return 1
        fi
    done
}

# True once Corvel holds a connection to console 1.
connectedToConsoleOne()
{
    [ -n "$(ss -Htn state established "( sport = :$consolePort )" 2>/dev/null)" ]
}

# Console 1 first, so the window's first search finds it alone: the window
# then shows the console whose desk is this terminal.
startConsole 1
sleep 0.5
consolesRun || exit 1

started=$(date +%s)
"$app" &
appPid=$!

if [ "$consoles" -gt 1 ]; then
    for ((i = 0; i < 300; i++)); do
        connectedToConsoleOne && break
        kill -0 "$appPid" 2>/dev/null || break
        sleep 0.1
    done

    if kill -0 "$appPid" 2>/dev/null; then
        for ((n = 2; n <= consoles; n++)); do
            startConsole "$n"
        done

        sleep 0.5
        consolesRun || exit 1
    fi
fi

status=0
wait "$appPid" || status=$?
appPid=""

if [ "$status" -ne 0 ] && [ $(($(date +%s) - started)) -lt 3 ]; then
    echo
    echo "demo: Corvel ended at once (its reason is above); one Corvel runs per user and display." >&2
fi

echo
if [ "$consoles" -eq 1 ]; then
    echo "Corvel ended (status $status); stopping the console."
else
    echo "Corvel ended (status $status); stopping the consoles."
fi
exit "$status"
