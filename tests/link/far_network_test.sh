#!/usr/bin/env bash
# Runs the far-network link tests in a network namespace of their own, made
# inside the private test network. The tests add what they meet there
# themselves (testing/network's UnreachableHost): a veth pair whose far end
# never answers, and an address behind it that swallows every SYN.
#
# Usage: far_network_test.sh PATH_TO_link_far_network_tests [GTEST_ARGS...]
# Runs only inside scripts/in-netns.sh.
set -u

tests=$1
shift

skip() { echo "SKIP: $*"; exit 77; }

[ "${CORVEL_PRIVATE_NETNS:-}" = 1 ] || skip "run inside scripts/in-netns.sh"
command -v ip > /dev/null || skip "needs ip"
unshare -n true 2> /dev/null || skip "cannot create a network namespace"

CORVEL_FAR_NETWORK=1 exec unshare -n -- "$tests" "$@"
