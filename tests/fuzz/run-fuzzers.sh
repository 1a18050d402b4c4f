#!/usr/bin/env bash
# Runs each fuzzer for a bounded time, starting from the committed corpus.
#
#   tests/fuzz/run-fuzzers.sh BUILD_DIR SECONDS_PER_FUZZER
#
# BUILD_DIR is a build configured with clang and -DCORVEL_FUZZ=ON. No fuzzer
# touches the network (the link's drives its pump by hand).
# New inputs and any crashing input go to BUILD_DIR/fuzz-runs/NAME; the
# committed corpus (tests/fuzz/corpus/NAME) is only read. To keep new finds:
#   FUZZER -merge=1 tests/fuzz/corpus/NAME BUILD_DIR/fuzz-runs/NAME/new
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS_PER_FUZZER" >&2
    exit 2
fi

build=$(realpath "$1")
seconds=$2
here=$(dirname "$(realpath "$0")")

# name, longest input: past the 1024-byte receive buffer for datagrams, past
# the 255-byte name cap for a lone name, past that cap with a few replies
# around it for the link, past the 1024-byte limit of a page's message, and
# past the largest OSC packet read.
fuzzers=(
    "discovery_reply 1100"
    "recall_name 300"
    "link_replies 1100"
    "remote_message 1100"
    "osc_packet 8300"
)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

passed=0
failed=0

for entry in "${fuzzers[@]}"; do
    read -r name maxLen <<<"$entry"
    binary="$build/tests/fuzz/fuzz_$name"
    work="$build/fuzz-runs/$name"
    rm -rf "$work"
    mkdir -p "$work/new"

    echo "== fuzz_$name for ${seconds}s (corpus tests/fuzz/corpus/$name)"
    status=0
    "$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len="$maxLen" \
        -print_final_stats=1 -artifact_prefix="$work/" \
        "$work/new" "$here/corpus/$name" >"$work/log" 2>&1 || status=$?

    # The last status line, then the totals.
    grep -E '^#[0-9]+.*(pulse|DONE|NEW|REDUCE)' "$work/log" | tail -n 1
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/log"

    if [ "$status" -eq 0 ] && grep -q '^Done [0-9]* runs' "$work/log"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: fuzz_$name ended with status $status; its log ends:" >&2
        tail -n 60 "$work/log" >&2
        ls "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* 2>/dev/null >&2 || true
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
