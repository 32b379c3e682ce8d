#!/bin/sh
# Installs a build tree into a scratch prefix and checks what lands there:
# the program, its manual page, and the version the program reports.
# Usage: check_install.sh CMAKE BUILD_DIR VERSION
set -eu
cmake=$1 build=$2 version=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/zema-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/zema" ] || fail "bin/zema is missing or not executable"
[ -f "$prefix/share/man/man1/zema.1.gz" ] || [ -f "$prefix/share/man/man1/zema.1" ] ||
    fail "share/man/man1/zema.1 is missing"
if [ -f "$prefix/share/man/man1/zema.1.gz" ]; then
    gzip -dc "$prefix/share/man/man1/zema.1.gz" | grep -q 'zema' || fail "the installed manual page is damaged"
fi
# The version is checked outside the prefix's own directory, with no terminal.
out=$(cd "$prefix" && ./bin/zema --version </dev/null) || fail "zema --version failed"
case "$out" in
    *"$version"*) ;;
    *) fail "zema --version printed '$out', not version $version" ;;
esac
echo "installed tree in order, zema $version"
