#!/usr/bin/env bash
# make bench: measures Corvel against floors taken in the same run on the same
# machine, prints one table and writes BUILD_DIR/bench/results.json.
#
#   scripts/bench.sh [--only live|remote] [--app PATH] BUILD_DIR
#                                     (a Release build with corvel-bench)
#
# --only live measures only the live mirror (items 9 to 11), --only remote only
# the web remote for phones and tablets (item 12), and --app another
# Corvel executable than BUILD_DIR's, for comparing builds; such a run prints
# the figures it measured and writes BUILD_DIR/bench/results-live.json.
#
# Everything runs inside a private network namespace: the script enters one
# itself (scripts/in-netns.sh), then runs on a private X server that
# corvel-window (testing/window) starts for it, refusing any network but the
# private one. QLC+, the reference for the whole-application
# figures, comes from `scripts/install-deps.sh --bench` (make bench runs it);
# without it those figures are missing.
set -euo pipefail

usage() { echo "usage: $0 [--only live|remote] [--app PATH] BUILD_DIR" >&2; exit 2; }

only=""
appOverride=""
onX=no
args=("$@")

while [ $# -gt 1 ]; do
    case "$1" in
        --on-x) onX=yes; shift ;; # (set by the script itself, on its X server)
        --only) [ "${2:-}" = live ] || [ "${2:-}" = remote ] || usage; only=$2; shift 2 ;;
        --app) [ -n "${2:-}" ] || usage; appOverride=$(realpath "$2"); shift 2 ;;
        *) usage ;;
    esac
done

[ $# -eq 1 ] || usage

here=$(dirname "$(realpath "$0")")

if [ "${CORVEL_PRIVATE_NETNS:-}" != 1 ]; then
    exec "$here/in-netns.sh" "$0" "${args[@]}"
fi

# shellcheck source=SCRIPTDIR/process-helpers.sh
source "$here/process-helpers.sh"

build=$(realpath "$1")
out=$build/bench
logs=$out/logs${only:+-$only}
bench=$out/corvel-bench
remoteBench=$out/corvel-remote-bench
report=$out/corvel-bench-report
window=$out/corvel-bench-window
windowTool=$build/testing/window/corvel-window
unreachableTool=$build/testing/network/corvel-unreachable-host
console=$build/tools/corvel-console
app=${appOverride:-$build/Corvel}

for f in "$bench" "$remoteBench" "$report" "$window" "$windowTool" "$unreachableTool" "$console" "$app"; do
    [ -x "$f" ] || { echo "bench: $f is missing; build it first (make bench does)" >&2; exit 1; }
done

# The rest runs on an X server of its own, which corvel-window starts only in
# a network namespace with nothing but loopback (Corvel polls every interface).
if [ "$onX" = no ]; then
    rm -rf "$logs"
    mkdir -p "$logs"
    exec "$windowTool" run --log "$logs/xvfb.log" -- "$0" --on-x "${args[@]}"
fi

samples=$out/samples${only:+-$only}.tsv
notes=$out/notes${only:+-$only}.tsv
: >"$samples"
: >"$notes"

work=$(mktemp -d)
holderPid=""
sinkPid=""
consolePid=""
appPid=""
qlcPid=""

cleanup()
{
    stopProcess "$appPid"
    stopProcess "$qlcPid"
    stopProcess "$consolePid"
    stopProcess "$holderPid"
    stopProcess "$sinkPid"
    rm -rf "$work"
}
trap cleanup EXIT

note() { printf '%s\t%s\n' "$1" "$2" >>"$notes"; }
sample() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$samples"; }
step() { echo "== $*"; }

# Milliseconds between two $EPOCHREALTIME readings.
msBetween() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) * 1000 }'; }

note run "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), load average at start $(cut -d' ' -f1-3 /proc/loadavg)"
start=$EPOCHREALTIME

#------------------------------------------------------------------------------
# A second host for the console: namespace "holder" behind the veth pair
#   vB0 10.10.2.1/24 (ours)  <->  vB1 10.10.2.2/24 (the console's)
# so that the search polls loopback first and finds the console second.

# Starts a process that holds a network namespace of its own and waits until
# it is in it; sets nsPid.
startNamespace()
{
    unshare -n sleep 600 >/dev/null 2>&1 &
    nsPid=$!
    local own
    own=$(readlink /proc/self/ns/net)

    for _ in $(seq 200); do
        [ "$(readlink "/proc/$nsPid/ns/net" 2>/dev/null)" != "$own" ] && break
        sleep 0.01
    done
}

startHolder()
{
    startNamespace
    holderPid=$nsPid

    # (set -e does not reach into a function tested by "if": chain instead.)
    ip link add vB0 type veth peer name vB1 \
        && ip link set vB1 netns "$holderPid" \
        && ip addr add 10.10.2.1/24 dev vB0 \
        && ip link set vB0 up \
        && nsenter -t "$holderPid" -n sh -c 'ip link set lo up && ip addr add 10.10.2.2/24 dev vB1 && ip link set vB1 up'
}

stopHolder()
{
    stopProcess "$holderPid" # the veth pair goes with its namespace
    holderPid=""
    ip link del vB0 2>/dev/null || true
}

gbenchFlags=(--benchmark_repetitions=16 --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true --benchmark_color=false)

#------------------------------------------------------------------------------
wireSections()
{
    step "1 command latency (Google Benchmark, 16 interleaved repetitions)"
    "$bench" command --samples "$samples" --console "$console" "${gbenchFlags[@]}" \
        --benchmark_out="$logs/gbench-command.json" --benchmark_out_format=json >"$logs/command.log" 2>&1 \
        || { cat "$logs/command.log" >&2; exit 1; }

    step "2, 3 query round trips and rounds (Google Benchmark, 16 interleaved repetitions)"
    "$bench" queries --samples "$samples" --console "$console" "${gbenchFlags[@]}" \
        --benchmark_out="$logs/gbench-queries.json" --benchmark_out_format=json >"$logs/queries.log" 2>&1 \
        || { cat "$logs/queries.log" >&2; exit 1; }
}

# Leaves the holder namespace up for item 6.
connectSection()
{
    step "4 time to connect (8 runs on loopback, 8 behind a second interface)"
    "$bench" connect --samples "$samples" --console "$console" --runs 8 --label first >"$logs/connect.log" 2>&1 \
        || { cat "$logs/connect.log" >&2; exit 1; }

    if startHolder >"$logs/holder.log" 2>&1; then
        "$bench" connect --samples "$samples" --console "$console" --runs 8 --label second \
            --console-netns "$holderPid" --local-address 10.10.2.1 >>"$logs/connect.log" 2>&1 \
            || { cat "$logs/connect.log" >&2; exit 1; }
    else
        note connect.second "not measured: no veth pair could be made here ($(tail -n 1 "$logs/holder.log"))"
    fi

    step "4 time to connect past a host naming silent consoles (8 runs each for 3, 20, 100 names)"
    unshare -n -- "$bench" hostile --samples "$samples" --runs 8 >"$logs/hostile.log" 2>&1 \
        || { cat "$logs/hostile.log" >&2; exit 1; }
    for n in 3 20 100; do
        note "hostile.$n" "new names every poll in a subnet whose SYNs go unanswered, the console's reply 2 ms after them from another host"
    done
}

#------------------------------------------------------------------------------
# 6 The message thread while rounds come in over a slow link, each panel in a
# window of its own on the X server, so its tiles are painted too.
slowSection()
{
    local slowArgs=() why key
    step "6 rounds over a link with 10 ms added delay (1 + 8 runs per layout, each panel in a window)"

    if [ -n "$holderPid" ] && nsenter -t "$holderPid" -n tc qdisc add dev vB1 root netem delay 10ms 2>"$logs/netem.log"; then
        slowArgs=(--console-netns "$holderPid")
        why="delay: netem 10 ms on the console's interface"
    else
        why="delay: a relay holds every console-to-Corvel segment back 10 ms; this kernel has no netem queueing discipline ($(head -n 1 "$logs/netem.log" 2>/dev/null))"
    fi

    for key in slow12 slow48; do
        note "$key" "$why"
        note "$key" "the longest lateness of a message posted every 1 ms, from updatePage() until 150 ms after the round is shown; before each round the console's desk puts every recall on or off, so every tile is drawn anew, and a 4 s pause lets the window drop its back buffer"
    done

    "$bench" slow --samples "$samples" --console "$console" --runs 8 --delay-ms 10 --window "${slowArgs[@]}" >"$logs/slow.log" 2>&1 \
        || { cat "$logs/slow.log" >&2; exit 1; }
}

#------------------------------------------------------------------------------
consoleLog=""
consoleDesk=$work/desk
deskFd=""

# startConsole NAME [CONSOLE OPTIONS...]
# The console's standard input is a named pipe the script holds open (never
# the terminal): lines written to $consoleDesk are its desk.
startConsole()
{
    consoleLog="$logs/app-console-$1.jsonl"
    shift
    : >"$consoleLog"
    rm -f "$consoleDesk"
    mkfifo "$consoleDesk"
    exec {deskFd}<>"$consoleDesk"
    # Each line gets the time it was read, so events can be timed.
    "$console" --json --port 0 "$@" <"$consoleDesk" > >("$bench" stamp >"$consoleLog") 2>/dev/null &
    consolePid=$!
    waitFor 20 grep -q '"event":"listening"' "$consoleLog" || { echo "bench: the console did not start" >&2; exit 1; }
}

stopConsole()
{
    stopProcess "$consolePid"
    consolePid=""

    if [ -n "$deskFd" ]; then
        exec {deskFd}>&-
        deskFd=""
    fi

    rm -f "$consoleDesk"
}

# Idle means nobody at the window: the pointer off every window, where the
# clicks before may have left it over a button (whose tooltip would wake it).
parkPointer() { "$windowTool" pointer 0 0; }

peakRssMiB() { awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# Processor time of every thread of a process so far, in nanoseconds.
cpuNs()
{
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f", sum }'
}

# The first refresh after connecting has asked for recall 11 (the twelfth):
# "Connected" is set and the refresh done. Prints its time.
refreshDoneAt()
{
    grep '"event":"query"' "$consoleLog" | grep '"kind":"recall"' | grep '"recall":11,' | head -n 1 | cut -d' ' -f1
}

haveRefresh() { [ -n "$(refreshDoneAt)" ]; }

recallQueries() { grep '"event":"query"' "$consoleLog" | grep -c '"kind":"recall"' || true; }

# Waits (looking every 5 ms, up to 30 s) for a mapped window of this title
# (corvel-window's options: --title TEXT [--title-start]); prints the time it was seen.
mappedAt() { "$windowTool" "$@" mapped; }

# One Corvel start: the console is up first, Corvel searches and connects.
# Leaves Corvel and the console running; sets appPid.
corvelStart()
{
    local record=$1 t0 tMapped tReady
    startConsole "$2"
    t0=$EPOCHREALTIME
    "$app" >>"$logs/corvel.log" 2>&1 &
    appPid=$!
    tMapped=$(mappedAt) || { echo "bench: no Corvel window" >&2; exit 1; }
    waitFor 30 haveRefresh || { echo "bench: Corvel did not connect" >&2; exit 1; }
    tReady=$(refreshDoneAt)
    sleep 1 # let the refresh be painted before reading the memory peak

    if [ "$record" = yes ]; then
        sample app.mapped.corvel ms "$(msBetween "$t0" "$tMapped")"
        sample app.connected.corvel ms "$(msBetween "$t0" "$tReady")"
        sample app.rss.connected.corvel MiB "$(peakRssMiB "$appPid")"
    fi
}

corvelStop()
{
    stopProcess "$appPid"
    appPid=""
    stopConsole
}

qlcHome=$work/qlc-home

qlcStart()
{
    local record=$1 t0 tMapped
    mkdir -p "$qlcHome/run"
    chmod 700 "$qlcHome/run"
    t0=$EPOCHREALTIME
    HOME=$qlcHome XDG_RUNTIME_DIR=$qlcHome/run qlcplus >>"$logs/qlcplus.log" 2>&1 &
    qlcPid=$!
    tMapped=$(mappedAt --title 'Q Light Controller Plus' --title-start) || return 1
    sleep 2 # let it settle before reading the memory peak

    if [ "$record" = yes ]; then
        sample app.mapped.qlcplus ms "$(msBetween "$t0" "$tMapped")"
        sample app.rss.started.qlcplus MiB "$(peakRssMiB "$qlcPid")"
    fi
}

qlcStop()
{
    stopProcess "$qlcPid"
    qlcPid=""
}

appSection()
{
    step "5 whole application under Xvfb: 5 start-ups each of Corvel and QLC+, 100 bank changes, 60 s idle"
    local run before now corvelCpu qlcCpu
    haveQlc=no

    if command -v qlcplus >/dev/null 2>&1; then
        if qlcStart no; then
            haveQlc=yes
            qlcStop
        else
            qlcStop
            note app.mapped "QLC+ did not show a window under Xvfb here; its figures are missing (see $logs/qlcplus.log)"
        fi
    else
        note app.mapped "QLC+ (Debian package qlcplus) is not installed; its figures are missing"
    fi

    # A warm-up start each (not recorded), then five interleaved.
    corvelStart no warmup
    corvelStop

    for run in 1 2 3 4 5; do
        corvelStart yes "$run"
        corvelStop

        if [ "$haveQlc" = yes ]; then
            qlcStart yes || { note app.mapped "QLC+ start $run failed"; }
            qlcStop
        fi
    done

    step "   100 bank changes"
    corvelStart no banks
    before=$(recallQueries)
    "$window" banks 100 30 || { echo "bench: could not click the function button" >&2; exit 1; }

    # Each bank change refreshes twelve recalls.
    banksDone() { [ "$(recallQueries)" -ge $((before + 1200)) ]; }
    waitFor 30 banksDone || true
    sleep 1
    sample app.rss.banks.corvel MiB "$(peakRssMiB "$appPid")"
    note app.rss.banks "$((($(recallQueries) - before) / 12)) rounds of twelve recalls reached the console during and just after the 100 clicks (the once-a-second rounds among them)"

    step "   60 s idle (Corvel connected$([ "$haveQlc" = yes ] && echo ", QLC+ empty alongside"))"
    parkPointer
    if [ "$haveQlc" = yes ]; then
        qlcStart no || haveQlc=no
        sleep 3
    fi

    note app.cpu.idle "both measured over the same 60 s, in six 10 s windows, scaled to 60 s"
    corvelCpu=$(cpuNs "$appPid")
    qlcCpu=$([ "$haveQlc" = yes ] && cpuNs "$qlcPid" || echo 0)

    for _ in 1 2 3 4 5 6; do
        sleep 10
        now=$(cpuNs "$appPid")
        sample app.cpu.idle.corvel ms "$(awk -v a="$corvelCpu" -v b="$now" 'BEGIN { printf "%.2f", (b - a) / 1e6 * 6 }')"
        corvelCpu=$now

        if [ "$haveQlc" = yes ]; then
            now=$(cpuNs "$qlcPid")
            sample app.cpu.idle.qlcplus ms "$(awk -v a="$qlcCpu" -v b="$now" 'BEGIN { printf "%.2f", (b - a) / 1e6 * 6 }')"
            qlcCpu=$now
        fi
    done

    qlcStop
    corvelStop
}

#------------------------------------------------------------------------------
# 7 Idle cost beside a bare JUCE window (bench/BareWindowApplication.cpp, same
# JUCE as Corvel): processor time of all threads, and wake-ups of the message
# thread (the main thread: each voluntary context switch is one sleep it woke
# from), both read over the same windows for both programs.
bareWindow=$out/corvel-bare-window
idleRounds=3
idleWindowS=20

mainThreadWakeups() { awk '/^voluntary_ctxt_switches:/ { print $2 }' "/proc/$1/task/$1/status"; }

idleBesideBareWindow()
{
    local barePid who pid cpu0 cpu1 wake0 wake1
    local -A cpuAt wakeAt
    step "7 idle beside a bare JUCE window: $idleRounds x $idleWindowS s"

    if [ ! -x "$bareWindow" ]; then
        note idle.cpu "not measured: $bareWindow is missing"
        return
    fi

    corvelStart no idle
    parkPointer
    "$bareWindow" >>"$logs/bare-window.log" 2>&1 &
    barePid=$!

    if ! mappedAt --title 'Bare JUCE window' >/dev/null; then
        note idle.cpu "not measured: the bare JUCE window did not show (see $logs/bare-window.log)"
        stopProcess "$barePid"
        corvelStop
        return
    fi

    sleep 5 # past the first paints and the release of the unused back buffers
    note idle.cpu "Corvel connected and idle, the bare window beside it; $idleRounds windows of $idleWindowS s, scaled to 60 s"
    note idle.wakeups "voluntary context switches of each main thread over $idleRounds windows of $idleWindowS s"

    for _ in $(seq "$idleRounds"); do
        for who in corvel bare; do
            pid=$([ "$who" = corvel ] && echo "$appPid" || echo "$barePid")
            cpuAt[$who]=$(cpuNs "$pid")
            wakeAt[$who]=$(mainThreadWakeups "$pid")
        done

        sleep "$idleWindowS"

        for who in corvel bare; do
            pid=$([ "$who" = corvel ] && echo "$appPid" || echo "$barePid")
            cpu0=${cpuAt[$who]} cpu1=$(cpuNs "$pid")
            wake0=${wakeAt[$who]} wake1=$(mainThreadWakeups "$pid")
            sample "idle.cpu.$who" ms "$(awk -v a="$cpu0" -v b="$cpu1" -v s="$idleWindowS" 'BEGIN { printf "%.2f", (b - a) / 1e6 * 60 / s }')"
            sample "idle.wakeups.$who" /s "$(awk -v a="$wake0" -v b="$wake1" -v s="$idleWindowS" 'BEGIN { printf "%.2f", (b - a) / s }')"
        done
    done

    stopProcess "$barePid"
    corvelStop
}


#------------------------------------------------------------------------------
# 8 Click-to-paint: from a click on the page button until the page picker's
# buttons are on the screen, with a console that behaves, one that cannot be
# reached and one that dribbles its replies.
#
# The unreachable console answers polls on loopback but names an address that
# corvel-unreachable-host (testing/network) holds while it runs: behind a veth
# pair whose far end never answers, with a static neighbour entry, so each SYN
# leaves and every connect attempt runs to its time-out.
clicks=7
unreachable=""

# Starts the host and sets unreachable to its address; fails, with the
# tool's reason last, when it could not be made.
startSink()
{
    : >"$work/unreachable"
    "$unreachableTool" --log "$logs/sink-commands.log" >"$work/unreachable" &
    sinkPid=$!

    # shellcheck disable=SC2317 # called through waitFor
    sinkAnswered() { [ -s "$work/unreachable" ] || ! isRunning "$sinkPid"; }
    waitFor 30 sinkAnswered
    unreachable=$(head -n 1 "$work/unreachable")
    [ -n "$unreachable" ]
}

stopSink()
{
    stopProcess "$sinkPid" # the veth pair goes with it
    sinkPid=""
}

# clickToPaint KIND TCP_STATE: Corvel against the console already started,
# clicked while a socket is in TCP_STATE.
clickToPaint()
{
    local kind=$1 state=$2 ms lost=0
    "$app" >>"$logs/corvel.log" 2>&1 &
    appPid=$!

    if ! "$window" click-to-paint "$clicks" "$state" >"$logs/click-to-paint-$kind.txt" 2>&1; then
        note "clickpaint.$kind" "failed: $(tail -n 1 "$logs/click-to-paint-$kind.txt")"
    fi

    # A click whose picker never came counts as the 20 s the tool waited for it.
    while read -r ms; do
        if [ "$ms" = lost ]; then
            lost=$((lost + 1))
            ms=20000
        fi

        if [[ $ms =~ ^[0-9.]+$ ]]; then
            sample "clickpaint.$kind" ms "$ms"
        fi
    done <"$logs/click-to-paint-$kind.txt"

    if [ "$lost" -gt 0 ]; then
        note "clickpaint.$kind" "$lost of $clicks clicks never showed the picker within 20 s (counted as 20000 ms)"
    fi

    corvelStop
}

clickToPaintSection()
{
    step "8 click-to-paint: the page picker, $clicks clicks each under three consoles"
    startConsole clickpaint-behaves
    clickToPaint behaves established

    if startSink >"$logs/sink.log" 2>&1; then
        startConsole clickpaint-unreachable --advertise-address "$unreachable"
        clickToPaint unreachable syn-sent
        note clickpaint.unreachable "the console names $unreachable, whose SYNs are never answered; each click while a connect attempt runs"
    else
        note clickpaint.unreachable "not measured: no veth pair could be made here ($(tail -n 1 "$logs/sink.log"))"
    fi

    stopSink

    startConsole clickpaint-dribbles --byte-delay 900
    clickToPaint dribbles established
    note clickpaint.dribbles "corvel-console --byte-delay 900; each click while a connection stands and a refresh dribbles"
}

#------------------------------------------------------------------------------
# 9 to 11 The live mirror, with replies at once and 50 and 200 ms late
# (corvel-console --reply-delay): a click and a press each made while a round
# waits for its replies, a change made at the console's desk until the tile
# shows it, and (replies at once) the queries an idle Corvel asks a second.
liveDelays=(0 50 200)
liveClicks=10
livePresses=12
mirrorChanges=12
queryWindowS=20

# liveSamples KEY FILE [counted]: the figures of one corvel-bench-window run,
# each line "MS [due|none-due]" or "lost ..." (counted as the 20 s waited);
# with "counted", a note of how many met replies still due.
liveSamples()
{
    local key=$1 file=$2 ms due total=0 dueCount=0 lost=0

    while read -r ms due; do
        [[ $ms =~ ^([0-9.]+|lost)$ ]] || continue
        total=$((total + 1))
        [ "$due" = due ] && dueCount=$((dueCount + 1))

        if [ "$ms" = lost ]; then
            lost=$((lost + 1))
            ms=20000
        fi

        sample "$key" ms "$ms"
    done <"$file"

    if [ -n "${3:-}" ]; then
        note "$key" "$dueCount of $total with replies to a round still due (the console's log)"
    fi

    if [ "$lost" -gt 0 ]; then
        note "$key" "$lost of $total never came (counted as 20000 ms; $(basename "$file" .txt).log says why)"
    fi
}

# Queries the console read over queryWindowS seconds, a second.
queriesPerSecond()
{
    local t0 t1
    t0=$EPOCHREALTIME
    sleep "$queryWindowS"
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" '$1 >= a && $1 < b && /"event":"frame"/ && /"command":"(page|recall)Query"/ { n++ }
        END { printf "%.2f", n / (b - a) }' "$consoleLog"
}

liveSection()
{
    local delay
    step "9-11 the live mirror: replies at once, +50 ms, +200 ms ($([ -n "$appOverride" ] && echo "$app" || echo "this build's Corvel"))"

    for delay in "${liveDelays[@]}"; do
        step "   replies +$delay ms: $mirrorChanges desk changes, $liveClicks clicks, $livePresses presses"
        startConsole "live-$delay" --reply-delay "$delay"
        "$app" >>"$logs/corvel.log" 2>&1 &
        appPid=$!
        waitFor 30 haveRefresh || { echo "bench: Corvel did not connect" >&2; exit 1; }
        sleep 1

        # First, while the panel is in its first bank, where the tile of recall 3 shows.
        "$window" mirror-lag "$mirrorChanges" "$consoleDesk" >"$logs/mirror-$delay.txt" 2>"$logs/mirror-$delay.log" \
            || note "mirror.$delay" "failed: $(tail -n 1 "$logs/mirror-$delay.log")"
        liveSamples "mirror.$delay" "$logs/mirror-$delay.txt"

        "$window" round-clicks "$liveClicks" "$consoleLog" "$delay" >"$logs/round-clicks-$delay.txt" 2>"$logs/round-clicks-$delay.log" \
            || note "clickround.$delay" "failed: $(tail -n 1 "$logs/round-clicks-$delay.log")"
        liveSamples "clickround.$delay" "$logs/round-clicks-$delay.txt" counted

        "$window" round-presses "$livePresses" "$consoleLog" "$delay" >"$logs/round-presses-$delay.txt" 2>"$logs/round-presses-$delay.log" \
            || note "pressround.$delay" "failed: $(tail -n 1 "$logs/round-presses-$delay.log")"
        liveSamples "pressround.$delay" "$logs/round-presses-$delay.txt" counted

        if [ "$delay" = 0 ]; then
            step "   queries a second over $queryWindowS s, idle: portrait, then wide"
            sleep 3 # past the rounds the presses asked for
            sample queries.portrait /s "$(queriesPerSecond)"

            if "$window" resize wide >>"$logs/resize.log" 2>&1; then
                sleep 3
                sample queries.wide /s "$(queriesPerSecond)"
            else
                note queries.wide "not measured: $(tail -n 1 "$logs/resize.log")"
            fi
        fi

        corvelStop
    done

    local key

    for key in clickround pressround; do
        note "$key.0" "a quick click on the bank button, which sends a round, then 2-20 ms later the action: a quick click on the page button until the picker is on the screen (clickround), a press on a recall tile until the console read its frame (pressround)"
    done

    note mirror.0 "a line \"on 4\" or \"off 4\" to the console's standard input at a random moment, until the tile of recall 4 on the screen looks so"
    note queries.portrait "query frames the console read over $queryWindowS s, Corvel idle and connected"
    note queries.wide "the same, the window resized to a 1200 x 800 panel"
}

#------------------------------------------------------------------------------
# 12 Phones and tablets: a tap from a device's page until the console read the
# frame, against a bare WebSocket echo plus the window's own press; a desk
# change until a device's state shows it, against the same change reaching
# the mirror the window draws from, and fanned out to 16 devices; idle cost
# and memory with 16 idle devices against the server off.
remoteSection()
{
    step "12 phones and tablets: taps, desk changes, 16 devices"
    "$remoteBench" latency --samples "$samples" --console "$console" >"$logs/remote-latency.log" 2>&1 \
        || { cat "$logs/remote-latency.log" >&2; exit 1; }

    step "12 phones and tablets: idle 60 s with the server off, then on with 16 devices"
    "$remoteBench" idle --samples "$samples" --console "$console" --seconds 60 >"$logs/remote-idle.log" 2>&1 \
        || { cat "$logs/remote-idle.log" >&2; exit 1; }
    cat "$logs/remote-idle.log"

    note remote.tap "a tap sent from a device's page (a C++ WebSocket client) until the console read its frame; floor: the same message to a bare WebSocket echo on loopback, plus the window's tap from the message thread until the console read it"
    note remote.desk "a line \"on 6\" or \"off 6\" to the console's standard input until the first device's state message shows it; reference: the same change until the mirror tells the window"
    note remote.idle.cpu "processor time of the whole process over 60 s, the mirror reading all 48 recalls as the wide window does: server off, then on with 16 idle devices (their pages in a process of their own)"
}

if [ -z "$only" ]; then
    wireSections
    connectSection
fi

if [ -z "$only" ]; then
    slowSection
    stopHolder
    appSection
    idleBesideBareWindow
    clickToPaintSection
fi

if [ -z "$only" ] || [ "$only" = live ]; then
    liveSection
fi

if [ -z "$only" ] || [ "$only" = remote ]; then
    remoteSection
fi

#------------------------------------------------------------------------------
note run "bench time $(msBetween "$start" "$EPOCHREALTIME" | awk '{ printf "%.0f s", $1 / 1000 }'); logs and Google Benchmark JSON in $logs"
commit=$(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$here/.." diff --quiet HEAD 2>/dev/null || commit="$commit+changes"
reportArgs=(--json "$out/results.json")

if [ -n "$only" ]; then
    reportArgs=(--json "$out/results-$only.json" --measured-only)
fi

"$report" --samples "$samples" --notes "$notes" "${reportArgs[@]}" \
    --meta "commit=$commit" --meta "date=$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
    --meta "machine=$(nproc) cores, $(uname -r)" --meta "build=$build" --meta "app=$app"
