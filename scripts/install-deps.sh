#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Corvel need,
# skipping the ones already present. Uses sudo when not run as root.
#
#   scripts/install-deps.sh [--bench]
#
# --bench adds what only the benchmarks use: QLC+, the reference application
# for the whole-application figures (a large program, so not for every build).
set -euo pipefail

packages=(
    cmake make g++ pkg-config ccache clang-format
    juce-modules-source patch
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
    iproute2 util-linux procps psmisc
    xvfb xauth x11-utils x11-xkb-utils imagemagick libx11-dev libxtst-dev
    clang libclang-rt-14-dev llvm
    dpkg-dev file lintian appstream desktop-file-utils man-db
)

case "${1:-}" in
    "") ;;
    --bench) packages+=(qlcplus) ;;
    *)
        echo "usage: $0 [--bench]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
