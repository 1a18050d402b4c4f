# shellcheck shell=bash
# Shell functions for the scripts that start the real Corvel window on a
# private X server (the benchmark, the package check); the window tests drive
# it in C++ (testing/window). Needs Xvfb, xdotool, xdpyinfo (x11-utils) and
# ImageMagick's import.

# True only inside scripts/in-netns.sh with nothing but loopback up: Corvel
# broadcasts its discovery polls on every IPv4 interface it finds.
inPrivateNetwork()
{
    [ "${CORVEL_PRIVATE_NETNS:-}" = 1 ] && ! ip -o -4 addr show | grep -qv ' lo '
}

# JUCE keeps its single-instance lock in /var/tmp. Re-runs the calling script
# (SCRIPT ARGS...) in a private mount namespace with a /var/tmp of its own, so
# a Corvel running elsewhere on the machine cannot make ours end at start.
# Returns at once when that is done already or not possible.
restartWithOwnTmp()
{
    if [ -z "${CORVEL_OWN_TMP:-}" ] && unshare --mount true 2>/dev/null; then
        export CORVEL_OWN_TMP=1
        # shellcheck disable=SC2016 # expanded by the inner shell
        exec unshare --mount -- bash -c 'mount -t tmpfs tmpfs /var/tmp && exec "$0" "$@"' "$@"
    fi
}

# Polls a command until it succeeds or the deadline (seconds) passes.
waitFor()
{
    local deadline=$(($(date +%s) + $1))
    shift

    until "$@"; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            return 1
        fi

        sleep 0.2
    done
}

# True while the process runs (an exited child stays a zombie until waited for).
isRunning()
{
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [ -n "$state" ] && [[ $state != Z* ]]
}

# Stops a process started by the caller and reaps it; harmless when it has ended.
stopProcess()
{
    if [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; then
        kill "$1" 2>/dev/null || true
        wait "$1" 2>/dev/null || true
    fi
}

# Starts Xvfb (1600 x 1200, no TCP) on the first free display from :90 on and
# exports DISPLAY. Sets xvfbPid. Usage: startXvfb LOG_DIR
xvfbPid=""

startXvfb()
{
    local n

    for n in $(seq 90 199); do
        if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then
            continue
        fi

        # -noreset: without it the server resets whenever its last client
        # leaves (between two programs started one after the other) and
        # refuses connections meanwhile.
        Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
        xvfbPid=$!

        if waitFor 20 xdpyinfo -display ":$n" >/dev/null 2>&1; then
            export DISPLAY=":$n"
            return 0
        fi

        # Lost a race for this display (or Xvfb failed): try the next one.
        stopProcess "$xvfbPid"
        xvfbPid=""
    done

    return 1
}

# The Corvel window: its id, position and outer size.
windowId=""
winX=0 winY=0 winW=0 winH=0

# Only mapped windows count: JUCE's document window builds its first X window
# in the base class, then replaces it with one for its own style flags, so an
# unmapped "Corvel" window may exist for a moment and vanish.
findCorvelWindows()
{
    xdotool search --onlyvisible --name '^Corvel$' 2>/dev/null || true
}

haveCorvelWindow()
{
    windowId=$(findCorvelWindows | head -n 1)
    [ -n "$windowId" ]
}

# Fails, with a message, when the window has gone.
readGeometry()
{
    # shellcheck disable=SC2034 # all set by the eval, only some used
    local X="" Y="" WIDTH="" HEIGHT="" SCREEN WINDOW geometry
    if ! geometry=$(xdotool getwindowgeometry --shell "$windowId" 2>/dev/null); then
        echo "the window $windowId has gone" >&2
        return 1
    fi
    eval "$geometry"
    winX=$X winY=$Y winW=$WIDTH winH=$HEIGHT
}

# A click as a person makes it: the button is held long enough to be drawn pressed.
# No --sync on the move: it can wait many seconds for a motion it never sees,
# and the server handles the move before the press that follows it anyway.
click()
{
    xdotool mousemove "$1" "$2" mousedown 1 sleep 0.15 mouseup 1
}

# Clicks the close button of the window's title bar: rightmost, 31 x 26 at (W - 35, 4).
clickCloseButton()
{
    click $((winX + winW - 35 + 15)) $((winY + 4 + 13))
}

# Saves the window (title bar and border included) as a PNG, or the whole
# screen when there is no window. Usage: shootWindow FILE
shootWindow()
{
    if [ "$winW" -gt 0 ]; then
        import -window root -crop "${winW}x${winH}+${winX}+${winY}" +repage "$1"
    else
        import -window root "$1"
    fi
}
