#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Corvel need,
# skipping the ones already present. Uses sudo when not run as root.
#
#   scripts/install-deps.sh [--bench]
#
# --bench adds what only the benchmarks use: QLC+, the reference application
# for the whole-application figures (a large program, so not for every build).
# --windows adds the cross-build for Windows: MinGW-w64, the installer
# compiler, Wine to run the tests, GoogleTest's sources, and the source
# entries (deb-src) that scripts/windows-image-libs.sh fetches from.
set -euo pipefail

packages=(
    cmake make g++ pkg-config ccache clang-format
    juce-modules-source patch
    libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
    libboost1.74-dev libqrcodegencpp-dev
    iproute2 util-linux procps psmisc liblo-tools
    xvfb xauth x11-utils x11-xkb-utils imagemagick libx11-dev libxtst-dev
    chromium chromium-driver zbar-tools
    clang libclang-rt-14-dev llvm
    dpkg-dev file lintian appstream desktop-file-utils man-db
)

windows=false

case "${1:-}" in
    "") ;;
    --bench) packages+=(qlcplus) ;;
    --windows)
        windows=true
        packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
            nsis wine64 googletest zip unzip)
        ;;
    *)
        echo "usage: $0 [--bench | --windows]" >&2
        exit 2
        ;;
esac

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# The source entries, made from the machine's own binary entries (the same
# archives and suites), so that apt-get source reaches Debian's sources.
add_source_entries() {
    local list=/etc/apt/sources.list.d/corvel-deb-src.sources
    local entries=""

    if [ -f "$list" ] || apt-cache madison libpng1.6 2>/dev/null | grep -q Sources; then
        return 1
    fi

    # deb822 stanzas that list the deb type, as deb-src.
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        entries+="$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
            /(^|\n)Types:([^\n]* )?deb( |\n|$)/ && !/(^|\n)Enabled: *no/ { gsub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file")"
        entries+=$'\n\n'
    done

    # One-line entries, "deb [options] URI suite components...", as deb-src.
    if [ -f /etc/apt/sources.list ]; then
        while read -r uri suite components; do
            entries+="Types: deb-src"$'\n'"URIs: $uri"$'\n'"Suites: $suite"$'\n'"Components: $components"$'\n\n'
        done < <(sed -n -E 's/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//p' /etc/apt/sources.list)
    fi

    if ! grep -q 'URIs:' <<<"$entries"; then
        echo "$0: no Debian entries in /etc/apt to derive source entries from" >&2
        exit 1
    fi

    printf '%s' "$entries" | $sudo tee "$list" >/dev/null
    return 0
}

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

update_needed=false

if $windows && add_source_entries; then
    update_needed=true
fi

if [ ${#missing[@]} -gt 0 ]; then
    update_needed=true
fi

if $update_needed; then
    $sudo apt-get update -qq
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
