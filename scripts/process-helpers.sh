# shellcheck shell=bash
# Shell functions for the scripts that start programs and wait for them (the
# benchmark, the package check). What they do with the window, and the X
# server it is on, is corvel-window's (testing/window).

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
