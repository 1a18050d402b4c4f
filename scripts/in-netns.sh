#!/usr/bin/env bash
# Runs a command inside a private network namespace that has only loopback,
# so nothing it broadcasts can leave the machine and port 6454 is free.
#   scripts/in-netns.sh COMMAND [ARGS...]
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

inner='ip link set lo up && export CORVEL_PRIVATE_NETNS=1 && exec "$@"'

if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- bash -c "$inner" bash "$@"
else
    exec unshare --map-root-user --net -- bash -c "$inner" bash "$@"
fi
