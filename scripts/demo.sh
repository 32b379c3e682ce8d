#!/bin/sh
# Runs zema over the sample articles in a scratch folder and shows the report.
set -e
zema=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zema-demo.XXXXXX")
cp "$top"/examples/*.txt "$scratch"/ 2>/dev/null || true
cd "$scratch"
echo "Scratch folder: $scratch"
echo "\$ zema '*.txt' errors /b"
"$zema" '*.txt' errors /b || true
echo
echo "--- ZEMA.REP ---"
cat ZEMA.REP
echo
echo "--- files in $scratch ---"
ls -l
