#!/bin/sh
# Builds the fuzz targets (tests/fuzz/*_fuzz.cpp) with clang's libFuzzer and
# the address and undefined-behaviour sanitizers, then runs each one for
# FUZZ_SECONDS seconds (default 60) over its seed and regression corpora.
# Any crash, hang, leak, sanitizer report or broken property fails the script;
# the input that caused it is kept as build-fuzz/findings/<target>-*. Once
# the fault is mended, that input goes into tests/fuzz/<target>/regressions/
# under a name that tells the fault; the test run replays it from then on.
# Usage: sh scripts/fuzz.sh [target...]     (default: every target)
set -eu

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out=${BUILD_FUZZ:-$root/build-fuzz}
cxx=${FUZZ_CXX:-}
if [ -z "$cxx" ]; then
    for c in clang++-14 clang++; do
        if command -v "$c" >/dev/null 2>&1; then cxx=$c; break; fi
    done
fi
[ -n "$cxx" ] || { echo "fuzz.sh: clang++ not found (Debian: clang-14 libclang-rt-14-dev)"; exit 1; }

san="address,undefined"
flags="-std=c++20 -g -O1 -Wall -Wextra -Werror -fno-omit-frame-pointer -fno-sanitize-recover=all"
flags="$flags -I$root/src -I$root/tests $(pkg-config --cflags gmime-3.0 | sed "s/-I/-isystem /g")"
mkdir -p "$out/obj" "$out/corpus" "$out/findings" "$out/logs" "$out/tmp"

# The program's sources, main.cpp left out, instrumented for coverage but
# without libFuzzer's main; built in parallel, only when changed.
objs=""
for src in "$root"/src/*/*.cpp; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    objs="$objs $obj"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/src" -name '*.h' -newer "$obj")" ]; then
        rm -f "$obj"
        $cxx $flags -fsanitize=fuzzer-no-link,$san -c "$src" -o "$obj" &
    fi
done
wait
for obj in $objs; do [ -f "$obj" ] || { echo "fuzz.sh: build failed"; exit 1; }; done

if [ $# -gt 0 ]; then targets="$*"; else
    targets=$(for f in "$root"/tests/fuzz/*_fuzz.cpp; do basename "$f" _fuzz.cpp; done)
fi
for t in $targets; do
    $cxx $flags -fsanitize=fuzzer,$san "$root/tests/fuzz/${t}_fuzz.cpp" $objs -ldeflate -o "$out/$t" || exit 1
done

failed=""
rm -rf "$out"/tmp/zema-fuzz.*  # scratch folders that a crashed run could not remove
for t in $targets; do
    mkdir -p "$out/corpus/$t"
    dirs="$out/corpus/$t"
    for d in seeds regressions; do
        [ -d "$root/tests/fuzz/$t/$d" ] && dirs="$dirs $root/tests/fuzz/$t/$d"
    done
    # New inputs go to the first folder (build-fuzz/corpus/<target>); the
    # checked-in folders are only read.
    if TMPDIR="$out/tmp" "$out/$t" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$out/findings/$t-" $dirs >"$out/logs/$t.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/logs/$t.log")
        echo "fuzz $t: ${runs:-?} inputs in ${FUZZ_SECONDS} s, no finding"
    else
        echo "fuzz $t: FINDING, see $out/logs/$t.log and $out/findings/"
        tail -n 30 "$out/logs/$t.log"
        failed="$failed $t"
    fi
done
[ -z "$failed" ] || { echo "fuzz.sh: findings in:$failed"; exit 1; }
