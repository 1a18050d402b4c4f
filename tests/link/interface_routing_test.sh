#!/usr/bin/env bash
# On a host with two interfaces, checks that every poll leaves through the
# interface that owns the address its socket is bound to, and that the search
# finds a console that sits only behind the second interface.
#
#   lo    127.0.0.1
#   vA0   10.10.1.1/24  <->  vA1 10.10.1.2  namespace A: records polls, never answers
#   vB0   10.10.2.1/24  <->  vB1 10.10.2.2  namespace B: the console, page 7
#   vC0   10.10.3.1/24  down; its address must still be listed
#   default route via 10.10.1.2, so routing by destination alone would send
#   every broadcast to A.
#
# Usage: interface_routing_test.sh PATH_TO_link_route_fixture
# Runs only inside scripts/in-netns.sh; builds a namespace of its own in there.
set -u

fixture=$1

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

[ "${CORVEL_PRIVATE_NETNS:-}" = 1 ] || skip "run inside scripts/in-netns.sh"
command -v ip > /dev/null && command -v nsenter > /dev/null || skip "needs ip and nsenter"

if [ "${CORVEL_ROUTE_TEST_INNER:-}" != 1 ]; then
    unshare -n true 2> /dev/null || skip "cannot create a network namespace"
    CORVEL_ROUTE_TEST_INNER=1 exec unshare -n -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()

cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2> /dev/null
    done
    wait 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A process parked in a fresh namespace of its own; prints its pid.
start_namespace() {
    unshare -n sleep 300 > /dev/null 2>&1 &
    local pid=$!
    local own
    own=$(readlink /proc/self/ns/net)
    for _ in $(seq 200); do
        [ "$(readlink /proc/$pid/ns/net 2> /dev/null)" != "$own" ] && break
        sleep 0.01
    done
    echo "$pid"
}

ip link set lo up
ip link add vA0 type veth peer name vA1 2> /dev/null || skip "no veth support"
ip link add vB0 type veth peer name vB1
ip link add vC0 type veth peer name vC1

holderA=$(start_namespace)
pids+=("$holderA")
holderB=$(start_namespace)
pids+=("$holderB")

ip link set vA1 netns "$holderA" || fail "cannot move vA1"
ip link set vB1 netns "$holderB" || fail "cannot move vB1"
ip addr add 10.10.1.1/24 dev vA0 && ip link set vA0 up
ip addr add 10.10.2.1/24 dev vB0 && ip link set vB0 up
ip addr add 10.10.3.1/24 dev vC0
ip route add default via 10.10.1.2

nsenter -t "$holderA" -n sh -c 'ip link set lo up && ip addr add 10.10.1.2/24 dev vA1 && ip link set vA1 up' || fail "namespace A"
nsenter -t "$holderB" -n sh -c 'ip link set lo up && ip addr add 10.10.2.2/24 dev vB1 && ip link set vB1 up' || fail "namespace B"

# The address list: the system's order, loopback and the down interface included.
"$fixture" addresses > "$work/addresses" || fail "listing addresses"
ip -4 -o addr show | awk '{ split($4, a, "/"); print a[1] }' > "$work/expected"
diff -u "$work/expected" "$work/addresses" || fail "address list differs from the system's"
grep -qx 10.10.3.1 "$work/addresses" || fail "address of the down interface missing"

nsenter -t "$holderA" -n "$fixture" console 10.10.1.2 1 30 silent > "$work/a.log" &
pids+=($!)
nsenter -t "$holderB" -n "$fixture" console 10.10.2.2 7 30 > "$work/b.log" &
pids+=($!)

for log in a b; do
    for _ in $(seq 500); do
        grep -q ready "$work/$log.log" 2> /dev/null && break
        sleep 0.01
    done
    grep -q ready "$work/$log.log" || fail "console $log did not start"
done

"$fixture" client 15000 > "$work/client.log"
status=$?
sleep 0.3

echo "client: $(cat "$work/client.log")"
echo "seen behind vA0:"; sed 's/^/  /' "$work/a.log"
echo "seen behind vB0:"; sed 's/^/  /' "$work/b.log"

[ $status -eq 0 ] || fail "client did not connect"
grep -qx "page 7" "$work/client.log" || fail "client talked to the wrong console"

pollsA=$(grep -c '^poll ' "$work/a.log")
pollsB=$(grep -c '^poll ' "$work/b.log")
[ "$pollsA" -ge 1 ] || fail "no poll left through vA0"
[ "$pollsB" -ge 1 ] || fail "no poll left through vB0"
grep '^poll ' "$work/a.log" | grep -qv '^poll 10\.10\.1\.1 ' && fail "a poll from another address left through vA0"
grep '^poll ' "$work/b.log" | grep -qv '^poll 10\.10\.2\.1 ' && fail "a poll from another address left through vB0"

firstA=$(awk '/^poll /{ print $3; exit }' "$work/a.log")
firstB=$(awk '/^poll /{ print $3; exit }' "$work/b.log")
[ $((firstB - firstA)) -ge 240 ] || fail "the second interface was polled $((firstB - firstA)) ms after the first, not after its 250 ms wait"

echo "PASS"
