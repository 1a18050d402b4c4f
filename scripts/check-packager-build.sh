#!/usr/bin/env bash
# Builds the Debian package as a packager would (make package: the test suite
# off) on a system without the libraries that only the tests and the
# benchmarks use, then checks that none of them was looked for or linked.
#
#   scripts/check-packager-build.sh [BUILD_DIR]     (default build-release, as make package;
#                                                    relative to the source tree)
#
# As root, the build runs in a private mount namespace where every file of the
# installed packages of XTest, Google Benchmark, GoogleTest and GoogleMock is
# gone: an overlay on /usr whites them out, for the compiler, pkg-config and
# CMake alike. Nothing changes outside the namespace. Not as root that part is
# skipped, loudly, and the build and the checks of its cache, link lines and
# programs run on the system as it is.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."

# Installed packages matching these are hidden.
hiddenPatterns=('libxtst*' 'libbenchmark*' 'libgtest*' 'libgmock*' 'googletest')

# Inside the namespace: hides the packages under an overlay in MOUNT_DIR and
# runs the packaging build.
#   check-packager-build.sh --hidden MOUNT_DIR BUILD_DIR
if [ "${1:-}" = "--hidden" ]; then
    mountDir=$2
    build=$3

    mount -t tmpfs corvel-hide "$mountDir"
    mkdir "$mountDir/upper" "$mountDir/work"

    mapfile -t packages < <(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' "${hiddenPatterns[@]}" 2>/dev/null |
        awk '$1 == "ii" { print $2 }')
    hidden=()
    declare -A realDirs=()
    for package in "${packages[@]}"; do
        while IFS= read -r path; do
            # Files and links only: the folders may hold other packages' files.
            if [ -d "$path" ] && [ ! -L "$path" ]; then
                continue
            fi
            if [ ! -e "$path" ] && [ ! -L "$path" ]; then
                continue
            fi
            dir=${path%/*}
            [ -n "${realDirs[$dir]:-}" ] || realDirs[$dir]=$(readlink -f "$dir")
            real=${realDirs[$dir]}/${path##*/}
            case "$real" in
                /usr/*) ;;
                *)
                    echo "FAIL: $package has $path outside /usr, which this check cannot hide" >&2
                    exit 1
                    ;;
            esac
            rel=${real#/usr/}
            [ -d "$mountDir/upper/${rel%/*}" ] || mkdir -p "$mountDir/upper/${rel%/*}"
            # A character device 0/0 in the upper layer is overlayfs's whiteout.
            [ -e "$mountDir/upper/$rel" ] || mknod "$mountDir/upper/$rel" c 0 0
            hidden+=("$path")
        done < <(dpkg -L "$package")
    done

    mount -t overlay corvel-hide -o "lowerdir=/usr,upperdir=$mountDir/upper,workdir=$mountDir/work" /usr

    for path in "${hidden[@]}"; do
        if [ -e "$path" ] || [ -L "$path" ]; then
            echo "FAIL: $path is still visible after hiding it" >&2
            exit 1
        fi
    done
    echo "hidden: ${#hidden[@]} files of ${packages[*]:-no installed package}"

    # What a build would see: no XTest header, no pkg-config entries, no CMake packages.
    if echo '#include <X11/extensions/XTest.h>' | c++ -E -x c++ - >/dev/null 2>&1; then
        echo "FAIL: the compiler still finds X11/extensions/XTest.h" >&2
        exit 1
    fi
    for module in xtst benchmark gtest gmock; do
        if pkg-config --exists "$module"; then
            echo "FAIL: pkg-config still finds $module" >&2
            exit 1
        fi
    done
    for name in benchmark GTest; do
        if compgen -G "/usr/lib/*/cmake/$name/*onfig.cmake" >/dev/null || compgen -G "/usr/lib/cmake/$name/*onfig.cmake" >/dev/null; then
            echo "FAIL: CMake's package files of $name are still there" >&2
            exit 1
        fi
    done
    echo "checked: the compiler finds no XTest.h; pkg-config no xtst, benchmark, gtest, gmock; CMake no benchmark, GTest"

    # The dependencies were installed before the namespace: an install in here
    # would land in the throwaway overlay while dpkg recorded it for good.
    make -o deps package REL_BUILD="$build"
    exit 0
fi

if [ $# -gt 1 ]; then
    echo "usage: $0 [BUILD_DIR]" >&2
    exit 2
fi
build=${1:-build-release}

scripts/install-deps.sh

# Every find_package and find_library runs again, on the system the build sees
# (the objects stay, so an earlier build is reused).
rm -f "$build/CMakeCache.txt"

if [ "$(id -u)" -eq 0 ]; then
    echo "== packager's build (make package) without XTest, Google Benchmark, GoogleTest, GoogleMock"
    mountDir=$(mktemp -d)
    trap 'rmdir "$mountDir" 2>/dev/null || true' EXIT
    unshare --mount --propagation private -- "$here/check-packager-build.sh" --hidden "$mountDir" "$build"
    hiddenRun=1
else
    {
        echo "=================================================================="
        echo "SKIPPED: hiding XTest, Google Benchmark, GoogleTest and GoogleMock"
        echo "needs root (a private mount namespace). Building on the system as"
        echo "it is: this run does not show the build works without them; it"
        echo "checks only that they are not looked for nor linked."
        echo "=================================================================="
    } >&2
    make -o deps package REL_BUILD="$build"
    hiddenRun=0
fi

echo "== what the build looked for and linked"
cache="$build/CMakeCache.txt"
fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

grep -qx 'CORVEL_TESTS:BOOL=OFF' "$cache" || fail "the build in $build has the test suite on"
grep -qx 'CORVEL_BENCH:BOOL=OFF' "$cache" || fail "the build in $build has the benchmarks on"

# find_package leaves <Name>_DIR in the cache, found or not.
if looked=$(grep -E '^(benchmark_DIR|GTest_DIR|GTEST_[A-Z_]*|GMOCK_[A-Z_]*)[:=]' "$cache"); then
    fail "the configuration looked for a test-only package:"$'\n'"$looked"
fi

# FindX11 always looks for XTest too; without it, it must not have found it.
if [ "$hiddenRun" -eq 1 ]; then
    grep -qE '^X11_Xtst_LIB:FILEPATH=.*NOTFOUND$' "$cache" ||
        fail "CMake found libXtst although it was hidden: $(grep '^X11_Xtst_LIB' "$cache")"
fi

if grep -E '/(corvel_testing_[^/]*|corvel-bench[^/]*|corvel-bare-window|corvel_test[^/]*)\.dir$' "$build/CMakeFiles/TargetDirectories.txt"; then
    fail "the build in $build has test or benchmark targets"
fi

if linked=$(find "$build" -name link.txt -path '*/CMakeFiles/*' -exec grep -lE 'Xtst|benchmark|gtest|gmock' {} +); then
    fail "link lines name a test-only library:"$'\n'"$linked"
fi

for program in "$build/Corvel" "$build/tools/corvel-console"; do
    [ -x "$program" ] || fail "$program was not built"
    if needed=$(readelf -d "$program" | grep -E 'NEEDED.*(Xtst|benchmark|gtest|gmock)'); then
        fail "$program needs a test-only library:"$'\n'"$needed"
    fi
done

deb=$(ls "$build"/corvel_*.deb)
if [ "$hiddenRun" -eq 1 ]; then
    echo "packager's build OK: configured and built with the test-only libraries hidden; none looked for or linked; $deb"
else
    echo "packager's build OK (libraries not hidden: not root): none looked for or linked; $deb"
fi
