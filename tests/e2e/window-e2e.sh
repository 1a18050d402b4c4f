#!/usr/bin/env bash
# End to end: the real Corvel window on a private X server, driven with the
# mouse, against the simulated console. Checks what the console receives for
# each click, the refreshes, the single-instance rule, resizing, losing and
# regaining the console, and quitting from the close button.
#
#   window-e2e.sh CORVEL_EXECUTABLE CONSOLE_EXECUTABLE OUTPUT_DIR
#
# Must run inside scripts/in-netns.sh: Corvel broadcasts discovery polls.
# Screenshots of every step go to OUTPUT_DIR/shots, logs to OUTPUT_DIR/logs.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 CORVEL_EXECUTABLE CONSOLE_EXECUTABLE OUTPUT_DIR" >&2
    exit 2
fi

app=$(realpath "$1")
console=$(realpath "$2")
out=$3
here=$(dirname "$(realpath "$0")")

# shellcheck source=SCRIPTDIR/e2e-helpers.sh
source "$here/e2e-helpers.sh"
startTest "$out" "$0" "$@"

expectWindowSize()
{
    readGeometry || fail "the Corvel window has gone"
    [ "$winW" -eq "$1" ] && [ "$winH" -eq "$2" ] || fail "window is ${winW}x${winH}, expected $1x$2"
}

#------------------------------------------------------------------------------
# The simulated console and what it saw

# Number of console events so far; events after a mark belong to the next action.
mark()
{
    wc -l <"$consoleLog"
}

eventsSince()
{
    tail -n "+$(($1 + 1))" "$consoleLog"
}

# Command frames (all but the page and recall queries) since a mark, one byte list per line.
commandFramesSince()
{
    eventsSince "$1" | grep '"event":"frame"' | grep -o '"bytes":\[[0-9,]*\]' \
        | grep -v -e '^"bytes":\[255,19,' -e '^"bytes":\[255,21,' | sed 's/"bytes"://' || true
}

frameArrived()
{
    [ -n "$(commandFramesSince "$1")" ]
}

# Recall numbers asked for since a mark, comma-separated, in order.
recallQueriesSince()
{
    eventsSince "$1" | grep '"event":"query"' | grep '"kind":"recall"' \
        | sed 's/.*"recall":\([0-9]*\).*/\1/' | paste -sd, - || true
}

recallQueryCountAtLeast()
{
    [ "$(recallQueriesSince "$1" | tr ',' '\n' | grep -c .)" -ge "$2" ]
}

pageQueryCountSince()
{
    eventsSince "$1" | grep '"event":"query"' | grep -c '"kind":"page"' || true
}

# Waits for a refresh after a mark: a page query and exactly the recall
# queries first to last, in order, with no others before them.
expectRefresh()
{
    local since=$1 first=$2 last=$3
    local count=$((last - first + 1))

    waitFor 20 recallQueryCountAtLeast "$since" "$count" \
        || fail "no refresh of recalls $first to $last (got: $(recallQueriesSince "$since"))"

    local got
    got=$(recallQueriesSince "$since" | cut -d, -f1-"$count")
    [ "$got" = "$(seq -s, "$first" "$last")" ] || fail "the refresh asked for recalls $got, expected $first to $last"
    [ "$(pageQueryCountSince "$since")" -ge 1 ] || fail "the refresh did not ask for the page"
}

# Clicks a panel rectangle (with CLICK, a function taking x y) and expects
# exactly the given command frame.
clickWithExpectingFrame()
{
    local clicker=$1 what=$2 expected=$3
    shift 3
    local since x y
    since=$(mark)
    read -r x y < <(centreOf "$@")
    "$clicker" "$x" "$y"
    waitFor 20 frameArrived "$since" || fail "$what: the console received no command"
    sleep 0.5 # a stray second frame would come right behind the first
    local frames
    frames=$(commandFramesSince "$since")
    [ "$frames" = "$expected" ] || fail "$what: the console received '$frames', expected '$expected'"
    note "$what -> $frames"
}

clickExpectingFrame()
{
    clickWithExpectingFrame click "$@"
}

appExited()
{
    ! isRunning "$appPid"
}

#------------------------------------------------------------------------------
startXvfb "$logs" || fail "could not start Xvfb"
note "Xvfb on $DISPLAY"

note "console and window"
startConsole --port 0
"$app" >"$logs/app.log" 2>&1 &
appPid=$!

waitFor 20 haveCorvelWindow || fail "no window titled Corvel appeared"
[ "$(findCorvelWindows | wc -l)" -eq 1 ] || fail "more than one Corvel window"
expectWindowSize 320 480
[ "$winX" -eq 640 ] && [ "$winY" -eq 360 ] || fail "window is at ${winX},${winY}, expected centred at 640,360"

# The panel's background starts exactly at the content origin and reaches the
# content area's far corner; the border left of it is not the panel.
[ "$(pixelAt "$(panelX)" "$(panelY)")" = "#233845" ] || fail "no panel at the content origin"
[ "$(pixelAt $(($(panelX) + $(panelW) - 1)) $(($(panelY) + $(panelH) - 1)))" = "#233845" ] \
    || fail "the panel does not reach the far corner of the content area"
[ "$(pixelAt $(($(panelX) - 1)) $(($(panelY) + 200)))" != "#233845" ] || fail "the panel starts left of the content area"

note "the console sees the link come up and a first refresh"
waitFor 20 grep -q '"event":"connected"' "$consoleLog" || fail "Corvel did not connect to the console"
expectRefresh 0 0 11
shoot connected

note "a second instance ends without a window"
"$app" >"$logs/app-second.log" 2>&1 &
secondPid=$!
secondExited() { ! isRunning "$secondPid"; }
waitFor 30 secondExited || fail "the second instance did not end"
secondStatus=0
wait "$secondPid" || secondStatus=$?
[ "$secondStatus" -eq 0 ] || fail "the second instance ended with status $secondStatus"
[ "$(findCorvelWindows | wc -l)" -eq 1 ] || fail "the second instance opened a window"

note "buttons in portrait"
# Portrait recall buttons are 0.1911 x 0.1246; recall button 5 is row 2, column 1.
clickExpectingFrame "recall button 5" "[255,20,0,4,0,0]" 0.0489 0.2336 0.1911 0.1246
shoot recall-5
clickExpectingFrame "stop button" "[255,3,0,0,0,0]" 0.46 0.7321 0.3111 0.1121
clickExpectingFrame "gm fade off" "[255,1,127,125,0,0]" 0.0489 0.8131 0.1556 0.0654
shoot stop-and-fade-off

note "function button: bank Shift"
since=$(mark)
clickAt 0.8733 0.5358 0.0933 0.0654
expectRefresh "$since" 12 23
[ -z "$(commandFramesSince "$since")" ] || fail "the function button sent a command"
clickExpectingFrame "recall button 5 in bank Shift" "[255,20,0,16,0,0]" 0.0489 0.2336 0.1911 0.1246
shoot bank-shift

note "page picker: page 7"
since=$(mark)
clickAt 0.0378 0.0031 0.0933 0.0654
sleep 1 # the picker opens on the click; nothing on the console to wait for
[ -z "$(commandFramesSince "$since")" ] || fail "the page button sent a command"
shoot page-picker

# Portrait picker: 3 columns by 8 rows of cells ((W - 16) / 3) x ((H - 16) / 8),
# centred inside an 8-pixel margin; page 7 is row 2, column 0.
cellW=$((($(panelW) - 16) / 3))
cellH=$((($(panelH) - 16) / 8))
offsetX=$((8 + (($(panelW) - 16) - 3 * cellW) / 2))
offsetY=$((8 + (($(panelH) - 16) - 8 * cellH) / 2))
since=$(mark)
click $(($(panelX) + offsetX + cellW / 2)) $(($(panelY) + offsetY + 2 * cellH + cellH / 2))
waitFor 20 frameArrived "$since" || fail "choosing page 7 sent nothing"
expectRefresh "$since" 12 23
[ "$(commandFramesSince "$since")" = "[255,18,0,6,0,0]" ] || fail "choosing page 7 sent '$(commandFramesSince "$since")'"
eventsSince "$since" | grep '"kind":"page"' | grep -q '"page":6' || fail "the refresh did not read page 7 back"
note "page 7 -> [255,18,0,6,0,0]"
shoot page-7

note "wide layout"
since=$(mark)
placeWindow 40 40 1024 768 || fail "the Corvel window has gone"
expectWindowSize 1024 768
expectRefresh "$since" 0 47
[ -z "$(commandFramesSince "$since")" ] || fail "resizing sent a command"
sleep 1 # let the repaint land before looking at the window
shoot wide

note "console lost and found again"
# The connect label's area in the wide layout.
connectArea=$(areaOf 0.4 0.0232 0.2076 0.031)
connectedLook=$(areaHash "$connectArea")
stopConsole
waitFor 30 areaDiffersFrom "$connectArea" "$connectedLook" || fail "the window did not notice that the console went away"
shoot searching
appExited && fail "Corvel ended when the console went away"

startConsole --port 0
waitFor 30 grep -q '"event":"connected"' "$consoleLog" || fail "Corvel did not reconnect"
expectRefresh 0 0 47
waitFor 20 areaEquals "$connectArea" "$connectedLook" || fail "the window does not show the connection again"
shoot reconnected

note "a quick click sends its command once"
# JUCE flashes a button that was released before it was drawn pressed; the
# flash must not count as a second press.
clickWithExpectingFrame quickClick "quick click on the stop button" "[255,3,0,0,0,0]" 0.4949 0.7505 0.1266 0.0967

note "close button"
clickCloseButton
waitFor 30 appExited || fail "the close button did not quit Corvel"
status=0
wait "$appPid" || status=$?
appPid=""
[ "$status" -eq 0 ] || fail "Corvel exited with status $status"
[ -z "$(findCorvelWindows)" ] || fail "a Corvel window is still there"
winW=0
shoot closed
grep -q "Leaked objects detected" "$logs/app.log" && fail "JUCE's leak detector reported leaked objects at exit"

note "PASS (screenshots in $shots)"
