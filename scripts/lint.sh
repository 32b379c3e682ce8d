#!/bin/sh
# The project's own checks: the formatting of src, tests and bench against
# .clang-format, clang-tidy over src against .clang-tidy, the include graph of src
# (scripts/include_loops.py), and cppcheck over src.
# Every finding is an error. Usage: scripts/lint.sh [BUILD_DIR] (default build);
# clang-tidy reads BUILD_DIR/compile_commands.json, made here when missing.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build=$top/$build ;; esac
jobs=$(nproc 2>/dev/null || echo 2)
cd "$top" || exit 1
status=0

sources=$(find src tests bench -name '*.cpp' -o -name '*.h' | sort)
src_units=$(find src -name '*.cpp' | sort)

echo "== clang-format"
# shellcheck disable=SC2086 # the file lists hold no blanks
clang-format --dry-run -Werror $sources || status=1

echo "== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || exit 1
fi
log=$(mktemp "${TMPDIR:-/tmp}/zema-tidy.XXXXXX")
# shellcheck disable=SC2086
printf '%s\n' $src_units | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=1
# clang-tidy counts the warnings of system headers it hid; only findings matter.
grep -v -e '^[0-9]* warnings\? generated\.$' -e '^[0-9]* warnings\? treated as errors$' "$log"
rm -f "$log"

echo "== include loops"
python3 scripts/include_loops.py src || status=1

echo "== cppcheck"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --std=c++20 \
    --quiet -I src src || status=1

[ "$status" -eq 0 ] && echo "lint: clean"
exit "$status"
