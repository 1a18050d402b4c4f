#!/usr/bin/env bash
# Runs the far-network link tests in a namespace of their own:
#
#   lo    127.0.0.1
#   vF0   10.20.0.1/24 and 10.30.0.1/24  <->  vF1, parked in another namespace,
#         up but without an address: whatever leaves vF0 is never answered
#   10.20.0.9 has a permanent neighbour entry, so a SYN to it leaves at once
#         (no ARP) and no answer ever comes back
#
# Usage: far_network_test.sh PATH_TO_link_far_network_tests [GTEST_ARGS...]
# Runs only inside scripts/in-netns.sh; builds a namespace of its own in there.
set -u

tests=$1
shift

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "${CORVEL_PRIVATE_NETNS:-}" = 1 ] || skip "run inside scripts/in-netns.sh"
command -v ip > /dev/null || skip "needs ip"

if [ "${CORVEL_FAR_TEST_INNER:-}" != 1 ]; then
    unshare -n true 2> /dev/null || skip "cannot create a network namespace"
    CORVEL_FAR_TEST_INNER=1 exec unshare -n -- "$0" "$tests" "$@"
fi

holder=
cleanup() {
    [ -n "$holder" ] && kill "$holder" 2> /dev/null
    wait 2> /dev/null
}
trap cleanup EXIT

ip link set lo up
ip link add vF0 type veth peer name vF1 2> /dev/null || skip "no veth support"

unshare -n sleep 300 > /dev/null 2>&1 &
holder=$!
own=$(readlink /proc/self/ns/net)
for _ in $(seq 200); do
    [ "$(readlink /proc/$holder/ns/net 2> /dev/null)" != "$own" ] && break
    sleep 0.01
done

ip link set vF1 netns "$holder" || fail "cannot move vF1"
nsenter -t "$holder" -n ip link set vF1 up || fail "cannot bring vF1 up"
ip addr add 10.20.0.1/24 dev vF0 && ip addr add 10.30.0.1/24 dev vF0 && ip link set vF0 up || fail "vF0"
ip neigh add 10.20.0.9 lladdr 02:00:00:00:00:09 nud permanent dev vF0 || fail "neighbour entry"

CORVEL_FAR_NETWORK=1 "$tests" "$@"
