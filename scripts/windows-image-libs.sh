#!/usr/bin/env bash
# Cross-builds the PNG and JPEG libraries that JUCE's graphics module needs on
# Windows, and the QR code generator of the web remote, as static MinGW-w64
# libraries, from Debian's own source packages (Debian has no MinGW build of
# any of them). Each is built once per prefix; the
# versions are printed every time.
#
#   scripts/windows-image-libs.sh PREFIX
#
# Needs the deb-src entries and the toolchain that install-deps.sh --windows
# sets up.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 PREFIX" >&2
    exit 2
fi

prefix="$(mkdir -p "$1" && cd "$1" && pwd)"
here="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$here/cmake/MinGW-w64-x86_64.cmake"
work="$prefix/src"
jobs="$(nproc)"

# The newest version of a source package that the main suite serves (the
# security suite may not serve its sources).
main_suite_version() {
    apt-cache madison "$1" | awk -F'|' '$3 ~ /Sources/ && $3 !~ /security/ { gsub(/ /, "", $2); print $2; exit }'
}

# Fetches and unpacks (with Debian's patches applied) one source package.
unpack() {
    local package="$1" version="$2" folder="$3"

    if [ -d "$work/$folder" ]; then
        return
    fi

    mkdir -p "$work/download"
    (cd "$work/download" && apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1) || {
        echo "$0: cannot fetch the source of $package $version (install-deps.sh --windows adds the deb-src entries)" >&2
        exit 1
    }
    local dsc
    dsc="$(ls "$work/download/${package}_${version#*:}.dsc")"
    dpkg-source --no-check -x "$dsc" "$work/$folder" >/dev/null
}

build() {
    local name="$1" source="$2"
    shift 2
    cmake -S "$source" -B "$work/build-$name" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$work/$name.log" 2>&1 \
        && cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log" 2>&1 \
        && cmake --install "$work/build-$name" >>"$work/$name.log" 2>&1 || {
        echo "$0: building $name failed; see $work/$name.log" >&2
        exit 1
    }
}

# qrcodegen's C++ version is one source file and its header: compiled as it is.
build_qrcodegen() {
    local source="$work/qr-code-generator/cpp" objects="$work/build-qrcodegen"
    mkdir -p "$objects" "$prefix/lib" "$prefix/include/qrcodegen"
    x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -c "$source/qrcodegen.cpp" -o "$objects/qrcodegen.o" >"$work/qrcodegen.log" 2>&1 \
        && x86_64-w64-mingw32-ar rcs "$prefix/lib/libqrcodegencpp.a" "$objects/qrcodegen.o" >>"$work/qrcodegen.log" 2>&1 || {
        echo "$0: building qrcodegen failed; see $work/qrcodegen.log" >&2
        exit 1
    }
    cp "$source/qrcodegen.hpp" "$prefix/include/qrcodegen/"
}

png_version="$(main_suite_version libpng1.6)"
jpeg_version="$(main_suite_version libjpeg-turbo)"
qr_version="$(main_suite_version qr-code-generator)"

if [ -z "$png_version" ] || [ -z "$jpeg_version" ] || [ -z "$qr_version" ]; then
    echo "$0: no source version of libpng1.6, libjpeg-turbo or qr-code-generator is known to apt (install-deps.sh --windows adds the deb-src entries)" >&2
    exit 1
fi

stamp="$prefix/versions"
wanted="libpng1.6 $png_version, libjpeg-turbo $jpeg_version, qr-code-generator $qr_version"

if [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
    rm -rf "$work" "$prefix/lib" "$prefix/include"
    unpack libpng1.6 "$png_version" libpng
    unpack libjpeg-turbo "$jpeg_version" libjpeg-turbo
    unpack qr-code-generator "$qr_version" qr-code-generator

    build libpng "$work/libpng" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    build libjpeg-turbo "$work/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    # As Debian's libjpeg62-turbo-dev does: JUCE's loader reads the internals.
    cp "$work/libjpeg-turbo/jpegint.h" "$prefix/include/"
    build_qrcodegen
    echo "$wanted" >"$stamp"
fi

echo "Windows image and QR code libraries (Debian sources, static MinGW-w64): $wanted"
