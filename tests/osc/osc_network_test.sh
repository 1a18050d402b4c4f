#!/usr/bin/env bash
# Runs the allow-list test in a network namespace of its own, made inside the
# private test network, whose loopback interface also carries 192.0.2.10 and
# 198.51.100.10 (documentation networks): senders with addresses that are not
# loopback, on no real interface.
#
# Usage: osc_network_test.sh PATH_TO_osc_network_tests
# Runs only inside scripts/in-netns.sh.
set -u

tests=$1
shift

skip() { echo "SKIP: $*"; exit 77; }

[ "${CORVEL_PRIVATE_NETNS:-}" = 1 ] || skip "run inside scripts/in-netns.sh"
command -v ip > /dev/null || skip "needs ip"
unshare -n true 2> /dev/null || skip "cannot create a network namespace"

exec unshare -n -- bash -c '
    set -e
    ip link set lo up
    ip addr add 192.0.2.10/32 dev lo
    ip addr add 198.51.100.10/32 dev lo
    CORVEL_OSC_NETWORK=1 exec "$@"' bash "$tests" "$@"
