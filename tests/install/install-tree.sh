#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what lands there:
# the exact file list, the programs, the desktop entry, the icons, the
# AppStream metadata, the manual pages and the changelog.
#
#   install-tree.sh CMAKE BUILD_DIR VERSION
#
# Needs desktop-file-validate (desktop-file-utils), appstreamcli (appstream)
# and man (man-db). Runs no program that touches the network.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 CMAKE BUILD_DIR VERSION" >&2
    exit 2
fi

cmake=$1
build=$2
version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

failures=0
fail()
{
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

unset DESTDIR
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi

expected="bin/corvel
bin/corvel-console
share/applications/corvel.desktop
share/doc/corvel/changelog.gz
share/doc/corvel/copyright
share/icons/hicolor/128x128/apps/corvel.png
share/icons/hicolor/256x256/apps/corvel.png
share/icons/hicolor/48x48/apps/corvel.png
share/man/man1/corvel-console.1.gz
share/man/man1/corvel.1.gz
share/metainfo/org.example.corvel.metainfo.xml"

actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)

if [ "$actual" != "$expected" ]; then
    fail "installed files differ from the expected list:"
    diff <(echo "$expected") <(echo "$actual") >&2 || true
fi

# The programs: the application under its command name, the console by its own.
for program in corvel corvel-console; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done

cmp -s "$build/Corvel" "$prefix/bin/corvel" || fail "bin/corvel is not the Corvel that was built"

consoleVersion=$("$prefix/bin/corvel-console" --version 2>&1 || true)
[ "$consoleVersion" = "corvel-console $version" ] ||
    fail "bin/corvel-console --version printed '$consoleVersion', want 'corvel-console $version'"

# The desktop entry: valid, and naming the command, the icon and the window class.
desktop="$prefix/share/applications/corvel.desktop"
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
    fail "desktop-file-validate: $out"
fi

for entry in "Name=Corvel" "Exec=corvel" "Icon=corvel" "StartupWMClass=Corvel" "Terminal=false"; do
    grep -qx "$entry" "$desktop" || fail "corvel.desktop lacks the line $entry"
done
grep -qx "Comment=.\+" "$desktop" || fail "corvel.desktop has no comment"

# The icons: RGBA PNGs of the size their folder says.
for size in 48 128 256; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/corvel.png"
    read -r w h type < <(od -An -tu1 -j16 -N10 -v "$icon" | tr -s ' \n' ' ' |
        awk '{ printf "%d %d %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8, $10 }')
    [ "$w $h $type" = "$size $size 6" ] || fail "icon ${size}x${size} is ${w}x${h} (colour type $type)"
done

# The AppStream metadata: valid, launching the desktop entry, released as this version.
metainfo="$prefix/share/metainfo/org.example.corvel.metainfo.xml"
if ! out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); then
    fail "appstreamcli validate: $out"
fi
if ! out=$(appstreamcli validate-tree --no-net --pedantic "$prefix" 2>&1); then
    fail "appstreamcli validate-tree: $out"
fi
grep -q '<launchable type="desktop-id">corvel.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch corvel.desktop"
for program in corvel corvel-console; do
    grep -q "<binary>$program</binary>" "$metainfo" || fail "the metainfo does not provide $program"
done
newestRelease=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
[ "$newestRelease" = "$version" ] || fail "the newest release in the metainfo is '$newestRelease', want '$version'"

# The manual pages: each names its command and formats without a warning.
for page in corvel corvel-console; do
    file="$prefix/share/man/man1/$page.1.gz"
    if ! gzip -t "$file" 2>/dev/null; then
        fail "$page.1.gz is not a gzip file"
        continue
    fi
    text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$file" 2>/dev/null | sed "s/.\x08//g" || true)
    grep -q "^ *${page} - " <<<"$text" || fail "$page.1 does not name $page in its NAME section"
    grep -q "Corvel $version" <<<"$text" || fail "$page.1 is not the manual of version $version"
    warnings=$(LC_ALL=C.UTF-8 man --warnings -l -Tutf8 "$file" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "$page.1 formats with warnings: $warnings"
done

# The changelog's newest entry is this version.
changelogTop=$(gzip -dc "$prefix/share/doc/corvel/changelog.gz" | head -n 1)
[[ $changelogTop == "corvel ($version) "* ]] || fail "the changelog starts with '$changelogTop', not version $version"

grep -q "^License: GPL-3+" "$prefix/share/doc/corvel/copyright" || fail "the copyright file names no GPL-3+ licence"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi

echo "install tree OK: $(wc -l <<<"$actual") files under a temporary prefix"
