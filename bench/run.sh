#!/bin/sh
# Runs every benchmark of a Release build folder (make bench).
set -e
build=${1:-build}
echo "== catalogue: catalog_add at growing sizes"
"$build"/catalog_bench
echo
echo "== decoder: one 200 MB file in articles of 5,000 lines, against uudecode"
"$build"/decode_bench "${DECODE_MB:-200}"
echo
echo "== whole runs against uudecode"
"$build"/whole_run
