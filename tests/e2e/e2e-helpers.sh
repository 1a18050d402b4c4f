# shellcheck shell=bash
# What the real-window tests share: the start-up checks, the output folders,
# progress notes, numbered screenshots, the failure report and the simulated
# console. Sources scripts/x-helpers.sh.
#
# Usage, first thing in a test:
#   source "$here/e2e-helpers.sh"
#   startTest OUTPUT_DIR "$0" "$@"
# The test sets console (the simulated console's executable) before starting
# it, and appPid, peerPid and peerLog for what it starts itself.

# shellcheck source=SCRIPTDIR/../../scripts/x-helpers.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/x-helpers.sh"

shots=""
logs=""
step=0
run=0
appPid=""
consolePid=""
consoleLog=""
peerPid=""
peerLog=""

# Refuses to run outside the private network, takes a /var/tmp of its own
# (re-running SCRIPT ARGS...), empties OUTPUT_DIR/shots and OUTPUT_DIR/logs,
# and stops everything the test started when it ends.
# Usage: startTest OUTPUT_DIR SCRIPT [ARGS...]
startTest()
{
    local out=$1
    shift

    if ! inPrivateNetwork; then
        echo "FAIL: run this test inside scripts/in-netns.sh (Corvel polls every IPv4 interface)" >&2
        exit 1
    fi

    restartWithOwnTmp "$@"

    rm -rf "$out/shots" "$out/logs"
    mkdir -p "$out/shots" "$out/logs"
    shots=$(realpath "$out/shots")
    logs=$(realpath "$out/logs")
    trap stopEverything EXIT
}

stopEverything()
{
    stopProcess "$appPid"
    stopProcess "$consolePid"
    stopProcess "$peerPid"
    stopProcess "$xvfbPid"
}

note()
{
    echo "== [${SECONDS}s] $*"
}

# Saves the window as the next numbered screenshot: shoot NAME
shoot()
{
    step=$((step + 1))
    shootWindow "$(printf '%s/%02d-%s.png' "$shots" "$step" "$1")" 2>/dev/null || true
}

# Reports the failure with the last console events and Corvel's output, then ends the test.
fail()
{
    local log
    echo "FAIL: $*" >&2

    for log in "$consoleLog" "$peerLog"; do
        if [ -n "$log" ] && [ -f "$log" ]; then
            echo "--- last lines of $(basename "$log"):" >&2
            tail -n 20 "$log" >&2
        fi
    done

    echo "--- Corvel output:" >&2
    tail -n 40 "$logs/app.log" >&2 2>/dev/null || true
    shoot failure
    exit 1
}

# Starts the simulated console with JSON events and waits until it listens: startConsole [OPTIONS...]
startConsole()
{
    run=$((run + 1))
    consoleLog="$logs/console-$run.jsonl"
    : >"$consoleLog"
    # shellcheck disable=SC2154 # set by the test
    "$console" --json "$@" >"$consoleLog" 2>"$logs/console-$run.err" &
    consolePid=$!
    waitFor 20 grep -q '"event":"listening"' "$consoleLog" || fail "the console did not start ($*)"
}

stopConsole()
{
    kill -TERM "$consolePid"
    wait "$consolePid" || fail "the console did not stop cleanly"
    consolePid=""
}
