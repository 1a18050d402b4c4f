#!/usr/bin/env bash
# Checks the Windows installer as a user meets it, under Wine, in a fresh Wine
# prefix of its own (a temporary folder, removed at the end): the silent
# install (/S) puts the files of the portable zip and an uninstaller in
# Program Files, a Start menu entry, an entry in the list of installed
# programs and asks netsh for the firewall rule; the installed Corvel.exe
# opens its window on a private X server, finds and connects to the simulated
# console, and closes from its close button; the silent uninstall takes all
# of it away again.
#
#   scripts/check-windows-package.sh [--console PATH] [--window-tool PATH]
#                                    [--logs DIR] BUILD_DIR
#
# BUILD_DIR is the Windows build tree, with the windows-package target built
# (make windows-package). The console is the Linux simulated console and the
# window driver corvel-window (testing/window), by default those of the
# Linux build tree, build/ (make build). DIR, when given, keeps the logs and
# a screenshot of the window.
#
# Runs only inside a private network namespace (scripts/in-netns.sh), since
# Corvel broadcasts discovery polls. Prints one line per step; exits 1 with
# the reason on the first failure, 2 on a usage error.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=SCRIPTDIR/process-helpers.sh
source "$here/process-helpers.sh"

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# Wine for this prefix, quiet (CORVEL_WINEPREFIX, WINEDEBUG and
# WINEDLLOVERRIDES are set by the outer part below).
winRun()
{
    "$here/wine-run.sh" "$@"
}

# Waits until every Wine process of the prefix has ended: the uninstaller
# runs on from a copy of itself after the one started has returned.
wineIdle()
{
    WINEPREFIX=$CORVEL_WINEPREFIX timeout 120 "$wineserver" -w
}

# The netsh command lines a Wine process trace (WINEDEBUG=+process) shows
# started, one a line, as Windows received them. Wine's netsh only logs its
# arguments, so the trace is what shows the firewall rule asked for.
netshCalls()
{
    sed -n 's/.*cmdline L"\\"[^"]*\\netsh\.exe\\" \(.*\)" parent.*/\1/p' "$1" | sed 's/\\"/"/g; s/\\\\/\\/g'
}

# Prints the tail of a log under a heading, for a failure's context.
showLog()
{
    echo "--- $(basename "$1"):" >&2
    tail -n 30 "$1" >&2 || true
}

# On the private X server (reached only through corvel-window run below):
#   check-windows-package.sh --on-x SETUP ZIP CONSOLE TOOL LOGS WINESERVER NAME VERSION
if [ "${1:-}" = "--on-x" ]; then
    setup=$2
    zip=$3
    console=$4
    tool=$5
    logs=$6
    wineserver=$7
    name=$8
    version=$9
    appExe=$name.exe
    uninstallKey="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name"

    consolePid=""
    appPid=""
    trap 'stopProcess "$appPid"; stopProcess "$consolePid"' EXIT

    echo "== fresh Wine prefix"
    winRun wineboot --init >"$logs/wineboot.log" 2>&1 || {
        showLog "$logs/wineboot.log"
        fail "wineboot could not make the Wine prefix $CORVEL_WINEPREFIX"
    }
    wineIdle || fail "Wine did not settle after making the prefix"
    echo "prefix $CORVEL_WINEPREFIX ($(winRun --version))"

    echo "== install: $(basename "$setup") /S"
    status=0
    WINEDEBUG=+process winRun "$setup" /S >"$logs/setup.log" 2>&1 || status=$?
    wineIdle || fail "Wine did not settle after the installer"
    if [ "$status" -ne 0 ]; then
        showLog "$logs/setup.log"
        fail "the silent installer exited with status $status"
    fi
    echo "installer exited with status 0"

    echo "== the entry in the list of installed programs ($uninstallKey)"
    winRun reg query "$uninstallKey" 2>&1 | tr -d '\r' >"$logs/uninstall-key.txt" || {
        showLog "$logs/uninstall-key.txt"
        fail "no uninstall key $uninstallKey"
    }
    regValue()
    {
        sed -n "s/^    $1    REG_[A-Z]*    //p" "$logs/uninstall-key.txt"
    }
    location=$(regValue InstallLocation)
    for want in \
        "DisplayName=$name" \
        "DisplayVersion=$version" \
        "Publisher=$(regValue Publisher)" \
        "InstallLocation=C:\\Program Files\\$name" \
        "DisplayIcon=$location\\$appExe,0" \
        "UninstallString=\"$location\\Uninstall.exe\"" \
        "QuietUninstallString=\"$location\\Uninstall.exe\" /S" \
        "NoModify=0x1" \
        "NoRepair=0x1"; do
        value=$(regValue "${want%%=*}")
        if [ -z "$value" ]; then
            cat "$logs/uninstall-key.txt" >&2
            fail "the uninstall key has no ${want%%=*}"
        elif [ "$value" != "${want#*=}" ]; then
            cat "$logs/uninstall-key.txt" >&2
            fail "${want%%=*} is '$value', not '${want#*=}'"
        fi
        echo "${want%%=*}: $value"
    done

    echo "== the installed files"
    folder=$(winRun winepath -u "$location" | tr -d '\r')
    [ -d "$folder" ] || fail "the install folder $location ($folder) is missing"
    # Exactly the zip's files and the uninstaller, and the same files as the zip's.
    uninstaller=$(regValue UninstallString | sed 's/^"\(.*\)"$/\1/; s/.*\\//')
    want=$( (unzip -Z1 "$zip" | sed -n 's#^[^/]*/\(..*\)$#\1#p'; echo "$uninstaller") | sort)
    have=$(cd "$folder" && find . -mindepth 1 | sed 's#^\./##' | sort)
    if [ "$have" != "$want" ]; then
        diff <(echo "$want") <(echo "$have") >&2 || true
        fail "the install folder does not hold the zip's files and $uninstaller alone (< missing, > extra)"
    fi
    while read -r member; do
        unzip -p "$zip" "$member" | cmp -s - "$folder/${member#*/}" ||
            fail "the installed ${member#*/} differs from the zip's"
    done < <(unzip -Z1 "$zip" | grep -v '/$')
    for exe in "$appExe" corvel-console.exe; do
        [ -f "$folder/$exe" ] || fail "$exe is not installed"
    done
    echo "$location: $(echo "$have" | tr '\n' ' ')(the zip's files, byte for byte)"

    # The size Settings > Apps shows, in KiB: that of the files, give or take rounding.
    size=$(($(regValue EstimatedSize)))
    bytes=$(cd "$folder" && cat -- * | wc -c)
    if [ $((size * 1024)) -lt $((bytes - 4096)) ] || [ $((size * 1024)) -gt $((bytes + 4096 * 8)) ]; then
        fail "EstimatedSize is $size KiB for $bytes bytes of files"
    fi
    echo "EstimatedSize: $size KiB ($bytes bytes installed)"

    echo "== the Start menu entry"
    menu="$CORVEL_WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$name"
    shortcut="$menu/$name.lnk"
    [ -f "$shortcut" ] || fail "no shortcut $shortcut"
    strings -a "$shortcut" | grep -qxF "$location\\$appExe" ||
        fail "the shortcut $name.lnk does not start $location\\$appExe"
    printf '%s\n' "Start menu\\Programs\\$name\\$name.lnk starts $location\\$appExe"

    echo "== the firewall rule, as asked of netsh (Wine's netsh keeps no rules)"
    firewallRule()
    {
        local call
        call=$(netshCalls "$1" | grep "^advfirewall firewall $2 rule name=\"$name\" " || true)
        for part in "name=\"$name\"" "dir=in" "program=\"$location\\$appExe\"" "${@:3}"; do
            if [[ " $call " != *" $part "* ]]; then
                echo "netsh calls: $(netshCalls "$1")" >&2
                fail "no netsh advfirewall firewall $2 rule with $part"
            fi
        done
        echo "netsh $call"
    }
    firewallRule "$logs/setup.log" add action=allow protocol=UDP

    # Phones and tablets: the web remote's TCP port (as remote/RemoteServer.h
    # names it), on private and domain networks only.
    remotePort=$(sed -n 's/.*int defaultPort = \([0-9]*\);.*/\1/p' "$here/../remote/RemoteServer.h")
    remoteCall=$(netshCalls "$logs/setup.log" | grep "^advfirewall firewall add rule name=\"$name phones and tablets\" " || true)
    for part in "dir=in" "program=\"$location\\$appExe\"" action=allow protocol=TCP "localport=$remotePort" profile=private,domain; do
        [[ " $remoteCall " == *" $part "* ]] || fail "no netsh rule for phones and tablets with $part (netsh calls: $(netshCalls "$logs/setup.log"))"
    done
    echo "netsh $remoteCall"

    echo "== $appExe against the simulated console"
    "$console" >"$logs/console.log" 2>&1 </dev/null &
    consolePid=$!
    # shellcheck disable=SC2317 # called through waitFor
    consoleListens() { grep -q '^listening' "$logs/console.log"; }
    waitFor 30 consoleListens || {
        showLog "$logs/console.log"
        fail "the simulated console did not start"
    }
    head -n 1 "$logs/console.log"

    winRun "$folder/$appExe" >"$logs/corvel.log" 2>&1 &
    appPid=$!

    # Found by its poll, then connected, then answered: the link works both ways.
    # shellcheck disable=SC2317 # called through waitFor
    connected()
    {
        awk '/^poll from .* answered/ { p = 1 } p && /^client connected/ { c = 1 } c && /^page query ->/ { q = 1 }
            END { exit ! q }' "$logs/console.log"
    }
    if ! waitFor 90 connected; then
        showLog "$logs/console.log"
        showLog "$logs/corvel.log"
        fail "$appExe did not find and connect to the console within 90 s"
    fi
    for event in '^poll from .* answered' '^client connected' '^page query ->'; do
        grep -m 1 -- "$event" "$logs/console.log"
    done

    if ! read -r windowId _ _ winW winH < <("$tool" --timeout 60 wait 2>"$logs/window.log"); then
        showLog "$logs/window.log"
        fail "no window titled $name appeared within 60 s"
    fi
    echo "window $windowId titled $name: ${winW}x${winH}"
    # A picture of the connected window, for the logs.
    sleep 2
    "$tool" screenshot "$logs/window.png" 2>>"$logs/window.log" || true

    "$tool" close 2>>"$logs/window.log" || {
        showLog "$logs/window.log"
        fail "could not click the window's close button"
    }
    # shellcheck disable=SC2317 # called through waitFor
    hasQuit() { ! isRunning "$appPid"; }
    if ! waitFor 30 hasQuit; then
        stopProcess "$appPid"
        appPid=""
        fail "$appExe did not quit within 30 s of its close button (killed)"
    fi
    status=0
    wait "$appPid" || status=$?
    appPid=""
    if [ "$status" -ne 0 ]; then
        showLog "$logs/corvel.log"
        fail "$appExe exited with status $status"
    fi
    # Quitting closes the link as a client should, not by the process ending.
    # shellcheck disable=SC2317 # called through waitFor
    linkClosed() { grep -q '^client disconnected .*(closed by client)' "$logs/console.log"; }
    if ! waitFor 10 linkClosed; then
        showLog "$logs/console.log"
        fail "the console saw no orderly close of the link from $appExe"
    fi
    echo "closed from its close button, exit status 0; $(grep -m 1 '^client disconnected' "$logs/console.log")"
    stopProcess "$consolePid"
    consolePid=""
    wineIdle || fail "Wine did not settle after $appExe quit"

    echo "== uninstall: $(regValue QuietUninstallString)"
    status=0
    WINEDEBUG=+process winRun "$folder/$uninstaller" /S >"$logs/uninstall.log" 2>&1 || status=$?
    wineIdle || fail "Wine did not settle after the uninstaller"
    if [ "$status" -ne 0 ]; then
        showLog "$logs/uninstall.log"
        fail "the silent uninstaller exited with status $status"
    fi
    firewallRule "$logs/uninstall.log" delete
    netshCalls "$logs/uninstall.log" | grep -q "^advfirewall firewall delete rule name=\"$name phones and tablets\" " ||
        fail "the uninstaller did not delete the firewall rule for phones and tablets"
    [ ! -e "$folder" ] || fail "the install folder is left: $(cd "$folder" && echo *)"
    [ ! -e "$menu" ] || fail "the Start menu folder $name is left"
    if winRun reg query "$uninstallKey" >/dev/null 2>&1; then
        fail "the uninstall key $uninstallKey is left"
    fi
    # Nothing of ours anywhere on drive C: or in the registry's hives.
    left=$(find "$CORVEL_WINEPREFIX/drive_c" -iname "*$name*")
    [ -z "$left" ] || fail "left after uninstalling: $left"
    if grep -il -- "$name" "$CORVEL_WINEPREFIX"/*.reg >"$logs/registry-left.txt"; then
        fail "the registry still names $name: $(cat "$logs/registry-left.txt")"
    fi
    echo "install folder, Start menu folder and uninstall key removed; no file or registry entry names $name"
    exit 0
fi

usage()
{
    echo "usage: $0 [--console PATH] [--window-tool PATH] [--logs DIR] BUILD_DIR" >&2
    exit 2
}

linuxBuild=$here/../build
console=$linuxBuild/tools/corvel-console
windowTool=$linuxBuild/testing/window/corvel-window
keptLogs=""

while [ $# -gt 1 ]; do
    case "$1" in
        --console) console=$2 ;;
        --window-tool) windowTool=$2 ;;
        --logs) keptLogs=$2 ;;
        *) usage ;;
    esac
    shift 2
done
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    usage
fi
build=$(realpath "$1")

if [ "${CORVEL_PRIVATE_NETNS:-}" != 1 ]; then
    echo "$0: Corvel polls the network; run this inside a private network namespace: scripts/in-netns.sh $0 ..." >&2
    exit 2
fi

for tool in "$console" "$windowTool"; do
    if [ ! -x "$tool" ]; then
        echo "FAIL: $tool is missing; build it in the Linux tree first (make build), or name it with --console / --window-tool" >&2
        exit 1
    fi
done
console=$(realpath "$console")
windowTool=$(realpath "$windowTool")

# The name and version of the build tree's project() line.
cacheValue() { sed -n "s/^$1:STATIC=//p" "$build/CMakeCache.txt" 2>/dev/null; }
name=$(cacheValue CMAKE_PROJECT_NAME)
version=$(cacheValue CMAKE_PROJECT_VERSION)
if [ -z "$name" ] || [ -z "$version" ]; then
    fail "$build is not a configured build tree"
fi
setup=$build/$name-$version-setup.exe
zip=$build/$name-$version-portable.zip
for file in "$setup" "$zip"; do
    [ -f "$file" ] || fail "$file is missing; build the windows-package target first (make windows-package)"
done

wineserver=""
for candidate in wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
    if command -v "$candidate" >/dev/null 2>&1; then
        wineserver=$(command -v "$candidate")
        break
    fi
done
if [ -z "$wineserver" ] || ! "$here/wine-run.sh" --version >/dev/null 2>&1; then
    fail "Wine is not installed (scripts/install-deps.sh --windows installs wine64)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/corvel-windows-package.XXXXXX")
logs=${keptLogs:-$work/logs}
mkdir -p "$logs" "$work/home"
logs=$(realpath "$logs")

# A fresh prefix, and a home of its own so that Wine puts nothing in the
# user's (it links the prefix's user folders to the home's); no menu entries
# for the desktop (winemenubuilder), no Mono or Gecko prompts.
export CORVEL_WINEPREFIX=$work/prefix
export HOME=$work/home
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

cleanup()
{
    WINEPREFIX=$CORVEL_WINEPREFIX "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== $(basename "$setup") and $(basename "$zip"), Wine under Xvfb in a private network namespace"
status=0
"$windowTool" run --log "$logs/xvfb.log" -- "$0" --on-x "$setup" "$zip" "$console" "$windowTool" "$logs" \
    "$wineserver" "$name" "$version" || status=$?
if [ "$status" -ne 0 ]; then
    [ -z "$keptLogs" ] || echo "logs in $logs" >&2
    exit 1
fi
echo "windows package OK: installed silently, connected to the console, closed, uninstalled without a trace"
