#!/usr/bin/env bash
# Checks the Debian package as a user meets it: lintian finds no error, apt
# installs it with its dependencies, the desktop entry names an installed
# command and icon, the installed corvel opens its window (with the window
# class the desktop entry claims and the icon), closes from its close button,
# and apt removes every file again.
#
#   scripts/check-package.sh [--window-tool PATH] DEB [LOG_DIR]
#                                         (as root: it installs into the system)
#
# LOG_DIR, when given, keeps the logs and a screenshot of the window.
#
# The window runs under Xvfb inside a private network namespace
# (scripts/in-netns.sh), since Corvel broadcasts discovery polls, and is
# driven by corvel-window (testing/window): PATH, by default the one in the
# test suite's build tree, build/ (make build or make test makes it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=SCRIPTDIR/process-helpers.sh
source "$here/process-helpers.sh"

# Inside the namespace: a private X server for the window check (corvel-window
# run, which refuses outside the private network). Corvel's single-instance
# lock is per display, so that server's Corvel is alone on it.
#   check-package.sh --window TOOL APP DESKTOP_FILE LOG_DIR
if [ "${1:-}" = "--window" ]; then
    exec "$2" run --log "$5/xvfb.log" -- "$0" --on-x "${@:2}"
fi

# On that server (reached only through --window): starts APP and checks its window.
#   check-package.sh --on-x TOOL APP DESKTOP_FILE LOG_DIR
if [ "${1:-}" = "--on-x" ]; then
    tool=$2
    app=$3
    desktop=$4
    logs=$5

    appPid=""
    trap 'stopProcess "$appPid"' EXIT

    "$app" >"$logs/corvel.log" 2>&1 &
    appPid=$!

    if ! read -r windowId winX winY winW winH < <("$tool" --timeout 60 wait 2>"$logs/window.log"); then
        echo "FAIL: no window titled Corvel appeared within 60 s" >&2
        cat "$logs/window.log" "$logs/corvel.log" >&2
        exit 1
    fi
    echo "window $windowId: ${winW}x${winH} at ($winX, $winY)"

    # The desktop groups the window with its entry by WM_CLASS.
    wmClass=$(xprop -id "$windowId" WM_CLASS)
    wantClass=$(sed -n 's/^StartupWMClass=//p' "$desktop")
    echo "$wmClass"
    if [ -z "$wantClass" ] || [[ $wmClass != *"\"$wantClass\"" ]]; then
        echo "FAIL: the window's class is not StartupWMClass '$wantClass'" >&2
        exit 1
    fi

    # _NET_WM_ICON is the width, the height, then one ARGB value per pixel.
    xprop -id "$windowId" -len 4000000 -notype 32c _NET_WM_ICON | sed 's/^_NET_WM_ICON = //' | tr -d ' ' | tr ',' '\n' >"$logs/icon.txt"
    read -r iconW iconH centre < <(awk 'NR == 1 { w = $1 } NR == 2 { h = $1 }
        NR == 3 + int (h / 2) * w + int (w / 2) { c = $1 }
        END { if (NR != w * h + 2) w = h = 0; printf "%d %d %.0f\n", w, h, c }' "$logs/icon.txt")
    echo "_NET_WM_ICON: ${iconW}x${iconH}, centre pixel $(printf '#%08X' "$centre")"
    if [ "$iconW" != 256 ] || [ "$iconH" != 256 ] || [ $((centre >> 24)) -ne 255 ]; then
        echo "FAIL: the window has no opaque 256 x 256 icon for the task bar" >&2
        exit 1
    fi

    sleep 1
    "$tool" screenshot "$logs/window.png"
    "$tool" close || {
        echo "FAIL: could not click the close button" >&2
        exit 1
    }

    # shellcheck disable=SC2317 # called through waitFor
    hasQuit() { ! isRunning "$appPid"; }
    if ! waitFor 30 hasQuit; then
        echo "FAIL: corvel did not quit from its close button" >&2
        exit 1
    fi

    status=0
    wait "$appPid" || status=$?
    appPid=""
    if [ "$status" -ne 0 ]; then
        echo "FAIL: corvel exited with status $status" >&2
        cat "$logs/corvel.log" >&2
        exit 1
    fi

    echo "window OK: opened, closed, exit status 0"
    exit 0
fi

usage()
{
    echo "usage: $0 [--window-tool PATH] DEB [LOG_DIR]" >&2
    exit 2
}

windowTool=$here/../build/testing/window/corvel-window
if [ "${1:-}" = "--window-tool" ]; then
    [ $# -ge 2 ] || usage
    windowTool=$2
    shift 2
fi

if [ ! -x "$windowTool" ]; then
    echo "$0: the window driver $windowTool is missing; build it first (make build), or name it with --window-tool" >&2
    exit 2
fi
windowTool=$(realpath "$windowTool")

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -f "$1" ]; then
    usage
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "$0: installs the package into the system; run it as root" >&2
    exit 2
fi

deb=$(realpath "$1")
package=$(dpkg-deb -f "$deb" Package)

isInstalled()
{
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"
}

if isInstalled; then
    echo "$0: $package is installed already; remove it first" >&2
    exit 2
fi

if [ $# -eq 2 ]; then
    mkdir -p "$2"
    logs=$(realpath "$2")
    keepLogs=1
else
    logs=$(mktemp -d)
    keepLogs=0
fi
installed=0

removePackage()
{
    if [ "$installed" -eq 1 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq "$package" >"$logs/remove.log" 2>&1 ||
            cat "$logs/remove.log" >&2
        installed=0
    fi
}

cleanup()
{
    removePackage
    if [ "$keepLogs" -eq 0 ]; then
        rm -rf "$logs"
    fi
}
trap cleanup EXIT

echo "== lintian $(basename "$deb")"
lintianStatus=0
lintianOut=$(lintian --fail-on error "$deb" 2>&1) || lintianStatus=$?
lintianOut=$(grep -v "running with root privileges" <<<"$lintianOut" || true)
echo "${lintianOut:-no errors, no warnings}"
if [ "$lintianStatus" -ne 0 ]; then
    echo "FAIL: lintian reports errors (exit status $lintianStatus)" >&2
    exit 1
fi

echo "== Depends: $(dpkg-deb -f "$deb" Depends)"

# Every regular file the package brings, to check they all go again.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')

echo "== apt-get install $deb"
installPackage()
{
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$logs/install.log" 2>&1
}
installed=1
if ! installPackage; then
    # The package lists may be missing or stale on a machine that was never updated.
    apt-get update -qq >>"$logs/install.log" 2>&1 || true
    if ! installPackage; then
        cat "$logs/install.log" >&2
        echo "FAIL: apt-get could not install the package" >&2
        exit 1
    fi
fi
isInstalled || {
    echo "FAIL: $package is not installed after apt-get install" >&2
    exit 1
}

# What the application menu needs: a valid entry whose command and icon exist.
desktop=/usr/share/applications/corvel.desktop
desktop-file-validate "$desktop" || {
    echo "FAIL: $desktop is not valid" >&2
    exit 1
}
command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
app=$(command -v "$command" || true)
if [ "$app" != /usr/bin/corvel ]; then
    echo "FAIL: the desktop entry runs '$command', found at '$app', not /usr/bin/corvel" >&2
    exit 1
fi
for size in 48 128 256; do
    [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] || {
        echo "FAIL: no ${size}x${size} icon named '$icon' in the hicolor theme" >&2
        exit 1
    }
done
for page in corvel corvel-console; do
    if ! man -w "$page" >/dev/null 2>&1; then
        echo "FAIL: man does not find the manual page of $page" >&2
        exit 1
    fi
done
echo "installed: $app, $desktop, icon '$icon', manual pages"

echo "== start $app under Xvfb in a private network namespace"
"$here/in-netns.sh" "$here/check-package.sh" --window "$windowTool" "$app" "$desktop" "$logs"

echo "== apt-get remove $package"
removePackage
if isInstalled; then
    echo "FAIL: $package is still installed" >&2
    exit 1
fi
left=""
for f in $files; do
    if [ -e "$f" ]; then
        left="$left $f"
    fi
done
if [ -n "$left" ]; then
    echo "FAIL: files left after removal:$left" >&2
    exit 1
fi

echo "package OK: lintian has no errors; installed, opened its window and removed cleanly"
