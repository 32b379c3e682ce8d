#!/bin/sh
# Builds the Debian package from a build tree into a scratch folder and checks
# its contents and control fields, then runs the program it carries.
# Usage: check_deb.sh CPACK BUILD_DIR VERSION
# Exits 77 (skipped) where the Debian tools are missing.
set -eu
cpack=$1 build=$2 version=$3
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zema-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }

"$cpack" -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
set -- "$work"/zema_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one zema_*.deb in $work, found: $*"
deb=$1

dpkg-deb -c "$deb" >"$work/contents"
grep -Eq ' \./usr/bin/zema$' "$work/contents" || fail "the package holds no ./usr/bin/zema"
grep -Eq ' \./usr/share/man/man1/zema\.1(\.gz)?$' "$work/contents" || fail "the package holds no manual page"

dpkg-deb -I "$deb" >"$work/info"
grep -Eq '^ Package: zema$' "$work/info" || fail "the package is not named zema"
grep -Eq "^ Version: $version\$" "$work/info" || fail "the package version is not $version"
for lib in libc6 libstdc++6 libgcc-s1 libdeflate0; do
    grep '^ Depends: ' "$work/info" | grep -qF "$lib" || fail "the package does not depend on $lib"
done
# GMime and libcrypto are loaded only with /a, so no tool finds them in the program.
grep -Eq '^ Depends: .*libgmime-3.0-0' "$work/info" || fail "the package does not depend on libgmime-3.0-0"
grep -Eq '^ Depends: .*libssl3' "$work/info" || fail "the package does not depend on libssl3"
grep -Eq '^ Maintainer: .+' "$work/info" || fail "the package names no maintainer"

dpkg-deb -x "$deb" "$work/root"
out=$("$work/root/usr/bin/zema" --version </dev/null) || fail "the packaged zema does not run"
case "$out" in
    *"$version"*) ;;
    *) fail "the packaged zema reports '$out', not version $version" ;;
esac
echo "$(basename "$deb") in order"
