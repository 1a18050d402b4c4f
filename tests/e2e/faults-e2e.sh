#!/usr/bin/env bash
# Fault injection end to end: the real Corvel window on a private X server
# against consoles that misbehave. Checks that Corvel never crashes, hangs or
# leaks whatever the console does, and that it heals the link by itself:
#
#   - buttons pressed while the link is down send nothing, then or later, and
#     the window stays responsive;
#   - a console killed and restarted 20 times: Corvel reconnects every time,
#     with as many open descriptors and threads afterwards as before;
#   - a console that refuses TCP, answers with a wrong echo, stalls in the
#     middle of a reply, closes in the middle of a name, or sends a name that
#     never ends: Corvel drops the connection, shows "Searching..." and
#     connects again;
#   - resizing to the window's limits and rapidly across the layout
#     boundaries: Corvel survives and still answers;
#   - a flood of invalid datagrams at the search's poll socket: the search
#     moves on, still accepts the one valid reply in the flood, and Corvel
#     quits cleanly while the flood goes on;
#   - JUCE's leak detector reports nothing when Corvel exits.
#
#   faults-e2e.sh CORVEL_EXECUTABLE CONSOLE_EXECUTABLE OUTPUT_DIR FAULT_PEER_EXECUTABLE
#
# Must run inside scripts/in-netns.sh: Corvel broadcasts discovery polls.
# Screenshots go to OUTPUT_DIR/shots, logs to OUTPUT_DIR/logs.
set -euo pipefail

if [ $# -ne 4 ]; then
    echo "usage: $0 CORVEL_EXECUTABLE CONSOLE_EXECUTABLE OUTPUT_DIR FAULT_PEER_EXECUTABLE" >&2
    exit 2
fi

app=$(realpath "$1")
console=$(realpath "$2")
out=$3
faultPeer=$(realpath "$4")
here=$(dirname "$(realpath "$0")")

# shellcheck source=SCRIPTDIR/e2e-helpers.sh
source "$here/e2e-helpers.sh"
startTest "$out" "$0" "$@"

appAlive()
{
    isRunning "$appPid" || fail "Corvel is gone (crashed?) during: $1"
}

#------------------------------------------------------------------------------
# Consoles: the simulated one (JSON events) and the fault peer (plain events)

killConsole()
{
    kill -KILL "$consolePid"
    wait "$consolePid" 2>/dev/null || true
    consolePid=""
}

consoleTcpPort()
{
    head -n 1 "$consoleLog" | sed 's/.*"tcpPort":\([0-9]*\).*/\1/'
}

startPeer()
{
    run=$((run + 1))
    peerLog="$logs/peer-$run.log"
    : >"$peerLog"
    "$faultPeer" "$@" >"$peerLog" 2>&1 &
    peerPid=$!
    waitFor 20 grep -q '^listening' "$peerLog" || fail "the fault peer did not start ($*)"
}

stopPeer()
{
    kill -TERM "$peerPid"
    wait "$peerPid" || fail "the fault peer did not stop cleanly"
    peerPid=""
}

# countIn FILE PATTERN: lines matching (grep -c prints 0 and fails on none).
countIn()
{
    grep -c -e "$2" "$1" || true
}

atLeast()
{
    [ "$(countIn "$1" "$2")" -ge "$3" ]
}

# Command frames (all but the two queries) in a console log, one byte list per line.
commandFrames()
{
    grep '"event":"frame"' "$1" | grep -o '"bytes":\[[0-9,]*\]' \
        | grep -v -e '^"bytes":\[255,19,' -e '^"bytes":\[255,21,' | sed 's/"bytes"://' || true
}

# Recall numbers queried in a console log, comma-separated.
recallQueries()
{
    grep '"event":"query"' "$1" | grep '"kind":"recall"' | sed 's/.*"recall":\([0-9]*\).*/\1/' | paste -sd, - || true
}

# A refresh of recalls FIRST to LAST has reached the console.
refreshedRecalls()
{
    recallQueries "$1" | tr ',' '\n' | grep -qx "$3" && recallQueries "$1" | tr ',' '\n' | grep -qx "$2"
}

# The same for the console's events after line SINCE of its log.
refreshedSince()
{
    tail -n "+$(($1 + 1))" "$consoleLog" >"$logs/since.jsonl"
    refreshedRecalls "$logs/since.jsonl" "$2" "$3"
}

#------------------------------------------------------------------------------
# The window

# The connect label, in the portrait layout.
connectArea()
{
    areaOf 0.2489 0.0187 0.5111 0.0343
}

showsSearching()
{
    areaEquals "$(connectArea)" "$searchingLook"
}

showsConnected()
{
    areaEquals "$(connectArea)" "$connectedLook"
}

# The function button changes the bank and refreshes at once: a refresh
# finds a dead connection sooner than the 5-second page poll.
nudge()
{
    # xdotool's mousemove --sync waits (some 15 s) when the pointer is already there.
    xdotool mousemove 0 0 >/dev/null 2>&1 || true
    clickAt 0.8733 0.5358 0.0933 0.0654
}

# faultRounds LOG CONNECTED FAULT WHAT [ROUNDS]: each round waits for Corvel's
# next connection, makes the panel refresh, and waits for the fault to end
# that connection. The panel sees the link only every 500 ms, so a reconnection
# quicker than that brings no refresh of its own.
faultRounds()
{
    local log=$1 connected=$2 fault=$3 what=$4 rounds=${5:-3} round

    for round in $(seq 1 "$rounds"); do
        waitFor 60 atLeast "$log" "$connected" "$round" || fail "$what: Corvel did not connect (round $round)"
        nudge
        waitFor 60 atLeast "$log" "$fault" "$round" || fail "$what: the connection did not end (round $round)"
    done
}

# The message loop answers: after a resize the panel is repainted to the new corner.
repaintsAfterResize()
{
    local w=$1 h=$2
    xdotool windowsize --sync "$windowId" "$w" "$h" >/dev/null 2>&1 || true
    readGeometry || return 1
    [ "$(pixelAt $(($(panelX) + $(panelW) - 1)) $(($(panelY) + $(panelH) - 1)))" = "#233845" ]
}

fdCount()
{
    find "/proc/$appPid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l
}

threadCount()
{
    find "/proc/$appPid/task" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l
}

countsBackTo()
{
    [ "$(fdCount)" -le "$1" ] && [ "$(threadCount)" -le "$2" ]
}

#------------------------------------------------------------------------------
startXvfb "$logs" || fail "could not start Xvfb"
note "Xvfb on $DISPLAY"

note "Corvel with no console: Searching..."
"$app" >"$logs/app.log" 2>&1 &
appPid=$!
waitFor 20 haveCorvelWindow || fail "no window titled Corvel appeared"
readGeometry || fail "the Corvel window has gone"
sleep 2
searchingLook=$(areaHash "$(connectArea)")
shoot searching

#------------------------------------------------------------------------------
note "buttons while the link is down send nothing and do not block"
# Proportional rectangles of the portrait layout: transport, master and the twelve recalls.
buttons=(
    "0.46 0.7321 0.3111 0.1121" "0.2733 0.8567 0.3111 0.1121" "0.6489 0.8567 0.3111 0.1121"
    "0.7844 0.6791 0.1867 0.1776" "0.2622 0.6791 0.1867 0.1776" "0.46 0.5888 0.3111 0.134"
    "0.0489 0.6075 0.1556 0.0654" "0.0489 0.7041 0.1556 0.0654" "0.0489 0.8131 0.1556 0.0654"
    "0.0489 0.9097 0.1556 0.0654"
)
for column in 0.0489 0.2867 0.5244 0.76; do
    for row in 0.0997 0.2336 0.3676; do
        buttons+=("$column $row 0.1911 0.1246")
    done
done
for rect in "${buttons[@]}"; do
    # shellcheck disable=SC2086 # four numbers
    clickAt $rect
done
for _ in 1 2 3 4; do
    nudge # four bank changes: back to Func, each with a refresh over the dead link
done
appAlive "clicks while the link is down"
waitFor 20 repaintsAfterResize 340 500 || fail "the window does not repaint after the clicks (message loop blocked?)"
waitFor 20 repaintsAfterResize 320 480 || fail "the window does not repaint after the clicks (message loop blocked?)"
showsSearching || fail "the window does not show Searching... without a console"

startConsole --port 0
waitFor 30 grep -q '"event":"connected"' "$consoleLog" || fail "Corvel did not connect to the console"
waitFor 30 refreshedRecalls "$consoleLog" 0 11 || fail "no first refresh"
sleep 1
[ -z "$(commandFrames "$consoleLog")" ] || fail "clicks made while the link was down reached the console: $(commandFrames "$consoleLog")"
waitFor 20 areaDiffersFrom "$(connectArea)" "$searchingLook" || fail "the window does not show the connection"
sleep 1
connectedLook=$(areaHash "$(connectArea)")
shoot connected

#------------------------------------------------------------------------------
note "console killed and restarted 20 times on the same port"
stopConsole
port=16455
startConsole --port "$port"
nudge
waitFor 30 grep -q '"event":"connected"' "$consoleLog" || fail "Corvel did not connect to the console on port $port"
waitFor 30 showsConnected || fail "the window does not show the connection"
sleep 3 # let the refresh end; the search thread has ended
fdsBefore=$(fdCount)
threadsBefore=$(threadCount)
note "before: $fdsBefore descriptors, $threadsBefore threads"

for round in $(seq 1 20); do
    killConsole
    startConsole --port "$port"
    nudge
    waitFor 60 grep -q '"event":"connected"' "$consoleLog" || fail "round $round: Corvel did not reconnect"
    appAlive "kill and restart round $round"
done
waitFor 30 showsConnected || fail "the window does not show the connection after 20 restarts"
if ! waitFor 30 countsBackTo "$fdsBefore" "$threadsBefore"; then
    ls -l "/proc/$appPid/fd" >&2 || true
    fail "after 20 restarts: $(fdCount) descriptors (before $fdsBefore), $(threadCount) threads (before $threadsBefore)"
fi
note "after: $(fdCount) descriptors, $(threadCount) threads"
stopConsole

#------------------------------------------------------------------------------
note "a console that refuses TCP"
startConsole --port 0 --refuse-tcp
nudge
waitFor 30 atLeast "$consoleLog" '"event":"poll".*"answered":true' 3 || fail "Corvel stopped polling a console that refuses TCP"
waitFor 20 showsSearching || fail "the window does not show Searching... while the console refuses TCP"
[ "$(countIn "$consoleLog" '"event":"connected"')" -eq 0 ] || fail "a connection to a refusing console was reported"
appAlive "a console that refuses TCP"
shoot refused
stopConsole

#------------------------------------------------------------------------------
note "a console that answers with a wrong echo"
startConsole --port 0 --wrong-echo
faultRounds "$consoleLog" '"event":"connected"' '"event":"disconnected"' "a wrong echo"
# Each connection carries one page query: after the wrong echo nothing more is sent on it.
[ "$(countIn "$consoleLog" '"command":"recallQuery"')" -eq 0 ] || fail "Corvel went on querying recalls after a wrong echo"
atLeast "$consoleLog" '"event":"query".*"wrongEcho":true' 3 || fail "the console did not send wrong echoes"
appAlive "a wrong echo"
stopConsole

#------------------------------------------------------------------------------
note "a console that stalls in the middle of a reply"
startPeer stall
faultRounds "$peerLog" '^connected' '^closed-by-client' "a stalled reply" 1
waited=$(grep -m 1 '^closed-by-client' "$peerLog" | sed 's/.*after_ms=//')
[ "$waited" -ge 990 ] || fail "Corvel gave up on the stalled reply after $waited ms, before its 1000 ms"
note "gave up after $waited ms"
waitFor 30 showsSearching || fail "the window does not show Searching... after the stall"
shoot stalled
waitFor 30 atLeast "$peerLog" '^connected' 2 || fail "Corvel did not connect again after the stall"
appAlive "a stalled reply"
stopPeer

#------------------------------------------------------------------------------
note "a console that closes in the middle of a name"
startPeer close-mid-name
faultRounds "$peerLog" '^connected' '^closed-mid-name' "a connection closed mid-name"
appAlive "a connection closed mid-name"
stopPeer

#------------------------------------------------------------------------------
note "a console that sends a name that never ends"
startConsole --port 0 --endless-name
faultRounds "$consoleLog" '"event":"connected"' '"event":"disconnected"' "endless names"
atLeast "$consoleLog" '"endless":true' 3 || fail "the console sent no endless names"
appAlive "endless names"
stopConsole

#------------------------------------------------------------------------------
note "resizing to the limits and across the layout boundaries"
startConsole --port 0
nudge
waitFor 30 grep -q '"event":"connected"' "$consoleLog" || fail "Corvel did not connect before the resizes"
waitFor 30 showsConnected || fail "the window does not show the connection before the resizes"
# Every faulty console above cost Corvel nothing for good either.
waitFor 30 countsBackTo "$fdsBefore" "$threadsBefore" \
    || fail "after the faulty consoles: $(fdCount) descriptors (before $fdsBefore), $(threadCount) threads (before $threadsBefore)"

xdotool windowsize --sync "$windowId" 100 100 >/dev/null 2>&1 || true
readGeometry || fail "the Corvel window has gone"
{ [ "$winW" -ge 100 ] && [ "$winH" -ge 100 ]; } || fail "the window is ${winW}x${winH}, below its 100 x 100 limit"
sleep 1
appAlive "resizing to 100 x 100"
shoot smallest

since=$(wc -l <"$consoleLog")
xdotool windowmove --sync "$windowId" 0 0 >/dev/null 2>&1 || true
xdotool windowsize --sync "$windowId" 8192 8192 >/dev/null 2>&1 || true
readGeometry || fail "the Corvel window has gone"
{ [ "$winW" -le 8192 ] && [ "$winH" -le 8192 ]; } || fail "the window is ${winW}x${winH}, above its 8192 x 8192 limit"
# The wide layout shows all 48 recalls: a refresh of all of them proves the window still answers.
waitFor 30 refreshedSince "$since" 0 47 || fail "no refresh of the 48 recalls at 8192 x 8192"
appAlive "resizing to 8192 x 8192"
waitFor 90 repaintsAfterResize 1000 700 || fail "the window does not repaint after 8192 x 8192"

# Rapid changes across the layout boundaries: landscape and wide either side of
# 1000 pixels, portrait and landscape either side of a square.
sizes=("999 700" "1000 700" "700 701" "701 700" "1000 999" "999 1000" "1001 1000" "1000 1001" "320 480" "480 320")
for _ in $(seq 1 6); do
    for size in "${sizes[@]}"; do
        # shellcheck disable=SC2086 # two numbers
        xdotool windowsize "$windowId" $size >/dev/null 2>&1 || true
    done
done
# Each change into the wide layout reads all 48 recalls: give the backlog time.
waitFor 90 repaintsAfterResize 320 480 || fail "the window does not repaint after rapid resizes"
appAlive "rapid resizes"

since=$(wc -l <"$consoleLog")
read -r x y < <(centreOf 0.46 0.7321 0.3111 0.1121)
click "$x" "$y"
stopFrameArrived()
{
    tail -n "+$((since + 1))" "$consoleLog" | grep -q '"bytes":\[255,3,0,0,0,0\]'
}
waitFor 20 stopFrameArrived || fail "the stop button sends nothing after the resizes"
shoot after-resizes
stopConsole

#------------------------------------------------------------------------------
note "a flood of invalid datagrams at the search's poll socket"
# This console answers no polls (its UDP port is elsewhere); the flooder
# answers the third poll, amid the junk, with this console's address.
startConsole --port 0 --udp-port 0
tcpPort=$(consoleTcpPort)
startPeer flood --answer-port "$tcpPort" --answer-on-poll 3
nudge
waitFor 60 grep -q '"event":"connected"' "$consoleLog" || fail "Corvel did not connect through the flood"
[ "$(grep '^poll from=' "$peerLog" | sort -u | wc -l)" -ge 3 ] || fail "the search did not move on to new polls under the flood"
grep -q '^flooded to=[0-9]* datagrams=[1-9]' "$peerLog" || fail "no poll socket was flooded"
note "$(countIn "$peerLog" '^poll from=') polls flooded, then connected through the flood"
appAlive "the flood"

# Searching again, under the flood; then quit while it goes on.
stopConsole
polls=$(countIn "$peerLog" '^poll from=')
nudge
waitFor 60 atLeast "$peerLog" '^poll from=' $((polls + 2)) || fail "the search stopped under the flood"
waitFor 20 showsSearching || fail "the window does not show Searching... under the flood"
shoot flooded

note "quitting during the flood"
readGeometry || fail "the Corvel window has gone"
clickCloseButton
appExited()
{
    ! isRunning "$appPid"
}
waitFor 60 appExited || fail "Corvel did not quit during the flood"
status=0
wait "$appPid" || status=$?
appPid=""
[ "$status" -eq 0 ] || fail "Corvel exited with status $status"
stopPeer

if grep -q "Leaked objects detected" "$logs/app.log"; then
    fail "JUCE's leak detector reported at exit: $(grep "Leaked objects detected" "$logs/app.log" | head -n 3)"
fi

note "PASS (screenshots in $shots)"
